#pragma once
// The bands of a report and the objects placed on them, in millimetres from
// the band's top left corner.
//
// A band of fixed height prints at its height. A growing band (Stretch) ends
// below its lowest object, keeping the gap its design leaves under it: a
// hidden object takes no height, a stretching text takes as many lines as it
// wraps into, and an object shifted relative to another keeps its design gap
// below that one's actual bottom.

#include "platform/report/chart_series.h"
#include "platform/report/report_page.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velqor {

class TReportGroup;

enum class TObjectKind : uint8_t {
    Label,          // a fixed caption
    DBText,         // a field's value written through its display format
    DBCheckBox,     // a box marked when a Boolean field is true
    DBCalc,         // the sum or count of a field over a group or the report
    SystemVariable, // the print date or the page number
    Line,           // a horizontal rule filling the object's box
    Image,          // a picture scaled into the object's box
    Chart,          // a bar chart drawn into the object's box
};

enum class TCalcKind : uint8_t { Sum, Count };

enum class TSystemVariable : uint8_t {
    PrintDate, // dd/mm/yyyy of the report's print date
    PageNoDesc // "Página n de N"
};

class TReportObject {
  public:
    TReportObject(TObjectKind Kind, std::string Name) : FKind(Kind), FName(std::move(Name)) {}

    TObjectKind Kind() const { return FKind; }
    const std::string& Name() const { return FName; }

    TRectMm Box;
    TTextAlignment Alignment = TTextAlignment::Left;
    bool Visible = true;
    // A text that wraps onto as many lines as it needs (growing bands).
    bool Stretch = false;
    // Placed below this object's actual bottom, at the design's gap.
    const TReportObject* ShiftRelativeTo = nullptr;

    // Label: the caption.
    QString Caption;
    // DBText, DBCheckBox, DBCalc: the field (a DBCalc of kind Count counts
    // rows and needs none).
    std::string DataField;
    // DBText, DBCalc: the display format of numbers and dates.
    std::string DisplayFormat;
    // DBText, DBCalc: a value of zero prints nothing.
    bool BlankWhenZero = false;
    // DBCalc: what it computes, and the group whose start restarts it (none:
    // the whole report).
    TCalcKind CalcKind = TCalcKind::Sum;
    const TReportGroup* ResetGroup = nullptr;
    // SystemVariable: which.
    TSystemVariable Variable = TSystemVariable::PrintDate;
    // Image: the picture.
    QImage Picture;
    // Chart: the bars (the handlers may replace them before the band prints).
    std::shared_ptr<const TChartSeries> Chart;

    // DBCalc: the value so far (a hidden calc is computed all the same, for
    // the handlers that read it).
    double Value() const { return FValue; }

  private:
    friend class TReportRun;

    TObjectKind FKind;
    std::string FName;
    double FValue = 0;
};

enum class TBandKind : uint8_t { Header, Detail, Footer, Summary, GroupHeader, GroupFooter };

class TReportBand {
  public:
    explicit TReportBand(TBandKind Kind) : FKind(Kind) {}
    TReportBand(const TReportBand&) = delete;
    TReportBand& operator=(const TReportBand&) = delete;

    TBandKind Kind() const { return FKind; }

    double Height = 0;
    bool Visible = true;
    // The band grows (and shrinks) with its content.
    bool Stretch = false;
    // Runs before every print of the band: handlers set captions and
    // visibility and read the calcs' values.
    std::function<void()> BeforePrint;

    // Adds an object; the band owns it and the reference stays valid.
    TReportObject& Add(TObjectKind Kind, std::string Name, TRectMm Box);
    const std::vector<std::unique_ptr<TReportObject>>& Objects() const { return FObjects; }

  private:
    TBandKind FKind;
    std::vector<std::unique_ptr<TReportObject>> FObjects;
};

// A group of consecutive rows whose BreakField has the same text, with a
// header printed at its start and a footer at its end.
class TReportGroup {
  public:
    explicit TReportGroup(std::string BreakField) : BreakField(std::move(BreakField)) {}

    std::string BreakField;
    // A group that does not fit the rest of the page starts a new page.
    bool KeepTogether = true;
    TReportBand Header{TBandKind::GroupHeader};
    TReportBand Footer{TBandKind::GroupFooter};
};

} // namespace velqor
