#pragma once
// The text index's default word splitting: its stop words and the two
// character sets that decide which bytes end a word and which bytes a word
// keeps.

#include "engine/support/char_set.h"
#include "engine/support/locale_string_list.h"

namespace velqor {

// Bytes 1 to 32 and the punctuation * + , - . / : ; < = > \ and `.
TCharSet GetDefaultTextIndexSpaceChars();

// Letters, digits, '_' and the bytes 128 to 254.
TCharSet GetDefaultTextIndexIncludeChars();

// Adds the 22 default stop words to StopWordsList and sets both character
// sets to the defaults.
void GetDefaultTextIndexParams(TLocaleStringList& StopWordsList, TCharSet& TextSpaceChars,
                               TCharSet& TextIncludeChars);

} // namespace velqor
