// Names a server's client gives, kept inside its database's folder.

#include "engine/storage/client_file_paths.h"

#include <string_view>

#include "engine/storage/data_directory.h"
#include "engine/storage/physical_file.h"
#include "engine/support/os_files.h"
#include "engine/support/path_routines.h"

namespace velqor {

namespace {

// The engine ignores blanks and control characters around a name and its
// parts; so does the check, or " /etc/x" would pass as relative.
std::string_view Trimmed(std::string_view Text) {
    while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= 32)
        Text.remove_prefix(1);
    while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= 32)
        Text.remove_suffix(1);
    return Text;
}

// Relative, with no drive and no ".." part.
bool StaysBelow(std::string_view Name) {
    if (Name.empty() || IsPathSeparator(Name.front()) || Name.find(DriveSeparator) != std::string_view::npos)
        return false;
    size_t start = 0;
    while (start <= Name.size()) {
        size_t end = start;
        while (end < Name.size() && !IsPathSeparator(Name[end]))
            ++end;
        if (Trimmed(Name.substr(start, end - start)) == "..") return false;
        start = end + 1;
    }
    return true;
}

} // namespace

bool ResolveClientFile(const TDataDirectory& Database, const std::string& Name, std::string& Path) {
    const std::string_view name = Trimmed(Name);
    if (Database.InMemory() || !StaysBelow(name)) return false;
    const std::string folder = AddTrailingBackslash(SlashesToBackslashes(Database.Directory()));
    const std::string relative = SlashesToBackslashes(name);
    if (!ReachesWithoutLinks(folder, relative)) return false;
    // Without the exact spelling the engine opens another one of the same
    // letters, which must not be a link either.
    const std::string path = folder + relative;
    const std::string spelled = ResolveFileName(path);
    if (spelled != path && (spelled.compare(0, folder.size(), folder) != 0 ||
                            !ReachesWithoutLinks(folder, spelled.substr(folder.size()))))
        return false;
    Path = path;
    return true;
}

bool ClientTableNameStaysInside(const TDataDirectory& Database, const std::string& Name) {
    const std::string_view name = Trimmed(Name);
    if (name.empty()) return true;
    if (!StaysBelow(name)) return false;
    const std::string relative = SlashesToBackslashes(name);
    const size_t folders = relative.rfind(PathSeparator);
    return Database.InMemory() || folders == std::string::npos ||
           ReachesWithoutLinks(AddTrailingBackslash(SlashesToBackslashes(Database.Directory())),
                               relative.substr(0, folders));
}

} // namespace velqor
