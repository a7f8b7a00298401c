#include "engine/storage/table_rebuild.h"

#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/file_registry.h"
#include "engine/support/path_routines.h"

namespace velqor {

TTableRebuild::TTableRebuild(TDataTable& Table) : FTable(Table) {
    TDataDirectory& directory = FTable.DataDirectory();
    FInMemory = directory.InMemory();
    FTable.FlushBuffers(false, false, false, false, false);
    // The in-memory database cannot outlive a crash: it needs no record.
    if (!FInMemory) {
        // No kept journal may name the files once they are replaced.
        directory.SyncWrittenFiles();
        FReplacement.emplace(RemoveTrailingBackslash(directory.Directory()), directory.JournalIO(),
                             &directory.DataEngine());
    }
}

TTableRebuild::~TTableRebuild() {
    try {
        Abandon();
    } catch (...) {
        // The failure that ended the rebuild is the one to report.
    }
}

void TTableRebuild::RedirectIndexFile() {
    Redirect(FTable.IndexFile());
}

void TTableRebuild::RedirectDataFiles() {
    Redirect(FTable.DataFile());
    if (FTable.HasBlobFields() && FTable.BlobFile().IsOpen()) Redirect(FTable.BlobFile());
}

void TTableRebuild::Redirect(TTableFile& File) {
    for (const TRedirect& done : FFiles)
        if (done.File == &File) return;
    TDataDirectory& directory = FTable.DataDirectory();
    const std::string tempName = FInMemory ? directory.DataEngine().FileRegistry().GetTempFileName(
                                                 directory.Directory(), ".tmp", true, false)
                                           : FReplacement->TempName();
    File.CopyToFile(tempName, 0);
    // A temporary table's file would be deleted by the close below, and its
    // copy by the closes of the commit: both stay until the table's own
    // name is open again.
    FFiles.push_back({&File, File.FileName(), tempName, File.Temporary()});
    File.SetTemporary(false);
    try {
        File.FreeBuffers();
        File.CloseFile();
        Reopen(File, tempName, false);
    } catch (...) {
        const TRedirect failed = FFiles.back();
        FFiles.pop_back();
        try {
            File.CloseFile();
            Reopen(File, failed.Name, failed.Temporary);
            RemoveCopy(failed.TempName);
        } catch (...) {
            // The redirect's own failure is the one to report.
        }
        throw;
    }
}

void TTableRebuild::WriteWhole(TTableFile& File) {
    File.FlushBuffers();
    File.WriteHeader(true);
    if (auto* index = dynamic_cast<TIndexFile*>(&File)) index->WriteIndexDefinitions(true);
    if (auto* data = dynamic_cast<TDataFile*>(&File); data != nullptr && data->FieldsAreDirty())
        data->WriteFieldDefinitions();
    // The replacement syncs the copy before its record names it.
}

void TTableRebuild::Reopen(TTableFile& File, const std::string& Name, bool Temporary) {
    File.SetTemporary(Temporary);
    File.SetFileName(Name);
    File.OpenFile();
}

void TTableRebuild::RemoveCopy(const std::string& TempName) {
    // A disk copy belongs to the replacement record, which removes it.
    if (!FInMemory) return;
    TEngineFile copy(FTable.DataEngine().FileRegistry());
    copy.SetInMemory(true);
    copy.SetFileName(TempName);
    if (copy.Exists()) copy.DeleteFile();
}

void TTableRebuild::Commit() {
    for (TRedirect& redirect : FFiles) {
        WriteWhole(*redirect.File);
        redirect.File->FreeBuffers();
        redirect.File->CloseFile();
    }
    FDone = true;
    if (FInMemory) {
        for (const TRedirect& redirect : FFiles)
            FTable.DataDirectory().ReplaceMemoryFile(redirect.TempName, redirect.Name);
    } else {
        for (const TRedirect& redirect : FFiles)
            FReplacement->Add(redirect.TempName, redirect.Name,
                              FKeepBackups ? BackupName(*redirect.File) : "");
        // A failure before the record is whole leaves the old files; the
        // reopen below then finds them.
        try {
            // A temporary table goes with a crash anyway: its swap need
            // not wait for the disk.
            FReplacement->Replace(!FTable.Temporary());
        } catch (...) {
            for (const TRedirect& redirect : FFiles)
                Reopen(*redirect.File, redirect.Name, redirect.Temporary);
            FFiles.clear();
            throw;
        }
    }
    for (const TRedirect& redirect : FFiles)
        Reopen(*redirect.File, redirect.Name, redirect.Temporary);
    FFiles.clear();
}

std::string TTableRebuild::BackupName(TTableFile& File) const {
    const TDataEngine& engine = FTable.DataEngine();
    const std::string& extension = &File == &FTable.DataFile()    ? engine.DataBackupExtension()
                                   : &File == &FTable.IndexFile() ? engine.IndexBackupExtension()
                                                                  : engine.BlobBackupExtension();
    return FTable.DataDirectory().Directory() + FTable.TableName() + extension;
}

void TTableRebuild::Abandon() {
    if (FDone) return;
    FDone = true;
    std::exception_ptr first;
    for (const TRedirect& redirect : FFiles) {
        try {
            redirect.File->FreeBuffers();
            redirect.File->CloseFile();
            Reopen(*redirect.File, redirect.Name, redirect.Temporary);
            RemoveCopy(redirect.TempName);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    FFiles.clear();
    if (first) std::rethrow_exception(first);
}

} // namespace velqor
