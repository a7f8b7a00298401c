#pragma once
// The kind of a parsed statement: stored in the prepared statement, handed
// to the SQL trigger and mapped by the components to their own statement
// types. The byte values travel on the wire.

#include <cstdint>

namespace velqor {

enum TEngineStatementType : uint8_t {
    estNone = 0,
    estSelect = 1,
    estInsert = 2,
    estUpdate = 3,
    estDelete = 4,
    estCreateTable = 5,
    estAlterTable = 6,
    estEmptyTable = 7,
    estOptimizeTable = 8,
    estExportTable = 9,
    estImportTable = 10,
    estVerifyTable = 11,
    estRepairTable = 12,
    estUpgradeTable = 13,
    estDropTable = 14,
    estRenameTable = 15,
    estCreateIndex = 16,
    estDropIndex = 17,
    estStartTransaction = 18,
    estRollback = 19,
    estCommit = 20,
    // No statement text produces these two; the backup and restore of a
    // database report themselves to the SQL trigger with them.
    estBackup = 21,
    estRestore = 22,
};

} // namespace velqor
