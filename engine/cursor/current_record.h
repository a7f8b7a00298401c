#pragma once
// The cursor's current record: read afresh from its slot, set to a slot,
// kept on a visible record after a move, found again after the view changed,
// and compared with a key; and the search that reads the view's records in
// turn where no index leads with the wanted fields.

#include <cstdint>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TCurrentRecord {
    // The record of the position's slot, read with read-ahead in Direction,
    // or an empty record when there is none; its expression fields
    // calculated.
    static void RefreshCurrentRecord(TDataCursor& Cursor, uint8_t Direction);
    // The same, told whether the record comes from its key (ReadsFromKey,
    // asked once for a whole step rather than at every record it passes).
    // False when the record was read again because the read found that
    // another process had changed the table since the position was taken.
    static bool RefreshCurrentRecord(TDataCursor& Cursor, uint8_t Direction, bool FromKey);
    // The current record made from the position's key, whose slot is
    // Number (PhysicalRecordNumber, not 0); for a cursor that reads from
    // keys (ReadsFromKey).
    static void RecordFromCurrentKey(TDataCursor& Cursor, int32_t Number);
    // Onto slot RecNumber, read without read-ahead; a slot outside the file
    // empties the record and leaves the position alone.
    static void SetCurrentRecord(TDataCursor& Cursor, int32_t RecNumber);
    // Moves past records that are deleted, outside the range or hidden by
    // the filters: first in Direction (forward for none), then back the
    // other way; BOF and EOF both when no record is visible.
    // JustRefreshed: the current record is the one RefreshCurrentRecord
    // just made, so that one taken from its key is checked by that key.
    static void VerifyCurrentRecord(TDataCursor& Cursor, uint8_t Direction, bool JustRefreshed = false);
    // The same for a step that knows whether its records come from their
    // keys (FromKey: ReadsFromKey at the step's start). KeyChecked: the
    // step checked the position's key against the range and the view, and
    // the record just read is the one that key names, so that the record is
    // checked by that key instead of one built again from it.
    static void VerifyCurrentRecord(TDataCursor& Cursor, uint8_t Direction, bool JustRefreshed, bool FromKey,
                                    bool KeyChecked = false);
    // Onto the current record again after the index, range or filters
    // changed: its slot in physical order, its key otherwise (the nearest
    // one when it is gone).
    static void RepositionCurrentRecord(TDataCursor& Cursor);
    // Whether the current record's key equals KeyBuffer over CompareLength
    // bytes; false without a current record.
    static bool CompareCurrentRecordToKey(TDataCursor& Cursor, const uint8_t* KeyBuffer,
                                          int32_t CompareLength);
    // The live record whose whole unique key in the current index is Key,
    // read as the current record without placing the cursor on that index
    // (for a search whose position there is left at once); false, with
    // nothing read, when there is no such record.
    static bool ReadRecordOfKey(TDataCursor& Cursor, const uint8_t* Key);
    // Locate without a usable index: the view's records in order until one
    // matches; when none does, the cursor goes back where it stood.
    static bool LocateByReading(TDataCursor& Cursor, uint16_t Count, const TDataCursor::TKeyFields& Fields,
                                const uint8_t* RecordBuffer, bool IsCaseInsensitive,
                                uint16_t LastPartialLength, uint8_t* NewRecordBuffer);
    static TRecord* CurrentRecord(const TDataCursor& Cursor) { return Cursor.FCurrentRecord.get(); }
    static TRecord* LastRecord(const TDataCursor& Cursor) { return Cursor.FLastRecord.get(); }
};

} // namespace velqor
