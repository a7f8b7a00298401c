#pragma once
// IIndexPages: the pages of one index tree, as a tree cursor reaches them.
// The cursor serves them over its table's index file, where another process
// may change them between two fetches: a fetch then answers false, and the
// tree cursor starts its step again after PrepareRestart.

#include <cstdint>
#include <memory>

namespace velqor {

class TPage;

class IIndexPages {
  public:
    virtual ~IIndexPages() = default;

    // The page held until it is put back; false: start again, the table
    // changed by another process and its cache, with every page held from
    // it, freed.
    virtual bool GetIndexPage(int32_t PageNum, TPage*& Page) = 0;
    virtual void PutIndexPage(TPage* Page) = 0;
    // A page of this index held by no one (a copy to keep a position in).
    virtual std::unique_ptr<TPage> CreateIndexPage() const = 0;
    // The head of the free-page chain (or a new page at the end), held and
    // initialised for this index; 8965 for a chained page that still holds
    // keys.
    virtual void AllocateIndexPage(TPage*& Page) = 0;
    // Puts a held page at the head of the free-page chain.
    virtual void ReleaseIndexPage(TPage* Page) = 0;
    // 0 for an empty tree.
    virtual int32_t RootPageNumber() const = 0;
    virtual void SetRootPageNumber(int32_t Value) = 0;
    // One past the pages in use when the chain is empty.
    virtual int32_t NextFreePageNumber() const = 0;
    virtual void SetNextFreePageNumber(int32_t Value) = 0;

    // The pages the file holds: no walk visits more.
    virtual int32_t PhysicalPagesUsed() const = 0;
    // The bytes of a page's body, which a compressed leaf's keys must fit.
    virtual int32_t PageBodySize() const = 0;
    // 9479 when the file cannot grow by Pages new pages.
    virtual void CheckRoomForPages(int32_t Pages) = 0;
    // Whether anyone else can change the pages: when no one can, a fetch
    // that asks for a restart is damage.
    virtual bool PagesShared() const = 0;
    // Before a step starts again: the read lock is taken and the changes
    // of others are seen, so that the second round cannot fail the same way.
    virtual void PrepareRestart() = 0;
};

} // namespace velqor
