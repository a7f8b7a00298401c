// Live single-table SELECTs against SQLite on the same random tables, and
// the relations that must hold between variants of one query: with and
// without an index on the filtered column, a "?" against the literal, a
// plan asked for or not.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/test_integer_parameter.h"
#include "engine/sql/test_live_table_generator.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/sql/test_sqlite_peer.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::TCell;
using testing::TRow;
using testing::TSqliteTable;

// Takes the rows by value and sorts the copy, so the caller's list keeps the order in which its
// rows arrived and can still be checked with Ascending.
std::vector<TRow> Sorted(std::vector<TRow> Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

// True when the column at Position never falls (NULL lowest).
bool Ascending(const std::vector<TRow>& Rows, size_t Position) {
    // Starting at 1 lets an empty or one-row result pass. Equal neighbours pass too, as only a
    // strictly smaller value fails.
    for (size_t i = 1; i < Rows.size(); ++i)
        if (Rows[i][Position] < Rows[i - 1][Position]) return false;
    return true;
}

// Each seed builds one pair of equal tables and runs up to 50 queries on it. The counter done runs
// on across seeds, so the default of 300 queries takes six seeds. Seeds are fixed numbers, so a
// failure comes back on the next run.
TEST(LiveSelectDifferentialTest, RandomSelectsAgreeWithSqlite) {
    const int count = testing::RandomCaseCount("VELQOR_LIVE_SELECT_COUNT", 300);
    const int perTable = 50;
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TLiveTableGenerator generator(static_cast<uint32_t>(9000 + seed));
        testing::TSqlTableWorld world;
        TSqliteTable peer;
        // Seed 1 gives 61 rows and seed 49 gives 109; seed 50 starts again at 60.
        const std::vector<TRow> rows = generator.Rows(60 + seed % 50);
        world.CreateTable("r", generator.Specs(), generator.Indexes());
        world.Insert("r", rows);
        peer.Run(generator.SqliteCreate("r"));
        peer.Insert("r", rows);
        for (int i = 0; i < perTable && done < count; ++i, ++done) {
            std::string orderColumn;
            const testing::TSelectPair pair = generator.Next("r", &orderColumn);
            SCOPED_TRACE(pair.Velqor + "\n" + pair.Sqlite);
            // Preparation errors come back as a code, 0 for none. The assertion has to stop the
            // test here, because the next lines use the statement just prepared.
            const testing::TRaised raised = world.PrepareError(pair.Velqor);
            ASSERT_EQ(raised.Code, 0) << raised.Message;
            TQueryStatement& statement = *world.Statements.back();
            ASSERT_TRUE(statement.IsLiveResult());
            const std::vector<TRow> ours = world.Run(statement, {});
            const std::vector<TRow> theirs = peer.Select(pair.Sqlite);
            // Sorting both sides compares the rows whatever their order, yet a duplicate row must
            // still appear equally often on each side.
            ASSERT_TRUE(Sorted(ours) == Sorted(theirs)) << "velqor:\n"
                                                        << testing::ShowRows(Sorted(ours)) << "sqlite:\n"
                                                        << testing::ShowRows(Sorted(theirs));
            // The sorted comparison above says nothing about order, so it is checked here on the
            // rows as they came. The check looks at position 0, which relies on the generator
            // putting the order column first in the select list.
            if (!orderColumn.empty()) {
                EXPECT_TRUE(Ascending(ours, 0)) << testing::ShowRows(ours);
            }
            // Run again, the statement keeps its filters and gives the same rows.
            EXPECT_TRUE(world.Run(statement, {}) == ours);
            // The reference statement points into this list, so the list may be emptied only after
            // the last use of it.
            world.Statements.clear();
        }
    }
}

// Live SELECTs ordered by an index, on random rows with NULLs, equal
// values and slots freed by deletes: those that read only the index's key
// fields give SQLite's rows in SQLite's order from the keys; the others
// read the records and give the same rows.
TEST(LiveSelectDifferentialTest, SelectsOfKeyColumnsAgreeWithSqlite) {
    // FromKey decides two things below: what ReadsFromKey must answer and whether the rows are
    // compared in order or sorted.
    struct TCase {
        const char* Velqor;
        const char* Sqlite;
        bool FromKey;
    };
    // The indexes are a, a descending, and b with a. Column w is in none of them, so the last
    // three cases must read records: one selects w, one filters on it, and the star includes it.
    const TCase cases[] = {
        {"select a from r where a between 10 and 60 order by a",
         "select a from r where a between 10 and 60 order by a", true},
        {"select a from r where a >= 30 order by a desc", "select a from r where a >= 30 order by a desc",
         true},
        {"select b, a from r where b >= 'b' order by b, a", "select b, a from r where b >= 'b' order by b, a",
         true},
        {"select a, b from r order by b, a", "select a, b from r order by b, a", true},
        {"select a from r where a < 20 or a > 80 order by a",
         "select a from r where a < 20 or a > 80 order by a", true},
        {"select a, w from r where a between 10 and 60 order by a",
         "select a, w from r where a between 10 and 60 order by a", false},
        {"select a from r where a > 30 and w < 50 order by a",
         "select a from r where a > 30 and w < 50 order by a", false},
        {"select * from r where a > 50 order by a", "select * from r where a > 50 order by a", false},
    };
    const char* const texts[] = {"", "a", "ab", "b", "ba", "bb"};
    // The default 300 gives ten seeds. A setting below 30 divides to 0, which the loop raises to
    // one seed.
    const int count = testing::RandomCaseCount("VELQOR_LIVE_SELECT_COUNT", 300) / 30;
    for (int seed = 1; seed <= std::max(count, 1); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(static_cast<uint32_t>(seed));
        const auto pick = [&](int High) { return std::uniform_int_distribution<int>(0, High)(random); };
        // Column a is NULL about once in eight rows and otherwise 0 to 100. With only six texts
        // for b, equal keys are plentiful.
        const auto rows = [&](int Count) {
            std::vector<TRow> made;
            for (int i = 0; i < Count; ++i)
                made.push_back({pick(7) == 0 ? TCell{} : TCell::Of(pick(100)), TCell::Of(texts[pick(5)]),
                                TCell::Of(pick(100))});
            return made;
        };
        testing::TSqlTableWorld world;
        TSqliteTable peer;
        world.CreateTable("r", {{"a", dtInteger}, {"b", dtString, 8}, {"w", dtInteger}}, {{1}, {-1}, {2, 1}});
        peer.Run("create table r (a integer, b text, w integer)");
        const std::vector<TRow> first = rows(40 + pick(120));
        world.Insert("r", first);
        peer.Insert("r", first);
        // Freed slots, taken again by later rows.
        const std::string cut = "delete from r where w < " + std::to_string(pick(60));
        {
            TDataCursor* none = nullptr;
            std::string plan;
            world.Prepare(cut).ExecuteStatement(none, {}, false, plan, false, false, false);
        }
        // SQLite gets the same text, and w is never NULL, so both sides lose the same rows. A
        // limit of 0 deletes nothing.
        peer.Run(cut);
        const std::vector<TRow> more = rows(pick(60));
        world.Insert("r", more);
        peer.Insert("r", more);
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Velqor);
            // Prepared once and run twice, so the second run meets whatever state the first left
            // in the statement.
            TQueryStatement& statement = world.Prepare(c.Velqor);
            ASSERT_TRUE(statement.IsLiveResult());
            // In the key cases every selected column is also in ORDER BY, so rows that tie are
            // identical and the order can be compared exactly. The two cases ordered by b, a keep
            // rows where a is NULL; SQLite puts those lowest.
            const std::vector<TRow> theirs = peer.Select(c.Sqlite);
            // Again with the filters kept from the first run.
            for (int run = 0; run < 2; ++run) {
                TDataCursor* result = nullptr;
                std::string plan;
                // Executed directly because the result cursor itself is needed: ReadsFromKey is
                // asked of it after its rows have been read.
                statement.ExecuteStatement(result, {}, false, plan, false, false, false);
                const std::vector<TRow> ours = testing::TSqlTableWorld::ReadRows(*result);
                EXPECT_EQ(result->ReadsFromKey(), c.FromKey);
                // Rows of equal keys may come in either order where a column
                // outside the key follows.
                if (c.FromKey)
                    EXPECT_EQ(ours, theirs) << testing::ShowRows(ours) << "----\n"
                                            << testing::ShowRows(theirs);
                else
                    EXPECT_EQ(Sorted(ours), Sorted(theirs));
            }
        }
    }
}

using testing::TIntegerParameter;

// No second engine is needed here: one condition is run four ways, and the answers must agree with
// each other. The ways are a literal on the indexed table, a literal on the plain one, a parameter
// on the indexed one, and a literal on the plain one with a plan.
TEST(LiveSelectMetamorphicTest, IndexesParametersAndPlansNeverChangeTheRows) {
    // The default gives 100, hence five seeds of 20 conditions each; a small setting still runs
    // one seed.
    const int count = testing::RandomCaseCount("VELQOR_LIVE_SELECT_COUNT", 300) / 3;
    for (int seed = 0; seed < std::max(count / 20, 1); ++seed) {
        testing::TLiveTableGenerator generator(static_cast<uint32_t>(500 + seed));
        testing::TSqlTableWorld world;
        const std::vector<TRow> rows = generator.Rows(80);
        // The same rows with the filtered column indexed (i) and not (p).
        std::vector<testing::TColumnSpec> specs = generator.Specs();
        // Index field 1 is c1, the column the conditions below compare.
        world.CreateTable("i", specs, {{1}});
        world.CreateTable("p", specs);
        world.Insert("i", rows);
        world.Insert("p", rows);
        for (int k = 0; k < 20; ++k) {
            // Keeps the value within -20 to 20. For seed 1 and k 2 it is 13 % 41 - 20 = -7.
            const int32_t value = static_cast<int32_t>((seed * 7 + k * 3) % 41) - 20;
            const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
            const std::string op = ops[k % 6];
            // The extra condition is put in parentheses below, so that an OR inside it cannot
            // escape the AND and bypass the comparison on c1.
            const testing::TSelectPair extra = generator.Condition(1);
            const std::string tail = " c1 " + op + " ";
            const std::string rest = " and (" + extra.Velqor + ")";
            SCOPED_TRACE(tail + std::to_string(value) + rest);
            const std::vector<TRow> indexed =
                Sorted(world.Select("select * from i where" + tail + std::to_string(value) + rest));
            const std::vector<TRow> plain =
                Sorted(world.Select("select * from p where" + tail + std::to_string(value) + rest));
            EXPECT_EQ(indexed, plain);
            TQueryStatement& parameterised = world.Prepare("select * from i where" + tail + "?" + rest);
            // The parameter object is a temporary that lives until the end of this whole
            // expression, so its Params remain valid while the statement runs.
            EXPECT_EQ(Sorted(world.Run(parameterised, TIntegerParameter(value).Params)), indexed);
            std::string plan;
            EXPECT_EQ(Sorted(world.Select("select * from p where" + tail + std::to_string(value) + rest, true,
                                          &plan)),
                      plain);
            // Without this check the comparison above would also pass if no plan had been
            // produced.
            EXPECT_NE(plan.find("WHERE Clause Execution"), std::string::npos);
            world.Statements.clear();
        }
    }
}

} // namespace
} // namespace velqor
