/*
 * Pairs each of a table's three files with its new name, then carries the pairs out by one of two
 * routes. Both routes first narrow the list to the sources that exist, and refuse before touching
 * a file when a target that may not be replaced is there. The registry route then deletes
 * replaceable targets and renames one file at a time, undoing by hand on failure. The folder route
 * instead locks the sources and gives all pairs to a single TFileReplacement record.
 */
#include "engine/storage/table_file_moves.h"

#include "engine/storage/data_engine.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/file_replacement.h"
#include "engine/storage/journal_io.h"
#include "engine/storage/physical_file.h"
#include "engine/support/engine_error.h"
#include "engine/support/path_routines.h"

namespace velqor {

namespace {

constexpr int32_t kTargetExists = -VELQOR_OSEACCES;

// Files held open with exclusive flocks until the object goes.
class THeldFiles {
  public:
    explicit THeldFiles(IJournalIO& IO) : FIO(IO) {}
    ~THeldFiles() {
        for (const TFileHandle handle : FHandles)
            FIO.Close(handle);
    }
    // A copy would close the same handles a second time.
    THeldFiles(const THeldFiles&) = delete;
    THeldFiles& operator=(const THeldFiles&) = delete;

    // False when the file cannot be opened or somebody else holds it.
    bool Take(const std::string& Name) {
        const TFileHandle handle = FIO.OpenFile(Name, false);
        if (handle == kInvalidFileHandle) return false;
        // Kept before the lock is tried, so that the destructor also closes a handle whose lock
        // was refused.
        FHandles.push_back(handle);
        return FIO.TryLock(handle);
    }

  private:
    IJournalIO& FIO;
    std::vector<TFileHandle> FHandles;
};

} // namespace

std::vector<TTableFileMove> TableFileMoves(const TDataEngine& Engine, const std::string& FromDirectory,
                                           const std::string& FromTableName, bool Temporary,
                                           const std::string& ToDirectory, const std::string& NewTableName,
                                           bool BackupExtensions) {
    const std::string& dataExtension = Engine.DataExtension();
    const std::string fromBase = FromDirectory + FromTableName;
    // Names are joined as plain text, so both directories must end in a separator: "/b/" with
    // "/c/T2.dat" gives "/b/T2".
    const std::string toBase = ToDirectory + TableNameFromFileName(NewTableName, dataExtension);
    const std::string fromExtensions[] = {Temporary ? Engine.DataTempExtension() : Engine.DataExtension(),
                                          Temporary ? Engine.IndexTempExtension() : Engine.IndexExtension(),
                                          Temporary ? Engine.BlobTempExtension() : Engine.BlobExtension()};
    // Same order as fromExtensions, as the loop below pairs the two arrays by position.
    const std::string toExtensions[] = {
        BackupExtensions ? Engine.DataBackupExtension() : Engine.DataExtension(),
        BackupExtensions ? Engine.IndexBackupExtension() : Engine.IndexExtension(),
        BackupExtensions ? Engine.BlobBackupExtension() : Engine.BlobExtension()};
    std::vector<TTableFileMove> moves;
    for (size_t i = 0; i < 3; ++i)
        moves.push_back({fromBase + fromExtensions[i], toBase + toExtensions[i], BackupExtensions});
    return moves;
}

int32_t MoveTableFiles(TFileRegistry& Registry, bool InMemory, const std::vector<TTableFileMove>& Moves) {
    // Points into Moves, which outlives the call.
    std::vector<const TTableFileMove*> present;
    for (const TTableFileMove& move : Moves)
        if (Registry.FileExists(move.From, InMemory, false)) present.push_back(&move);
    // Checks all targets before the next loop deletes any, so a refusal costs no backup copy.
    for (const TTableFileMove* move : present)
        if (!move->ReplaceTarget && Registry.FileExists(move->To, InMemory, false)) return kTargetExists;
    for (const TTableFileMove* move : present) {
        if (!move->ReplaceTarget || !Registry.FileExists(move->To, InMemory, false)) continue;
        const int32_t result = Registry.DeleteFile(move->To, InMemory);
        if (result < 0) return result;
    }
    // When rename i fails, the inner loop counts down from i - 1: a failure at i = 2 puts back
    // file 1, then file 0, and leaves alone file 2, which never moved.
    for (size_t i = 0; i < present.size(); ++i) {
        const int32_t result = Registry.RenameFile(present[i]->From, InMemory, present[i]->To);
        if (result == 0) continue;
        // Put back what was moved, so that the table stays whole under its
        // old name.
        while (i-- > 0)
            Registry.RenameFile(present[i]->To, InMemory, present[i]->From);
        return result;
    }
    return 0;
}

int32_t MoveTableFilesInFolder(IJournalIO& IO, const std::string& Folder,
                               const std::vector<TTableFileMove>& Moves, IErrorRecorder* ErrorRecorder) {
    // Holds copies, not pointers, because From is replaced by its resolved name.
    std::vector<TTableFileMove> present;
    for (const TTableFileMove& move : Moves)
        if (IO.Exists(move.From))
            present.push_back({ResolveFileName(move.From), move.To, move.ReplaceTarget});
    if (present.empty()) return 0;
    for (const TTableFileMove& move : present)
        if (!move.ReplaceTarget && IO.Exists(move.To)) return kTargetExists;
    // Declared before the record, so it is destroyed after it and the locks last through the whole
    // replacement.
    THeldFiles held(IO);
    for (const TTableFileMove& move : present)
        if (!held.Take(move.From)) return kTargetExists;
    TFileReplacement record(Folder, IO, ErrorRecorder);
    // A backup copy at the target goes, as the moved file takes its place.
    for (const TTableFileMove& move : present)
        record.Add(move.From, move.To);
    record.Replace(true);
    return 0;
}

} // namespace velqor
