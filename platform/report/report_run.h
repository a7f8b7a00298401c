#pragma once
// One layout of a report: the first pass, which reads the rows and turns
// every band that prints into primitives placed from the band's top, and the
// placing of the page header and footer that the second pass asks for.

#include "platform/report/report.h"

#include <cstdint>
#include <vector>

namespace velqor {

// A band as it printed once: its primitives are Primitives[First, First +
// Count) of the run, placed from the band's top.
struct TBandInstance {
    uint32_t First = 0;
    uint32_t Count = 0;
    double Height = 0;
    // The last band of a group kept together that starts here, or -1.
    int64_t KeepUntil = -1;
    // The primitive (counted from First) that shows the page number, written
    // once the page count is known; -1 when none.
    int64_t PageNumberAt = -1;
};

class TReportRun {
  public:
    explicit TReportRun(TReport& Report);

    // Reads the rows and fills Bands and Primitives.
    void ReadRows();
    // The page header or footer as it prints on a new page, appended to Bands.
    void AddPageBand(TReportBand& Band);

    std::vector<TBandInstance> Bands;
    std::vector<TPagePrimitive> Primitives;

  private:
    struct TBoundObject {
        TReportObject* Object;
        TField* Field;
        int32_t ShiftIndex; // index of ShiftRelativeTo in the band, or -1
    };
    struct TBoundBand {
        TReportBand* Band;
        std::vector<TBoundObject> Objects;
        double DesignGap; // the band's height below its lowest object
    };

    TBoundBand Bind(TReportBand& Band);
    void Emit(TBoundBand& Band);
    void AddText(const TReportObject& Object, const QString& Text, bool Numeric, double Top, double& Bottom);
    QString ValueText(const TBoundObject& Bound, bool& Numeric) const;
    void Accumulate();
    void RestartCalcs(const TReportGroup* Group);

    TReport& FReport;
    TDataSet* FDataSet = nullptr;
    std::vector<TBoundBand> FBands; // header, detail, footer, summary, then two per group
    std::vector<TReportObject*> FCalcs;
    std::vector<TField*> FCalcFields;
    std::vector<double> FBottoms; // actual bottoms of the band being emitted
};

} // namespace velqor
