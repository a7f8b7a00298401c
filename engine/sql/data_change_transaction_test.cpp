// The transaction a data change runs in: the implicit one on its target
// with its intermediate commits, the caller's with and without COMMIT
// INTERVAL, an abort through the progress callback and a failure midway.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/test_data_change_world.h"
#include "engine/storage/data_engine.h"

namespace velqor {
namespace {

using testing::TCell;
using testing::TRow;
using TRows = std::vector<TRow>;

constexpr int32_t kRows = 10000;

// The progress reports of a statement; it asks to abort once a report
// reaches AbortAt percent.
struct TProgressLog {
    std::vector<uint16_t> Reports;
    uint16_t AbortAt = 1000;
    static bool Report(void* Self, uint16_t Percent, bool& Abort) {
        auto* log = static_cast<TProgressLog*>(Self);
        log->Reports.push_back(Percent);
        Abort = Percent >= log->AbortAt;
        return true;
    }
};

// A table of 10000 records of 96 bytes each (the record header, an
// integer and a text of 64 characters): with data buffers of 32768 bytes
// a change commits every 65536 / 96 = 682 rows.
class DataChangeTransactionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world.CreateTable("t", {{"a", dtInteger}, {"s", dtString, 64}});
        std::vector<TRow> rows;
        for (int32_t i = 1; i <= kRows; ++i)
            rows.push_back({TCell::Of(i), TCell::Of("row " + std::to_string(i))});
        world.Insert("t", rows);
        TDataCursor cursor(*world.Database);
        cursor.SetTableName("t");
        cursor.OpenCursor();
        ASSERT_EQ(cursor.Layout().PhysicalRecordSize(), 96);
        cursor.CloseCursor();
        // A report at every percent: every 100 rows.
        world.Session.SetProgress(100);
        world.Engine.SetMaxDataBufferSize(32768);
    }
    // Runs the text with the progress log as its abort callback.
    int32_t Run(const std::string& Text) {
        TQueryStatement& statement = world.Prepare(Text);
        statement.SetAbortProgressCallback(&progress, &TProgressLog::Report);
        return world.Run(statement);
    }
    size_t Count() { return world.Rows("t").size(); }

    testing::TDataChangeWorld world;
    TProgressLog progress;
};

TEST_F(DataChangeTransactionTest, AnAbortKeepsWhatTheLastIntermediateCommitWrote) {
    progress.AbortAt = 7; // after 700 rows
    EXPECT_EQ(Run("delete from t"), 682);
    EXPECT_EQ(Count(), size_t(kRows - 682));
    EXPECT_FALSE(world.Database->InTransaction());
    EXPECT_EQ(progress.Reports.back(), 7);
    progress.Reports.clear();
    progress.AbortAt = 15; // after 1398 of the 9318 rows left
    EXPECT_EQ(Run("update t set s = 'changed'"), 1364);
    EXPECT_EQ(world.Select("select a from t where s = 'changed'").size(), 1364u);
}

TEST_F(DataChangeTransactionTest, AStatementThatRunsToItsEndCommitsEverything) {
    EXPECT_EQ(Run("update t set a = a + 1 where a > 5000"), 5000);
    EXPECT_EQ(world.Select("select a from t where a > 10000").size(), 1u);
    EXPECT_EQ(Run("delete from t"), kRows);
    EXPECT_EQ(Count(), 0u);
    EXPECT_FALSE(world.Database->InTransaction());
    // One report per percent, the last at 100.
    EXPECT_EQ(progress.Reports.size(), 200u);
    for (uint16_t report : progress.Reports)
        EXPECT_LE(report, 100);
    EXPECT_EQ(progress.Reports.back(), 100);
    // An empty walk divides by nothing and still ends at 100.
    progress.Reports.clear();
    EXPECT_EQ(Run("delete from t"), 0);
    EXPECT_EQ(progress.Reports, std::vector<uint16_t>{100});
}

TEST_F(DataChangeTransactionTest, InTheCallersTransactionNothingCommitsAndRollbackRestoresAll) {
    world.Execute("start transaction");
    EXPECT_EQ(Run("delete from t"), kRows);
    EXPECT_EQ(Count(), 0u);
    EXPECT_TRUE(world.Database->InTransaction());
    world.Execute("rollback");
    EXPECT_EQ(Count(), size_t(kRows));
    // An abort leaves the caller's transaction open with every row so far.
    world.Execute("start transaction");
    progress.AbortAt = 7;
    EXPECT_EQ(Run("delete from t"), 700);
    EXPECT_TRUE(world.Database->InTransaction());
    EXPECT_EQ(Count(), size_t(kRows - 700));
    world.Execute("rollback");
    EXPECT_EQ(Count(), size_t(kRows));
}

TEST_F(DataChangeTransactionTest, CommitIntervalCommitsTheCallersTransactionInSteps) {
    world.Execute("start transaction");
    progress.AbortAt = 7;
    EXPECT_EQ(Run("delete from t commit interval 300"), 700);
    EXPECT_TRUE(world.Database->InTransaction());
    world.Execute("rollback");
    EXPECT_EQ(Count(), size_t(kRows - 600));
}

TEST_F(DataChangeTransactionTest, CommitIntervalZeroCommitsOnlyAtTheEnd) {
    progress.AbortAt = 7;
    EXPECT_EQ(Run("delete from t commit interval 0"), 0);
    EXPECT_EQ(Count(), size_t(kRows));
    progress.AbortAt = 1000;
    EXPECT_EQ(Run("delete from t where a <= 1000 commit interval 0"), 1000);
    EXPECT_EQ(Count(), size_t(kRows - 1000));
}

// Records larger than twice the data buffers: the interval is one row.
TEST_F(DataChangeTransactionTest, TheComputedIntervalIsAtLeastOneRow) {
    world.Engine.SetMaxDataBufferSize(40);
    progress.AbortAt = 7;
    EXPECT_EQ(Run("delete from t"), 700);
    EXPECT_EQ(Count(), size_t(kRows - 700));
}

TEST(DataChangeFailureTest, AKeyViolationRollsBackToTheLastCommitAndLeavesChangeDetectionOn) {
    testing::TDataChangeWorld world;
    world.CreateTable("k", {{"a", dtInteger}});
    std::vector<TRow> rows;
    for (int a : {10, 20, 30, 40, 50, 60, 70, 55})
        rows.push_back({TCell::Of(a)});
    world.Insert("k", rows);
    world.AddIndex("k", 1, true);
    TQueryStatement& statement = world.Prepare("update k set a = a + 5 commit interval 2");
    try {
        world.Run(statement);
        FAIL() << "no error";
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.ErrorCode, VELQOR_KEYVIOL);
    }
    // 50 would become 55: the four rows before it were committed in pairs.
    std::vector<TRow> expected;
    for (int a : {15, 25, 35, 45, 50, 55, 60, 70})
        expected.push_back({TCell::Of(a)});
    EXPECT_EQ(world.Rows("k"), expected);
    EXPECT_FALSE(world.Database->InTransaction());
    EXPECT_FALSE(statement.DataQuery()->MasterSourceTable()->DataCursor()->NoCursorChangeDetection());
    EXPECT_EQ(world.Execute("update k set a = a * 100"), 8);
}

// In a transaction an UPDATE locks its table once; while another cursor
// holds a record of it, it locks the records it changes instead.
TEST(DataChangeFailureTest, ARecordLockedElsewhereLeavesTheOtherRecordsToChange) {
    testing::TDataChangeWorld world;
    world.CreateTable("k", {{"a", dtInteger}});
    world.Insert("k", {{TCell::Of(1)}, {TCell::Of(2)}, {TCell::Of(3)}});
    TDataCursor other(*world.Database);
    other.SetTableName("k");
    other.OpenCursor();
    std::vector<uint8_t> record(other.RecordSize());
    other.SetToBegin();
    ASSERT_EQ(other.GetNextRecord(record.data()), 0);
    other.LockRecord(0); // the record of a = 1
    world.Execute("start transaction");
    EXPECT_EQ(world.Execute("update k set a = a * 10 where a > 1"), 2);
    EXPECT_EQ(world.ExecuteError("update k set a = 0 where a = 1").Code, VELQOR_RECLOCKFAILED);
    world.Execute("commit");
    other.UnlockRecord(0);
    other.CloseCursor();
    EXPECT_EQ(world.Rows("k"), (TRows{{TCell::Of(1)}, {TCell::Of(20)}, {TCell::Of(30)}}));
    // Without a record lock elsewhere the table lock ends with the commit.
    world.Execute("start transaction");
    EXPECT_EQ(world.Execute("update k set a = a + 1"), 3);
    world.Execute("commit");
    TDataCursor after(*world.Database);
    after.SetTableName("k");
    after.OpenCursor();
    EXPECT_FALSE(after.TableIsLocked());
    after.LockTable();
    after.UnlockTable();
    after.CloseCursor();
}

} // namespace
} // namespace velqor
