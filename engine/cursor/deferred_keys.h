#pragma once
// While it stands, records are appended without keys; the indexes are built
// from all of them at the end, bottom-up, also when the appends fail part
// way (the records appended stay and are found through every index).

#include "engine/cursor/data_cursor.h"

namespace velqor {

struct TDataCursor::TKeyDeferral {
    // While keys are deferred, AppendRecord writes the record alone: no
    // index holds its keys until BuildDeferredKeys puts every record's keys
    // into each index, bottom-up where the index was empty. For a table that
    // this cursor holds alone and only appends to meanwhile, neither reading
    // nor positioning on it until the keys are built.
    static void DeferKeys(TDataCursor& Cursor);
    static bool KeysDeferred(const TDataCursor& Cursor);
    static void BuildDeferredKeys(TDataCursor& Cursor);
};

class TDeferredKeys {
  public:
    TDeferredKeys(TDataCursor& Cursor, bool Defer) : FCursor(Cursor) {
        if (Defer) TDataCursor::TKeyDeferral::DeferKeys(FCursor);
    }
    ~TDeferredKeys() {
        try {
            TDataCursor::TKeyDeferral::BuildDeferredKeys(FCursor);
        } catch (...) {
        }
    }
    // The build, its failure passed on.
    void Build() { TDataCursor::TKeyDeferral::BuildDeferredKeys(FCursor); }
    TDeferredKeys(const TDeferredKeys&) = delete;
    TDeferredKeys& operator=(const TDeferredKeys&) = delete;

  private:
    TDataCursor& FCursor;
};

} // namespace velqor
