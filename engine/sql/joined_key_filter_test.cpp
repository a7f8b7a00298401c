// The driver of a join narrowed to the keys of the target rows its filters
// pass: only where the target's filters leave few rows, the join is an
// inner one on one integer column and the driver's index serves it; the
// rows are SQLite's and come in the order the driver gives without the
// narrowing (NOJOINOPTIMIZE), execution after execution and over random
// tables.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <random>

#include "engine/sql/test_join_tables.h"
#include "engine/sql/test_sqlite_peer.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::TJoinWorld;
using testing::TRow;

constexpr int kNull = TJoinWorld::kNull;
constexpr const char* kNarrowed = "that its filters pass and will be applied to the";

// fuel(id, veh, day, amount): many rows in day order, veh and day
// indexed, some veh NULL or of no vehicle; veh(id, kind, off): few rows,
// a unique index on id.
class JoinedKeyFilterTest : public ::testing::Test {
  protected:
    void Fill(std::mt19937& Random, int Fuellings, int Vehicles) {
        std::vector<std::vector<int>> fuel, veh;
        std::uniform_int_distribution<int> vehicle(0, Vehicles + 1), amount(1, 500);
        for (int i = 1; i <= Fuellings; ++i) {
            const int v = i % 97 == 0 ? kNull : vehicle(Random);
            fuel.push_back({i, v, i * 365 / Fuellings, amount(Random)});
        }
        for (int i = 1; i <= Vehicles; ++i)
            veh.push_back({i, i % 10, i % 25 == 0 ? 1 : 0});
        Table("fuel", {"id", "veh", "day", "amount"}, fuel, {{2}, {3}});
        Table("veh", {"id", "kind", "off"}, veh, {});
        Execute("create unique index ById on veh (id)");
    }

    void Execute(const std::string& Text) {
        TDataCursor* none = nullptr;
        std::string plan;
        world->Prepare(Text).ExecuteStatement(none, {}, false, plan, false, false, false);
        peer->Run(Text);
    }

    void Table(const std::string& Name, const std::vector<std::string>& Columns,
               const std::vector<std::vector<int>>& Rows, const std::vector<std::vector<int>>& Indexes) {
        std::vector<testing::TColumnSpec> specs;
        std::string create = "CREATE TABLE " + Name + " (";
        for (size_t i = 0; i < Columns.size(); ++i) {
            specs.push_back({Columns[i], dtInteger});
            create += (i > 0 ? ", " : "") + Columns[i] + " INTEGER";
        }
        world->CreateTable(Name, specs, Indexes);
        world->Insert(Name, TJoinWorld::IntRows(Rows));
        peer->Run(create + ")");
        peer->Insert(Name, TJoinWorld::IntRows(Rows));
    }

    // Whether the plan tells of the narrowing; its lines are wrapped.
    static bool Narrowed(const std::string& Plan) {
        std::string flat;
        for (const char c : Plan) {
            const bool space = c == ' ' || c == '\r' || c == '\n';
            if (!space)
                flat += c;
            else if (!flat.empty() && flat.back() != ' ')
                flat += ' ';
        }
        return flat.find(kNarrowed) != std::string::npos;
    }

    // Runs Sql with and without the narrowing and against SQLite; whether
    // it was narrowed.
    bool Check(const std::string& Sql) {
        SCOPED_TRACE(Sql);
        std::string plan, plainPlan;
        const std::vector<TRow> rows = world->Select(Sql, true, &plan);
        const std::vector<TRow> plain = world->Select(Sql + " NOJOINOPTIMIZE", true, &plainPlan);
        EXPECT_FALSE(Narrowed(plainPlan));
        EXPECT_EQ(TJoinWorld::Sorted(rows), TJoinWorld::Sorted(peer->Select(Sql)));
        // The same driver reads in the same order: the rows come out alike.
        if (testing::PlanDriver(plan) == testing::PlanDriver(plainPlan))
            EXPECT_EQ(rows, plain) << plan;
        else
            EXPECT_EQ(TJoinWorld::Sorted(rows), TJoinWorld::Sorted(plain)) << plan;
        // Again without a plan, as a program runs it.
        EXPECT_EQ(world->Select(Sql), rows);
        return Narrowed(plan);
    }

    // A new, empty database on both sides.
    void Reset() {
        world.reset();
        world = std::make_unique<TJoinWorld>();
        peer = std::make_unique<testing::TSqliteTable>();
    }

    std::unique_ptr<TJoinWorld> world = std::make_unique<TJoinWorld>();
    std::unique_ptr<testing::TSqliteTable> peer = std::make_unique<testing::TSqliteTable>();
};

TEST_F(JoinedKeyFilterTest, NarrowsOnlyAnInnerIntegerJoinToAFewTargetRows) {
    std::mt19937 random(7);
    Fill(random, 3000, 60);
    struct TCase {
        const char* Sql;
        bool Narrowed;
    };
    const TCase cases[] = {
        // A tenth of the vehicles: their fuellings' keys cost less than
        // the records of the period.
        {"select f.day, f.amount, v.kind from fuel f, veh v "
         "where f.veh = v.id and v.kind = 3 and f.day between 100 and 180",
         true},
        {"select f.id, v.id from fuel f, veh v where v.id = f.veh and v.kind = 3 and v.off = 0 and f.day < "
         "60",
         true},
        // Most vehicles pass: the keys would cost more than they save.
        {"select f.day, v.kind from fuel f, veh v where f.veh = v.id and v.kind < 9 and f.day < 60", false},
        // No vehicle passes: nothing to narrow to, and no row.
        {"select f.day, v.kind from fuel f, veh v where f.veh = v.id and v.kind = 11 and f.day < 60", false},
        // Without a filter on the target every vehicle may match.
        {"select f.day, v.kind from fuel f, veh v where f.veh = v.id and f.day < 30", false},
        // An outer join keeps the fuellings without a vehicle.
        {"select f.day, v.kind from fuel f left outer join veh v on f.veh = v.id and v.kind = 3 "
         "where f.day < 60",
         false},
        // No index of the driver serves the column.
        {"select f.day, v.kind from fuel f, veh v where f.amount = v.id and v.kind = 3 and f.day < 60",
         false},
        // A second comparison of the two tables judges the joined rows
        // after: the records it narrows away would not have joined.
        {"select f.day, v.kind from fuel f, veh v "
         "where f.veh = v.id and f.amount > v.kind * 40 and v.kind = 3 and f.day < 60",
         true},
    };
    for (const TCase& test : cases)
        EXPECT_EQ(Check(test.Sql), test.Narrowed) << test.Sql;
}

TEST_F(JoinedKeyFilterTest, ATargetRowWithoutAKeyLeavesTheDriverWhole) {
    std::mt19937 random(5);
    Fill(random, 3000, 60);
    const std::string sql =
        "select f.id, f.day, v.kind from fuel f, veh v where f.veh = v.id and v.kind = 3 and f.day < 60";
    EXPECT_TRUE(Check(sql));
    // The join meets the fuellings without a vehicle with it: the
    // narrowing must keep them as the unnarrowed run does.
    world->Insert("veh", TJoinWorld::IntRows({{kNull, 3, 0}}));
    std::string plan, plainPlan;
    const std::vector<TRow> rows = world->Select(sql, true, &plan);
    EXPECT_FALSE(Narrowed(plan)) << plan;
    EXPECT_EQ(rows, world->Select(sql + " NOJOINOPTIMIZE", true, &plainPlan));
    EXPECT_EQ(testing::PlanDriver(plan), testing::PlanDriver(plainPlan));
}

TEST_F(JoinedKeyFilterTest, EachExecutionNarrowsToTheTargetRowsItsFiltersPassThen) {
    std::mt19937 random(11);
    Fill(random, 3000, 60);
    const std::string sql =
        "select f.day, f.amount, v.id from fuel f, veh v where f.veh = v.id and v.kind = 4 and f.day < 60";
    const std::vector<TRow> before = world->Select(sql);
    EXPECT_TRUE(Check(sql));
    Execute("update veh set kind = 4 where id <= 3");
    Execute("update veh set kind = 0 where id = 14");
    const std::vector<TRow> after = world->Select(sql);
    EXPECT_NE(TJoinWorld::Sorted(after), TJoinWorld::Sorted(before));
    EXPECT_TRUE(Check(sql));
}

// Random fleets and filters (VELQOR_JOINED_KEY_CASES of them): SQLite's
// rows, and the rows in the order of the unnarrowed run.
TEST_F(JoinedKeyFilterTest, RandomFleetsGiveTheUnnarrowedRowsInTheirOrder) {
    const int count = testing::RandomCaseCount("VELQOR_JOINED_KEY_CASES", 12);
    std::mt19937 random(20261217);
    int narrowed = 0;
    for (int i = 0; i < count; ++i) {
        Reset();
        const int vehicles = std::uniform_int_distribution<int>(5, 120)(random);
        Fill(random, std::uniform_int_distribution<int>(200, 3000)(random), vehicles);
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        const int from = std::uniform_int_distribution<int>(0, 300)(random);
        const int to = from + std::uniform_int_distribution<int>(0, 120)(random);
        const std::string vehicleFilters[] = {
            "v.kind = " + std::to_string(kind),
            "v.kind <= " + std::to_string(kind),
            "v.kind in (" + std::to_string(kind) + ", " + std::to_string((kind + 3) % 10) + ") and v.off = 0",
            "v.off = 1",
        };
        const std::string& filter = vehicleFilters[static_cast<size_t>(i) % std::size(vehicleFilters)];
        const std::string range = " and f.day between " + std::to_string(from) + " and " + std::to_string(to);
        const std::string texts[] = {
            "select f.day, f.amount, v.kind from fuel f, veh v where f.veh = v.id and " + filter + range,
            "select v.id, f.id from veh v, fuel f where v.id = f.veh and " + filter + range,
        };
        for (const std::string& text : texts)
            if (Check(text)) ++narrowed;
    }
    // The random filters must reach the narrowing often enough to show it.
    EXPECT_GT(narrowed * 4, count) << narrowed << " of " << count * 2 << " narrowed";
}

} // namespace
} // namespace velqor
