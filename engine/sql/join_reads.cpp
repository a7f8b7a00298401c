#include "engine/sql/join_reads.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_table.h"

namespace velqor {

namespace {

// The share of the table's records its filters let through.
double PassingShare(const TDataCursor& Cursor) {
    const int32_t total = Cursor.TotalRecordCount();
    if (total <= 0) return 1;
    return std::min(1.0, static_cast<double>(Cursor.RecordCount()) / total);
}

// Reads below Table when Rows of its rows reach its joins.
double ReadsBelow(TSourceTable& Table, double Rows) {
    double reads = 0;
    for (const auto& join : Table.Joins()) {
        TSourceTable& target = *join->TargetTable();
        const double read = Rows * JoinProbeReads(*join);
        // A filter-read join reads the target through its filters already;
        // an index-read one meets them after the keys.
        const bool byIndex = join->JoinTokens() != nullptr && join->JoinOptimizeLevel() != olNone;
        double reaching = byIndex ? read * PassingShare(*target.DataCursor()) : read;
        if (join->JoinType() == jtLeftOuter) reaching = std::max(reaching, Rows);
        reads += read + ReadsBelow(target, reaching);
    }
    return reads;
}

void CollectTables(TSourceTable& Table, std::vector<TSourceTable*>& Tables) {
    Tables.push_back(&Table);
    for (const auto& join : Table.Joins())
        CollectTables(*join->TargetTable(), Tables);
}

} // namespace

double JoinProbeReads(TJoin& Join) {
    TSourceTable& source = Join.SourceTable();
    TDataCursor& target = *Join.TargetTable()->DataCursor();
    const double filtered = target.RecordCount();
    // No condition, or one no index serves: the target's filtered records.
    if (Join.JoinTokens() == nullptr || Join.JoinOptimizeLevel() == olNone) return filtered;
    TDataCursor& cursor = *source.DataCursor();
    TDataQuery& query = source.DataQuery();
    double keys = 0;
    int samples = 0;
    for (const bool first : {true, false}) {
        uint8_t* row = source.CurRecordBuffer();
        if (first)
            cursor.SetToBegin();
        else
            cursor.SetToEnd();
        const int32_t read = first ? cursor.GetNextRecord(row) : cursor.GetPriorRecord(row);
        if (read != TDataCursor::NavOk) break;
        TExpTokenPtr filter(Join.BuildNextJoinFilter(Join.JoinTokens(), &query, &TDataQuery::EvaluateField,
                                                     query.LocaleID()));
        if (!filter) break;
        target.GetExpressionOptimizeLevel(filter.get(), true);
        keys += filter->OptimizeCount;
        ++samples;
    }
    // Even a value no key holds costs its seek.
    return samples == 0 ? 1 : std::max(1.0, keys / samples);
}

double EstimatedJoinReads(TSourceTable& Driver) {
    std::vector<TSourceTable*> tables;
    CollectTables(Driver, tables);
    std::vector<std::vector<uint8_t>> rows;
    for (TSourceTable* table : tables)
        rows.emplace_back(table->CurRecordBuffer(),
                          table->CurRecordBuffer() + table->DataCursor()->RecordSize());
    const double driverRows = Driver.DataCursor()->RecordCount();
    const double reads = driverRows + ReadsBelow(Driver, driverRows);
    for (size_t i = 0; i < tables.size(); ++i)
        std::copy(rows[i].begin(), rows[i].end(), tables[i]->CurRecordBuffer());
    return reads;
}

} // namespace velqor
