#pragma once
// The text index's default word splitting: its stop words and the two
// character sets that decide which bytes end a word and which bytes a word
// keeps.

#include <bitset>

#include "engine/support/locale_string_list.h"

namespace velqor {

// A set of byte values.
using TTextCharSet = std::bitset<256>;

// Bytes 1 to 32 and the punctuation * + , - . / : ; < = > \ and `.
TTextCharSet GetDefaultTextIndexSpaceChars();

// Letters, digits, '_' and the bytes 128 to 254.
TTextCharSet GetDefaultTextIndexIncludeChars();

// Adds the 22 default stop words to StopWordsList and sets both character
// sets to the defaults.
void GetDefaultTextIndexParams(TLocaleStringList& StopWordsList, TTextCharSet& TextSpaceChars,
                               TTextCharSet& TextIncludeChars);

}  // namespace velqor
