/*
 * Installs the tables by running the schema script through an engine session opened on the target
 * folder. Control goes one way: convert the text, look for existing data files, run the
 * statements, and delete the table files if any step of the run failed. Results travel as a
 * TInstallResult, into which the engine's exceptions are turned. The check must come before the
 * run, because the deletion tells files apart by name alone.
 */
#include "app/install/install_tables.h"

#include <exception>
#include <vector>

#include "app/install/application_tables.h"
#include "app/install/sql_script.h"
#include "app/install/statement_runner.h"
#include "components/velqor_database.h"
#include "components/velqor_session.h"
#include "engine/support/database_error.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_file_names.h"
#include "engine/support/os_files.h"

namespace quelmaro {

namespace {

// The first of the ten data files found in Folder, or "".
std::string ExistingDataFile(const std::string& Folder) {
    std::vector<std::string> found;
    for (std::string_view table : ApplicationTables) {
        velqor::ListFiles(found, Folder + "/" + std::string(table) + ".dat", true);
        if (!found.empty()) return found.front();
    }
    return "";
}

// Deletes the files of the ten tables: used only after the folder was found
// without any of them.
void DeleteTableFiles(const std::string& Folder) {
    std::vector<std::string> found;
    for (std::string_view table : ApplicationTables)
        for (const char* extension : {".dat", ".idx", ".blb"}) {
            velqor::ListFiles(found, Folder + "/" + std::string(table) + extension, true);
            for (const std::string& name : found)
                velqor::DeleteFileByName(Folder + "/" + name);
        }
}

TInstallResult RunScript(const std::string& Folder, const std::vector<TScriptStatement>& Statements) {
    // A session of its own, whose scratch files go to the folder too.
    velqor::TVELQORSession session;
    // The database below names the same session, which ties it to this one and its private folder.
    session.SetSessionName("QuelmaroInstall");
    session.SetPrivateDir(Folder);
    velqor::TVELQORDatabase database;
    database.SetSessionName("QuelmaroInstall");
    database.SetDatabaseName("Quelmaro");
    database.SetDirectory(Folder);
    TInstallResult result{true, ""};
    try {
        database.Open();
        for (const TScriptStatement& statement : Statements)
            RunStatement(database, statement);
    } catch (const velqor::EDatabaseError& e) {
        result = {false, e.Message()};
    } catch (const std::exception& e) {
        // Whatever stopped the script, what it made is dropped.
        result = {false, e.what()};
    }
    // Closing has its own try so that it also runs after a failed script. An error here turns
    // success into failure, but never replaces the message of the statement that failed first.
    try {
        database.Close();
        session.Close();
    } catch (const velqor::EDatabaseError& e) {
        if (result.Done) result = {false, e.Message()};
    }
    return result;
}

} // namespace

TInstallResult InstallTables(const std::string& Folder, std::string_view Script) {
    std::string text;
    if (!velqor::Windows1252FromUTF8(Script, text))
        return {false, "The schema holds text that is not UTF-8 or that Windows-1252 cannot spell."};
    const std::string existing = ExistingDataFile(Folder);
    if (!existing.empty())
        return {false, "The table file " + Folder + "/" + existing +
                           " already exists: the tables are installed there, and nothing was changed."};
    // The database and session are locals of RunScript, so both are gone before any file is
    // deleted.
    const TInstallResult result = RunScript(Folder, SplitScript(text));
    if (!result.Done) DeleteTableFiles(Folder);
    return result;
}

} // namespace quelmaro
