#include "engine/cursor/upgrade_swap.h"

#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/redo_journal.h"
#include "engine/support/path_routines.h"

namespace velqor {

TUpgradeSwap::TUpgradeSwap(TDataDirectory& Directory) : FDirectory(Directory) {
    if (!FDirectory.InMemory()) {
        // No kept journal may name the files once they are replaced.
        FDirectory.SyncWrittenFiles();
        FReplacement.emplace(RemoveTrailingBackslash(FDirectory.Directory()), FDirectory.JournalIO(),
                             &FDirectory.DataEngine());
    }
}

TUpgradeSwap::~TUpgradeSwap() {
    if (FReplaced) return;
    for (const std::string& name : FMemoryTemps) {
        try {
            TEngineFile file(FDirectory.DataEngine().FileRegistry());
            file.SetInMemory(true);
            file.SetFileName(name);
            if (file.Exists()) file.DeleteFile();
        } catch (...) {
            // The failure that ended the upgrade is the one to report.
        }
    }
}

std::string TUpgradeSwap::TempName() {
    if (FReplacement) return FReplacement->TempName();
    FMemoryTemps.push_back(
        FDirectory.DataEngine().FileRegistry().GetTempFileName(FDirectory.Directory(), ".tmp", true, false));
    return FMemoryTemps.back();
}

void TUpgradeSwap::Add(const std::string& TempName, const std::string& FinalName, const std::string& KeepAs) {
    if (!FReplacement) {
        FMemoryMoves.push_back({TempName, FinalName, KeepAs});
        return;
    }
    // The record names only files of the table's folder: a file made in a
    // folder of its own first comes beside the table, under one of the
    // record's temporary names (which go with a record never made whole).
    const std::string& folder = FDirectory.Directory();
    std::string fresh = TempName;
    if (TempName.compare(0, folder.size(), folder) != 0 ||
        TempName.find('/', folder.size()) != std::string::npos) {
        fresh = FReplacement->TempName();
        if (!FDirectory.JournalIO().Rename(TempName, fresh))
            RaiseJournalWriteError(TempName, &FDirectory.DataEngine());
    }
    FReplacement->Add(fresh, FinalName, KeepAs);
}

void TUpgradeSwap::Replace() {
    FReplaced = true;
    if (FReplacement) {
        FReplacement->Replace(true);
        return;
    }
    for (const TMove& move : FMemoryMoves) {
        TEngineFile file(FDirectory.DataEngine().FileRegistry());
        file.SetInMemory(true);
        file.SetFileName(move.KeepAs);
        if (file.Exists()) file.DeleteFile();
        file.SetFileName(move.FinalName);
        file.RenameFile(move.KeepAs);
        FDirectory.ReplaceMemoryFile(move.TempName, move.FinalName);
    }
}

} // namespace velqor
