#pragma once
// The text index's parameters: the cursor's copy of the stop words and the
// space and include characters, stored in a chain of parameter pages of
// the index file (8965 for a damaged chain).

#include <cstdint>
#include <string>

#include "engine/cursor/data_cursor_parts.h"
#include "engine/support/char_set.h"
#include "engine/support/locale_string_list.h"

namespace velqor {

class TDataCursorParts::TTextIndexParams {
  public:
    // The getters load the copy first when the cursor is open.
    static const TLocaleStringList& TextStopWords(TDataCursor& Cursor);
    static TCharSet TextSpaceChars(TDataCursor& Cursor);
    static TCharSet TextIncludeChars(TDataCursor& Cursor);
    // Loads the copy unless it is loaded.
    static void GetTextIndexParams(TDataCursor& Cursor);
    // Replaces the copy (a nil list: no stop words); written by
    // WriteTextIndexParams, at the latest when the cursor closes.
    static void SetTextIndexParams(TDataCursor& Cursor, const TLocaleStringList* StopWords,
                                   const TCharSet& SpaceChars, const TCharSet& IncludeChars);
    static bool TextParamsRead(const TDataCursor& Cursor);
    static bool TextParamsDirty(const TDataCursor& Cursor);
    // From the page chain, or the engine's defaults when there is none.
    static void ReadTextIndexParams(TDataCursor& Cursor);
    // A replaced copy into the page chain.
    static void WriteTextIndexParams(TDataCursor& Cursor);
    static int32_t TextParamRootPageNumber(const TDataCursor& Cursor);

    static bool GetFirstTextParamPage(TDataCursor& Cursor, TPage*& Page);
    static void AllocateTextParamPage(TDataCursor& Cursor, TPage*& Page);
    static void SetTextParamRootPageNumber(TDataCursor& Cursor, int32_t Value);

    // --- The copy the cursor holds, as it stands (nothing loaded) ---
    const TLocaleStringList& StopWords() const { return FStopWords; }
    const TCharSet& SpaceChars() const { return FSpaceChars; }
    const TCharSet& IncludeChars() const { return FIncludeChars; }
    bool IsStopWord(const std::string& Word) const {
        int index = 0;
        return FStopWords.Find(Word, index);
    }
    // Replaces the copy (a nil list: no stop words), loaded and to be
    // written.
    void Replace(const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                 const TCharSet& IncludeChars);
    // The copy is the stored one: nothing to write.
    void MarkWritten() { FDirty = false; }
    // The stored pages are gone (an emptied index file): the copy is to be
    // written again.
    void MarkDirty() { FDirty = true; }
    void MarkRead() { FRead = true; }
    // A copy loaded for another open may be of another table; one replaced
    // and not yet written stays.
    void ForgetUnlessDirty() {
        if (!FDirty) FRead = false;
    }
    // The cursor closed: neither loaded nor to be written.
    void Forget() {
        FRead = false;
        FDirty = false;
    }

  private:
    TLocaleStringList FStopWords;
    TCharSet FSpaceChars;
    TCharSet FIncludeChars;
    bool FDirty = false;
    bool FRead = false;
};

} // namespace velqor
