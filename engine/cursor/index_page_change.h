#pragma once
// The pages one insert or delete of a key holds. Every page stays fetched
// until the change ends, so that a change that fails part-way can be undone
// without fetching anything: once protected, each page is copied before it
// is changed, pages taken from the free chain are given back, and the root
// and the free chain's head return to what they were.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/index_page.h"

namespace velqor {

class TDataCursor;

class TIndexPageChange {
  public:
    explicit TIndexPageChange(TDataCursor& Cursor);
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
    struct THeldPage {
        TPage* Page = nullptr;
        std::unique_ptr<TPage> Before;
        bool Allocated = false;
    };
    void KeepCopy(THeldPage& Held);

    TDataCursor& FCursor;
    std::vector<THeldPage> FPages;
    bool FProtected = false;
    bool FFreed = false;
    int32_t FRootPage = 0;
    int32_t FNextFreePage = 0;
};

} // namespace velqor
