#pragma once
// The two spellings of a file or folder name: Windows-1252 bytes inside the
// engine, UTF-8 on the file system, so that accented names work and read
// correctly in other programs. The operating-system routines (os_files.h)
// convert every name they pass and every name they list, and nothing else
// needs to.
//
// A name one side cannot spell is refused, never replaced by a look-alike:
// the five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) have no UTF-8 form, and a file system name that is not valid UTF-8
// or holds a character outside Windows-1252 has no engine form.

#include <string>
#include <string_view>

namespace velqor {

// The byte that stands in for a character Windows-1252 cannot spell in the
// failed result of Windows1252FromUTF8. It is undefined in the code page, so
// it never appears in a name Windows1252ToUTF8 accepts.
inline constexpr char kUnspellableNameChar = '\x81';

// Name in UTF-8. False when Name holds an undefined byte; Result is then
// unchanged.
[[nodiscard]] bool Windows1252ToUTF8(std::string_view Name, std::string& Result);

// Text in Windows-1252. False when Text is not valid UTF-8 (overlong forms
// and surrogates included) or holds a character the code page lacks; Result
// then holds the name with kUnspellableNameChar for each such character (or
// each byte of an invalid sequence), which only serves to tell whether a
// mask would have matched it: it must never be used as the name.
[[nodiscard]] bool Windows1252FromUTF8(std::string_view Text, std::string& Result);

} // namespace velqor
