#pragma once
// Bookmarks as the cursor's own code handles them.

#include <cstdint>

#include "engine/cursor/data_cursor_parts.h"

namespace velqor {

struct TDataCursorParts::TBookmarks {
    // BookmarkSize zero bytes (nothing for a nil buffer).
    static void ClearBookmark(const TDataCursor& Cursor, uint8_t* BookmarkBuffer);
};

} // namespace velqor
