#pragma once
// Locale-aware comparison and case mapping of the engine's single-byte
// (Windows-1252) strings, by Windows locale ID (LCID).
//
// Locale 0, "ANSI Standard", compares bytes. Any other ID is served by the
// ICU collation of the locale that ID names; comparisons ignore accents
// (and case when asked), as the engine's indexes and filters expect, and
// both must use these functions so that they agree. An ID ICU does not know
// compares by the root collation.
//
// Case mapping works character by character through 256-byte tables, so a
// string never changes its length: a character whose upper or lower form
// is longer ('ß' to "SS") or outside Windows-1252 stays as it is.
//
// Collators and tables are built at first use and kept; every function may
// be called from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace velqor {

// Case-insensitive comparison in the user's default locale (the root
// collation, which English and Portuguese share); accents count. -1, 0 or 1.
int32_t CompareTextCI(std::string_view S1, std::string_view S2);

// Two characters under a locale: locale 0 by byte value, else by the
// locale's collation, accents ignored; -1, 0 or 1.
int32_t CompareCharsByLocale(int32_t LocaleID, char C1, char C2);

// Two zero-terminated strings under a locale; -1, 0 or 1. MaxLength above 0
// limits the comparison to that many characters of each; a string's
// terminator ends it in any case, so no byte past it is read. Locale 0
// compares bytes (after upper-casing when CaseInsensitive); other locales
// compare by collation, accents ignored. A null pointer counts as "".
int32_t CompareTextByLocale(int32_t LocaleID, const char* S1, const char* S2, bool CaseInsensitive,
                            int32_t MaxLength);

// In place, up to the terminator (or over the whole std::string).
void UpperCaseByLocale(int32_t LocaleID, char* Buffer);
void UpperCaseByLocale(int32_t LocaleID, std::string& Text);
void LowerCaseByLocale(int32_t LocaleID, char* Buffer);
void LowerCaseByLocale(int32_t LocaleID, std::string& Text);

// Whether the ID names a locale this system serves (0 does not: callers
// treat "ANSI Standard" themselves).
bool IsValidLocaleID(int32_t LocaleID);

// The ICU locale a locale ID names ("pt_BR" for 1046); "" (the root
// locale) for 0 or an ID ICU does not know.
std::string IcuLocaleOf(int32_t LocaleID);

// UTF-16 text as Windows-1252 bytes; a character the code page lacks
// becomes '?'.
std::string Windows1252FromUTF16(std::u16string_view Text);

// Language IDs: primary language in the low 10 bits, sublanguage above.
inline uint16_t MakeLanguageID(uint16_t Primary, uint16_t Sub) {
    return static_cast<uint16_t>((Sub << 10) | Primary);
}
inline uint16_t PrimaryLanguageOf(uint16_t LanguageID) {
    return LanguageID & 0x3FF;
}
inline uint16_t SubLanguageOf(uint16_t LanguageID) {
    return LanguageID >> 10;
}

// (High shl 16) or Low, as a locale ID is made from a language and a sort ID.
inline int32_t MakeLongValue(uint16_t Low, uint16_t High) {
    return static_cast<int32_t>((static_cast<uint32_t>(High) << 16) | Low);
}

} // namespace velqor
