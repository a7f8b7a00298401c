// Merging the rows of UNION, INTERSECT and EXCEPT operands into the
// owner's result table, with the owner's rows placed as its own SELECT
// leaves them: keeping their source record IDs, and, after an aggregate,
// with bytes the visible values do not show.

#include <gtest/gtest.h>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_buffer.h"
#include "engine/sql/data_query.h"
#include "engine/sql/test_result_rows.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

using testing::N;
using testing::Null;
using testing::S;
using testing::Sorted;
using testing::TCell;
using testing::TRow;

class MergeResultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world.CreateTable("t1", {{"a", dtInteger}, {"s", dtString, 10}});
        world.CreateTable("t2", {{"a", dtInteger}, {"s", dtString, 10}});
        world.CreateTable("t3", {{"a", dtInteger}, {"s", dtString, 10}});
        world.CreateTable("f", {{"x", dtFloat}});
    }

    // The owner's rows, written into its result table the way its own
    // SELECT leaves them: record IDs 1, 2, ... kept from their source, and
    // Stale bytes after each text when asked.
    static void PlaceOwnerRows(TDataCursor& Result, const std::vector<TRow>& Rows, bool Stale = false) {
        std::vector<uint8_t> record(Result.RecordSize());
        Result.SetSuppressRecordIDs(true);
        int32_t id = 1;
        for (const TRow& row : Rows) {
            Result.Layout().InitRecord(record.data());
            for (size_t i = 0; i < row.size(); ++i) {
                const auto pos = static_cast<uint16_t>(i + 1);
                const TFieldDefinition& field = Result.Layout().GetFieldDefinitionByPos(pos);
                uint8_t value[520] = {};
                if (row[i].Null) {
                    Result.Layout().PutField(pos, record.data(), nullptr);
                    continue;
                }
                if (field.DataType == dtString) {
                    std::memcpy(value, row[i].Text.data(), row[i].Text.size());
                } else if (field.DataType == dtFloat) {
                    std::memcpy(value, &row[i].Number, 8);
                } else {
                    PutLE<int32_t>(value, static_cast<int32_t>(row[i].Number));
                }
                Result.Layout().PutField(pos, record.data(), value);
                if (Stale && field.DataType == dtString)
                    record[field.Offset + 1 + row[i].Text.size() + 1] = 'z'; // left by a longer value
            }
            PutRecordID(id++, record.data());
            Result.AppendRecord(record.data(), false, true, true, true, false);
        }
    }

    // Prepares the text, places the owner's rows, runs the operands and
    // merges; the result's rows in its primary index order.
    std::vector<TRow> Merge(const std::string& Text, const std::vector<TRow>& OwnerRows, bool Stale = false) {
        TDataQuery& query = *world.Prepare(Text).DataQuery();
        TDataCursor& result = *query.ResultTable();
        PlaceOwnerRows(result, OwnerRows, Stale);
        for (const auto& merge : query.MergeQueries()) {
            TDataCursor* unused = nullptr;
            EXPECT_TRUE(merge->ExecuteQuery(unused));
        }
        query.MergeResults();
        testing::CheckResultTable(result);
        return testing::VisibleRows(query.QueryStatement(), world.ReadRows(result));
    }

    testing::TSqlTableWorld world;
};

TEST_F(MergeResultsTest, EveryMergeTypeCombinesTheRowsAsTheSetOperationDoes) {
    world.Insert("t2", {{N(2), Null}, {N(3), Null}});
    world.Insert("t3", {{N(1), Null}, {N(1), Null}, {N(1), Null}});
    struct TCase {
        const char* Text;
        std::vector<TRow> Owner;
        std::vector<TRow> Rows;
    };
    const std::vector<TRow> owner{{N(1)}, {N(1)}, {N(2)}};
    const TCase cases[] = {
        {"select a from t1 union select a from t2", owner, {{N(1)}, {N(2)}, {N(3)}}},
        {"select a from t1 union all select a from t2", owner, {{N(1)}, {N(1)}, {N(2)}, {N(2)}, {N(3)}}},
        {"select a from t1 intersect select a from t2", owner, {{N(2)}}},
        {"select a from t1 intersect all select a from t3", owner, {{N(1)}, {N(1)}}},
        {"select a from t1 intersect select a from t3", owner, {{N(1)}}},
        {"select a from t1 except select a from t2", owner, {{N(1)}}},
        {"select a from t1 except all select a from t2", owner, {{N(1)}, {N(1)}}},
        {"select a from t1 except all select a from t2 where a = 3", owner, {{N(1)}, {N(1)}, {N(2)}}},
        {"select a from t1 except select a from t3", owner, {{N(2)}}},
        {"select a from t1 union select a from t2 where a > 5", owner, {{N(1)}, {N(2)}}},
        {"select a from t1 union all select a from t2 where a > 5", owner, owner},
        {"select a from t1 intersect select a from t2 where a > 5", owner, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Sorted(Merge(c.Text, c.Owner)), c.Rows);
        world.Statements.clear();
    }
}

// UNION then INTERSECT then UNION, and an INTERSECT after a UNION that
// follows an INTERSECT: every INTERSECT judges only by its own operand.
TEST_F(MergeResultsTest, ChainsApplyEachOperationToEverythingBeforeIt) {
    world.Insert("t2", {{N(2), Null}, {N(3), Null}});
    world.Insert("t3", {{N(3), Null}, {N(4), Null}});
    const std::vector<TRow> owner{{N(1)}, {N(2)}};
    EXPECT_EQ(Sorted(Merge("select a from t1 union select a from t2 intersect select a from t3 union "
                           "select a from t2",
                           owner)),
              (std::vector<TRow>{{N(2)}, {N(3)}}));
    world.Statements.clear();
    // (1, 2) ∩ (2, 3) = (2); ∪ (3, 4) = (2, 3, 4); ∩ (3, 4) = (3, 4). A mark
    // left on 2 by the first INTERSECT would keep it.
    EXPECT_EQ(Sorted(Merge("select a from t1 intersect select a from t2 union select a from t3 intersect "
                           "select a from t3",
                           owner)),
              (std::vector<TRow>{{N(3)}, {N(4)}}));
}

// The owner's rows after an aggregate hold bytes beyond their texts; the
// look-up hashes the visible values only, so equal rows still meet.
TEST_F(MergeResultsTest, OwnerRowsWithStaleBytesMeetEqualMergedRows) {
    world.Insert("t2", {{N(1), S("ab")}, {N(5), S("cd")}});
    const std::vector<TRow> owner{{N(1), S("ab")}, {N(2), S("xy")}};
    EXPECT_EQ(Sorted(Merge("select a, s from t1 union select a, s from t2", owner, true)),
              (std::vector<TRow>{{N(1), S("ab")}, {N(2), S("xy")}, {N(5), S("cd")}}));
    world.Statements.clear();
    EXPECT_EQ(Sorted(Merge("select a, s from t1 intersect select a, s from t2", owner, true)),
              (std::vector<TRow>{{N(1), S("ab")}}));
    world.Statements.clear();
    EXPECT_EQ(Sorted(Merge("select a, s from t1 except select a, s from t2", owner, true)),
              (std::vector<TRow>{{N(2), S("xy")}}));
}

TEST_F(MergeResultsTest, FloatValuesMergedIntoAnIntegerColumnAreStoredAsIntegers) {
    world.Insert("f", {{N(2.0)}, {N(7.0)}});
    const std::vector<TRow> rows = Merge("select a from t1 union select x from f", {{N(1)}, {N(2)}});
    EXPECT_EQ(Sorted(rows), (std::vector<TRow>{{N(1)}, {N(2)}, {N(7)}}));
    world.Statements.clear();
    TDataQuery& query = *world.Prepare("select a from t1 union select x from f").DataQuery();
    EXPECT_EQ(query.ResultTable()->Layout().GetFieldDefinitionByPos(1).DataType, dtInteger);
}

TEST_F(MergeResultsTest, TopKeepsTheFirstRowsOfTheMergedResult) {
    world.Insert("t2", {{N(4), Null}, {N(3), Null}});
    EXPECT_EQ(Merge("select a from t1 union select a from t2 order by a top 3", {{N(5)}, {N(1)}}),
              (std::vector<TRow>{{N(1)}, {N(3)}, {N(4)}}));
}

} // namespace
} // namespace velqor
