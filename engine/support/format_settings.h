#pragma once
// The process's number and date format settings. The engine never reads the
// C library's locale: every conversion "in the user's format" reads these.
// The application sets them once at start-up (day/month/year and ','), before
// any other thread runs; the fixed forms ignore them.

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
};

// The process's settings (read and changed through this reference).
TFormatSettings& FormatSettings();

} // namespace velqor
