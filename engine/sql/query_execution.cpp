// One execution of a prepared query. A live SELECT places its WHERE
// conditions as filters on the table's cursor, which is then the result;
// data changes and transaction statements run in their own files.

#include <chrono>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace velqor {

namespace {

int64_t TickCountMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

bool TDataQuery::ExecuteQuery(TDataCursor*& ResultSet) {
    ResultSet = nullptr;
    const bool dataChange = IsDataChangeOrTransaction();
    if (!dataChange && !LiveResult()) ExecuteError("Only live SELECT results can be executed so far");
    const int64_t start = TickCountMilliseconds();
    PlanHeader();
    if (dataChange) {
        ExecuteDataChange();
    } else {
        ExecuteLiveSelect();
        ResultSet = ResultTable();
    }
    const int64_t end = TickCountMilliseconds();
    SetExecutionTime(end > start ? static_cast<double>(end - start) / 1000 : 0);
    PlanFooter();
    return true;
}

void TDataQuery::ExecuteLiveSelect() {
    ResetJoinsAndFilters();
    // Parameters have their types only now.
    if (FQueryStatement.ParametersCount() > 0) {
        VerifyCondition(WhereExpressionTokens(), true);
        VerifyCondition(ScanExpressionTokens(), true);
    }
    for (const auto& table : FSourceTables)
        table->DataCursor()->Refresh();
    if (GeneratePlan()) PlanTablesInvolved();
    CheckExtraTablesOpen();
    if (GeneratePlan()) {
        PlanLiveResultSetGeneration();
        PlanWhereHeader();
    }
    ApplyWhereConditions(false);
    TDataCursor& cursor = *ResultTable();
    SetRowsAffected(cursor.RecordCount());
    cursor.SetToBegin();
}

} // namespace velqor
