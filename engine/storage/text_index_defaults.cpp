#include "engine/storage/text_index_defaults.h"

namespace velqor {

namespace {

constexpr const char* kDefaultStopWords[] = {
    "A",  "AN",   "AND", "BE",   "FOR", "HOW",  "IN",   "IS",   "IT",    "OF",  "ON",
    "OR", "THAT", "THE", "THIS", "TO",  "WAS",  "WHAT", "WHEN", "WHICH", "WHY", "WILL",
};

}  // namespace

TTextCharSet GetDefaultTextIndexSpaceChars() {
    TTextCharSet set;
    for (int c = 1; c <= 32; ++c) set.set(c);
    for (unsigned char c : {'*', '+', ',', '-', '.', '/', ':', ';', '<', '=', '>', '\\', '`'}) set.set(c);
    return set;
}

TTextCharSet GetDefaultTextIndexIncludeChars() {
    TTextCharSet set;
    for (int c = 'A'; c <= 'Z'; ++c) set.set(c);
    for (int c = 'a'; c <= 'z'; ++c) set.set(c);
    for (int c = '0'; c <= '9'; ++c) set.set(c);
    set.set('_');
    for (int c = 128; c <= 254; ++c) set.set(c);
    return set;
}

void GetDefaultTextIndexParams(TLocaleStringList& StopWordsList, TTextCharSet& TextSpaceChars,
                               TTextCharSet& TextIncludeChars) {
    StopWordsList.SetCapacity(std::size(kDefaultStopWords));
    for (const char* word : kDefaultStopWords) StopWordsList.Add(word);
    TextSpaceChars = GetDefaultTextIndexSpaceChars();
    TextIncludeChars = GetDefaultTextIndexIncludeChars();
}

}  // namespace velqor
