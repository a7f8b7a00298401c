// Block reads for the server: many records with their bookmarks at once.
// The caller's buffers bound the count, whatever NumRecords asks; a record
// that cannot be read is reported in its entry, never raised.

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "engine/cursor/bookmarks.h"
#include "engine/cursor/current_record.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor_parts.h"
#include "engine/cursor/index_navigation.h"
#include "engine/cursor/remote_branch.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// Where a refreshed entry reports why it has no record.
constexpr int32_t EntryCodeOffset = 1;
// RefreshRecordBlock puts one of these three in byte 0 of each entry's record, in place of the
// record's own first byte. For the other two the reason follows as a four-byte code.
constexpr uint8_t EntryRead = 0;
constexpr uint8_t EntryGone = 1;
constexpr uint8_t EntryFailed = 2;

} // namespace

// Filling a block entry by entry from the cursor's position.
struct TDataCursorParts::TRecordBlocks {
    // The entries both buffers hold room for, at most NumRecords.
    static int32_t BlockCapacity(const TDataCursor& Cursor, int32_t NumRecords,
                                 const TDataCursor::TRecordBlock& Block) {
        // A capacity of 0 makes both fill loops end at once, with no records and no end reported.
        if (NumRecords <= 0 || Block.Records == nullptr || Block.Bookmarks == nullptr) return 0;
        // Whole entries only: 1000 bytes of 300-byte records hold 3, 40 bytes of 20-byte bookmarks
        // hold 2, so a request for 10 gets 2. The lower bound of 1 avoids dividing by zero.
        size_t capacity = Block.RecordsCapacity / std::max<size_t>(Cursor.RecordSize(), 1);
        capacity = std::min(capacity, Block.BookmarksCapacity / std::max<size_t>(Cursor.BookmarkSize(), 1));
        return static_cast<int32_t>(std::min<size_t>(capacity, static_cast<size_t>(NumRecords)));
    }

    static void StoreBlockEntry(TDataCursor& Cursor, const TDataCursor::TRecordBlock& Block, int32_t Entry,
                                bool Clear) {
        // Entries count from 1: entry 3 of 300-byte records starts at byte 600. The product is
        // taken in size_t so that large blocks do not overflow 32 bits.
        uint8_t* record = Block.Records + size_t(Entry - 1) * Cursor.RecordSize();
        uint8_t* bookmark = Block.Bookmarks + size_t(Entry - 1) * Cursor.BookmarkSize();
        if (Clear) {
            std::memset(record, 0, Cursor.RecordSize());
            TBookmarks::ClearBookmark(Cursor, bookmark);
        } else {
            // Takes whatever the cursor is on, so the cursor must already stand on the wanted
            // record.
            std::memcpy(record, Cursor.FCurrentRecord->Buffer(), Cursor.RecordSize());
            Cursor.GetBookmark(bookmark);
        }
    }

    // True when the end was reached before Capacity entries.
    static bool FillRecordsForward(TDataCursor& Cursor, int32_t& NumRecords,
                                   const TDataCursor::TRecordBlock& Block, int32_t Capacity) {
        // NumRecords comes in as the request and goes out as the count, so callers must work out
        // Capacity before this reset.
        NumRecords = 0;
        for (int32_t entry = 1; entry <= Capacity; ++entry) {
            // Moves before it stores, so the first entry is the record after the starting
            // position. At the end it does not move, and the check below stops the loop.
            if (Cursor.FBOF)
                Cursor.GotoFirst();
            else if (!Cursor.FEOF)
                Cursor.MoveBy(1);
            TCurrentRecord::RefreshCurrentRecord(Cursor, TDataCursor::DirectionForward);
            TCurrentRecord::VerifyCurrentRecord(Cursor, TDataCursor::DirectionForward);
            if (Cursor.FEOF) {
                // The entry after the last record is cleared and not counted. With 3 records left
                // and room for 5, entries 1 to 3 are filled, 4 is cleared and 5 is untouched. With
                // exactly 5 left the result is false, and the next call reports the end with 0
                // records.
                StoreBlockEntry(Cursor, Block, entry, true);
                return true;
            }
            StoreBlockEntry(Cursor, Block, entry, false);
            ++NumRecords;
        }
        return false;
    }

    // Fills from the last entry down, then moves what was filled to the
    // front.
    static bool FillRecordsBackward(TDataCursor& Cursor, int32_t& NumRecords,
                                    const TDataCursor::TRecordBlock& Block, int32_t Capacity) {
        NumRecords = 0;
        bool begin = false;
        // Filling downwards keeps the block in the cursor's order, although the records are met in
        // reverse.
        for (int32_t entry = Capacity; entry >= 1; --entry) {
            if (Cursor.FEOF)
                TIndexNavigation::GotoLast(Cursor);
            else if (!Cursor.FBOF)
                Cursor.MoveBy(-1);
            TCurrentRecord::RefreshCurrentRecord(Cursor, TDataCursor::DirectionBackward);
            TCurrentRecord::VerifyCurrentRecord(Cursor, TDataCursor::DirectionBackward);
            if (Cursor.FBOF) {
                StoreBlockEntry(Cursor, Block, entry, true);
                begin = true;
                break;
            }
            StoreBlockEntry(Cursor, Block, entry, false);
            ++NumRecords;
        }
        // With room for 5 and 3 records found, entries 5, 4 and 3 are filled and 2 is cleared;
        // first is 2, and entries 3 to 5 move to 1 to 3. The ranges can overlap, hence memmove.
        // Entries beyond NumRecords hold leftovers and must not be read.
        if (NumRecords < Capacity && NumRecords > 0) {
            const int32_t first = Capacity - NumRecords;
            std::memmove(Block.Records, Block.Records + size_t(first) * Cursor.RecordSize(),
                         size_t(NumRecords) * Cursor.RecordSize());
            std::memmove(Block.Bookmarks, Block.Bookmarks + size_t(first) * Cursor.BookmarkSize(),
                         size_t(NumRecords) * Cursor.BookmarkSize());
        }
        return begin;
    }
};

int32_t TDataCursor::ReadFirstRecordBlock(int32_t& NumRecords, const TRecordBlock& Block) {
    if (IsRemote())
        return TRemoteBranch::ReadRecordBlock(*this, REQUEST_READFIRSTRECORDBLOCK, 0, nullptr, false,
                                              NumRecords, Block);
    // Worked out before the fill, which resets NumRecords. The other block reads keep to the same
    // order.
    const int32_t capacity = TRecordBlocks::BlockCapacity(*this, NumRecords, Block);
    const TCursorReadSection read(*this);
    GotoFirst();
    // Steps back in front of the first record, because the fill moves on before it stores;
    // otherwise the block would start with the second record.
    MoveBy(-1);
    const bool end = TRecordBlocks::FillRecordsForward(*this, NumRecords, Block, capacity);
    return end ? VELQOR_EOF : NavOk;
}

int32_t TDataCursor::ReadNextRecordBlock(int32_t& NumRecords, const TRecordBlock& Block) {
    if (IsRemote())
        return TRemoteBranch::ReadRecordBlock(*this, REQUEST_READNEXTRECORDBLOCK, 0, nullptr, false,
                                              NumRecords, Block);
    const int32_t capacity = TRecordBlocks::BlockCapacity(*this, NumRecords, Block);
    const TCursorReadSection read(*this);
    // Starts from wherever the cursor stands. A full block leaves it on the last record stored, so
    // repeated calls carry on without a gap or a repeat.
    const bool end = TRecordBlocks::FillRecordsForward(*this, NumRecords, Block, capacity);
    return end ? VELQOR_EOF : NavOk;
}

int32_t TDataCursor::ReadPriorRecordBlock(int32_t& NumRecords, const TRecordBlock& Block) {
    if (IsRemote())
        return TRemoteBranch::ReadRecordBlock(*this, REQUEST_READPRIORRECORDBLOCK, 0, nullptr, false,
                                              NumRecords, Block);
    const int32_t capacity = TRecordBlocks::BlockCapacity(*this, NumRecords, Block);
    const TCursorReadSection read(*this);
    // The block ends with the record before the current one. A full block leaves the cursor on its
    // first record, ready for the next call further back.
    const bool begin = TRecordBlocks::FillRecordsBackward(*this, NumRecords, Block, capacity);
    return begin ? VELQOR_BOF : NavOk;
}

int32_t TDataCursor::ReadLastRecordBlock(int32_t& NumRecords, const TRecordBlock& Block) {
    if (IsRemote())
        return TRemoteBranch::ReadRecordBlock(*this, REQUEST_READLASTRECORDBLOCK, 0, nullptr, false,
                                              NumRecords, Block);
    const int32_t capacity = TRecordBlocks::BlockCapacity(*this, NumRecords, Block);
    const TCursorReadSection read(*this);
    TIndexNavigation::GotoLast(*this);
    // The mirror of ReadFirstRecordBlock: one step past the last record, so that the backward fill
    // stores the last one first.
    MoveBy(1);
    const bool begin = TRecordBlocks::FillRecordsBackward(*this, NumRecords, Block, capacity);
    return begin ? VELQOR_BOF : NavOk;
}

// Every cursor, result sets over source tables too, starts the block at
// record ReadOffset.
int32_t TDataCursor::ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords,
                                             const TRecordBlock& Block) {
    if (IsRemote())
        return TRemoteBranch::ReadRecordBlock(*this, REQUEST_READABSOLUTERECORDBLOCK, ReadOffset, nullptr,
                                              false, NumRecords, Block);
    const int32_t capacity = TRecordBlocks::BlockCapacity(*this, NumRecords, Block);
    const TCursorReadSection read(*this);
    // Stands one before the wanted record, as the fill steps forward first: ReadOffset 5 sets 4
    // and the block starts at 5. Zero and negative offsets count as 1 and so set 0.
    SetToRecordNumber(std::max(ReadOffset, 1) - 1);
    const bool end = TRecordBlocks::FillRecordsForward(*this, NumRecords, Block, capacity);
    return end ? VELQOR_EOF : NavOk;
}

int32_t TDataCursor::ReadBookmarkRecordBlock(int32_t ReadOffset, const uint8_t* BookmarkBuffer,
                                             bool ResetPosition, int32_t& NumRecords,
                                             const TRecordBlock& Block) {
    if (IsRemote())
        return TRemoteBranch::ReadRecordBlock(*this, REQUEST_READBOOKMARKRECORDBLOCK, ReadOffset,
                                              BookmarkBuffer, ResetPosition, NumRecords, Block);
    const int32_t capacity = TRecordBlocks::BlockCapacity(*this, NumRecords, Block);
    // Cleared here as well, since a bookmark that is not found returns before the fill could do
    // it.
    NumRecords = 0;
    const TCursorReadSection read(*this, false);
    if (!SetToBookmark(BookmarkBuffer, false, true)) return VELQOR_EOF;
    bool end = false;
    try {
        // ReadOffset counts from the bookmarked record: 0 moves back one, so the fill starts with
        // that record itself, and 1 stays, so it starts with the one after. The subtraction is
        // done in 64 bits because the lowest int32_t minus 1 would overflow.
        MoveBy(static_cast<int32_t>(std::clamp<int64_t>(int64_t(ReadOffset) - 1,
                                                        std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max())));
        // If the move ran past the end, the fill would skip its own step; with the flag cleared it
        // tries MoveBy once more and finds the end itself.
        FEOF = false;
        end = TRecordBlocks::FillRecordsForward(*this, NumRecords, Block, capacity);
    } catch (...) {
        // The fill moves the cursor, so the position is put back on a failure too, before the
        // exception goes on. Without ResetPosition the cursor stays where the read left it.
        if (ResetPosition) SetToBookmark(BookmarkBuffer, true, true);
        throw;
    }
    if (ResetPosition) SetToBookmark(BookmarkBuffer, true, true);
    return end ? VELQOR_EOF : NavOk;
}

void TDataCursor::RefreshRecordBlock(int32_t NumRecords, const TRecordBlock& Block) {
    if (IsRemote()) return TRemoteBranch::RefreshRecordBlock(*this, NumRecords, Block);
    const int32_t capacity = TRecordBlocks::BlockCapacity(*this, NumRecords, Block);
    if (!DataSession().StrictChangeDetection()) Refresh();
    const TCursorReadSection read(*this, false);
    std::vector<uint8_t> bookmark(std::max<size_t>(BookmarkSize(), 4));
    for (int32_t entry = 1; entry <= capacity; ++entry) {
        uint8_t* record = Block.Records + size_t(entry - 1) * RecordSize();
        // The search uses a copy, since StoreBlockEntry writes a fresh bookmark into the block.
        // Entries that are gone or failed keep the bookmark they came with.
        std::memcpy(bookmark.data(), Block.Bookmarks + size_t(entry - 1) * BookmarkSize(), BookmarkSize());
        try {
            if (SetToBookmark(bookmark.data(), false, true)) {
                TRecordBlocks::StoreBlockEntry(*this, Block, entry, false);
                // Set after StoreBlockEntry, whose copy of the record would overwrite it.
                record[0] = EntryRead;
                continue;
            }
            std::memset(record, 0, RecordSize());
            record[0] = EntryGone;
            PutLE<int32_t>(record + EntryCodeOffset, VELQOR_KEYORRECDELETED);
        } catch (const std::exception& e) {
            // Cleared again because the failure may have come after part of the record was stored.
            // The loop then goes on, so one bad entry does not cost the others.
            std::memset(record, 0, RecordSize());
            record[0] = EntryFailed;
            PutLE<int32_t>(record + EntryCodeOffset, TDataEngine::ConvertExceptionToCode(e));
        }
    }
}

} // namespace velqor
