#pragma once
// What the long maintenance runs (repair, upgrade) share in their reports:
// the progress of one named step and the moment a log line names.

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_session.h"

namespace velqor {

// The moment as the log lines give it, in the user's date and time formats.
std::string LogTimeText();

// One named step's progress: a report each time the percentage passes the
// last one by the session's step, and 100 at the end.
class TStepProgress {
  public:
    TStepProgress(TDataCursor& Cursor, std::string Step)
        : FCursor(Cursor), FStep(std::move(Step)),
          FStepPercent(std::max<int32_t>(1, Cursor.DataSession().ProgressPercent())) {}
    void Report(int64_t Done, int64_t Total) {
        if (Total <= 0) return;
        const int32_t percent = static_cast<int32_t>(Done * 100 / Total);
        if (percent >= FReported + FStepPercent) {
            FCursor.DoSteppedProgress(FStep, static_cast<uint16_t>(percent));
            FReported = percent;
        }
    }
    void Finish() {
        if (FReported != 100) FCursor.DoSteppedProgress(FStep, 100);
        FReported = 100;
    }

  private:
    TDataCursor& FCursor;
    std::string FStep;
    int32_t FStepPercent;
    int32_t FReported = 0;
};

} // namespace velqor
