// Set operations and IN sub-queries against SQLite on the same random
// tables. Chains with INTERSECT ALL or EXCEPT ALL, which SQLite lacks, are
// checked against the rows folded from their operands' rows; every chain is
// checked against that fold too, and a chain ending in TOP keeps that many
// of the rows. Chains matched in memory and through the result table's
// temporary index give the same rows in the same order, also where the
// merge buffer holds some of the rows only.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/merge_row_set.h"
#include "engine/sql/row_hash.h"
#include "engine/sql/test_set_operation_generator.h"
#include "engine/sql/test_sqlite_peer.h"
#include "engine/storage/data_engine.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::N;
using testing::Null;
using testing::S;
using testing::Sorted;
using testing::TCell;
using testing::TRow;

// Tables p, q, r with NULLs; x, y without (for IN), y with an index on k
// so that some sub-queries over it are live.
struct TSetOperationWorld {
    explicit TSetOperationWorld(uint32_t Seed) : generator(Seed) {
        for (const char* name : {"p", "q", "r", "x", "y"}) {
            const bool nulls = name[0] < 'x';
            const std::vector<TRow> rows = generator.Rows(8 + static_cast<int>(Seed % 13), nulls);
            world.CreateTable(name, generator.Specs(),
                              name[0] == 'y' ? std::vector<std::vector<int>>{{1}}
                                             : std::vector<std::vector<int>>{});
            world.Insert(name, rows);
            peer.Run(generator.SqliteCreate(name));
            peer.Insert(name, rows);
        }
    }
    std::vector<TRow> Select(const std::string& Text) {
        TQueryStatement& statement = world.Prepare(Text);
        std::vector<TRow> rows = testing::VisibleRows(statement, world.Run(statement, {}));
        world.Statements.clear();
        return Sorted(rows);
    }
    testing::TSetOperationGenerator generator;
    testing::TSqlTableWorld world;
    testing::TSqliteTable peer;
};

TEST(SetOperationDifferentialTest, ChainsAgreeWithSqliteAndWithTheirOperands) {
    const int count = testing::RandomCaseCount("VELQOR_SET_OPERATION_COUNT", 60);
    for (int done = 0, seed = 1; done < count; ++seed) {
        TSetOperationWorld w(static_cast<uint32_t>(7000 + seed));
        for (int i = 0; i < 15 && done < count; ++i, ++done) {
            const testing::TSetOperationChain chain = w.generator.NextChain({"p", "q", "r"});
            SCOPED_TRACE(chain.Text);
            std::vector<std::vector<TRow>> operands;
            for (const std::string& operand : chain.Operands)
                operands.push_back(w.peer.Select(operand));
            std::vector<TRow> folded = Sorted(testing::TSetOperationGenerator::Fold(operands, chain.Types));
            const std::vector<TRow> ours = w.Select(chain.Text);
            if (chain.Top >= 0) {
                const size_t kept = std::min(static_cast<size_t>(chain.Top), folded.size());
                // Without an order any rows of the chain may be the ones kept.
                ASSERT_EQ(ours.size(), kept) << "velqor:\n" << testing::ShowRows(ours);
                ASSERT_TRUE(std::includes(folded.begin(), folded.end(), ours.begin(), ours.end()))
                    << "velqor:\n"
                    << testing::ShowRows(ours) << "folded:\n"
                    << testing::ShowRows(folded);
                if (chain.Ordered) folded.resize(kept);
            }
            if (chain.Top < 0 || chain.Ordered) {
                ASSERT_TRUE(ours == folded) << "velqor:\n"
                                            << testing::ShowRows(ours) << "folded:\n"
                                            << testing::ShowRows(folded);
            }
            if (!chain.Sqlite.empty()) {
                const std::vector<TRow> theirs = Sorted(w.peer.Select(chain.Sqlite));
                ASSERT_TRUE(ours == theirs) << "velqor:\n"
                                            << testing::ShowRows(ours) << "sqlite:\n"
                                            << testing::ShowRows(theirs);
            }
        }
    }
}

TEST(SetOperationDifferentialTest, InSubQueriesAgreeWithSqlite) {
    const int count = testing::RandomCaseCount("VELQOR_SET_OPERATION_COUNT", 60);
    for (int done = 0, seed = 1; done < count; ++seed) {
        TSetOperationWorld w(static_cast<uint32_t>(8000 + seed));
        for (int i = 0; i < 15 && done < count; ++i, ++done) {
            const std::string text = w.generator.NextIn(i % 2 == 0 ? "x" : "y", i % 3 == 0 ? "x" : "y");
            SCOPED_TRACE(text);
            const std::vector<TRow> ours = w.Select(text);
            const std::vector<TRow> theirs = Sorted(w.peer.Select(text));
            ASSERT_TRUE(ours == theirs) << "velqor:\n"
                                        << testing::ShowRows(ours) << "sqlite:\n"
                                        << testing::ShowRows(theirs);
        }
    }
}

// Tables whose rows repeat often, with strings that differ only by case or
// accent, and chains over them with orders that leave ties (the order
// among equal keys shows which of equal rows an operation kept).
class TMergePathWorld {
  public:
    explicit TMergePathWorld(uint32_t Seed) : FRandom(Seed) {
        for (const char* name : {"p", "q", "r"}) {
            world.CreateTable(name, {{"k", dtInteger}, {"s", dtString, 6}, {"x", dtFloat}});
            std::vector<TRow> rows;
            const int count = 4 + Pick(20);
            for (int i = 0; i < count; ++i) {
                // Windows-1252: e acute, E acute.
                static const char* texts[] = {"a", "A", "e", "E", "\xE9", "\xC9", "ab"};
                rows.push_back({Pick(8) == 0 ? TCell{} : TCell::Of(double(Pick(4))),
                                Pick(8) == 0 ? TCell{} : TCell::Of(std::string(texts[Pick(7)])),
                                Pick(8) == 0 ? TCell{} : TCell::Of(0.5 * Pick(5))});
            }
            world.Insert(name, rows);
        }
    }

    std::string NextChain() {
        // The first list sets the columns' types; x in place of k is
        // converted to the integer, k in place of x to the float.
        static const char* lists[][2] = {{"k", "x"},       {"s", "s"}, {"k, s", "x, s"},
                                         {"s, k", "s, x"}, {"x", "k"}, {"k, s, x", "k, s, x"}};
        static const char* names[] = {"UNION",         "UNION ALL", "INTERSECT",
                                      "INTERSECT ALL", "EXCEPT",    "EXCEPT ALL"};
        static const char* tables[] = {"p", "q", "r"};
        const int list = Pick(6);
        std::string text;
        const int count = 2 + Pick(4);
        for (int i = 0; i < count; ++i) {
            if (i > 0) text += std::string(" ") + names[Pick(6)] + " ";
            text += std::string(Pick(6) == 0 ? "select distinct " : "select ") +
                    lists[list][Pick(4) == 0 ? 1 : 0] + " from " + tables[Pick(3)] + Where();
        }
        switch (Pick(5)) {
        case 0:
            text += " order by 1";
            break;
        case 1:
            text += " order by 1 desc";
            break;
        case 2:
            text += " order by 1 top " + std::to_string(1 + Pick(6));
            break;
        default:
            break;
        }
        return text;
    }

    testing::TSqlTableWorld world;

  private:
    std::string Where() {
        switch (Pick(5)) {
        case 0:
            return " where k > " + std::to_string(Pick(4));
        case 1:
            return " where k > 9";
        default:
            return "";
        }
    }
    int Pick(int Count) { return static_cast<int>(FRandom() % static_cast<uint32_t>(Count)); }

    std::mt19937 FRandom;
};

// Every chain is run twice by one statement: with a merge buffer that holds
// all of its rows, and with one too small for a single row.
TEST(SetOperationDifferentialTest, MergesInMemoryAndThroughTheIndexGiveTheSameRowsInOrder) {
    const int count = testing::RandomCaseCount("VELQOR_SET_OPERATION_COUNT", 60);
    for (int done = 0, seed = 1; done < count; ++seed) {
        TMergePathWorld w(static_cast<uint32_t>(9000 + seed));
        TDataEngine& engine = w.world.Engine;
        for (int i = 0; i < 15 && done < count; ++i, ++done) {
            const std::string text = w.NextChain();
            SCOPED_TRACE(text);
            TQueryStatement& statement = w.world.Prepare(text);
            std::vector<std::vector<TRow>> results;
            for (const int64_t bound : {int64_t{64} << 20, int64_t{1}, int64_t{64} << 20}) {
                engine.SetMaxMergeBufferSize(bound);
                results.push_back(testing::VisibleRows(statement, w.world.Run(statement, {})));
                testing::CheckResultTable(*statement.ResultTable());
            }
            ASSERT_TRUE(results[0] == results[1]) << "in memory:\n"
                                                  << testing::ShowRows(results[0]) << "indexed:\n"
                                                  << testing::ShowRows(results[1]);
            ASSERT_TRUE(results[2] == results[0]);
            w.world.Statements.clear();
        }
    }
}

// Operands of thousands of rows, whose keys interleave in the result's
// order and repeat now and then, each chain run with merge buffers around
// the size that holds all of its rows: whether the owner's rows are matched
// in memory as its SELECT stores them, read back from its table or matched
// through the index, the rows and their order are those of the index.
TEST(SetOperationDifferentialTest, LargeMergesGiveTheSameRowsWhateverTheBufferHolds) {
    testing::TSqlTableWorld world;
    constexpr int kRows = 2000;
    for (int t = 0; t < 3; ++t) {
        const std::string name(1, static_cast<char>('a' + t));
        world.CreateTable(name, {{"k", dtInteger}, {"s", dtString, 6}});
        std::vector<TRow> rows;
        for (int i = 0; i < kRows; ++i) {
            // Every 40th row repeats a row of a, earlier in a itself.
            const int k = i % 40 == 39 ? 3 * (i / 2) : 3 * i + t;
            rows.push_back({TCell::Of(double(k)), TCell::Of(std::string(1, static_cast<char>('a' + k % 5)))});
        }
        world.Insert(name, rows);
    }
    static const struct {
        const char* Text;
        int Operands;
    } cases[] = {
        {"select k, s from a union select k, s from b order by 1", 2},
        {"select k, s from a union select k, s from b union select k, s from c", 3},
        {"select k, s from b union all select k, s from a union select k, s from c order by 2, 1", 3},
        {"select k, s from a union all select k, s from c order by 1", 2},
        {"select k, s from a except select k, s from b order by 1 desc", 2},
        {"select k, s from a intersect select k, s from b union select k, s from c order by 1", 3},
    };
    TDataEngine& engine = world.Engine;
    for (const auto& [text, operands] : cases) {
        SCOPED_TRACE(text);
        TQueryStatement& statement = world.Prepare(text);
        const auto perRow = static_cast<int64_t>(
            TMergeRowSet::BytesPerRow(CanonicalImageSize(statement.ResultTable()->Layout())));
        const int64_t all = static_cast<int64_t>(operands) * kRows * perRow;
        engine.SetMaxMergeBufferSize(1);
        const std::vector<TRow> indexed = testing::VisibleRows(statement, world.Run(statement, {}));
        testing::CheckResultTable(*statement.ResultTable());
        for (const int64_t bound :
             {int64_t{64} << 20, all, all - perRow, all - kRows * perRow / 2, all - kRows * perRow}) {
            SCOPED_TRACE(bound);
            engine.SetMaxMergeBufferSize(bound);
            const std::vector<TRow> rows = testing::VisibleRows(statement, world.Run(statement, {}));
            testing::CheckResultTable(*statement.ResultTable());
            ASSERT_TRUE(rows == indexed) << "in memory:\n"
                                         << testing::ShowRows(rows) << "indexed:\n"
                                         << testing::ShowRows(indexed);
        }
        world.Statements.clear();
    }
    engine.SetMaxMergeBufferSize(int64_t{64} << 20);
}

} // namespace
} // namespace velqor
