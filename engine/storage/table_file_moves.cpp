#include "engine/storage/table_file_moves.h"

#include "engine/storage/data_engine.h"
#include "engine/storage/file_registry.h"
#include "engine/support/engine_error.h"
#include "engine/support/path_routines.h"

namespace velqor {

namespace {

constexpr int32_t kTargetExists = -VELQOR_OSEACCES;

} // namespace

std::vector<TTableFileMove> TableFileMoves(const TDataEngine& Engine, const std::string& FromDirectory,
                                           const std::string& FromTableName, bool Temporary,
                                           const std::string& ToDirectory, const std::string& NewTableName,
                                           bool BackupExtensions) {
    const std::string& dataExtension = Engine.DataExtension();
    const std::string fromBase = FromDirectory + FromTableName;
    const std::string toBase = ToDirectory + TableNameFromFileName(NewTableName, dataExtension);
    const std::string fromExtensions[] = {Temporary ? Engine.DataTempExtension() : Engine.DataExtension(),
                                          Temporary ? Engine.IndexTempExtension() : Engine.IndexExtension(),
                                          Temporary ? Engine.BlobTempExtension() : Engine.BlobExtension()};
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
    std::vector<const TTableFileMove*> present;
    for (const TTableFileMove& move : Moves)
        if (Registry.FileExists(move.From, InMemory, false)) present.push_back(&move);
    for (const TTableFileMove* move : present)
        if (!move->ReplaceTarget && Registry.FileExists(move->To, InMemory, false)) return kTargetExists;
    for (const TTableFileMove* move : present) {
        if (!move->ReplaceTarget || !Registry.FileExists(move->To, InMemory, false)) continue;
        const int32_t result = Registry.DeleteFile(move->To, InMemory);
        if (result < 0) return result;
    }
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

} // namespace velqor
