#pragma once
// Adding and dropping an index of the cursor's table: the build of a new
// index's keys, the records dropped for key violations, the freeing of an
// index's pages and the cursor settled on an index afterwards.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TIndexManagement {
    // The key size of a new index (10026), then the build.
    static void AddIndex(TDataCursor& Cursor, TIndexDefinition& NewIndexDefinition, bool Primary,
                         bool SuppressKeyViolation);
    // Keys of every live record into NewIndexPos; the slots to drop are
    // marked in Dropped. False when the data-lost callback cancelled.
    // LikelyOrder, when given, lists every live slot once in the order
    // their keys are expected in: where they are all in that order, each
    // after the one before, they are not sorted. KeyOrder, when given,
    // receives every live slot in the order of its key (a dropped one too),
    // and KeysInOrder, when given, their keys, unless they outgrow
    // KeptKeysBytes (it is then empty).
    static bool BuildIndexKeys(TDataCursor& Cursor, uint8_t NewIndexPos, bool SuppressKeyViolation,
                               TDataBitmap& Dropped, const std::vector<int32_t>* LikelyOrder = nullptr,
                               std::vector<int32_t>* KeyOrder = nullptr,
                               std::vector<uint8_t>* KeysInOrder = nullptr);
    static constexpr size_t KeptKeysBytes = size_t(16) << 20;
    // A record dropped for a key violation: its keys out of every index but
    // SkippedIndexPos (which never got one), its BLOBs and words, its slot.
    static void RemoveRecordAfterKeyViolation(TDataCursor& Cursor, int32_t RecordNumber,
                                              uint8_t SkippedIndexPos);
    static void DeleteIndexByPos(TDataCursor& Cursor, uint8_t CurIndexPos, bool AddPrimaryIfNeeded,
                                 bool AdjustIndexDefinitions);
    // After an add or drop: the range goes, Position's key definition is
    // loaded afresh, the view refreshed and set before the first record.
    static void SettleAfterIndexChange(TDataCursor& Cursor, uint8_t Position);
    static void FreeIndexPages(TDataCursor& Cursor, int32_t PageNumber);
};

} // namespace velqor
