#pragma once
// Path and table-name helpers: how a database or table name is read.
//
// The path separator is '/'. Names that users or SQL pass may use '\'
// instead, so on input both count as separators; SlashesToBackslashes turns
// every '\' into '/'. Trimming removes leading and trailing blanks and
// control characters (every byte up to 32). Extensions compare without
// regard to the case of ASCII letters.

#include <string>
#include <string_view>

namespace velqor {

inline constexpr char PathSeparator = '/';
inline constexpr char AltPathSeparator = '\\';
inline constexpr char DriveSeparator = ':';
inline constexpr char ExtensionSeparator = '.';

// '/' or '\'.
constexpr bool IsPathSeparator(char c) {
    return c == PathSeparator || c == AltPathSeparator;
}

// Every '\' turned into '/'.
std::string SlashesToBackslashes(std::string_view path);

// Trimmed, then '/' appended unless the text is empty or already ends in a
// separator.
std::string AddTrailingBackslash(std::string_view path);

// Trimmed, then one separator removed at the end (start) when there is one.
std::string RemoveTrailingBackslash(std::string_view path);
std::string RemoveLeadingBackslash(std::string_view path);

// The single removal repeated until no separator is left at that end (at
// both ends for StripBackslashes).
std::string StripTrailingBackslashes(std::string_view path);
std::string StripLeadingBackslashes(std::string_view path);
std::string StripBackslashes(std::string_view path);

// name cut before its last '.' when that dot stands in the file part and,
// unless ext is empty, the part from the dot equals ext; otherwise
// unchanged.
std::string RemoveExtension(std::string_view name, std::string_view ext);

// name trimmed; when its extension (from the last dot of the file part)
// equals ext it is replaced by newExt, otherwise newExt is appended.
std::string ForceExtension(std::string_view name, std::string_view ext, std::string_view newExt);

// The file part of fileName (after the last separator or ':') without the
// extension ext.
std::string TableNameFromFileName(std::string_view fileName, std::string_view ext);

// A name holding ':' or a separator is a path: it is opened as a file rather
// than looked up in the database folder.
bool IsQualifiedTableName(std::string_view name);

// The in-memory database: "Memory" in any case, separators around it ignored.
bool IsMemoryDatabase(std::string_view name);

} // namespace velqor
