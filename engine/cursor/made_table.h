#pragma once
// A table that optimize, alter and copy make anew under a temporary name:
// its cursor (exclusive, record IDs kept, no triggers, physical order) and,
// unless kept, its removal whatever ended the build. Also the progress
// report of a pass over the records.

#include <string>

#include "engine/cursor/data_cursor.h"

namespace velqor {

class TMadeTable {
  public:
    // A free temporary name of Directory; ErrorTableName names it in
    // messages.
    TMadeTable(TDataDirectory& Directory, const std::string& ErrorTableName);
    // Unless kept: closed and removed, failures swallowed.
    ~TMadeTable();
    TMadeTable(const TMadeTable&) = delete;
    TMadeTable& operator=(const TMadeTable&) = delete;

    // Creates the table from Params, replacing a leftover of that name, and
    // leaves it open.
    void Create(TCursorCreateParams& Params);
    // After each record placed: the records waiting in the cache go to the
    // files once they fill a bounded run, so that the close does not gather
    // the whole table in one write.
    void RecordPlaced();
    // The counters (the auto-increment value only raised), then closed.
    // The close writes the last blocks in place, beside the folder's journal
    // and unsynced: the files count for nothing until a replacement record
    // names them, and the replacement syncs them before it writes that
    // record.
    void Finish(int32_t LastAutoIncID, int32_t LastRecordID);
    // Its files belong to another table now.
    void Keep() { FKept = true; }
    TDataCursor& Cursor() { return FCursor; }
    const std::string& Name() const { return FName; }

  private:
    TDataCursor FCursor;
    std::string FName;
    bool FKept = false;
    int32_t FWriteOutEvery = 1;
    int32_t FPlacedSinceWrite = 0;
};

// A cursor reading ahead many records while a pass walks the slots in
// order, and as before afterwards.
class TReadAheadScope {
  public:
    static constexpr int32_t PassReadAheadRecords = 64;
    explicit TReadAheadScope(TDataCursor& Cursor) : FCursor(Cursor), FBefore(Cursor.ReadAheadRecords()) {
        Cursor.SetReadAheadRecords(PassReadAheadRecords);
    }
    ~TReadAheadScope() { FCursor.SetReadAheadRecords(FBefore); }
    TReadAheadScope(const TReadAheadScope&) = delete;
    TReadAheadScope& operator=(const TReadAheadScope&) = delete;

  private:
    TDataCursor& FCursor;
    int32_t FBefore;
};

// Reports each time the percentage passes the last report by the session's
// step, and 100 at the end.
class TTableCopyProgress {
  public:
    explicit TTableCopyProgress(TDataCursor& Cursor);
    void Report(int64_t Done, int64_t Total);
    void Finish();

  private:
    TDataCursor& FCursor;
    int32_t FStep;
    int32_t FReported = 0;
};

} // namespace velqor
