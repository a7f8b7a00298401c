#pragma once
// The process's number and date format settings. The engine never reads the
// C library's locale: every conversion "in the user's format" reads these.
// The application sets them once at start-up (day/month/year and ','), before
// any other thread runs; the fixed forms ignore them.

#include <array>
#include <cstdint>
#include <string>

namespace velqor {

struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    // Only the order of its d, m and y letters matters for reading dates.
    std::string ShortDateFormat = "M/d/yyyy";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    // Two-digit years fall in the 100 years from CurrentYear minus this;
    // 0 switches the window off (the century of CurrentYear minus 0 is used).
    uint16_t TwoDigitYearCenturyWindow = 50;

    // The rest of a locale's formats, kept with the process's settings so
    // that switching to a locale's formats and back restores all of them.
    std::string CurrencyString = "$";
    int32_t CurrencyFormat = 0;
    int32_t NegCurrFormat = 0;
    int32_t CurrencyDecimals = 2;
    std::string LongDateFormat = "dddd, MMMM dd, yyyy";
    std::string ShortTimeFormat = "h:mm AMPM";
    std::string LongTimeFormat = "h:mm:ss AMPM";
    std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
    std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
};

// The process's settings (read and changed through this reference).
TFormatSettings& FormatSettings();

} // namespace velqor
