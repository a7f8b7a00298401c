#pragma once
// Navigation in the current index's tree: the leaf steps that keep to the
// range, the filters and the visible keys, searches, the range's sequence
// numbers, moves by a count and to the edges, and the scans and counts of
// key ranges.

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TLeafPosition;
enum TKeyStep : uint8_t;

struct TDataCursorParts::TIndexNavigation {
    static bool SeekKeyPosition(TDataCursor& Cursor, const uint8_t* Key);
    // Onto the record with that logical number (physical order: the Value-th
    // visible slot); true when it was reached.
    static bool GotoSequenceNumber(TDataCursor& Cursor, int32_t Value);
    static void GotoPhysicalRecord(TDataCursor& Cursor, int32_t Value);
    static void SetBeginKey(TDataCursor& Cursor, const uint8_t* Key);
    static void SetEndKey(TDataCursor& Cursor, const uint8_t* Key);
    static void ClearRange(TDataCursor& Cursor);
    // Sets the record-number bit of every key from BeginKey to EndKey.
    static void ScanKeyRange(TDataCursor& Cursor, const uint8_t* BeginKey, const uint8_t* EndKey,
                             TDataBitmap& Bitmap);
    static void SetEmpty(TDataCursor& Cursor);
    static void GotoLast(TDataCursor& Cursor);
    // MoveBy for a step that reads the record it reaches at once, and so
    // need not note that the current record lags the position.
    static void StepBy(TDataCursor& Cursor, int32_t N);
    // Keys of the current index from BeginKey to EndKey, by two descents.
    static int32_t CountKeysInRange(TDataCursor& Cursor, const uint8_t* BeginKey, const uint8_t* EndKey);
    // The same in Tree, an index tree of its own (IndexTree).
    static int32_t CountKeysInRange(TDataCursor& Cursor, TBTreeCursor& Tree, const uint8_t* BeginKey,
                                    const uint8_t* EndKey);
    // Sets the record-number bits of the keys of Tree from BeginKey to EndKey.
    static void ScanKeyRange(TDataCursor& Cursor, TBTreeCursor& Tree, const uint8_t* BeginKey,
                             const uint8_t* EndKey, TDataBitmap& Bitmap);
    static bool SeekKeyPositionOnce(TDataCursor& Cursor, const uint8_t* Key, bool& Found);
    static bool KeyFits(const TDataCursor& Cursor, const TPage& Page, int32_t KeyCounter);
    // The record number of a leaf key, checked against the record slots.
    static int32_t LeafRecordNumber(const TDataCursor& Cursor, const TPage& Page, int32_t KeyCounter);
    // The same with the slots in use taken once by a caller that reads many
    // keys of a page.
    static int32_t LeafRecordNumber(const TDataCursor& Cursor, const TPage& Page, int32_t KeyCounter,
                                    int32_t RecordsUsed);
    static bool KeyVisible(const TDataCursor& Cursor, const TPage& Page, int32_t KeyCounter);
    // Leaf steps; the caller keeps its position unless the step moved.
    static TKeyStep NextKey(TDataCursor& Cursor, TLeafPosition& At);
    static TKeyStep PriorKey(TDataCursor& Cursor, TLeafPosition& At);
    static TKeyStep NextKeyInRange(TDataCursor& Cursor, TLeafPosition& At);
    static TKeyStep PriorKeyInRange(TDataCursor& Cursor, TLeafPosition& At);
    static TKeyStep NextVisibleKey(TDataCursor& Cursor, TLeafPosition& At);
    static TKeyStep PriorVisibleKey(TDataCursor& Cursor, TLeafPosition& At);
    static TKeyStep NextVisibleKeyInRange(TDataCursor& Cursor, TLeafPosition& At);
    static TKeyStep PriorVisibleKeyInRange(TDataCursor& Cursor, TLeafPosition& At);
    static TKeyStep StepVisible(TDataCursor& Cursor, TLeafPosition& At, bool Forward, bool Visible,
                                bool InRange);
    // The step that suits range and filters.
    static TKeyStep StepFitting(TDataCursor& Cursor, TLeafPosition& At, bool Forward);
    static bool FindKeyOnce(TDataCursor& Cursor, const uint8_t* Key, bool Near, bool& Found);
    // The slot of the record whose whole key equals Key in the current
    // index, 0 when there is none; the cursor is not placed there and no
    // sequence number is counted.
    static int32_t FindKeySlot(TDataCursor& Cursor, const uint8_t* Key);
    static bool FindKeyInFilterKeys(TDataCursor& Cursor, const uint8_t* Key, bool Near, bool& Found,
                                    bool& Restart);
    static bool SettleBefore(TDataCursor& Cursor, TLeafPosition& At);
    static bool SettleOnLeaf(TDataCursor& Cursor, TLeafPosition& At, const uint8_t* Key, bool Near,
                             bool KeyFound, bool& Found);
    static bool GotoEdge(TDataCursor& Cursor, bool Last);
    static bool GotoEdgeInFilterKeys(TDataCursor& Cursor, bool Last);
    static bool AdjustToRange(TDataCursor& Cursor, TLeafPosition& At);
    static bool MoveByOnce(TDataCursor& Cursor, int32_t N);
    // The step MoveBy(+1 or -1) makes when the neighbouring key lies on the
    // leaf the cursor stands on and fits the view, without its restarts,
    // sibling pages and key lists: the usual step of a read going along a
    // range. False, with nothing changed, when the step needs any of those.
    static bool StepOnLeaf(TDataCursor& Cursor, bool Forward);
    // Whether the checks of a leaf step are all that verifying a record made
    // from the key it reached asks: a record from a key is never deleted,
    // and the key lies in the range, or in the filter view whose records
    // are not checked one by one.
    static bool LeafStepVerifies(const TDataCursor& Cursor);
    static void MoveByPhysical(TDataCursor& Cursor, int32_t N);
    static bool GotoSequenceNumberOnce(TDataCursor& Cursor, int32_t Value, bool& Reached);
    // Sequence numbers of the first key at or after BeginKey and the last
    // at or before EndKey in Tree; false: start again.
    static bool CalcBeginSequenceNumber(TDataCursor& Cursor, TBTreeCursor& Tree, const uint8_t* BeginKey,
                                        int32_t& Value);
    static bool CalcEndSequenceNumber(TDataCursor& Cursor, TBTreeCursor& Tree, const uint8_t* EndKey,
                                      int32_t& Value);
    static int32_t CountKeysInRange(TDataCursor& Cursor);
    // The keys from BeginKey to EndKey when the range ends on the leaf where
    // it begins, within a few keys; Count stays -1 otherwise. False: start
    // again.
    static bool CountKeysInOneLeaf(TBTreeCursor& Tree, const uint8_t* BeginKey, const uint8_t* EndKey,
                                   int32_t& Count);
    // A key range's sequence numbers are counted when first asked for, not
    // when the range is set: a join that reads one edge of a new range per
    // row needs one descent, not three. Both numbers hold
    // RangeCountsPending meanwhile; the cursor then stands on a record of
    // the range, since the edge read that follows either places it there or
    // finds the range empty, which settles the counts at 0.
    static constexpr int32_t RangeCountsPending = -1;
    static void DeferRangeCounts(TDataCursor& Cursor);
    static void SettleRangeCounts(const TDataCursor& Cursor);
    // Whether the view is known to hold no record, without counting a range
    // whose counts wait.
    static bool ViewKnownEmpty(const TDataCursor& Cursor);
    // One key on in Tree, every key visible; the old page is released when
    // the step leaves it.
    static TKeyStep StepKey(TDataCursor& Cursor, TBTreeCursor& Tree, TLeafPosition& At, bool Forward);
    // Each record number of the keys of Tree from At up to EndKey, page by
    // page; false: start again.
    template <class TVisit>
    static bool VisitKeysUpTo(TDataCursor& Cursor, TBTreeCursor& Tree, TLeafPosition& At,
                              const uint8_t* EndKey, TVisit Visit);
    template <class TReset, class TVisit>
    static void VisitKeyRange(TDataCursor& Cursor, TBTreeCursor& Tree, const uint8_t* BeginKey,
                              const uint8_t* EndKey, TReset Reset, TVisit Visit);
    // The record numbers of every key from BeginKey to EndKey, in key order.
    static void ScanKeyRange(TDataCursor& Cursor, const uint8_t* BeginKey, const uint8_t* EndKey,
                             std::vector<int32_t>& Numbers);
    static void ScanKeyRange(TDataCursor& Cursor, TBTreeCursor& Tree, const uint8_t* BeginKey,
                             const uint8_t* EndKey, std::vector<int32_t>& Numbers);
    static int32_t CountConsecutiveRecords(const TDataCursor& Cursor, TPage& Page, int32_t Count,
                                           int32_t Position, bool Forward);
    static void ActivateRange(TDataCursor& Cursor) { Cursor.FRangeInEffect = true; }
    static int32_t BeginSequenceNumber(const TDataCursor& Cursor) { return Cursor.FBeginSequenceNumber; }
    static int32_t EndSequenceNumber(const TDataCursor& Cursor) { return Cursor.FEndSequenceNumber; }
};

} // namespace velqor
