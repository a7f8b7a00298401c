// UNION, INTERSECT and EXCEPT: the rows of every merge query are brought
// into the owner's canned result table, in statement order, and matched
// with its rows by their record hash: in memory while the rows fit the
// engine's merge buffer (merge_in_memory.cpp), else through a temporary
// index on that hash ("Merge") in the table's files. The hash is taken from
// the canonical image of a row (visible values only), for the owner's rows
// and the merged ones alike, so that equal rows always meet.

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_buffer.h"
#include "engine/sql/data_query.h"
#include "engine/sql/merge_kinds.h"
#include "engine/sql/row_hash.h"
#include "engine/storage/field_definition_format.h"
#include "engine/support/field_conversion.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

constexpr const char* kMergeIndexName = "Merge";
constexpr const char* kIntersectMarkName = "Sys__Intersect__Mark";

size_t VisibleColumnCount(const TDataQuery& Query) {
    return static_cast<size_t>(std::count_if(Query.ResultFields().begin(), Query.ResultFields().end(),
                                             [](const auto& field) { return !field->IsHidden(); }));
}

// The row with what its visible values do not show cleared: the bytes of a
// NULL value and those after a text's end.
void CanonicalizeRow(const TRecordLayout& Layout, uint8_t* Row) {
    for (uint16_t pos = 1; pos <= Layout.PhysicalFieldCount(); ++pos) {
        const TFieldDefinition& field = Layout.GetPhysicalFieldDefinition(pos);
        if (field.Hidden || field.DataType == dtBlob || field.DataSize == 0) continue;
        uint8_t* value = Row + field.Offset + 1;
        if (Row[field.Offset] == 0) {
            std::memset(value, 0, field.DataSize);
        } else if (field.DataType == dtString) {
            const size_t length = strnlen(reinterpret_cast<const char*>(value), field.DataSize);
            std::memset(value + length, 0, field.DataSize - length);
        }
    }
}

// Keeps the result table's range on the rows whose key equals Row's while
// it lives.
struct TEqualRowsRange {
    TEqualRowsRange(TDataCursor& Result, uint8_t* Row) : Cursor(Result) {
        Cursor.SetRange(false, Row, 1, Row, 1);
    }
    ~TEqualRowsRange() { Cursor.ResetRange(); }
    TEqualRowsRange(const TEqualRowsRange&) = delete;
    TEqualRowsRange& operator=(const TEqualRowsRange&) = delete;
    TDataCursor& Cursor;
};

} // namespace

uint16_t TDataQuery::IntersectMarkFieldNum() const {
    const TRecordLayout& layout = ResultTable()->Layout();
    const uint16_t last = layout.PhysicalFieldCount();
    if (last == 0 || layout.GetPhysicalFieldDefinition(last).FieldName.rfind(kIntersectMarkName, 0) != 0)
        return 0;
    return last;
}

void TDataQuery::MergeResults() {
    if (FMergeQueries.empty()) return;
    TDataCursor& result = *ResultTable();
    // Rows stored without their keys are left alone until the keys are in;
    // the merge through the index needs them from the start.
    if (FMergeAppends && !MergeFitsInMemory()) BuildMergeKeys();
    if (!FMergeAppends) result.Refresh();
    std::vector<uint8_t> row(result.RecordSize()), found(result.RecordSize());
    // The owner's rows may keep the record IDs of their source rows; merged
    // rows take new ones beyond them, so that no two rows share a key of
    // the unique primary index.
    result.SetSuppressRecordIDs(false);
    if (MergeFitsInMemory()) {
        MergeInMemory(row);
    } else {
        FMergeRowsFed = false;
        MergeThroughIndex(row, found);
    }
    if (TopRows() >= 0) KeepTopRows(row);
}

void TDataQuery::MergeThroughIndex(std::vector<uint8_t>& Row, std::vector<uint8_t>& Found) {
    struct TMergeIndexGuard {
        TDataQuery& Query;
        ~TMergeIndexGuard() {
            try {
                Query.DropMergeIndex();
            } catch (...) {
                // The failure that ended the merge is the one reported.
            }
        }
    } guard{*this};
    const TMergeType last = FMergeQueries.back()->MergeType();
    for (size_t i = 0; i < FMergeQueries.size(); ++i) {
        TDataQuery& merge = *FMergeQueries[i];
        const TMergeType type = merge.MergeType();
        if (type != mtUnionAll || last != mtUnionAll) {
            RehashResultRows(Row);
            AddMergeIndex(type);
        }
        MergeQueryRows(merge, Row, Found);
        if (IsIntersectMerge(type)) {
            // Every INTERSECT starts from unmarked rows, whatever comes
            // between it and the one before; after the last one the marks
            // matter no more.
            const bool another =
                std::any_of(FMergeQueries.begin() + static_cast<ptrdiff_t>(i) + 1, FMergeQueries.end(),
                            [](const auto& later) { return IsIntersectMerge(later->MergeType()); });
            DeleteUnmarkedRows(Row, another);
        }
        DropMergeIndex();
    }
}

void TDataQuery::MergeQueryRows(TDataQuery& Merge, std::vector<uint8_t>& Row, std::vector<uint8_t>& Found) {
    TDataCursor& result = *ResultTable();
    TDataCursor& source = *Merge.ResultTable();
    const TMergeType type = Merge.MergeType();
    std::vector<uint8_t> sourceRow(source.RecordSize()), value(MergeValueBufferSize);
    source.SetToBegin();
    while (source.GetNextRecord(sourceRow.data()) == 0) {
        if (GetRecordStatus(sourceRow.data()) != 0) continue;
        result.Layout().InitRecord(Row.data());
        CopyMergedColumns(Merge, sourceRow.data(), Row.data(), value);
        if (type == mtUnionAll) {
            result.AppendRecord(Row.data(), false, true, true, true, false);
            if (result.Layout().BlobFieldCount() > 0) result.FreeAllBlobs();
            continue;
        }
        PutRecordHash(CanonicalRowHash(result.Layout(), Row.data()), Row.data());
        const bool present = result.ExactFind(Row.data(), Found.data());
        switch (type) {
        case mtUnion:
            if (!present) result.AppendRecord(Row.data(), false, false, true, true, false);
            break;
        case mtIntersect:
        case mtIntersectAll:
            if (present) MarkIntersectRow(Row.data(), Found.data(), type == mtIntersectAll);
            break;
        case mtExcept:
            if (present) result.DeleteRecord(Found.data(), false);
            break;
        case mtExceptAll:
            if (present) DeleteFirstEqualRow(Row.data(), Found.data());
            break;
        default:
            break;
        }
        if (result.Layout().BlobFieldCount() > 0) result.FreeAllBlobs();
    }
}

void TDataQuery::CopyMergedColumns(TDataQuery& Merge, const uint8_t* Source, uint8_t* Row,
                                   std::vector<uint8_t>& Value) {
    TDataCursor& result = *ResultTable();
    TDataCursor& source = *Merge.ResultTable();
    const size_t count = std::min(VisibleColumnCount(Merge), VisibleColumnCount(*this));
    for (uint16_t pos = 1; pos <= count; ++pos) {
        const TFieldDefinition& from = source.Layout().GetFieldDefinitionByPos(pos);
        const TFieldDefinition& to = result.Layout().GetFieldDefinitionByPos(pos);
        bool blank = false;
        source.Layout().GetField(pos, Source, nullptr, blank);
        if (blank) continue;
        if (to.DataType == dtBlob) {
            // Only rows that are added carry their BLOBs; the look-ups
            // never compare them.
            if (Merge.MergeType() != mtUnion && Merge.MergeType() != mtUnionAll) continue;
            const std::vector<uint8_t> bytes = source.ReadWholeBlob(pos, Source, false);
            result.WriteWholeBlob(to.FieldNum, Row, bytes.data(), bytes.size());
            continue;
        }
        std::fill(Value.begin(), Value.end(), 0);
        source.Layout().GetField(pos, Source, Value.data(), blank);
        const bool convert =
            from.DataType != to.DataType || (to.DataType == dtBCD && from.DataDecimals != to.DataDecimals);
        if (convert && !ConvertFieldValue(from.DataType, from.DataSize, from.DataDecimals, to.DataType,
                                          to.DataSize, to.DataDecimals, Value.data()))
            ExecuteError(
                "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation");
        result.Layout().PutField(pos, Row, Value.data());
    }
}

void TDataQuery::MarkIntersectRow(uint8_t* Row, uint8_t* Found, bool All) {
    TDataCursor& result = *ResultTable();
    const uint16_t mark = IntersectMarkFieldNum();
    const auto unmarked = [&](const uint8_t* Record) {
        bool blank = false;
        result.Layout().GetPhysicalField(mark, Record, nullptr, blank);
        return blank;
    };
    const auto setMark = [&] {
        result.GetCurrentRecord(Found, true);
        const uint8_t on[2] = {1, 0};
        result.Layout().PutPhysicalField(mark, Found, on);
        result.ModifyRecord(Found, true, false, true);
    };
    if (mark == 0) return;
    if (!All) {
        if (unmarked(Found)) setMark();
        return;
    }
    TEqualRowsRange range(result, Row);
    result.SetToBegin();
    while (result.GetNextRecord(Found) == 0)
        if (unmarked(Found)) {
            setMark();
            break;
        }
}

// The seek that found an equal row may land on any of several; the one
// taken is the first in the index's order, the one with the lowest record
// ID, as the in-memory merge takes it.
void TDataQuery::DeleteFirstEqualRow(uint8_t* Row, uint8_t* Found) {
    TDataCursor& result = *ResultTable();
    TEqualRowsRange range(result, Row);
    result.SetToBegin();
    if (result.GetNextRecord(Found) == 0) result.DeleteRecord(Found, false);
}

void TDataQuery::DeleteUnmarkedRows(std::vector<uint8_t>& Row, bool ClearMarks) {
    TDataCursor& result = *ResultTable();
    const uint16_t mark = IntersectMarkFieldNum();
    if (mark == 0) return;
    // Physical order keeps its place across deletions.
    result.SetIndexPos(TDataCursor::PhysicalIndexPos);
    result.SetToBegin();
    while (result.GetNextRecord(Row.data()) == 0) {
        bool blank = false;
        result.Layout().GetPhysicalField(mark, Row.data(), nullptr, blank);
        if (blank) {
            result.DeleteRecord(Row.data(), false);
            continue;
        }
        if (!ClearMarks) continue;
        result.GetCurrentRecord(Row.data(), true);
        result.Layout().PutPhysicalField(mark, Row.data(), nullptr);
        result.ModifyRecord(Row.data(), true, false, true);
    }
}

// A row changed after it was added (a group row, a marked row) carries the
// hash of its stored bytes; rewritten as its canonical image, the change
// gives it the canonical hash that the look-ups compute.
void TDataQuery::RehashResultRows(std::vector<uint8_t>& Row) {
    TDataCursor& result = *ResultTable();
    result.SetIndexPos(TDataCursor::PhysicalIndexPos);
    result.SetToBegin();
    while (result.GetNextRecord(Row.data()) == 0) {
        const TMD5Digest hash = CanonicalRowHash(result.Layout(), Row.data());
        if (hash == GetRecordHash(Row.data())) continue;
        result.GetCurrentRecord(Row.data(), true);
        CanonicalizeRow(result.Layout(), Row.data());
        result.ModifyRecord(Row.data(), true, false, true);
    }
}

void TDataQuery::KeepTopRows(std::vector<uint8_t>& Row) {
    TDataCursor& result = *ResultTable();
    result.SetIndexPos(0);
    // Rows appended since the order was last set are not in the cursor's
    // view of it yet: after an empty start it would see no rows at all.
    result.ForceRefresh();
    // The result has no filters of its own here; its visible count lags
    // behind deletions until the cursor is refreshed.
    while (result.TotalRecordCount() > TopRows()) {
        result.SetToEnd();
        if (result.GetPriorRecord(Row.data()) != 0) break;
        result.DeleteRecord(Row.data(), false);
    }
}

void TDataQuery::AddMergeIndex(TMergeType MergeType) {
    TIndexDefinition index;
    index.IndexName = kMergeIndexName;
    index.KeyUnique = IsDistinctMerge(MergeType);
    index.KeyCompressionType = icDuplicateByte;
    index.NoKeyStatistics = true;
    index.KeyFields[0] = RecordHashFieldNum;
    index.KeyFieldCount = 1;
    TDataCursor& result = *ResultTable();
    result.AddSecondaryIndex(index, true);
    result.SetIndexName(kMergeIndexName);
}

void TDataQuery::DropMergeIndex() {
    TDataCursor& result = *ResultTable();
    if (!result.IndexExists(kMergeIndexName)) return;
    result.DeleteIndex(kMergeIndexName);
    result.SetIndexPos(0);
}

} // namespace velqor
