/*
 * Checks a data session through its public calls: default settings, the sharing and counting of
 * opened data directories, the password list, and the closing of what a session holds. The fixture
 * gives each test a fresh engine, temporary folder and session. Most tests compare the pointers
 * that the session returns, since one object for two calls is what sharing means here. The last
 * suite starts sessions through the engine and checks which of them the engine closes and frees.
 */
#include "engine/storage/data_session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>

#include "engine/storage/data_directory.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/test_data_tables.h"
#include "engine/storage/test_raised_code.h"
#include "engine/support/os_files.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::RaisedCode;
using testing::TempFolder;

// The order of the members matters. They are built from top to bottom and destroyed in reverse, so
// the session goes first, then the folder, and the engine that the session refers to goes last.
class DataSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here leaves SetUp before the engine is initialized, and the test body is
        // not run.
        ASSERT_FALSE(folder.Path().empty());
        engine.Initialize("velqor.lck");
    }

    TEngineInstance instance;
    TDataEngine& engine = instance.Handle();
    TempFolder folder;
    TDataSession session{engine};
};

TEST_F(DataSessionTest, StartsWithTheDocumentedSettings) {
    EXPECT_EQ(session.Progress(), 20);
    EXPECT_FALSE(session.ForceBufferFlush());
    EXPECT_FALSE(session.StrictChangeDetection());
    EXPECT_EQ(session.LockRetries(), 15);
    EXPECT_EQ(session.LockWait(), 100);
    EXPECT_EQ(session.LockProtocol(), 0);
    EXPECT_FALSE(session.IsRemote());
    EXPECT_FALSE(session.IsEncrypted());
    EXPECT_EQ(session.EncryptPassword(), "quorumplank");
    EXPECT_EQ(session.Compression(), 0);
    EXPECT_FALSE(session.Ping());
    EXPECT_EQ(session.PingInterval(), 60);
    EXPECT_EQ(session.Address(), "127.0.0.1");
    EXPECT_EQ(session.Port(), 12005);
    EXPECT_EQ(session.TimeOut(), 300);
    EXPECT_FALSE(session.Connected());
    EXPECT_FALSE(session.LoggedIn());
    EXPECT_EQ(session.PrivateDirectory(), TempDirectoryPath());
    EXPECT_FALSE(session.HasOpenDirectories());
    EXPECT_EQ(session.DataDirectories().MaximumSize(), 512);
}

TEST_F(DataSessionTest, ProgressPercentIsOneStepOfTheProgress) {
    // 20 steps give 100 / 20 = 5, and 3 steps give 33 because the fraction is dropped. 0 steps
    // give 100, the same as 1 step, so a zero never reaches the division.
    const std::array<std::pair<uint16_t, uint16_t>, 4> cases{{{20, 5}, {3, 33}, {0, 100}, {1, 100}}};
    for (const auto& [steps, percent] : cases) {
        session.SetProgress(steps);
        EXPECT_EQ(session.ProgressPercent(), percent) << steps;
    }
}

TEST_F(DataSessionTest, PrivateDirectoryIsTrimmedWithATrailingSeparator) {
    session.SetPrivateDirectory("  /tmp/private ");
    EXPECT_EQ(session.PrivateDirectory(), "/tmp/private/");
    // An empty name does not stay empty: it becomes the current folder, with the separator added.
    session.SetPrivateDirectory("");
    EXPECT_EQ(session.PrivateDirectory(), CurrentDirectoryPath() + "/");
}

TEST_F(DataSessionTest, ConnectionSettingsStayWhileConnected) {
    session.SetConnected(true);
    // While connected, these setters change nothing and raise nothing. The old values are read
    // back below, and the same password call works once the session is disconnected.
    session.SetEncryptPassword("other");
    session.SetIsEncrypted(true);
    session.SetIsRemote(true);
    EXPECT_EQ(session.EncryptPassword(), "quorumplank");
    EXPECT_FALSE(session.IsEncrypted());
    EXPECT_FALSE(session.IsRemote());
    session.SetConnected(false);
    session.SetEncryptPassword("other");
    EXPECT_EQ(session.EncryptPassword(), "other");
}

TEST_F(DataSessionTest, OneFolderOpenedTwiceIsOneObjectUntilTheSecondClose) {
    TDataDirectory* first = session.OpenDataDirectory("Data", folder.Path(), false, false, false);
    // The name, the trailing separator and the third argument all differ from the first open, yet
    // the same object comes back: without name comparison the folder alone decides.
    TDataDirectory* second = session.OpenDataDirectory("Other", folder.Path() + "/", true, false, false);
    ASSERT_EQ(first, second);
    EXPECT_EQ(first->UseCount(), 2);
    EXPECT_FALSE(first->KeepTablesOpen()); // a later open leaves it as it is
    EXPECT_EQ(first->Directory(), folder.Path() + "/");
    EXPECT_EQ(first->ProperDataDirectoryName(), folder.Path());

    // The first close only lowers the count from 2 to 1, so the pointer may still be read. After
    // the second close it is not used again.
    session.CloseDataDirectory(first, false);
    EXPECT_TRUE(session.HasOpenDirectories());
    EXPECT_EQ(first->UseCount(), 1);
    session.CloseDataDirectory(first, false);
    EXPECT_FALSE(session.HasOpenDirectories());
}

TEST_F(DataSessionTest, FoldersWhoseNamesDifferOnlyInCaseAreTwoDatabases) {
    // Both calls succeed only on a file system that tells upper case from lower case; elsewhere
    // the second folder would already exist.
    ASSERT_EQ(::mkdir((folder / "A").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folder / "a").c_str(), 0700), 0);
    TDataDirectory* upper = session.OpenDataDirectory("Data", folder / "A", false, false, false);
    TDataDirectory* lower = session.OpenDataDirectory("Data", folder / "a", false, false, false);
    EXPECT_NE(upper, lower);
    EXPECT_EQ(lower->Directory(), folder / "a/");
    // In memory the path is the engine's own name and ignores case.
    TDataDirectory* memory = session.OpenDataDirectory("Memory", "Sub", false, false, false);
    EXPECT_EQ(session.OpenDataDirectory("MEMORY", "SUB", false, false, false), memory);
}

TEST_F(DataSessionTest, CompareNamesKeepsTwoNamesOfOneFolderApart) {
    TDataDirectory* a = session.OpenDataDirectory("A", folder.Path(), false, false, true);
    TDataDirectory* b = session.OpenDataDirectory("B", folder.Path(), false, false, true);
    // With the last argument true the name counts too, trimmed and without regard to case: " a "
    // finds "A", while "B" gets its own object and handle for the same folder.
    TDataDirectory* a2 = session.OpenDataDirectory(" a ", folder.Path(), false, false, true);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, a2);
    EXPECT_EQ(a->UseCount(), 2);
    EXPECT_NE(a->Handle(), b->Handle());
}

TEST_F(DataSessionTest, MemoryInAnyCaseIsTheInMemoryDatabase) {
    TDataDirectory* memory = session.OpenDataDirectory("Memory", "", false, false, false);
    TDataDirectory* capitals = session.OpenDataDirectory("MEMORY", "", false, false, false);
    EXPECT_EQ(memory, capitals);
    EXPECT_TRUE(capitals->InMemory());
    EXPECT_EQ(capitals->Directory(), "");
    EXPECT_EQ(capitals->ProperDataDirectoryName(), "Memory");
    // Its lock file lives in memory, not in the current folder.
    EXPECT_EQ(engine.FileRegistry().Count(true), 1u);
}

TEST_F(DataSessionTest, AFolderAndTheInMemoryDatabaseNeverShareAnObject) {
    TDataDirectory* disk = session.OpenDataDirectory("Data", folder.Path(), false, false, false);
    // The path is the same as on disk, so only the name "memory" keeps the two apart. Each object
    // therefore has a use count of 1 and not a shared count of 2.
    TDataDirectory* memory = session.OpenDataDirectory("memory", folder.Path(), false, false, false);
    EXPECT_NE(disk, memory);
    EXPECT_FALSE(disk->InMemory());
    EXPECT_TRUE(memory->InMemory());
    EXPECT_EQ(memory->Directory(), disk->Directory());
    EXPECT_EQ(disk->UseCount(), 1);
    EXPECT_EQ(memory->UseCount(), 1);
    // The other way round as well.
    EXPECT_EQ(session.OpenDataDirectory("Data", folder.Path(), false, false, false), disk);
}

TEST_F(DataSessionTest, NoPathOpensTheCurrentFolder) {
    // The working folder belongs to the whole process, so it is put back at the end for the tests
    // that run afterwards.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    TDataDirectory* current = session.OpenDataDirectory("Data", "", false, false, false);
    EXPECT_EQ(current->Directory(), CurrentDirectoryPath() + "/");
    session.CloseDataDirectory(current, false);
    std::filesystem::current_path(previous);
}

TEST_F(DataSessionTest, PasswordsAreKeptOnceAndReusedFromTheStack) {
    session.AddPassword("secret");
    session.AddPassword("secret");
    // The repeated password and the empty one are both ignored, which leaves a count of 1.
    session.AddPassword("");
    EXPECT_EQ(session.PasswordCount(), 1u);
    TDataPassword* first = session.GetDataPassword("secret");
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(session.CheckForPassword("Secret"));

    session.DeletePassword("secret");
    EXPECT_FALSE(session.CheckForPassword("secret"));
    session.AddPassword("secret");
    // The same address shows that a deleted password's object is used again and not allocated
    // anew.
    EXPECT_EQ(session.GetDataPassword("secret"), first);

    session.AddPassword("other");
    session.DeleteAllPasswords();
    EXPECT_EQ(session.PasswordCount(), 0u);
    session.AddPassword("other");
    session.AddPassword("secret");
    EXPECT_EQ(session.GetDataPassword("secret"), first);
}

TEST_F(DataSessionTest, FindsThePasswordOfAStoredDigest) {
    session.AddPassword("one");
    session.AddPassword("two");
    TDataPassword* two = session.GetDataPassword("two");
    // A header stores the digest enciphered under the password's own key.
    std::array<uint8_t, 16> stored = two->Digest().Bytes();
    engine.Hooks().Encrypt(two->Data(), stored.data(), static_cast<int32_t>(stored.size()));
    EXPECT_EQ(session.FindPasswordByDigest(TMD5Digest::FromBytes(stored.data())), two);
    // The plain digest matches nothing, because the search compares the enciphered form that a
    // header holds.
    EXPECT_EQ(session.FindPasswordByDigest(two->Digest()), nullptr);
}

TEST_F(DataSessionTest, ARemoteSessionRefusesUntilAServerExists) {
    session.SetIsRemote(true);
    // The refusal comes as a raised code, and no half-opened directory stays in the session's
    // list.
    EXPECT_EQ(RaisedCode([&] { session.OpenDataDirectory("Data", "", false, false, false); }), 11280);
    EXPECT_EQ(RaisedCode([&] { session.AddPassword("x"); }), 11280);
    EXPECT_FALSE(session.HasOpenDirectories());
}

TEST_F(DataSessionTest, ClosingADatabaseFreesItsStatementsAndCursors) {
    // The counters live in the test and outlast the statement and cursor, so they can be read
    // after both are freed.
    testing::TestCalls statementCalls;
    testing::TestCalls cursorCalls;
    TDataDirectory* directory = session.OpenDataDirectory("Data", folder.Path(), false, false, false);
    directory->AddQueryStatement(new testing::TestStatement(statementCalls));
    directory->AddDataCursor(new testing::TestCursor(cursorCalls));
    session.CloseDataDirectory(directory, false);
    EXPECT_GE(statementCalls.resets, 1);
    EXPECT_TRUE(statementCalls.freed);
    EXPECT_TRUE(cursorCalls.freed);
}

// An empty subclass reuses the fixture and gives the engine's tests a suite name of their own.
class DataEngineSessionsTest : public DataSessionTest {};

TEST_F(DataEngineSessionsTest, ResetClosesEverySession) {
    testing::TestCalls calls[2];
    for (testing::TestCalls& c : calls) {
        TDataSession* started = engine.StartDataSession();
        ASSERT_NE(started, nullptr);
        EXPECT_EQ(&started->DataEngine(), &engine);
        // Both sessions open the same folder, but directories are shared only within one session,
        // so each statement hangs on its own session's directory.
        started->OpenDataDirectory("Data", folder.Path(), false, false, false)
            ->AddQueryStatement(new testing::TestStatement(c));
    }
    engine.Reset();
    EXPECT_TRUE(calls[0].freed);
    EXPECT_TRUE(calls[1].freed);
}

TEST_F(DataEngineSessionsTest, CloseDataSessionFreesOnlyItsOwnSessions) {
    testing::TestCalls calls;
    TDataSession* started = engine.StartDataSession();
    started->OpenDataDirectory("Data", folder.Path(), false, false, false)
        ->AddQueryStatement(new testing::TestStatement(calls));
    // A session the engine never started stays with its owner.
    engine.CloseDataSession(&session);
    // Reading a setting shows that the fixture's session is still alive and unchanged after the
    // engine was asked to close it.
    EXPECT_EQ(session.Progress(), 20);
    engine.CloseDataSession(started);
    EXPECT_TRUE(calls.freed);
    engine.CloseDataSession(started); // no longer listed: nothing happens
}

} // namespace
} // namespace velqor
