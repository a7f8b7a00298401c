/*
 * Checks the formats produced for fixed, known and unknown locale numbers, and how a locale's
 * formats are laid over format settings. The tests for real locales compare against ICU's own
 * data, so their expected values rest on the installed data as well as on the code. The last test
 * combines GetDefaultLocaleSettings with WithLocaleFormats.
 */
#include "engine/storage/locale_settings.h"

#include <gtest/gtest.h>

#include "engine/support/format_settings.h"

namespace velqor {
namespace {

constexpr int32_t kEnglishUS = 1033;
constexpr int32_t kPortugueseBrazil = 1046;
constexpr int32_t kGerman = 1031;

TEST(LocaleSettings, AnsiStandardHasFixedFormats) {
    TLocaleSettings s;
    // A value from earlier use must not survive: the record is reset even where the fixed format
    // is an empty string.
    s.CurrencyString = "left over";
    GetDefaultLocaleSettings(0, s);
    EXPECT_EQ(s.CurrencyString, "");
    EXPECT_EQ(s.CurrencyFormat, 0);
    EXPECT_EQ(s.NegCurrFormat, 0);
    EXPECT_EQ(s.ThousandSeparator, ',');
    EXPECT_EQ(s.DecimalSeparator, '.');
    EXPECT_EQ(s.CurrencyDecimals, 2);
    EXPECT_EQ(s.DateSeparator, '-');
    EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
    EXPECT_EQ(s.LongDateFormat, "dddd, mmmm dd, yyyy");
    EXPECT_EQ(s.TimeSeparator, ':');
    EXPECT_EQ(s.TimeAMString, "AM");
    EXPECT_EQ(s.TimePMString, "PM");
    EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
    EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
    EXPECT_EQ(s.ShortMonthNames[0], "Jan");
    EXPECT_EQ(s.LongMonthNames[11], "December");
    EXPECT_EQ(s.ShortDayNames[0], "Sun");
    EXPECT_EQ(s.LongDayNames[6], "Saturday");
}

TEST(LocaleSettings, EnglishUnitedStates) {
    TLocaleSettings s;
    GetDefaultLocaleSettings(kEnglishUS, s);
    EXPECT_EQ(s.CurrencyString, "$");
    EXPECT_EQ(s.CurrencyFormat, 0); // $1
    // The shape "-CN" is entry 1 of the negative table.
    EXPECT_EQ(s.NegCurrFormat, 1);  // -$1.1
    EXPECT_EQ(s.ThousandSeparator, ',');
    EXPECT_EQ(s.DecimalSeparator, '.');
    EXPECT_EQ(s.CurrencyDecimals, 2);
    EXPECT_EQ(s.DateSeparator, '/');
    // The year has four digits whatever width ICU's short pattern gives it, because the short date
    // is translated with fourDigitYears.
    EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(s.LongDateFormat, "dddd, MMMM d, yyyy");
    EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM"); // 12-hour clock, no leading zero
    EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");
    EXPECT_EQ(s.TimeAMString, "AM");
    EXPECT_EQ(s.LongMonthNames[0], "January");
    EXPECT_EQ(s.LongDayNames[0], "Sunday");
}

TEST(LocaleSettings, PortugueseBrazilWithA24HourClock) {
    TLocaleSettings s;
    GetDefaultLocaleSettings(kPortugueseBrazil, s);
    EXPECT_EQ(s.CurrencyString, "R$");
    EXPECT_EQ(s.CurrencyFormat, 2); // R$ 1
    // The symbol, a space and the number make "C N", and the minus in front makes "-C N", entry 9.
    EXPECT_EQ(s.NegCurrFormat, 9);  // -R$ 1,1
    EXPECT_EQ(s.ThousandSeparator, '.');
    EXPECT_EQ(s.DecimalSeparator, ',');
    EXPECT_EQ(s.DateSeparator, '/');
    EXPECT_EQ(s.ShortDateFormat, "dd/MM/yyyy");
    EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
    EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
    EXPECT_EQ(s.LongMonthNames[2], "mar\xE7o"); // single-byte text
    // The literal is split because a hex escape takes in every hex digit after it: the b, a and d
    // that follow would otherwise become part of the escape.
    EXPECT_EQ(s.LongDayNames[6], "s\xE1"
                                 "bado");
}

TEST(LocaleSettings, GermanPutsTheSymbolAfterTheNumber) {
    TLocaleSettings s;
    GetDefaultLocaleSettings(kGerman, s);
    EXPECT_EQ(s.CurrencyString, "\x80"); // the euro sign of the code page
    EXPECT_EQ(s.CurrencyFormat, 3);      // 1 €
    // "N C" with a minus in front is "-N C", entry 8.
    EXPECT_EQ(s.NegCurrFormat, 8);       // -1,1 €
    EXPECT_EQ(s.DateSeparator, '.');
    EXPECT_EQ(s.ShortDateFormat, "dd.MM.yyyy");
}

TEST(LocaleSettings, AnUnknownLocaleGetsTheEnglishDefaults) {
    TLocaleSettings s;
    GetDefaultLocaleSettings(0x7F7F, s);
    EXPECT_EQ(s.CurrencyString, "$");
    EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
    // The day is dd here but d in the United States test, so this line tells the built-in defaults
    // from ICU's English data.
    EXPECT_EQ(s.LongDateFormat, "dddd, MMMM dd, yyyy");
    EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");
    EXPECT_EQ(s.LongMonthNames[0], "January");
}

TEST(LocaleSettings, ALocalesFormatsReplaceAllOfTheBasesButItsCenturyWindow) {
    // A copy taken before any call, compared at the end to show that the process-wide settings did
    // not change.
    const TFormatSettings process = FormatSettings();
    TFormatSettings base;
    // A value set on purpose, so that the later check can show it came from the base and not from
    // the locale.
    base.TwoDigitYearCenturyWindow = 30;

    TLocaleSettings brazil;
    GetDefaultLocaleSettings(kPortugueseBrazil, brazil);
    const TFormatSettings settings = WithLocaleFormats(base, brazil);
    EXPECT_EQ(settings.DecimalSeparator, ',');
    EXPECT_EQ(settings.ShortDateFormat, "dd/MM/yyyy");
    EXPECT_EQ(settings.LongMonthNames[0], "janeiro");
    EXPECT_EQ(settings.ShortDayNames, brazil.ShortDayNames);
    EXPECT_EQ(settings.CurrencyString, brazil.CurrencyString);
    EXPECT_EQ(settings.LongTimeFormat, brazil.LongTimeFormat);
    EXPECT_EQ(settings.TwoDigitYearCenturyWindow, 30);

    // Back to the base's own formats: nothing of the locale is left.
    TLocaleSettings own;
    GetDefaultLocaleSettings(0, own);
    // Laying one locale over another must equal laying on the last alone. A format field missing
    // from CopyFormats would escape this check, since it would keep the base's value on both
    // sides; the field checks above cover some of those.
    EXPECT_EQ(WithLocaleFormats(WithLocaleFormats(base, brazil), own), WithLocaleFormats(base, own));
    // The process's settings are not touched.
    EXPECT_EQ(FormatSettings(), process);
}

} // namespace
} // namespace velqor
