// The database component: names and folders, session binding, the
// session's reference counts, transactions and their events, and the
// datasets disconnected first.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/component_messages.h"
#include "components/test_components.h"

namespace velqor {
namespace {

using testing::DatabaseErrorOf;

using DatabaseTest = testing::ComponentsTest;

TEST_F(DatabaseTest, NamesAndWhereTheyConnect) {
    struct Case {
        const char* name;
        const char* error; // "" when the name is taken
        bool inMemory;
    };
    // The message for "a\b" shows "a/b" because separators are converted before the name is
    // checked. The in-memory name is accepted in any case and with a trailing separator.
    const Case cases[] = {
        {"DB1", "", false},
        {"a/b", "Database name 'a/b' is not valid", false},
        {"a\\b", "Database name 'a/b' is not valid", false},
        {"x:y", "Database name 'x:y' is not valid", false},
        {"C:/Dados", "Database name 'C:/Dados' is not valid", false},
        {"memory", "", true},
        {"Memory/", "", true},
        {"MEMORY\\", "", true},
    };
    for (const Case& c : cases) {
        // Each turn has its own database, which leaves the session at the end of the turn, so the
        // spellings of the in-memory name cannot clash.
        TVELQORDatabase database;
        // Set for the in-memory cases too, where connecting does not use it.
        database.SetDirectory(folder.Path());
        EXPECT_EQ(DatabaseErrorOf([&] { database.SetDatabaseName(c.name); }), c.error) << c.name;
        if (*c.error != '\0') {
            // The check comes before the assignment, so a refused name leaves the property as it
            // was.
            EXPECT_EQ(database.DatabaseName(), "") << c.name;
            continue;
        }
        database.Open();
        EXPECT_EQ(database.Handle()->InMemory(), c.inMemory) << c.name;
        EXPECT_EQ(database.Session(), GlobalSession());
    }
}

TEST_F(DatabaseTest, FoldersAreStoredWithSlashesAndWithoutTrailingOnes) {
    TVELQORDatabase database;
    database.SetDatabaseName("DB1");
    database.SetDirectory(folder.Path() + "\\sub\\");
    EXPECT_EQ(database.Directory(), folder.Path() + "/sub");
    database.SetDirectory(folder.Path() + "/");
    EXPECT_EQ(database.Directory(), folder.Path());
    database.SetRemoteDatabase("\\Frota\\");
    EXPECT_EQ(database.RemoteDatabase(), "Frota");
    database.Open();
    // The engine reports its folder with a trailing slash, while the component stores it without
    // one.
    EXPECT_EQ(database.Handle()->Directory(), folder.Path() + "/");
    // Its own folder with a trailing separator still counts as a change.
    EXPECT_EQ(DatabaseErrorOf([&] { database.SetDirectory(folder.Path() + "/"); }), SDatabaseOpen);
    // Equal to the stored folder, so the setter returns before it checks that the database is
    // closed.
    EXPECT_EQ(DatabaseErrorOf([&] { database.SetDirectory(folder.Path()); }), "");
    EXPECT_EQ(DatabaseErrorOf([&] { database.SetDatabaseName("DB2"); }), SDatabaseOpen);
    EXPECT_EQ(DatabaseErrorOf([&] { database.SetKeepTablesOpen(true); }), SDatabaseOpen);
    EXPECT_EQ(DatabaseErrorOf([&] { database.SetSessionName("Other"); }), SDatabaseOpen);
}

TEST_F(DatabaseTest, ConnectingNeedsANameAndAKnownSession) {
    TVELQORDatabase database;
    // The name is checked before the session is looked up and before anything is opened.
    EXPECT_EQ(DatabaseErrorOf([&] { database.Open(); }), SDatabaseNameMissing);
    database.SetDatabaseName("DB1");
    database.SetDirectory(folder.Path());
    // Does not raise: an unknown session is tolerated until connecting, and the database stays
    // bound to its old one meanwhile.
    database.SetSessionName("Nope");
    // The session lookup fails before the database name is validated, so "DB1" is kept and need
    // not be set again below.
    EXPECT_EQ(DatabaseErrorOf([&] { database.Open(); }), "Session name 'Nope' is not valid");
    EXPECT_FALSE(database.Connected());
    database.SetSessionName("");
    database.Open();
    EXPECT_TRUE(database.Connected());

    TVELQORDatabase twin;
    // Names are compared without regard to case. The first database is not temporary, so it is an
    // error and not a replacement.
    EXPECT_EQ(DatabaseErrorOf([&] { twin.SetDatabaseName("db1"); }), "Database name 'db1' already exists");
}

TEST_F(DatabaseTest, TransactionsCheckTheirStateAndFireTheirEvents) {
    TVELQORDatabase database;
    database.SetDatabaseName("DB1");
    database.SetDirectory(folder.Path());
    std::vector<std::string> events;
    database.OnStartTransaction = [&](TVELQORDatabase* d) {
        // A bool converts to "0" or "1", so each entry records whether a transaction was running
        // when its event fired.
        events.push_back("start " + std::to_string(d->InTransaction()));
    };
    database.OnCommit = [&](TVELQORDatabase* d) {
        events.push_back("commit " + std::to_string(d->InTransaction()));
    };
    database.OnRollback = [&](TVELQORDatabase* d) {
        events.push_back("rollback " + std::to_string(d->InTransaction()));
    };
    EXPECT_EQ(DatabaseErrorOf([&] { database.StartTransaction(); }), SDatabaseClosed);
    EXPECT_EQ(DatabaseErrorOf([&] { database.Commit(true); }), SDatabaseClosed);
    database.Open();
    EXPECT_EQ(DatabaseErrorOf([&] { database.Commit(true); }), "Database 'DB1' has no active transaction");
    EXPECT_EQ(DatabaseErrorOf([&] { database.Rollback(); }), "Database 'DB1' has no active transaction");
    // The state checks come before the handlers, so refused calls fire nothing.
    EXPECT_TRUE(events.empty());
    database.StartTransaction();
    EXPECT_TRUE(database.InTransaction());
    // The refused second start adds no event either, which is why the list below has four entries
    // and not five.
    EXPECT_EQ(DatabaseErrorOf([&] { database.StartTransaction(); }),
              "Database 'DB1' already has an active transaction");
    database.Commit(false);
    database.StartTransaction();
    database.Rollback();
    // All show 0: the start event fires before the transaction begins, the other two after it has
    // ended.
    EXPECT_EQ(events, (std::vector<std::string>{"start 0", "commit 0", "start 0", "rollback 0"}));
    std::string description;
    TDateTime when = 0;
    std::vector<std::string> tables;
    database.Close();
    // The closed state is found before the file name is used, so the backup need not exist.
    EXPECT_EQ(DatabaseErrorOf([&] { database.BackupInfo("x.bkp", description, when, tables); }),
              SDatabaseClosed);
}

TEST_F(DatabaseTest, TheSessionCountsTheUsersOfItsDatabases) {
    TVELQORSession& session = *GlobalSession();
    // A folder path in place of a name makes the session create a temporary database on that
    // folder.
    TVELQORDatabase* opened = session.OpenDatabase(folder.Path());
    EXPECT_TRUE(opened->Temporary());
    EXPECT_EQ(opened->Directory(), folder.Path());
    EXPECT_EQ(opened->RefCount(), 1);
    // The same path finds the same object and only raises its count.
    EXPECT_EQ(session.OpenDatabase(folder.Path()), opened);
    EXPECT_EQ(opened->RefCount(), 2);
    EXPECT_EQ(session.FindDatabase(folder.Path()), opened);
    // Temporary databases are left out of the list of names, although they can be found by path.
    EXPECT_TRUE(session.GetDatabaseNames().empty());

    // KeepConnections: the last user leaves it connected until dropped.
    session.CloseDatabase(opened);
    session.CloseDatabase(opened);
    EXPECT_EQ(opened->RefCount(), 0);
    EXPECT_TRUE(opened->Connected());
    // One close more than there were opens: the count stays at 0 and does not go negative.
    session.CloseDatabase(opened);
    EXPECT_EQ(opened->RefCount(), 0);
    session.DropConnections();
    EXPECT_EQ(session.DatabaseCount(), 0);

    // Without it the last user frees it.
    session.SetKeepConnections(false);
    opened = session.OpenDatabase(folder.Path());
    // The database takes the setting over from its session when it is made.
    EXPECT_FALSE(opened->KeepConnection());
    session.CloseDatabase(opened);
    // The pointer is no longer valid after the close, so only the session's count is looked at.
    EXPECT_EQ(session.DatabaseCount(), 0);

    // A named database is found, counted and closed, never freed.
    TVELQORDatabase named;
    named.SetDatabaseName("Frota");
    named.SetDirectory(folder.Path());
    named.SetKeepConnection(false);
    // Found in spite of the different case, opened and counted, with no temporary database made.
    EXPECT_EQ(session.OpenDatabase("frota"), &named);
    EXPECT_EQ(session.GetDatabaseNames(), std::vector<std::string>{"Frota"});
    session.CloseDatabase(&named);
    // Its one user is gone and KeepConnection is off, so it disconnects. It stays in the session's
    // list, as the object belongs to the test.
    EXPECT_FALSE(named.Connected());
    EXPECT_EQ(session.DatabaseCount(), 1);

    // A failed open frees the temporary database it made.
    EXPECT_THROW(session.OpenDatabase(folder / "missing"), EDatabaseError);
    // The one left is the named database from above.
    EXPECT_EQ(session.DatabaseCount(), 1);
}

TEST_F(DatabaseTest, StoppingTheSessionClosesItsDatabasesAndFreesTheTemporaryOnes) {
    TVELQORDatabase named;
    named.SetDatabaseName("Frota");
    named.SetDirectory(folder.Path());
    named.Open();
    // On the same folder as the named database, yet a second one, since the lookup goes by name
    // and not by folder.
    GlobalSession()->OpenDatabase(folder.Path());
    EXPECT_EQ(GlobalSession()->DatabaseCount(), 2);
    GlobalSession()->SetActive(false);
    EXPECT_FALSE(named.Connected());
    // The named database is closed but stays listed; the temporary one is gone.
    EXPECT_EQ(GlobalSession()->DatabaseCount(), 1);
    // No table was created in the folder, so the list is empty, and asking for it works after the
    // stop.
    EXPECT_EQ(GlobalSession()->GetTableNames(folder.Path()), std::vector<std::string>{});
}

TEST_F(DatabaseTest, ADatabaseOfAFreedSessionMovesToTheDefaultOne) {
    auto session = std::make_unique<TVELQORSession>();
    session->SetSessionName("Session1");
    TVELQORDatabase database;
    database.SetSessionName("Session1");
    // The session exists already, so setting the name binds at once, without connecting.
    EXPECT_EQ(database.Session(), session.get());
    database.SetDatabaseName("DB1");
    database.SetDirectory(folder.Path());
    database.Open();
    // Connecting the database started the session; the test did not.
    EXPECT_TRUE(session->Active());
    // Freeing the session notifies the database, which closes and then rebinds by the empty
    // session name.
    session.reset();
    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(database.Session(), GlobalSession());
    // Name and folder survive the move, so it can be opened again as it is.
    database.Open();
    EXPECT_TRUE(GlobalSession()->Active());
}

// A dataset stand-in that records its disconnection.
class RecordingClient : public IConnectionClient {
  public:
    RecordingClient(TCustomConnection& Connection, std::vector<std::string>& Log, std::string Name)
        : FConnection(Connection), FLog(Log), FName(std::move(Name)) {
        // Registered here and taken off only in Disconnect, so a client has to be disconnected
        // before it is destroyed.
        FConnection.RegisterClient(this);
    }
    void Disconnect() override {
        // Notes the connection's state at this moment, which tells whether the dataset was closed
        // before the handle was given up.
        FLog.push_back(FName + (FConnection.Connected() ? " while connected" : " after"));
        FConnection.UnRegisterClient(this);
    }

  private:
    TCustomConnection& FConnection;
    std::vector<std::string>& FLog;
    std::string FName;
};

TEST_F(DatabaseTest, DisconnectingClosesTheBoundDatasetsFirst) {
    TVELQORDatabase database;
    database.SetDatabaseName("DB1");
    database.SetDirectory(folder.Path());
    std::vector<std::string> log;
    database.BeforeDisconnect = [&](TCustomConnection*) { log.push_back("before"); };
    database.AfterDisconnect = [&](TCustomConnection*) { log.push_back("after"); };
    database.Open();
    // Registered after opening; the order of the two decides the order expected below.
    RecordingClient first(database, log, "first");
    RecordingClient second(database, log, "second");
    database.Close();
    // The last registered client goes first, and both still see the connection open. The events
    // enclose the whole: one fires before any client is disconnected, the other once the handle is
    // gone.
    EXPECT_EQ(log, (std::vector<std::string>{"before", "second while connected", "first while connected",
                                             "after"}));
    EXPECT_EQ(database.DataSetCount(), 0);
}

} // namespace
} // namespace velqor
