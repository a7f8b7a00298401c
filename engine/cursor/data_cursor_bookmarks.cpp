// Bookmarks: the slot number in physical order, the record's key in index
// order (a non-unique key ends in the record ID, so it names one record).

#include <cstring>
#include <vector>

#include "engine/cursor/bookmarks.h"
#include "engine/cursor/current_record.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/cursor_read_section.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_navigation.h"
#include "engine/cursor/remote_branch.h"
#include "engine/support/bytes.h"

namespace velqor {

// The size follows the active index, so a bookmark only makes sense under the index order it was
// taken in. Changing the index also changes how many bytes the other methods read and write.
uint16_t TDataCursor::BookmarkSize() const {
    return FIndexPos == PhysicalIndexPos ? 4 : FTree.KeySize();
}

void TDataCursor::GetBookmark(uint8_t* BookmarkBuffer) const {
    if (BookmarkBuffer == nullptr) return;
    if (IsRemote()) {
        std::memcpy(BookmarkBuffer, FParts->RemoteBookmark.data(), BookmarkSize());
        return;
    }
    if (FIndexPos == PhysicalIndexPos) {
        PutLE<int32_t>(BookmarkBuffer, FCurRecordNumber);
        return;
    }
    // The key counter is 1-based. On an empty page, or with the counter outside 1 to NumberOfKeys,
    // there is no key to copy, so the buffer is zeroed instead of keeping whatever it held before.
    const bool onKey = FTree.CurrentPage() && FTree.CurrentPage()->NumberOfKeys() > 0 &&
                       FTree.KeyCounter() >= 1 && FTree.KeyCounter() <= FTree.CurrentPage()->NumberOfKeys();
    if (onKey)
        std::memcpy(BookmarkBuffer, CurrentKey(), FTree.KeySize());
    else
        std::memset(BookmarkBuffer, 0, FTree.KeySize());
}

void TBookmarks::ClearBookmark(const TDataCursor& Cursor, uint8_t* BookmarkBuffer) {
    if (BookmarkBuffer != nullptr) std::memset(BookmarkBuffer, 0, Cursor.BookmarkSize());
}

// Positions on the marked slot or key, then checks the landing place by taking a fresh bookmark
// and comparing it. With NearSet any landing place counts as success; without it, false can still
// mean that the cursor has moved.
bool TDataCursor::SetToBookmark(const uint8_t* BookmarkBuffer, bool NearSet, bool SuppressChangeDetection) {
    if (IsRemote())
        return TRemoteBranch::SetToBookmark(*this, BookmarkBuffer, NearSet, SuppressChangeDetection);
    if (BookmarkBuffer == nullptr) return false;
    const TCursorReadSection read(*this, !SuppressChangeDetection);
    if (FIndexPos == PhysicalIndexPos) {
        TIndexNavigation::GotoPhysicalRecord(*this, GetLE<int32_t>(BookmarkBuffer));
    } else if (FIndexPos < IndexSlotCount) {
        FindKey(BookmarkBuffer, true, NearSet);
    }
    TCurrentRecord::RefreshCurrentRecord(*this, DirectionForward);
    TCurrentRecord::VerifyCurrentRecord(*this, DirectionForward);
    if (NearSet) return true;
    // Both flags set at once means that no record is visible, so there is no position to compare.
    if (FBOF && FEOF) return false;
    std::vector<uint8_t> here(std::max<size_t>(BookmarkSize(), 4));
    GetBookmark(here.data());
    return CompareBookmarks(here.data(), BookmarkBuffer) == 0;
}

// Returns -1, 0 or 1 for the order, and 2 if either buffer is null, a value that cannot be
// mistaken for an ordering.
int32_t TDataCursor::CompareBookmarks(const uint8_t* FirstBuffer, const uint8_t* SecondBuffer) const {
    if (FirstBuffer == nullptr || SecondBuffer == nullptr) return 2;
    if (FIndexPos == PhysicalIndexPos) {
        const int32_t a = GetLE<int32_t>(FirstBuffer);
        const int32_t b = GetLE<int32_t>(SecondBuffer);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    return FTree.CompareKeys(FirstBuffer, SecondBuffer, FTree.KeySize());
}

// Acts only while FServerSynched is false, and sets it at the end, so repeated calls cost nothing.
// The client's BOF and EOF flags are stored first and stay as given when the position already
// matches. The move uses NearSet, so a record that has gone still leaves the cursor close by.
void TDataCursor::VerifyBookmarkPosition(const uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF) {
    if (FServerSynched) return;
    FBOF = WasBOF;
    FEOF = WasEOF;
    std::vector<uint8_t> here(std::max<size_t>(BookmarkSize(), 4));
    GetBookmark(here.data());
    if (CompareBookmarks(here.data(), BookmarkBuffer) != 0) SetToBookmark(BookmarkBuffer, true, false);
    FServerSynched = true;
}

} // namespace velqor
