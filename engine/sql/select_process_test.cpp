// A SELECT beside another process that commits: one execution reads each
// table in one state, so that a commit made while it runs is not seen in
// part; the next execution of the same prepared statement sees the whole
// commit; and the writer that waited gets in when the execution ends, also
// when it fails.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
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

constexpr int32_t kRows = 500;
// The rows the other process changes in one commit, and what it adds.
constexpr int32_t kChanged = 250;
constexpr int32_t kShift = 10000;

// A forked child that runs one data change on the folder's table in its own
// engine and exits 0 when it ran. It is not waited for at once: the test
// goes on meanwhile. QuickLocks gives up on a busy table after a few tries;
// otherwise it waits up to some seconds for the write lock.
class TChildChange {
  public:
    TChildChange(const std::string& Folder, const std::string& Text, bool QuickLocks) {
        FChild = ::fork();
        if (FChild != 0) return;
        int result = 99;
        try {
            TDataEngine engine;
            engine.Initialize("velqor.lck");
            if (QuickLocks) {
                testing::UseQuickLockRetries(engine);
            } else {
                engine.SetWriteLockRetries(5000);
                engine.SetWriteLockWaitTime(2);
                engine.SetTransLockRetries(5000);
                engine.SetTransLockWaitTime(2);
            }
            TDataSession session{engine};
            TDataDirectory* database = session.OpenDataDirectory("Frota", Folder, false, false, false);
            {
                TQueryStatement statement(*database);
                statement.PrepareStatement(Text, 1, 1);
                TDataCursor* unused = nullptr;
                std::string plan;
                statement.ExecuteStatement(unused, {}, false, plan, false, false, false);
                result = statement.RowsAffected() == kChanged ? 0 : 1;
            }
            session.CloseDataDirectory(database, false);
        } catch (...) {
        }
        ::_exit(result);
    }
    ~TChildChange() { Wait(); }
    TChildChange(const TChildChange&) = delete;
    TChildChange& operator=(const TChildChange&) = delete;

    // Whether the child ended within that many milliseconds.
    bool EndsWithin(int Milliseconds) {
        for (int waited = 0; FChild > 0; waited += 5) {
            int status = 0;
            if (::waitpid(FChild, &status, WNOHANG) == FChild) {
                Ended(status);
                return true;
            }
            if (waited >= Milliseconds) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The child's exit status, -1 when it did not exit.
    int Wait() {
        int status = 0;
        if (FChild > 0 && ::waitpid(FChild, &status, 0) == FChild) Ended(status);
        FChild = 0;
        return FStatus;
    }

  private:
    void Ended(int Status) {
        FStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
        FChild = 0;
    }

    pid_t FChild = 0;
    int FStatus = -1;
};

// A file database with a table per case, a = 1 to kRows; a small data
// cache, so that a statement reads from the file as it goes.
class SelectProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world.Session.CloseDataDirectory(world.Database, false);
        world.Engine.SetMaxDataBufferSize(8192);
        world.Database = world.Session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
        testing::UseQuickLockRetries(world.Engine);
        world.Session.SetProgress(100); // a report for every percent read
    }
    void MakeTable(const std::string& Name) {
        world.CreateTable(Name, {{"a", dtInteger}, {"s", dtString, 20}});
        std::vector<TRow> rows;
        for (int32_t i = 1; i <= kRows; ++i)
            rows.push_back({TCell::Of(i), TCell::Of("row")});
        world.Insert(Name, rows);
    }
    std::string ChangeOf(const std::string& Table) const {
        return "update " + Table + " set a = a + " + std::to_string(kShift) +
               " where a <= " + std::to_string(kChanged);
    }
    // Every row of one execution of the prepared statement.
    static std::vector<TRow> Run(TQueryStatement& Statement) {
        TDataCursor* result = nullptr;
        std::string plan;
        Statement.ExecuteStatement(result, {}, false, plan, false, false, false);
        return testing::TSqlTableWorld::ReadRows(*result);
    }
    // The rows of the result that the other process's change gave.
    static int32_t ChangedRows(const std::vector<TRow>& Rows) {
        int32_t changed = 0;
        for (const TRow& row : Rows)
            if (row[0].Number > kShift) ++changed;
        return changed;
    }

    testing::TempFolder folder;
    testing::TDataChangeWorld world;
};

// At the chosen progress report the other process commits, and the
// statement waits a while for it before it reads on.
struct TCommitDuringRun {
    std::string Folder;
    std::string Change;
    uint16_t AtPercent = 0;
    std::unique_ptr<TChildChange> Child;
    bool EndedDuringRun = false;

    static bool Report(void* Self, uint16_t Percent, bool&) {
        auto* run = static_cast<TCommitDuringRun*>(Self);
        if (Percent != run->AtPercent || run->Child != nullptr) return true;
        run->Child = std::make_unique<TChildChange>(run->Folder, run->Change, false);
        run->EndedDuringRun = run->Child->EndsWithin(1000);
        return true;
    }
};

TEST_F(SelectProcessTest, ACommitIsSeenWholeByTheNextExecutionNeverInPart) {
    const int rounds = testing::RandomCaseCount("VELQOR_SELECT_PROCESS_COUNT", 1);
    std::mt19937 random(39);
    for (int round = 0; round < rounds; ++round) {
        for (const bool strict : {false, true}) {
            SCOPED_TRACE("round " + std::to_string(round) + (strict ? ", strict" : ", lazy"));
            const std::string table = "t" + std::to_string(round) + (strict ? "s" : "l");
            MakeTable(table);
            world.Session.SetStrictChangeDetection(strict);
            // Ordered by a column no index gives: every row is read, then
            // sorted.
            TQueryStatement& statement = world.Prepare("select a, s from " + table + " order by s, a");
            TCommitDuringRun run{folder.Path(), ChangeOf(table), static_cast<uint16_t>(1 + random() % 60),
                                 nullptr, false};
            statement.SetAbortProgressCallback(&run, &TCommitDuringRun::Report);
            const std::vector<TRow> during = Run(statement);
            ASSERT_NE(run.Child, nullptr);
            // The writer waited for the statement, and got in after it.
            EXPECT_FALSE(run.EndedDuringRun);
            EXPECT_EQ(run.Child->Wait(), 0);
            EXPECT_EQ(during.size(), size_t(kRows));
            EXPECT_EQ(ChangedRows(during), 0);
            statement.SetAbortProgressCallback(nullptr, nullptr);
            const std::vector<TRow> after = Run(statement);
            EXPECT_EQ(after.size(), size_t(kRows));
            EXPECT_EQ(ChangedRows(after), kChanged);
        }
    }
    world.Session.SetStrictChangeDetection(false);
}

TEST_F(SelectProcessTest, AWriterGetsInWhenAnExecutionFails) {
    MakeTable("t");
    TQueryStatement& statement = world.Prepare("select a, s from t order by s, a");
    statement.SetAbortProgressCallback(nullptr, [](void*, uint16_t Percent, bool&) -> bool {
        if (Percent >= 30) throw std::runtime_error("the reader gave up");
        return true;
    });
    EXPECT_THROW(Run(statement), std::runtime_error);
    // A writer that tries only a few times finds the table free.
    TChildChange writer(folder.Path(), ChangeOf("t"), true);
    EXPECT_EQ(writer.Wait(), 0);
    statement.SetAbortProgressCallback(nullptr, nullptr);
    EXPECT_EQ(ChangedRows(Run(statement)), kChanged);
}

// A prepared statement run again after another process changed its table
// gives row for row what a statement prepared afresh gives, when its result
// grows and when it shrinks; until it runs again, the result it handed out
// still shows the rows of its own run.
TEST_F(SelectProcessTest, ARunAfterAnotherProcessChangedTheTableGivesWhatAFreshStatementGives) {
    MakeTable("t");
    const std::string select = "select a, s from t where a > 100 order by a";
    TQueryStatement& statement = world.Prepare(select);
    TDataCursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, {}, false, plan, false, false, false);
    std::vector<TRow> shown = testing::TSqlTableWorld::ReadRows(*result);
    ASSERT_EQ(shown.size(), size_t(kRows - 100));
    // Every row moves above 100 (grows), then the rows 251 to 500 go
    // (shrinks).
    for (const std::string& change :
         {ChangeOf("t"), std::string("delete from t where a > 250 and a <= 500")}) {
        SCOPED_TRACE(change);
        TChildChange writer(folder.Path(), change, false);
        ASSERT_EQ(writer.Wait(), 0);
        EXPECT_EQ(testing::TSqlTableWorld::ReadRows(*result), shown);
        statement.ExecuteStatement(result, {}, false, plan, false, false, false);
        shown = testing::TSqlTableWorld::ReadRows(*result);
        EXPECT_EQ(shown, Run(world.Prepare(select)));
    }
    EXPECT_EQ(shown.size(), size_t(kChanged));
    EXPECT_EQ(ChangedRows(shown), kChanged);
}

} // namespace
} // namespace velqor
