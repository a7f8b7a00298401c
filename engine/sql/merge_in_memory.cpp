// UNION, INTERSECT and EXCEPT matched in memory: the owner's result rows
// go into a set by their canonical image, slot and record ID as its SELECT
// stores them (else they are read once from the table), and every merged
// row is looked up there. Rows added go to the result table, without keys
// where the owner's went in without them, the keys of all built at the
// end; rows that leave it are deleted by their slot, after the keys. Among equal rows, an
// operation picks the ones the temporary index of the other path would: the
// lowest slot where a unique index keeps one of them, the lowest record ID
// where a non-unique index hands them out in key order.

#include <algorithm>
#include <memory>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/deferred_keys.h"
#include "engine/cursor/record_buffer.h"
#include "engine/sql/data_query.h"
#include "engine/sql/merge_kinds.h"
#include "engine/sql/merge_row_set.h"
#include "engine/sql/row_hash.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/support/bytes.h"
#include "engine/support/md5_lanes.h"

namespace velqor {

namespace {

// The rows of every merge query, as many as a merge can hold.
size_t MergeQueryRowBound(const TDataQuery& Query) {
    size_t rows = 0;
    for (const auto& merge : Query.MergeQueries())
        rows += static_cast<size_t>(std::max(merge->ResultTable()->PhysicalRecordsUsed(), 0));
    return rows;
}

// The same with the owner's rows.
size_t MergedRowBound(const TDataQuery& Query) {
    return static_cast<size_t>(std::max(Query.ResultTable()->PhysicalRecordsUsed(), 0)) +
           MergeQueryRowBound(Query);
}

// Up to kMD5Lanes rows with their canonical images and hashes, whose MD5
// digests are taken side by side and stored in the rows.
class TPendingUnionRows {
  public:
    TPendingUnionRows(size_t RowSize, size_t ImageSize)
        : FRowSize(RowSize), FImageSize(ImageSize), FRows(RowSize * kMD5Lanes),
          FImages(RowSize > 0 ? ImageSize * kMD5Lanes : 0) {}

    size_t Count() const { return FCount; }
    bool Full() const { return FCount == kMD5Lanes; }
    uint8_t* Row(size_t I) { return FRows.data() + I * FRowSize; }
    const uint8_t* Image(size_t I) const { return FImages.data() + I * FImageSize; }
    uint64_t Hash(size_t I) const { return FHashes[I]; }
    void Clear() { FCount = 0; }

    // A waiting row has this image.
    bool Holds(uint64_t Hash, const uint8_t* Image) const {
        for (size_t i = 0; i < FCount; ++i)
            if (FHashes[i] == Hash && std::equal(Image, Image + FImageSize, this->Image(i))) return true;
        return false;
    }

    void Add(const uint8_t* Row, const uint8_t* Image, uint64_t Hash) {
        std::copy(Row, Row + FRowSize, this->Row(FCount));
        std::copy(Image, Image + FImageSize, FImages.data() + FCount * FImageSize);
        FHashes[FCount++] = Hash;
    }

    // Each row's record hash: the digest of its image.
    void Digest() {
        const uint8_t* images[kMD5Lanes];
        TMD5Digest digests[kMD5Lanes];
        for (size_t i = 0; i < FCount; ++i)
            images[i] = Image(i);
        MD5DigestsOfEqualLengthBuffers(images, FCount, FImageSize, digests);
        for (size_t i = 0; i < FCount; ++i)
            PutRecordHash(digests[i], Row(i));
    }

  private:
    size_t FRowSize;
    size_t FImageSize;
    std::vector<uint8_t> FRows;
    std::vector<uint8_t> FImages;
    uint64_t FHashes[kMD5Lanes] = {};
    size_t FCount = 0;
};

} // namespace

bool TDataQuery::MergeFitsInMemory() const {
    const int64_t limit = DataDirectory().DataEngine().MaxMergeBufferSize();
    const size_t perRow = TMergeRowSet::BytesPerRow(CanonicalImageSize(ResultTable()->Layout()));
    return limit > 0 && MergedRowBound(*this) * perRow <= static_cast<size_t>(limit);
}

bool TDataQuery::MergeMatchesRows() const {
    return std::any_of(FMergeQueries.begin(), FMergeQueries.end(),
                       [](const auto& merge) { return merge->MergeType() != mtUnionAll; });
}

void TDataQuery::StartMergeRowFeed(TCannedRun& Run) {
    Run.MergeRows = nullptr;
    if (!MergeMatchesRows()) return;
    const int64_t limit = DataDirectory().DataEngine().MaxMergeBufferSize();
    const size_t imageSize = CanonicalImageSize(ResultTable()->Layout());
    const size_t perRow = TMergeRowSet::BytesPerRow(imageSize);
    const size_t merged = MergeQueryRowBound(*this);
    // The owner's rows that keep the whole merge within the buffer, as
    // MergeFitsInMemory counts it.
    if (limit <= 0 || merged >= static_cast<size_t>(limit) / perRow) return;
    if (!FMergeRows) FMergeRows = std::make_unique<TMergeRowSet>(0);
    FMergeRows->Clear(imageSize);
    Run.MergeRows = FMergeRows.get();
    Run.MergeRowsRoom = static_cast<size_t>(limit) / perRow - merged;
    // Sized for as many of the owner's rows as its driver has candidates,
    // rather than grown (and rehashed) step by step.
    const TSourceTable* driver = DriverTable();
    const auto candidates =
        driver != nullptr ? static_cast<size_t>(std::max(driver->DataCursor()->RecordCount(), 0)) : 0;
    FMergeRows->Reserve(merged + std::min(candidates, Run.MergeRowsRoom));
}

void TDataQuery::BuildMergeKeys() {
    if (!FMergeAppends) return;
    const std::unique_ptr<TDeferredKeys> appends = std::move(FMergeAppends);
    appends->Build();
    // The rows came in without the cursor seeing them.
    ResultTable()->ForceRefresh();
}

void TDataQuery::MergeInMemory(std::vector<uint8_t>& Row) {
    TDataCursor& result = *ResultTable();
    std::vector<uint8_t> value(MergeValueBufferSize), image;
    std::vector<int32_t> slots;
    // Rows that only UNION ALLs bring in are never looked up.
    const bool matched = MergeMatchesRows();
    if (!FMergeRows) FMergeRows = std::make_unique<TMergeRowSet>(0);
    TMergeRowSet& rows = *FMergeRows;
    if (FMergeRowsFed) {
        // The owner's rows went into the set as they were stored.
        if (matched) rows.Reserve(MergedRowBound(*this));
    } else {
        BuildMergeKeys();
        rows.Clear(CanonicalImageSize(result.Layout()));
        result.SetIndexPos(TDataCursor::PhysicalIndexPos);
        if (matched) {
            rows.Reserve(MergedRowBound(*this));
            LoadMergeRows(rows, Row, image);
        }
    }
    FMergeRowsFed = false;
    for (const auto& merge : FMergeQueries) {
        const TMergeType type = merge->MergeType();
        if (IsDistinctMerge(type)) {
            rows.DropDuplicates(slots);
            for (const int32_t slot : slots)
                DeleteResultSlot(slot, Row);
        }
        MergeQueryRowsInMemory(*merge, rows, matched, Row, value, image);
        if (IsIntersectMerge(type)) {
            rows.DropUntaken(slots);
            for (const int32_t slot : slots)
                DeleteResultSlot(slot, Row);
        }
    }
    BuildMergeKeys();
    // Back on the primary index, with counts that see the rows added and
    // deleted.
    result.SetIndexPos(0);
    result.ForceRefresh();
}

void TDataQuery::LoadMergeRows(TMergeRowSet& Rows, std::vector<uint8_t>& Row, std::vector<uint8_t>& Image) {
    TDataCursor& result = *ResultTable();
    result.SetToBegin();
    while (result.GetNextRecord(Row.data()) == 0) {
        BuildCanonicalImage(result.Layout(), Row.data(), Image);
        Rows.Add(RowImageHash(Image.data(), Image.size()), Image.data(), result.PhysicalRecordNumber(),
                 GetRecordID(Row.data()));
    }
}

void TDataQuery::MergeQueryRowsInMemory(TDataQuery& Merge, TMergeRowSet& Rows, bool Matched,
                                        std::vector<uint8_t>& Row, std::vector<uint8_t>& Value,
                                        std::vector<uint8_t>& Image) {
    TDataCursor& result = *ResultTable();
    TDataCursor& source = *Merge.ResultTable();
    TRecordLayout& layout = result.Layout();
    const TMergeType type = Merge.MergeType();
    std::vector<uint8_t> sourceRow(source.RecordSize());
    uint64_t hash = 0;
    const auto append = [&](bool SetRecordHash) {
        if (FMergeAppends) {
            // Stored without keys, as the owner's rows were.
            if (SetRecordHash) PutRecordHash(layout.CalcRecordHash(Row.data()), Row.data());
            FMergeAppends->Append(Row.data());
        } else {
            result.AppendRecord(Row.data(), false, SetRecordHash, true, true, false);
            PutRecordID(GetRecordID(result.CurrentRecordBuffer()), Row.data());
        }
        if (Matched) Rows.Add(hash, Image.data(), GetRecordNo(Row.data()), GetRecordID(Row.data()));
    };
    // The UNION rows that stay wait here, in their order, to have their
    // digests taken side by side before they are stored.
    const bool batched = type == mtUnion && Matched && FMergeAppends && layout.BlobFieldCount() == 0;
    TPendingUnionRows pending(batched ? Row.size() : 0, CanonicalImageSize(layout));
    const auto storePending = [&] {
        pending.Digest();
        for (size_t i = 0; i < pending.Count(); ++i) {
            uint8_t* row = pending.Row(i);
            FMergeAppends->Append(row);
            Rows.Add(pending.Hash(i), pending.Image(i), GetRecordNo(row), GetRecordID(row));
        }
        pending.Clear();
    };
    source.SetToBegin();
    while (source.GetNextRecord(sourceRow.data()) == 0) {
        if (GetRecordStatus(sourceRow.data()) != 0) continue;
        layout.InitRecord(Row.data());
        CopyMergedColumns(Merge, sourceRow.data(), Row.data(), Value);
        if (Matched) {
            BuildCanonicalImage(layout, Row.data(), Image);
            hash = RowImageHash(Image.data(), Image.size());
        }
        switch (type) {
        case mtUnionAll:
            append(true);
            break;
        case mtUnion:
            if (Rows.Contains(hash, Image.data())) break;
            if (batched) {
                if (pending.Holds(hash, Image.data())) break;
                pending.Add(Row.data(), Image.data(), hash);
                if (pending.Full()) storePending();
                break;
            }
            // Only a row that stays pays for the digest it is stored with.
            PutRecordHash(CanonicalImageDigest(Image), Row.data());
            append(false);
            break;
        case mtIntersect:
        case mtIntersectAll:
            if (const int32_t row = Rows.NextOpen(hash, Image.data()); row >= 0) Rows.Take(row);
            break;
        case mtExcept:
        case mtExceptAll:
            if (const int32_t row = Rows.NextOpen(hash, Image.data()); row >= 0) {
                DeleteResultSlot(Rows.Slot(row), Row);
                Rows.Drop(row);
            }
            break;
        default:
            break;
        }
        if (layout.BlobFieldCount() > 0) result.FreeAllBlobs();
    }
    if (batched) storePending();
}

void TDataQuery::DeleteResultSlot(int32_t Slot, std::vector<uint8_t>& Row) {
    TDataCursor& result = *ResultTable();
    if (FMergeAppends) {
        // A deletion takes the row's keys out of the indexes: they go in
        // first, and the rest of the merge keeps them up to date.
        BuildMergeKeys();
        result.SetIndexPos(TDataCursor::PhysicalIndexPos);
    }
    uint8_t bookmark[4];
    PutLE<int32_t>(bookmark, Slot);
    if (!result.SetToBookmark(bookmark, false, true)) {
        // Rows appended since the cursor last looked are not in its view of
        // the table yet.
        result.ForceRefresh();
        if (!result.SetToBookmark(bookmark, false, true))
            ExecuteError("Internal error: a row of a UNION, INTERSECT, or EXCEPT operation was lost");
    }
    result.DeleteRecord(Row.data(), false);
}

} // namespace velqor
