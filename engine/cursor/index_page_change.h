#pragma once
// The pages one insert or delete of a key holds. Every page stays fetched
// until the change ends, so that a change that fails part-way can be undone
// without fetching anything: once protected, each page is copied before it
// is changed, pages taken from the free chain are given back, and the root
// and the free chain's head return to what they were.
//
// The list of held pages and the page images live in a store the tree
// cursor lends to each change, so that keeping a page costs a copy of its bytes
// and, once the store has grown to a change's size, no allocation.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cursor/lent_object.h"
#include "engine/storage/index_page.h"

namespace velqor {

class IIndexPages;
class TBTreeCursor;

struct THeldPage {
    TPage* Page = nullptr;
    TPage* Before = nullptr; // the image kept, from the store
    bool Allocated = false;
};

class TPageChangeStore {
  public:
    std::vector<THeldPage> Pages;
    // The image at Index, made the first time. An image holds only what it
    // copies (bytes, header, key settings), so one made for another table
    // serves as well; it stays the store's and the next change overwrites it.
    TPage& Image(size_t Index, const IIndexPages& Pages);

  private:
    std::vector<std::unique_ptr<TPage>> FImages;
};

class TIndexPageChange {
  public:
    explicit TIndexPageChange(TBTreeCursor& Tree);
    // Releases every page held.
    ~TIndexPageChange();
    TIndexPageChange(const TIndexPageChange&) = delete;
    TIndexPageChange& operator=(const TIndexPageChange&) = delete;

    // False: the table changed, start again. A page held already is not
    // fetched again.
    bool Fetch(int32_t PageNum, TPage*& Page);
    // A page from the free chain (or a new one), held.
    void Allocate(TPage*& Page);
    // Gives a held page back to the free chain, its links cleared.
    void Free(TPage& Page);
    // From now on every page is kept as it was before the change.
    void Protect();
    bool Protected() const { return FProtected; }
    void Undo();

  private:
    void KeepCopy(THeldPage& Held);

    IIndexPages& FIndexPages;
    TLent<TPageChangeStore> FStore;
    std::vector<THeldPage>& FPages;
    size_t FImagesUsed = 0;
    bool FProtected = false;
    bool FFreed = false;
    int32_t FRootPage = 0;
    int32_t FNextFreePage = 0;
};

} // namespace velqor
