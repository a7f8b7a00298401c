// One execution of a prepared query. A live SELECT places its WHERE
// conditions as filters on the table's cursor, which is then the result; a
// canned one fills its result table (canned_execution.cpp). Data changes
// and transaction statements run in their own files.

#include <chrono>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_read_hold.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/field_definition_format.h"

namespace velqor {

namespace {

int64_t TickCountMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A canned SELECT reads each table's rows only to build its own: where an
// index key holds every field it reads of a table, the rows come from the
// key. Those are the fields its columns were bound to, the result columns
// that copy a stored field, and the record ID that a one-table result keeps.
void ReadRowsFromKeys(const std::vector<std::unique_ptr<TSourceTable>>& Tables,
                      const std::vector<std::unique_ptr<TResultField>>& Columns) {
    for (const auto& table : Tables) {
        if (table->DataCursor() == nullptr) continue;
        std::vector<uint16_t> fields = table->FieldsRead();
        for (const auto& column : Columns)
            if (column->SourceTable() == table.get() && !column->IsExpression() && !column->CountAll())
                fields.push_back(column->FieldNum());
        if (Tables.size() == 1) fields.push_back(RecordIDFieldNum);
        table->DataCursor()->SetKeyReadFields(std::move(fields), table.get());
    }
}

// A live SELECT hands out its table's records as they are read: where the
// key of the index it reads holds every column it maps, and every field its
// filters test, the records come from the keys. The record ID goes with
// them, as it does with a record read.
void ReadLiveRowsFromKeys(TDataCursor& Cursor, const TSourceTable& Driver,
                          const std::vector<std::unique_ptr<TResultField>>& Columns) {
    std::vector<uint16_t> fields{RecordIDFieldNum};
    for (const auto& column : Columns) {
        // An expression column reads fields the mapping does not name.
        if (column->IsExpression() || column->SourceTable() != &Driver) {
            Cursor.ClearKeyReadFields();
            return;
        }
        fields.push_back(column->FieldNum());
    }
    Cursor.SetKeyReadFields(std::move(fields), &Driver);
}

} // namespace

bool TDataQuery::ExecuteQuery(TDataCursor*& ResultSet) {
    ResultSet = nullptr;
    if (IsDefinitionStatement()) {
        ExecuteDefinition();
        return true;
    }
    const bool dataChange = IsDataChangeOrTransaction();
    if (!dataChange && QueryType() != estSelect)
        ExecuteError("Only SELECT statements can be executed so far");
    // A statement that was only parsed has no result to fill.
    if (!dataChange && ResultTable() == nullptr) ExecuteError("The statement has not been prepared");
    const int64_t start = TickCountMilliseconds();
    // A SELECT reads each of its tables in one state, from the first read
    // to the end of the execution; its sub-queries and merge queries too
    // where they read the same tables.
    TTableReadHold hold;
    if (!dataChange)
        for (const auto& table : FSourceTables)
            if (table->DataCursor() != nullptr) hold.Add(*table->DataCursor());
    PlanHeader();
    // Sub-queries and merge queries run first; an abort in one of them
    // ends the statement.
    bool completed = true;
    for (const auto& query : FSubQueries) {
        TDataCursor* unused = nullptr;
        if (completed) completed = query->ExecuteQuery(unused);
    }
    for (const auto& query : FMergeQueries) {
        TDataCursor* unused = nullptr;
        if (completed) completed = query->ExecuteQuery(unused);
    }
    if (completed) {
        if (dataChange)
            completed = ExecuteDataChange();
        else if (LiveResult())
            ExecuteLiveSelect();
        else {
            ReadRowsFromKeys(FSourceTables, FResultFields);
            completed = ExecuteCannedSelect();
        }
    }
    if (!dataChange) ResultSet = ResultTable();
    const int64_t end = TickCountMilliseconds();
    SetExecutionTime(end > start ? static_cast<double>(end - start) / 1000 : 0);
    PlanFooter();
    return completed;
}

void TDataQuery::BeginSelectExecution(bool KeepFilters) {
    ResetJoinsAndFilters(KeepFilters);
    // Parameters have their types only now.
    if (FQueryStatement.ParametersCount() > 0) {
        VerifyCondition(WhereExpressionTokens(), true);
        VerifyCondition(ScanExpressionTokens(), true);
        for (const auto& table : FSourceTables)
            table->VerifyJoins(true);
    }
    for (const auto& table : FSourceTables)
        table->DataCursor()->Refresh();
    if (GeneratePlan()) PlanTablesInvolved();
    CheckExtraTablesOpen();
}

void TDataQuery::ExecuteLiveSelect() {
    // The filters stay on the cursor until their new values are known.
    const bool keep = CanKeepFilters();
    BeginSelectExecution(keep);
    if (GeneratePlan()) {
        PlanLiveResultSetGeneration();
        PlanWhereHeader();
    }
    if (!keep || !RebindKeptFilters()) PlaceLiveFilters();
    TDataCursor& cursor = *ResultTable();
    if (FSourceTables.size() == 1 && FSourceTables[0]->DataCursor() == &cursor)
        ReadLiveRowsFromKeys(cursor, *FSourceTables[0], FResultFields);
    SetRowsAffected(cursor.RecordCount());
    cursor.SetToBegin();
}

} // namespace velqor
