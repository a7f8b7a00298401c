#pragma once
// Collections: lists of items that own them, with update brackets. A change
// of the collection or of an item inside BeginUpdate/EndUpdate is held back
// and announced once, by Update(nullptr), when the outermost EndUpdate comes;
// a change outside a bracket is announced at once (Update with the changed
// item, or nullptr when the change concerns the whole collection).
//
// Items are made with new and belong to their collection: it frees them when
// it is cleared or destroyed, and deleting an item takes it out of its
// collection.

#include <cstdint>
#include <string>
#include <vector>

namespace velqor {

class TCollection;

enum class TCollectionNotification { cnAdded, cnDeleting };

class TCollectionItem {
  public:
    // Adds the item at the end of Collection (none: the item stands alone).
    explicit TCollectionItem(TCollection* Collection);
    virtual ~TCollectionItem();
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;

    TCollection* Collection() const { return FCollection; }
    // Moves the item to the end of another collection (nullptr: out of any).
    void SetCollection(TCollection* Value);
    // Position in the collection, -1 outside one.
    int32_t Index() const;
    // Moves the item to another position; out-of-range values are clamped.
    void SetIndex(int32_t Value);
    // A number unique in its collection, kept while the item lives.
    int32_t ID() const { return FID; }
    // The text that names the item in lists; the item's class gives one.
    virtual std::string DisplayName() const;

  protected:
    // Announces a change of this item (AllItems: of the whole collection).
    void Changed(bool AllItems);

  private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
    int32_t FID = 0;
};

class TCollection {
  public:
    TCollection() = default;
    virtual ~TCollection();
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // Index from 0; outside raises EDatabaseError ("List index out of bounds (%d)").
    TCollectionItem* Item(int32_t Index) const;
    TCollectionItem* FindItemID(int32_t ID) const;

    // Frees every item, inside one update bracket.
    void Clear();
    // Frees the item at Index.
    void Delete(int32_t Index);

    virtual void BeginUpdate();
    virtual void EndUpdate();
    int32_t UpdateCount() const { return FUpdateCount; }
    // Runs Work inside one update bracket, which also closes when it raises.
    template <typename Work> void Updating(Work&& work) {
        BeginUpdate();
        try {
            work();
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
    }

  protected:
    // The announcement of a change; nullptr for the whole collection.
    virtual void Update(TCollectionItem* Item);
    // An item joined or is about to leave.
    virtual void Notify(TCollectionItem* Item, TCollectionNotification Action);
    // Announces a change of the whole collection.
    void Changed();

  private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* Item);
    void RemoveItem(TCollectionItem* Item);
    void ItemChanged(TCollectionItem* Item);

    std::vector<TCollectionItem*> FItems;
    int32_t FUpdateCount = 0;
    int32_t FNextID = 0;
    bool FChangePending = false;
};

// An item with a name: the base of definitions and parameters. Its display
// name is the name.
class TNamedItem : public TCollectionItem {
  public:
    using TCollectionItem::TCollectionItem;

    const std::string& Name() const { return FName; }
    virtual void SetName(const std::string& Value);
    std::string DisplayName() const override { return FName; }

  private:
    std::string FName;
};

} // namespace velqor
