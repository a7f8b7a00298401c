// The trigger bridges over the real engine: nothing registered and no
// wrapper made without handlers; the engine's session and database handed
// over as components made once and freed with their engine objects; a
// handler's failure as the engine errors 11315 and 11316, an engine error
// passing unchanged.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "components/test_tables.h"
#include "components/velqor_bridges.h"
#include "engine/storage/data_session.h"

namespace velqor {
namespace {

using testing::CreateKeyedTable;
using testing::EngineErrorOf;

// Hears when a component it watches goes.
class TGoneWatcher : public TComponent {
  public:
    void Watch(TComponent* Component) { FreeNotification(Component); }
    std::vector<TComponent*> Gone;

  protected:
    // Runs while the component is being destroyed, so Gone keeps the pointers for comparison only
    // and they must not be dereferenced.
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        if (Operation == TOperation::opRemove) Gone.push_back(AComponent);
    }
};

class TransactionTriggerTest : public testing::TableTest {
  protected:
    // The handlers refer to locals of the test body, which are gone when the fixture is torn down.
    // Clearing them here, before the base class's own teardown, keeps a late transaction from
    // calling into them.
    ~TransactionTriggerTest() override {
        Instance().SetStartTransactionTrigger(nullptr);
        Instance().SetCommitTrigger(nullptr);
        Instance().SetRollbackTrigger(nullptr);
        Instance().SetSQLTrigger(nullptr);
    }
    TDataSession& EngineSession() { return Directory().DataSession(); }
};

// A whole transaction runs first, so the null slots show that the engine's work alone attaches no
// wrapper.
TEST_F(TransactionTriggerTest, WithoutHandlersNoWrapperIsMade) {
    database->StartTransaction();
    database->Commit(false);
    EXPECT_EQ(EngineSession().CallbackSessionObject(), nullptr);
    EXPECT_EQ(Directory().CallbackDatabaseObject(), nullptr);
}

TEST_F(TransactionTriggerTest, HandlersReceiveTheEnginesSessionAndDatabaseAsComponents) {
    CreateKeyedTable(Directory(), "Chaves");
    std::vector<std::string> calls;
    std::vector<TVELQORSession*> sessions;
    std::vector<TVELQORDatabase*> databases;
    // The handler records its arguments, and the checks on them follow once both transactions are
    // over.
    Instance().SetStartTransactionTrigger([&](TVELQOREngineInstance* Sender, TVELQORSession* Session,
                                              TVELQORDatabase* Database,
                                              const std::vector<std::string>& Tables) {
        EXPECT_EQ(Sender, &Instance());
        std::string text = "start";
        for (const std::string& table : Tables)
            text += " " + table;
        calls.push_back(text);
        sessions.push_back(Session);
        databases.push_back(Database);
    });
    Instance().SetCommitTrigger(
        [&](TVELQOREngineInstance*, TVELQORSession* Session, TVELQORDatabase* Database) {
            calls.push_back("commit");
            sessions.push_back(Session);
            databases.push_back(Database);
        });
    database->StartTransaction();
    database->Commit(false);
    // The names given for a restricted transaction reach the handler and make the entry "start
    // Chaves"; the unrestricted start before it passes an empty list and gives plain "start".
    database->StartTransaction({"Chaves"});
    // No rollback handler is set, so four transaction steps leave three entries.
    database->Rollback();
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "commit", "start Chaves"}));

    ASSERT_EQ(sessions.size(), 3u);
    TVELQORSession* session = sessions[0];
    TVELQORDatabase* wrapped = databases[0];
    // All three calls must hand over the same pointers, which shows that the wrappers are found
    // again and not rebuilt for each event.
    EXPECT_EQ(sessions, std::vector<TVELQORSession*>(3, session));
    EXPECT_EQ(databases, std::vector<TVELQORDatabase*>(3, wrapped));
    // The wrappers are components apart from the test's own session and database, although they
    // stand for the same engine objects.
    EXPECT_NE(session, database->Session());
    EXPECT_NE(wrapped, database.get());
    EXPECT_TRUE(session->AcquiredHandle());
    EXPECT_EQ(session->SessionName(), EngineSession().Name());
    EXPECT_TRUE(wrapped->AcquiredHandle());
    EXPECT_EQ(wrapped->Handle(), &Directory());
    EXPECT_EQ(wrapped->DatabaseName(), "Frota");
    EXPECT_EQ(wrapped->Session(), session);

    // The database's wrapper goes with the engine database.
    TGoneWatcher watcher;
    // The watch has to start before Close, which frees the wrapper. After that only the pointer's
    // value may be used, as the comparison below does.
    watcher.Watch(wrapped);
    database->Close();
    EXPECT_EQ(watcher.Gone, std::vector<TComponent*>{wrapped});
}

TEST_F(TransactionTriggerTest, AHandlersFailureArrivesAsEngineError11315) {
    // A std::runtime_error is not an engine error, so RunTrigger has to wrap it: the text becomes
    // the message, and the database is named because no table is involved.
    Instance().SetCommitTrigger([](TVELQOREngineInstance*, TVELQORSession*, TVELQORDatabase*) {
        throw std::runtime_error("gravação recusada");
    });
    database->StartTransaction();
    const EVELQOREngineError e = EngineErrorOf([&] { database->Commit(true); });
    EXPECT_EQ(e.ErrorCode, 11315);
    EXPECT_EQ(e.ErrorMessage, "gravação recusada");
    EXPECT_EQ(e.ErrorDatabaseName, Directory().ProperDataDirectoryName());

    // This handler raises an engine error of its own, and its code must come through without being
    // replaced by 11315.
    Instance().SetRollbackTrigger(
        [](TVELQOREngineInstance*, TVELQORSession*, TVELQORDatabase*) { RaiseEngineError(9729); });
    database->StartTransaction();
    EXPECT_EQ(EngineErrorOf([&] { database->Rollback(); }).ErrorCode, 9729);

    // Cleared, the handlers are not called any more.
    Instance().SetCommitTrigger(nullptr);
    Instance().SetRollbackTrigger(nullptr);
    database->StartTransaction();
    // No expectation is needed here: a rollback handler still in place would throw 9729 out of
    // this call and fail the test.
    database->Rollback();
}

} // namespace
} // namespace velqor
