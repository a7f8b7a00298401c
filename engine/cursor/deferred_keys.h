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
    // Whether AppendUnindexed may serve the cursor: its table held alone,
    // outside a transaction, without triggers, cached updates or a text
    // index, its keys deferred.
    static bool AppendsDirectly(const TDataCursor& Cursor);
    // Writes Record into the next free slot as AppendRecord does without
    // key checks, new auto-increment values or a record hash (Record's own
    // header hash is kept), its BLOB values with it, but with no record
    // lock, undo list or flush of its own: the table is only flushed when
    // the keys are built. Record gets its slot number.
    static void AppendUnindexed(TDataCursor& Cursor, uint8_t* Record);
};

class TDeferredKeys {
  public:
    TDeferredKeys(TDataCursor& Cursor, bool Defer) : FCursor(Cursor) {
        if (Defer) TDataCursor::TKeyDeferral::DeferKeys(FCursor);
        FDirect = Defer && TDataCursor::TKeyDeferral::AppendsDirectly(FCursor);
    }
    ~TDeferredKeys() {
        try {
            TDataCursor::TKeyDeferral::BuildDeferredKeys(FCursor);
        } catch (...) {
        }
    }
    // The build, its failure passed on.
    void Build() { TDataCursor::TKeyDeferral::BuildDeferredKeys(FCursor); }
    // A record appended without key checks, new auto-increment values or a
    // record hash of the table's own making (Record's header hash stays),
    // straight into its slot where the table allows it.
    void Append(uint8_t* Record) {
        if (FDirect)
            TDataCursor::TKeyDeferral::AppendUnindexed(FCursor, Record);
        else
            FCursor.AppendRecord(Record, true, false, true, true, false);
    }
    TDeferredKeys(const TDeferredKeys&) = delete;
    TDeferredKeys& operator=(const TDeferredKeys&) = delete;

  private:
    TDataCursor& FCursor;
    bool FDirect = false;
};

} // namespace velqor
