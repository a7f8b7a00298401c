#pragma once
// The cursor's own reach into its table's index pages: fetch and put back,
// the root and free-page numbers, allocation from the free chain and release
// into it. Without an IndexPos the call is for the current index. A tree
// cursor reaches the same pages through IIndexPages (TTablePages), which
// serves them through these calls.

#include <cstdint>
#include <memory>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TIndexPageAccess {
    // False: start again (see the read protocol). The fetch goes through the
    // cursor's fault-injection hook.
    static bool GetIndexPage(TDataCursor& Cursor, int32_t PageNum, TPage*& Page);
    static void PutIndexPage(TDataCursor& Cursor, TPage* Page);
    // A page of the index held by no one (a copy to keep a position in).
    static std::unique_ptr<TPage> CreateIndexPage(const TDataCursor& Cursor);
    static std::unique_ptr<TPage> CreateIndexPage(const TDataCursor& Cursor, uint8_t IndexPos);
    static int32_t RootPageNumber(const TDataCursor& Cursor);
    static int32_t RootPageNumber(const TDataCursor& Cursor, uint8_t IndexPos);
    static void SetRootPageNumber(TDataCursor& Cursor, uint8_t IndexPos, int32_t Value);
    static int32_t NextFreePageNumber(const TDataCursor& Cursor);
    static void SetNextFreePageNumber(TDataCursor& Cursor, int32_t Value);
    // The head of the free-page chain, initialised for the current index;
    // 8965 for a chained page that still holds keys.
    static void AllocateIndexPage(TDataCursor& Cursor, TPage*& Page);
    // Puts a held page at the head of the free-page chain.
    static void ReleaseIndexPage(TDataCursor& Cursor, TPage* Page);
};

} // namespace velqor
