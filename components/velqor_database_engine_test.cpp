// The database component over the real engine in a temporary folder: rows
// rolled back and committed, backup, restore and backup information, a
// duplicate key, a missing folder, and another process's commit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "components/test_components.h"

namespace velqor {
namespace {

using testing::AppendRow;
using testing::Await;
using testing::CreateKeyedTable;
using testing::EngineErrorOf;
using testing::KeysOf;
using testing::OpenTable;
using testing::Signal;

class DatabaseEngineTest : public testing::ComponentsTest {
  protected:
    // A database named Name on Folder, connected.
    std::unique_ptr<TVELQORDatabase> Connect(const std::string& Name, const std::string& Folder) {
        // Without an owner the database joins the default session, so two that live at once need
        // different names.
        auto database = std::make_unique<TVELQORDatabase>();
        database->SetDatabaseName(Name);
        database->SetDirectory(Folder);
        database->Open();
        return database;
    }
};

TEST_F(DatabaseEngineTest, RowsAreRolledBackOrCommittedAcrossTwoTables) {
    auto database = Connect("Frota", folder.Path());
    TDataDirectory& directory = *database->Handle();
    CreateKeyedTable(directory, "T_A");
    CreateKeyedTable(directory, "T_B");
    auto a = OpenTable(directory, "T_A");
    auto b = OpenTable(directory, "T_B");

    // No tables are listed, so the transaction covers the whole database and the rollback takes
    // back the rows of both tables.
    database->StartTransaction();
    AppendRow(*a, 1, "um");
    AppendRow(*b, 2, "dois");
    database->Rollback();
    EXPECT_TRUE(KeysOf(directory, "T_A").empty());
    EXPECT_TRUE(KeysOf(directory, "T_B").empty());

    // This time the transaction names its tables, and both rows and keys differ from the ones
    // rolled back.
    database->StartTransaction({"T_A", "T_B"});
    AppendRow(*a, 3, "tres");
    AppendRow(*b, 4, "quatro");
    AppendRow(*b, 5, "cinco");
    database->Commit(true);
    // The tables were opened through the directory, so they are closed and released before the
    // database that owns the connection.
    a->CloseCursor();
    b->CloseCursor();
    a.reset();
    b.reset();
    // Takes "Frota" off the session's list; connecting a second one under that name would
    // otherwise raise as a duplicate.
    database.reset();

    // Another connection reads what the commit left on disk.
    auto again = Connect("Frota", folder.Path());
    // Keys 1 and 2 of the rolled back transaction must not appear in either table.
    EXPECT_EQ(KeysOf(*again->Handle(), "T_A"), std::vector<int32_t>{3});
    EXPECT_EQ(KeysOf(*again->Handle(), "T_B"), (std::vector<int32_t>{4, 5}));
}

TEST_F(DatabaseEngineTest, ADuplicateKeyReachesTheCallerNamingTableAndIndex) {
    auto database = Connect("Frota", folder.Path());
    CreateKeyedTable(*database->Handle(), "T_A");
    auto a = OpenTable(*database->Handle(), "T_A");
    AppendRow(*a, 1, "mesmo");
    // The number differs and only the text repeats, so the error must come from the index on the
    // text.
    const EVELQOREngineError error = EngineErrorOf([&] { AppendRow(*a, 2, "mesmo"); });
    EXPECT_EQ(error.ErrorCode, 9729);
    EXPECT_EQ(error.ErrorIndexName, "ByS");
    EXPECT_NE(error.ErrorTableName.find("T_A"), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message and leaves its ending open.
    EXPECT_EQ(error.Message().rfind("VELQOR Engine Error # 9729 Duplicate key found in the index 'ByS'", 0),
              0u);
    // Caught as the database error too, with its code.
    try {
        AppendRow(*a, 3, "mesmo");
        // Reached only if no error was raised. It records a failure and returns, without throwing
        // into the handler below.
        FAIL();
    } catch (const EDatabaseError& e) {
        // Checked by pointer first, as the cast to a reference on the next line would throw on a
        // mismatch.
        ASSERT_NE(dynamic_cast<const EVELQOREngineError*>(&e), nullptr);
        EXPECT_EQ(dynamic_cast<const EVELQOREngineError&>(e).ErrorCode, 9729);
    }
    // Neither refused append, 2 or 3, left a row behind.
    EXPECT_EQ(KeysOf(*database->Handle(), "T_A"), std::vector<int32_t>{1});
}

TEST_F(DatabaseEngineTest, BackupRestoreAndBackupInformation) {
    auto database = Connect("Frota", folder.Path());
    CreateKeyedTable(*database->Handle(), "T_A");
    CreateKeyedTable(*database->Handle(), "T_B");
    {
        // The inner scope releases both tables before the backup starts.
        auto a = OpenTable(*database->Handle(), "T_A");
        auto b = OpenTable(*database->Handle(), "T_B");
        database->StartTransaction();
        // The texts run from "a1" to "a5", since a repeated one would be refused by the index.
        for (int32_t k = 1; k <= 5; ++k)
            AppendRow(*a, k, "a" + std::to_string(k));
        AppendRow(*b, 10, "b");
        database->Commit(true);
        a->CloseCursor();
        b->CloseCursor();
    }
    std::vector<std::string> logLines;
    database->OnBackupLog = [&](TComponent* d, const std::string& Line) {
        // Shows that the sender survives the trip through the untyped client data.
        EXPECT_EQ(d, database.get());
        logLines.push_back(Line);
    };
    const std::string backup = folder / "frota.bkp";
    EXPECT_TRUE(database->Backup(backup, "Copia diaria", 6, {"T_A", "T_B"}));
    EXPECT_FALSE(logLines.empty());
    // The hooks go with the call: a later backup without the event logs
    // nothing here.
    const size_t lines = logLines.size();
    database->OnBackupLog = nullptr;
    EXPECT_TRUE(database->Backup(folder / "second.bkp", "", 0, {"T_A"}));
    EXPECT_EQ(logLines.size(), lines);

    std::string description;
    TDateTime when = 0;
    std::vector<std::string> tables;
    EXPECT_TRUE(database->BackupInfo(backup, description, when, tables));
    EXPECT_EQ(description, "Copia diaria");
    // It started at 0, so a greater value proves that the backup's date was filled in.
    EXPECT_GT(when, 0);
    EXPECT_EQ(tables, (std::vector<std::string>{"T_A", "T_B"}));
    // A missing backup file is answered with false, not with an exception.
    EXPECT_FALSE(database->BackupInfo(folder / "none.bkp", description, when, tables));

    // An empty folder, so the rows read below can come only from the backup. The name is "Copia"
    // because "Frota" is still listed in the session.
    testing::TempFolder fresh;
    auto restored = Connect("Copia", fresh.Path());
    std::vector<std::string> restoreLog;
    restored->OnRestoreLog = [&](TComponent*, const std::string& Line) { restoreLog.push_back(Line); };
    EXPECT_TRUE(restored->Restore(backup, {"T_A", "T_B"}));
    EXPECT_FALSE(restoreLog.empty());
    EXPECT_EQ(KeysOf(*restored->Handle(), "T_A"), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(KeysOf(*restored->Handle(), "T_B"), std::vector<int32_t>{10});
}

TEST_F(DatabaseEngineTest, AMissingFolderIsAClearErrorAndIsNotCreated) {
    const std::string missing = folder / "nao-existe";
    TVELQORDatabase database;
    database.SetDatabaseName("Frota");
    database.SetDirectory(missing);
    try {
        database.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        // The message must name the folder, so that the user can tell which one is missing.
        EXPECT_NE(e.Message().find("nao-existe"), std::string::npos) << e.Message();
    }
    // The handle is assigned only when opening succeeds, so the failed attempt leaves the database
    // disconnected.
    EXPECT_FALSE(database.Connected());
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// One byte through a pipe, to step two processes.
TEST_F(DatabaseEngineTest, AnotherProcessSeesCommittedRowsOnlyAfterItsForcedCommit) {
    // One pipe for each direction; index 0 is the reading end and index 1 the writing end.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    // The child forks before anything is open, so that it has files and
    // locks of its own.
    const pid_t child = ::fork();
    if (child == 0) {
        // Stays 1 unless the child gets through every step, so an exception in it reaches the
        // parent as a failed exit status.
        int result = 1;
        try {
            auto database = Connect("Frota", folder.Path());
            CreateKeyedTable(*database->Handle(), "T_A");
            auto a = OpenTable(*database->Handle(), "T_A");
            database->StartTransaction();
            AppendRow(*a, 1, "um");
            AppendRow(*a, 2, "dois");
            // The table exists and both rows are appended, but nothing is committed yet.
            Signal(toParent[1]);
            Await(toChild[0]);
            database->Commit(true);
            Signal(toParent[1]);
            // The child keeps its table and database open until the parent has read, so the rows
            // become visible through the commit and not through closing.
            Await(toChild[0]);
            a->CloseCursor();
            result = 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        }
        ::_exit(result);
    }
    ASSERT_TRUE(Await(toParent[0]));
    auto database = Connect("Frota", folder.Path());
    // The table was created outside the transaction and can be read; its two rows cannot.
    EXPECT_TRUE(KeysOf(*database->Handle(), "T_A").empty());
    Signal(toChild[1]);
    ASSERT_TRUE(Await(toParent[0]));
    // Read through the same connection as before, which must notice the other process's commit
    // without reopening.
    EXPECT_EQ(KeysOf(*database->Handle(), "T_A"), (std::vector<int32_t>{1, 2}));
    Signal(toChild[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only after a normal exit, so that is tested first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Closes the parent's copies of all four ends; the child's went with its process.
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);
}

} // namespace
} // namespace velqor
