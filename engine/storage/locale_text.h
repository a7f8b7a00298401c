#pragma once
// What the locale list and the locale formats need of ICU beyond comparison
// and case mapping: the ICU locale a Windows locale ID names, and ICU text as
// the engine's single-byte (Windows-1252) strings.

#include <unicode/unistr.h>

#include <cstdint>
#include <string>

namespace velqor {

// The ICU locale name of a locale ID ("pt_BR" for 1046); "" when ICU does
// not know the ID.
std::string IcuLocaleNameOf(int32_t LocaleID);

// Windows-1252 bytes of the text; a character the code page lacks becomes
// '?', the narrow spaces of number and time patterns a no-break space, and
// direction marks are left out.
std::string ToWindows1252(const icu::UnicodeString& text);

}  // namespace velqor
