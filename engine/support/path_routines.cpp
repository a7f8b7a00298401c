/*
 * Reads and rewrites paths and table names as plain text, without touching the file system. The
 * separator removals trim first and take off one character; the Strip functions repeat them until
 * the text stays the same. The extension functions share one search that ignores dots in folder
 * names, and the table-name and memory-database tests build on these pieces.
 */
#include "engine/support/path_routines.h"

#include "engine/support/char_classes.h"
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

// Where the file part of a name starts: after its last separator.
size_t FilePartStart(std::string_view name) {
    const size_t at = name.find_last_of("/\\");
    return at == std::string_view::npos ? 0 : at + 1;
}

// Position of the dot that starts the extension of the file part, or npos.
size_t ExtensionDot(std::string_view name) {
    const size_t dot = name.rfind('.');
    // In "/data.dir/customer" the last dot is at 5 but the file part starts at 10, so there is no
    // extension.
    if (dot == std::string_view::npos || dot < FilePartStart(name)) return std::string_view::npos;
    return dot;
}

// Applies step until it changes nothing more.
template <typename Step> std::string RepeatUntilSteady(std::string s, Step step) {
    // The loop ends only if step settles, as the removals do by shortening the text. Since they
    // also trim, "data/ /" becomes "data/ " and then "data".
    for (;;) {
        std::string next = step(s);
        if (next == s) return s;
        s = std::move(next);
    }
}

} // namespace

std::string SlashesToBackslashes(std::string_view path) {
    std::string result(path);
    for (char& c : result)
        if (c == AltPathSeparator) c = PathSeparator;
    return result;
}

std::string AddTrailingBackslash(std::string_view path) {
    std::string result = TrimText(path);
    if (!result.empty() && !IsPathSeparator(result.back())) result += PathSeparator;
    return result;
}

std::string RemoveTrailingBackslash(std::string_view path) {
    std::string result = TrimText(path);
    if (!result.empty() && IsPathSeparator(result.back())) result.pop_back();
    return result;
}

std::string RemoveLeadingBackslash(std::string_view path) {
    std::string result = TrimText(path);
    if (!result.empty() && IsPathSeparator(result.front())) result.erase(0, 1);
    return result;
}

std::string StripTrailingBackslashes(std::string_view path) {
    return RepeatUntilSteady(RemoveTrailingBackslash(path), RemoveTrailingBackslash);
}

std::string StripLeadingBackslashes(std::string_view path) {
    return RepeatUntilSteady(RemoveLeadingBackslash(path), RemoveLeadingBackslash);
}

std::string StripBackslashes(std::string_view path) {
    return StripLeadingBackslashes(StripTrailingBackslashes(path));
}

std::string RemoveExtension(std::string_view name, std::string_view ext) {
    const size_t dot = ExtensionDot(name);
    if (dot == std::string_view::npos) return std::string(name);
    // The compared part includes the dot, so ext must too, as in ".dat". An empty ext accepts
    // whatever extension is there.
    if (!ext.empty() && !SameTextIgnoringAsciiCase(name.substr(dot), ext)) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string ForceExtension(std::string_view name, std::string_view ext, std::string_view newExt) {
    std::string result = TrimText(name);
    const size_t dot = ExtensionDot(result);
    const std::string_view current =
        dot == std::string_view::npos ? std::string_view() : std::string_view(result).substr(dot);
    // current is a view into result, so it must not be used once result changes. With no extension
    // and an empty ext both sides are empty, and nothing is cut.
    if (SameTextIgnoringAsciiCase(current, ext)) result.resize(result.size() - current.size());
    result += newExt;
    return result;
}

std::string TableNameFromFileName(std::string_view fileName, std::string_view ext) {
    // A ':' also ends the folder part here, so "c:customer.dat" gives "customer.dat" before the
    // extension goes.
    const size_t at = fileName.find_last_of("/\\:");
    const std::string_view file = at == std::string_view::npos ? fileName : fileName.substr(at + 1);
    return RemoveExtension(file, ext);
}

bool IsQualifiedTableName(std::string_view name) {
    return name.find_first_of("/\\:") != std::string_view::npos;
}

bool IsMemoryDatabase(std::string_view name) {
    // Only outer separators are stripped, so "/data/memory" keeps its inner one and does not
    // match.
    return SameTextIgnoringAsciiCase(StripBackslashes(name), "Memory");
}

} // namespace velqor
