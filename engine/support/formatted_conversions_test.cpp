/*
 * Checks the conversions in three ways: fixed texts with known results, random values written and
 * read back, and buffers converted in place. Error cases compare the full message where the
 * wording matters, and otherwise the false result together with what is left in the buffer.
 * Expected buffer contents are read back as raw little-endian numbers, so the tests also pin the
 * native layouts.
 */
#include "engine/support/formatted_conversions.h"

#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/convert_error.h"
#include "engine/support/field_types.h"
#include "engine/support/test_conversion.h"
#include "engine/support/test_format_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace velqor {
namespace {

TEST(FormattedConversions, Dates) {
    // A doubled letter in the format does not demand two digits when reading; "5" and "3" are
    // accepted for "dd" and "mm".
    EXPECT_EQ(FormattedTextToDate("5/3/2024", "dd/mm/yyyy"), Date(2024, 3, 5));
    EXPECT_EQ(FormattedTextToDate("2024-05-01", "yyyy-mm-dd"), Date(2024, 5, 1));
    EXPECT_EQ(FormattedTextToDate("12.31.1999", "MM.DD.YYYY"), Date(1999, 12, 31));
    EXPECT_EQ(FormattedTextToDate("31.12.1999", "d . m . y"),
              Date(1999, 12, 31)); // blanks in the format are skipped
    // Two-digit years go through the century window around the current year.
    const int32_t y75 = ExpandTwoDigitYear(75, CurrentYear(), 50),
                  y76 = ExpandTwoDigitYear(76, CurrentYear(), 50);
    // The expected years are computed for the current year, so the checks do not expire, but they
    // do rely on the process settings using a window of 50.
    EXPECT_EQ(FormattedTextToDate("01-02-75", "mm-dd-yy"), Date(y75, 1, 2));
    EXPECT_EQ(FormattedTextToDate("01-02-76", "mm-dd-yy"), Date(y76, 1, 2));
    EXPECT_EQ(FormattedTextToDate("01-02-0076", "mm-dd-yy"), Date(76, 1, 2)); // four characters: as written
    // In turn: no year, no such day, "2024/1" left as the year, a letter, the wrong separator so
    // that everything is one part, no text, and an empty month.
    for (const char* bad : {"5/3", "31/2/2024", "5/3/2024/1", "a/3/2024", "5-3-2024", "", "5//2024"})
        EXPECT_EQ(ConvertErrorMessage([&] { FormattedTextToDate(bad, "dd/mm/yyyy"); }),
                  std::string("'") + bad + "' is not a valid date");
    EXPECT_THROW(FormattedTextToDate("20240501", "yyyymmdd"), EConvertError); // no separator: one part
}

TEST(FormattedConversions, Times) {
    // The colon comes first in the format, so the slash in "AM/PM" is not taken for the separator.
    EXPECT_EQ(FormattedTextToTime("01:15:00 PM", "hh:mm:ss AM/PM"), Time(13, 15));
    EXPECT_EQ(FormattedTextToTime("12:15:00 am", "hh:mm:ss AM/PM"), Time(0, 15));
    EXPECT_EQ(FormattedTextToTime("12:15:00 PM", "hh:mm:ss AM/PM"), Time(12, 15));
    EXPECT_EQ(FormattedTextToTime("10:30", "hh:nn"), Time(10, 0)); // N is no format letter
    // The last colon is used up before the seconds, so the dot splits "30" from "123 PM", and the
    // marker is removed from the milliseconds.
    EXPECT_EQ(FormattedTextToTime("10:20:30.123 PM", "hh:mm:ss.zzz ampm"), Time(22, 20, 30, 123));
    EXPECT_EQ(FormattedTextToTime("22.20.30", "hh.mm.ss"), Time(22, 20, 30));
    // A single digit after the dot counts as 5 ms, not as half a second.
    EXPECT_EQ(FormattedTextToTime("22:20:30.5", "hh:mm:ss.zzz"), Time(22, 20, 30, 5));
    // Hour 25 is out of range, "10:20" leaves the seconds empty, and without a marker in the
    // format the "PM" stays in the seconds and spoils the number.
    for (const char* bad : {"25:00:00", "10:20", "10:20:30 PM", "x:20:30"})
        EXPECT_EQ(ConvertErrorMessage([&] { FormattedTextToTime(bad, "hh:mm:ss"); }),
                  std::string("'") + bad + "' is not a valid time");
    // An afternoon hour outside 0 .. 12 is refused, never moved into range
    // (nor overflowed) by the 12 hours added.
    for (const char* bad : {"13:00 PM", "-5:00 PM", "2147483647:00 PM"})
        EXPECT_EQ(ConvertErrorMessage([&] { FormattedTextToTime(bad, "hh:mm ampm"); }),
                  std::string("'") + bad + "' is not a valid time");
}

TEST(FormattedConversions, DateTimes) {
    // The blank before "PM" belongs to the time, because the split happens at the first blank
    // only.
    EXPECT_EQ(FormattedTextToDateTime("2024-05-01 10:20:30.123 PM", "yyyy-mm-dd", "hh:mm:ss.zzz ampm"),
              CombineDateTime(Date(2024, 5, 1), Time(22, 20, 30, 123)));
    EXPECT_EQ(ConvertErrorMessage([] { FormattedTextToDateTime("2024-05-01", "yyyy-mm-dd", "hh:mm"); }),
              "'2024-05-01' is not a valid date and time");
    // An empty format is refused before either half is read, so the message quotes the whole text.
    EXPECT_EQ(ConvertErrorMessage([] { FormattedTextToDateTime("2024-05-01 10:20", "", "hh:mm"); }),
              "'2024-05-01 10:20' is not a valid date and time");
    EXPECT_EQ(ConvertErrorMessage([] { FormattedTextToDateTime("2024-05-01 10:20", "yyyy-mm-dd", ""); }),
              "'2024-05-01 10:20' is not a valid date and time");
    // The parts' own errors pass through.
    EXPECT_EQ(ConvertErrorMessage([] { FormattedTextToDateTime("2024-15-01 10:20", "yyyy-mm-dd", "hh:mm"); }),
              "'2024-15-01' is not a valid date");
    EXPECT_EQ(ConvertErrorMessage([] { FormattedTextToDateTime("2024-05-01 30:20", "yyyy-mm-dd", "hh:mm"); }),
              "'30:20' is not a valid time");
    // Before 1899-12-30 the time still lands on the given day.
    const TTimeStamp s =
        DateTimeToTimeStamp(FormattedTextToDateTime("01/01/1800 18:00", "dd/mm/yyyy", "hh:mm"));
    // Date and time are compared separately, because a time added to a negative date-time in the
    // wrong direction would show up as another day or hour.
    EXPECT_EQ(s.Date, DateTimeToTimeStamp(Date(1800, 1, 1)).Date);
    EXPECT_EQ(s.Time, 18 * 3600000);
}

TEST(FormattedConversions, PatternsWriteWhatTheyRead) {
    // One-digit seconds and two-digit milliseconds make the difference between padded and unpadded
    // output visible.
    const TDateTime v = CombineDateTime(Date(2024, 5, 1), Time(22, 20, 3, 45));
    EXPECT_EQ(FormatDatePattern(v, "yyyy-mm-dd"), "2024-05-01");
    EXPECT_EQ(FormatDatePattern(v, "d/m/yy"), "1/5/24");
    EXPECT_EQ(FormatDatePattern(Date(7, 1, 2), "dd.mm.yyyy"), "02.01.0007");
    EXPECT_EQ(FormatTimePattern(v, "hh:mm:ss.zzz ampm"), "10:20:03.045 PM");
    // Writing accepts "nn" for minutes, unlike reading.
    EXPECT_EQ(FormatTimePattern(v, "hh:nn:ss"), "22:20:03");
    EXPECT_EQ(FormatTimePattern(v, "h:m:s.z am/pm"), "10:20:3.45 pm");
    // Hour 0 must come out as 12 on a 12-hour clock.
    EXPECT_EQ(FormatTimePattern(Time(0, 5), "hh:mm AM/PM"), "12:05 AM");

    // Every value written with a pattern reads back with it.
    const std::pair<const char*, const char*> formats[] = {
        {"yyyy-mm-dd", "hh:mm:ss.zzz ampm"}, {"dd/mm/yyyy", "hh:mm:ss.zzz"}, {"m.d.yyyy", "h:m:s.z am/pm"}};
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937_64 rng(3);
    // Both ranges include their ends: the first and last calendar day, and midnight up to the last
    // millisecond of a day.
    std::uniform_int_distribution<int32_t> day(1, MaxDayNumber), ms(0, MSecsPerDay - 1);
    for (int i = 0; i < 2000; ++i) {
        const TTimeStamp stamp{day(rng), ms(rng)};
        const TDateTime value = TimeStampToDateTime(stamp);
        for (const auto& [df, tf] : formats) {
            // The blank added here is where the reader splits, so none of the date formats may
            // contain one.
            const std::string text = FormatDatePattern(value, df) + " " + FormatTimePattern(value, tf);
            const TTimeStamp back = DateTimeToTimeStamp(FormattedTextToDateTime(text, df, tf));
            // Stamps hold whole numbers, so the comparison is exact and needs no tolerance for the
            // floating-point date-time in between.
            ASSERT_EQ(back.Date, stamp.Date) << text;
            ASSERT_EQ(back.Time, stamp.Time) << text;
        }
    }
}

TEST(FormattedConversions, Numbers) {
    EXPECT_EQ(FormattedTextToFloat("1,5", ','), 1.5);
    // Currency counts ten-thousandths, so -12.345 is -123450 and, below, 15000 is 1.5.
    EXPECT_EQ(FormattedTextToCurrency("-12,345", ','), -123450);
    EXPECT_EQ(FloatToFormattedText(',', 1.5), "1,5");
    EXPECT_EQ(CurrencyToFormattedText(';', 15000), "1;5");
    EXPECT_EQ(ConvertErrorMessage([] { FormattedTextToFloat("1.5", ','); }),
              "'1.5' is not a valid floating point value");
    // The process's separator makes no difference.
    ScopedFormatSettings brazil(BrazilianSettings());
    EXPECT_EQ(FormattedTextToFloat("1.5", '.'), 1.5);
    // The comma is refused although it is the usual Brazilian decimal separator; only the argument
    // counts.
    EXPECT_THROW(FormattedTextToFloat("1,5", '.'), EConvertError);
    EXPECT_EQ(FloatToFormattedText('.', 1.5), "1.5");
}

// Needs size to be at least the text length plus one. The 0xEE filler leaves non-zero bytes behind
// the terminator, so a reader that ran past it would pick up garbage.
std::vector<uint8_t> TextBuffer(const char* text, size_t size = 64) {
    std::vector<uint8_t> b(size, 0xEE);
    std::memcpy(b.data(), text, std::strlen(text) + 1);
    return b;
}

TEST(FormattedConversions, InPlaceDateAndTimeValues) {
    auto b = TextBuffer("01/05/2024 10:20:30.123 PM");
    ASSERT_TRUE(
        FormattedTextToFieldValue(b.data(), b.size(), dtTimeStamp, "dd/mm/yyyy", "hh:mm:ss.zzz ampm"));
    // Saved now, because the next call writes text over these eight bytes.
    const double ms = GetDoubleLE(b.data());
    ASSERT_TRUE(
        FieldValueToFormattedText(b.data(), b.size(), dtTimeStamp, "yyyy-mm-dd", "hh:mm:ss.zzz ampm"));
    EXPECT_STREQ(reinterpret_cast<char*>(b.data()), "2024-05-01 10:20:30.123 PM");
    // A timestamp is a double of day number times 86400000 plus the milliseconds of the day;
    // 22:20:30.123 is 80430123 ms.
    EXPECT_EQ(ms, (DateTimeToTimeStamp(Date(2024, 5, 1)).Date * 86400000.0) + 80430123);

    b = TextBuffer("01/05/2024");
    // The time format plays no part for a plain date, so it may be empty.
    ASSERT_TRUE(FormattedTextToFieldValue(b.data(), b.size(), dtDate, "dd/mm/yyyy", ""));
    ASSERT_TRUE(FieldValueToFormattedText(b.data(), b.size(), dtDate, "mm-dd-yyyy", ""));
    EXPECT_STREQ(reinterpret_cast<char*>(b.data()), "05-01-2024");

    b = TextBuffer("7:05");
    ASSERT_TRUE(FormattedTextToFieldValue(b.data(), b.size(), dtTime, "", "h:m"));
    // A time is stored as a 32-bit count of milliseconds, here 25500000.
    EXPECT_EQ(GetLE<int32_t>(b.data()), 7 * 3600000 + 5 * 60000);
    ASSERT_TRUE(FieldValueToFormattedText(b.data(), b.size(), dtTime, "", "hh:mm:ss"));
    EXPECT_STREQ(reinterpret_cast<char*>(b.data()), "07:05:00");

    // Failures: date-time 0 in native form, or an empty text.
    b = TextBuffer("31/02/2024");
    EXPECT_FALSE(FormattedTextToFieldValue(b.data(), b.size(), dtDate, "dd/mm/yyyy", ""));
    // 693594 is the day number of 1899-12-30, the day of date-time 0.
    EXPECT_EQ(GetLE<int32_t>(b.data()), 693594);
    b = TextBuffer("2024-01-01");
    // Fails because the text has no blank and so no time half.
    EXPECT_FALSE(FormattedTextToFieldValue(b.data(), b.size(), dtTimeStamp, "yyyy-mm-dd", "hh:mm"));
    // The same day as a timestamp: 693594 * 86400000, with no time added.
    EXPECT_EQ(GetDoubleLE(b.data()), 59926521600000.0);
    PutLE<int32_t>(b.data(), -5); // no day of the calendar
    EXPECT_FALSE(FieldValueToFormattedText(b.data(), b.size(), dtDate, "yyyy-mm-dd", ""));
    // The low byte of -5 is 0xFB, so a zero here shows that an empty text was really written.
    EXPECT_EQ(b[0], 0);
    PutDoubleLE(b.data(), std::nan(""));
    EXPECT_FALSE(FieldValueToFormattedText(b.data(), b.size(), dtTimeStamp, "yyyy-mm-dd", "hh:mm"));
    EXPECT_EQ(b[0], 0);
    // A text longer than the buffer is not cut silently.
    std::vector<uint8_t> small(8, 0);
    // Day 739007 is 2024-05-01; its ten characters cannot fit into eight bytes, although the
    // native value does.
    PutLE<int32_t>(small.data(), 739007);
    EXPECT_FALSE(FieldValueToFormattedText(small.data(), small.size(), dtDate, "yyyy-mm-dd", ""));
    EXPECT_EQ(small[0], 0);
    // Other types: unchanged.
    b = TextBuffer("abc");
    EXPECT_TRUE(FormattedTextToFieldValue(b.data(), b.size(), dtString, "", ""));
    EXPECT_TRUE(FieldValueToFormattedText(b.data(), b.size(), dtInteger, "", ""));
    EXPECT_STREQ(reinterpret_cast<char*>(b.data()), "abc");
}

TEST(FormattedConversions, InPlaceNumbers) {
    auto b = TextBuffer("1,5");
    ASSERT_TRUE(FormattedTextToNumber(b.data(), b.size(), dtFloat, 0, ','));
    EXPECT_EQ(GetDoubleLE(b.data()), 1.5);
    ASSERT_TRUE(NumberToFormattedText(b.data(), b.size(), dtFloat, ';'));
    EXPECT_STREQ(reinterpret_cast<char*>(b.data()), "1;5");

    b = TextBuffer("12,5");
    // "12,5" becomes currency 125000 first and then a BCD with the two decimals asked for.
    ASSERT_TRUE(FormattedTextToNumber(b.data(), b.size(), dtBCD, 2, ','));
    TBcd bcd;
    ReadBcd(b.data(), bcd);
    EXPECT_EQ(bcd.Precision, 32);
    EXPECT_EQ(bcd.SignSpecialPlaces, 2);
    EXPECT_EQ(BCDValueToCurrency(bcd), 125000);
    ASSERT_TRUE(NumberToFormattedText(b.data(), b.size(), dtBCD, ','));
    EXPECT_STREQ(reinterpret_cast<char*>(b.data()), "12,5");

    // The dot is not the separator given, so the text is refused and a zero takes its place.
    b = TextBuffer("12.5");
    EXPECT_FALSE(FormattedTextToNumber(b.data(), b.size(), dtBCD, 2, ','));
    ReadBcd(b.data(), bcd);
    EXPECT_EQ(bcd.Precision, 32); // a BCD built from currency 0
    EXPECT_EQ(BCDValueToCurrency(bcd), 0);
    b = TextBuffer("x");
    EXPECT_FALSE(FormattedTextToNumber(b.data(), b.size(), dtFloat, 0, '.'));
    EXPECT_EQ(GetDoubleLE(b.data()), 0.0);

    b.assign(64, 0);
    b[0] = 4;
    b[2] = 0xFF; // precision 4 with digits above 9
    EXPECT_FALSE(NumberToFormattedText(b.data(), b.size(), dtBCD, '.'));
    EXPECT_EQ(b[0], 0);
    std::vector<uint8_t> tiny(4, 1);
    // Four bytes cannot hold a double, so the call returns before it writes anything.
    EXPECT_FALSE(FormattedTextToNumber(tiny.data(), tiny.size(), dtFloat, 0, '.'));
    EXPECT_EQ(tiny[0], 1); // untouched
    b = TextBuffer("7");
    // An integer type is not handled here, which counts as success and leaves the text alone.
    EXPECT_TRUE(FormattedTextToNumber(b.data(), b.size(), dtInteger, 0, '.'));
    EXPECT_STREQ(reinterpret_cast<char*>(b.data()), "7");
}

} // namespace
} // namespace velqor
