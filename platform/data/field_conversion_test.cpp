// Field values by type: the As... conversions on a value, on null and on bad
// text, and the native layouts the fields write, byte for byte against the
// landed routines.
#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/calendar.h"
#include "engine/support/field_types.h"
#include "engine/support/native_datetime.h"
#include "engine/support/test_format_settings.h"
#include "platform/data/field_defs.h"
#include "platform/data/memory_dataset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace velqor {
namespace {

// Drives dataset fields through text, typed, variant and raw-byte writes and checks what each read
// gives back. The fixture opens a memory dataset and appends a record, so a test can write to its
// fields at once; values then stay in that record until a test posts it. The conversion suite runs
// one table row per test, while the other tests cover errors, byte layouts, variants, display text
// and rounding. Expected texts depend on the Brazilian settings, with a decimal comma and day
// before month, and on the hh:mm:ss time format set here, which must be in force before a value is
// parsed or printed.
TFormatSettings TestSettings() {
    TFormatSettings s = BrazilianSettings();
    s.LongTimeFormat = "hh:mm:ss";
    return s;
}

// One field of each type in a memory dataset named "Values".
class FieldFixture : public ::testing::Test {
  protected:
    // The name set here is the "Values: " prefix in the expected error messages, so renaming the
    // table breaks them.
    FieldFixture() : settings(TestSettings()) {
        table.SetName("Values");
        for (const auto& [name, type, size] : Types)
            table.FieldDefs().Add(name, type, size, false);
        table.Open();
        // A write needs a record being edited. The appended one stays unposted, so its fields can
        // be set repeatedly and in whatever order a test likes.
        table.Append();
    }

    // Size follows the field's meaning of size: 10 and 4 characters for S and FC, 2 decimals for
    // N, and 0 where the type fixes its own width.
    struct TTypeEntry {
        const char* Name;
        TFieldType Type;
        int32_t Size;
    };
    static constexpr TTypeEntry Types[] = {
        {"S", ftString, 10},  {"SI", ftSmallint, 0}, {"I", ftInteger, 0},    {"W", ftWord, 0},
        {"L", ftLargeint, 0}, {"B", ftBoolean, 0},   {"F", ftFloat, 0},      {"C", ftCurrency, 0},
        {"N", ftBCD, 2},      {"D", ftDate, 0},      {"T", ftTime, 0},       {"DT", ftDateTime, 0},
        {"M", ftMemo, 0},     {"A", ftAutoInc, 0},   {"FC", ftFixedChar, 4},
    };

    // Declared before the table so that it is constructed first and destroyed last: the format
    // settings cover the table's whole lifetime.
    ScopedFormatSettings settings;
    TMemoryDataSet table;
};

// A read that raises is written as nullopt.
struct TConversionCase {
    const char* Field;
    // Text is what gets written and AsString what must come back. They differ when the field
    // normalises or cuts the value, as "true" read back as "True".
    const char* Text;
    const char* AsString;
    std::optional<int32_t> AsInteger;
    std::optional<double> AsFloat;
    // Days since 1899-12-30 with the time as a fraction: 25/01/2023 is 44951.0, and 13:30 is 13.5
    // / 24 = 0.5625.
    std::optional<double> AsDateTime;
    std::optional<bool> AsBoolean;
};

constexpr std::nullopt_t Raises = std::nullopt;

// Each row gets a freshly built fixture, so no value carries over from one case to the next.
class ConversionTest : public FieldFixture, public ::testing::WithParamInterface<TConversionCase> {};

// Read is passed as a callable, not as a value, so that the conversion runs inside EXPECT_THROW
// when an error is expected.
template <class T, class TRead>
void ExpectRead(const std::optional<T>& Expected, TRead Read, const char* What) {
    SCOPED_TRACE(What);
    // Returning here also keeps the comparisons below from dereferencing an empty optional.
    if (!Expected) {
        EXPECT_THROW(Read(), EDatabaseError);
        return;
    }
    // Doubles get a tolerance because day fractions and decimals such as 1234.56 have no exact
    // binary form; other types must match exactly.
    if constexpr (std::is_same_v<T, double>)
        EXPECT_NEAR(Read(), *Expected, 1e-9);
    else
        EXPECT_EQ(Read(), *Expected);
}

TEST_P(ConversionTest, ReadsTheValueAsEachType) {
    const TConversionCase& c = GetParam();
    SCOPED_TRACE(std::string(c.Field) + " = " + c.Text);
    TField* field = table.FieldByName(c.Field);
    field->SetAsString(c.Text);
    EXPECT_FALSE(field->IsNull());
    EXPECT_EQ(field->AsString(), c.AsString);
    ExpectRead(
        c.AsInteger, [&] { return field->AsInteger(); }, "AsInteger");
    ExpectRead(
        c.AsFloat, [&] { return field->AsFloat(); }, "AsFloat");
    ExpectRead(
        c.AsDateTime, [&] { return field->AsDateTime(); }, "AsDateTime");
    ExpectRead(
        c.AsBoolean, [&] { return field->AsBoolean(); }, "AsBoolean");

    // Null: empty text and zero values, for every read the value allowed.
    field->Clear();
    EXPECT_TRUE(field->IsNull());
    EXPECT_TRUE(field->Value().IsNull());
    EXPECT_EQ(field->AsString(), "");
    // A column marked Raises is skipped for null, so this test makes no statement about what such
    // a read does on a null value.
    if (c.AsInteger) {
        EXPECT_EQ(field->AsInteger(), 0);
    }
    if (c.AsFloat) {
        EXPECT_EQ(field->AsFloat(), 0.0);
    }
    if (c.AsDateTime) {
        EXPECT_EQ(field->AsDateTime(), 0.0);
    }
    if (c.AsBoolean) {
        EXPECT_FALSE(field->AsBoolean());
    }
}

// Rows worth noting: "longer than ten" is cut to the 10 characters of S; 9000000000 is too large
// for AsInteger but reads as a float; F's 2,5 reads as 2 while C's 1234,56 reads as 1235. F and C
// give their number as a date-time, whereas the integer fields and N raise.
INSTANTIATE_TEST_SUITE_P(
    Field, ConversionTest,
    ::testing::Values(TConversionCase{"S", "42", "42", 42, 42.0, Raises, Raises},
                      TConversionCase{"S", "True", "True", Raises, Raises, Raises, true},
                      TConversionCase{"S", "25/01/2023", "25/01/2023", Raises, Raises, 44951.0, Raises},
                      TConversionCase{"S", "longer than ten", "longer tha", Raises, Raises, Raises, Raises},
                      TConversionCase{"FC", "ab", "ab", Raises, Raises, Raises, Raises},
                      TConversionCase{"SI", "-12", "-12", -12, -12.0, Raises, Raises},
                      TConversionCase{"I", "123456", "123456", 123456, 123456.0, Raises, Raises},
                      TConversionCase{"A", "7", "7", 7, 7.0, Raises, Raises},
                      TConversionCase{"W", "65535", "65535", 65535, 65535.0, Raises, Raises},
                      TConversionCase{"L", "9000000000", "9000000000", Raises, 9e9, Raises, Raises},
                      TConversionCase{"B", "true", "True", Raises, Raises, Raises, true},
                      TConversionCase{"B", "False", "False", Raises, Raises, Raises, false},
                      TConversionCase{"F", "2,5", "2,5", 2, 2.5, 2.5, Raises},
                      TConversionCase{"C", "1234,56", "1234,56", 1235, 1234.56, 1234.56, Raises},
                      TConversionCase{"N", "-7,25", "-7,25", -7, -7.25, Raises, Raises},
                      TConversionCase{"D", "25/01/2023", "25/01/2023", Raises, 44951.0, 44951.0, Raises},
                      TConversionCase{"T", "13:30:00", "13:30:00", Raises, 0.5625, 0.5625, Raises},
                      TConversionCase{"DT", "25/01/2023 13:30:00", "25/01/2023 13:30:00", Raises, 44951.5625,
                                      44951.5625, Raises},
                      TConversionCase{"M", "a long memo text", "a long memo text", Raises, Raises, Raises,
                                      Raises}));

// Each row stores a good value, then tries a bad one and compares the full message. A whole number
// outside the type's range gets the range message (40000 in SI), while text that is no integer
// gets the "not a valid" one. "1.5" fails for F because the decimal separator is a comma.
TEST_F(FieldFixture, BadTextRaisesAndLeavesTheValue) {
    const struct {
        const char* Field;
        const char* Good;
        const char* Bad;
        const char* Message;
    } cases[] = {
        {"SI", "5", "40000",
         "Values: 40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
        {"I", "5", "5x", "Values: '5x' is not a valid integer value for field 'I'"},
        {"W", "5", "-1", "Values: -1 is not a valid value for field 'W'. The allowed range is 0 to 65535"},
        {"L", "5", "1.5", "Values: '1.5' is not a valid integer value for field 'L'"},
        {"B", "True", "yes", "Values: 'yes' is not a valid boolean value for field 'B'"},
        {"F", "1,5", "1.5", "Values: '1.5' is not a valid floating point value for field 'F'"},
        {"C", "1,5", "abc", "Values: 'abc' is not a valid floating point value for field 'C'"},
        {"N", "1,5", "1,2,3", "Values: '1,2,3' is not a valid floating point value for field 'N'"},
        {"D", "25/01/2023", "31/02/2023", "Values: '31/02/2023' is not a valid date for field 'D'"},
        {"T", "10:00:00", "25:00", "Values: '25:00' is not a valid time for field 'T'"},
        {"DT", "25/01/2023", "tomorrow", "Values: 'tomorrow' is not a valid date and time for field 'DT'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Field);
        TField* field = table.FieldByName(c.Field);
        field->SetAsString(c.Good);
        // Taken from the field rather than from Good, so the later comparison does not depend on
        // how the field prints what it was given.
        const std::string before = field->AsString();
        try {
            field->SetAsString(c.Bad);
            // Reached when the bad text was accepted. It records a failure without leaving the
            // test, so the remaining rows still run.
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
        EXPECT_EQ(field->AsString(), before);
    }
    // Empty text clears a field that is not text.
    table.FieldByName("I")->SetAsString("");
    EXPECT_TRUE(table.FieldByName("I")->IsNull());
}

TEST_F(FieldFixture, TypeMismatchesRaiseAccessErrors) {
    table.FieldByName("D")->SetAsString("25/01/2023");
    try {
        table.FieldByName("D")->AsInteger();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Values: Cannot access field 'D' as type Integer");
    }
    EXPECT_THROW(table.FieldByName("I")->SetAsBoolean(true), EDatabaseError);
    EXPECT_THROW(table.FieldByName("B")->SetAsDateTime(1.0), EDatabaseError);
    EXPECT_THROW(table.FieldByName("Nope"), EDatabaseError);
}

// The native bytes a field writes for a value, against the landed routines.
std::vector<uint8_t> Bytes(size_t Size, const std::function<void(uint8_t*)>& Write) {
    // Zero-filled, so bytes that Write leaves alone are expected to be 0. Write must stay within
    // Size.
    std::vector<uint8_t> bytes(Size, 0);
    Write(bytes.data());
    return bytes;
}

TEST_F(FieldFixture, NativeLayoutsMatchTheLandedRoutinesByteForByte) {
    auto native = [&](const char* Name) {
        TField* field = table.FieldByName(Name);
        // Zero-filled like the expected buffers, so bytes past a short text's terminator compare
        // equal. The EXPECT_TRUE below means the field must hold a value before this is called.
        std::vector<uint8_t> bytes(static_cast<size_t>(field->DataSize()), 0);
        EXPECT_TRUE(field->GetData(bytes.data()));
        return bytes;
    };
    auto roundTrip = [&](const char* Name) {
        // Writing the native bytes back gives the same bytes.
        const std::vector<uint8_t> bytes = native(Name);
        table.FieldByName(Name)->SetData(bytes.data());
        EXPECT_EQ(native(Name), bytes) << Name;
    };

    TDateTime day0 = 0, day = 0, stamp = 0, time = 0;
    // These are ASSERTs because the byte comparisons below make no sense without the encoded
    // values.
    ASSERT_TRUE(TryEncodeDate(1899, 12, 30, day0));
    ASSERT_TRUE(TryEncodeDate(2023, 1, 25, day));
    ASSERT_TRUE(TryEncodeTime(13, 30, 15, 250, time));
    stamp = day + time;

    table.FieldByName("D")->SetAsDateTime(day0);
    // 1899-12-30 is date-time 0 but native day 693594, as native days count from 0001-01-01 as day
    // 1. The next line checks the plain number, so the test does not rest on the landed routine
    // alone.
    EXPECT_EQ(native("D"), Bytes(4, [](uint8_t* p) { WriteNativeDateTime(p, dtDate, {693594, 0}); }));
    EXPECT_EQ(native("D"), Bytes(4, [](uint8_t* p) { PutLE<int32_t>(p, 693594); }));
    roundTrip("D");
    table.FieldByName("D")->SetAsDateTime(day);
    // 693594 + 44951 = 738545, the native day of 25/01/2023.
    EXPECT_EQ(native("D"), Bytes(4, [](uint8_t* p) { PutLE<int32_t>(p, 738545); }));
    EXPECT_EQ(table.FieldByName("D")->AsDateTime(), day);
    roundTrip("D");

    table.FieldByName("T")->SetAsDateTime(time);
    // 13:30:15.250 in milliseconds: 46,800,000 + 1,800,000 + 15,000 + 250 = 48,615,250.
    EXPECT_EQ(native("T"), Bytes(4, [](uint8_t* p) { WriteNativeDateTime(p, dtTime, {1, 48615250}); }));
    EXPECT_NEAR(table.FieldByName("T")->AsDateTime(), time, 1e-9);
    roundTrip("T");

    table.FieldByName("DT")->SetAsDateTime(stamp);
    // As a double this is 738545 x 86,400,000 + 48,615,250 = 63,810,336,615,250, small enough to
    // be held exactly.
    EXPECT_EQ(native("DT"), Bytes(8, [](uint8_t* p) {
                  WriteNativeDateTime(p, dtTimeStamp, {738545, 48615250});
              }));
    EXPECT_NEAR(table.FieldByName("DT")->AsDateTime(), stamp, 1e-9);
    roundTrip("DT");

    // Currency values are integers scaled by 10,000, so -72500 is -7.25. The 2 passed to
    // CurrencyToBCDValue matches the field's two decimals; a different scale could change the
    // bytes.
    table.FieldByName("N")->SetAsCurrency(-72500);
    EXPECT_EQ(native("N"), Bytes(34, [](uint8_t* p) {
                  TBcd bcd;
                  CurrencyToBCDValue(2, bcd, -72500);
                  WriteBcd(bcd, p);
              }));
    EXPECT_EQ(table.FieldByName("N")->AsCurrency(), -72500);
    roundTrip("N");

    table.FieldByName("SI")->SetAsInteger(-2);
    EXPECT_EQ(native("SI"), Bytes(2, [](uint8_t* p) { PutLE<int16_t>(p, -2); }));
    table.FieldByName("W")->SetAsInteger(65535);
    EXPECT_EQ(native("W"), Bytes(2, [](uint8_t* p) { PutLE<uint16_t>(p, 65535); }));
    table.FieldByName("B")->SetAsBoolean(true);
    EXPECT_EQ(native("B"), Bytes(2, [](uint8_t* p) { PutLE<int16_t>(p, 1); }));
    table.FieldByName("I")->SetAsInteger(-100000);
    EXPECT_EQ(native("I"), Bytes(4, [](uint8_t* p) { PutLE<int32_t>(p, -100000); }));
    // Bit 40 lies outside a 32-bit integer, so a write that passed through AsInteger's width would
    // lose it.
    table.FieldByName("L")->SetAsLargeInt(int64_t{1} << 40);
    EXPECT_EQ(native("L"), Bytes(8, [](uint8_t* p) { PutLE<int64_t>(p, int64_t{1} << 40); }));
    table.FieldByName("F")->SetAsFloat(0.1);
    EXPECT_EQ(native("F"), Bytes(8, [](uint8_t* p) { PutDoubleLE(p, 0.1); }));
    table.FieldByName("C")->SetAsCurrency(12345);
    // A currency field stores a double, not the scaled integer: 12345 becomes 1.2345.
    EXPECT_EQ(native("C"), Bytes(8, [](uint8_t* p) { PutDoubleLE(p, 1.2345); }));
    table.FieldByName("S")->SetAsString("abc");
    // 11 bytes are the 10 characters plus the terminator. Copying 4 takes in the 0 after "abc",
    // and the rest stays zero.
    EXPECT_EQ(native("S"), Bytes(11, [](uint8_t* p) { std::memcpy(p, "abc", 4); }));
    for (const char* name : {"SI", "W", "B", "I", "L", "F", "C", "S"})
        roundTrip(name);

    // The values survive the post and a fresh read.
    table.Post();
    // Moves back to the posted record, so the reads below take the stored values. The 250
    // milliseconds of DT do not show, since the time format stops at seconds.
    table.First();
    EXPECT_EQ(table.FieldByName("DT")->AsString(), "25/01/2023 13:30:15");
    EXPECT_EQ(table.FieldByName("N")->AsString(), "-7,25");
    EXPECT_EQ(table.FieldByName("S")->AsString(), "abc");
}

TEST_F(FieldFixture, ValuesTakeTheVariantOfTheirType) {
    // Text given to an integer field must be converted, so the value comes back as an integer
    // variant and not as the string.
    table.FieldByName("I")->SetValue(Variant("12"));
    EXPECT_EQ(table.FieldByName("I")->Value(), Variant(int32_t{12}));
    table.FieldByName("N")->SetValue(Variant(1.5));
    EXPECT_EQ(table.FieldByName("N")->Value().Type(), varCurrency);
    // 1.5 x 10,000 = 15000: a BCD field hands out its value as scaled currency although a double
    // was written.
    EXPECT_EQ(table.FieldByName("N")->Value().AsCurrency(), 15000);
    table.FieldByName("D")->SetValue(Variant::FromDateTime(44951.0));
    EXPECT_EQ(table.FieldByName("D")->Value().Type(), varDate);
    table.FieldByName("B")->SetValue(Variant(true));
    EXPECT_EQ(table.FieldByName("B")->Value(), Variant(true));
    table.FieldByName("B")->SetValue(Variant::Null());
    EXPECT_TRUE(table.FieldByName("B")->IsNull());
    EXPECT_THROW(table.FieldByName("SI")->SetValue(Variant(int32_t{70000})), EDatabaseError);
}

TEST_F(FieldFixture, DisplayTextFollowsTheDisplayFormat) {
    TField* amount = table.FieldByName("F");
    amount->SetAsFloat(1234.5);
    EXPECT_EQ(amount->DisplayText(), "1234,5");
    // In the pattern, comma and point mark the grouping and decimal places; the characters printed
    // come from the settings, so 1234.5 shows as 1.234,50.
    amount->SetDisplayFormat("###,##0.00");
    EXPECT_EQ(amount->DisplayText(), "1.234,50");
    TField* price = table.FieldByName("N");
    price->SetDisplayFormat("###,##0.00");
    price->SetAsCurrency(-12345000);
    EXPECT_EQ(price->DisplayText(), "-1.234,50");
    TField* day = table.FieldByName("D");
    day->SetDisplayFormat("yyyy-mm-dd");
    day->SetAsString("05/01/2023");
    EXPECT_EQ(day->DisplayText(), "2023-01-05");
    day->Clear();
    // Null gives empty text even with a date pattern set, not the date of day 0.
    EXPECT_EQ(day->DisplayText(), "");
}

TEST_F(FieldFixture, CurrencyToWholeNumbersRoundsHalvesAwayFromZeroExactly) {
    // Through a BCD field's AsLargeInt and into an integer field: beyond the
    // digits a double keeps, and at the ends of the range.
    TField* bcd = table.FieldByName("N");
    TField* large = table.FieldByName("L");
    // 25000 is 2.5 and must give 3, where rounding to even would give 2. The value
    // 12345678901234567 is beyond 2^53, so a detour through double could alter it. At both ends
    // the last four digits (5807 and 5808) round away from zero, and adding 5000 before dividing
    // would overflow.
    const struct {
        int64_t Currency;
        int64_t Whole;
    } cases[] = {{25000, 3},
                 {-25000, -3},
                 {24999, 2},
                 {-15000, -2},
                 {12345678901234567, 1234567890123},
                 {INT64_MAX, INT64_MAX / 10000 + 1},
                 {INT64_MIN, INT64_MIN / 10000 - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Currency);
        large->SetAsCurrency(c.Currency);
        EXPECT_EQ(large->AsLargeInt(), c.Whole);
    }
    // Ends in 500 because N keeps two decimals: this is 1234567890123.45, which fits without
    // losing digits.
    bcd->SetAsCurrency(12345678901234500);
    EXPECT_EQ(bcd->AsLargeInt(), 1234567890123);
}

} // namespace
} // namespace velqor
