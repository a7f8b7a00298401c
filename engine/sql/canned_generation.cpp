// The generation routines of a canned result: plain rows (with TOP kept by
// the result's own order), DISTINCT rows, GROUP BY rows, the one row of an
// aggregate-only select list and SELECT @@IDENTITY.

#include <cstring>
#include <optional>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/deferred_keys.h"
#include "engine/cursor/record_buffer.h"
#include "engine/sql/data_query.h"
#include "engine/sql/group_table.h"
#include "engine/sql/merge_row_set.h"
#include "engine/sql/row_hash.h"
#include "engine/storage/data_session.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/index_header.h"
#include "engine/support/bytes.h"
#include "engine/support/md5_lanes.h"

namespace velqor {

namespace {

// Grouped rows below this many are appended with their keys; more are
// appended first and keyed in one build.
constexpr size_t kFewGroups = 32;

// While it stands, appended rows keep the record ID put into them.
class TKeptRecordIDs {
  public:
    TKeptRecordIDs(TDataCursor& Cursor, bool Keep) : FCursor(Cursor), FSaved(Cursor.SuppressRecordIDs()) {
        FCursor.SetSuppressRecordIDs(Keep);
    }
    ~TKeptRecordIDs() { FCursor.SetSuppressRecordIDs(FSaved); }
    TKeptRecordIDs(const TKeptRecordIDs&) = delete;
    TKeptRecordIDs& operator=(const TKeptRecordIDs&) = delete;

  private:
    TDataCursor& FCursor;
    bool FSaved;
};

// While it stands, the cursor works on another index.
class TIndexSwitch {
  public:
    TIndexSwitch(TDataCursor& Cursor, uint8_t IndexPos) : FCursor(Cursor), FSaved(Cursor.IndexPos()) {
        if (FSaved != IndexPos) FCursor.SetIndexPos(IndexPos);
    }
    ~TIndexSwitch() {
        if (FCursor.IndexPos() != FSaved) FCursor.SetIndexPos(FSaved);
    }
    TIndexSwitch(const TIndexSwitch&) = delete;
    TIndexSwitch& operator=(const TIndexSwitch&) = delete;

  private:
    TDataCursor& FCursor;
    uint8_t FSaved;
};

bool HasAutomaticPrimaryIndex(const TDataCursor& Cursor) {
    const TIndexDefinition& primary = Cursor.GetIndexDefinition(0);
    return primary.KeyFieldCount == 1 && primary.KeyFields[0] == RecordIDFieldNum;
}

// Plain rows are queued a batch at a time and stored with their hashes taken
// together; a result with BLOB columns stores each row as it comes.
bool QueuesRows(const TCannedRun& Run) {
    for (const TFieldDefinition* field : Run.Fields)
        if (field->DataType == dtBlob) return false;
    return true;
}

// Hashes and appends the queued rows, in the order they came.
void AppendQueuedRows(TCannedRun& Run) {
    const size_t count = Run.Queued;
    if (count == 0) return;
    Run.Queued = 0;
    const size_t size = Run.Row.size();
    uint8_t* rows[kMD5Lanes];
    for (size_t i = 0; i < count; ++i)
        rows[i] = Run.QueuedRows.data() + i * size;
    if (Run.HashRows) SetCanonicalRowHashes(Run.Result.Layout(), rows, count, Run.QueuedImages);
    const size_t imageSize = CanonicalImageSize(Run.Result.Layout());
    for (size_t i = 0; i < count; ++i) {
        if (Run.Appends != nullptr)
            Run.Appends->Append(rows[i]);
        else
            Run.Result.AppendRecord(rows[i], true, false, true, true, false);
        if (Run.MergeRows == nullptr) continue;
        if (Run.MergeRowsRoom == 0 || !Run.HashRows || Run.Appends == nullptr) {
            // The merge reads the rows back instead.
            Run.MergeRows = nullptr;
            continue;
        }
        --Run.MergeRowsRoom;
        const uint8_t* image = Run.QueuedImages.data() + i * imageSize;
        Run.MergeRows->Add(RowImageHash(image, imageSize), image, GetRecordNo(rows[i]), GetRecordID(rows[i]));
    }
}

void QueueRow(TCannedRun& Run, const uint8_t* Row) {
    const size_t size = Run.Row.size();
    if (Run.QueuedRows.size() < size * kMD5Lanes) Run.QueuedRows.resize(size * kMD5Lanes);
    std::memcpy(Run.QueuedRows.data() + Run.Queued * size, Row, size);
    if (++Run.Queued == kMD5Lanes) AppendQueuedRows(Run);
}

// Deletes the last row of the current index order.
void DeleteLastRow(TDataCursor& Cursor, uint8_t* Buffer) {
    Cursor.SetToEnd();
    if (Cursor.GetPriorRecord(Buffer) == 0) Cursor.DeleteRecord(Buffer, true);
}

} // namespace

bool TDataQuery::GenerateRowsResult(TCannedRun& Run) {
    return GenerateRows(Run, false);
}

bool TDataQuery::GenerateDistinctResult(TCannedRun& Run) {
    return GenerateRows(Run, true);
}

bool TDataQuery::GenerateRows(TCannedRun& Run, bool Distinct) {
    TDataCursor& result = Run.Result;
    // A row of one table keeps its source record's ID where the result has
    // no key of its own.
    const bool keepIDs = FSourceTables.size() == 1 && HasAutomaticPrimaryIndex(result);
    TKeptRecordIDs kept(result, keepIDs);
    if (OrderByExistingIndex()) DriverTable()->DataCursor()->SetIndexPos(OrderByIndexPos());
    const bool top = TopRows() >= 0 && FMergeQueries.empty() && !OrderByExistingIndex();
    const bool queued = !Distinct && !top && QueuesRows(Run);
    // Nothing looks rows up in the result while plain rows are made. Where
    // set operations follow, their rows are stored without keys too, and
    // the keys of all built once after them (MergeResults).
    const bool keysAfterMerge = queued && !FMergeQueries.empty();
    std::optional<TDeferredKeys> deferred;
    if (keysAfterMerge) {
        FMergeAppends = std::make_unique<TDeferredKeys>(result, true);
        Run.Appends = FMergeAppends.get();
        StartMergeRowFeed(Run);
    } else {
        deferred.emplace(result, !Distinct && !top);
        if (!Distinct && !top) Run.Appends = &*deferred;
    }
    // The set operations match the rows of this result by their hashes, and
    // an INTO table keeps them as any table does; DISTINCT takes its own.
    Run.HashRows = !FMergeQueries.empty() || !ResultTableName().empty();
    const bool completed = ForEachCandidateRow(Run, [&] {
        uint8_t* row = Run.Row.data();
        if (keepIDs) PutRecordID(GetRecordID(DriverTable()->CurRecordBuffer()), row);
        // Equal rows are equal byte for byte: 'x' and 'X' are two rows.
        if (Distinct) {
            SetCanonicalRowHash(result.Layout(), row, Run.Image);
            if (result.ExactFind(row, nullptr)) return;
        }
        if (top)
            AddTopRow(Run, row, Run.Blobs);
        else if (queued)
            QueueRow(Run, row);
        else
            AppendResultRow(Run, row, Run.Blobs);
    });
    // Also after an abort: the rows made so far are the result.
    AppendQueuedRows(Run);
    Run.Appends = nullptr;
    Run.HashRows = true;
    FMergeRowsFed = keysAfterMerge && (Run.MergeRows != nullptr || !MergeMatchesRows());
    Run.MergeRows = nullptr;
    if (deferred) deferred->Build();
    if (Distinct) TrimToTopRows(Run);
    return completed;
}

void TDataQuery::AddTopRow(TCannedRun& Run, uint8_t* Row, const std::vector<TBlobValue>& Blobs) {
    TDataCursor& result = Run.Result;
    TIndexSwitch primary(result, 0);
    if (result.RecordCount() < TopRows()) {
        AppendResultRow(Run, Row, Blobs);
        return;
    }
    const auto keyCount = static_cast<int32_t>(OrderedResult() ? FOrderByFields.size() : 0);
    if (TopRows() <= 0 || keyCount == 0) return;
    result.CompareFind(Row, keyCount);
    if (result.RecordNumber() > TopRows()) return;
    AppendResultRow(Run, Row, Blobs);
    DeleteLastRow(result, Run.GroupRow.data());
}

void TDataQuery::TrimToTopRows(TCannedRun& Run) {
    if (TopRows() < 0 || !FMergeQueries.empty()) return;
    TDataCursor& result = Run.Result;
    TIndexSwitch primary(result, 0);
    while (result.RecordCount() > TopRows())
        DeleteLastRow(result, Run.GroupRow.data());
}

bool TDataQuery::GenerateGroupedResult(TCannedRun& Run) {
    TDataCursor& result = Run.Result;
    // Groups are looked up and summed in memory, and written to the table
    // when the memory held reaches its limit and at the end; a later
    // candidate of a written group reads it back.
    std::vector<const TFieldDefinition*> groupFields;
    for (const auto& item : FGroupByFields)
        groupFields.push_back(Run.Fields[item->FieldNum() - 1]);
    TGroupTable groups(result, groupFields, LocaleID());
    const size_t limit = FGroupCacheLimit > 0
                             ? FGroupCacheLimit
                             : std::max<size_t>(64, (size_t{64} << 20) / (result.RecordSize() + 128));
    const auto groupCount = static_cast<int32_t>(FGroupByFields.size());
    // Grouped rows carry a row hash only where a reader of the hashes (set
    // operations, an INTO table) comes after them, as plain rows do.
    Run.HashRows = !FMergeQueries.empty() || !ResultTableName().empty();
    struct THashRowsReset {
        TCannedRun& Run;
        ~THashRowsReset() { Run.HashRows = true; }
    } hashRowsReset{Run};
    bool written = false;
    const auto writeGroups = [&] {
        // The first write meets an empty table and looks nothing up in it:
        // its rows go in without keys and the indexes are built from them
        // in one pass, rather than with a descent per row. A few rows are
        // cheaper to key one by one.
        // The keys gathered as the rows go in are the primary index's: loaded
        // from them, sorted, the primary gives its key order to the GROUP BY
        // index, which then needs no sort of its own.
        std::optional<TIndexSwitch> onPrimary;
        std::optional<TDeferredKeys> deferred;
        if (!written && groups.Size() >= kFewGroups) {
            onPrimary.emplace(result, 0);
            deferred.emplace(result, true);
        }
        struct TAppendsReset {
            TCannedRun& Run;
            ~TAppendsReset() { Run.Appends = nullptr; }
        } reset{Run};
        Run.Appends = deferred ? &*deferred : nullptr;
        groups.ForEach([&](TGroup& Group) {
            if (!Group.Stored) {
                AppendResultRow(Run, Group.Row.data(), Group.Blobs);
                return;
            }
            if (!result.Find(false, Group.Row.data(), groupCount, false, 0, nullptr) ||
                result.GetCurrentRecord(Run.GroupRow.data(), true) != 0)
                ExecuteError("Internal error: grouped row not found");
            bool blobs = false;
            for (size_t i = 0; i < Group.Blobs.size(); ++i) {
                if (Run.Fields[i]->DataType != dtBlob) continue;
                const uint16_t position = FResultFields[i]->ResultNum();
                if (Group.Blobs[i]) {
                    result.WriteWholeBlob(position, Group.Row.data(),
                                          reinterpret_cast<const uint8_t*>(Group.Blobs[i]->data()),
                                          Group.Blobs[i]->size());
                    blobs = true;
                } else {
                    result.Layout().PutPhysicalField(position, Group.Row.data(), nullptr);
                }
            }
            result.ModifyRecord(Group.Row.data(), true, true, true);
            if (blobs) result.FreeAllBlobs();
        });
        Run.Appends = nullptr;
        if (deferred) {
            deferred->Build();
            // The rows came in without the cursor seeing them.
            result.ForceRefresh();
        }
        groups.Clear();
        written = true;
    };
    const bool completed = ForEachCandidateRow(Run, [&] {
        if (TGroup* found = groups.Find(Run.Row.data())) {
            AccumulateGroupRow(Run, found->Row.data(), found->Blobs);
            return;
        }
        if (groups.Size() >= limit) writeGroups();
        TGroup group;
        if (written && result.Find(false, Run.Row.data(), groupCount, false, 0, Run.GroupRow.data())) {
            group.Row = Run.GroupRow;
            group.Blobs.resize(FResultFields.size());
            for (size_t i = 0; i < FResultFields.size(); ++i)
                if (Run.Fields[i]->DataType == dtBlob && group.Row[Run.Fields[i]->Offset] != 0) {
                    const std::vector<uint8_t> bytes =
                        result.ReadWholeBlob(FResultFields[i]->ResultNum(), group.Row.data(), true);
                    group.Blobs[i] = std::string(bytes.begin(), bytes.end());
                }
            group.Stored = true;
            AccumulateGroupRow(Run, group.Row.data(), group.Blobs);
        } else {
            group.Row = Run.Row;
            group.Blobs = Run.Blobs;
        }
        groups.Add(std::move(group));
    });
    writeGroups();
    if (!completed) return false;
    if (HasRunSums()) ApplyRunningSums(Run);
    FinishGroupedRows(Run);
    TrimToTopRows(Run);
    return true;
}

bool TDataQuery::GenerateSingleRowResult(TCannedRun& Run) {
    if (SimpleFunctionResult() && ScanExpressionTokens() == nullptr && TempScanExpressionTokens() == nullptr)
        return GenerateSimpleFunctionResult(Run);
    bool any = false;
    std::vector<TBlobValue> groupBlobs(FResultFields.size());
    const bool completed = ForEachCandidateRow(Run, [&] {
        if (!any) {
            Run.GroupRow = Run.Row;
            groupBlobs = Run.Blobs;
            any = true;
        } else {
            AccumulateGroupRow(Run, Run.GroupRow.data(), groupBlobs);
        }
    });
    if (!completed) return false;
    if (!any) {
        // No rows: every count is 0, every other value NULL.
        Run.Result.Layout().InitRecord(Run.GroupRow.data());
        uint8_t zero[4] = {};
        for (size_t i = 0; i < FResultFields.size(); ++i)
            if (FResultFields[i]->CalculationType() == rcCount)
                Run.Result.Layout().PutPhysicalField(FResultFields[i]->ResultNum(), Run.GroupRow.data(),
                                                     zero);
    }
    FinishAggregates(Run, Run.GroupRow.data());
    EvaluateAggregateExpressions(Run, Run.GroupRow.data());
    AppendResultRow(Run, Run.GroupRow.data(), groupBlobs);
    return true;
}

bool TDataQuery::GenerateSimpleFunctionResult(TCannedRun& Run) {
    const TResultField& column = *FResultFields.front();
    TSourceTable& driver = *DriverTable();
    TDataCursor& cursor = *driver.DataCursor();
    Run.Result.Layout().InitRecord(Run.Row.data());
    if (column.CountAll()) {
        // The count of the filtered table: no row is read.
        uint8_t count[4];
        PutLE<int32_t>(count, cursor.RecordCount());
        Run.Result.Layout().PutPhysicalField(column.ResultNum(), Run.Row.data(), count);
    } else {
        // The first non-NULL value from the end of an index that gives it;
        // the driver reads in physical order again afterwards.
        cursor.SetIndexPos(SimpleFunctionIndexPos());
        try {
            const bool descending =
                cursor.GetIndexDefinition(SimpleFunctionIndexPos()).KeyDescendingFields[0];
            const bool forward = (column.CalculationType() == rcMin) != descending;
            const TFieldDefinition& source = cursor.Layout().GetPhysicalFieldDefinition(column.FieldNum());
            for (bool more = forward ? driver.FirstRecordRead() : driver.LastRecordRead(); more;
                 more = forward ? driver.NextRecordRead() : driver.PriorRecordRead()) {
                if (driver.CurRecordBuffer()[source.Offset] == 0) continue;
                bool blank = true;
                cursor.Layout().GetPhysicalField(column.FieldNum(), driver.CurRecordBuffer(),
                                                 Run.Value.data(), blank);
                StoreColumnValue(Run, 0, source.DataType, Run.Value.data());
                break;
            }
        } catch (...) {
            cursor.SetIndexPos(TDataCursor::PhysicalIndexPos);
            throw;
        }
        cursor.SetIndexPos(TDataCursor::PhysicalIndexPos);
    }
    AppendResultRow(Run, Run.Row.data(), Run.Blobs);
    return true;
}

void TDataQuery::GenerateIdentityResult(TCannedRun& Run) {
    Run.Result.Layout().InitRecord(Run.Row.data());
    uint8_t identity[4];
    PutLE<int32_t>(identity, DataSession().SessionLastAutoInc());
    Run.Result.Layout().PutPhysicalField(1, Run.Row.data(), identity);
    AppendResultRow(Run, Run.Row.data(), Run.Blobs);
}

} // namespace velqor
