#pragma once
// TBTreeCursor: one position in one index tree, and the tree's operations.
// It owns the index's key description, the copy of the leaf page it stands
// on with its key counter and sequence number, and the path an insert or a
// delete descends; it searches the tree, steps along its leaves, and puts
// keys in and takes them out, splitting, borrowing and merging pages and
// undoing all of a change that fails part-way.
//
// It reaches the pages through IIndexPages: the cursor serves them over its
// table's index file, tests and benchmarks over pages held in memory.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cursor/index_key.h"
#include "engine/cursor/index_pages.h"
#include "engine/storage/index_page.h"

namespace velqor {

class TIndexPageChange;
class TPageChangeStore;

// A leaf position while a search holds its page.
struct TLeafPosition {
    TPage* Page = nullptr;
    int32_t KeyCounter = 0;
    int32_t SequenceNumber = 0;
};
// What one step along the leaves did.
enum TKeyStep : uint8_t { ksMoved, ksEnd, ksOutside, ksRestart };

class TBTreeCursor {
  public:
    static constexpr int32_t MaxIndexLevels = 64;

    // Pages, Layout and Context outlive the tree cursor.
    TBTreeCursor(IIndexPages& Pages, const TRecordLayout& Layout, const TCursorContext& Context);
    ~TBTreeCursor();
    TBTreeCursor(const TBTreeCursor&) = delete;
    TBTreeCursor& operator=(const TBTreeCursor&) = delete;

    IIndexPages& Pages() const { return FPages; }
    TIndexKey& Key() { return FKey; }
    const TIndexKey& Key() const { return FKey; }
    uint16_t KeySize() const { return FKey.KeySize(); }
    int32_t CompareKeys(const uint8_t* A, const uint8_t* B, int32_t Length) const {
        return FKey.CompareKeys(A, B, Length);
    }

    // --- The position: a copy of the leaf page, the key on it, and its
    // sequence number in the whole index ---
    TPage* CurrentPage() const { return FCurrentPage.get(); }
    void SetCurrentPage(std::unique_ptr<TPage> Page) { FCurrentPage = std::move(Page); }
    int32_t KeyCounter() const { return FKeyCounter; }
    void SetKeyCounter(int32_t Value) { FKeyCounter = Value; }
    int32_t SequenceNumber() const { return FSequenceNumber; }
    void SetSequenceNumber(int32_t Value) { FSequenceNumber = Value; }
    // No page copy, no position, no path (a closed cursor).
    void Close();
    // Onto At, whose page is released.
    void PlaceOn(TLeafPosition& At);

    // --- The pages a search holds: every page fetched is noted, so that a
    // failure or a restart lets go of all of them ---
    bool FetchSearchPage(int32_t PageNum, TPage*& Page);
    // False with Restart false when the index has no root; false with
    // Restart true to start again; 8965 for a root that is not a root page
    // or holds no key.
    bool FetchSearchRoot(TPage*& Page, bool& Restart);
    // Holds a page already held once more.
    void HoldSearchPage(TPage* Page);
    void ReleaseSearchPage(TPage*& Page);
    void ReleaseSearchPages();
    void ForgetSearchPages();
    // Runs Attempt (false: start again) at most twice; the second round
    // holds the read lock, and asking again is damage (btree_descent.h).
    template <class TAttempt> void WithRestarts(TAttempt Attempt);
    // Root to leaf; Choose picks the entry on each page and may add to the
    // sequence number. False: start again. An empty tree gives no page.
    template <class TChoose> bool Descend(TChoose Choose, TLeafPosition& At, bool Counting);
    // Counts a page a walk visits; true once a walk has visited more pages
    // than the file holds (a looping chain).
    bool WalkedPastFile() { return ++FPagesWalked > FPages.PhysicalPagesUsed(); }

    // --- Steps along the leaves ---
    // One key on. A page left behind is released unless it is Keep; on
    // failure Here's page is released unless it is Keep.
    TKeyStep StepOne(TLeafPosition& Here, bool Forward, TPage* Keep);
    bool NextLeafPage(TPage*& Page, bool& Restart, int32_t& KeyCounter);
    bool PriorLeafPage(TPage*& Page, bool& Restart, int32_t& KeyCounter);
    // The old page is kept when there is no sibling, else released.
    bool FetchSiblingLeaf(TPage*& Page, bool& Restart, int32_t& KeyCounter, bool Right);

    // --- Searches inside one page (positions from 1; 8965 on a page
    // without keys) ---
    int32_t BinarySearchPage(TPage& Page, const uint8_t* Key, int32_t Length, bool& Found) const;
    int32_t SearchPage(TPage& Page, const uint8_t* Key, int32_t Length, bool& Found) const;
    int32_t SearchPageNear(TPage& Page, const uint8_t* Key, bool Near, bool& Found) const;
    // Stops at the first key past EndKey.
    int32_t ScanPageInRange(TPage& Page, const uint8_t* Key, const uint8_t* EndKey, bool Near,
                            bool& Found) const;
    // Target: the wanted key's sequence number in the whole index.
    int32_t SearchPageBySequence(TPage& Page, int64_t Target, int32_t& SequenceNumber) const;
    int32_t FirstPageKey(TPage& Page) const;
    int32_t LastPageKey(TPage& Page) const;
    int32_t SearchPageLowerBound(TPage& Page, const uint8_t* Key) const;
    int32_t SearchPageUpperBound(TPage& Page, const uint8_t* Key) const;
    // BinarySearchPage at the full key size on the page a descent reaches at
    // Level (from 1), trying first the entry the last descent of this tree
    // took there: a key strictly between that entry and the next has it for
    // its floor, so a run of ascending keys (and the insert after a unique
    // check of the same key) skips the search. A key equal to either
    // neighbour is searched, so the result never differs.
    int32_t SearchPageAtLevel(TPage& Page, int32_t Level, const uint8_t* Key, bool& Found);

    // --- Whole-tree searches ---
    // Whether a key equal at KeySize is in the index.
    bool KeyExists(const uint8_t* Key);
    // Onto the key equal to Key when there is one (true); the index's
    // emptiness in Empty.
    bool SeekKey(const uint8_t* Key, bool& Empty);
    // One round of it; false: start again.
    bool SeekKeyOnce(const uint8_t* Key, bool& Found, bool& Empty);

    // --- Changes of keys (under the table write lock) ---
    void InsertIndexKey(const uint8_t* Key, int32_t RecordNumber);
    // InsertIndexKey unless a key equal at KeySize is in the index: false
    // then, and nothing changed. One descent both checks and inserts.
    bool InsertNewIndexKey(const uint8_t* Key, int32_t RecordNumber);
    // 8965 when Key is not in the index; nothing changes then.
    void DeleteIndexKey(const uint8_t* Key);
    void ModifyIndexKey(const uint8_t* OldKey, const uint8_t* NewKey, int32_t RecordNumber);

    // Raises Code naming the cursor's table.
    [[noreturn]] void RaiseError(uint16_t Code) const;

  private:
    friend class TIndexPageChange;
    // Whether the copy of the current page already shows Page at KeyCounter.
    bool PageCopyCurrent(TPage& Page, int32_t KeyCounter) const;
    template <class TChange> void ChangeTree(TChange Change);
    // The descents keep every page they touch in Change.
    // Refused: when given, an equal key found stops the insert (set true).
    bool InsertKeyFromRoot(TIndexPageChange& Change, const uint8_t* Key, int32_t RecordNumber,
                           bool* Refused = nullptr);
    bool DeleteKeyFromRoot(TIndexPageChange& Change, const uint8_t* Key);
    // LeafFound: whether the leaf holds a key equal at KeySize.
    bool DescendForChange(TIndexPageChange& Change, const uint8_t* Key, bool ForInsert, bool& LeafFound);
    bool LeafMaySplit(TPage& Leaf) const;
    bool InsertKeyIntoPage(TIndexPageChange& Change, const uint8_t* Key, int32_t LowerCount, int32_t Number);
    void SplitPage(TPage& OldPage, TPage& NewPage, TPage* Right);
    void UpdateParentKey(const uint8_t* Key);
    bool DeleteKeyFromPage(TIndexPageChange& Change);
    bool RebalanceInnerPage(TIndexPageChange& Change);
    bool RemoveEmptyPage(TIndexPageChange& Change);
    void BorrowFromLeft(TPage& Page, TPage& Left);
    void BorrowFromRight(TPage& Page, TPage& Right);
    void MergeIntoLeft(TPage& Page, TPage& Left, TPage* PageRight);
    void MergeIntoRight(TPage& Page, TPage& Right, TPage* PageLeft);
    // The path of a change, levels 1 .. MaxIndexLevels.
    void DecIndexLevel() {
        if (FCurIndexLevel > 1) --FCurIndexLevel;
    }

    IIndexPages& FPages;
    const TCursorContext& FContext;
    TIndexKey FKey;
    std::unique_ptr<TPage> FCurrentPage;
    int32_t FKeyCounter = 0;
    int32_t FSequenceNumber = 0;
    uint8_t FCurIndexLevel = 1;
    std::array<int32_t, MaxIndexLevels> FParentPages{};
    std::array<int32_t, MaxIndexLevels> FIndexKeyCounters{};
    // By level, the entry the last descent took (or the last insert placed):
    // where SearchPageAtLevel looks first.
    std::array<int32_t, MaxIndexLevels> FLevelHints{};
    // The pages of the insert or delete in progress, by level.
    std::array<TPage*, MaxIndexLevels + 1> FPathPages{};
    std::vector<TPage*> FSearchPages;
    // Pages held when a fetch found the table changed by another process,
    // whose cache, and the pages with it, was freed: releasing one of them
    // only forgets it.
    std::vector<TPage*> FGonePages;
    // Per search: pages walked (bounded by the file's pages), and whether
    // this is the round after a restart.
    int32_t FPagesWalked = 0;
    bool FRestarted = false;
    // The held pages and page images of a change, kept between changes and
    // lent to each (see lent_object.h).
    std::unique_ptr<TPageChangeStore> FSparePageChange;
};

} // namespace velqor
