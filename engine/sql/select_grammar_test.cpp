#include <gtest/gtest.h>

#include "engine/sql/test_sql_world.h"

namespace velqor {
namespace {

using testing::TSqlWorld;

TEST(SelectGrammarTest, Smoke) {
    TSqlWorld world;
    TDataQuery& q = world.Query("select a from t x where a = 1");
    EXPECT_EQ(q.SourceTables().front()->AliasName(), "x");
}

} // namespace
} // namespace velqor
