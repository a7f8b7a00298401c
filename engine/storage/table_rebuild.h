#pragma once
// A table's files rebuilt in copies: each redirected file object works on a
// copy of its file under a temporary name, while the file itself stays as it
// was. Commit moves every copy into place in one step (through a
// replacement record, so that a crash leaves either the old files or the new
// ones); without a commit the file objects go back to the old files and the
// copies are removed. The block caches keep their budgets on the copies, so
// a rebuild of any size needs no more memory than ordinary work.
//
// Only for a table opened exclusively and outside a transaction.

#include <optional>
#include <string>
#include <vector>

#include "engine/storage/file_replacement.h"

namespace velqor {

class TDataTable;
class TTableFile;

class TTableRebuild {
  public:
    // Writes the table's waiting changes first: the copies start from the
    // files as the table sees them.
    explicit TTableRebuild(TDataTable& Table);
    // Without a commit: Abandon, failures swallowed.
    ~TTableRebuild();
    TTableRebuild(const TTableRebuild&) = delete;
    TTableRebuild& operator=(const TTableRebuild&) = delete;

    void RedirectIndexFile();
    // The data file and, when the table has BLOB fields, the BLOB file.
    void RedirectDataFiles();
    // Writes the copies whole and moves them into place; the file objects
    // then work on the files under their own names again.
    void Commit();
    // Commit keeps the old files under the backup extensions (older backups
    // go); not in the in-memory database.
    void KeepOldFilesAsBackups() { FKeepBackups = true; }
    // The file objects work on the old files again; the copies go.
    void Abandon();

  private:
    struct TRedirect {
        TTableFile* File = nullptr;
        std::string Name;
        std::string TempName;
        bool Temporary = false; // the table's own files go when closed
    };
    void Redirect(TTableFile& File);
    static void WriteWhole(TTableFile& File);
    static void Reopen(TTableFile& File, const std::string& Name, bool Temporary);
    void RemoveCopy(const std::string& TempName);
    std::string BackupName(TTableFile& File) const;

    TDataTable& FTable;
    bool FInMemory = false;
    std::optional<TFileReplacement> FReplacement;
    std::vector<TRedirect> FFiles;
    bool FDone = false;
    bool FKeepBackups = false;
};

} // namespace velqor
