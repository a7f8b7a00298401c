// A canned one-table SELECT ordered by an existing index (and by one no
// index gives), prepared once and run with new parameter values each time
// on random tables with deleted and re-used slots, NULL and equal values:
// it gives the rows computed here from the table, in order (rows of one
// date in the order the table stores them, which re-used slots part from
// the order they were added in), and random moves (first, last, next,
// prior) on its result meet the rows a reader from the start meets, as "the
// last row before a day" readers use it.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/test_parameter_values.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/support/bytes.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::TCell;
using testing::TRow;

// A fleet of fuellings: vehicle, date, reading, deletion date.
struct TFuelling {
    int32_t Vehicle;
    TCell Date;
    int32_t Reading;
    TCell Deleted;
};

TRow RowOf(const TFuelling& F) {
    return {TCell::Of(F.Vehicle), F.Date, TCell::Of(F.Reading), F.Deleted};
}

class TRandomFleet {
  public:
    explicit TRandomFleet(uint32_t Seed) : FRandom(Seed) {}

    TFuelling Next() {
        TFuelling f;
        f.Vehicle = Pick(1, 5);
        // Few dates, so that many rows share one; now and then none.
        f.Date = Pick(0, 9) == 0 ? TCell{} : TCell::Of(738000 + Pick(0, 30));
        f.Reading = Pick(0, 9) == 0 ? 500 : Pick(0, 100000);
        f.Deleted = Pick(0, 5) == 0 ? TCell::Of(738000 + Pick(0, 30)) : TCell{};
        return f;
    }
    int32_t Pick(int32_t Low, int32_t High) {
        return std::uniform_int_distribution<int32_t>(Low, High)(FRandom);
    }

  private:
    std::mt19937 FRandom;
};

void RunStatement(testing::TSqlTableWorld& World, const std::string& Text) {
    TDataCursor* none = nullptr;
    std::string plan;
    World.Prepare(Text).ExecuteStatement(none, {}, false, plan, false, false, false);
}

// Executes the readings statement (parameters: the day, the vehicle); the
// result belongs to the statement.
// The previous-reading query over table a, ordered by day or by day and
// reading.
std::string PreviousReadingText(bool ByReading) {
    return std::string("Select D, K From a Where X is Null and D < ? and V = ? ") +
           (ByReading ? "Order By D, K" : "Order By D");
}

TDataCursor* ExecuteForDayAndVehicle(TQueryStatement& Statement, int32_t Day, int32_t Vehicle) {
    testing::TParameterValues values;
    values.Add(dtDate, TCell::Of(Day));
    values.Add(dtInteger, TCell::Of(Vehicle));
    const TStatementParameters params = values.Params();
    TDataCursor* result = nullptr;
    std::string plan;
    Statement.ExecuteStatement(result, params, false, plan, false, false, false);
    return result;
}

// Table "a" (vehicle, date, reading, deletion date; indexes on the vehicle
// and on the date) filled with random fuellings; its live rows.
std::vector<TFuelling> FillFleetTable(testing::TSqlTableWorld& World, TRandomFleet& Fleet) {
    World.CreateTable("a", {{"V", dtInteger}, {"D", dtDate}, {"K", dtInteger}, {"X", dtDate}}, {{1}, {2}});
    std::vector<TFuelling> rows;
    const int first = Fleet.Pick(0, 120);
    for (int i = 0; i < first; ++i)
        rows.push_back(Fleet.Next());
    std::vector<TRow> cells;
    for (const TFuelling& f : rows)
        cells.push_back(RowOf(f));
    World.Insert("a", cells);
    // Deleted rows leave slots that later rows take, so that physical
    // order and key order part.
    const int32_t cut = Fleet.Pick(0, 60000);
    RunStatement(World, "Delete From a Where K < " + std::to_string(cut));
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const TFuelling& f) { return f.Reading < cut; }),
               rows.end());
    cells.clear();
    const int more = Fleet.Pick(0, 60);
    for (int i = 0; i < more; ++i) {
        rows.push_back(Fleet.Next());
        cells.push_back(RowOf(rows.back()));
    }
    World.Insert("a", cells);
    return rows;
}

// The rows the query gives, computed from the table's live rows: those of
// the vehicle, not deleted, dated before the day, by date (and reading).
// Rows of one date may come in any order here.
std::map<std::vector<double>, std::vector<TRow>>
ExpectedGroups(const std::vector<TFuelling>& Rows, int32_t Day, int32_t Vehicle, bool ByReading) {
    std::map<std::vector<double>, std::vector<TRow>> groups;
    for (const TFuelling& f : Rows) {
        if (f.Vehicle != Vehicle || !f.Deleted.Null || f.Date.Null || !(f.Date.Number < Day)) continue;
        std::vector<double> key{f.Date.Number};
        if (ByReading) key.push_back(f.Reading);
        groups[key].push_back({f.Date, TCell::Of(f.Reading)});
    }
    for (auto& [key, rows] : groups)
        std::sort(rows.begin(), rows.end());
    return groups;
}

// The rows the query gives in the order it gives them: those of the
// vehicle, not deleted, dated before the day, from the table's slots in
// slot order, sorted by date (and reading) so that rows of one date keep
// the order they are stored in.
std::vector<TRow> ExpectedInSlotOrder(testing::TSqlTableWorld& World, int32_t Day, int32_t Vehicle,
                                      bool ByReading) {
    TDataCursor cursor(*World.Database);
    cursor.SetTableName("a");
    cursor.OpenCursor();
    cursor.SetIndexPos(TDataCursor::PhysicalIndexPos);
    const std::vector<TRow> stored = testing::TSqlTableWorld::ReadRows(cursor);
    cursor.CloseCursor();
    std::vector<TRow> rows;
    for (const TRow& row : stored)
        if (row[0] == TCell::Of(Vehicle) && row[3].Null && !row[1].Null && row[1].Number < Day)
            rows.push_back({row[1], row[2]});
    std::stable_sort(rows.begin(), rows.end(), [&](const TRow& A, const TRow& B) {
        if (A[0].Number != B[0].Number) return A[0].Number < B[0].Number;
        return ByReading && A[1].Number < B[1].Number;
    });
    return rows;
}

std::map<std::vector<double>, std::vector<TRow>> GroupsOf(const std::vector<TRow>& Rows, bool ByReading) {
    std::map<std::vector<double>, std::vector<TRow>> groups;
    for (const TRow& row : Rows) {
        std::vector<double> key{row[0].Number};
        if (ByReading) key.push_back(row[1].Number);
        groups[key].push_back(row);
    }
    for (auto& [key, rows] : groups)
        std::sort(rows.begin(), rows.end());
    return groups;
}

bool InOrder(const std::vector<TRow>& Rows, bool ByReading) {
    for (size_t i = 1; i < Rows.size(); ++i) {
        if (Rows[i][0] < Rows[i - 1][0]) return false;
        if (ByReading && Rows[i][0] == Rows[i - 1][0] && Rows[i][1] < Rows[i - 1][1]) return false;
    }
    return true;
}

TRow CurrentRow(TDataCursor& Cursor, const std::vector<uint8_t>& Record) {
    TRow row;
    for (uint16_t i = 1; i <= Cursor.FieldCount(); ++i) {
        uint8_t value[16] = {};
        bool blank = false;
        Cursor.Layout().GetField(i, Record.data(), value, blank);
        row.push_back(blank ? TCell{} : TCell::Of(GetLE<int32_t>(value)));
    }
    return row;
}

// The moves of a reader over a result, on the rows read from its start:
// Position is the current row (-1 before the first, Rows.size() after the
// last).
struct TMoveModel {
    const std::vector<TRow>& Rows;
    int64_t Position = -1;
    // Whether the move lands on a row.
    bool Next() {
        Position = std::min<int64_t>(Position + 1, static_cast<int64_t>(Rows.size()));
        return Position < static_cast<int64_t>(Rows.size());
    }
    bool Prior() {
        Position = std::max<int64_t>(Position - 1, -1);
        return Position >= 0;
    }
};

TEST(IndexOrderDifferentialTest, PreparedOrderedSelectGivesTheTablesRowsToEveryMove) {
    const int count = testing::RandomCaseCount("VELQOR_INDEX_ORDER_COUNT", 40);
    for (int seed = 1; seed <= count; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TRandomFleet fleet(static_cast<uint32_t>(seed));
        testing::TSqlTableWorld world;
        world.WantLiveResult = false;
        std::vector<TFuelling> rows = FillFleetTable(world, fleet);

        for (const bool byReading : {false, true}) {
            const std::string text = PreviousReadingText(byReading);
            SCOPED_TRACE(text);
            TQueryStatement& statement = world.Prepare(text);
            ASSERT_FALSE(statement.IsLiveResult());
            std::vector<uint8_t> record;
            for (int run = 0; run < 12; ++run) {
                // Days before the first date and after the last, vehicles
                // without rows.
                const int32_t day = 738000 + fleet.Pick(-2, 33);
                const int32_t vehicle = fleet.Pick(0, 6);
                SCOPED_TRACE("day " + std::to_string(day) + " vehicle " + std::to_string(vehicle));
                TDataCursor* result = ExecuteForDayAndVehicle(statement, day, vehicle);
                record.assign(result->RecordSize(), 0);
                // Random moves first, from where the execution left the
                // cursor (before the first row).
                const std::vector<TRow> expectedOrder = [&] {
                    std::vector<TRow> all;
                    for (auto& [key, group] : ExpectedGroups(rows, day, vehicle, byReading))
                        all.insert(all.end(), group.begin(), group.end());
                    return all;
                }();
                std::vector<TRow> seen;
                std::vector<std::pair<int, int32_t>> moves;
                for (int move = 0; move < 10; ++move) {
                    const int kind = fleet.Pick(0, 3);
                    int32_t read = 0;
                    if (kind == 0) result->SetToBegin();
                    if (kind == 1) result->SetToEnd();
                    read = kind == 0 || kind == 2 ? result->GetNextRecord(record.data())
                                                  : result->GetPriorRecord(record.data());
                    moves.emplace_back(kind, read);
                    seen.push_back(read == 0 ? CurrentRow(*result, record) : TRow{});
                }
                const std::vector<TRow> all = testing::TSqlTableWorld::ReadRows(*result);
                ASSERT_EQ(result->RecordCount(), static_cast<int32_t>(all.size()));
                EXPECT_TRUE(InOrder(all, byReading)) << testing::ShowRows(all);
                ASSERT_TRUE(GroupsOf(all, byReading) == ExpectedGroups(rows, day, vehicle, byReading))
                    << "result:\n"
                    << testing::ShowRows(all) << "expected:\n"
                    << testing::ShowRows(expectedOrder);
                // Rows of one date come in the order the table stores them.
                const std::vector<TRow> inSlotOrder = ExpectedInSlotOrder(world, day, vehicle, byReading);
                ASSERT_TRUE(all == inSlotOrder) << "result:\n"
                                                << testing::ShowRows(all) << "expected:\n"
                                                << testing::ShowRows(inSlotOrder);
                TMoveModel model{all};
                for (size_t m = 0; m < moves.size(); ++m) {
                    const auto [kind, read] = moves[m];
                    if (kind == 0) model.Position = -1;
                    if (kind == 1) model.Position = static_cast<int64_t>(all.size());
                    const bool lands = kind == 0 || kind == 2 ? model.Next() : model.Prior();
                    ASSERT_EQ(read == 0, lands) << "move " << m;
                    if (lands) {
                        ASSERT_TRUE(seen[m] == all[static_cast<size_t>(model.Position)]) << "move " << m;
                    }
                }
            }
        }
    }
}

// A result once given stays as it was while the table changes under it:
// rows added, rows marked deleted, readings changed and rows removed between a
// reader's moves change neither its rows, their order, its count nor where
// the moves land.
TEST(IndexOrderDifferentialTest, PreparedOrderedSelectKeepsItsRowsWhileTheTableChanges) {
    const int count = testing::RandomCaseCount("VELQOR_INDEX_ORDER_COUNT", 40);
    for (int seed = 1; seed <= count; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TRandomFleet fleet(static_cast<uint32_t>(seed) + 7919);
        testing::TSqlTableWorld world;
        world.WantLiveResult = false;
        std::vector<TFuelling> rows = FillFleetTable(world, fleet);
        for (const bool byReading : {false, true}) {
            const std::string text = PreviousReadingText(byReading);
            SCOPED_TRACE(text);
            TQueryStatement& statement = world.Prepare(text);
            std::vector<uint8_t> record;
            for (int run = 0; run < 4; ++run) {
                const int32_t day = 738000 + fleet.Pick(-2, 33);
                const int32_t vehicle = fleet.Pick(1, 5);
                SCOPED_TRACE("day " + std::to_string(day) + " vehicle " + std::to_string(vehicle));
                TDataCursor* result = ExecuteForDayAndVehicle(statement, day, vehicle);
                record.assign(result->RecordSize(), 0);
                const auto groups = ExpectedGroups(rows, day, vehicle, byReading);
                const std::vector<TRow> inSlotOrder = ExpectedInSlotOrder(world, day, vehicle, byReading);
                size_t expectedCount = 0;
                for (const auto& [key, group] : groups)
                    expectedCount += group.size();

                // The last row first, as the readers of "the last row
                // before a day" take it; then the table changes.
                result->SetToEnd();
                const int32_t lastRead = result->GetPriorRecord(record.data());
                const TRow last = lastRead == 0 ? CurrentRow(*result, record) : TRow{};
                if (fleet.Pick(0, 1) == 0) {
                    // A reading of the vehicle before the day.
                    world.Insert("a",
                                 {{TCell::Of(vehicle), TCell::Of(day - fleet.Pick(1, 5)), TCell::Of(7), {}}});
                    ASSERT_EQ(result->RecordCount(), static_cast<int32_t>(expectedCount));
                }
                const std::vector<std::string> changes = {
                    "Update a Set X = D Where K < " + std::to_string(fleet.Pick(0, 60000)),
                    "Update a Set K = K + 1 Where V = " + std::to_string(vehicle),
                    "Delete From a Where K > " + std::to_string(fleet.Pick(40000, 100000)),
                };
                for (const std::string& change : changes) {
                    if (fleet.Pick(0, 2) == 0) continue;
                    SCOPED_TRACE(change);
                    RunStatement(world, change);
                    ASSERT_EQ(result->RecordCount(), static_cast<int32_t>(expectedCount));
                }
                const std::vector<TRow> all = testing::TSqlTableWorld::ReadRows(*result);
                ASSERT_EQ(all.size(), expectedCount);
                EXPECT_TRUE(InOrder(all, byReading)) << testing::ShowRows(all);
                ASSERT_TRUE(GroupsOf(all, byReading) == groups) << "result:\n" << testing::ShowRows(all);
                ASSERT_TRUE(all == inSlotOrder) << "result:\n"
                                                << testing::ShowRows(all) << "expected:\n"
                                                << testing::ShowRows(inSlotOrder);
                ASSERT_EQ(lastRead == 0, !all.empty());
                if (!all.empty()) {
                    EXPECT_TRUE(last == all.back());
                }
                result->SetToEnd();
                ASSERT_EQ(result->GetPriorRecord(record.data()) == 0, !all.empty());
                if (!all.empty()) {
                    EXPECT_TRUE(CurrentRow(*result, record) == all.back());
                }

                // The table's live rows now, for the next execution.
                rows.clear();
                const std::vector<TRow> now = world.Select("Select V, D, K, X From a");
                for (const TRow& row : now)
                    rows.push_back({static_cast<int32_t>(row[0].Number), row[1],
                                    static_cast<int32_t>(row[2].Number), row[3]});
            }
        }
    }
}

} // namespace
} // namespace velqor
