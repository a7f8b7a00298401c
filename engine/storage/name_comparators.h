#pragma once
// Three-way comparisons (-1, 0, 1) of names and characters that follow a
// locale, behind the engine's sorted lists and binary searches.

#include <cstdint>
#include <string_view>

namespace velqor {

class TDataLocale;

// A registered file's name with a name: both trimmed of blanks, ignoring
// case in the user's locale.
int32_t CompareBaseFileName(std::string_view FileName, std::string_view Name);

// An open table's name with a name: both trimmed, ignoring case in the
// user's locale.
int32_t CompareTableName(std::string_view TableName, std::string_view Name);

// Two characters under one locale: the locale's order of single characters;
// byte order for locale 0.
int32_t CompareLocaleChars(int32_t LocaleID, char C1, char C2);

// Two locales by name, case-sensitive in the user's locale: letters decide
// first, case only between names that differ in nothing else.
int32_t CompareLocaleNames(const TDataLocale& Left, const TDataLocale& Right);

} // namespace velqor
