// A session that keeps no tables open closes them after every statement;
// the table objects keep their cached blocks for the next statement, which
// uses them only while no other process changed or replaced the files.
// Another process's change is seen whole by the next statement, through a
// statement prepared anew as through one prepared once.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/test_data_change_world.h"
#include "engine/storage/test_lock_folder.h"
#include "engine/storage/test_table_world.h"
#include "engine/support/test_random_count.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::TCell;
using testing::TRow;

constexpr int32_t kRows = 300;

// A session of its own on the folder, keeping no table open, as the
// program's and another process's are.
class TFolderWorld : public testing::TDataChangeWorld {
  public:
    explicit TFolderWorld(const std::string& Folder) {
        Session.CloseDataDirectory(Database, false);
        Database = Session.OpenDataDirectory("Frota", Folder, false, false, false);
        testing::UseQuickLockRetries(Engine);
    }

    // Table Name with rows a = 1 .. kRows and b = B, made the same way
    // whatever its name, so that its files carry the same update stamps.
    void MakeTable(const std::string& Name, int32_t B) {
        CreateTable(Name, {{"a", dtInteger}, {"b", dtInteger}});
        std::vector<TRow> rows;
        for (int32_t a = 1; a <= kRows; ++a)
            rows.push_back({TCell::Of(a), TCell::Of(B)});
        Insert(Name, rows);
    }

    // The text run by a statement prepared, run and freed, so that its
    // tables close after it; the rows of its result.
    void Change(const std::string& Text) {
        TQueryStatement statement(*Database);
        statement.PrepareStatement(Text, 1, 1);
        Run(statement);
    }
    std::vector<TRow> Fresh(const std::string& Text) {
        TQueryStatement statement(*Database);
        statement.PrepareStatement(Text, 1, 1);
        return ReadAll(statement);
    }
    static std::vector<TRow> ReadAll(TQueryStatement& Statement) {
        TDataCursor* result = nullptr;
        std::string plan;
        Statement.ExecuteStatement(result, {}, false, plan, false, false, false);
        return ReadRows(*result);
    }
};

// Every row of "select a, b from t" has b = B, and there are Count of them.
void ExpectAllRows(const std::vector<TRow>& Rows, size_t Count, int32_t B) {
    EXPECT_EQ(Rows.size(), Count);
    for (const TRow& row : Rows)
        ASSERT_EQ(row[1], TCell::Of(B)) << "a row of an older state";
}

class ClosedTableReopen : public ::testing::Test {
  protected:
    void SetUp() override { world.MakeTable("t", 0); }
    // Fn in a forked child on an engine and session of its own on the
    // folder; 0 when it returned.
    int InChild(const std::function<void(TDataDirectory&)>& Fn) {
        return testing::InChildProcess([&] {
            TDataEngine engine;
            engine.Initialize("velqor.lck");
            testing::UseQuickLockRetries(engine);
            TDataSession session{engine};
            TDataDirectory* database = session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
            Fn(*database);
            session.CloseDataDirectory(database, false);
            return 0;
        });
    }
    static void RunIn(TDataDirectory& Database, const std::string& Text) {
        TQueryStatement statement(Database);
        statement.PrepareStatement(Text, 1, 1);
        TDataCursor* result = nullptr;
        std::string plan;
        statement.ExecuteStatement(result, {}, false, plan, false, false, false);
    }

    testing::TempFolder folder;
    TFolderWorld world{folder.Path()};
};

// Each round another process updates every row and appends one (the file
// grows), in one statement; both the statement prepared once and one
// prepared anew then see all of it.
TEST_F(ClosedTableReopen, AnotherProcessesChangeIsSeenWholeByTheNextStatement) {
    const int rounds = testing::RandomCaseCount("VELQOR_REOPEN_ROUNDS", 4);
    TQueryStatement prepared(*world.Database);
    prepared.PrepareStatement("select a, b from t", 1, 1);
    ExpectAllRows(TFolderWorld::ReadAll(prepared), kRows, 0);
    ExpectAllRows(world.Fresh("select a, b from t"), kRows, 0);
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        const std::string b = std::to_string(round);
        ASSERT_EQ(InChild([&](TDataDirectory& Other) {
                      RunIn(Other, "update t set b = " + b);
                      RunIn(Other,
                            "insert into t (a, b) values (" + std::to_string(kRows + round) + ", " + b + ")");
                  }),
                  0);
        const size_t count = static_cast<size_t>(kRows + round);
        if (round % 2 == 0) {
            ExpectAllRows(world.Fresh("select a, b from t"), count, round);
            ExpectAllRows(TFolderWorld::ReadAll(prepared), count, round);
        } else {
            ExpectAllRows(TFolderWorld::ReadAll(prepared), count, round);
            ExpectAllRows(world.Fresh("select a, b from t"), count, round);
        }
    }
}

// Files put in the table's place (as an optimize, alter or restore does)
// are read anew, even when their headers carry the same stamps.
TEST_F(ClosedTableReopen, ATableWhoseFilesWereReplacedIsReadAgain) {
    world.MakeTable("u", 7);
    ExpectAllRows(world.Fresh("select a, b from t"), kRows, 0);
    ASSERT_EQ(InChild([](TDataDirectory& Other) {
                  Other.DeleteDataTable("t");
                  Other.RenameDataTable("u", Other, "t", false);
              }),
              0);
    ExpectAllRows(world.Fresh("select a, b from t"), kRows, 7);
    // The same in this session: the files are made, moved and deleted
    // through the database, which drops what it kept.
    world.MakeTable("v", 8);
    world.Database->DeleteDataTable("t");
    world.Database->RenameDataTable("v", *world.Database, "t", false);
    ExpectAllRows(world.Fresh("select a, b from t"), kRows, 8);
}

} // namespace
} // namespace velqor
