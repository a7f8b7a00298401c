// Set operations and IN sub-queries against SQLite on the same random
// tables. Chains with INTERSECT ALL or EXCEPT ALL, which SQLite lacks, are
// checked against the rows folded from their operands' rows; every chain is
// checked against that fold too, and a chain ending in TOP keeps that many
// of the rows.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/test_set_operation_generator.h"
#include "engine/sql/test_sqlite_peer.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::N;
using testing::Null;
using testing::S;
using testing::Sorted;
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

} // namespace
} // namespace velqor
