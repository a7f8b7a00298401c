// Live SELECTs whose columns all lie in the key of the index that orders
// them take their rows from the keys; the same statements with a condition
// on a field outside every key, true for each row, read the records. Both
// must give the same rows in the same order, for each column kind a key
// holds exactly, ascending and descending, alone and after other key
// fields, NULLs and the ends of each type's range included. Randomised: the
// rows come from a seed per round; VELQOR_KEY_READS_ROUNDS sets the rounds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::N;
using testing::Null;
using testing::S;
using testing::TCell;
using testing::TRow;

// The columns, in table order; w is in no key.
const std::vector<testing::TColumnSpec> kColumns = {
    {"sm", dtSmallInt}, {"lg", dtLargeInt}, {"wd", dtWord},    {"tm", dtTime},  {"tx", dtString, 8},
    {"dt", dtDate},     {"bo", dtBoolean},  {"it", dtInteger}, {"w", dtInteger}};

// The indexes (column numbers, negative for a descending field): each kind
// alone both ways, and compound keys whose later fields are decoded after
// the earlier ones' bytes.
const std::vector<std::vector<int>> kIndexes = {{1}, {-1},    {2},     {-2},       {3},        {-3},
                                                {4}, {-4},    {5},     {-5},       {6},        {-7},
                                                {8}, {-8, 1}, {6, -7}, {7, 5, -2}, {3, -4, 1}, {-5, 2, 3, 8}};

// Random values for each kind with the edges of its range made likely, and
// NULL now and then.
class TRowMaker {
  public:
    explicit TRowMaker(uint32_t Seed) : random(Seed) {}

    TRow Row() {
        return {Number({-32768, -1, 0, 1, 32767}, -32768, 32767),
                // The ends of a 64-bit range a double holds exactly.
                Number({-9223372036854775808.0, -4611686018427387904.0, -1, 0, 4611686018427387904.0},
                       -(int64_t{1} << 53), int64_t{1} << 53),
                Number({0, 1, 255, 256, 32768, 65535}, 0, 65535), Number({0, 1, 86399999}, 0, 86399999),
                Text(), Number({-693593, 0, 1, 693594, 2958465}, -700000, 3000000), Number({0, 1}, 0, 1),
                Number({-2147483648.0, -1, 0, 1, 2147483647}, -2147483648LL, 2147483647), N(Pick(1000))};
    }

  private:
    int64_t Pick(int64_t Count) { return std::uniform_int_distribution<int64_t>(0, Count - 1)(random); }
    TCell Number(std::initializer_list<double> Edges, int64_t Low, int64_t High) {
        const int64_t choice = Pick(8);
        if (choice == 0) return Null;
        if (choice <= 2) return N(*(Edges.begin() + Pick(static_cast<int64_t>(Edges.size()))));
        return N(static_cast<double>(std::uniform_int_distribution<int64_t>(Low, High)(random)));
    }
    TCell Text() {
        static const std::string letters = "aAbBzZ 09~";
        if (Pick(8) == 0) return Null;
        std::string text(static_cast<size_t>(1 + Pick(8)), 'a');
        for (char& c : text)
            c = letters[static_cast<size_t>(Pick(static_cast<int64_t>(letters.size())))];
        // A text of blanks only is stored as NULL, trailing blanks cut.
        return S(text);
    }

    std::mt19937 random;
};

class KeyReadsDifferentialTest : public ::testing::Test {
  protected:
    // The rows of Text and whether they came from the keys.
    std::vector<TRow> Rows(const std::string& Text, bool& FromKey) {
        TQueryStatement& statement = world->Prepare(Text);
        TDataCursor* result = nullptr;
        std::string plan;
        statement.ExecuteStatement(result, {}, false, plan, false, false, false);
        std::vector<TRow> rows = testing::TSqlTableWorld::ReadRows(*result);
        result->SetToBegin();
        std::vector<uint8_t> record(result->RecordSize());
        FromKey = result->GetNextRecord(record.data()) == 0 && result->ReadsFromKey();
        return rows;
    }

    // The statement over an index's fields in its order; Where, when not
    // empty, its condition.
    static std::string Statement(const std::vector<int>& Index, const std::string& Where) {
        std::string columns, order;
        for (int field : Index) {
            const std::string& name = kColumns[static_cast<size_t>(std::abs(field) - 1)].Name;
            columns += (columns.empty() ? "" : ", ") + name;
            order += (order.empty() ? "" : ", ") + name + (field < 0 ? " desc" : "");
        }
        return "select " + columns + " from c" + (Where.empty() ? "" : " where " + Where) + " order by " +
               order;
    }

    // A condition on an index's first field that keeps part of its rows.
    static std::string RangeOn(const std::vector<int>& Index, const std::vector<TRow>& Table, size_t A,
                               size_t B) {
        const int column = std::abs(Index[0]);
        const std::string& name = kColumns[static_cast<size_t>(column - 1)].Name;
        const TCell& low = Table[A][static_cast<size_t>(column - 1)];
        const TCell& high = Table[B][static_cast<size_t>(column - 1)];
        const auto literal = [](const TCell& Cell) {
            return Cell.IsText ? "'" + Cell.Text + "'" : std::to_string(static_cast<int64_t>(Cell.Number));
        };
        // Dates and times have literals of their own: only their presence.
        const uint8_t type = kColumns[static_cast<size_t>(column - 1)].Type;
        // Numbers past 2^53 would not come back exactly from their text.
        const auto exact = [](const TCell& Cell) {
            return Cell.IsText || std::fabs(Cell.Number) <= 9007199254740992.0;
        };
        if (low.Null || high.Null || !exact(low) || !exact(high) || type == dtDate || type == dtTime ||
            type == dtBoolean)
            return name + " is not null";
        return name + " between " + literal(low < high ? low : high) + " and " +
               literal(low < high ? high : low);
    }

    // A world of its own for each round.
    std::unique_ptr<testing::TSqlTableWorld> world;
};

TEST_F(KeyReadsDifferentialTest, KeyPathGivesTheRowsTheRecordPathGives) {
    const int rounds = testing::RandomCaseCount("VELQOR_KEY_READS_ROUNDS", 2);
    for (int round = 0; round < rounds; ++round) {
        const uint32_t seed = static_cast<uint32_t>(round) * 7919u + 13u;
        SCOPED_TRACE("seed " + std::to_string(seed));
        world.reset(); // one engine at a time
        world = std::make_unique<testing::TSqlTableWorld>();
        world->CreateTable("c", kColumns, kIndexes);
        TRowMaker maker(seed);
        std::vector<TRow> table;
        for (int i = 0; i < 60; ++i)
            table.push_back(maker.Row());
        world->Insert("c", table);
        std::mt19937 picks(seed);
        for (const std::vector<int>& index : kIndexes) {
            const size_t a = picks() % table.size(), b = picks() % table.size();
            for (const std::string& where : {std::string(), RangeOn(index, table, a, b)}) {
                const std::string keyed = Statement(index, where);
                const std::string read =
                    Statement(index, (where.empty() ? "" : "(" + where + ") and ") + "(w is null or w = w)");
                SCOPED_TRACE(keyed);
                bool fromKey = false, fromRecord = true;
                const std::vector<TRow> keyRows = Rows(keyed, fromKey);
                const std::vector<TRow> recordRows = Rows(read, fromRecord);
                // An empty range (its bounds end in blanks, which stored
                // texts lose) has no row to come from anywhere.
                EXPECT_EQ(fromKey, !keyRows.empty());
                EXPECT_FALSE(fromRecord);
                if (where.empty()) {
                    EXPECT_EQ(keyRows.size(), table.size());
                }
                EXPECT_EQ(keyRows, recordRows) << testing::ShowRows(keyRows) << "----\n"
                                               << testing::ShowRows(recordRows);
            }
        }
    }
}

} // namespace
} // namespace velqor
