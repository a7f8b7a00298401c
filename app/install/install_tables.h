#pragma once
// The install step: makes the program's ten tables, with their indexes and
// first rows, in a folder by running the schema script statement by
// statement through the engine's SQL.
//
// It never works over existing data: when any of the ten data files is in
// the folder (in any letter case) it refuses and changes nothing. When a
// statement fails, the table files it made are deleted again and the
// engine's message is the result.

#include <string>
#include <string_view>

namespace quelmaro {

struct TInstallResult {
    bool Done = false;
    // Why it did not install, in the engine's Windows-1252 text; empty when
    // done.
    std::string Message;
};

// Runs in a session of its own; the components must be started
// (TComponentsStart). Folder in the engine's text, '/' as separator; Script the schema's text
// in UTF-8.
TInstallResult InstallTables(const std::string& Folder, std::string_view Script);

} // namespace quelmaro
