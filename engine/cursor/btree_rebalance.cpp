// Splitting a full page, and borrowing and merging between inner pages
// that fell under half full.
//
// Pages of only 2 or 3 entries (the longest keys a page admits) count as
// under half full only when empty. An empty inner page that is its
// parent's only child has no neighbour under that parent: it leaves the
// tree like an empty leaf, and its parent loses the entry in turn. The root
// is replaced by its child as soon as it holds one entry, so no root is
// ever left without keys.

#include <cstring>
#include <vector>

#include "engine/cursor/btree_cursor.h"
#include "engine/cursor/index_page_change.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// The slots of Count entries from position From (inner pages hold them
// unpacked, so whole slots move).
void AppendSlots(TPage& Page, int32_t From, int32_t Count, std::vector<uint8_t>& Slots) {
    if (Count <= 0) return;
    const size_t size = static_cast<size_t>(SlotSize(Page.KeySize())) * Count;
    const uint8_t* start = Page.GetKey(From);
    Slots.insert(Slots.end(), start, start + size);
}

void SetSlots(TPage& Page, const uint8_t* Slots, int32_t Count) {
    Page.SetNumberOfKeys(static_cast<uint16_t>(Count));
    if (Count > 0) std::memcpy(Page.Buffer(), Slots, static_cast<size_t>(SlotSize(Page.KeySize())) * Count);
    Page.SetIsDirty(true);
}

// Moves the last entry of From to the front of To (compressed leaves).
void MoveLastToFront(TPage& From, TPage& To) {
    const int32_t n = From.NumberOfKeys();
    const std::vector<uint8_t> slot(From.GetKey(n), From.GetKey(n) + SlotSize(From.KeySize()));
    int32_t pos = 0;
    To.InsertKey(slot.data(), pos);
    std::memcpy(To.GetKey(1), slot.data(), slot.size());
    To.UpdateCompressedSize(1, true, true);
    From.SetNumberOfKeys(static_cast<uint16_t>(n - 1));
    From.CalcCompressedSize();
    To.CalcCompressedSize();
}

// Moves the first entry of From to the end of To (compressed leaves).
void MoveFirstToEnd(TPage& From, TPage& To) {
    const std::vector<uint8_t> slot(From.GetKey(1), From.GetKey(1) + SlotSize(From.KeySize()));
    int32_t pos = To.NumberOfKeys();
    To.InsertKey(slot.data(), pos);
    std::memcpy(To.GetKey(pos), slot.data(), slot.size());
    To.UpdateCompressedSize(pos, true, true);
    int32_t first = 1;
    From.DeleteKey(first);
    if (From.NumberOfKeys() > 0) From.UpdateCompressedSize(1, true, true);
    From.CalcCompressedSize();
    To.CalcCompressedSize();
}

} // namespace

void TBTreeCursor::SplitPage(TPage& OldPage, TPage& NewPage, TPage* Right) {
    const int32_t n = OldPage.NumberOfKeys();
    const int32_t moved = n / 2;
    const int32_t kept = n - moved;
    const uint8_t type = IsInnerPage(OldPage.PageType()) ? ptInner : ptLeaf;
    OldPage.SetPageType(type);
    NewPage.SetPageType(type);
    // Two pages: the upper slots go straight across.
    SetSlots(NewPage, moved > 0 ? OldPage.GetKey(kept + 1) : nullptr, moved);
    OldPage.SetNumberOfKeys(static_cast<uint16_t>(kept));
    if (Right != nullptr) {
        Right->SetLeftNumber(NewPage.Number());
        NewPage.SetRightNumber(Right->Number());
    }
    OldPage.SetRightNumber(NewPage.Number());
    NewPage.SetLeftNumber(OldPage.Number());
    if (IsCompressedLeaf(NewPage.Settings(), type)) {
        if (moved > 0) NewPage.UpdateCompressedSize(1, true, true);
        NewPage.CalcCompressedSize();
        OldPage.CalcCompressedSize();
        const int32_t body = FPages.PageBodySize();
        while (OldPage.CompressedSize() > body && OldPage.NumberOfKeys() > 1)
            MoveLastToFront(OldPage, NewPage);
        while (NewPage.CompressedSize() > body && NewPage.NumberOfKeys() > 1)
            MoveFirstToEnd(NewPage, OldPage);
    }
    OldPage.SetIsDirty(true);
    if (OldPage.PageDataOverflowed() || NewPage.PageDataOverflowed() || NewPage.NumberOfKeys() == 0)
        RaiseError(VELQOR_INDEXCORRUPT);
}

bool TBTreeCursor::RebalanceInnerPage(TIndexPageChange& Change) {
    const int32_t level = FCurIndexLevel;
    TPage& page = *FPathPages[level];
    const int32_t n = page.NumberOfKeys();
    if (level == 1) {
        if (n == 0) return RemoveEmptyPage(Change);
        if (n > 1) return true;
        // One entry: its child becomes the root.
        TPage* child = nullptr;
        if (!Change.Fetch(page.GetRecordNumber(1), child)) return false;
        child->SetPageType(IsLeafPage(child->PageType()) ? ptRootLeaf : ptRoot);
        child->SetLeftNumber(0);
        child->SetRightNumber(0);
        FPages.SetRootPageNumber(child->Number());
        Change.Free(page);
        return true;
    }
    const int32_t maximum = page.MaximumKeys();
    if (n > 0 && n >= maximum / 2) return true;
    TPage& parent = *FPathPages[level - 1];
    const int32_t q = FIndexKeyCounters[level - 2];
    const int32_t entries = parent.NumberOfKeys();
    if (q > 1) {
        TPage* left = nullptr;
        if (page.LeftNumber() == 0 || !Change.Fetch(page.LeftNumber(), left)) {
            if (page.LeftNumber() == 0) RaiseError(VELQOR_INDEXCORRUPT);
            return false;
        }
        if (parent.GetRecordNumber(q - 1) != left->Number()) RaiseError(VELQOR_INDEXCORRUPT);
        if (n + left->NumberOfKeys() < maximum) {
            TPage* right = nullptr;
            if (page.RightNumber() != 0 && !Change.Fetch(page.RightNumber(), right)) return false;
            MergeIntoLeft(page, *left, right);
            Change.Free(page);
            parent.SetLowerKeyCount(q - 1, left->TotalLowerKeyCount());
            DecIndexLevel();
            const bool done = DeleteKeyFromPage(Change);
            FCurIndexLevel = static_cast<uint8_t>(level);
            return done;
        }
        BorrowFromLeft(page, *left);
        parent.UpdateKey(page.GetKey(1), q);
        parent.SetLowerKeyCount(q, page.TotalLowerKeyCount());
        parent.SetLowerKeyCount(q - 1, left->TotalLowerKeyCount());
        return true;
    }
    if (q < entries) {
        TPage* right = nullptr;
        if (page.RightNumber() == 0 || !Change.Fetch(page.RightNumber(), right)) {
            if (page.RightNumber() == 0) RaiseError(VELQOR_INDEXCORRUPT);
            return false;
        }
        if (parent.GetRecordNumber(q + 1) != right->Number()) RaiseError(VELQOR_INDEXCORRUPT);
        if (n + right->NumberOfKeys() < maximum) {
            TPage* left = nullptr;
            if (page.LeftNumber() != 0 && !Change.Fetch(page.LeftNumber(), left)) return false;
            MergeIntoRight(page, *right, left);
            Change.Free(page);
            parent.UpdateKey(right->GetKey(1), q + 1);
            parent.SetLowerKeyCount(q + 1, right->TotalLowerKeyCount());
            DecIndexLevel();
            const bool done = DeleteKeyFromPage(Change);
            FCurIndexLevel = static_cast<uint8_t>(level);
            return done;
        }
        BorrowFromRight(page, *right);
        parent.SetLowerKeyCount(q, page.TotalLowerKeyCount());
        parent.UpdateKey(right->GetKey(1), q + 1);
        parent.SetLowerKeyCount(q + 1, right->TotalLowerKeyCount());
        // An empty page took its first key from its neighbour.
        const std::vector<uint8_t> first(page.GetKey(1), page.GetKey(1) + KeySize());
        parent.UpdateKey(first.data(), q);
        DecIndexLevel();
        UpdateParentKey(first.data());
        FCurIndexLevel = static_cast<uint8_t>(level);
        return true;
    }
    // Its parent's only child: an empty one leaves the tree, one with
    // entries stays as it is.
    return n == 0 ? RemoveEmptyPage(Change) : true;
}

void TBTreeCursor::BorrowFromLeft(TPage& Page, TPage& Left) {
    std::vector<uint8_t> all;
    AppendSlots(Left, 1, Left.NumberOfKeys(), all);
    AppendSlots(Page, 1, Page.NumberOfKeys(), all);
    const int32_t total = Left.NumberOfKeys() + Page.NumberOfKeys();
    const int32_t leftKeeps = total - total / 2;
    const size_t slot = static_cast<size_t>(SlotSize(KeySize()));
    SetSlots(Page, all.data() + slot * leftKeeps, total / 2);
    SetSlots(Left, all.data(), leftKeeps);
}

void TBTreeCursor::BorrowFromRight(TPage& Page, TPage& Right) {
    std::vector<uint8_t> all;
    AppendSlots(Page, 1, Page.NumberOfKeys(), all);
    AppendSlots(Right, 1, Right.NumberOfKeys(), all);
    const int32_t total = Page.NumberOfKeys() + Right.NumberOfKeys();
    const int32_t pageKeeps = total / 2;
    const size_t slot = static_cast<size_t>(SlotSize(KeySize()));
    SetSlots(Right, all.data() + slot * pageKeeps, total - pageKeeps);
    SetSlots(Page, all.data(), pageKeeps);
}

void TBTreeCursor::MergeIntoLeft(TPage& Page, TPage& Left, TPage* PageRight) {
    std::vector<uint8_t> all;
    AppendSlots(Left, 1, Left.NumberOfKeys(), all);
    AppendSlots(Page, 1, Page.NumberOfKeys(), all);
    SetSlots(Left, all.data(), Left.NumberOfKeys() + Page.NumberOfKeys());
    Page.SetNumberOfKeys(0);
    Left.SetRightNumber(Page.RightNumber());
    if (PageRight != nullptr) PageRight->SetLeftNumber(Left.Number());
    Page.SetLeftNumber(0);
    Page.SetRightNumber(0);
}

void TBTreeCursor::MergeIntoRight(TPage& Page, TPage& Right, TPage* PageLeft) {
    std::vector<uint8_t> all;
    AppendSlots(Page, 1, Page.NumberOfKeys(), all);
    AppendSlots(Right, 1, Right.NumberOfKeys(), all);
    SetSlots(Right, all.data(), Page.NumberOfKeys() + Right.NumberOfKeys());
    Page.SetNumberOfKeys(0);
    Right.SetLeftNumber(Page.LeftNumber());
    if (PageLeft != nullptr) PageLeft->SetRightNumber(Right.Number());
    Page.SetLeftNumber(0);
    Page.SetRightNumber(0);
}

} // namespace velqor
