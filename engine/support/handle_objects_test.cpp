/*
 * Exercises the handle table of THandleObjects: which handle an object gets, how slots grow, how a
 * walk proceeds, who owns the objects, and how the per-handle locks behave. MessageOf and
 * HandlesOf turn an exception and the table's contents into values that the tests can compare, and
 * Tracked counts destructions. Most objects here live on the stack or in a vector, while a table
 * frees whatever it still holds when it is destroyed. Such objects must therefore be out of the
 * table before it goes, which is why the tests end by emptying it.
 */
#include "engine/support/handle_objects.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velqor {
namespace {

// An object that counts its destruction and, as engine objects do, takes
// itself out of its table when it goes.
class Tracked : public THandleObject {
  public:
    // A null table makes an object that only counts. The counter must outlive the object, because
    // the destructor writes through the pointer.
    Tracked(THandleObjects* table, int* freed) : FTable(table), FFreed(freed) {}
    ~Tracked() override {
        // Calls back into the table while FreeObjects or the table's destructor may be deleting
        // this object, so both have to cope with a removal in the middle of their work. Passing
        // true also gives up a claim taken when the object was added.
        if (FTable != nullptr) FTable->RemoveObject(this, true);
        ++*FFreed;
    }

  private:
    THandleObjects* FTable;
    int* FFreed;
};

// Returns the text of the exception thrown by the action, or an empty string when nothing is
// thrown. Comparing with the full message thus checks both that it throws and why.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Walks the table from 0, just below the first handle, and collects the handles in the order
// NextObject reports them. On the way it checks that each object carries the number it was found
// under, and at the end that the object pointer was reset to null.
std::vector<int32_t> HandlesOf(const THandleObjects& table) {
    std::vector<int32_t> handles;
    int32_t h = 0;
    THandleObject* object = nullptr;
    while (table.NextObject(h, object)) {
        EXPECT_EQ(object->Handle(), h);
        handles.push_back(h);
    }
    EXPECT_EQ(object, nullptr);
    return handles;
}

TEST(HandleObjects, HandsOutTheLowestFreeHandleFromOne) {
    THandleObjects table(64, false);
    THandleObject a, b, c, d, e, x, y, z;
    for (THandleObject* o : {&a, &b, &c, &d, &e})
        table.AddObject(o, false);
    EXPECT_EQ(a.Handle(), 1);
    EXPECT_EQ(e.Handle(), 5);
    // Handle 4 is freed before handle 2, yet x must get 2 and y 4: the lowest number wins, not the
    // one freed last. With 1 to 5 in use again, z gets 6.
    EXPECT_TRUE(table.RemoveObject(&d, false));
    EXPECT_TRUE(table.RemoveObject(&b, false));
    EXPECT_EQ(b.Handle(), 0);
    table.AddObject(&x, false);
    table.AddObject(&y, false);
    table.AddObject(&z, false);
    EXPECT_EQ(x.Handle(), 2);
    EXPECT_EQ(y.Handle(), 4);
    EXPECT_EQ(z.Handle(), 6);
    EXPECT_EQ(table.FindObject(4), &y);
    EXPECT_TRUE(table.ObjectExists(6));
    EXPECT_FALSE(table.ObjectExists(7));
    // The table would otherwise delete these stack objects in its destructor.
    table.ClearObjects();
}

TEST(HandleObjects, AFullTableRefusesTheNextObject) {
    THandleObjects table(64, false);
    // One object more than the capacity. The vector has its full size from the start, so the
    // addresses stored in the table stay valid.
    std::vector<THandleObject> objects(65);
    for (int i = 0; i < 64; ++i)
        table.AddObject(&objects[i], false);
    EXPECT_EQ(objects[63].Handle(), 64);
    EXPECT_EQ(MessageOf([&] { table.AddObject(&objects[64], false); }),
              "Handle objects container capacity (64) exceeded");
    EXPECT_EQ(objects[64].Handle(), 0);
    // Index 16 holds handle 17, which becomes the single free handle and so the one the refused
    // object gets next.
    table.RemoveObject(&objects[16], false);
    table.AddObject(&objects[64], false);
    EXPECT_EQ(objects[64].Handle(), 17);
    table.ClearObjects();
}

TEST(HandleObjects, TheSlotArrayGrowsInSixteenthsOfTheCapacity) {
    struct Case {
        int32_t capacity;
        int32_t step;
    };
    // A capacity of 8 has no whole sixteenth, so the step expected there is 1.
    for (Case c : {Case{64, 4}, Case{4096, 256}, Case{8, 1}}) {
        SCOPED_TRACE(c.capacity);
        THandleObjects table(c.capacity, false);
        EXPECT_EQ(table.ArrayCapacity(), 0);
        std::vector<THandleObject> objects(c.capacity);
        table.AddObject(&objects[0], false);
        // NumObjects is one past the highest handle, so the first object already makes it 2.
        EXPECT_EQ(table.NumObjects(), 2);
        // Rounds 2 up to a multiple of the step: 4 for capacity 64, 256 for 4096 and 2 for 8.
        EXPECT_EQ(table.ArrayCapacity(), (2 + c.step - 1) / c.step * c.step);
        for (int32_t i = 1; i < c.capacity; ++i)
            table.AddObject(&objects[i], false);
        EXPECT_EQ(table.NumObjects(), c.capacity + 1);
        // Entry 0 is unused, so a full table needs capacity + 1 entries. For 64 that is 65,
        // rounded up to 68, which is more than the capacity.
        EXPECT_EQ(table.ArrayCapacity(), (c.capacity + 1 + c.step - 1) / c.step * c.step);
        table.SetNumObjects(3); // lowering does nothing
        EXPECT_EQ(table.NumObjects(), c.capacity + 1);
        table.ClearObjects();
    }
    EXPECT_THROW(THandleObjects(0, false), std::invalid_argument);
}

TEST(HandleObjects, NextObjectWalksTheHandlesInUseInOrder) {
    THandleObjects table(32, false);
    THandleObject objects[5];
    for (THandleObject& o : objects)
        table.AddObject(&o, false);
    // Indexes 1 and 3 hold handles 2 and 4, so the walk has to step over two gaps.
    table.RemoveObject(&objects[1], false);
    table.RemoveObject(&objects[3], false);
    EXPECT_EQ(HandlesOf(table), (std::vector<int32_t>{1, 3, 5}));
    table.ClearObjects();
    EXPECT_EQ(HandlesOf(table), std::vector<int32_t>{});
}

TEST(HandleObjects, HandlesOutsideTheTableFindNothing) {
    THandleObjects table(64, false);
    THandleObject a;
    table.AddObject(&a, false);
    // With one object the slot array has 4 entries. So 2 is an empty slot, 63 and 64 are valid
    // handles beyond the array, and the others lie outside the handle range.
    for (int32_t h : {0, -1, 2, 63, 64, 65, 100000}) {
        EXPECT_EQ(table.FindObject(h), nullptr) << h;
        EXPECT_FALSE(table.ObjectExists(h)) << h;
    }
    table.ClearObjects();
}

// Only the object's own entry is removed: an object of another table, or one
// with a stale handle, must not take out the object that holds that number.
TEST(HandleObjects, RemovingAnObjectNotInTheTableChangesNothingButItsHandle) {
    THandleObjects table(64, false);
    THandleObjects elsewhere(64, false);
    THandleObject a, b, stranger, foreign;
    table.AddObject(&a, false);
    table.AddObject(&b, false);
    elsewhere.AddObject(&foreign, false);
    EXPECT_FALSE(table.RemoveObject(&stranger, false));
    EXPECT_EQ(stranger.Handle(), 0);
    // Fakes a stale handle: slot 2 belongs to b, so the removal must compare the object and not
    // just the number.
    stranger.SetHandle(2);
    EXPECT_FALSE(table.RemoveObject(&stranger, false));
    EXPECT_EQ(stranger.Handle(), 0);
    // The foreign object has handle 1 in its own table, the same number that a has here.
    EXPECT_FALSE(table.RemoveObject(&foreign, false));
    EXPECT_EQ(table.FindObject(1), &a);
    EXPECT_EQ(table.FindObject(2), &b);
    EXPECT_FALSE(table.RemoveObject(nullptr, false));
    EXPECT_TRUE(table.RemoveObject(&a, false));
    EXPECT_FALSE(table.RemoveObject(&a, false));
    table.ClearObjects();
    elsewhere.ClearObjects();
}

TEST(HandleObjects, AnObjectCannotBeAddedTwice) {
    THandleObjects table(64, false);
    THandleObject a;
    table.AddObject(&a, false);
    EXPECT_THROW(table.AddObject(&a, false), std::invalid_argument);
    EXPECT_THROW(table.AddObject(nullptr, false), std::invalid_argument);
    // The refused calls left no second entry behind.
    EXPECT_EQ(HandlesOf(table), std::vector<int32_t>{1});
    table.ClearObjects();
}

TEST(HandleObjects, FreeObjectsFreesEveryObjectInTheTableExactlyOnce) {
    // Declared outside the block, since the table's destructor still raises the count when the
    // block ends.
    int freed = 0;
    {
        THandleObjects table(64, true);
        std::vector<Tracked*> objects;
        for (int i = 0; i < 10; ++i) {
            objects.push_back(new Tracked(&table, &freed));
            // Objects with an even index are added with their lock taken, so FreeObjects meets
            // both claimed and unclaimed handles.
            table.AddObject(objects.back(), i % 2 == 0);
        }
        // Removed objects belong to the caller again.
        table.RemoveObject(objects[2], true);
        table.RemoveObject(objects[7], false);
        table.FreeObjects();
        // Ten objects less the two removed. A higher count would mean that an object was destroyed
        // twice.
        EXPECT_EQ(freed, 8);
        EXPECT_EQ(HandlesOf(table), std::vector<int32_t>{});
        // Handles and their lock words are free for new objects.
        THandleObject next;
        // Handle 1 was claimed by the first object. Taking its lock again works only if freeing
        // that object released the word.
        table.AddObject(&next, true);
        EXPECT_EQ(next.Handle(), 1);
        table.RemoveObject(&next, true);
        delete objects[2];
        delete objects[7];
        EXPECT_EQ(freed, 10);
        // Destroying the table frees what is still in it.
        table.AddObject(new Tracked(&table, &freed), false);
    }
    EXPECT_EQ(freed, 11);
}

TEST(HandleObjects, ClearedObjectsStayAliveAndCanBePutBack) {
    int freed = 0;
    THandleObjects table(64, false);
    // Without a table pointer these objects do not remove themselves, so the count shows only
    // whether the table destroyed them.
    Tracked a(nullptr, &freed), b(nullptr, &freed), c(nullptr, &freed);
    table.AddObject(&a, false);
    table.AddObject(&b, false);
    table.AddObject(&c, false);
    table.ClearObject(&b);
    // ClearObject leaves the number on the object, and SetObject below relies on it to put b back
    // into slot 2.
    EXPECT_EQ(b.Handle(), 2);
    EXPECT_EQ(HandlesOf(table), (std::vector<int32_t>{1, 3}));
    table.SetObject(&b);
    EXPECT_EQ(table.FindObject(2), &b);
    table.ClearObjects();
    EXPECT_EQ(HandlesOf(table), std::vector<int32_t>{});
    EXPECT_EQ(freed, 0);
    table.SetObject(&c);
    EXPECT_EQ(HandlesOf(table), std::vector<int32_t>{3});
    THandleObject next;
    table.AddObject(&next, false);
    // Handle 1 is free for the table, although a still carries that number.
    EXPECT_EQ(next.Handle(), 1);
    table.ClearObjects();
}

TEST(HandleObjects, EachHandleOfALockableTableHasItsOwnLock) {
    THandleObjects table(64, true);
    THandleObject a, b;
    table.AddObject(&a, true);
    table.AddObject(&b, false);
    // One try without waiting fails at once, because AddObject already claimed this handle.
    EXPECT_FALSE(table.LockObject(&a, 1, 0));
    EXPECT_TRUE(table.LockObject(&b, 1, 0));
    EXPECT_TRUE(table.UnlockObject(&a));
    EXPECT_FALSE(table.UnlockObject(&a));
    EXPECT_TRUE(table.LockObject(&a, 1, 0));
    EXPECT_TRUE(table.RemoveObject(&a, true)); // releases the lock
    THandleObject c;
    table.AddObject(&c, true);
    EXPECT_EQ(c.Handle(), 1);
    EXPECT_FALSE(table.LockObject(&a, 1, 0)); // handle 0
    table.ClearObjects();

    THandleObjects plain(64, false);
    // Asking for the lock on a table without locks is no error; the object is simply added.
    plain.AddObject(&a, true);
    EXPECT_FALSE(plain.LockObject(&a, 1, 0));
    EXPECT_FALSE(plain.UnlockObject(&a));
    plain.ClearObjects();
}

// A handle whose lock word is still claimed cannot be handed out locked; the
// object then stays out of the table rather than sit in it half added.
TEST(HandleObjects, ANewHandleWhoseLockIsStillHeldIsRefused) {
    THandleObjects table(64, true);
    THandleObject a, b;
    table.AddObject(&a, true);
    table.RemoveObject(&a, false); // the claim on handle 1 stays
    EXPECT_EQ(MessageOf([&] { table.AddObject(&b, true); }), "Cannot lock new handle object (1)");
    EXPECT_EQ(b.Handle(), 0);
    EXPECT_EQ(table.FindObject(1), nullptr);
    // Adding without a lock does not look at the lock word, so the claim left on handle 1 is no
    // obstacle.
    table.AddObject(&b, false);
    EXPECT_EQ(b.Handle(), 1);
    // The word belongs to the handle and not to the object, so b can release the claim made
    // through a.
    EXPECT_TRUE(table.UnlockObject(&b));
    EXPECT_TRUE(table.LockObject(&b, 1, 0));
    table.ClearObjects();
}

TEST(HandleObjects, AClaimWaitsForAnotherThreadToLetGo) {
    THandleObjects table(64, true);
    THandleObject a;
    table.AddObject(&a, true);
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        table.UnlockObject(&a);
    });
    // Up to 100000 tries 1 ms apart allow far more time than the 20 ms the other thread sleeps.
    // The claim is released by a different thread than the one that took it.
    EXPECT_TRUE(table.LockObject(&a, 100000, 1));
    holder.join();
    EXPECT_TRUE(table.UnlockObject(&a));
    table.ClearObjects();
}

} // namespace
} // namespace velqor
