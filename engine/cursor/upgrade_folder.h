#pragma once
// The private folder inside a table's folder in which an upgrade makes the
// table's new files under their own names and repairs them, before they are
// swapped in complete. Being on the same file system, the swap only renames.
// Its name is the table's with UpgradeFolderSuffix: a folder of that name is
// only ever one a run left behind, which the next run removes before it
// starts. The object removes the folder and whatever is left in it when it
// goes, after a swap as after a failure.

#include <string>

namespace velqor {

class TDataCursor;
class TDataDirectory;

inline constexpr const char* UpgradeFolderSuffix = ".upgrading";

class TUpgradeFolder {
  public:
    // Removes a folder an interrupted run left, then makes it anew.
    TUpgradeFolder(TDataDirectory& Directory, const std::string& TableName);
    ~TUpgradeFolder();
    TUpgradeFolder(const TUpgradeFolder&) = delete;
    TUpgradeFolder& operator=(const TUpgradeFolder&) = delete;

    // The folder with a trailing separator.
    const std::string& Path() const { return FPath; }

    // Removes the folder of TableName's upgrade in Directory, if any. Unless
    // NothingPending (every replacement record of the folder recovered), a
    // record still waiting may need the files in it: raises 9218 naming it.
    static void RemoveLeftover(TDataDirectory& Directory, const std::string& TableName, bool NothingPending);

  private:
    std::string FPath;
};

// Repairs the table TableName made in Folder through a database object of
// its own, whose journal moves go through the caller's; the repair's log
// lines and progress reach Caller's hooks.
void RepairInUpgradeFolder(TDataCursor& Caller, const std::string& Folder, const std::string& TableName,
                           bool SendProgress, bool SendLog);

} // namespace velqor
