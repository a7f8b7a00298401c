#pragma once
// The one face every report prints in, and the fixed Brazilian formats its
// numbers and dates are written in. One monospaced face makes a heading of
// dashes line up with the columns under it on every device: a text's width
// is its number of characters times one advance.

#include "platform/data/display_format.h"

#include <QFont>

namespace velqor {

inline constexpr double ReportFontPoints = 9;
// DejaVu Sans Mono advances every character by 1233/2048 of the em.
inline constexpr double ReportCharWidthMm = ReportFontPoints / 72 * 25.4 * 1233 / 2048;
// The height of one line of text.
inline constexpr double ReportLineHeightMm = 4;

// DejaVu Sans Mono at the given pixel size (loaded from the system's fonts
// folder when the font database does not know the family).
QFont ReportFont(double PixelSize);

// Day/month/year, ',' for decimals and '.' for thousands, whatever the
// process's settings are.
const TFormatSettings& ReportFormatSettings();

// The width of Characters characters.
inline double TextWidthMm(qsizetype Characters) {
    return static_cast<double>(Characters) * ReportCharWidthMm;
}

} // namespace velqor
