/*
 * Pins down the exact texts written, the spellings accepted and the messages raised for refused
 * ones. Tables of cases cover the edges of the calendar and the clock, and random values go to
 * text and back to show that nothing is lost beyond what the forms leave out. The last test
 * converts text inside a byte buffer and reads the native bytes directly, on success and on
 * failure.
 */
#include "engine/support/ansi_conversions.h"

#include "engine/support/bytes.h"
#include "engine/support/convert_error.h"
#include "engine/support/field_types.h"
#include "engine/support/test_conversion.h"
#include "engine/support/test_format_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace velqor {
namespace {

TEST(AnsiConversions, FormatDatesAndTimes) {
    EXPECT_EQ(FormatAnsiDate(Date(2024, 2, 9)), "2024-02-09");
    EXPECT_EQ(FormatAnsiDate(Date(33, 1, 1)), "0033-01-01");
    // The time of day, here 18:00, must not shift the date, even for a day before 1899-12-30,
    // where the value is negative.
    EXPECT_EQ(FormatAnsiDate(CombineDateTime(Date(1800, 12, 31), 0.75)), "1800-12-31");
    // The rows with 0 seconds and 500 ms expect "10:20": without seconds the milliseconds are
    // dropped too.
    struct Case {
        int32_t h, m, s, ms;
        bool military;
        const char* text;
    } cases[] = {
        {10, 20, 0, 0, true, "10:20"},    {10, 20, 30, 5, true, "10:20:30.5"},
        {10, 20, 0, 500, true, "10:20"},  {10, 20, 30, 500, true, "10:20:30.500"},
        {0, 5, 0, 0, false, "12:05 AM"},  {13, 0, 0, 0, false, "01:00 PM"},
        {12, 0, 0, 0, false, "12:00 PM"}, {23, 59, 59, 999, false, "11:59:59.999 PM"},
        {0, 0, 0, 0, true, "00:00"},      {23, 59, 1, 0, true, "23:59:01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatAnsiTime(c.military, Time(c.h, c.m, c.s, c.ms)), c.text);
    EXPECT_EQ(FormatAnsiDateTime(true, CombineDateTime(Date(2024, 1, 2), Time(22, 30))), "2024-01-02 22:30");
    EXPECT_EQ(FormatAnsiDateTime(false, CombineDateTime(Date(2024, 1, 2), Time(22, 30))),
              "2024-01-02 10:30 PM");
    // NaN cannot be decoded into year, month and day.
    EXPECT_THROW(FormatAnsiDate(std::nan("")), EConvertError);
}

TEST(AnsiConversions, ParseDates) {
    // A leap day, with the month in one digit: parsing does not ask for the padding that
    // formatting adds.
    EXPECT_EQ(ParseAnsiDate("2024-2-29"), Date(2024, 2, 29));
    EXPECT_EQ(ParseAnsiDate("0001-01-01"), Date(1, 1, 1));
    EXPECT_EQ(ParseAnsiDate("24-01-01"), Date(24, 1, 1)); // years as written
    // Covers a day missing from the month, a wrong separator, too few and too many parts, years
    // outside 1 to 9999, and a trailing blank, which the date parser does not trim. The message
    // must quote the text unchanged.
    for (const char* bad :
         {"2023-2-29", "2024/02/01", "2024-02", "2024-13-01", "2024-01-01-01", "-2024-01-01", "2024-01-1x",
          "", "0-01-01", "10000-01-01", "2024-01-01 ", "2024--01"})
        EXPECT_EQ(ConvertErrorMessage([&] { ParseAnsiDate(bad); }),
                  std::string("'") + bad + "' is not a valid date");
}

TEST(AnsiConversions, ParseTimes) {
    // ".5" and ".500" differ here: the first is 5 ms, the second 500 ms. Blanks around the time
    // are allowed and the marker may come first.
    struct Case {
        const char* text;
        int32_t h, m, s, ms;
    } cases[] = {
        {"1:2", 1, 2, 0, 0},       {"12:00 AM", 0, 0, 0, 0},      {"12:00 PM", 12, 0, 0, 0},
        {"1:30pm", 13, 30, 0, 0},  {"10:20:30.5", 10, 20, 30, 5}, {"10:20:30.500", 10, 20, 30, 500},
        {" 10:20 ", 10, 20, 0, 0}, {"am 9:15", 9, 15, 0, 0},      {"23:59:59.999", 23, 59, 59, 999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseAnsiTime(c.text), Time(c.h, c.m, c.s, c.ms)) << c.text;
    // "10:20:30.1000" is refused because 1000 ms are out of range, and "10 : 20" because blanks
    // are trimmed at the ends of the time and not around the colon.
    for (const char* bad : {"1020", "24:00", "10:60", "10:20:60", "10:20:30.1000", "10:2x", "-1:30", "",
                            "10:", ":30", "13:00 PM", "10 : 20",
                            // An afternoon hour outside 0 .. 12 is refused, never moved into range
                            // (nor overflowed) by the 12 hours added.
                            "-5:00 PM", "2147483647:00 PM"})
        EXPECT_EQ(ConvertErrorMessage([&] { ParseAnsiTime(bad); }),
                  std::string("'") + bad + "' is not a valid time");
}

TEST(AnsiConversions, ParseDateTimes) {
    EXPECT_EQ(ParseAnsiDateTime("2024-01-02"), Date(2024, 1, 2));
    // A time alone falls on the day of date-time 0.
    EXPECT_EQ(ParseAnsiDateTime("10:30"), Time(10, 30));
    EXPECT_EQ(ParseAnsiDateTime("2024-01-02 10:30 PM"), CombineDateTime(Date(2024, 1, 2), Time(22, 30)));
    // Before 1899-12-30 the time still lands on the given day.
    const TTimeStamp s = DateTimeToTimeStamp(ParseAnsiDateTime("1850-06-15 18:00"));
    EXPECT_EQ(s.Date, DateTimeToTimeStamp(Date(1850, 6, 15)).Date);
    EXPECT_EQ(s.Time, 18 * 3600000);
    // With a trailing blank the time part is empty and has no colon, so the whole text is refused.
    // "x10:30" has a colon and no blank and fails in the time parser, yet the message still speaks
    // of a date and time.
    for (const char* bad :
         {"2024-01-02 25:00", "2024-13-02 10:00", "2024-01-02x", "x10:30", "2024-01-02 ", ""})
        EXPECT_EQ(ConvertErrorMessage([&] { ParseAnsiDateTime(bad); }),
                  std::string("'") + bad + "' is not a valid date and time");
}

TEST(AnsiConversions, BooleansAndNumbers) {
    EXPECT_EQ(FormatAnsiBoolean(true), "True");
    EXPECT_EQ(FormatAnsiBoolean(false), "False");
    EXPECT_TRUE(ParseAnsiBoolean("tRuE"));
    EXPECT_FALSE(ParseAnsiBoolean("FALSE"));
    EXPECT_EQ(ConvertErrorMessage([&] { ParseAnsiBoolean("yes"); }), "'yes' is not a valid boolean");
    // A blank in front is enough to refuse the text.
    EXPECT_THROW(ParseAnsiBoolean(" TRUE"), EConvertError);

    EXPECT_EQ(FormatAnsiFloat(1.5), "1.5");
    EXPECT_EQ(ParseAnsiFloat("1.5"), 1.5);
    EXPECT_EQ(ConvertErrorMessage([&] { ParseAnsiFloat("12E"); }),
              "'12E' is not a valid floating point value");
    EXPECT_EQ(FormatAnsiCurrency(123456), "12.3456");
    // Zeros at the end of the fraction are left out, and the point with them: -12.0000 becomes
    // "-12".
    EXPECT_EQ(FormatAnsiCurrency(-120000), "-12");
    EXPECT_EQ(ParseAnsiCurrency("-12.3456"), -123456);
    EXPECT_THROW(ParseAnsiCurrency("1.2.3"), EConvertError);
}

TEST(AnsiConversions, FixedFormsIgnoreTheProcessDecimalSeparator) {
    // In force until the end of the test. The point must still be written and read, and "1,5" must
    // still be refused.
    ScopedFormatSettings brazil(BrazilianSettings());
    EXPECT_EQ(FormatAnsiFloat(1.5), "1.5");
    EXPECT_EQ(FormatAnsiFloat(-2.5e-9), "-2.5E-9");
    EXPECT_EQ(ParseAnsiFloat("1.5"), 1.5);
    EXPECT_THROW(ParseAnsiFloat("1,5"), EConvertError);
    EXPECT_EQ(FormatAnsiCurrency(15000), "1.5");
    EXPECT_EQ(ParseAnsiCurrency("1.5"), 15000);
    EXPECT_THROW(ParseAnsiCurrency("1,5"), EConvertError);
    EXPECT_EQ(FormatAnsiTime(true, Time(10, 20, 30, 5)), "10:20:30.5");
    EXPECT_EQ(ParseAnsiTime("10:20:30.5"), Time(10, 20, 30, 5));
    EXPECT_EQ(ParseAnsiDate("2024-05-01"), Date(2024, 5, 1));
}

TEST(AnsiConversions, RoundTrips) {
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937_64 rng(9);
    // Times end one millisecond short of a full day, as MSecsPerDay itself would belong to the
    // next day.
    std::uniform_int_distribution<int32_t> day(1, MaxDayNumber), ms(0, MSecsPerDay - 1);
    for (int i = 0; i < 3000; ++i) {
        TTimeStamp stamp{day(rng), ms(rng)};
        // The fixed time form drops milliseconds when the seconds are 0.
        if (stamp.Time / 1000 % 60 == 0) stamp.Time -= stamp.Time % 1000;
        const TDateTime value = TimeStampToDateTime(stamp);
        for (bool military : {true, false}) {
            const std::string text = FormatAnsiDateTime(military, value);
            // Compared as day number and whole milliseconds, because the time is a fraction of a
            // day in a double and may differ in its last bits.
            const TTimeStamp back = DateTimeToTimeStamp(ParseAnsiDateTime(text));
            ASSERT_EQ(back.Date, stamp.Date) << text;
            ASSERT_EQ(back.Time, stamp.Time) << text;
        }
        // Whole days are exact in a double, so the values can be compared directly.
        const TDateTime date = TimeStampToDateTime({stamp.Date, 0});
        ASSERT_EQ(ParseAnsiDate(FormatAnsiDate(date)), date);
        // DateDelta is the day number of date-time 0, which leaves a value with a time and no
        // date.
        const TDateTime time = TimeStampToDateTime({DateDelta, stamp.Time});
        ASSERT_EQ(DateTimeToTimeStamp(ParseAnsiTime(FormatAnsiTime(false, time))).Time, stamp.Time);
    }
    for (bool b : {true, false})
        EXPECT_EQ(ParseAnsiBoolean(FormatAnsiBoolean(b)), b);
    // The whole int64 range, both ends included. A conversion by way of double would fail here, as
    // its 53 bits cannot hold 19 digits.
    std::uniform_int_distribution<int64_t> money(INT64_MIN, INT64_MAX);
    for (int i = 0; i < 2000; ++i) {
        const int64_t c = money(rng);
        ASSERT_EQ(ParseAnsiCurrency(FormatAnsiCurrency(c)), c);
    }
}

TEST(AnsiConversions, TextToFieldValueInPlace) {
    std::vector<uint8_t> buffer(32, 0);
    auto put = [&](const char* text) {
        // Filling with 0xEE puts bytes other than zero behind the text's null, so a conversion
        // that read past it or left result bytes unwritten would show.
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        std::memcpy(buffer.data(), text, std::strlen(text) + 1);
    };
    put("2024-05-01");
    ASSERT_TRUE(AnsiTextToFieldValue(buffer.data(), buffer.size(), dtDate));
    EXPECT_EQ(GetLE<int32_t>(buffer.data()), DateTimeToTimeStamp(Date(2024, 5, 1)).Date);

    put("10:20:30.5");
    ASSERT_TRUE(AnsiTextToFieldValue(buffer.data(), buffer.size(), dtTime));
    // 10:20:30.005 in milliseconds: 36000000 + 1200000 + 30000 + 5.
    EXPECT_EQ(GetLE<int32_t>(buffer.data()), 37230005);

    put("1899-12-31 00:00:01");
    ASSERT_TRUE(AnsiTextToFieldValue(buffer.data(), buffer.size(), dtTimeStamp));
    // A dtTimeStamp is a double of milliseconds: day 693595, one after date-time 0, times
    // 86400000, plus 1000 for the one second.
    EXPECT_EQ(GetDoubleLE(buffer.data()), 693595.0 * 86400000 + 1000);

    // Failures still write the native form of date-time 0.
    put("not a date");
    EXPECT_FALSE(AnsiTextToFieldValue(buffer.data(), buffer.size(), dtDate));
    // 693594 is the day number of 1899-12-30, date-time 0.
    EXPECT_EQ(GetLE<int32_t>(buffer.data()), 693594);
    put("25:00");
    EXPECT_FALSE(AnsiTextToFieldValue(buffer.data(), buffer.size(), dtTime));
    EXPECT_EQ(GetLE<int32_t>(buffer.data()), 0);
    put("2024-01-01 x");
    EXPECT_FALSE(AnsiTextToFieldValue(buffer.data(), buffer.size(), dtTimeStamp));
    // 693594 * 86400000, the same day as a dtTimeStamp with no time added.
    EXPECT_EQ(GetDoubleLE(buffer.data()), 59926521600000.0);

    // Other types are left alone; a buffer too small for the value is refused untouched.
    put("abc");
    EXPECT_TRUE(AnsiTextToFieldValue(buffer.data(), buffer.size(), dtString));
    EXPECT_STREQ(reinterpret_cast<char*>(buffer.data()), "abc");
    // The text itself would convert; it is refused because the value needs 8 bytes and the buffer
    // has 6.
    uint8_t small[6] = {'1', '0', ':', '3', '0', 0};
    EXPECT_FALSE(AnsiTextToFieldValue(small, sizeof small, dtTimeStamp));
    EXPECT_EQ(small[0], '1');
    // An unterminated text is read only up to the buffer's end.
    uint8_t full[5] = {'1', '0', ':', '3', '0'};
    EXPECT_TRUE(AnsiTextToFieldValue(full, sizeof full, dtTime));
    // 10:30 is 36000000 + 1800000 ms; the 4 bytes of a dtTime fit over the 5 of the text.
    EXPECT_EQ(GetLE<int32_t>(full), 37800000);
}

} // namespace
} // namespace velqor
