/*
 * Checks ownership, naming and free notification with a component that records each notice it
 * hears and logs its own end. The order of the log shows the order of destruction, and the
 * recorded names show how much of a component could still be read when the notice came. Inner
 * scopes end a component's life at a chosen point, so that the survivor can be examined
 * afterwards.
 */
#include "platform/data/component.h"

#include "engine/support/database_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqor {
namespace {

// Records what it hears and, when it goes, appends its name to a shared log.
class TWatcher : public TComponent {
  public:
    TWatcher(TComponent* AOwner, std::string AName, std::vector<std::string>* ALog = nullptr)
        : TComponent(AOwner), FLog(ALog) {
        // The base constructor has already inserted this component, so the owner recorded "insert
        // " with nothing after it.
        SetName(AName);
    }
    ~TWatcher() override {
        // Frees the owned components before this one logs itself; left to the base destructor,
        // that would happen after the line below and "freed B" would come before "freed B1".
        BeforeDestruction();
        if (FLog) FLog->push_back("freed " + Name());
    }

    TComponent* Watched = nullptr;
    std::vector<std::string> Heard;

  protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        Heard.push_back((Operation == TOperation::opInsert ? "insert " : "remove ") + AComponent->Name());
        if (Operation == TOperation::opRemove && AComponent == Watched) Watched = nullptr;
    }

  private:
    std::vector<std::string>* FLog;
};

TEST(Component, OwnerFreesItsComponentsLastFirst) {
    std::vector<std::string> log;
    {
        TWatcher owner(nullptr, "Form", &log);
        new TWatcher(&owner, "A", &log);
        auto* b = new TWatcher(&owner, "B", &log);
        new TWatcher(b, "B1", &log);
        EXPECT_EQ(owner.ComponentCount(), 2);
        EXPECT_EQ(owner.Components(1), b);
        EXPECT_EQ(owner.FindComponent("b"), b);
        EXPECT_EQ(owner.FindComponent("B1"), nullptr); // only its own components
        EXPECT_EQ(owner.Heard, (std::vector<std::string>{"insert ", "insert "}));
    }
    // B was added last and goes first, but its own child B1 is freed inside B's destructor and so
    // logs earlier.
    EXPECT_EQ(log, (std::vector<std::string>{"freed B1", "freed B", "freed A", "freed Form"}));
}

TEST(Component, DeletingAComponentTakesItFromItsOwner) {
    TWatcher owner(nullptr, "Form");
    auto* a = new TWatcher(&owner, "A");
    delete a;
    EXPECT_EQ(owner.ComponentCount(), 0);
    // The name can still be read because the owner is told before the base part of the component
    // goes.
    EXPECT_EQ(owner.Heard.back(), "remove A");
}

TEST(Component, NamesAreUniqueUnderOneOwner) {
    TComponent owner;
    auto* a = new TComponent(&owner);
    a->SetName("Table1");
    auto* b = new TComponent(&owner);
    try {
        b->SetName("TABLE1");
        FAIL() << "duplicate accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "A component named TABLE1 already exists");
    }
    // The refused name was not stored, so the component keeps its empty one.
    EXPECT_EQ(b->Name(), "");
    b->SetName("Table2");
    a->SetName("table1"); // its own name in another case
    EXPECT_EQ(a->Name(), "table1");
    TComponent other;
    other.SetName("Table2");
    // The clash is with b, which now holds "Table2"; the check comes before any change, so other
    // stays without an owner.
    EXPECT_THROW(owner.InsertComponent(&other), EDatabaseError);
    EXPECT_EQ(other.Owner(), nullptr);
}

TEST(Component, MovingToAnotherOwner) {
    TComponent first, second;
    auto* a = new TComponent(&first);
    second.InsertComponent(a);
    EXPECT_EQ(a->Owner(), &second);
    EXPECT_EQ(first.ComponentCount(), 0);
    second.RemoveComponent(a);
    EXPECT_EQ(a->Owner(), nullptr);
    // After RemoveComponent no owner will free it.
    delete a;
}

TEST(Component, FreeNotificationRunsBothWays) {
    TWatcher source(nullptr, "DataSource1");
    {
        TWatcher dataset(nullptr, "Table1");
        source.Watched = &dataset;
        dataset.FreeNotification(&source);
    }
    EXPECT_EQ(source.Watched, nullptr);
    EXPECT_EQ(source.Heard, (std::vector<std::string>{"remove Table1"}));

    // The one that asked goes first: the other must not tell it later.
    auto* watcher = new TWatcher(nullptr, "Link");
    TWatcher watched(nullptr, "Table2");
    watched.FreeNotification(watcher);
    // The watcher takes itself out of watched's list as it goes, so watched has no pointer to it
    // left when its own turn comes.
    delete watcher;
    EXPECT_TRUE(watched.Heard.size() == 1 && watched.Heard[0] == "remove Link");
}

TEST(Component, RemovedFreeNotificationIsNotSent) {
    TWatcher source(nullptr, "DataSource1");
    {
        TWatcher dataset(nullptr, "Table1");
        dataset.FreeNotification(&source);
        // A second entry would survive the single removal below, since that erases one match.
        dataset.FreeNotification(&source); // once is enough
        dataset.RemoveFreeNotification(&source);
    }
    EXPECT_TRUE(source.Heard.empty());
}

} // namespace
} // namespace velqor
