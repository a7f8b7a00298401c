/*
 * Translates the SQL engine's statement type byte into the components' own enumeration with one
 * switch that keeps no state and raises no error.
 */
#include "components/sql_statement_type.h"

#include "engine/sql/engine_statement_type.h"

namespace velqor {

// The cases pair enumerators by name because a plain cast would give the wrong kind. An engine
// kind added later needs a case here, or it is reported as stUnknown.
TSQLStatementType ConvertStatementType(uint8_t StatementType) {
    switch (static_cast<TEngineStatementType>(StatementType)) {
    case estNone:
        return stUnknown;
    case estSelect:
        return stSelect;
    case estInsert:
        return stInsert;
    case estUpdate:
        return stUpdate;
    case estDelete:
        return stDelete;
    case estCreateTable:
        return stCreateTable;
    case estAlterTable:
        return stAlterTable;
    case estEmptyTable:
        return stEmptyTable;
    case estOptimizeTable:
        return stOptimizeTable;
    case estExportTable:
        return stExportTable;
    case estImportTable:
        return stImportTable;
    case estVerifyTable:
        return stVerifyTable;
    case estRepairTable:
        return stRepairTable;
    case estUpgradeTable:
        return stUpgradeTable;
    case estDropTable:
        return stDropTable;
    case estRenameTable:
        return stRenameTable;
    case estCreateIndex:
        return stCreateIndex;
    case estDropIndex:
        return stDropIndex;
    case estStartTransaction:
        return stStartTransaction;
    case estRollback:
        return stRollbackTransaction;
    case estCommit:
        return stCommitTransaction;
    case estBackup:
        return stBackup;
    case estRestore:
        return stRestore;
    }
    // With no default label in the switch, a compiler that warns about unhandled enumerators can
    // still point out a missing case.
    return stUnknown;
}

} // namespace velqor
