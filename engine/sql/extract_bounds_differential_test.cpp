// A year, or a month of a year, of a date column compared with a value,
// which the engine reads as a range of that column's index: EXTRACT of
// YEAR and MONTH against literals and parameters (a NULL one too), beside
// a bound of another indexed column and bounds of the date with every
// comparison, under AND and OR, on rows with NULL dates; live and canned.
// Each query runs against SQLite, and against the same rows in a table
// without indexes, its rows in the order asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/test_parameter_values.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/sql/test_sqlite_peer.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::TCell;
using testing::TParameterValues;
using testing::TRow;

// The conditions, with the kind of each value: Y a year, M a month, V a
// vehicle, D a date.
const char* const kShapes[] = {
    "#Y = extract(year from b.d)",
    "extract(year from b.d) = #Y and b.v = #V",
    "extract(month from b.d) = #M and extract(year from b.d) = #Y",
    "b.v = #V and extract(year from b.d) = #Y and extract(month from b.d) = #M",
    "b.d < #D and b.v = #V",
    "b.d <= #D and b.v = #V",
    "b.d > #D and b.v = #V",
    "b.d >= #D and b.v = #V",
    "b.d = #D and b.v = #V",
    "b.v = #V and b.d between #D and #D",
    "b.d < #D and b.v = #V and extract(year from b.d) = #Y",
    "extract(year from b.d) = #Y and b.d >= #D",
    "extract(year from b.d) = #Y and b.d is null",
    "extract(year from b.d) = #Y or b.v = #V",
    "(extract(month from b.d) = #M and extract(year from b.d) = #Y) or b.id = 1",
};

// SQLite's year and month of a date held as the engine's day number
// (0001-01-01 is day 1).
std::string SqliteText(std::string Text) {
    for (const auto& [part, format] : {std::pair{"year", "%Y"}, std::pair{"month", "%m"}}) {
        const std::string engine = std::string("extract(") + part + " from b.d)";
        const std::string sqlite =
            std::string("cast(strftime('") + format + "', b.d + 1721424.5) as integer)";
        for (size_t at = Text.find(engine); at != std::string::npos; at = Text.find(engine, at))
            Text.replace(at, engine.size(), sqlite);
    }
    return Text;
}

class TExtractGenerator {
  public:
    explicit TExtractGenerator(uint32_t Seed) : FRandom(Seed) {}

    static std::vector<testing::TColumnSpec> Specs() {
        return {{"id", dtInteger}, {"v", dtInteger}, {"d", dtDate}};
    }

    // The date index always; the vehicle's now and then.
    std::vector<std::vector<int>> Indexes() {
        std::vector<std::vector<int>> indexes{{3}};
        if (Pick(3) > 0) indexes.push_back({2});
        return indexes;
    }

    // Four years of days from 2019 and a few around them, one in six NULL.
    std::vector<TRow> Rows() {
        std::vector<TRow> rows;
        const int count = 1 + Pick(80);
        for (int i = 0; i < count; ++i)
            rows.push_back({TCell::Of(i + 1), TCell::Of(Pick(4)),
                            Pick(6) == 0 ? TCell{} : TCell::Of(double(kFirstDay - 20 + Pick(4 * 365 + 40)))});
        return rows;
    }

    struct TQuery {
        std::string Velqor, Plain, Sqlite;
        TParameterValues Values;
        bool NullGiven = false;
    };

    // One execution of Shape: each value a literal or a parameter (dates
    // always parameters), at most one NULL parameter.
    void Render(const std::string& Shape, bool Parameters, TQuery& Query) {
        std::string condition, sqlite;
        for (size_t i = 0; i < Shape.size(); ++i) {
            if (Shape[i] != '#') {
                condition += Shape[i];
                sqlite += Shape[i];
                continue;
            }
            const char kind = Shape[++i];
            const bool parameter = kind == 'D' || Parameters;
            TCell value = Value(kind);
            if (parameter && !Query.NullGiven && Pick(12) == 0) {
                Query.NullGiven = true;
                value = TCell{};
            }
            const std::string literal = value.Null ? "NULL" : std::to_string(static_cast<int>(value.Number));
            sqlite += literal;
            if (parameter) {
                condition += "?";
                Query.Values.Add(kind == 'D' ? dtDate : dtInteger, value);
            } else {
                condition += literal;
            }
        }
        const std::string order = " order by 2, 1";
        Query.Velqor = "select b.id, b.d from b where " + condition + order;
        Query.Plain = "select b.id, b.d from p b where " + condition + order;
        Query.Sqlite = "select b.id, b.d from b where " + SqliteText(sqlite) + order;
    }

    int Pick(int Count) { return std::uniform_int_distribution<int>(0, Count - 1)(FRandom); }

  private:
    static constexpr int kFirstDay = 737060; // 01/01/2019

    TCell Value(char Kind) {
        switch (Kind) {
        case 'Y': {
            // Now and then a year outside the calendar.
            static const int years[] = {2018, 2019, 2020, 2021, 2022, 2023, 0, 10000};
            return TCell::Of(years[Pick(Pick(4) == 0 ? 8 : 6)]);
        }
        case 'M':
            return TCell::Of(Pick(14));
        case 'V':
            return TCell::Of(Pick(4));
        default:
            return TCell::Of(double(kFirstDay - 20 + Pick(4 * 365 + 40)));
        }
    }

    std::mt19937 FRandom;
};

std::vector<TRow> Sorted(std::vector<TRow> Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

TEST(ExtractBoundsDifferentialTest, YearsAndMonthsOfADateAgreeWithSqliteAndWithoutIndexes) {
    const int count = testing::RandomCaseCount("VELQOR_EXTRACT_BOUNDS_COUNT", 90);
    int withRows = 0;
    for (int done = 0, seed = 1; done < count; ++seed) {
        TExtractGenerator generator(static_cast<uint32_t>(5300 + seed));
        testing::TSqlTableWorld world;
        testing::TSqliteTable peer;
        const std::vector<TRow> rows = generator.Rows();
        world.CreateTable("b", TExtractGenerator::Specs(), generator.Indexes());
        world.CreateTable("p", TExtractGenerator::Specs());
        world.Insert("b", rows);
        world.Insert("p", rows);
        peer.Run("CREATE TABLE b (id INTEGER, v INTEGER, d REAL)");
        peer.Insert("b", rows);
        for (const char* shape : kShapes) {
            world.WantLiveResult = generator.Pick(2) == 0;
            const bool parameters = generator.Pick(2) == 0;
            TQueryStatement* statement = nullptr;
            TQueryStatement* plain = nullptr;
            // One preparation, executed with several sets of values.
            for (int run = 0; run < 3 && done < count; ++run, ++done) {
                TExtractGenerator::TQuery query;
                generator.Render(shape, parameters, query);
                SCOPED_TRACE(query.Velqor + "\n" + query.Sqlite);
                if (statement == nullptr || !parameters) {
                    const testing::TRaised raised = world.PrepareError(query.Velqor);
                    ASSERT_EQ(raised.Code, 0) << raised.Message;
                    statement = world.Statements.back().get();
                    plain = &world.Prepare(query.Plain);
                }
                const TStatementParameters params = query.Values.Params();
                const std::vector<TRow> ours = world.Run(*statement, params);
                std::vector<TRow> theirs = peer.Select(query.Sqlite);
                // NULL dates pass only beside an OR, where the two engines
                // may place them differently in the order.
                const bool nullsPass = std::string(shape).find(" or ") != std::string::npos;
                ASSERT_TRUE(world.Run(*plain, params) == ours) << query.Plain;
                // The engine holds NULL = NULL, SQLite does not: a NULL
                // value is checked against the table without indexes only.
                if (query.NullGiven) continue;
                ASSERT_TRUE((nullsPass ? Sorted(ours) : ours) == (nullsPass ? Sorted(theirs) : theirs))
                    << "velqor:\n"
                    << testing::ShowRows(ours) << "sqlite:\n"
                    << testing::ShowRows(theirs);
                if (!ours.empty()) ++withRows;
            }
        }
        world.Statements.clear();
    }
    // Most queries must give rows, or the comparison shows little.
    EXPECT_GT(withRows * 3, count) << withRows << " of " << count << " gave rows";
}

// The year of a date reads only that year's keys of the date's index.
TEST(ExtractBoundsTest, TheYearOfADateIsAKeyRangeOfItsIndex) {
    testing::TSqlTableWorld world;
    world.CreateTable("b", TExtractGenerator::Specs(), {{3}});
    std::vector<TRow> rows;
    // Ten rows in 2019, eleven in 2020, nine in 2021, and two NULL dates.
    for (int i = 0; i < 30; ++i)
        rows.push_back({TCell::Of(i + 1), TCell::Of(i % 3), TCell::Of(double(737060 + i * 365 / 10))});
    rows.push_back({TCell::Of(31), TCell::Of(0), TCell{}});
    rows.push_back({TCell::Of(32), TCell::Of(1), TCell{}});
    world.Insert("b", rows);
    // A live result filters by the range and the comparison together; a
    // canned one filters by the range and checks the comparison on the
    // records it reads.
    struct TCase {
        const char* Where;
        const char* Live;
        const char* Canned;
        size_t Rows;
    };
    const TCase cases[] = {
        {"extract(year from d) = 2020", "is PARTIALLY-OPTIMIZED", "is OPTIMIZED", 11},
        {"extract(month from d) = 1 and extract(year from d) = 2020", "is PARTIALLY-OPTIMIZED",
         "is OPTIMIZED", 1},
        // Other parts stay as they are.
        {"extract(day from d) = 1", "is UN-OPTIMIZED", "is UN-OPTIMIZED", 4},
    };
    for (const bool live : {true, false}) {
        world.WantLiveResult = live;
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Where) + (live ? " live" : " canned"));
            std::string plan;
            EXPECT_EQ(world.Select(std::string("select id from b where ") + c.Where, true, &plan).size(),
                      c.Rows);
            EXPECT_NE(plan.find(live ? c.Live : c.Canned), std::string::npos) << plan;
        }
    }
}

} // namespace
} // namespace velqor
