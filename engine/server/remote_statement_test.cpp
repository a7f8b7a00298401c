// Remote SQL statements against the same statements run locally: samples of
// the SQL differential generators (live and canned SELECTs, joins, set
// operations, data changes) give the same failures, rows, rows affected and
// plans through a client session as in process.

#include <gtest/gtest.h>

#include "engine/server/test_remote_sql_twins.h"
#include "engine/sql/test_canned_select_generator.h"
#include "engine/sql/test_data_change_generator.h"
#include "engine/sql/test_join_generator.h"
#include "engine/sql/test_live_table_generator.h"
#include "engine/sql/test_set_operation_generator.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::RemoteSqlTwins;
using testing::TRow;

// A tenth of each generator's own count, at least a few.
int SampleOf(const char* Variable, int Default) {
    return std::max(4, testing::RandomCaseCount(Variable, Default) / 10);
}

TEST(RemoteStatementDifferential, LiveAndCannedSelectsGiveWhatTheyGiveLocally) {
    const int count = SampleOf("VELQOR_CANNED_SELECT_COUNT", 300);
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TLiveTableGenerator table(static_cast<uint32_t>(7100 + seed));
        testing::TCannedSelectGenerator canned(table, static_cast<uint32_t>(17100 + seed));
        RemoteSqlTwins twins;
        twins.Table("r", table.Specs(), table.Indexes(), table.Rows(40 + seed % 20));
        twins.Connect();
        for (int i = 0; i < 10 && done < count; ++i, ++done) {
            bool ordered = false;
            twins.local.WantLiveResult = i % 2 == 0;
            std::string order;
            const std::string text =
                i % 2 == 0 ? table.Next("r", &order).Velqor : canned.Next("r", ordered).Velqor;
            twins.ExpectSame(text, ordered || !order.empty());
        }
    }
}

TEST(RemoteStatementDifferential, JoinsGiveWhatTheyGiveLocally) {
    const int count = SampleOf("VELQOR_JOIN_SELECT_COUNT", 200);
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TJoinGenerator generator(static_cast<uint32_t>(4200 + seed));
        RemoteSqlTwins twins;
        for (int table = 0; table < testing::TJoinGenerator::kTableCount; ++table)
            twins.Table(testing::TJoinGenerator::TableName(table), testing::TJoinGenerator::Specs(),
                        generator.Indexes(), generator.Rows());
        twins.Connect();
        for (int i = 0; i < 10 && done < count; ++i, ++done) {
            twins.local.WantLiveResult = i % 3 == 0;
            twins.ExpectSame(generator.Next().Velqor, false);
        }
    }
}

TEST(RemoteStatementDifferential, SetOperationsGiveWhatTheyGiveLocally) {
    const int count = SampleOf("VELQOR_SET_OPERATION_COUNT", 60);
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TSetOperationGenerator generator(static_cast<uint32_t>(7200 + seed));
        RemoteSqlTwins twins;
        for (const char* name : {"p", "q", "r", "x", "y"}) {
            const bool nulls = name[0] < 'x';
            twins.Table(name, generator.Specs(),
                        name[0] == 'y' ? std::vector<std::vector<int>>{{1}} : std::vector<std::vector<int>>{},
                        generator.Rows(8 + seed % 13, nulls));
        }
        twins.Connect();
        for (int i = 0; i < 8 && done < count; ++i, ++done) {
            const testing::TSetOperationChain chain = generator.NextChain({"p", "q", "r"});
            twins.ExpectSame(chain.Text, chain.Ordered);
            twins.ExpectSame(generator.NextIn("p", "y"), false);
        }
    }
}

TEST(RemoteStatementDifferential, DataChangesAffectTheRowsTheyAffectLocally) {
    const int count = SampleOf("VELQOR_DATA_CHANGE_COUNT", 200);
    for (int done = 0, seed = 1; done < count; ++seed) {
        testing::TDataChangeGenerator generator(static_cast<uint32_t>(3100 + seed));
        testing::TLiveTableGenerator& table = generator.Table();
        RemoteSqlTwins twins;
        twins.Table("r", table.Specs(), table.Indexes(), table.Rows(30 + seed % 20));
        twins.Table("s", table.Specs(), table.Indexes(), table.Rows(12));
        std::vector<TRow> joined;
        for (int k = -20; k <= 20; k += 2)
            joined.push_back({testing::TCell::Of(k), testing::TCell::Of((k * 7 + seed) % 61 - 30)});
        twins.Table("j", {{"k", dtInteger}, {"v", dtInteger}}, {{1}}, joined);
        twins.Connect();
        for (int i = 0; i < 10 && done < count; ++i, ++done) {
            twins.ExpectSame(generator.Next("r", "s", "j").Velqor, false);
            twins.local.WantLiveResult = false;
            twins.ExpectSame("select * from r", false);
        }
    }
}

} // namespace
} // namespace velqor
