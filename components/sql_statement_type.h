#pragma once
// The components' kinds of SQL statement, as the SQL trigger event and the
// query component report them, and their map from the SQL engine's own
// statement type byte.

#include <cstdint>

namespace velqor {

enum TSQLStatementType : uint8_t {
    stUnknown,
    stSelect,
    stInsert,
    stUpdate,
    stDelete,
    stCreateTable,
    stCreateIndex,
    stAlterTable,
    stEmptyTable,
    stOptimizeTable,
    stExportTable,
    stImportTable,
    stVerifyTable,
    stRepairTable,
    stUpgradeTable,
    stDropIndex,
    stDropTable,
    stRenameTable,
    stStartTransaction,
    stRollbackTransaction,
    stCommitTransaction,
    stBackup,
    stRestore,
};

// The statement type of an engine TEngineStatementType code, matched by
// meaning (the two orders differ); stUnknown for 0 and unknown codes.
TSQLStatementType ConvertStatementType(uint8_t StatementType);

} // namespace velqor
