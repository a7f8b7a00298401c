// Bounds of one column joined by AND, which the engine reads as one key
// range: every shape (both bounds, strict or not, equal and reversed
// bounds, = and BETWEEN among them, literals and parameters, a NULL
// parameter, a parameter of another type than the column) on integer,
// date, text and float columns that an index serves alone, as the leading
// field of a composite index, descending, or not at all; in a query of one
// table, live and canned, and beside a join. Each query runs against
// SQLite, and against the same rows in a table without indexes.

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

// Random tables b (id, i, d, t, f; NULLs in i, d and f; the engine reads a
// NULL text as an empty one, SQLite as unknown) and c (id, k, d),
// and conditions that bound one column of b several times.
class TBoundsGenerator {
  public:
    explicit TBoundsGenerator(uint32_t Seed) : FRandom(Seed) {}

    static std::vector<testing::TColumnSpec> BSpecs() {
        return {{"id", dtInteger}, {"i", dtInteger}, {"d", dtDate}, {"t", dtString, 6}, {"f", dtFloat}};
    }
    static std::vector<testing::TColumnSpec> CSpecs() {
        return {{"id", dtInteger}, {"k", dtInteger}, {"d", dtDate}};
    }

    // Indexes on single columns (some descending) and composite ones whose
    // leading field is bounded.
    std::vector<std::vector<int>> BIndexes() {
        std::vector<std::vector<int>> indexes;
        for (int column : {2, 3, 4, 5})
            if (Pick(3) > 0) indexes.push_back({Pick(4) == 0 ? -column : column});
        if (Pick(2) == 0) indexes.push_back({3, 2});
        if (Pick(2) == 0) indexes.push_back({2, 4});
        return indexes;
    }

    std::vector<TRow> BRows() {
        std::vector<TRow> rows;
        const int count = 1 + Pick(60);
        for (int i = 0; i < count; ++i)
            rows.push_back({TCell::Of(i + 1), Maybe(TCell::Of(Pick(11))), Maybe(TCell::Of(kDay + Pick(11))),
                            TCell::Of(std::string(kTexts[Pick(6)])), Maybe(TCell::Of(Pick(21) / 2.0))});
        return rows;
    }
    std::vector<TRow> CRows(int BCount) {
        std::vector<TRow> rows;
        for (int i = 0; i < BCount + 2; ++i)
            rows.push_back({TCell::Of(i + 1), TCell::Of(1 + Pick(BCount + 2)), TCell::Of(kDay + Pick(11))});
        return rows;
    }

    // One value of a condition: a literal or a "?" of a type.
    struct TSlot {
        int Column; // 0 i, 1 d, 2 t, 3 f
        bool Parameter;
        uint8_t ParameterType;
        TCell Literal; // the value of a literal, the same in every execution
    };
    struct TShape {
        std::string Text; // with "#" where each value goes
        std::vector<TSlot> Slots;
        bool Joined;
    };

    TShape Shape() {
        TShape shape;
        shape.Joined = Pick(3) == 0;
        const int column = Pick(4);
        std::vector<std::string> parts;
        const int bounds = 2 + Pick(2);
        for (int k = 0; k < bounds; ++k) {
            static const char* ops[] = {">=", ">", "<=", "<", "=", "between"};
            const std::string op = ops[Pick(6)];
            const std::string name = std::string("b.") + kColumns[column];
            if (op == "between") {
                parts.push_back(name + " between # and #");
                shape.Slots.push_back(Slot(column));
                shape.Slots.push_back(Slot(column));
            } else {
                parts.push_back(name + " " + op + " #");
                shape.Slots.push_back(Slot(column));
            }
            // Another condition between the bounds.
            if (Pick(4) == 0) parts.push_back(Pick(2) == 0 ? "b.id > 2" : "b.i is not null");
        }
        if (shape.Joined) {
            parts.insert(parts.begin() + Pick(static_cast<int>(parts.size()) + 1), "b.id = c.k");
            if (Pick(2) == 0) {
                parts.push_back("c.d >= #");
                shape.Slots.push_back(Slot(1));
                parts.push_back("c.d <= #");
                shape.Slots.push_back(Slot(1));
            }
        }
        std::string condition;
        for (size_t i = 0; i < parts.size(); ++i)
            condition += (i > 0 ? " and " : "") + parts[i];
        if (!shape.Joined && Pick(6) == 0) condition = "(" + condition + ") or b.id = 1";
        shape.Text =
            (shape.Joined ? "select b.id, c.id from b, c where " : "select b.id from b where ") + condition;
        return shape;
    }

    // The texts of both engines and the parameter values of one execution.
    struct TQuery {
        std::string Velqor, Plain, Sqlite;
        TParameterValues Values;
    };
    void Render(const TShape& Shape, TQuery& Query) {
        Query.Velqor.clear();
        Query.Sqlite.clear();
        FNullGiven = false;
        size_t slot = 0;
        for (char c : Shape.Text) {
            if (c != '#') {
                Query.Velqor += c;
                Query.Sqlite += c;
                continue;
            }
            const TSlot& s = Shape.Slots[slot++];
            const TCell value = s.Parameter ? Value(s) : s.Literal;
            const std::string literal = value.Null     ? "NULL"
                                        : value.IsText ? "'" + value.Text + "'"
                                                       : Number(value);
            Query.Sqlite += literal;
            if (s.Parameter) {
                Query.Velqor += "?";
                Query.Values.Add(s.ParameterType, value);
            } else {
                Query.Velqor += literal;
            }
        }
        Query.Plain = Query.Velqor;
        for (const std::string from : {" from b, c ", " from b "}) {
            const size_t at = Query.Plain.find(from);
            if (at != std::string::npos) {
                Query.Plain.replace(at, from.size(), from == " from b " ? " from p b " : " from p b, c ");
                break;
            }
        }
    }

  private:
    static constexpr int kDay = 44000;
    static constexpr const char* kTexts[] = {"a", "ab", "b", "ba", "c", "cd"};
    static constexpr const char* kColumns[] = {"i", "d", "t", "f"};

    int Pick(int Count) { return std::uniform_int_distribution<int>(0, Count - 1)(FRandom); }
    TCell Maybe(const TCell& Value) { return Pick(6) == 0 ? TCell{} : Value; }

    TSlot Slot(int Column) {
        // Dates are written only as parameters; an integer column meets
        // float parameters too.
        const bool parameter = Column == 1 || Pick(2) == 0;
        static const uint8_t types[] = {dtInteger, dtDate, dtString, dtFloat};
        uint8_t type = types[Column];
        if (Column == 0 && Pick(4) == 0) type = dtFloat;
        TSlot slot{Column, parameter, type, {}};
        if (!parameter) slot.Literal = Value(slot);
        return slot;
    }

    TCell Value(const TSlot& Slot) {
        // The engine reads a NULL text as an empty one, SQLite as unknown;
        // and x >= NULL holds for a NULL x in the engine, so one NULL bound
        // at most, which with any other bound holds no record in either.
        if (Slot.Parameter && Slot.Column != 2 && !FNullGiven && Pick(10) == 0) {
            FNullGiven = true;
            return {};
        }
        switch (Slot.Column) {
        case 0:
            // Now and then a value between two integers.
            return TCell::Of(Slot.ParameterType == dtFloat || (!Slot.Parameter && Pick(5) == 0)
                                 ? Pick(25) / 2.0 - 1
                                 : double(Pick(13) - 1));
        case 1:
            return TCell::Of(double(kDay + Pick(13) - 1));
        case 2: {
            static const char* texts[] = {"a", "ab", "b", "ba", "bb", "c", "cd", "d"};
            return TCell::Of(std::string(texts[Pick(8)]));
        }
        default:
            return TCell::Of(Pick(25) / 2.0 - 1);
        }
    }

    static std::string Number(const TCell& Value) {
        std::string text = std::to_string(Value.Number);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        return text;
    }

    std::mt19937 FRandom;
    bool FNullGiven = false;
};

std::vector<TRow> Sorted(std::vector<TRow> Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

TEST(ColumnBoundsDifferentialTest, BoundsOfOneColumnAgreeWithSqliteAndWithoutIndexes) {
    const int count = testing::RandomCaseCount("VELQOR_COLUMN_BOUNDS_COUNT", 400);
    const int perWorld = 40;
    int withRows = 0;
    for (int done = 0, seed = 1; done < count; ++seed) {
        TBoundsGenerator generator(static_cast<uint32_t>(9100 + seed));
        testing::TSqlTableWorld world;
        testing::TSqliteTable peer;
        const std::vector<TRow> b = generator.BRows();
        const std::vector<TRow> c = generator.CRows(static_cast<int>(b.size()));
        world.CreateTable("b", TBoundsGenerator::BSpecs(), generator.BIndexes());
        world.CreateTable("p", TBoundsGenerator::BSpecs());
        world.CreateTable("c", TBoundsGenerator::CSpecs(), {{2}, {3}});
        world.Insert("b", b);
        world.Insert("p", b);
        world.Insert("c", c);
        peer.Run("CREATE TABLE b (id INTEGER, i INTEGER, d INTEGER, t TEXT, f REAL)");
        peer.Run("CREATE TABLE c (id INTEGER, k INTEGER, d INTEGER)");
        peer.Insert("b", b);
        peer.Insert("c", c);
        for (int i = 0; i < perWorld && done < count; ++i) {
            const TBoundsGenerator::TShape shape = generator.Shape();
            world.WantLiveResult = i % 2 == 0;
            TQueryStatement* statement = nullptr;
            TQueryStatement* plain = nullptr;
            // One preparation, executed with several sets of values.
            for (int run = 0; run < 3 && done < count; ++run, ++done) {
                TBoundsGenerator::TQuery query;
                generator.Render(shape, query);
                SCOPED_TRACE(query.Velqor + "\n" + query.Sqlite);
                if (statement == nullptr) {
                    const testing::TRaised raised = world.PrepareError(query.Velqor);
                    ASSERT_EQ(raised.Code, 0) << raised.Message;
                    statement = world.Statements.back().get();
                    plain = &world.Prepare(query.Plain);
                }
                const TStatementParameters params = query.Values.Params();
                const std::vector<TRow> ours = Sorted(world.Run(*statement, params));
                const std::vector<TRow> theirs = Sorted(peer.Select(query.Sqlite));
                ASSERT_TRUE(Sorted(world.Run(*plain, params)) == ours) << query.Plain;
                ASSERT_TRUE(ours == theirs) << "velqor:\n"
                                            << testing::ShowRows(ours) << "sqlite:\n"
                                            << testing::ShowRows(theirs);
                if (!ours.empty()) ++withRows;
            }
            world.Statements.clear();
        }
    }
    // Most queries must give rows, or the comparison shows little.
    EXPECT_GT(withRows * 4, count) << withRows << " of " << count << " gave rows";
}

} // namespace
} // namespace velqor
