// Whole-tree searches for one key: whether the index holds it, and onto it.

#include <algorithm>

#include "engine/cursor/btree_cursor.h"
#include "engine/cursor/btree_descent.h"

namespace velqor {

// Tells whether the index holds a key, or moves onto it. KeyExists releases the leaf in the end,
// while SeekKeyOnce places the cursor on a hit and leaves it alone on a miss or an empty tree.
bool TBTreeCursor::KeyExists(const uint8_t* Key) {
    bool found = false;
    WithRestarts([&] {
        TLeafPosition at;
        int32_t level = 0;
        auto choose = [&](TPage& Page, int32_t&) {
            const int32_t pos = SearchPageAtLevel(Page, ++level, Key, found);
            // A match in an inner page only guides the descent; the leaf has to confirm the key.
            if (IsInnerPage(Page.PageType())) found = false;
            // A position below 1 can't be followed down, so the first entry is taken.
            return std::max(1, pos);
        };
        if (!Descend(choose, at, false)) return false;
        ReleaseSearchPage(at.Page);
        return true;
    });
    return found;
}

bool TBTreeCursor::SeekKey(const uint8_t* Key, bool& Empty) {
    bool found = false;
    WithRestarts([&] { return SeekKeyOnce(Key, found, Empty); });
    return found;
}

bool TBTreeCursor::SeekKeyOnce(const uint8_t* Key, bool& Found, bool& Empty) {
    Found = false;
    Empty = false;
    TLeafPosition at;
    auto choose = CountingChoice([&](TPage& Page) { return SearchPageNear(Page, Key, false, Found); });
    if (!Descend(choose, at, true)) return false;
    if (at.Page == nullptr) {
        Empty = true;
        return true;
    }
    if (Found)
        PlaceOn(at);
    else
        ReleaseSearchPage(at.Page);
    return true;
}

} // namespace velqor
