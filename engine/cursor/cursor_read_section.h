#pragma once
// One public read of a cursor: change detection first (or the read lock
// with strict change detection), the read lock let go at the end, also
// when the read fails.

#include "engine/cursor/data_cursor.h"

namespace velqor {

class TCursorReadSection {
  public:
    explicit TCursorReadSection(TDataCursor& Cursor, bool DetectChanges = true) : FCursor(Cursor) {
        if (DetectChanges) FCursor.PrepareTableRead();
    }
    ~TCursorReadSection() {
        try {
            FCursor.ReadUnlockTable();
        } catch (...) {
            // An unlock that fails here must not hide the read's own error;
            // the lock goes with the table object at the latest.
        }
    }
    TCursorReadSection(const TCursorReadSection&) = delete;
    TCursorReadSection& operator=(const TCursorReadSection&) = delete;

  private:
    TDataCursor& FCursor;
};

} // namespace velqor
