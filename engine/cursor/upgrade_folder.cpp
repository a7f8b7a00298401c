/*
 * Makes and removes the folder an upgrade works in, and repairs a table inside it. Creating the
 * object clears an old folder and makes a new one, and destroying it removes the folder again. The
 * repair runs on a cursor and a directory object of its own, with plain functions handing its
 * callbacks on to the calling cursor.
 */
#include "engine/cursor/upgrade_folder.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/redo_journal.h"
#include "engine/support/path_routines.h"

namespace velqor {

namespace {

// The directory's path is joined to the name as it is, so it must already end in a separator. A
// table "orders" gives "orders.upgrading" plus a trailing separator.
std::string FolderOf(TDataDirectory& Directory, const std::string& TableName) {
    return AddTrailingBackslash(Directory.Directory() + TableName + UpgradeFolderSuffix);
}

// Only a folder is removed, with the files in it; anything else of that
// name was not made here and stays.
bool RemoveFolder(const std::string& Path) {
    const std::filesystem::path folder(RemoveTrailingBackslash(Path));
    std::error_code error;
    // symlink_status does not follow links, so a link to a folder is not taken for one. True here
    // means there was no folder to remove, not that the name is free.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error))) return true;
    std::filesystem::remove_all(folder, error);
    return !error;
}

// The caller's hooks, called from the private cursor.
bool ForwardSteppedProgress(void* Caller, const std::string& Step, uint16_t PercentDone) {
    // Caller must be the TDataCursor that was registered with the callback, as the cast is
    // unchecked.
    return static_cast<TDataCursor*>(Caller)->DoSteppedProgress(Step, PercentDone);
}

bool ForwardProgress(void* Caller, uint16_t PercentDone) {
    return static_cast<TDataCursor*>(Caller)->DoProgress(PercentDone);
}

bool ForwardLog(void* Caller, const std::string& LogMessage) {
    return static_cast<TDataCursor*>(Caller)->DoLog(LogMessage);
}

bool ForwardDataLost(void* Caller, uint8_t Cause, const std::string& ContextInfo, bool& Continue,
                     bool& StopAsking) {
    return static_cast<TDataCursor*>(Caller)->DoDataLost(Cause, ContextInfo, Continue, StopAsking);
}

} // namespace

TUpgradeFolder::TUpgradeFolder(TDataDirectory& Directory, const std::string& TableName)
    : FPath(FolderOf(Directory, TableName)) {
    std::error_code error;
    // create_directory also answers false when the name is already taken, so a file or link that
    // RemoveFolder left alone ends in this error.
    if (!RemoveFolder(FPath) ||
        !std::filesystem::create_directory(std::filesystem::path(RemoveTrailingBackslash(FPath)), error))
        RaiseJournalWriteError(RemoveTrailingBackslash(FPath), &Directory.DataEngine());
}

TUpgradeFolder::~TUpgradeFolder() {
    // A folder that cannot go now goes at the next run.
    RemoveFolder(FPath);
}

void TUpgradeFolder::RemoveLeftover(TDataDirectory& Directory, const std::string& TableName,
                                    bool NothingPending) {
    const std::string path = FolderOf(Directory, TableName);
    std::error_code error;
    const bool exists = std::filesystem::is_directory(
        std::filesystem::symlink_status(std::filesystem::path(RemoveTrailingBackslash(path)), error));
    // When something is still pending the test stops before RemoveFolder, so the files stay
    // untouched and the error is raised.
    if (exists && (!NothingPending || !RemoveFolder(path)))
        RaiseJournalWriteError(RemoveTrailingBackslash(path), &Directory.DataEngine());
}

void RepairInUpgradeFolder(TDataCursor& Caller, const std::string& Folder, const std::string& TableName,
                           bool SendProgress, bool SendLog) {
    TDataDirectory& owner = Caller.DataDirectory();
    TDataDirectory directory(owner.DataSession(), owner.Name(), Folder);
    directory.SetJournalIO(&owner.BaseJournalIO());
    // Declared after directory, so the cursor is destroyed before the directory it was made on.
    auto cursor = std::make_unique<TDataCursor>(directory);
    cursor->SetTableName(TableName);
    cursor->SetExclusive(true);
    cursor->SetSteppedProgressCallback(&Caller, ForwardSteppedProgress);
    cursor->SetProgressCallback(&Caller, ForwardProgress);
    cursor->SetLogCallback(&Caller, ForwardLog);
    cursor->SetDataLostCallback(&Caller, ForwardDataLost);
    cursor->RepairTable(false, true, SendProgress, SendLog, false, false);
}

} // namespace velqor
