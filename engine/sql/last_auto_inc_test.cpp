// LASTAUTOINC and IDENT_CURRENT in a SELECT: the named table's last
// auto-increment value, also inside the transaction that made it.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/test_data_change_world.h"
#include "engine/sql/test_result_rows.h"

namespace velqor {
namespace {

using testing::N;
using testing::TRow;

// Table w holds one row before the look-ups start, so the SELECT has a row to return. Its value 1
// in column r must stay put while v's goes 0, 2, 3, which shows that the functions go by the name
// passed and not by the table in FROM.
TEST(LastAutoIncTest, TheFunctionsGiveTheNamedTablesLastValueInsideATransactionToo) {
    testing::TDataChangeWorld world;
    world.Execute("create table v (id autoinc, n integer)");
    world.Execute("create table w (id autoinc, n integer)");
    world.Execute("insert into w (n) values (1)");
    const auto Last = [&](const std::string& Function) {
        return world.Select("select " + Function + "('v') as q, lastautoinc('w') as r from w top 1");
    };
    EXPECT_EQ(Last("lastautoinc"), (std::vector<TRow>{{N(0), N(1)}}));
    world.Execute("insert into v (n) values (1)");
    world.Execute("insert into v (n) values (2)");
    EXPECT_EQ(Last("lastautoinc"), (std::vector<TRow>{{N(2), N(1)}}));
    world.Execute("start transaction");
    world.Execute("insert into v (n) values (3)");
    // The third insert is not committed yet, so 3 can only come from the open transaction.
    EXPECT_EQ(Last("LastAutoInc"), (std::vector<TRow>{{N(3), N(1)}}));
    EXPECT_EQ(Last("ident_current"), (std::vector<TRow>{{N(3), N(1)}}));
    world.Execute("commit");
}

} // namespace
} // namespace velqor
