#pragma once
// The rights a database server's user may hold on one database, as bits
// of an int32: bit n is the right of ordinal n.

#include <cstdint>

namespace velqor {

enum TDatabaseRight : uint8_t {
    drRead,
    drInsert,
    drUpdate,
    drDelete,
    drCreate,
    drAlter,
    drDrop,
    drRename,
    drMaintain,
    drBackup,
    drRestore,
};

class TDataDirectory;

// Raises the engine error 11288 when the session's user lacks the right on
// the database; the database server's sessions set it.
using pCheckRightsCallback = bool (*)(void* ClientData, TDataDirectory* DataDirectory,
                                      TDatabaseRight RightToCheck);

} // namespace velqor
