#pragma once
// Moving a table's files to a new name, all of them or none: the data,
// index and BLOB files of one table must never end up split between two
// names. Before any file moves, every target is checked to be free; when a
// later move fails anyway, the files already moved go back, and inside a
// folder on disk a record of the moves makes them whole across crashes too.

#include <cstdint>
#include <string>
#include <vector>

namespace velqor {

class IErrorRecorder;
class IJournalIO;
class TDataEngine;
class TFileRegistry;

struct TTableFileMove {
    std::string From;
    std::string To;
    // A backup copy at To is deleted first instead of refusing the move.
    bool ReplaceTarget = false;
};

// The moves of a table's three files from FromDirectory + FromTableName to
// ToDirectory + the file part of NewTableName (without the data extension),
// with the engine's extensions (temporary ones for a temporary table) or,
// with BackupExtensions, the backup extensions as targets.
std::vector<TTableFileMove> TableFileMoves(const TDataEngine& Engine, const std::string& FromDirectory,
                                           const std::string& FromTableName, bool Temporary,
                                           const std::string& ToDirectory, const std::string& NewTableName,
                                           bool BackupExtensions);

// Moves the files that exist; 0, or a negated engine code with nothing
// moved: -11013 when a target exists. Between folders, or in memory, where
// no crash has to be outlived.
int32_t MoveTableFiles(TFileRegistry& Registry, bool InMemory, const std::vector<TTableFileMove>& Moves);

// Moves the files that exist, all inside Folder on disk, through one record
// (file_replacement.h), synced: after a crash or a power loss at any point,
// once recovered, they are all under the old names or all under the new
// ones. They are held with exclusive flocks meanwhile, so that nobody opens
// a file half moved and none moves that somebody has open. 0, or -11013 with
// nothing moved when a target exists or a file is in use; raises 9218 when
// the record cannot be written (nothing moved) or a move fails (the record
// stays, and the next recovery finishes the moves).
int32_t MoveTableFilesInFolder(IJournalIO& IO, const std::string& Folder,
                               const std::vector<TTableFileMove>& Moves, IErrorRecorder* ErrorRecorder);

} // namespace velqor
