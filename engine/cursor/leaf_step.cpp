// The step of a read along the keys of one leaf: the cursor's page is
// fetched as MoveBy fetches it, and the key beside the current one is taken
// when it fits the view. Anything else (the page's edge, a key out of the
// view or hidden, a changed page, a list of filter keys) is left to MoveBy.

#include "engine/cursor/btree_cursor.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_navigation.h"
#include "engine/storage/index_page.h"
#include "engine/storage/index_page_format.h"

namespace velqor {

bool TIndexNavigation::StepOnLeaf(TDataCursor& Cursor, bool Forward) {
    if (!Cursor.FLeafSteps || Cursor.FIndexPos >= IndexSlotCount || Cursor.FBOF || Cursor.FEOF) return false;
    if (Cursor.FFilters.FilterKeysServe(Cursor.FIndexPos) || ViewKnownEmpty(Cursor)) return false;
    TBTreeCursor& tree = Cursor.FTree;
    const TPage& copy = *tree.CurrentPage();
    const int32_t counter = tree.KeyCounter();
    if (copy.Number() <= 0 || copy.NumberOfKeys() == 0) return false;
    TLeafPosition at;
    if (!tree.FetchSearchPage(copy.Number(), at.Page)) return false;
    const int32_t keys = at.Page->NumberOfKeys();
    const int32_t next = counter + (Forward ? 1 : -1);
    bool fits =
        IsLeafPage(at.Page->PageType()) && counter >= 1 && counter <= keys && next >= 1 && next <= keys;
    try {
        // With the filter view on, its key range is the view's bounds and
        // KeyVisible checks them.
        if (fits && Cursor.FRangeInEffect && !TViewBounds::FilterViewOn(Cursor))
            fits = TViewBounds::KeyWithinBounds(Cursor, at.Page->GetKey(next));
        if (fits && Cursor.FFilters.FiltersInEffect()) fits = KeyVisible(Cursor, *at.Page, next);
    } catch (...) {
        tree.ReleaseSearchPage(at.Page);
        throw;
    }
    if (!fits) {
        tree.ReleaseSearchPage(at.Page);
        return false;
    }
    at.KeyCounter = next;
    at.SequenceNumber = tree.SequenceNumber() + (Forward ? 1 : -1);
    tree.PlaceOn(at);
    return true;
}

bool TIndexNavigation::LeafStepVerifies(const TDataCursor& Cursor) {
    const TCursorFilters& filters = Cursor.FFilters;
    return !filters.FiltersInEffect() ||
           (filters.FilterViewOn(Cursor.FIndexPos) && !filters.FilterView().Checked);
}

} // namespace velqor
