#pragma once
// ICU's locale texts (names, separators, patterns) as the engine's
// single-byte strings.

#include <unicode/unistr.h>

#include <string>

namespace velqor {

// Windows-1252 bytes of the text: the narrow spaces of number and time
// patterns become a no-break space, direction marks are left out, and a
// character the code page lacks becomes '?'.
std::string ToWindows1252(const icu::UnicodeString& text);

} // namespace velqor
