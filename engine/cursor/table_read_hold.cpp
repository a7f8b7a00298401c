#include "engine/cursor/table_read_hold.h"

#include "engine/cursor/change_detection.h"

namespace velqor {

TTableReadHold::~TTableReadHold() {
    for (auto cursor = FCursors.rbegin(); cursor != FCursors.rend(); ++cursor) {
        try {
            TChangeDetection::EndTableReadHold(*(*cursor));
        } catch (...) {
            // A release that fails here must not hide the calls' own
            // error; the lock goes with the table object at the latest.
        }
    }
}

void TTableReadHold::Add(TDataCursor& Cursor) {
    FCursors.reserve(FCursors.size() + 1);
    TChangeDetection::HoldTableRead(Cursor);
    FCursors.push_back(&Cursor);
}

} // namespace velqor
