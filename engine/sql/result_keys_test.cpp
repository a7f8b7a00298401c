// Plain canned rows are written without keys and the result's indexes built
// from all of them at the end; DISTINCT and TOP results still put each row's
// keys in as it comes. Where both give the same rows they must give them in
// the same order, and the index built at the end must read, seek and verify
// like one built key by key.

#include <gtest/gtest.h>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/test_join_tables.h"

namespace velqor {
namespace {

using testing::TJoinWorld;
using testing::TRow;

class ResultKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Enough rows for results of several index levels; some masters
        // have no details and some details no master.
        std::vector<std::vector<int>> masters;
        for (int id = 1; id <= 400; ++id)
            masters.push_back({id, id % 7});
        world.IntegerTable("m", {"id", "v"}, masters, {{1}});
        std::vector<std::vector<int>> details;
        for (int k = 1; k <= 4000; ++k)
            details.push_back({(k * 7919) % 450 + 1, k, (k * 37) % 101});
        world.IntegerTable("d", {"mid", "k", "amount"}, details, {{1}});
    }

    // Runs the statement and reads its result forward, then checks that
    // reading backward and seeking each row's key agree with that order.
    std::vector<TRow> RunAndCheck(const std::string& Text) {
        SCOPED_TRACE(Text);
        return RunAndCheck(world.Prepare(Text));
    }
    static std::vector<TRow> RunAndCheck(TQueryStatement& statement) {
        TDataCursor* result = nullptr;
        std::string plan;
        statement.ExecuteStatement(result, {}, false, plan, false, false, false);
        std::vector<std::vector<uint8_t>> records;
        std::vector<uint8_t> record(result->RecordSize());
        result->SetToBegin();
        while (result->GetNextRecord(record.data()) == 0)
            records.push_back(record);
        EXPECT_EQ(static_cast<int32_t>(records.size()), result->RecordCount());
        EXPECT_EQ(static_cast<int32_t>(records.size()), statement.RowsAffected());

        size_t back = records.size();
        result->SetToEnd();
        while (result->GetPriorRecord(record.data()) == 0) {
            if (back == 0 || record != records[back - 1]) {
                ADD_FAILURE() << "backward read differs at " << back;
                break;
            }
            --back;
        }
        EXPECT_EQ(back, 0u);

        for (size_t i = 0; i < records.size(); i += 37) {
            if (!result->ExactFind(records[i].data(), record.data())) {
                ADD_FAILURE() << "row " << i << " not found by its key";
                continue;
            }
            EXPECT_EQ(record, records[i]) << "row " << i;
            if (i + 1 < records.size() && result->GetNextRecord(record.data()) == 0) {
                EXPECT_EQ(record, records[i + 1]) << "after row " << i;
            }
        }
        return TJoinWorld::ReadRows(*result);
    }

    TJoinWorld world;
};

TEST_F(ResultKeysTest, PlainRowsComeInTheOrderOfRowsIndexedOneByOne) {
    // Each select list holds a unique column, so DISTINCT keeps every row.
    const char* const cases[] = {
        "m.id, d.k, d.amount from m, d where m.id = d.mid",
        "m.id, d.k, d.amount from m, d where m.id = d.mid order by d.amount desc, m.id",
        "d.k, m.v from d left join m on m.id = d.mid",
        "d.k, m.v from d left join m on m.id = d.mid order by m.v, d.k desc",
        "m.id, d.k from m, d where m.id = d.mid and m.v > 100",
        "d.k, d.amount from d where d.amount < 50",
        "d.amount, d.k from d order by d.amount",
    };
    for (const std::string rest : cases) {
        SCOPED_TRACE(rest);
        const std::vector<TRow> plain = RunAndCheck("select " + rest);
        EXPECT_EQ(plain, RunAndCheck("select distinct " + rest));
        EXPECT_EQ(plain, RunAndCheck("select " + rest + " top 100000"));
        // A second execution starts again from an empty table.
        EXPECT_EQ(plain, RunAndCheck("select " + rest));
    }
    EXPECT_GT(RunAndCheck("select " + std::string(cases[0])).size(), 3000u);
}

TEST_F(ResultKeysTest, AnIntoTableHoldsTheRowsAndAnIndexThatVerifies) {
    const std::string rest = "m.id, d.k, d.amount from m, d where m.id = d.mid order by d.amount, d.k";
    const std::vector<TRow> plain = RunAndCheck("select " + rest);
    ASSERT_GT(plain.size(), 3000u);
    const std::size_t from = rest.find(" from");
    const std::string intoText = "select " + rest.substr(0, from) + " into r" + rest.substr(from);
    TQueryStatement& statement = world.Prepare(intoText);
    EXPECT_EQ(RunAndCheck(statement), plain);
    statement.Reset();
    TDataCursor into(*world.Database);
    into.SetTableName("r");
    into.SetExclusive(true);
    into.OpenCursor();
    EXPECT_EQ(TJoinWorld::ReadRows(into), plain);
    into.CloseCursor();
    EXPECT_TRUE(into.RepairTable(true, false, false, false, false, false));
}

} // namespace
} // namespace velqor
