/*
 * Checks in-place conversion and narrowing on raw buffers. A case writes a native value or a text
 * at the start of a zeroed buffer, calls the function and reads the same bytes back as the
 * destination type. ConvertFieldValue overwrites its own source, so a source is written again
 * before the next conversion. Narrowing uses separate source and destination buffers and also
 * checks the returned direction and the loss flag.
 */
#include "engine/support/field_conversion.h"

#include "engine/support/calendar.h"
#include "engine/support/field_types.h"
#include "engine/support/format_settings.h"
#include "engine/support/native_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace velqor {
namespace {

using native::Get;
using native::Put;

// The 600 zeroed bytes exceed both the 64-byte minimum and the largest size passed here.
struct TBuf {
    uint8_t B[600]{};
    std::string Text() const { return reinterpret_cast<const char*>(B); }
};

// Copies the terminator too, so s may hold at most 599 characters.
TBuf FromText(const std::string& s) {
    TBuf b;
    std::memcpy(b.B, s.c_str(), s.size() + 1);
    return b;
}

// The expected 0 on a refused text proves the destination was cleared: the characters of "70000"
// left in place would read as another number. "2147483648" is one above the largest 32-bit
// integer.
TEST(ConvertFieldValue, TextToNumbersReportsWhatCannotBeRepresented) {
    struct Case {
        const char* Text;
        uint8_t Type;
        bool Ok;
        int64_t Value;
    } cases[] = {
        {"123", dtSmallInt, true, 123},      {"-32768", dtSmallInt, true, -32768},
        {"70000", dtSmallInt, false, 0}, // not its low 16 bits
        {"70000", dtWord, false, 0},         {"-1", dtWord, false, 0},
        {"65535", dtWord, true, 65535},      {"abc", dtInteger, false, 0},
        {"2147483648", dtInteger, false, 0}, {"-9223372036854775808", dtLargeInt, true, INT64_MIN},
        {"1.5", dtInteger, false, 0},
    };
    for (const auto& c : cases) {
        TBuf b = FromText(c.Text);
        EXPECT_EQ(ConvertFieldValue(dtString, 31, 0, c.Type, 8, 0, b.B), c.Ok) << c.Text;
        EXPECT_EQ(native::GetIntegral(c.Type, b.B), c.Value) << c.Text;
    }
}

TEST(ConvertFieldValue, TextToFloatBcdDatesAndBooleans) {
    TFormatSettings saved = FormatSettings();
    ChangeFormatSettings([](TFormatSettings& s) { s.DecimalSeparator = ','; });
    // The point is accepted here although the process's separator is now a comma: text to float
    // does not follow that setting.
    TBuf b = FromText("1.5");
    EXPECT_TRUE(ConvertFieldValue(dtString, 4, 0, dtFloat, 8, 0, b.B));
    EXPECT_EQ(Get<double>(b.B), 1.5);
    b = FromText("12,5"); // BCD text uses the process's separator
    EXPECT_TRUE(ConvertFieldValue(dtString, 5, 0, dtBCD, 34, 2, b.B));
    // GetCurrency gives the value times 10000, so 12.5 reads as 125000.
    EXPECT_EQ(native::GetCurrency(b.B), 125000);
    b = FromText("12.5");
    EXPECT_FALSE(ConvertFieldValue(dtString, 5, 0, dtBCD, 34, 2, b.B));
    EXPECT_EQ(native::GetCurrency(b.B), 0);
    // The settings belong to the whole process, so they must be put back for later tests. Only
    // EXPECT checks come before this line, because a failed ASSERT would return and skip it.
    SetFormatSettings(saved);

    b = FromText("2024-02-29");
    EXPECT_TRUE(ConvertFieldValue(dtString, 11, 0, dtDate, 4, 0, b.B));
    int32_t day;
    ASSERT_TRUE(TryEncodeDayNumber(2024, 2, 29, day));
    EXPECT_EQ(Get<int32_t>(b.B), day);
    // 2023 has no 29 February. The failed date leaves DateDelta, the day number of 1899-12-30, and
    // not zero.
    b = FromText("2023-02-29");
    EXPECT_FALSE(ConvertFieldValue(dtString, 11, 0, dtDate, 4, 0, b.B));
    EXPECT_EQ(Get<int32_t>(b.B), DateDelta);
    b = FromText("10:20:30.5");
    EXPECT_TRUE(ConvertFieldValue(dtString, 11, 0, dtTime, 4, 0, b.B));
    // Digits after the point count as whole milliseconds, so ".5" adds 5 and not 500: 37230
    // seconds give 37230005.
    EXPECT_EQ(Get<int32_t>(b.B), (10 * 3600 + 20 * 60 + 30) * 1000 + 5);
    b = FromText("true");
    EXPECT_TRUE(ConvertFieldValue(dtString, 5, 0, dtBoolean, 2, 0, b.B));
    EXPECT_EQ(Get<uint16_t>(b.B), 1);
    b = FromText("yes");
    EXPECT_FALSE(ConvertFieldValue(dtString, 5, 0, dtBoolean, 2, 0, b.B));
}

TEST(ConvertFieldValue, TextToTextCutsAndBytesCopy) {
    TBuf b = FromText("abcdefghi");
    // Size 6 leaves room for five characters and the terminator. Cutting a text still counts as
    // success, unlike a number whose digits do not fit.
    EXPECT_TRUE(ConvertFieldValue(dtString, 11, 0, dtString, 6, 0, b.B));
    EXPECT_EQ(b.Text(), "abcde");
    b = FromText("ab");
    // A stray byte behind the terminator, inside the 8 destination bytes. It must come out as
    // zero, which shows that the text is copied up to its end and the rest is cleared.
    b.B[5] = 'x';
    EXPECT_TRUE(ConvertFieldValue(dtString, 11, 0, dtBytes, 8, 0, b.B));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.B), 8), std::string("ab\0\0\0\0\0\0", 8));
}

TEST(ConvertFieldValue, NumbersBetweenTypes) {
    TBuf b;
    Put<double>(b.B, 3.99);
    EXPECT_TRUE(ConvertFieldValue(dtFloat, 8, 0, dtInteger, 4, 0, b.B));
    EXPECT_EQ(Get<int32_t>(b.B), 3);
    Put<double>(b.B, -3.99);
    EXPECT_TRUE(ConvertFieldValue(dtFloat, 8, 0, dtInteger, 4, 0, b.B));
    EXPECT_EQ(Get<int32_t>(b.B), -3);
    Put<double>(b.B, 1e30);
    EXPECT_FALSE(ConvertFieldValue(dtFloat, 8, 0, dtInteger, 4, 0, b.B));
    EXPECT_EQ(Get<int32_t>(b.B), 0);
    Put<double>(b.B, 3e9); // inside 64 bits, outside 32
    EXPECT_FALSE(ConvertFieldValue(dtFloat, 8, 0, dtInteger, 4, 0, b.B));
    Put<double>(b.B, 1e300);
    EXPECT_FALSE(ConvertFieldValue(dtFloat, 8, 0, dtBCD, 34, 2, b.B));

    Put<int32_t>(b.B, 70000);
    EXPECT_FALSE(ConvertFieldValue(dtInteger, 4, 0, dtSmallInt, 2, 0, b.B));
    Put<int16_t>(b.B, -1);
    EXPECT_FALSE(ConvertFieldValue(dtSmallInt, 2, 0, dtWord, 2, 0, b.B));
    // Scaled by 10000 this value is far past 64 bits, so it is refused, while 5 becomes 50000.
    Put<int64_t>(b.B, INT64_MAX);
    EXPECT_FALSE(ConvertFieldValue(dtLargeInt, 8, 0, dtBCD, 34, 2, b.B));
    Put<int64_t>(b.B, 5);
    EXPECT_TRUE(ConvertFieldValue(dtLargeInt, 8, 0, dtBCD, 34, 2, b.B));
    EXPECT_EQ(native::GetCurrency(b.B), 50000);

    native::PutCurrency(b.B, 123456, 4); // 12.3456
    EXPECT_TRUE(ConvertFieldValue(dtBCD, 34, 4, dtString, 20, 0, b.B));
    EXPECT_EQ(b.Text(), "12.3456");
    // Written again because the conversion above replaced the value with its text. 12.3456 is then
    // truncated to 12 and still reported as success.
    native::PutCurrency(b.B, 123456, 4);
    EXPECT_TRUE(ConvertFieldValue(dtBCD, 34, 4, dtSmallInt, 2, 0, b.B));
    EXPECT_EQ(Get<int16_t>(b.B), 12);
    // The source's decimals set the digits written, so 1.5 keeps its trailing zero.
    native::PutCurrency(b.B, 15000, 2); // 1.50 with two decimals
    EXPECT_TRUE(ConvertFieldValue(dtBCD, 34, 2, dtString, 20, 0, b.B));
    EXPECT_EQ(b.Text(), "1.50");

    Put<int32_t>(b.B, -42);
    EXPECT_TRUE(ConvertFieldValue(dtInteger, 4, 0, dtString, 10, 0, b.B));
    EXPECT_EQ(b.Text(), "-42");
    Put<int32_t>(b.B, 123456);
    EXPECT_FALSE(ConvertFieldValue(dtInteger, 4, 0, dtString, 4, 0, b.B)) << "6 digits do not fit 3";
    Put<uint16_t>(b.B, 1);
    EXPECT_TRUE(ConvertFieldValue(dtBoolean, 2, 0, dtString, 10, 0, b.B));
    EXPECT_EQ(b.Text(), "True");
}

TEST(ConvertFieldValue, DatesAndTimes) {
    TBuf b;
    int32_t day;
    ASSERT_TRUE(TryEncodeDayNumber(2024, 5, 1, day));
    Put<int32_t>(b.B, day);
    EXPECT_TRUE(ConvertFieldValue(dtDate, 4, 0, dtString, 20, 0, b.B));
    EXPECT_EQ(b.Text(), "2024-05-01");
    Put<int32_t>(b.B, day);
    // A pair of types that do not convert returns false and clears the destination.
    EXPECT_FALSE(ConvertFieldValue(dtDate, 4, 0, dtBoolean, 2, 0, b.B));
    EXPECT_EQ(Get<uint16_t>(b.B), 0);
    // A timestamp is the day number times 86400000 plus the milliseconds of the day. 36001005 is
    // 10 hours, 1 second and 5 milliseconds, and the 5 is written unpadded as ".5", matching how
    // time text is read.
    Put<double>(b.B, day * 86400000.0 + 36001005);
    EXPECT_TRUE(ConvertFieldValue(dtTimeStamp, 8, 0, dtString, 40, 0, b.B));
    EXPECT_EQ(b.Text(), "2024-05-01 10:00:01.5");
    Put<double>(b.B, day * 86400000.0 + 36000000);
    EXPECT_TRUE(ConvertFieldValue(dtTimeStamp, 8, 0, dtTime, 4, 0, b.B));
    EXPECT_EQ(Get<int32_t>(b.B), 36000000);
    Put<int32_t>(b.B, 36000000);
    EXPECT_TRUE(ConvertFieldValue(dtTime, 4, 0, dtTimeStamp, 8, 0, b.B));
    // A time has no date of its own, so the conversion supplies today's.
    TTimeStamp today = DateTimeToTimeStamp(Today());
    EXPECT_EQ(Get<double>(b.B), today.Date * 86400000.0 + 36000000);
    Put<int32_t>(b.B, 36000000 + 1500);
    EXPECT_TRUE(ConvertFieldValue(dtTime, 4, 0, dtString, 20, 0, b.B));
    EXPECT_EQ(b.Text(), "10:00:01.500");
}

// The direction places the written value against the original: 40000 clamped to 32767 lies below
// it and gives -1, while -2.5 clamped to 0 lies above it and gives 1. Dropping a fraction sets a
// direction but no loss.
TEST(NarrowNumericValue, ClampsAndTellsTheDirection) {
    struct Case {
        uint8_t SourceType;
        double Source; // written in the source type
        uint8_t DestType;
        int64_t Expected;
        bool Lost;
        int32_t Direction;
    } cases[] = {
        {dtInteger, 40000, dtSmallInt, 32767, true, -1},
        {dtInteger, -40000, dtSmallInt, -32768, true, 1},
        {dtSmallInt, -1, dtWord, 0, true, 1}, // not 65535: that would match other rows
        {dtFloat, -2.5, dtWord, 0, true, 1},
        {dtFloat, 2.7, dtInteger, 2, false, -1},
        {dtFloat, -2.7, dtInteger, -2, false, 1},
        {dtFloat, 1e10, dtInteger, INT32_MAX, true, -1},
        {dtFloat, 3.0, dtInteger, 3, false, 0},
        {dtWord, 65535, dtLargeInt, 65535, false, 0},
        {dtLargeInt, 5e9, dtInteger, INT32_MAX, true, -1},
    };
    for (const auto& c : cases) {
        TBuf src, dst;
        switch (c.SourceType) {
        case dtInteger:
            Put<int32_t>(src.B, static_cast<int32_t>(c.Source));
            break;
        case dtSmallInt:
            Put<int16_t>(src.B, static_cast<int16_t>(c.Source));
            break;
        case dtWord:
            Put<uint16_t>(src.B, static_cast<uint16_t>(c.Source));
            break;
        case dtLargeInt:
            Put<int64_t>(src.B, static_cast<int64_t>(c.Source));
            break;
        default:
            Put<double>(src.B, c.Source);
            break;
        }
        // Reset for each case, since the function sets the flag but never clears it.
        bool lost = false;
        EXPECT_EQ(NarrowNumericValue(c.SourceType, src.B, c.DestType, 0, dst.B, lost), c.Direction)
            << c.Source;
        EXPECT_EQ(native::GetIntegral(c.DestType, dst.B), c.Expected) << c.Source;
        EXPECT_EQ(lost, c.Lost) << c.Source;
    }
    TBuf src, dst;
    bool lost = false;
    // Day 700000 plus one second: cutting the time of day gives -1 without counting as loss.
    Put<double>(src.B, 86400000.0 * 700000 + 1000);
    EXPECT_EQ(NarrowNumericValue(dtTimeStamp, src.B, dtDate, 0, dst.B, lost), -1);
    EXPECT_EQ(Get<int32_t>(dst.B), 700000);
    EXPECT_FALSE(lost);
    // A timestamp beyond any day number is clamped, never cast out of range.
    Put<double>(src.B, 1e300);
    EXPECT_EQ(NarrowNumericValue(dtTimeStamp, src.B, dtDate, 0, dst.B, lost), -1);
    EXPECT_EQ(Get<int32_t>(dst.B), INT32_MAX);
    EXPECT_TRUE(lost);
    lost = false;
    Put<double>(src.B, -1e300);
    EXPECT_EQ(NarrowNumericValue(dtTimeStamp, src.B, dtDate, 0, dst.B, lost), 1);
    EXPECT_EQ(Get<int32_t>(dst.B), INT32_MIN);
    EXPECT_TRUE(lost);
    lost = false;
    // Narrowing to BCD rounds to the given decimals instead of truncating: 2.345 becomes 2.35,
    // above the original, hence 1.
    Put<double>(src.B, 2.345);
    EXPECT_EQ(NarrowNumericValue(dtFloat, src.B, dtBCD, 2, dst.B, lost), 1);
    EXPECT_EQ(native::GetCurrency(dst.B), 23500);
    EXPECT_FALSE(lost);
}

} // namespace
} // namespace velqor
