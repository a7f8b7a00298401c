/*
 * Finds which budget a memory file's bytes count against from the folder part of its name.
 * AddFolder builds a budget on top of the server's and keeps only a weak reference to it, so the
 * caller must hold the returned pointer for as long as BudgetOf is to find it. Both pass folders
 * through StripTrailingBackslashes so that their keys agree, and one mutex guards the map.
 */
#include "engine/server/session_memory.h"

#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"

namespace velqor {

bool IsFolderLockFile(std::string_view FileName, const std::string& LockFileName) {
    size_t start = FileName.size();
    while (start > 0 && !IsPathSeparator(FileName[start - 1]))
        --start;
    const std::string_view name = FileName.substr(start);
    if (CompareTextCI(name, LockFileName) == 0) return true;
    // "." + the lock file's name + "." + process ID + "-" + a count.
    const std::string prefix = "." + LockFileName + ".";
    if (name.size() <= prefix.size() || CompareTextCI(name.substr(0, prefix.size()), prefix) != 0)
        return false;
    const std::string_view rest = name.substr(prefix.size());
    // With the lock file "velqor.lck", the name ".velqor.lck.412-3" leaves "412-3" and passes;
    // "412-", "-3" and "412-3-1" fail, since the cut is at the first dash.
    const size_t dash = rest.find('-');
    const auto digits = [](std::string_view Text) {
        return !Text.empty() && Text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

bool TSessionMemory::TNameLess::operator()(const std::string& A, const std::string& B) const {
    // Memory file names compare without case, so folders do too.
    return CompareTextCI(A, B) < 0;
}

std::shared_ptr<TMemoryBudget> TSessionMemory::AddFolder(const std::string& Folder, int64_t Limit) {
    auto budget = std::make_shared<TMemoryBudget>(Limit, FServerBudget);
    std::lock_guard lock(FSection);
    FFolders[StripTrailingBackslashes(Folder)] = budget;
    return budget;
}

void TSessionMemory::RemoveFolder(const std::string& Folder) {
    std::lock_guard lock(FSection);
    FFolders.erase(StripTrailingBackslashes(Folder));
}

std::shared_ptr<TMemoryBudget> TSessionMemory::BudgetOf(const std::string& FileName) const {
    size_t folderEnd = FileName.size();
    while (folderEnd > 0 && !IsPathSeparator(FileName[folderEnd - 1]))
        --folderEnd;
    const std::string folder = StripTrailingBackslashes(std::string_view(FileName).substr(0, folderEnd));
    std::lock_guard lock(FSection);
    const auto found = FFolders.find(folder);
    // A budget whose owners are all gone gives null here, and its file falls back to the server's
    // budget like one in an unlisted folder.
    if (found != FFolders.end())
        if (auto budget = found->second.lock()) return budget;
    return FServerBudget;
}

} // namespace velqor
