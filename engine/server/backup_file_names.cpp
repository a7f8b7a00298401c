// Backup file names inside their database's folder.

#include "engine/server/backup_file_names.h"

#include <string_view>

#include "engine/support/path_routines.h"

namespace velqor {

namespace {

// The engine ignores blanks and control characters around a name; so does
// the check, or " /etc/x" would pass as relative.
std::string_view Trimmed(std::string_view Text) {
    while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= 32)
        Text.remove_prefix(1);
    while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= 32)
        Text.remove_suffix(1);
    return Text;
}

} // namespace

bool ResolveBackupFile(const std::string& DatabaseFolder, const std::string& Name, std::string& Path) {
    const std::string_view name = Trimmed(Name);
    if (name.empty() || IsPathSeparator(name.front()) || name.find(DriveSeparator) != std::string_view::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsPathSeparator(name[end]))
            ++end;
        if (Trimmed(name.substr(start, end - start)) == "..") return false;
        start = end + 1;
    }
    Path = AddTrailingBackslash(DatabaseFolder) + std::string(name);
    return true;
}

} // namespace velqor
