#pragma once
// The process's number and date format settings. The engine never reads the
// C library's locale: every conversion "in the user's format" reads these,
// unless it is handed other settings: work in another locale's formats (an
// upgrade reading a table's old texts) passes that locale's own. The
// application sets them at start-up (day/month/year and ','). The fixed
// forms ignore them.
//
// A switch never changes settings in place: it publishes another immutable
// object and keeps every object it published, so a reader takes one atomic
// load, shares no written memory with other readers, and holds a reference
// that stays whole and valid for the life of the process. An object equal to
// one published before is reused, so the kept objects are bounded by the
// distinct settings the process ever used (switching to a locale and back
// adds none).

#include <array>
#include <cstdint>
#include <functional>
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

    bool operator==(const TFormatSettings&) const = default;
};

// The process's settings as they are now.
const TFormatSettings& FormatSettings();

// Switches the process's settings. Switches are serialised among themselves.
void SetFormatSettings(const TFormatSettings& Settings);

// Changes some of the settings in one switch: Change gets a copy of the
// current ones, and no other switch comes in between.
void ChangeFormatSettings(const std::function<void(TFormatSettings&)>& Change);

} // namespace velqor
