// A result saved as a table of its own: the live result's view of its
// table (filters and column mapping) or the canned result table, copied
// with its indexes and rows.

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace velqor {

namespace {

// The copy reports its progress to the statement's own hook.
bool ForwardCopyProgress(void* ClientData, uint16_t PercentDone) {
    static_cast<const TQueryStatement*>(ClientData)->DoProgress(PercentDone);
    return true;
}

} // namespace

void TDataQuery::SaveResultToTable(const std::string& NewDataDirectoryName, const std::string& NewTableName,
                                   bool SendProgress) {
    TDataCursor* source = LiveResult() ? DriverTable()->DataCursor() : ResultTable();
    if (source == nullptr || !source->IsOpen()) ExecuteError("There is no result set to save");
    source->SetProgressCallback(&FQueryStatement, &ForwardCopyProgress);
    struct TProgressGuard {
        TDataCursor& Cursor;
        ~TProgressGuard() { Cursor.SetProgressCallback(nullptr, nullptr); }
    } guard{*source};
    source->CopyTable(NewDataDirectoryName, NewTableName, true, SendProgress, true);
}

} // namespace velqor
