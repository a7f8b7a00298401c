// The searches inside one index page. Positions count from 1; the floor is
// the last key not greater than the search key, the ceiling the first key
// not smaller. A page without keys is damage: every search raises 8965.

#include <algorithm>

#include "engine/cursor/btree_cursor.h"
#include "engine/support/engine_error.h"

namespace velqor {

// Finds key positions inside a single page for the tree cursor's descents. Several searches share
// one binary search that returns the floor, or 0 when even the first key is greater, and then fit
// that result to their caller: raised to 1 so that it names a real slot, or moved one up to reach
// the ceiling. Others walk the page key by key, or by key counts. The one state kept between calls
// is a position hint for each level.
int32_t TBTreeCursor::BinarySearchPage(TPage& Page, const uint8_t* Key, int32_t Length, bool& Found) const {
    const int32_t n = Page.NumberOfKeys();
    if (n == 0) RaiseError(VELQOR_INDEXCORRUPT);
    Found = false;
    int32_t low = 1, high = n, floor = 0;
    while (low <= high) {
        const int32_t mid = (low + high) / 2;
        const int32_t c = CompareKeys(Page.GetKey(mid), Key, Length);
        if (c == 0) {
            Found = true;
            return mid;
        }
        if (c < 0) {
            floor = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return floor;
}

int32_t TBTreeCursor::SearchPage(TPage& Page, const uint8_t* Key, int32_t Length, bool& Found) const {
    const int32_t pos = BinarySearchPage(Page, Key, Length, Found);
    // A match on an inner page merely picks the child to go down to; the key itself has to be
    // found on a leaf.
    if (IsInnerPage(Page.PageType())) Found = false;
    return std::max(1, pos);
}

int32_t TBTreeCursor::SearchPageNear(TPage& Page, const uint8_t* Key, bool Near, bool& Found) const {
    const int32_t pos = BinarySearchPage(Page, Key, KeySize(), Found);
    if (IsInnerPage(Page.PageType())) {
        Found = false;
        return std::max(1, pos);
    }
    if (Found || !Near) return std::max(1, pos);
    // With keys 10, 20, 30 a near search for 25 has floor 2 and gives 3. For 35 the cap gives 3 as
    // well, a key smaller than the one sought.
    return std::min<int32_t>(pos + 1, Page.NumberOfKeys());
}

int32_t TBTreeCursor::ScanPageInRange(TPage& Page, const uint8_t* Key, const uint8_t* EndKey, bool Near,
                                      bool& Found) const {
    const int32_t n = Page.NumberOfKeys();
    if (n == 0) RaiseError(VELQOR_INDEXCORRUPT);
    const bool leaf = IsLeafPage(Page.PageType());
    Found = false;
    for (int32_t k = 1; k <= n; ++k) {
        const uint8_t* key = Page.GetKey(k);
        const int32_t c = CompareKeys(key, Key, KeySize());
        if (c == 0) {
            Found = leaf;
            return k;
        }
        if (c > 0) return leaf && Near ? k : std::max(1, k - 1);
        if (CompareKeys(key, EndKey, KeySize()) > 0) return std::max(1, k - 1);
    }
    return n;
}

int32_t TBTreeCursor::SearchPageBySequence(TPage& Page, int64_t Target, int32_t& SequenceNumber) const {
    const int32_t n = Page.NumberOfKeys();
    if (n == 0) RaiseError(VELQOR_INDEXCORRUPT);
    if (IsLeafPage(Page.PageType())) {
        // Counts that do not add up never lead outside the page.
        const int32_t pos = static_cast<int32_t>(std::clamp<int64_t>(Target - SequenceNumber + 1, 1, n));
        // SequenceNumber enters as the number of the page's first key: with 11 and a Target of 17
        // on a leaf of ten keys, pos is 7 and the number leaves as 17.
        SequenceNumber += pos - 1;
        return pos;
    }
    // The last child is taken without reading its count, as no other is left.
    for (int32_t k = 1; k < n; ++k) {
        const int32_t count = Page.BoundedLowerKeyCount(k);
        if (SequenceNumber + int64_t(count) > Target) return k;
        SequenceNumber += count;
    }
    return n;
}

int32_t TBTreeCursor::FirstPageKey(TPage& Page) const {
    if (Page.NumberOfKeys() == 0) RaiseError(VELQOR_INDEXCORRUPT);
    return 1;
}

int32_t TBTreeCursor::LastPageKey(TPage& Page) const {
    if (Page.NumberOfKeys() == 0) RaiseError(VELQOR_INDEXCORRUPT);
    return Page.NumberOfKeys();
}

int32_t TBTreeCursor::SearchPageLowerBound(TPage& Page, const uint8_t* Key) const {
    bool found = false;
    const int32_t pos = BinarySearchPage(Page, Key, KeySize(), found);
    if (IsInnerPage(Page.PageType()) || found) return std::max(1, pos);
    return std::min<int32_t>(pos + 1, Page.NumberOfKeys());
}

int32_t TBTreeCursor::SearchPageUpperBound(TPage& Page, const uint8_t* Key) const {
    bool found = false;
    return std::max(1, BinarySearchPage(Page, Key, KeySize(), found));
}

int32_t TBTreeCursor::SearchPageAtLevel(TPage& Page, int32_t Level, const uint8_t* Key, bool& Found) {
    if (Level < 1 || Level > MaxIndexLevels) return BinarySearchPage(Page, Key, KeySize(), Found);
    int32_t& hint = FLevelHints[Level - 1];
    const int32_t n = Page.NumberOfKeys();
    // The hint may stem from another page, so its neighbours are compared again. The key must lie
    // strictly between them, which also proves that there is no match; a hint of 0 means before
    // the first key.
    if (n > 0 && hint >= 0 && hint <= n &&
        (hint == 0 || CompareKeys(Page.GetKey(hint), Key, KeySize()) < 0) &&
        (hint == n || CompareKeys(Page.GetKey(hint + 1), Key, KeySize()) > 0)) {
        Found = false;
        return hint;
    }
    hint = BinarySearchPage(Page, Key, KeySize(), Found);
    return hint;
}

} // namespace velqor
