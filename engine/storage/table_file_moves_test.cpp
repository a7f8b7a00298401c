/*
 * Runs the registry route of the table moves on real files in a temporary folder, and once on
 * files in memory. The fixture's Move builds the three pairs for a table and carries them out in
 * one call. On disk each file gets its own short content, so a test can tell which file ended up
 * under a name, and that a refused or undone move left the old ones as they were.
 */
#include "engine/storage/table_file_moves.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/storage/engine_instance.h"
#include "engine/storage/file_registry.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

// Spelled out as a number, so that a change of the engine's constant shows up here.
constexpr int32_t kAccessDenied = -11013;

class TableFileMovesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running without a folder.
        ASSERT_FALSE(folder.Path().empty());
        engine.Initialize("velqor.lck");
    }

    // The closing slash is needed, as TableFileMoves joins directory and name without adding one.
    std::string Dir() const { return folder.Path() + "/"; }
    void Make(const std::string& name, const std::string& content = "x") {
        std::ofstream(folder / name) << content;
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(folder / name); }
    // A missing file reads as an empty string, so matching a non-empty content also proves that
    // the file exists.
    std::string Content(const std::string& name) const {
        std::ifstream in(folder / name);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    int32_t Move(const std::string& from, const std::string& to, bool backups = false) {
        return MoveTableFiles(engine.FileRegistry(), false,
                              TableFileMoves(engine, Dir(), from, false, Dir(), to, backups));
    }

    // Must stay ahead of engine, which is bound to it while the members are initialized in order.
    TEngineInstance instance;
    TDataEngine& engine = instance.Handle();
    testing::TempFolder folder;
};

TEST_F(TableFileMovesTest, NamesTheThreeFilesOfBothTables) {
    engine.SetDataTempExtension(".tmd");
    // The new name brings its own directory and extension; both are dropped, and "/b/" with the
    // backup extension takes their place.
    const auto moves = TableFileMoves(engine, "/a/", "T1", true, "/b/", "/c/T2.dat", true);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[0].From, "/a/T1.tmd");
    EXPECT_EQ(moves[0].To, "/b/T2.dbk");
    EXPECT_EQ(moves[1].From, "/a/T1.idx");
    EXPECT_EQ(moves[1].To, "/b/T2.ibk");
    EXPECT_EQ(moves[2].To, "/b/T2.bbk");
    EXPECT_TRUE(moves[2].ReplaceTarget);
    EXPECT_FALSE(TableFileMoves(engine, "/a/", "T1", false, "/a/", "T2", false)[0].ReplaceTarget);
}

TEST_F(TableFileMovesTest, MovesTheFilesThatExist) {
    Make("T1.dat", "d");
    Make("T1.idx", "i");
    EXPECT_EQ(Move("T1", "T2"), 0);
    EXPECT_FALSE(Exists("T1.dat"));
    EXPECT_EQ(Content("T2.dat"), "d");
    EXPECT_EQ(Content("T2.idx"), "i");
    EXPECT_FALSE(Exists("T2.blb"));
}

TEST_F(TableFileMovesTest, AnExistingTargetStopsTheMoveBeforeAnyFileMoves) {
    // With T2.blb the blocked file is the last of the three, so a check made just before each
    // rename would already have moved two.
    for (const char* target : {"T2.dat", "T2.idx", "T2.blb"}) {
        SCOPED_TRACE(target);
        Make("T1.dat", "d");
        Make("T1.idx", "i");
        Make("T1.blb", "b");
        Make(target, "other");
        EXPECT_EQ(Move("T1", "T2"), kAccessDenied);
        EXPECT_EQ(Content("T1.dat"), "d");
        EXPECT_EQ(Content("T1.idx"), "i");
        EXPECT_EQ(Content("T1.blb"), "b");
        EXPECT_EQ(Content(target), "other");
        // Otherwise the next pass would be stopped by this target and not by its own.
        std::filesystem::remove(folder / target);
    }
}

TEST_F(TableFileMovesTest, ALaterFailureMovesBackWhatWasMoved) {
    Make("T1.dat", "d");
    Make("T1.idx", "i");
    Make("T1.blb", "b");
    // The BLOB file is open in this process: it cannot be moved.
    TBaseFile* file = nullptr;
    bool marked = false;
    bool readOnly = false;
    const int32_t handle =
        engine.FileRegistry().OpenFile(Dir() + "T1.blb", false, file, marked, readOnly, false, false, false);
    ASSERT_GE(handle, 0);
    // No T2 file exists, so the code comes from the failed rename and not from the target check.
    // The BLOB file is third in order: data and index had moved and must come back.
    EXPECT_EQ(Move("T1", "T2"), kAccessDenied);
    engine.FileRegistry().CloseFile(file, false, handle);
    EXPECT_EQ(Content("T1.dat"), "d");
    EXPECT_EQ(Content("T1.idx"), "i");
    EXPECT_EQ(Content("T1.blb"), "b");
    EXPECT_FALSE(Exists("T2.dat"));
    EXPECT_FALSE(Exists("T2.idx"));
}

TEST_F(TableFileMovesTest, BackupCopiesReplaceOlderBackups) {
    Make("T1.dat", "d");
    Make("T1.idx", "i");
    Make("T1.dbk", "old");
    // Source and target share the table name and differ by extension alone. T1.dbk has to be
    // deleted first, while T1.ibk has nothing to replace.
    EXPECT_EQ(Move("T1", "T1", true), 0);
    EXPECT_EQ(Content("T1.dbk"), "d");
    EXPECT_EQ(Content("T1.ibk"), "i");
    EXPECT_FALSE(Exists("T1.dat"));
}

TEST_F(TableFileMovesTest, InMemoryTheSameRulesHold) {
    TFileRegistry& registry = engine.FileRegistry();
    // The target of T1.dat is free and that of T1.idx is taken, so the refusal below must come
    // before the data file moves.
    for (const char* name : {"T1.dat", "T1.idx", "T2.idx"}) {
        TBaseFile* file = nullptr;
        const int32_t handle = registry.CreateFile(name, true, file, false, false);
        ASSERT_GE(handle, 0);
        registry.CloseFile(file, true, handle);
    }
    EXPECT_EQ(MoveTableFiles(registry, true, TableFileMoves(engine, "", "T1", false, "", "T2", false)),
              kAccessDenied);
    EXPECT_TRUE(registry.FileExists("T1.dat", true, false));
    EXPECT_FALSE(registry.FileExists("T2.dat", true, false));
    EXPECT_EQ(MoveTableFiles(registry, true, TableFileMoves(engine, "", "T1", false, "", "T3", false)), 0);
    EXPECT_TRUE(registry.FileExists("T3.dat", true, false));
    EXPECT_TRUE(registry.FileExists("T3.idx", true, false));
}

} // namespace
} // namespace velqor
