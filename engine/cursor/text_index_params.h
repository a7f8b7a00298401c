#pragma once
// The text index's parameters: the cursor's copy of the stop words and the
// space and include characters, stored in a chain of parameter pages of
// the index file (8965 for a damaged chain).

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TTextIndexParams {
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
};

} // namespace velqor
