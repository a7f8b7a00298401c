// START TRANSACTION, COMMIT and ROLLBACK on the statement's database.

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"

namespace velqor {

// The check comes first so that a second START TRANSACTION ends in the error and leaves the
// running one untouched; this relies on ExecuteError not returning.
void TDataQuery::ExecuteStartTransaction() {
    TDataDirectory& database = DataDirectory();
    if (database.InTransaction())
        ExecuteError("Transaction already in progress for " + FQueryStatement.ProperDataDirectoryName() +
                     " database");
    // Without a WITH list the transaction covers every table.
    database.StartTransaction(false, TransactionTables());
}

// The opposite precondition to ExecuteStartTransaction: a ROLLBACK with nothing open is an error,
// not a silent no-op.
void TDataQuery::ExecuteRollback() {
    TDataDirectory& database = DataDirectory();
    if (!database.InTransaction())
        ExecuteError("No transaction in progress for " + FQueryStatement.ProperDataDirectoryName() +
                     " database");
    database.RollbackTransaction(false);
}

// Needs an open transaction just as ExecuteRollback does, but also hands the statement's
// CommitFlush setting on to the database.
void TDataQuery::ExecuteCommit() {
    TDataDirectory& database = DataDirectory();
    if (!database.InTransaction())
        ExecuteError("No transaction in progress for " + FQueryStatement.ProperDataDirectoryName() +
                     " database");
    database.CommitTransaction(CommitFlush(), true, false);
}

} // namespace velqor
