#pragma once
// The text index selected as the cursor's index for a piece of text-index
// work, and the caller's index selected again after it, also on failure.

#include "engine/cursor/data_cursor.h"

namespace velqor {

class TTextIndexSelection {
  public:
    explicit TTextIndexSelection(TDataCursor& Cursor) : FCursor(Cursor), FSaved(Cursor.IndexPos()) {
        FCursor.SelectIndex(TextIndexPos);
    }
    ~TTextIndexSelection() {
        try {
            FCursor.SelectIndex(FSaved);
        } catch (...) {
        }
    }
    TTextIndexSelection(const TTextIndexSelection&) = delete;
    TTextIndexSelection& operator=(const TTextIndexSelection&) = delete;

  private:
    TDataCursor& FCursor;
    uint8_t FSaved;
};

} // namespace velqor
