/*
 * Checks when collections announce changes and how items join, move and leave. A recording
 * subclass stores each call of Update and Notify, and the tests compare those records with the
 * operations made. Items are created with new and mostly left to their collection to free.
 */
#include "platform/data/collection.h"

#include "engine/support/database_error.h"

#include <gtest/gtest.h>

#include <vector>

namespace velqor {
namespace {

// Counts the announcements it makes.
class TCountingCollection : public TCollection {
  public:
    std::vector<TCollectionItem*> Updates;
    std::vector<TCollectionNotification> Notices;

  protected:
    void Update(TCollectionItem* Item) override { Updates.push_back(Item); }
    void Notify(TCollectionItem*, TCollectionNotification Action) override { Notices.push_back(Action); }
};

TEST(Collection, ChangesInsideABracketAreAnnouncedOnce) {
    TCountingCollection list;
    list.BeginUpdate();
    list.BeginUpdate();
    auto* a = new TNamedItem(&list);
    a->SetName("A");
    new TNamedItem(&list);
    list.EndUpdate();
    EXPECT_TRUE(list.Updates.empty());
    list.EndUpdate();
    // Two additions and a rename make one announcement, and it is for the whole collection even
    // though the rename concerned a single item.
    EXPECT_EQ(list.Updates, (std::vector<TCollectionItem*>{nullptr}));

    // A bracket without changes announces nothing; an unmatched end is ignored.
    list.Updates.clear();
    list.BeginUpdate();
    list.EndUpdate();
    list.EndUpdate();
    EXPECT_TRUE(list.Updates.empty());
    EXPECT_EQ(list.UpdateCount(), 0);

    // Outside a bracket an item's change names the item.
    a->SetName("A2");
    EXPECT_EQ(list.Updates, (std::vector<TCollectionItem*>{a}));
}

TEST(Collection, ItemsKeepOrderIdsAndLeaveWhenDeleted) {
    TCountingCollection list;
    auto* a = new TNamedItem(&list);
    auto* b = new TNamedItem(&list);
    auto* c = new TNamedItem(&list);
    EXPECT_EQ(b->Index(), 1);
    c->SetIndex(0);
    EXPECT_EQ(list.Item(0), c);
    EXPECT_EQ(a->Index(), 1);
    c->SetIndex(99);
    EXPECT_EQ(c->Index(), 2);
    EXPECT_EQ(list.FindItemID(b->ID()), b);
    delete b;
    EXPECT_EQ(list.Count(), 2);
    // IDs count from 0 in order of joining, so 1 was b's. Moving c to the front and back did not
    // change it.
    EXPECT_EQ(list.FindItemID(1), nullptr);
    list.Delete(0);
    EXPECT_EQ(list.Item(0), c);
    EXPECT_THROW(list.Item(1), EDatabaseError);
    EXPECT_THROW(list.Item(-1), EDatabaseError);
    EXPECT_EQ(list.Notices.size(), 5u); // three added, two deleting
}

TEST(Collection, ClearAnnouncesOnceAndItemsMoveBetweenCollections) {
    TCountingCollection first, second;
    auto* a = new TNamedItem(&first);
    new TNamedItem(&first);
    a->SetCollection(&second);
    EXPECT_EQ(first.Count(), 1);
    EXPECT_EQ(second.Item(0), a);
    first.Updates.clear();
    first.Clear();
    EXPECT_EQ(first.Count(), 0);
    // The remaining item's departure is held back by the bracket in Clear and comes out as one
    // announcement.
    EXPECT_EQ(first.Updates.size(), 1u);
    // An item outside any collection has no owner to delete it, so it can live on the stack.
    TNamedItem alone(nullptr);
    EXPECT_EQ(alone.Index(), -1);
}

} // namespace
} // namespace velqor
