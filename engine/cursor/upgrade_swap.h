#pragma once
// New files of a table made under temporary names (in its folder, or in a
// folder of their own inside it) and put in place together, each old file kept under a name of its own. On
// disk the moves go through a replacement record, so that a crash leaves either every old file or every new
// one; the in-memory database, which no crash outlives, renames directly. Without Replace the new files are
// removed.

#include <optional>
#include <string>
#include <vector>

#include "engine/storage/file_replacement.h"

namespace velqor {

class TDataDirectory;

class TUpgradeSwap {
  public:
    explicit TUpgradeSwap(TDataDirectory& Directory);
    ~TUpgradeSwap();
    TUpgradeSwap(const TUpgradeSwap&) = delete;
    TUpgradeSwap& operator=(const TUpgradeSwap&) = delete;

    std::string TempName();
    // The file made under TempName takes FinalName's place; the old file is
    // kept as KeepAs (replacing an older file of that name).
    void Add(const std::string& TempName, const std::string& FinalName, const std::string& KeepAs);
    void Replace();

  private:
    struct TMove {
        std::string TempName, FinalName, KeepAs;
    };
    TDataDirectory& FDirectory;
    std::optional<TFileReplacement> FReplacement;
    std::vector<std::string> FMemoryTemps;
    std::vector<TMove> FMemoryMoves;
    bool FReplaced = false;
};

} // namespace velqor
