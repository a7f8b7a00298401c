#pragma once
// The ten tables of the program, each a set of table files in the program's
// folder: the data file (name + ".dat"), the index file and, for a table
// with BLOB fields, the BLOB file.

#include <array>
#include <string_view>

namespace quelmaro {

inline constexpr std::array<std::string_view, 10> ApplicationTables = {
    "T01_USUA", "T02_ACES", "T03_CONF", "T04_VEIC", "T05_COMB",
    "T06_DESP", "T07_ABAS", "T08_OUTR", "T09_OLEO", "T10_FORN"};

} // namespace quelmaro
