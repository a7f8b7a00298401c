#pragma once
// A bar chart as plain data: one bar per entry, left to right, each with the
// label under it, its value and its colour. The report places it in an
// object's box and every device draws it from this data.

#include <QColor>
#include <QString>

#include <vector>

namespace velqor {

struct TChartBar {
    QString Label;
    double Value = 0;
    QColor Colour;
};

struct TChartSeries {
    // The series' name (never shown: the chart has no legend).
    QString Title;
    std::vector<TChartBar> Bars;
};

} // namespace velqor
