#pragma once
// While it stands, records are appended without keys; the indexes are built
// from all of them at the end, bottom-up, also when the appends fail part
// way (the records appended stay and are found through every index).

#include "engine/cursor/data_cursor.h"

namespace velqor {

class TDeferredKeys {
  public:
    TDeferredKeys(TDataCursor& Cursor, bool Defer) : FCursor(Cursor) {
        if (Defer) FCursor.DeferKeys();
    }
    ~TDeferredKeys() {
        try {
            FCursor.BuildDeferredKeys();
        } catch (...) {
        }
    }
    // The build, its failure passed on.
    void Build() { FCursor.BuildDeferredKeys(); }
    TDeferredKeys(const TDeferredKeys&) = delete;
    TDeferredKeys& operator=(const TDeferredKeys&) = delete;

  private:
    TDataCursor& FCursor;
};

} // namespace velqor
