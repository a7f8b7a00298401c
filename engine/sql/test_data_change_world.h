#pragma once
// Test helper: a world of tables on which INSERT, UPDATE, DELETE and the
// transaction statements run, and the rows a table holds afterwards.

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "engine/sql/test_sql_tables.h"

namespace velqor::testing {

class TDataChangeWorld : public TSqlTableWorld {
  public:
    // Prepares and runs the text; the rows it affected.
    int32_t Execute(const std::string& Text, const TStatementParameters& Params = {}) {
        return Run(Prepare(Text), Params);
    }
    static int32_t Run(TQueryStatement& Statement, const TStatementParameters& Params = {},
                       std::string* Plan = nullptr) {
        TDataCursor* result = nullptr;
        std::string plan;
        Statement.ExecuteStatement(result, Params, Plan != nullptr, plan, false, false, false);
        if (Plan != nullptr) *Plan = plan;
        return Statement.RowsAffected();
    }
    // What running the text raises: the code and the error's own message.
    TRaised ExecuteError(const std::string& Text) {
        try {
            Execute(Text);
        } catch (const EVELQOREngineError& e) {
            return {e.ErrorCode, e.ErrorMessage, e.ErrorLine, e.ErrorColumn};
        }
        return {};
    }
    // Every row of the table, sorted: tables compare as multisets.
    std::vector<TRow> Rows(const std::string& Table) {
        TDataCursor cursor(*Database);
        cursor.SetTableName(Table);
        cursor.OpenCursor();
        std::vector<TRow> rows = ReadRows(cursor);
        cursor.CloseCursor();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // An index on the table's column (1-based): unique, or the primary one.
    void AddIndex(const std::string& Table, uint16_t Column, bool Unique, bool Primary = false) {
        TDataCursor cursor(*Database);
        cursor.SetTableName(Table);
        cursor.SetExclusive(true);
        cursor.OpenCursor();
        TIndexDefinition index;
        index.IndexName = Primary ? std::string() : "Key" + std::to_string(Column);
        index.KeyFields[0] = Column;
        index.KeyFieldCount = 1;
        index.KeyUnique = Unique;
        if (Primary)
            cursor.AddPrimaryIndex(index, false);
        else
            cursor.AddSecondaryIndex(index, false);
        cursor.CloseCursor();
    }
};

} // namespace velqor::testing
