// Adding and dropping indexes. Every change of the index set runs on a copy
// of the index file that takes the file's place only when the change is
// complete; a build that drops records for key violations drops them in
// copies of the data and BLOB files too, after the keys are built. A
// cancel, a failure or a crash therefore leaves the table's files as they
// were.

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/definition_checks.h"
#include "engine/cursor/index_bulk_load.h"
#include "engine/cursor/index_navigation.h"
#include "engine/cursor/index_tree_walk.h"
#include "engine/cursor/key_runs.h"
#include "engine/cursor/table_checks.h"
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

uint8_t TDataCursor::IndexCount() const {
    return Table().IndexCount();
}

bool TDataCursor::AutoPrimaryIndex() const {
    return Table().IndexFile().AutoPrimaryIndex();
}

void TDataCursor::AddPrimaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation) {
    AddIndex(NewIndexDefinition, true, SuppressKeyViolation);
}

void TDataCursor::AddSecondaryIndex(TIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation) {
    AddIndex(NewIndexDefinition, false, SuppressKeyViolation);
}

void TDataCursor::AddIndex(TIndexDefinition& NewIndexDefinition, bool Primary, bool SuppressKeyViolation) {
    CheckTransaction();
    CheckExclusive();
    CheckNotReadOnly();
    if (IsRemote()) RaiseError(VELQOR_REMOTECONNECT);
    TDefinitionChecks(FContext).CompleteIndexKey(IndexPageSize(), Table().FieldDefinitions(),
                                                 NewIndexDefinition, Primary ? 0 : 1);
    const uint8_t remembered = FIndexPos;
    const int32_t readAhead = FReadAheadRecords;
    try {
        TTableRebuild rebuild(Table());
        rebuild.RedirectIndexFile();
        TIndexFile& indexFile = Table().IndexFile();
        if (Primary && indexFile.AutoPrimaryIndex()) {
            // The automatic index's pages go back to the free chain before
            // its slot takes the new definition.
            FIndexPos = NoIndexPos;
            SelectIndex(0);
            if (RootPageNumber() > 0) FreeIndexPages(RootPageNumber());
        }
        if (Primary)
            indexFile.AddPrimaryIndex(NewIndexDefinition);
        else
            indexFile.AddSecondaryIndex(NewIndexDefinition);
        const uint8_t position = Primary ? 0 : indexFile.IndexCount();
        FReadAheadRecords = BuildReadAheadRecords;
        TDataBitmap dropped;
        if (BuildIndexKeys(position, SuppressKeyViolation, dropped)) {
            if (dropped.TotalBitsSet() > 0) {
                rebuild.RedirectDataFiles();
                for (int32_t slot = 0; dropped.NextBitSet(slot);)
                    RemoveRecordAfterKeyViolation(slot, position);
            }
            rebuild.Commit();
        }
    } catch (...) {
        FReadAheadRecords = readAhead;
        SettleAfterIndexChange(remembered);
        throw;
    }
    FReadAheadRecords = readAhead;
    SettleAfterIndexChange(remembered);
}

bool TDataCursor::BuildIndexKeys(uint8_t NewIndexPos, bool SuppressKeyViolation, TDataBitmap& Dropped) {
    FIndexPos = NoIndexPos;
    SelectIndex(NewIndexPos);
    const int32_t used = PhysicalRecordsUsed();
    Dropped.SetBitCount(std::max(used, 1));
    const int32_t step = DataSession().ProgressPercent();
    int32_t reported = 0;
    bool keepGoing = true;
    bool stopAsking = false;
    TKeyRuns runs(*this);
    // An empty tree is loaded bottom-up from the keys in order; one that
    // already holds keys takes them one at a time.
    std::optional<TIndexBulkLoad> bulk;
    if (RootPageNumber() == 0) bulk.emplace(FTree);
    // The first record of a duplicate key is the one indexed, as a build in
    // slot order does: equal keys keep their order.
    auto insertKeys = [&] {
        runs.Drain([&](const uint8_t* Key, int32_t Slot) {
            const bool duplicate =
                FTree.Key().KeyUnique() && (bulk ? bulk->LastKeyEquals(Key) : FTree.KeyExists(Key));
            if (!duplicate) {
                if (bulk)
                    bulk->Add(Key, Slot);
                else
                    FTree.InsertIndexKey(Key, Slot);
            } else if (SuppressKeyViolation || stopAsking) {
                Dropped.SetBit(Slot);
            } else {
                DoDataLost(DataLostKeyViolation, IndexName().empty() ? "Primary" : IndexName(), keepGoing,
                           stopAsking);
                if (!keepGoing) return false;
                Dropped.SetBit(Slot);
            }
            return true;
        });
    };
    std::vector<uint8_t> record;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    for (int32_t slot = 1; slot <= used && keepGoing; ++slot) {
        if (ReadLiveRecord(slot, record)) {
            // A key that cannot be built fails the build: an index without
            // some record's key would answer wrongly for it.
            GetKeyValues(record.data(), key.data());
            runs.Add(key.data(), slot);
        }
        const int32_t percent = static_cast<int32_t>(int64_t(slot) * 100 / used);
        if (percent >= reported + step && percent != reported) {
            DoProgress(static_cast<uint16_t>(percent));
            reported = percent;
        }
    }
    if (keepGoing) {
        insertKeys();
        if (keepGoing && bulk) bulk->Finish();
    }
    if (reported != 100) DoProgress(100);
    return keepGoing;
}

void TDataCursor::RemoveRecordAfterKeyViolation(int32_t RecordNumber, uint8_t SkippedIndexPos) {
    std::vector<uint8_t> record;
    if (!ReadLiveRecord(RecordNumber, record)) return;
    const uint8_t saved = FIndexPos;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    try {
        for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
            if (pos == SkippedIndexPos) continue;
            SelectIndex(pos);
            GetKeyValues(record.data(), key.data());
            // An index being built may not hold the record yet.
            if (TTableChecks::VerifyKey(*this, key.data(), RecordNumber)) FTree.DeleteIndexKey(key.data());
        }
    } catch (...) {
        SelectIndex(saved);
        throw;
    }
    SelectIndex(saved);
    DecRecordCount();
    // The words of the MEMOs are read from their values before these go.
    TTextIndexWords::DeleteTextIndexWords(*this, record.data(), RecordNumber);
    TRecord* slot = nullptr;
    if (!GetDataRecord(RecordNumber, false, false, slot) && !GetDataRecord(RecordNumber, false, false, slot))
        RaiseError(VELQOR_HEADERCORRUPT);
    try {
        DeleteRecordBlobs(slot->Buffer());
        FreeDataRecord(slot);
    } catch (...) {
        PutDataRecord(slot);
        throw;
    }
    PutDataRecord(slot);
}

void TDataCursor::DeleteIndex(const std::string& DeleteIndexName) {
    CheckTransaction();
    CheckExclusive();
    CheckNotReadOnly();
    if (IsRemote()) RaiseError(VELQOR_REMOTECONNECT);
    const std::string wanted = TrimText(DeleteIndexName);
    int32_t found = -1;
    for (uint8_t pos = 0; pos <= IndexCount() && found < 0; ++pos)
        if (CompareTextCI(TrimText(GetIndexDefinition(pos).IndexName), wanted) == 0) found = pos;
    if (found < 0) FContext.RaiseError(VELQOR_INVALIDINDEXNAME, {}, DeleteIndexName);
    try {
        TTableRebuild rebuild(Table());
        rebuild.RedirectIndexFile();
        DeleteIndexByPos(static_cast<uint8_t>(found), true, true);
        rebuild.Commit();
    } catch (...) {
        SettleAfterIndexChange(0);
        throw;
    }
    SettleAfterIndexChange(0);
}

void TDataCursor::DeleteIndexByPos(uint8_t CurIndexPos, bool AddPrimaryIfNeeded,
                                   bool AdjustIndexDefinitions) {
    TIndexFile& file = Table().IndexFile();
    const bool wasAutoPrimary = file.AutoPrimaryIndex();
    const uint8_t previous = FIndexPos;
    const bool explicitPrimary = CurIndexPos == 0 && !wasAutoPrimary;
    if (!IsRemote() && (CurIndexPos != 0 || explicitPrimary)) {
        FIndexPos = NoIndexPos;
        SelectIndex(CurIndexPos);
        if (RootPageNumber() > 0) FreeIndexPages(RootPageNumber());
    }
    file.DeleteIndex(CurIndexPos, AdjustIndexDefinitions);
    if (!IsRemote() && explicitPrimary && AddPrimaryIfNeeded) {
        FIndexPos = NoIndexPos;
        SelectIndex(0);
        BuildPrimaryKeys();
    }
    // The slots after a removed one moved down by one.
    uint8_t next = previous;
    if (previous == CurIndexPos && CurIndexPos != 0)
        next = 0;
    else if (AdjustIndexDefinitions && CurIndexPos != 0 && previous > CurIndexPos &&
             previous <= MaxSecondaryIndexes)
        next = static_cast<uint8_t>(previous - 1);
    FIndexPos = NoIndexPos;
    SelectIndex(next);
}

void TDataCursor::DeleteAllIndexes() {
    CheckTransaction();
    CheckExclusive();
    CheckNotReadOnly();
    if (IsRemote()) RaiseError(VELQOR_REMOTECONNECT);
    try {
        TTableRebuild rebuild(Table());
        rebuild.RedirectIndexFile();
        for (int32_t pos = IndexCount(); pos >= 0; --pos)
            DeleteIndexByPos(static_cast<uint8_t>(pos), true, true);
        rebuild.Commit();
    } catch (...) {
        SettleAfterIndexChange(0);
        throw;
    }
    SettleAfterIndexChange(0);
}

void TDataCursor::SettleAfterIndexChange(uint8_t Position) {
    TIndexNavigation::ClearRange(*this);
    // The definitions were read again: the key description is loaded afresh.
    FIndexPos = NoIndexPos;
    const bool valid = Position == PhysicalIndexPos || Position <= IndexCount() ||
                       (Position == TextIndexPos && GetIndexDefinition(TextIndexPos).KeySize > 0);
    SelectIndex(valid ? Position : 0);
    FFilters.UpdateFiltersInEffect();
    FTree.CurrentPage()->Initialize(FIndexPos);
    FTree.CurrentPage()->SetNumber(0);
    FTree.SetKeyCounter(0);
    RefreshRangeAndFilters();
    SetToBegin();
}

void TDataCursor::FreeIndexPages(int32_t PageNumber) {
    TDataBitmap seen;
    seen.SetBitCount(std::max(PhysicalPagesUsed(), 1));
    WalkIndexTree(
        PageNumber, 1, seen, [](TPage&, int32_t) {},
        [this](int32_t Number) {
            // Children first: a page is freed once nothing below it is left.
            TPage* page = FetchTreePage(Number);
            ReleaseIndexPage(page);
            PutIndexPage(page);
        });
}

} // namespace velqor
