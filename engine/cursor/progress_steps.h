#pragma once
// Progress of a long operation in the session's steps: a percentage goes to
// the cursor's progress hook each time it has moved on by the step since the
// last report, and 100 once at the end.

#include <algorithm>
#include <cstdint>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_session.h"

namespace velqor {

class TProgressSteps {
  public:
    explicit TProgressSteps(TDataCursor& Cursor)
        : FCursor(Cursor), FStep(std::max<int32_t>(1, Cursor.DataSession().ProgressPercent())) {}

    void Report(int64_t Done, int64_t Total) {
        if (Total <= 0) return;
        const int32_t percent = static_cast<int32_t>(std::clamp<int64_t>(Done * 100 / Total, 0, 100));
        if (percent < FReported + FStep) return;
        FCursor.DoProgress(static_cast<uint16_t>(percent));
        FReported = percent;
    }
    void Finish() {
        if (FReported != 100) FCursor.DoProgress(100);
        FReported = 100;
    }

  private:
    TDataCursor& FCursor;
    int32_t FStep;
    int32_t FReported = 0;
};

} // namespace velqor
