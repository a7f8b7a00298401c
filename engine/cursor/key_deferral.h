#pragma once
// The cursor's side of deferred keys (deferred_keys.h): records appended
// alone, their keys built at the end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

// The keys of one index taken from records as they are appended directly,
// while each comes in a later slot than the one before it: an index so
// filled is loaded from them, as they stand while each key also came after
// the one before it, else sorted first, without reading the records back.
struct TAppendedKeys {
    uint8_t IndexPos = 0;
    size_t KeySize = 0;
    // False once a slot came out of order, a key could not be made or the
    // keys outgrew their bound: the index is built from the records.
    bool InOrder = false;
    // False once a key came not after the one before it.
    bool Ascending = true;
    std::vector<uint8_t> Keys;
    std::vector<int32_t> Slots;
    // The key of the record being appended, before it is taken.
    std::vector<uint8_t> Scratch;
};

struct TDataCursorParts::TKeyDeferral {
    // While keys are deferred, AppendRecord writes the record alone: no
    // index holds its keys until BuildDeferredKeys puts every record's keys
    // into each index, bottom-up where the index was empty. For a table that
    // this cursor holds alone and only appends to meanwhile, neither reading
    // nor positioning on it until the keys are built.
    static void DeferKeys(TDataCursor& Cursor);
    static bool KeysDeferred(const TDataCursor& Cursor);
    // Appended, where InOrder, holds the keys of its index for every record
    // of the table.
    static void BuildDeferredKeys(TDataCursor& Cursor, const TAppendedKeys* Appended = nullptr);
    // Keys of the cursor's current index are gathered while appends go
    // directly: null where they cannot serve (another index, a tree that is
    // not empty, records already in the table).
    static std::unique_ptr<TAppendedKeys> StartAppendedKeys(const TDataCursor& Cursor);
    // Whether AppendUnindexed may serve the cursor: its table held alone,
    // outside a transaction, without triggers, cached updates or a text
    // index, its keys deferred.
    static bool AppendsDirectly(const TDataCursor& Cursor);
    // Writes Record into the next free slot as AppendRecord does without
    // key checks, new auto-increment values or a record hash (Record's own
    // header hash is kept), its BLOB values with it, but with no record
    // lock, undo list or flush of its own: the table is only flushed when
    // the keys are built. Record gets its slot number and record ID; Keys, where given,
    // the key of the record as stored.
    static void AppendUnindexed(TDataCursor& Cursor, uint8_t* Record, TAppendedKeys* Keys = nullptr);
    // The key of the record just stored in Slot, where it keeps the keys in
    // order; anything else ends the gathering.
    static void GatherKey(TDataCursor& Cursor, TAppendedKeys& Keys, const uint8_t* Stored, int32_t Slot);
    // Keys of index IndexPos gathered while records are placed into the
    // empty table being made (TPlacedRecords), whichever index the cursor
    // stands on; room for Expected of them. Null where they cannot serve.
    static std::unique_ptr<TAppendedKeys> StartPlacedKeys(TDataCursor& Cursor, uint8_t IndexPos,
                                                          int32_t Expected);
    // GatherKey by the key of index Keys.IndexPos.
    static void GatherPlacedKey(TDataCursor& Cursor, TAppendedKeys& Keys, const uint8_t* Stored,
                                int32_t Slot);
    // Index Pos loaded from the keys of index From, built just before, in
    // their order (KeysInOrder, of the slots in Slots), where Pos's key is
    // From's without From's last key field, the record ID, which a key of an
    // index that is not unique ends with anyway (a grouped result's GROUP BY
    // index beside its primary): the same bytes in the same order but the
    // record ID's not-null byte. False, nothing loaded, where it is not so.
    static bool LoadKeysOfPrimary(TDataCursor& Cursor, uint8_t Pos, uint8_t From,
                                  const std::vector<int32_t>& Slots, const std::vector<uint8_t>& KeysInOrder);
    // The index at Keys.IndexPos loaded from the gathered keys, bottom-up;
    // false where they do not stand for the table's records. KeyOrder and
    // KeysInOrder, when given, receive the slots and keys loaded in their
    // order, as BuildIndexKeys gives them (KeysInOrder empty where the keys
    // outgrow its bound).
    static bool LoadAppendedKeys(TDataCursor& Cursor, const TAppendedKeys& Keys,
                                 std::vector<int32_t>* KeyOrder = nullptr,
                                 std::vector<uint8_t>* KeysInOrder = nullptr);
};

} // namespace velqor
