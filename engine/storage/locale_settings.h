#pragma once
// The date, time, number and currency formats that belong to a locale, in
// the form of the format settings the conversions take. The table upgrade
// reads old values with its table locale's formats.
//
// Formats are written as date-time pictures: d, dd, ddd, dddd; M, MM, MMM,
// MMMM; yy, yyyy; h, hh; mm; ss; AMPM; text in single quotes.

#include <array>
#include <cstdint>
#include <string>

#include "engine/support/format_settings.h"

namespace velqor {

struct TLocaleSettings {
    std::string CurrencyString;
    // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
    int32_t CurrencyFormat = 0;
    // 0 "($1.1)", 1 "-$1.1", 2 "$-1.1", 3 "$1.1-", 4 "(1.1$)", 5 "-1.1$",
    // 6 "1.1-$", 7 "1.1$-", 8 "-1.1 $", 9 "-$ 1.1", 10 "1.1 $-", 11 "$ 1.1-",
    // 12 "$ -1.1", 13 "1.1- $", 14 "($ 1.1)", 15 "(1.1 $)".
    int32_t NegCurrFormat = 0;
    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
    int32_t CurrencyDecimals = 2;
    char DateSeparator = '/';
    std::string ShortDateFormat;
    std::string LongDateFormat;
    char TimeSeparator = ':';
    std::string TimeAMString;
    std::string TimePMString;
    std::string ShortTimeFormat;
    std::string LongTimeFormat;
    std::array<std::string, 12> ShortMonthNames; // January first
    std::array<std::string, 12> LongMonthNames;
    std::array<std::string, 7> ShortDayNames; // Sunday first
    std::array<std::string, 7> LongDayNames;

    bool operator==(const TLocaleSettings&) const = default;
};

// The formats of a locale from the system's locale data (never the user's
// overrides). Locale 0, "ANSI Standard", has fixed formats (year-month-day,
// 24-hour time with leading zeros, English names); any value the system
// does not give takes the English default.
void GetDefaultLocaleSettings(int32_t LocaleID, TLocaleSettings& LocaleSettings);

// Base with the locale's formats in place of its own; the century window,
// which no locale sets, stays Base's. The process's settings are not touched.
TFormatSettings WithLocaleFormats(const TFormatSettings& Base, const TLocaleSettings& LocaleSettings);

} // namespace velqor
