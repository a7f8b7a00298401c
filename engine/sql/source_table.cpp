#include "engine/sql/source_table.h"

#include "engine/sql/data_query.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/path_routines.h"

namespace velqor {

void TSourceTable::SetTableName(const std::string& Value) {
    if (FDataCursor != nullptr) return;
    const std::string name = SlashesToBackslashes(Value);
    if (name == FWrittenName) return;
    FWrittenName = name;
    TDataDirectory& database = FDataQuery.DataDirectory();
    const std::string& extension = database.DataEngine().DataExtension();
    // A server names its databases; a local session names folders.
    const bool server = database.DataSession().IsServer();
    if (IsQualifiedTableName(name)) {
        FTableName = TableNameFromFileName(name, extension);
        const size_t split = name.find_last_of("/\\:");
        const std::string path = name.substr(0, split + 1);
        if (server)
            FDirectoryName = StripBackslashes(path);
        else if (IsMemoryDatabase(path))
            FDirectoryName = "Memory";
        else
            FDirectoryName = RemoveTrailingBackslash(path);
    } else {
        FTableName = RemoveExtension(name, extension);
        if (server)
            FDirectoryName = database.Name();
        else if (database.InMemory())
            FDirectoryName = "Memory";
        else
            FDirectoryName = database.Directory();
    }
    if (FAliasName.empty()) FAliasName = FTableName;
}

void TSourceTable::SetAliasName(const std::string& Value) {
    if (FDataCursor == nullptr) FAliasName = Value;
}

} // namespace velqor
