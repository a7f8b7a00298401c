// Text searches: one field value matched against a search text, and the
// records whose text matches found through the text index alone. Both
// answer the same: stop words are never indexed, so they satisfy no search
// word (a prefix word included), and a search left without words matches
// nothing.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_key.h"
#include "engine/cursor/index_navigation.h"
#include "engine/cursor/text_index_words.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/index_definition.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

// A lone "*" passes too and gives an empty stem, which StartsWith answers true for any word.
bool IsPrefixWord(const std::string& Word) {
    return !Word.empty() && Word.back() == '*';
}

// The length ends at the first zero byte, or at ValueSize when there is none: "red" in a 10-byte
// value gives 3 characters. The result is a view into Value, not a copy, so Value must outlive it.
// A null or empty value gives an empty text.
std::string_view ValueText(const uint8_t* Value, int32_t ValueSize) {
    if (Value == nullptr || ValueSize <= 0) return {};
    const char* text = reinterpret_cast<const char*>(Value);
    return std::string_view(text, strnlen(text, static_cast<size_t>(ValueSize)));
}

// Whether Word starts with Stem, compared as the word lists compare.
bool StartsWith(int32_t LocaleID, const std::string& Word, const std::string& Stem) {
    if (Stem.empty()) return true;
    // Only as many bytes as the stem has are compared, so the stem "data" matches "database" on
    // its first four.
    return CompareTextByLocale(LocaleID, Word.c_str(), Stem.c_str(), true,
                               static_cast<int32_t>(Stem.size())) == 0;
}

} // namespace

// Prefix words skip the stop-word test here because the word typed is only a stem. With "the" as a
// stop word, "the dat*" leaves just "dat*", and "the" alone leaves an empty list, which both
// callers take as no match.
std::vector<std::string> TTextIndexWords::EffectiveSearchWords(TDataCursor& Cursor,
                                                               const std::string& FieldName,
                                                               std::string_view SearchWords) {
    TLocaleStringList words;
    BuildTextWordList(Cursor, FieldName, true, false, SearchWords, words);
    std::vector<std::string> effective;
    for (int i = 0; i < words.Count(); ++i)
        if (IsPrefixWord(words.Strings(i)) || !IsStopWord(Cursor, words.Strings(i)))
            effective.push_back(words.Strings(i));
    return effective;
}

// Every search word must be satisfied by some word of the value, and the first that is not ends
// the test.
bool TDataCursor::TextSearch(uint16_t /*FieldNum*/, const std::string& FieldName,
                             std::string_view SearchWords, const uint8_t* Value, int32_t ValueSize) {
    const std::vector<std::string> search =
        TTextIndexWords::EffectiveSearchWords(*this, FieldName, SearchWords);
    // Without this return the loop below would have nothing to fail on and the answer would be
    // true.
    if (search.empty()) return false;
    TLocaleStringList values;
    // The value goes through the text filter hook, while the search text is split as it stands.
    TTextIndexWords::FieldWordList(*this, FieldName, ValueText(Value, ValueSize), values);
    for (const std::string& word : search) {
        bool satisfied = false;
        if (IsPrefixWord(word)) {
            const std::string stem = word.substr(0, word.size() - 1);
            // Stop words of the value are passed over, so with "the" as a stop word "th*" is not
            // satisfied by "the" but is by "theory". The stop-word lookup runs only for words that
            // have the stem.
            for (int i = 0; i < values.Count() && !satisfied; ++i)
                satisfied = StartsWith(FContext.LocaleID, values.Strings(i), stem) &&
                            !TTextIndexWords::IsStopWord(*this, values.Strings(i));
        } else {
            int at = 0;
            satisfied = values.Find(word, at);
        }
        if (!satisfied) return false;
    }
    return true;
}

// Adds up how often the search words occur in the value; unlike TextSearch, a word that is missing
// adds nothing and does not end the count. Each search word counts on its own: "dat* database" on
// a text with one "database" gives 2.
int32_t TDataCursor::TextOccurs(uint16_t /*FieldNum*/, const std::string& FieldName,
                                std::string_view SearchWords, const uint8_t* Value, int32_t ValueSize) {
    TLocaleStringList search;
    TTextIndexWords::BuildTextWordList(*this, FieldName, true, false, SearchWords, search);
    TLocaleStringList values;
    std::string filtered;
    // The hook is handed filtered as room for its result, so filtered must live until the word
    // list has been built from text.
    const std::string_view text = FContext.Engine->Hooks().TextIndexFilter(
        TableName(), FieldName, ValueText(Value, ValueSize), filtered);
    // Occurrences is on here, so the number kept with each word is its count and not its first
    // position.
    TTextIndexWords::BuildTextWordList(*this, FieldName, false, true, text, values);
    int32_t count = 0;
    for (int s = 0; s < search.Count(); ++s) {
        const std::string& word = search.Strings(s);
        if (IsPrefixWord(word)) {
            const std::string stem = word.substr(0, word.size() - 1);
            for (int i = 0; i < values.Count(); ++i)
                if (StartsWith(FContext.LocaleID, values.Strings(i), stem))
                    count += static_cast<int32_t>(values.Objects(i));
        } else if (!TTextIndexWords::IsStopWord(*this, word)) {
            int at = 0;
            if (values.Find(word, at)) count += static_cast<int32_t>(values.Objects(at));
        }
    }
    return count;
}

// Each search word becomes one key range of the text index, and the records found in the ranges
// are ANDed together, so no record text is read here.
void TDataCursor::TextSearchBitmap(uint16_t FieldNum, std::string_view SearchWords, TDataBitmap& Bitmap) {
    // The bitmap is a filter's, built while the filter is evaluated: a
    // remote cursor's filters are evaluated by the server's cursor, and
    // statements run on the server, so no caller reaches this remotely.
    if (IsRemote()) RaiseError(VELQOR_REMOTECONNECT);
    if (!TTextIndexWords::IsTextIndexedField(*this, FieldNum)) {
        const std::string name = FieldNum <= FLayout.PhysicalFieldCount()
                                     ? FLayout.GetPhysicalFieldDefinition(FieldNum).FieldName
                                     : std::to_string(FieldNum);
        FContext.RaiseError(VELQOR_SEARCHCOLREQD, name, TextIndexName);
    }
    const std::string& fieldName = FLayout.GetPhysicalFieldDefinition(FieldNum).FieldName;
    // At least one bit is kept even when no record is used. The bits are cleared before the search
    // words are looked at, so that a search without words returns an empty result and not old
    // bits.
    Bitmap.SetBitCount(std::max(PhysicalRecordsUsed(), 1));
    Bitmap.ClearBits();
    const std::vector<std::string> search =
        TTextIndexWords::EffectiveSearchWords(*this, fieldName, SearchWords);
    if (search.empty()) return;
    // Scanned in a tree of the text index: the cursor stays on its index.
    TBTreeCursor& tree = TIndexTrees::ScanTree(*this, TextIndexPos);
    std::vector<uint8_t> begin(MaxKeyBufferSize), end(MaxKeyBufferSize);
    TDataBitmap found;
    bool first = true;
    for (const std::string& word : search) {
        const bool prefix = IsPrefixWord(word);
        const std::string stem = prefix ? word.substr(0, word.size() - 1) : word;
        // An exact word gets the bounds of that word alone, a prefix word those of all words
        // starting with its stem: "dat*" spans the keys of both "data" and "date".
        TTextIndexWords::MakeWordRangeKey(*this, tree.Key(), FieldNum, stem, !prefix, false, begin.data());
        TTextIndexWords::MakeWordRangeKey(*this, tree.Key(), FieldNum, stem, !prefix, true, end.data());
        found.SetBitCount(Bitmap.BitCount());
        TIndexNavigation::ScanKeyRange(*this, tree, begin.data(), end.data(), found);
        // The first word's records are copied, since ANDing them into the cleared bitmap would
        // leave nothing. Records 2, 5 and 9 for one word and 5 and 7 for the next leave 5.
        if (first)
            Bitmap.Assign(found);
        else
            Bitmap.AndBits(found);
        first = false;
        // ANDing can only take bits away, so the remaining ranges need no scan.
        if (Bitmap.TotalBitsSet() == 0) return;
    }
}

} // namespace velqor
