// A prepared SELECT executed again gives what a statement prepared afresh
// on the same text gives, rows and plan text, whatever happened in between:
// other "?" values that favour another index, an index added or dropped,
// the table altered, or another process's commit.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "engine/sql/test_data_change_world.h"
#include "engine/sql/test_integer_parameter.h"
#include "engine/sql/test_parameter_values.h"
#include "engine/storage/test_table_world.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::TCell;
using testing::TParameterValues;
using testing::TRow;

constexpr int32_t kRows = 300;

// What one execution gives; the plan without its timing.
struct TOutcome {
    std::vector<TRow> Rows;
    std::string Plan;
};

// The code of the engine error running Text raises; 0 when it ran, -1 for
// anything else.
int ErrorOf(const std::function<void()>& Run) {
    try {
        Run();
    } catch (const EVELQOREngineError& e) {
        return e.ErrorCode;
    } catch (...) {
        return -1;
    }
    return 0;
}

// ErrorOf running Text in a forked child with an engine of its own on the
// folder's database.
int ErrorInOtherProcess(const std::string& Folder, const std::string& Text) {
    const pid_t child = ::fork();
    if (child == 0) {
        int error = -1;
        try {
            TDataEngine engine;
            engine.Initialize("velqor.lck");
            TDataSession session{engine};
            TDataDirectory* database = session.OpenDataDirectory("Frota", Folder, false, false, false);
            error = ErrorOf([&] {
                TQueryStatement statement(*database);
                statement.PrepareStatement(Text, 1, 1);
                TDataCursor* unused = nullptr;
                std::string plan;
                statement.ExecuteStatement(unused, {}, false, plan, false, false, false);
            });
            session.CloseDataDirectory(database, false);
        } catch (...) {
        }
        // The code travels in the exit status, 11013 as 13.
        ::_exit(error == 0 ? 0 : error == 11013 ? 13 : 1);
    }
    int status = 0;
    if (child <= 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 0 ? 0 : WEXITSTATUS(status) == 13 ? 11013 : -1;
}

// A file database with t(a, b, s): a = 1 .. kRows, b = kRows + 1 - a, both
// under an index; s under none.
class PreparedPlanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world.Session.CloseDataDirectory(world.Database, false);
        world.Database = world.Session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
        world.CreateTable("t", {{"a", dtInteger}, {"b", dtInteger}, {"s", dtString, 20}}, {{1}, {2}});
        std::vector<TRow> rows;
        for (int32_t i = 1; i <= kRows; ++i)
            rows.push_back({TCell::Of(i), TCell::Of(kRows + 1 - i), TCell::Of("s" + std::to_string(i % 7))});
        world.Insert("t", rows);
    }

    static TOutcome Run(TQueryStatement& Statement, const TStatementParameters& Params) {
        TOutcome outcome;
        outcome.Rows = testing::TSqlTableWorld::Run(Statement, Params, true, &outcome.Plan);
        static const std::regex timing(" in [0-9.,]+ seconds");
        outcome.Plan = std::regex_replace(outcome.Plan, timing, "");
        return outcome;
    }
    // The kept statement against a fresh one on the same values.
    void ExpectAsFresh(TQueryStatement& Kept, const std::string& Text, const TStatementParameters& Params,
                       const std::string& Step) {
        SCOPED_TRACE(Step);
        const TOutcome kept = Run(Kept, Params);
        TQueryStatement& fresh = world.Prepare(Text);
        const TOutcome expected = Run(fresh, Params);
        EXPECT_EQ(kept.Rows, expected.Rows);
        EXPECT_EQ(kept.Plan, expected.Plan);
    }

    testing::TempFolder folder;
    testing::TDataChangeWorld world;
};

const char* const kTwoBounds = "select a, b, s from t where a >= ? and b >= ?";

TEST_F(PreparedPlanTest, ValuesThatFavourAnotherIndexGiveItsPlan) {
    TQueryStatement& kept = world.Prepare(kTwoBounds);
    testing::TIntegerParameters params(2);
    // (a bound, b bound): the narrow side changes from a to b and back; the
    // plan of each names the index its costs choose.
    const struct {
        int32_t A, B;
        size_t Rows;
    } cases[] = {
        {kRows - 4, 1, 5}, {1, kRows - 9, 10}, {kRows - 2, 1, 3}, {kRows + 1, kRows + 1, 0}, {1, 1, kRows}};
    std::string first;
    for (const auto& c : cases) {
        params.Set(0, c.A);
        params.Set(1, c.B);
        ExpectAsFresh(kept, kTwoBounds, params.Params,
                      "a >= " + std::to_string(c.A) + ", b >= " + std::to_string(c.B));
        EXPECT_EQ(Run(kept, params.Params).Rows.size(), c.Rows);
    }
    // The costs do show in the plan: two narrow sides are told apart.
    params.Set(0, kRows - 4);
    params.Set(1, 1);
    const std::string narrowA = Run(kept, params.Params).Plan;
    params.Set(0, 1);
    params.Set(1, kRows - 4);
    EXPECT_NE(Run(kept, params.Params).Plan, narrowA);
}

// Each step tries to change the table between two executions of the kept
// statements: rows change, also from another process, while a change of
// the table's definition (index added or dropped, column added) is refused
// with 11013 from this process and from another one as long as a prepared
// statement has the table open. Both statements must then give what fresh
// ones give.
TEST_F(PreparedPlanTest, ChangesOfTheTableBetweenExecutionsAreSeen) {
    const std::string point = "select a, b, s from t where a = ?";
    const std::string byText = "select a, s from t where s = 's3' and b <= ?";
    const auto here = [&](const std::string& Text) { return ErrorOf([&] { world.Execute(Text); }); };
    const auto there = [&](const std::string& Text) { return ErrorInOtherProcess(folder.Path(), Text); };
    const struct {
        const char* Name;
        std::function<int()> Change;
        int Error;
    } steps[] = {
        {"nothing changed", [] { return 0; }, 0},
        {"index on s added", [&] { return here("create index ByS on t (s)"); }, 11013},
        {"index on a dropped", [&] { return here("drop index t.Index1"); }, 11013},
        {"column added", [&] { return here("alter table t add c integer"); }, 11013},
        {"rows changed by another process",
         [&] { return there("update t set s = 's3', a = a + 1000 where a <= 20"); }, 0},
        {"index added by another process", [&] { return there("create index ByB on t (b, a)"); }, 11013},
        {"rows added here", [&] { return here("insert into t (a, b, s) values (1010, 1, 's3')"); }, 0},
    };
    TQueryStatement& keptPoint = world.Prepare(point);
    TQueryStatement& keptByText = world.Prepare(byText);
    testing::TIntegerParameter pointValue(1010), boundValue(kRows - 5);
    for (const auto& step : steps) {
        EXPECT_EQ(step.Change(), step.Error) << step.Name;
        ExpectAsFresh(keptPoint, point, pointValue.Params, std::string(step.Name) + ": point");
        ExpectAsFresh(keptByText, byText, boundValue.Params, std::string(step.Name) + ": text and bound");
    }
    EXPECT_EQ(Run(keptPoint, pointValue.Params).Rows.size(), 2u);
}

// Without a plan asked for, a statement keeps its filters from one
// execution to the next and only gives them the new values. Each case runs
// its values in turn on one kept statement, with a change between two
// executions (rows changed by another process or here, a filter the
// program put on the result cursor), and must give what a fresh statement
// gives: also where the new values make another filter (NULL, a float
// against the integer column, a text pattern that is or is not a prefix).
TEST_F(PreparedPlanTest, KeptFiltersTakeNewValuesAndSeeChanges) {
    using TValues = std::vector<std::pair<uint8_t, TCell>>;
    const TCell null;
    const struct {
        const char* Text;
        std::vector<TValues> Runs;
    } cases[] = {
        {"select a, b, s from t where a = ?",
         {{{dtInteger, TCell::Of(7)}},
          {{dtInteger, TCell::Of(8)}},
          {{dtInteger, null}},
          {{dtFloat, TCell::Of(9.5)}},
          {{dtInteger, TCell::Of(1001)}},
          {{dtInteger, TCell::Of(12)}}}},
        {"select a, s from t where a < ?",
         {{{dtInteger, TCell::Of(5)}},
          {{dtFloat, TCell::Of(7.5)}},
          {{dtFloat, TCell::Of(-0.5)}},
          {{dtInteger, TCell::Of(15)}},
          {{dtInteger, TCell::Of(3)}}}},
        {"select a, s from t where s like ?",
         {{{dtString, TCell::Of("s3")}},
          {{dtString, TCell::Of("s%")}},
          {{dtString, TCell::Of("%4")}},
          {{dtString, TCell::Of("s5")}},
          {{dtString, TCell::Of("s6")}}}},
        {"select a, b from t where b between ? and ?",
         {{{dtInteger, TCell::Of(10)}, {dtInteger, TCell::Of(20)}},
          {{dtInteger, TCell::Of(20)}, {dtInteger, TCell::Of(10)}},
          {{dtInteger, TCell::Of(kRows - 3)}, {dtInteger, TCell::Of(kRows + 5)}},
          {{dtInteger, null}, {dtInteger, TCell::Of(4)}},
          {{dtInteger, TCell::Of(1)}, {dtInteger, TCell::Of(3)}}}},
        {"select a, b from t where a = ? or b = ?",
         {{{dtInteger, TCell::Of(3)}, {dtInteger, TCell::Of(3)}},
          {{dtInteger, TCell::Of(40)}, {dtInteger, TCell::Of(kRows)}},
          {{dtInteger, TCell::Of(41)}, {dtInteger, TCell::Of(1)}}}},
    };
    int serial = 0;
    // The change before the run-th execution.
    const auto change = [&](size_t Run, TDataCursor* Result) {
        switch (Run % 4) {
        case 1: {
            const std::string text = "update t set a = a + 1000 where a = " + std::to_string(++serial);
            EXPECT_EQ(ErrorInOtherProcess(folder.Path(), text), 0) << text;
            break;
        }
        case 2: {
            int32_t handle = 0;
            Result->AddFilter(nullptr, "a > 100", nullptr, false, nullptr, false, false, false, false,
                              handle);
            Result->ActivateFilter(handle);
            break;
        }
        case 3:
            world.Execute("insert into t (a, b, s) values (" + std::to_string(2000 + Run) + ", 12, 's4')");
            break;
        default:
            break;
        }
    };
    for (const auto& c : cases) {
        TQueryStatement& kept = world.Prepare(c.Text);
        for (size_t run = 0; run < c.Runs.size(); ++run) {
            TParameterValues values;
            std::string shown;
            for (const auto& [type, value] : c.Runs[run]) {
                values.Add(type, value);
                shown += (value.Null     ? "NULL"
                          : value.IsText ? value.Text
                                         : std::to_string(value.Number)) +
                         " ";
            }
            SCOPED_TRACE(std::string(c.Text) + " with " + shown);
            if (run > 0) {
                // The last result left standing on its first record, which
                // the new values may or may not select.
                TDataCursor* last = kept.ResultTable();
                std::vector<uint8_t> record(last->RecordSize());
                last->SetToBegin();
                last->GetNextRecord(record.data());
                change(run, last);
            }
            const TStatementParameters params = values.Params();
            const std::vector<TRow> rows = testing::TSqlTableWorld::Run(kept, params);
            const int32_t counted = kept.RowsAffected();
            TQueryStatement& fresh = world.Prepare(c.Text);
            EXPECT_EQ(rows, testing::TSqlTableWorld::Run(fresh, params));
            EXPECT_EQ(counted, fresh.RowsAffected());
            EXPECT_EQ(counted, static_cast<int32_t>(rows.size()));
        }
    }
}

// The filter a point statement placed at its first execution is the one
// its next executions use, with their values.
TEST_F(PreparedPlanTest, IntegerValuesKeepTheFilter) {
    TQueryStatement& kept = world.Prepare("select a, b from t where a = ?");
    testing::TIntegerParameter value(5);
    ASSERT_EQ(testing::TSqlTableWorld::Run(kept, value.Params).size(), 1u);
    const std::vector<ICursorFilter*> first = kept.ResultTable()->FilterList();
    ASSERT_EQ(first.size(), 1u);
    for (int32_t key : {6, 250, kRows + 1, 1}) {
        std::memcpy(value.Buffer + 1, &key, 4);
        const std::vector<TRow> rows = testing::TSqlTableWorld::Run(kept, value.Params);
        EXPECT_EQ(rows.size(), key <= kRows ? 1u : 0u) << key;
        if (!rows.empty()) {
            EXPECT_EQ(rows[0][0], TCell::Of(key));
        }
        EXPECT_EQ(kept.ResultTable()->FilterList(), first) << key;
    }
}

} // namespace
} // namespace velqor
