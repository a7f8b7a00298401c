#pragma once
// Test helper: joined SELECTs over small tables of integer and text
// columns, their join tree described, and their candidate rows read
// straight through the join readers (the columns of the select list taken
// from the current rows of their tables), as the result generation reads
// them.

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/sql/data_query.h"
#include "engine/sql/test_sql_tables.h"

namespace velqor::testing {

class TJoinWorld : public TSqlTableWorld {
  public:
    TJoinWorld() { WantLiveResult = false; }

    // A table of integer columns named as given, the first one indexed
    // when Indexed, filled with the rows.
    void IntegerTable(const std::string& Name, const std::vector<std::string>& Columns,
                      const std::vector<std::vector<int>>& Rows, std::vector<std::vector<int>> Indexes = {}) {
        std::vector<TColumnSpec> specs;
        for (const std::string& column : Columns)
            specs.push_back({column, dtInteger});
        CreateTable(Name, specs, Indexes);
        std::vector<TRow> rows;
        for (const auto& values : Rows) {
            TRow row;
            for (int value : values)
                row.push_back(TCell::Of(value));
            rows.push_back(row);
        }
        Insert(Name, rows);
    }

    // The candidate rows of a prepared SELECT of plain columns, in the
    // order the joins give them: the WHERE passes and the join ordering of
    // one execution, then every candidate that passes the scan conditions.
    static std::vector<TRow> Candidates(TDataQuery& Query) {
        Query.ResetJoinsAndFilters();
        Query.ApplyWhereConditions(true);
        if (Query.JoinedResult()) Query.OptimizeJoinOrder();
        Query.ApplyWhereConditions(false);
        std::vector<TRow> rows;
        for (bool more = Query.FirstCandidate(); more; more = Query.NextCandidate())
            if (Query.CandidatePasses()) rows.push_back(CurrentRow(Query));
        return rows;
    }

    static TRow CurrentRow(const TDataQuery& Query) {
        TRow row;
        for (const auto& field : Query.ResultFields()) {
            const TSourceTable& table = *field->SourceTable();
            const TRecordLayout& layout = table.DataCursor()->Layout();
            const TFieldDefinition& definition = layout.GetPhysicalFieldDefinition(field->FieldNum());
            std::vector<uint8_t> value(std::max<size_t>(definition.DataSize, 8) + 1, 0);
            bool blank = false;
            layout.GetField(field->FieldNum(), table.CurRecordBuffer(), value.data(), blank);
            if (blank)
                row.push_back({});
            else if (definition.DataType == dtString)
                row.push_back(TCell::Of(std::string(reinterpret_cast<const char*>(value.data()))));
            else
                row.push_back(TCell::Of(GetLE<int32_t>(value.data())));
        }
        return row;
    }

    static std::vector<TRow> Sorted(std::vector<TRow> Rows) {
        std::sort(Rows.begin(), Rows.end());
        return Rows;
    }

    // Rows of integers, NULL written as kNull.
    static constexpr int kNull = -999999;
    static std::vector<TRow> IntRows(const std::vector<std::vector<int>>& Values) {
        std::vector<TRow> rows;
        for (const auto& values : Values) {
            TRow row;
            for (int value : values)
                row.push_back(value == kNull ? TCell{} : TCell::Of(value));
            rows.push_back(row);
        }
        return rows;
    }
};

// The driver a plan names last: after "Optimized Join Ordering" when the
// order changed, else the one written ("" when it names none).
inline std::string PlanDriver(const std::string& Plan) {
    const std::string marker = "The driver table is the ";
    const size_t at = Plan.rfind(marker);
    if (at == std::string::npos) return {};
    const size_t from = at + marker.size();
    return Plan.substr(from, Plan.find(' ', from) - from);
}

} // namespace velqor::testing
