/*
 * Keeps the two sides of the item and collection link in step: the item's pointer to its
 * collection and the collection's list of items. Joining, moving and leaving all pass through
 * SetCollection, which calls RemoveItem and InsertItem, and so does an item's destructor. That is
 * why the collection frees items simply by deleting them. Changes end in ItemChanged, which
 * announces them at once or marks them as pending for the outermost EndUpdate.
 */
#include "platform/data/collection.h"

#include "platform/data/database_errors.h"

#include <algorithm>

namespace velqor {

TCollectionItem::TCollectionItem(TCollection* Collection) {
    SetCollection(Collection);
}

TCollectionItem::~TCollectionItem() {
    // Runs after the derived parts of the item are gone, so a Notify reached from here may use
    // only what TCollectionItem itself holds.
    SetCollection(nullptr);
}

void TCollectionItem::SetCollection(TCollection* Value) {
    if (Value == FCollection) return;
    if (FCollection) FCollection->RemoveItem(this);
    if (Value) Value->InsertItem(this);
}

int32_t TCollectionItem::Index() const {
    if (!FCollection) return -1;
    const auto& items = FCollection->FItems;
    return static_cast<int32_t>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int32_t Value) {
    const int32_t current = Index();
    if (current < 0) return;
    auto& items = FCollection->FItems;
    // With three items, 99 becomes 2. That is also the length of the list once the item is taken
    // out, so the insert below stays in range.
    Value = std::clamp(Value, 0, static_cast<int32_t>(items.size()) - 1);
    if (Value == current) return;
    items.erase(items.begin() + current);
    items.insert(items.begin() + Value, this);
    Changed(true);
}

std::string TCollectionItem::DisplayName() const {
    return "Item" + std::to_string(Index());
}

void TCollectionItem::Changed(bool AllItems) {
    if (FCollection) FCollection->ItemChanged(AllItems ? nullptr : this);
}

TCollection::~TCollection() {
    // Items leave one by one without announcements: nobody listens any more.
    FUpdateCount = 1;
    // Each delete shortens the list through RemoveItem, so the loop must not pop items itself.
    // Going from the back moves no other item.
    while (!FItems.empty())
        delete FItems.back();
}

TCollectionItem* TCollection::Item(int32_t Index) const {
    if (Index < 0 || Index >= Count())
        DatabaseErrorFmt("List index out of bounds (%d)", {std::to_string(Index)});
    return FItems[static_cast<size_t>(Index)];
}

TCollectionItem* TCollection::FindItemID(int32_t ID) const {
    for (TCollectionItem* item : FItems)
        if (item->FID == ID) return item;
    return nullptr;
}

void TCollection::Clear() {
    if (FItems.empty()) return;
    Updating([this] {
        while (!FItems.empty())
            delete FItems.back();
    });
}

void TCollection::Delete(int32_t Index) {
    delete Item(Index);
}

void TCollection::BeginUpdate() {
    ++FUpdateCount;
}

void TCollection::EndUpdate() {
    if (FUpdateCount == 0) return;
    if (--FUpdateCount == 0 && FChangePending) {
        FChangePending = false;
        Update(nullptr);
    }
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::Changed() {
    ItemChanged(nullptr);
}

void TCollection::ItemChanged(TCollectionItem* Item) {
    if (FUpdateCount > 0)
        FChangePending = true;
    else
        Update(Item);
}

void TCollection::InsertItem(TCollectionItem* Item) {
    FItems.push_back(Item);
    Item->FCollection = this;
    // Numbers are not given out again after an item leaves, and an item that moves to another
    // collection gets a new one there.
    Item->FID = FNextID++;
    Notify(Item, TCollectionNotification::cnAdded);
    Changed();
}

void TCollection::RemoveItem(TCollectionItem* Item) {
    // Comes before the erase, so the item still has its Index and collection while it is announced
    // as leaving.
    Notify(Item, TCollectionNotification::cnDeleting);
    FItems.erase(std::find(FItems.begin(), FItems.end(), Item));
    Item->FCollection = nullptr;
    Changed();
}

void TNamedItem::SetName(const std::string& Value) {
    if (Value == FName) return;
    FName = Value;
    Changed(false);
}

} // namespace velqor
