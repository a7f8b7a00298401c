#include "engine/storage/data_directory.h"

namespace velqor {

// The database's side of a rollback; the tables' part joins with the
// transactions themselves.
void TDataDirectory::RollbackTransaction(bool /*NoRemoteCall*/) {
    FInTransaction = false;
    FRestrictedTransaction = false;
    FTransactionDataTableList.clear();
}

} // namespace velqor
