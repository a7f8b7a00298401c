#pragma once
// For tests: changes the process's format settings for one scope.

#include "engine/support/format_settings.h"

namespace velqor {

class ScopedFormatSettings {
  public:
    explicit ScopedFormatSettings(const TFormatSettings& settings) : saved_(FormatSettings()) {
        SetFormatSettings(settings);
    }
    ~ScopedFormatSettings() { SetFormatSettings(saved_); }
    ScopedFormatSettings(const ScopedFormatSettings&) = delete;
    ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

  private:
    TFormatSettings saved_;
};

// The application's settings: day/month/year and ',' as the decimal separator.
inline TFormatSettings BrazilianSettings() {
    TFormatSettings s;
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '.';
    s.DateSeparator = '/';
    s.ShortDateFormat = "dd/mm/yyyy";
    return s;
}

} // namespace velqor
