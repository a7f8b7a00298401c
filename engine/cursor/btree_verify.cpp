// The consistency checks table repair runs over a tree. They answer false
// at the first fault and never follow a damaged tree further than its pages.

#include <vector>

#include "engine/cursor/btree_descent.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_checks.h"
#include "engine/cursor/table_sizes.h"
#include "engine/support/engine_error.h"

namespace velqor {

// The attempt's return value and its answer are separate: VerifyKeyOnce returns false only to have
// the descent run again, and hands the verdict back through valid.
bool TTableChecks::VerifyKey(TDataCursor& Cursor, const uint8_t* Key, int32_t RecordNumber) {
    bool valid = false;
    Cursor.FTree.WithRestarts([&] { return VerifyKeyOnce(Cursor, Key, RecordNumber, valid); });
    return valid;
}

bool TTableChecks::VerifyKeyOnce(TDataCursor& Cursor, const uint8_t* Key, int32_t RecordNumber, bool& Valid) {
    Valid = false;
    TPage* page = nullptr;
    bool restart = false;
    // A failed fetch that asks for a restart returns false, so the descent is tried again. Without
    // a restart the attempt is finished, and Valid stays false.
    if (!Cursor.FTree.FetchSearchRoot(page, restart)) return !restart;
    for (int32_t level = 1; IsInnerPage(page->PageType()); ++level) {
        bool found = false;
        const int32_t pos = Cursor.FTree.SearchPage(*page, Key, Cursor.FTree.KeySize(), found);
        // The entry is copied because its page is released before the child is fetched, and the
        // comparison below still needs the key.
        const std::vector<uint8_t> entry(page->GetKey(pos), page->GetKey(pos) + Cursor.FTree.KeySize());
        const int32_t child = page->GetRecordNumber(pos);
        Cursor.FTree.ReleaseSearchPage(page);
        // An inner page at the deepest permitted level is a fault. Stopping here also ends a
        // descent whose child numbers lead round in a circle.
        if (level >= TBTreeCursor::MaxIndexLevels) return true;
        if (!Cursor.FTree.FetchSearchPage(child, page)) return false;
        // An inner entry must repeat the first key of the page it points to, so an empty child or
        // a different first key is a fault.
        if (page->NumberOfKeys() == 0 ||
            Cursor.FTree.CompareKeys(entry.data(), page->GetKey(1), Cursor.FTree.KeySize()) != 0)
            return true;
    }
    bool found = false;
    const int32_t pos = Cursor.FTree.SearchPage(*page, Key, Cursor.FTree.KeySize(), found);
    Valid = found && page->GetRecordNumber(pos) == RecordNumber;
    return true;
}

// Pages count from 1 and the last used one is included: with 12 pages used, 1 and 12 pass while 0
// and 13 do not.
bool TTableChecks::IndexFileHasPage(const TDataCursor& Cursor, int32_t PageNumber) {
    return PageNumber >= 1 && PageNumber <= TTableSizes::PhysicalPagesUsed(Cursor);
}

// The walk starts at level 1, where only the two root page types are accepted. A null ParentKey
// skips the first-key comparison and a negative ParentCount skips the count comparison.
bool TTableChecks::VerifyIndexPage(TDataCursor& Cursor, int32_t PageNumber, const uint8_t* ParentKey,
                                   int32_t ParentCount) {
    bool valid = false;
    Cursor.FTree.WithRestarts(
        [&] { return VerifySubtree(Cursor, PageNumber, ParentKey, ParentCount, 1, valid); });
    return valid;
}

// Level bounds the depth; the pages walked bound the work, so a page that
// appears twice in a damaged tree cannot multiply it.
bool TTableChecks::VerifySubtree(TDataCursor& Cursor, int32_t PageNumber, const uint8_t* ParentKey,
                                 int32_t ParentCount, int32_t Level, bool& Valid) {
    // Returning true with Valid still false reports a fault; returning false abandons the whole
    // walk for another attempt.
    Valid = false;
    if (Level > TBTreeCursor::MaxIndexLevels || Cursor.FTree.WalkedPastFile()) return true;
    if (!IndexFileHasPage(Cursor, PageNumber)) return true;
    TPage* page = nullptr;
    if (!Cursor.FTree.FetchSearchPage(PageNumber, page)) return false;
    const uint8_t type = page->PageType();
    const bool typeFits =
        Level == 1 ? (type == ptRoot || type == ptRootLeaf) : (type == ptInner || type == ptLeaf);
    const int32_t n = page->NumberOfKeys();
    if (!typeFits || n == 0 ||
        (ParentKey != nullptr &&
         Cursor.FTree.CompareKeys(ParentKey, page->GetKey(1), Cursor.FTree.KeySize()) != 0)) {
        Cursor.FTree.ReleaseSearchPage(page);
        return true;
    }
    // Keys must rise strictly, so two equal neighbours are a fault just as a descending pair is.
    for (int32_t k = 2; k <= n; ++k) {
        if (Cursor.FTree.CompareKeys(page->GetKey(k - 1), page->GetKey(k), Cursor.FTree.KeySize()) >= 0) {
            Cursor.FTree.ReleaseSearchPage(page);
            return true;
        }
    }
    int64_t count = 0;
    if (IsLeafPage(type)) {
        const int32_t used = Cursor.PhysicalRecordsUsed();
        for (int32_t k = 1; k <= n; ++k) {
            const int32_t number = page->GetRecordNumber(k);
            if (number < 1 || number > used) {
                Cursor.FTree.ReleaseSearchPage(page);
                return true;
            }
        }
        count = n;
    } else {
        // This page is released only after the loop, since its later entries are read once each
        // child's subtree has been walked.
        for (int32_t k = 1; k <= n; ++k) {
            const std::vector<uint8_t> key(page->GetKey(k), page->GetKey(k) + Cursor.FTree.KeySize());
            const int32_t child = page->GetRecordNumber(k);
            const int32_t childCount = page->GetLowerKeyCount(k);
            bool childValid = false;
            if (!VerifySubtree(Cursor, child, key.data(),
                               Cursor.FTree.Key().NoKeyStatistics() ? -1 : childCount, Level + 1, childValid))
                return false;
            if (!childValid) {
                Cursor.FTree.ReleaseSearchPage(page);
                return true;
            }
            // The recorded count can be added as it stands because the child was just checked
            // against it. Entries recording 40 and 35 give 75, which must equal this page's
            // ParentCount. Without key statistics the child gets -1 and no count is compared.
            count += childCount;
        }
    }
    Cursor.FTree.ReleaseSearchPage(page);
    Valid = Cursor.FTree.Key().NoKeyStatistics() || ParentCount < 0 || count == ParentCount;
    return true;
}

} // namespace velqor
