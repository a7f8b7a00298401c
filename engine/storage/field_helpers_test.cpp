/*
 * Checks the field helpers against literal expected bytes and sizes. Field builds a definition
 * with its derived sizes filled in, LE produces a value in its record buffer form, and Key runs
 * FieldValueToKey on the two and returns just the key bytes. The remaining tests cover the
 * accepted texts, the comparisons and the binary search without needing an engine or a file.
 */
#include "engine/storage/field_helpers.h"

#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace velqor {
namespace {

// The size must be derived after type, length and subtype are set, since SetFieldDataSize reads
// all three.
TFieldDefinition Field(uint8_t type, uint16_t length = 0, uint8_t subType = 0, uint8_t decimals = 0) {
    TFieldDefinition f;
    f.DataType = type;
    f.Length = length;
    f.SubType = subType;
    f.Decimals = decimals;
    SetFieldDataSize(f);
    SetFieldDataDecimals(f);
    return f;
}

// Lists the stored size and key size for each type. The two differ only for BCD, which stores 34
// bytes but has an 8-byte key.
TEST(FieldHelpers, DataAndKeySizes) {
    struct Case {
        uint8_t type, subType;
        uint16_t length;
        int32_t dataSize, keySize;
    } cases[] = {
        {dtString, 0, 20, 21, 21},      {dtString, fsWideChar, 20, 41, 41},
        {dtDate, 0, 0, 4, 4},           {dtInteger, 0, 0, 4, 4},
        {dtTime, 0, 0, 4, 4},           {dtBlob, fsMemo, 0, 8, 8},
        {dtFloat, 0, 0, 8, 8},          {dtTimeStamp, 0, 0, 8, 8},
        {dtLargeInt, 0, 0, 8, 8},       {dtBoolean, 0, 0, 2, 2},
        {dtSmallInt, 0, 0, 2, 2},       {dtWord, 0, 0, 2, 2},
        {dtBCD, 0, 0, 34, 8},           {dtBytes, 0, 16, 16, 16},
        {dtVarBytes, 0, 300, 300, 300},
    };
    for (const Case& c : cases) {
        // Two decimals are passed for every type, which shows that DataDecimals is copied whatever
        // the type is.
        const TFieldDefinition f = Field(c.type, c.length, c.subType, 2);
        EXPECT_EQ(f.DataSize, c.dataSize) << int(c.type);
        EXPECT_EQ(GetFieldKeySize(f), c.keySize) << int(c.type);
        EXPECT_EQ(f.DataDecimals, 2);
    }
    // GetDataTypeSize gets no length, so strings, BLOBs and VarBytes have fixed sizes here, unlike
    // the field sizes above. An unknown type, such as 13, gives 0.
    EXPECT_EQ(GetDataTypeSize(dtString, 0), 513);
    EXPECT_EQ(GetDataTypeSize(dtString, fsWideChar), 256);
    EXPECT_EQ(GetDataTypeSize(dtString, fsGUID), 39);
    EXPECT_EQ(GetDataTypeSize(dtBlob, 0), 513);
    EXPECT_EQ(GetDataTypeSize(dtVarBytes, 0), 513);
    EXPECT_EQ(GetDataTypeSize(dtTime, 0), 4);
    EXPECT_EQ(GetDataTypeSize(dtWord, 0), 2);
    EXPECT_EQ(GetDataTypeSize(dtTimeStamp, 0), 8);
    EXPECT_EQ(GetDataTypeSize(dtBCD, 0), 34);
    EXPECT_EQ(GetDataTypeSize(dtUnknown, 0), 0);
    EXPECT_EQ(GetDataTypeSize(13, 0), 0);
}

// Besides returning the key, this checks on each call that FieldValueToKey stays within its
// bounds. The value must hold at least as many bytes as the field's type reads.
std::vector<uint8_t> Key(const TFieldDefinition& f, const std::vector<uint8_t>& value, bool ci = false,
                         int32_t locale = 0) {
    // The buffer is one not-null byte, the key and a guard byte, all preset to 0xEE, so a write
    // before or after the key shows up as a changed byte.
    std::vector<uint8_t> dest(1 + GetFieldKeySize(f) + 1, 0xEE); // one guard byte after the key
    FieldValueToKey(f, value.data(), dest.data(), locale, ci);
    EXPECT_EQ(dest[0], 0xEE); // the not-null byte is the caller's
    EXPECT_EQ(dest.back(), 0xEE);
    return std::vector<uint8_t>(dest.begin() + 1, dest.end() - 1);
}

template <typename T> std::vector<uint8_t> LE(T v) {
    std::vector<uint8_t> b(sizeof(T));
    PutLE<T>(b.data(), v);
    return b;
}

TEST(FieldHelpers, KeyBytesPerType) {
    // As a 32-bit integer -1 is FFFFFFFF; flipping the sign bit and storing the high byte first
    // gives 7FFFFFFF, which sorts just below 80000000, the key of 0.
    EXPECT_EQ(Key(Field(dtInteger), LE<int32_t>(-1)), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Key(Field(dtDate), LE<int32_t>(1)), (std::vector<uint8_t>{0x80, 0, 0, 1}));
    // The lowest value, 0x8000, becomes all zeros once its sign bit is flipped, so nothing can
    // sort before it.
    EXPECT_EQ(Key(Field(dtSmallInt), LE<int16_t>(-32768)), (std::vector<uint8_t>{0, 0}));
    // Booleans and words are unsigned: no bit is flipped and only the byte order is reversed.
    EXPECT_EQ(Key(Field(dtBoolean), LE<uint16_t>(1)), (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(Key(Field(dtWord), LE<uint16_t>(0x1234)), (std::vector<uint8_t>{0x12, 0x34}));
    EXPECT_EQ(Key(Field(dtLargeInt), LE<int64_t>(0)), (std::vector<uint8_t>{0x80, 0, 0, 0, 0, 0, 0, 0}));
    std::vector<uint8_t> d(8);
    PutDoubleLE(d.data(), -1.0);
    // The bits of -1.0 are BFF0000000000000. A negative number has all its bits inverted, giving
    // 400FFFFFFFFFFFFF, so that larger magnitudes sort lower.
    EXPECT_EQ(Key(Field(dtFloat), d), (std::vector<uint8_t>{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Key(Field(dtTimeStamp), d), Key(Field(dtFloat), d));

    // BCD: the 8-byte key of its currency.
    std::vector<uint8_t> bcd(TBcdSize);
    TBcd b;
    ASSERT_TRUE(CurrencyToBCDValue(2, b, -125000));
    WriteBcd(b, bcd.data());
    std::vector<uint8_t> expected(8);
    // The expected key is the same currency integer with its sign bit flipped, high byte first, so
    // the trip through BCD must not change the amount.
    PutBE<uint64_t>(expected.data(), static_cast<uint64_t>(int64_t{-125000}) ^ 0x8000000000000000ULL);
    EXPECT_EQ(Key(Field(dtBCD, 0, 0, 2), bcd), expected);

    // Bytes are copied as they are.
    const std::vector<uint8_t> raw = {9, 0, 8, 0, 7};
    EXPECT_EQ(Key(Field(dtBytes, 5), raw), raw);
}

TEST(FieldHelpers, StringKeysEndAtTheTerminator) {
    const TFieldDefinition f = Field(dtString, 6); // DataSize 7
    // Bytes after the terminator do not reach the key.
    std::vector<uint8_t> a = {'a', 'b', 0, 'x', 'y', 'z', 0}, b = {'a', 'b', 0, 'q', 0, 0, 0};
    // The text ends after "ab", so the leftover x, y and z are replaced by zeros and the key
    // equals that of the second buffer. Otherwise equal texts could get different index keys.
    EXPECT_EQ(Key(f, a), (std::vector<uint8_t>{'a', 'b', 0, 0, 0, 0, 0}));
    EXPECT_EQ(Key(f, a), Key(f, b));
    // A full-length text keeps its terminator, even when the value lacks one.
    std::vector<uint8_t> full = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    // The scan for the terminator stops at DataSize - 1, here 6, so the seventh byte 'g' gives way
    // to a zero.
    EXPECT_EQ(Key(f, full), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 0}));
    // Case-insensitive keys are upper-cased by the locale's mapping.
    std::vector<uint8_t> mixed = {'a', 'B', 'c', 0, 0, 0, 0};
    EXPECT_EQ(Key(f, mixed, true), (std::vector<uint8_t>{'A', 'B', 'C', 0, 0, 0, 0}));
    EXPECT_EQ(Key(f, mixed, false), (std::vector<uint8_t>{'a', 'B', 'c', 0, 0, 0, 0}));
    std::vector<uint8_t> accented = {0xE7, 'a', 0, 0, 0, 0, 0}; // "ça" in Windows-1252
    // Under locale 1046 the byte E7 must become C7, its upper-case form in Windows-1252; ASCII
    // upper-casing alone would leave it unchanged.
    EXPECT_EQ(Key(f, accented, true, 1046), (std::vector<uint8_t>{0xC7, 'A', 0, 0, 0, 0, 0}));
}

// The table pairs accepted texts with near misses: keywords in the wrong type of field, the first
// integer past a limit, and decimal commas. Type 13 has no case of its own and accepts any text.
TEST(FieldHelpers, DefaultMinimumAndMaximumTexts) {
    struct Case {
        uint8_t type;
        const char* text;
        bool valid;
    } cases[] = {
        {dtString, "anything", true},
        {dtBytes, "x", true},
        {dtVarBytes, "x", true},
        {dtBlob, "x", false},
        {dtBlob, "", true},
        {dtDate, "", true},
        {dtDate, "current_date", true},
        {dtDate, "2024-02-29", true},
        {dtDate, "10:30", false},
        {dtDate, "CURRENT_TIME", false},
        {dtDate, "29/02/2024", false},
        {dtTime, "CURRENT_TIME", true},
        {dtTime, "10:30 PM", true},
        {dtTime, "2024-02-29", false},
        {dtTimeStamp, "current_timestamp", true},
        {dtTimeStamp, "Current_Date", true},
        {dtTimeStamp, "CURRENT_TIME", true},
        {dtTimeStamp, "2024-02-29", true},
        {dtTimeStamp, "10:30", true},
        {dtTimeStamp, "2024-02-29 10:30", true},
        {dtTimeStamp, "NOW", false},
        {dtBoolean, "true", true},
        {dtBoolean, "1", false},
        {dtSmallInt, "-32768", true},
        {dtSmallInt, "32768", false},
        {dtInteger, "2147483647", true},
        {dtInteger, "2147483648", false},
        {dtWord, "65535", true},
        {dtWord, "-1", false},
        {dtLargeInt, "-9223372036854775808", true},
        {dtLargeInt, "1.5", false},
        {dtFloat, "1.5", true},
        {dtFloat, "1,5", false},
        {dtBCD, "12.3456", true},
        {dtBCD, "12,3", false},
        {13, "whatever", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidDefaultValue(c.text, c.type), c.valid) << int(c.type) << " " << c.text;
}

TEST(FieldHelpers, Comparisons) {
    EXPECT_EQ(CompareIntegers(-5, 3), -1);
    // Subtracting these two would overflow a 32-bit integer and could yield the wrong sign.
    EXPECT_EQ(CompareIntegers(INT32_MAX, INT32_MIN), 1); // no overflowing subtraction
    EXPECT_EQ(CompareIntegers(7, 7), 0);
    EXPECT_EQ(CompareLockOffset(INT64_MIN, INT64_MAX), -1);
    EXPECT_EQ(CompareLockOffset(5, 5), 0);
    EXPECT_EQ(CompareBufferNumber(9, 2), 1);
    EXPECT_EQ(CompareTableIDs(std::nullopt, 1), -1); // no lock-file entry sorts first
    EXPECT_EQ(CompareTableIDs(1, std::nullopt), 1);
    EXPECT_EQ(CompareTableIDs(std::nullopt, std::nullopt), 0);
    EXPECT_EQ(CompareTableIDs(2, 10), -1);
    EXPECT_EQ(CompareTableIDs(10, 10), 0);
}

TEST(FieldHelpers, SortedFindGivesTheInsertionPositionOnAMiss) {
    const std::vector<int32_t> list = {10, 20, 30, 40, 50};
    // The comparer puts the element first and the key second; swapping them would send the search
    // into the wrong half.
    auto find = [&](int32_t key, int32_t& index) {
        return SortedFind(
            static_cast<int32_t>(list.size()),
            [&](int32_t i) { return CompareIntegers(list[static_cast<size_t>(i)], key); }, index);
    };
    int32_t index = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_TRUE(find(list[i], index));
        EXPECT_EQ(index, static_cast<int32_t>(i));
    }
    // Each pair is a key and where it would be inserted. For 35 the search tries 30 and moves
    // right, then tries 40 and stops with index 3, the place of 40. Key 55 gives 5, one past the
    // last element.
    const std::pair<int32_t, int32_t> misses[] = {{5, 0}, {15, 1}, {35, 3}, {45, 4}, {55, 5}};
    for (const auto& [key, at] : misses) {
        EXPECT_FALSE(find(key, index));
        EXPECT_EQ(index, at) << key;
    }
    // The comparer would report a match if it were called, so a false result proves that an empty
    // list is never probed. The index still holds 5 from the last miss and must be reset to 0.
    EXPECT_FALSE(SortedFind(
        0, [](int32_t) { return 0; }, index));
    EXPECT_EQ(index, 0);
}

} // namespace
} // namespace velqor
