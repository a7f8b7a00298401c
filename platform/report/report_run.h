#pragma once
// One layout of a report: the first pass, which reads the rows one at a time
// and turns every band that prints into primitives placed from the band's
// top, and the page header and footer that the second pass asks for.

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
    TReportRun(const TReportRun&) = delete;
    TReportRun& operator=(const TReportRun&) = delete;
    // Leaves the dataset as it was found when the rows did not end.
    ~TReportRun();

    // Binds the bands and goes to the first row; the dataset's controls stay
    // disabled until the rows end or Stop.
    void Start();
    // Emits the bands of one row, and the summary after the last; false once
    // the rows have ended. A failure stops the run and reaches the caller.
    bool ReadRow();
    // Puts the dataset back on the row it was on and enables its controls;
    // nothing once done.
    void Stop();
    // The bands read that may be placed: those from the start of a group
    // kept together that has not ended yet wait for its end.
    size_t PlaceableBands() const;
    // The page header or footer as it prints on a new page; false when the
    // band does not print.
    bool AddPageBand(TReportBand& Band, TBandInstance& Instance);
    // The bands before Placed have moved their primitives to the pages:
    // once those make up most of the list, drops them and renumbers the
    // bands waiting, so that the list stays the size of the bands waiting
    // rather than of the whole report.
    void DropPlacedPrimitives(size_t Placed);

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
    // Adds the band's instance to Into, unless it does not print.
    void Emit(TBoundBand& Band, std::vector<TBandInstance>& Into);
    void Emit(TBoundBand& Band) { Emit(Band, Bands); }
    void StartGroups(size_t From);
    void EndGroups(size_t From);
    void AddText(const TReportObject& Object, const QString& Text, bool Numeric, double Top, double& Bottom);
    QString ValueText(const TBoundObject& Bound, bool& Numeric) const;
    void Accumulate();
    void RestartCalcs(const TReportGroup* Group);

    TReport& FReport;
    TDataSet* FDataSet = nullptr;
    std::vector<TBoundBand> FBands; // header, detail, footer, summary, then two per group
    std::vector<TReportObject*> FCalcs;
    std::vector<TField*> FCalcFields;
    std::vector<double> FBottoms;         // actual bottoms of the band being emitted
    std::vector<TBandInstance> FPageBand; // the page band being emitted

    // The rows being read: each group's break field, key, first band and
    // whether it is open; the row the dataset was on.
    std::vector<TField*> FBreakFields;
    std::vector<std::string> FKeys;
    std::vector<size_t> FStarts;
    std::vector<bool> FOpen;
    TBookmark FPosition;
    bool FReading = false; // the dataset's controls are disabled
    bool FEnded = false;
};

} // namespace velqor
