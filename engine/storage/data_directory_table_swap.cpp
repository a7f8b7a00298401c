// A table's files replaced by those of a table made anew beside it. The new
// files take temporary names of one replacement record in the table's own
// folder (renamed there when made in the same folder, else copied), and the
// record moves them all into place at once: a crash before the record is
// whole leaves the old table, one after it the new one, which the next
// recovery finishes.

#include <optional>
#include <utility>
#include <vector>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/file_replacement.h"
#include "engine/storage/journal_io.h"
#include "engine/storage/physical_file.h"
#include "engine/storage/redo_journal.h"
#include "engine/support/engine_error.h"
#include "engine/support/path_routines.h"

namespace velqor {

namespace {

struct TTableFileKind {
    std::string Extension;
    std::string BackupExtension;
};

} // namespace

void TDataDirectory::ReplaceDataTableFiles(const std::string& TableName, TDataDirectory& Source,
                                           const std::string& SourceTableName, bool KeepBackup) {
    // Neither table may be in use; objects kept open close their files.
    size_t index = 0;
    FindUnusedTable(TableName, index);
    Source.FindUnusedTable(SourceTableName, index);
    TDataEngine& engine = DataEngine();
    TFileRegistry& registry = engine.FileRegistry();
    const std::vector<TTableFileKind> kinds = {{engine.DataExtension(), engine.DataBackupExtension()},
                                               {engine.IndexExtension(), engine.IndexBackupExtension()},
                                               {engine.BlobExtension(), engine.BlobBackupExtension()}};
    const auto exists = [&](const std::string& Name, bool Memory) {
        TEngineFile file(registry);
        file.SetInMemory(Memory);
        file.SetFileName(Name);
        return file.Exists();
    };
    const auto copyFile = [&](const std::string& From, bool Memory, const std::string& To) {
        TEngineFile file(registry);
        file.SetInMemory(Memory);
        file.SetFileName(From);
        file.OpenFile();
        try {
            file.CopyToFile(To, 0);
        } catch (...) {
            file.CloseFile();
            throw;
        }
        file.CloseFile();
    };
    // Another user's share lock refuses this exclusive open.
    for (const TTableFileKind& kind : kinds) {
        TEngineFile check(registry);
        check.SetFileName(FDirectory + TableName + kind.Extension);
        check.SetInMemory(InMemory());
        check.SetExclusive(true);
        if (!check.Exists()) continue;
        check.OpenFile();
        check.CloseFile();
    }

    if (InMemory()) {
        // The in-memory database cannot outlive a crash: plain moves serve.
        for (const TTableFileKind& kind : kinds) {
            const std::string target = FDirectory + TableName + kind.Extension;
            const std::string fresh = Source.FDirectory + SourceTableName + kind.Extension;
            const bool hasFresh = exists(fresh, true);
            if (KeepBackup && exists(target, true)) {
                ReplaceMemoryFile(std::string(), FDirectory + TableName + kind.BackupExtension);
                TEngineFile old(registry);
                old.SetInMemory(true);
                old.SetFileName(target);
                old.RenameFile(FDirectory + TableName + kind.BackupExtension);
            }
            ReplaceMemoryFile(hasFresh ? fresh : std::string(), target);
        }
    } else {
        const bool sameFolder = Source.FDirectory == FDirectory && !Source.InMemory();
        // No kept journal may name the files once they are replaced.
        if (!Source.InMemory()) Source.SyncWrittenFiles();
        SyncWrittenFiles();
        TFileReplacement replacement(RemoveTrailingBackslash(FDirectory), JournalIO(), &DataEngine());
        IJournalIO& io = JournalIO();
        for (const TTableFileKind& kind : kinds) {
            const std::string target = ResolveFileName(FDirectory + TableName + kind.Extension);
            const std::string keepAs =
                KeepBackup ? ResolveFileName(FDirectory + TableName + kind.BackupExtension) : std::string();
            const std::string fresh = Source.FDirectory + SourceTableName + kind.Extension;
            if (!exists(fresh, Source.InMemory())) {
                if (!io.Exists(target)) continue;
                if (!keepAs.empty()) {
                    // An old file without a successor is still kept: a copy
                    // of it goes in as the backup, and the file itself goes.
                    const std::string copy = replacement.TempName();
                    copyFile(target, false, copy);
                    replacement.Add(copy, keepAs);
                }
                replacement.Remove(target);
                continue;
            }
            const std::string temp = replacement.TempName();
            if (sameFolder) {
                if (!io.Rename(ResolveFileName(fresh), temp)) RaiseJournalWriteError(fresh, &DataEngine());
            } else {
                copyFile(fresh, Source.InMemory(), temp);
            }
            replacement.Add(temp, target, keepAs);
        }
        replacement.Replace(true);
        // The made table's files were copied: they go now.
        if (!sameFolder) Source.DeleteDataTable(SourceTableName);
    }
    // A table object left from before knows the old headers.
    if (FindTablePosition(TableName, index)) FreeDataTable(index);
    if (Source.FindTablePosition(SourceTableName, index)) Source.FreeDataTable(index);
}

} // namespace velqor
