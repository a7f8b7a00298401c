// Adding and dropping indexes. Every change of the index set runs on a copy
// of the index file that takes the file's place only when the change is
// complete; a build that drops records for key violations drops them in
// copies of the data and BLOB files too, after the keys are built. A
// cancel, a failure or a crash therefore leaves the table's files as they
// were.

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "engine/cursor/blob_chains.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/definition_checks.h"
#include "engine/cursor/index_build.h"
#include "engine/cursor/index_bulk_load.h"
#include "engine/cursor/index_management.h"
#include "engine/cursor/index_navigation.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/index_tree_walk.h"
#include "engine/cursor/key_runs.h"
#include "engine/cursor/maintenance_checks.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/table_checks.h"
#include "engine/cursor/table_sizes.h"
#include "engine/cursor/text_index_words.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/table_rebuild.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

// Records read ahead while a build walks the slots in order.
constexpr int32_t BuildReadAheadRecords = 64;

} // namespace

// Counts the secondary indexes alone. Position 0 is the primary index, so loops over the whole set
// run from 0 to IndexCount() inclusive.
uint8_t TDataCursor::IndexCount() const {
    return Table().IndexCount();
}

bool TDataCursor::AutoPrimaryIndex() const {
    return Table().IndexFile().AutoPrimaryIndex();
}

// NewIndexDefinition is written to as well as read: AddIndex completes it, so the caller finds the
// computed KeySize in it afterwards.
void TDataCursor::AddPrimaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation) {
    TIndexManagement::AddIndex(*this, NewIndexDefinition, true, SuppressKeyViolation);
}

void TDataCursor::AddSecondaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation) {
    TIndexManagement::AddIndex(*this, NewIndexDefinition, false, SuppressKeyViolation);
}

// Completes the definition, then builds the index on a copy of the index file and commits it. A
// build cancelled by the data-lost callback returns normally without a commit; a failure is
// rethrown. In both cases the cursor is settled again on the index it had before.
void TIndexManagement::AddIndex(TDataCursor& Cursor, TIndexDefinition& NewIndexDefinition, bool Primary,
                                bool SuppressKeyViolation) {
    TMaintenanceChecks::CheckTransaction(Cursor);
    TMaintenanceChecks::CheckExclusive(Cursor);
    TMaintenanceChecks::CheckNotReadOnly(Cursor);
    // A key that is too large is refused here, before any file is redirected, and a remote table
    // passes through the same check first.
    TDefinitionChecks(Cursor.FContext)
        .CompleteIndexKey(Cursor.IndexPageSize(), Cursor.Table().FieldDefinitions(), NewIndexDefinition,
                          Primary ? 0 : 1);
    if (Cursor.IsRemote())
        return TRemoteBranch::AddIndex(Cursor, NewIndexDefinition, Primary, SuppressKeyViolation);
    const uint8_t remembered = Cursor.FIndexPos;
    const int32_t readAhead = Cursor.FReadAheadRecords;
    try {
        // The rebuild lives inside the try block, so it is gone, committed or not, before
        // SettleAfterIndexChange reads the definitions again. Moved outside, it would still be
        // redirecting the index file at that point.
        TTableRebuild rebuild(Cursor.Table());
        rebuild.RedirectIndexFile();
        TIndexFile& indexFile = Cursor.Table().IndexFile();
        if (Primary && indexFile.AutoPrimaryIndex()) {
            // The automatic index's pages go back to the free chain before
            // its slot takes the new definition.
            Cursor.FIndexPos = TDataCursor::NoIndexPos;
            // SelectIndex returns at once when asked for the current position. The NoIndexPos set
            // above forces slot 0's key description to be loaded.
            Cursor.SelectIndex(0);
            // Root page 0 means an empty tree, which has no pages to free.
            if (TIndexPageAccess::RootPageNumber(Cursor) > 0)
                FreeIndexPages(Cursor, TIndexPageAccess::RootPageNumber(Cursor));
        }
        if (Primary)
            indexFile.AddPrimaryIndex(NewIndexDefinition);
        else
            indexFile.AddSecondaryIndex(NewIndexDefinition);
        // A new secondary index goes behind the others, so its position equals the count after the
        // add: with two present, the third gets position 3.
        const uint8_t position = Primary ? 0 : indexFile.IndexCount();
        // Set on the cursor itself, so both ways out of this method have to put the old value
        // back.
        Cursor.FReadAheadRecords = BuildReadAheadRecords;
        TDataBitmap dropped;
        if (BuildIndexKeys(Cursor, position, SuppressKeyViolation, dropped)) {
            // Duplicates have only been marked so far. The data and BLOB files are copied now, so
            // a build without drops never pays for those copies.
            if (dropped.TotalBitsSet() > 0) {
                rebuild.RedirectDataFiles();
                // NextBitSet moves slot on to the next marked record. The new index is skipped in
                // the removal because a dropped record's key was never put into it.
                for (int32_t slot = 0; dropped.NextBitSet(slot);)
                    RemoveRecordAfterKeyViolation(Cursor, slot, position);
            }
            rebuild.Commit();
        }
    } catch (...) {
        // Runs after the rebuild is gone, so the cursor settles on the table's own files before
        // the caller sees the error.
        Cursor.FReadAheadRecords = readAhead;
        SettleAfterIndexChange(Cursor, remembered);
        throw;
    }
    Cursor.FReadAheadRecords = readAhead;
    SettleAfterIndexChange(Cursor, remembered);
}

// Works in two passes. The first reads slots 1 to used and gathers a key for each live record; the
// second, insertKeys, takes the keys in order, so that duplicates are neighbours, and loads them
// into the tree. Records are marked in Dropped but not touched, which is what lets a cancel cost
// nothing in the data files.
bool TIndexManagement::BuildIndexKeys(TDataCursor& Cursor, uint8_t NewIndexPos, bool SuppressKeyViolation,
                                      TDataBitmap& Dropped, const std::vector<int32_t>* LikelyOrder,
                                      std::vector<int32_t>* KeyOrder, std::vector<uint8_t>* KeysInOrder) {
    Cursor.FIndexPos = TDataCursor::NoIndexPos;
    Cursor.SelectIndex(NewIndexPos);
    const int32_t used = Cursor.PhysicalRecordsUsed();
    // Slots count from 1. An empty table still gets a bitmap of one bit.
    Dropped.SetBitCount(std::max(used, 1));
    const int32_t step = Cursor.DataSession().ProgressPercent();
    int32_t reported = 0;
    bool keepGoing = true;
    bool stopAsking = false;
    TKeyRuns runs(Cursor);
    // An empty tree is loaded bottom-up from the keys in order; one that
    // already holds keys takes them one at a time.
    std::optional<TIndexBulkLoad> bulk;
    // A root page of 0 is an empty tree. The choice is made once, before the first key goes in.
    if (TIndexPageAccess::RootPageNumber(Cursor) == 0) bulk.emplace(Cursor.FTree);
    // Each slot's place among the keys gathered, for LikelyOrder.
    std::vector<uint32_t> gathered;
    // Indexed by slot, hence the extra element. UINT32_MAX marks a slot that gave no key or whose
    // place has already been taken.
    if (LikelyOrder != nullptr) gathered.assign(static_cast<size_t>(used) + 1, UINT32_MAX);
    uint32_t keys = 0;
    bool keepKeys = KeysInOrder != nullptr;
    // The first record of a duplicate key is the one indexed, as a build in
    // slot order does: equal keys keep their order.
    auto insertKeys = [&] {
        // LikelyOrder as places among the keys, while they are all in one
        // batch and it names each of them once.
        std::vector<uint32_t> likely;
        if (LikelyOrder != nullptr && runs.InOneBatch() && LikelyOrder->size() == keys) {
            likely.reserve(keys);
            // Turns slots into places among the gathered keys. With slots 1, 2 and 4 live, their
            // places are 0, 1 and 2, and an order of 4, 1, 2 becomes 2, 0, 1. An order of 4, 1, 1
            // stops at the repeated slot, because its place was exchanged for UINT32_MAX.
            for (const int32_t slot : *LikelyOrder) {
                if (slot < 1 || slot > used) break;
                uint32_t& place = gathered[static_cast<size_t>(slot)];
                if (place == UINT32_MAX) break;
                likely.push_back(std::exchange(place, UINT32_MAX));
            }
            // An order that fails part of the way is discarded whole, and Drain then gets no hint.
            if (likely.size() != keys) likely.clear();
        }
        runs.Drain(
            [&](const uint8_t* Key, int32_t Slot) {
                if (KeyOrder != nullptr) KeyOrder->push_back(Slot);
                if (keepKeys) {
                    const size_t size = static_cast<size_t>(Cursor.KeySize());
                    // Once a key would pass the limit, keepKeys stays false and the list is
                    // emptied, so a caller never gets part of the keys. With 16-byte keys the
                    // limit holds 1,048,576 of them; one more empties it.
                    keepKeys = KeysInOrder->size() + size <= KeptKeysBytes;
                    if (keepKeys)
                        KeysInOrder->insert(KeysInOrder->end(), Key, Key + size);
                    else
                        *KeysInOrder = {};
                }
                // In a bulk load, comparing with the last key added is enough because equal keys
                // arrive together. A dropped key is not added, so a third equal key is still
                // compared with the first. A tree that already held keys has to be searched
                // instead.
                const bool duplicate = Cursor.FTree.Key().KeyUnique() &&
                                       (bulk ? bulk->LastKeyEquals(Key) : Cursor.FTree.KeyExists(Key));
                if (!duplicate) {
                    if (bulk)
                        bulk->Add(Key, Slot);
                    else
                        Cursor.FTree.InsertIndexKey(Key, Slot);
                } else if (SuppressKeyViolation || stopAsking) {
                    Dropped.SetBit(Slot);
                } else {
                    // keepGoing is still true here, so with no callback set the record is dropped
                    // and the build goes on. Once stopAsking comes back true, later duplicates
                    // take the silent branch above.
                    Cursor.DoDataLost(TDataCursor::DataLostKeyViolation,
                                      Cursor.IndexName().empty() ? "Primary" : Cursor.IndexName(), keepGoing,
                                      stopAsking);
                    if (!keepGoing) return false;
                    Dropped.SetBit(Slot);
                }
                return true;
            },
            likely.empty() ? nullptr : &likely);
    };
    std::vector<uint8_t> record;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    for (int32_t slot = 1; slot <= used && keepGoing; ++slot) {
        // A slot without a live record is passed over: it gets no key and keeps UINT32_MAX in
        // gathered.
        if (TIndexBuild::ReadLiveRecord(Cursor, slot, record)) {
            // A key that cannot be built fails the build: an index without
            // some record's key would answer wrongly for it.
            Cursor.GetKeyValues(record.data(), key.data());
            runs.Add(key.data(), slot);
            if (!gathered.empty()) gathered[static_cast<size_t>(slot)] = keys;
            ++keys;
        }
        // The product is widened to 64 bits, since slot * 100 would overflow 32 bits above
        // 21,474,836 slots. With 3000 slots and a step of 5, the first report comes at slot 150.
        // The second test below prevents repeated reports of one percentage when the step is 0.
        const int32_t percent = static_cast<int32_t>(int64_t(slot) * 100 / used);
        if (percent >= reported + step && percent != reported) {
            Cursor.DoProgress(static_cast<uint16_t>(percent));
            reported = percent;
        }
    }
    if (keepGoing) {
        insertKeys();
        // A cancelled bulk load is left unfinished; AddIndex does not commit it.
        if (keepGoing && bulk) bulk->Finish();
    }
    // Covers an empty table, where the loop never runs, and steps that do not land on 100: a step
    // of 30 reports 30, 60 and 90 before this.
    if (reported != 100) Cursor.DoProgress(100);
    return keepGoing;
}

// Takes the keys out first, while the record's values can still be read, then the record count,
// text words, BLOBs and finally the slot.
void TIndexManagement::RemoveRecordAfterKeyViolation(TDataCursor& Cursor, int32_t RecordNumber,
                                                     uint8_t SkippedIndexPos) {
    std::vector<uint8_t> record;
    if (!TIndexBuild::ReadLiveRecord(Cursor, RecordNumber, record)) return;
    const uint8_t saved = Cursor.FIndexPos;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    try {
        for (uint8_t pos = 0; pos <= Cursor.IndexCount(); ++pos) {
            if (pos == SkippedIndexPos) continue;
            Cursor.SelectIndex(pos);
            Cursor.GetKeyValues(record.data(), key.data());
            // An index being built may not hold the record yet.
            if (TTableChecks::VerifyKey(Cursor, key.data(), RecordNumber))
                Cursor.FTree.DeleteIndexKey(key.data());
        }
    } catch (...) {
        // The loop moves the cursor from index to index, so its position is restored on failure as
        // well as on success.
        Cursor.SelectIndex(saved);
        throw;
    }
    Cursor.SelectIndex(saved);
    TStorageAccess::DecRecordCount(Cursor);
    // The words of the MEMOs are read from their values before these go.
    TTextIndexWords::DeleteTextIndexWords(Cursor, record.data(), RecordNumber);
    TRecord* slot = nullptr;
    if (!Cursor.GetDataRecord(RecordNumber, false, false, slot) &&
        !Cursor.GetDataRecord(RecordNumber, false, false, slot))
        Cursor.RaiseError(VELQOR_HEADERCORRUPT);
    // The BLOBs are found through the record's buffer, so they go before the slot is freed. The
    // fetched slot is put back whether or not this succeeds.
    try {
        TBlobChains::DeleteRecordBlobs(Cursor, slot->Buffer());
        TStorageAccess::FreeDataRecord(Cursor, slot);
    } catch (...) {
        Cursor.PutDataRecord(slot);
        throw;
    }
    Cursor.PutDataRecord(slot);
}

// Names are compared trimmed and without regard to case, and the first match counts. Afterwards
// the cursor stands on position 0, whichever index it was on.
void TDataCursor::DeleteIndex(const std::string& DeleteIndexName) {
    TMaintenanceChecks::CheckTransaction(*this);
    TMaintenanceChecks::CheckExclusive(*this);
    TMaintenanceChecks::CheckNotReadOnly(*this);
    if (IsRemote()) return TRemoteBranch::DeleteIndex(*this, DeleteIndexName);
    const std::string wanted = TrimText(DeleteIndexName);
    int32_t found = -1;
    for (uint8_t pos = 0; pos <= IndexCount() && found < 0; ++pos)
        if (CompareTextCI(TrimText(GetIndexDefinition(pos).IndexName), wanted) == 0) found = pos;
    if (found < 0) FContext.RaiseError(VELQOR_INVALIDINDEXNAME, {}, DeleteIndexName);
    try {
        TTableRebuild rebuild(Table());
        rebuild.RedirectIndexFile();
        TIndexManagement::DeleteIndexByPos(*this, static_cast<uint8_t>(found), true, true);
        rebuild.Commit();
    } catch (...) {
        TIndexManagement::SettleAfterIndexChange(*this, 0);
        throw;
    }
    TIndexManagement::SettleAfterIndexChange(*this, 0);
}

// Works on whatever index file is in place and commits nothing; its callers here wrap it in a
// rebuild.
void TIndexManagement::DeleteIndexByPos(TDataCursor& Cursor, uint8_t CurIndexPos, bool AddPrimaryIfNeeded,
                                        bool AdjustIndexDefinitions) {
    TIndexFile& file = Cursor.Table().IndexFile();
    const bool wasAutoPrimary = file.AutoPrimaryIndex();
    const uint8_t previous = Cursor.FIndexPos;
    const bool explicitPrimary = CurIndexPos == 0 && !wasAutoPrimary;
    // An automatic primary index is the one case whose pages are not freed here. The pages have to
    // go before DeleteIndex below, while the slot still leads to the tree's root.
    if (!Cursor.IsRemote() && (CurIndexPos != 0 || explicitPrimary)) {
        Cursor.FIndexPos = TDataCursor::NoIndexPos;
        Cursor.SelectIndex(CurIndexPos);
        if (TIndexPageAccess::RootPageNumber(Cursor) > 0)
            FreeIndexPages(Cursor, TIndexPageAccess::RootPageNumber(Cursor));
    }
    file.DeleteIndex(CurIndexPos, AdjustIndexDefinitions);
    // Dropping an explicit primary index leaves slot 0 to the automatic one, whose keys are built
    // from the records.
    if (!Cursor.IsRemote() && explicitPrimary && AddPrimaryIfNeeded) {
        Cursor.FIndexPos = TDataCursor::NoIndexPos;
        Cursor.SelectIndex(0);
        TIndexBuild::BuildPrimaryKeys(Cursor);
    }
    // The slots after a removed one moved down by one.
    uint8_t next = previous;
    // With position 1 removed, a cursor on 3 moves to 2, one on 1 goes to 0, and one on 0 stays.
    // Positions above MaxSecondaryIndexes are not shifted.
    if (previous == CurIndexPos && CurIndexPos != 0)
        next = 0;
    else if (AdjustIndexDefinitions && CurIndexPos != 0 && previous > CurIndexPos &&
             previous <= MaxSecondaryIndexes)
        next = static_cast<uint8_t>(previous - 1);
    Cursor.FIndexPos = TDataCursor::NoIndexPos;
    Cursor.SelectIndex(next);
}

void TDataCursor::DeleteAllIndexes() {
    TMaintenanceChecks::CheckTransaction(*this);
    TMaintenanceChecks::CheckExclusive(*this);
    TMaintenanceChecks::CheckNotReadOnly(*this);
    if (IsRemote()) return TRemoteBranch::DeleteAllIndexes(*this);
    try {
        TTableRebuild rebuild(Table());
        rebuild.RedirectIndexFile();
        // Goes from the highest position down, so no removal shifts one still to be visited. The
        // counter is signed because it has to reach -1 to end the loop. One commit covers the
        // whole set.
        for (int32_t pos = IndexCount(); pos >= 0; --pos)
            TIndexManagement::DeleteIndexByPos(*this, static_cast<uint8_t>(pos), true, true);
        rebuild.Commit();
    } catch (...) {
        TIndexManagement::SettleAfterIndexChange(*this, 0);
        throw;
    }
    TIndexManagement::SettleAfterIndexChange(*this, 0);
}

void TIndexManagement::SettleAfterIndexChange(TDataCursor& Cursor, uint8_t Position) {
    TIndexNavigation::ClearRange(Cursor);
    // The definitions were read again: the key description is loaded afresh.
    Cursor.FIndexPos = TDataCursor::NoIndexPos;
    // The remembered position may no longer exist, for instance 2 when one secondary index is
    // left; the cursor then falls back to 0. The text index counts as present when its key size is
    // above 0.
    const bool valid = Position == TDataCursor::PhysicalIndexPos || Position <= Cursor.IndexCount() ||
                       (Position == TextIndexPos && Cursor.GetIndexDefinition(TextIndexPos).KeySize > 0);
    Cursor.SelectIndex(valid ? Position : 0);
    Cursor.FFilters.UpdateFiltersInEffect();
    // Page number 0 and a cleared key counter make the cursor forget its place in the tree it used
    // before the change.
    Cursor.FTree.CurrentPage()->Initialize(Cursor.FIndexPos);
    Cursor.FTree.CurrentPage()->SetNumber(0);
    Cursor.FTree.SetKeyCounter(0);
    Cursor.RefreshRangeAndFilters();
    Cursor.SetToBegin();
}

// Frees the tree below PageNumber, that page included. The bitmap, with room for each physical
// page, lets the walk notice a page it has already visited, so a damaged tree raises an error
// instead of looping.
void TIndexManagement::FreeIndexPages(TDataCursor& Cursor, int32_t PageNumber) {
    TDataBitmap seen;
    seen.SetBitCount(std::max(TTableSizes::PhysicalPagesUsed(Cursor), 1));
    TIndexTreeWalk::WalkIndexTree(
        Cursor, PageNumber, 1, seen, [](TPage&, int32_t) {},
        [&Cursor](int32_t Number) {
            // Children first: a page is freed once nothing below it is left.
            TPage* page = TIndexTreeWalk::FetchTreePage(Cursor, Number);
            TIndexPageAccess::ReleaseIndexPage(Cursor, page);
            TIndexPageAccess::PutIndexPage(Cursor, page);
        });
}

} // namespace velqor
