#pragma once
// The table's files as a create, a backup and a restore handle them: a
// table replaced under a name of its own, the text index's parameters of a
// new table, and the files moved aside and back.

#include <string>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TTableFiles {
    // A table name no table of the directory has, of this process and thread.
    static std::string UniqueTempTableName(const TDataCursor& Cursor);
    // The create with OverwriteExisting: new files under a name of their
    // own, moved in only when complete.
    static void ReplaceTable(TDataCursor& Cursor, const TCreateTableParams& Params);
    static void SettleTextIndexParams(TDataCursor& Cursor, const TCursorCreateParams& Params);
    static void EmptyIndex(TDataCursor& Cursor);
    static void InternalBackupTable(TDataCursor& Cursor);
    static void InternalRestoreTable(TDataCursor& Cursor, TDataDirectory& ActualDataDirectory,
                                     const std::string& ActualTableName);
    static void InternalBackupIndex(TDataCursor& Cursor, TDataDirectory& TempDataDirectory);
    static void InternalRestoreIndex(TDataCursor& Cursor, TDataDirectory& TempDataDirectory, bool RemoveOnly,
                                     bool RemoveBackup);
};

} // namespace velqor
