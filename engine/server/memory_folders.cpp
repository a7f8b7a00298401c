// The in-memory folders of the server's clients.

#include "engine/server/memory_folders.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"

namespace velqor {

namespace {

bool KeptAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c >= 128;
}

// The folder without its trailing separator, split into its parts.
std::vector<std::string> FolderParts(const std::string& Folder) {
    std::vector<std::string> parts(1);
    for (char c : StripTrailingBackslashes(Folder)) {
        if (IsPathSeparator(c))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

} // namespace

std::string SafeFolderName(const std::string& Text) {
    std::string safe;
    for (char c : Text) {
        const auto byte = static_cast<unsigned char>(c);
        if (KeptAsIs(byte)) {
            safe += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            safe += escaped;
        }
    }
    // An empty name would make the folder its parent.
    return safe.empty() ? std::string("%") : safe;
}

std::string ClientMemoryFolder(const std::string& User, const std::string& ProcessText, uint64_t Session) {
    // '@' never stands in a safe name: the number cannot be forged by the text.
    return SafeFolderName(User) + PathSeparator + SafeFolderName(ProcessText) + "@" + std::to_string(Session);
}

bool IsMemoryFolderOfComputer(const std::string& Folder, const std::string& User,
                              const std::string& ComputerName) {
    const std::vector<std::string> parts = FolderParts(Folder);
    if (parts.size() != 2 || CompareTextCI(parts[0], SafeFolderName(User)) != 0) return false;
    // The computer name is compared as its folder text: the same bytes stand
    // for the same characters on both sides.
    const std::string computer = ComputerName.empty() ? std::string() : SafeFolderName(ComputerName);
    return parts[1].size() >= computer.size() &&
           CompareTextCI(std::string_view(parts[1]).substr(0, computer.size()), computer) == 0;
}

bool IsClientMemoryFolder(const std::string& Folder) {
    const std::vector<std::string> parts = FolderParts(Folder);
    return parts.size() == 2 && !parts[0].empty() && !parts[1].empty();
}

} // namespace velqor
