#pragma once
// Holds the read lock of the tables of some cursors across many cursor
// calls, such as one execution of a SQL statement: each table's lock, once
// a call takes it, stays until the hold ends, also when the calls fail. The
// calls in between see one state of each table, whole, and take the lock
// and check for other processes' changes once instead of once per call.

#include <vector>

#include "engine/cursor/change_detection.h"
#include "engine/cursor/data_cursor.h"

namespace velqor {

class TTableReadHold {
  public:
    TTableReadHold() = default;
    ~TTableReadHold() {
        for (auto cursor = FCursors.rbegin(); cursor != FCursors.rend(); ++cursor) {
            try {
                TDataCursor::TChangeDetection::EndTableReadHold(*(*cursor));
            } catch (...) {
                // A release that fails here must not hide the calls' own
                // error; the lock goes with the table object at the latest.
            }
        }
    }
    TTableReadHold(const TTableReadHold&) = delete;
    TTableReadHold& operator=(const TTableReadHold&) = delete;

    void Add(TDataCursor& Cursor) {
        FCursors.reserve(FCursors.size() + 1);
        TDataCursor::TChangeDetection::HoldTableRead(Cursor);
        FCursors.push_back(&Cursor);
    }

  private:
    std::vector<TDataCursor*> FCursors;
};

} // namespace velqor
