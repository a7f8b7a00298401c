/*
 * Supplies a text index's starting rules for splitting words. The stop words are added to the
 * caller's list, while each character set is built afresh by testing byte values one by one and
 * then assigned over the caller's set.
 */
#include "engine/storage/text_index_defaults.h"

#include "engine/support/char_classes.h"

namespace velqor {

namespace {

constexpr const char* kDefaultStopWords[] = {
    "A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
    "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL",
};

} // namespace

TCharSet GetDefaultTextIndexSpaceChars() {
    TCharSet set;
    for (int b = 1; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // The range test uses b, not c: where char is signed, byte 200 becomes -56 and would
        // wrongly count as a space.
        if (b <= 32 || IsOperatorChar(c)) set.Include(c);
    }
    return set;
}

TCharSet GetDefaultTextIndexIncludeChars() {
    TCharSet set;
    for (int b = 33; b < 256; ++b) {
        const char c = static_cast<char>(b);
        if (IsIdentChar(c)) set.Include(c);
    }
    return set;
}

void GetDefaultTextIndexParams(TLocaleStringList& StopWordsList, TCharSet& TextSpaceChars,
                               TCharSet& TextIncludeChars) {
    StopWordsList.SetCapacity(std::size(kDefaultStopWords));
    for (const char* word : kDefaultStopWords)
        StopWordsList.Add(word);
    TextSpaceChars = GetDefaultTextIndexSpaceChars();
    TextIncludeChars = GetDefaultTextIndexIncludeChars();
}

} // namespace velqor
