#pragma once
// Moving a table's files to a new name, all of them or none: the data,
// index and BLOB files of one table must never end up split between two
// names. Before any file moves, every target is checked to be free; when a
// later move fails anyway, the files already moved go back.

#include <cstdint>
#include <string>
#include <vector>

namespace velqor {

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
// moved: -11013 when a target exists.
int32_t MoveTableFiles(TFileRegistry& Registry, bool InMemory, const std::vector<TTableFileMove>& Moves);

} // namespace velqor
