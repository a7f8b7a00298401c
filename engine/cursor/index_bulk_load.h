#pragma once
// An index tree written bottom-up from keys that arrive in ascending order,
// into an index that has no root yet. Leaves are filled as far as an insert
// would fill them before splitting, each level above is spread evenly over
// as few pages as hold it, and the root is set last: until Finish the index
// stays empty. Cheaper than inserting key by key, which descends from the
// root and copies pages for each key.

#include <cstdint>
#include <vector>

#include "engine/storage/index_page.h"

namespace velqor {

class IIndexPages;
class TBTreeCursor;

class TIndexBulkLoad {
  public:
    // EqualKeys: a key may equal the one before it (the text index, whose
    // keys cut long words short); otherwise each key comes strictly after.
    explicit TIndexBulkLoad(TBTreeCursor& Tree, bool EqualKeys = false);
    // Lets go of the page still held; a load that did not finish leaves
    // no root.
    ~TIndexBulkLoad();
    TIndexBulkLoad(const TIndexBulkLoad&) = delete;
    TIndexBulkLoad& operator=(const TIndexBulkLoad&) = delete;

    // Keys in order after the previous one, the record they index.
    void Add(const uint8_t* Key, int32_t RecordNumber);
    // The key added last equals Key (the duplicate test of a unique index).
    bool LastKeyEquals(const uint8_t* Key) const;
    // Writes the levels above the leaves and sets the root.
    void Finish();

  private:
    // The first key, page and key count of each page of one level.
    struct TLevel {
        std::vector<uint8_t> Keys;
        std::vector<int32_t> Pages;
        std::vector<int32_t> Counts;
        size_t Size() const { return Pages.size(); }
    };
    TPage* NewPage(uint8_t PageType);
    // The page after Held on the same level: the two are linked and Held
    // is written out.
    void Chain(TPage*& Held, TPage* Next);
    void Note(TLevel& Level, TPage& Page) const;
    // False, and the leaf as it was, when the key does not fit.
    bool AppendToLeaf(const uint8_t* Key, int32_t RecordNumber);
    TLevel WriteLevelAbove(const TLevel& Below);

    TBTreeCursor& FTree;
    IIndexPages& FPages;
    int32_t FKeySize;
    bool FEqualKeys;
    TPage* FHeld = nullptr;
    TLevel FLeaves;
    // The keys the held leaf takes in all when they are not compressed
    // (-1: compressed, each key tried).
    int32_t FLeafRoom = -1;
    std::vector<uint8_t> FLastKey;
    bool FHasLastKey = false;
};

} // namespace velqor
