#pragma once
// A laid-out report: pages of primitives placed in millimetres from the
// paper's top left corner. Every device paints the same primitives, so the
// screen, the printer and the PDF file show the same pages.

#include "platform/report/chart_series.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace velqor {

struct TRectMm {
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;

    double Right() const { return Left + Width; }
    double Bottom() const { return Top + Height; }
};

enum class TPrimitiveKind : uint8_t { Text, Rule, CheckBox, Picture, Chart };

enum class TTextAlignment : uint8_t { Left, Center, Right };

struct TPagePrimitive {
    TPrimitiveKind Kind = TPrimitiveKind::Text;
    TRectMm Box;
    // Text: written on one line inside the box, already cut to it.
    QString Text;
    TTextAlignment Alignment = TTextAlignment::Left;
    // CheckBox: whether it is marked.
    bool Checked = false;
    // Picture: drawn scaled into the box (shared by every page it is on).
    std::shared_ptr<const QImage> Picture;
    // Chart: drawn into the box (shared by every page it is on).
    std::shared_ptr<const TChartSeries> Chart;
};

struct TReportPage {
    std::vector<TPagePrimitive> Primitives;
};

struct TReportDocument {
    double PaperWidth = 210;
    double PaperHeight = 297;
    // The print job's and the PDF file's title.
    QString Title;
    std::vector<TReportPage> Pages;
};

} // namespace velqor
