/*
 * Exercises a query object through its own setters, getters and lookups: starting values, the
 * naming of result fields and source tables, alias search and the rights check. A test that needs
 * a query builds its own TSqlWorld and then either fills an empty TDataQuery over a new statement
 * by hand or takes one made from SQL text by world.Query. The rights tests put a callback on the
 * world's session, and CheckRights reaches it with a right chosen from the query type.
 */
#include "engine/sql/data_query.h"

#include <gtest/gtest.h>

#include "engine/sql/source_alias_string_list.h"
#include "engine/sql/test_sql_world.h"

namespace velqor {
namespace {

using testing::TSqlWorld;

TEST(DataQueryTest, ANewQueryHasItsDefaults) {
    TSqlWorld world;
    TDataQuery q(world.NewStatement());
    EXPECT_EQ(q.TopRows(), -1);
    EXPECT_EQ(q.RangeStart(), -1);
    EXPECT_EQ(q.RangeEnd(), -1);
    EXPECT_EQ(q.MaxNumOfRows(), -1);
    EXPECT_EQ(q.IndexPageSize(), 4096);
    EXPECT_EQ(q.BlobBlockSize(), 512);
    EXPECT_EQ(q.UserMajorVersion(), 1);
    EXPECT_EQ(q.UserMinorVersion(), 0);
    EXPECT_EQ(q.LastAutoInc(), -1);
    EXPECT_EQ(q.DateFormat(), "yyyy-mm-dd");
    EXPECT_EQ(q.TimeFormat(), "hh:mm:ss.zzz ampm");
    EXPECT_EQ(q.DecSeparator(), '.');
    EXPECT_EQ(q.SubSelectType(), stNone);
    EXPECT_EQ(q.MergeType(), mtNone);
    EXPECT_EQ(q.QueryType(), estNone);
    EXPECT_FALSE(q.OrderByCaseInsensitive());
    EXPECT_EQ(q.MasterSourceTable(), nullptr);
    // An empty alias asks for the master source table, so a query without tables answers null
    // instead of raising an error.
    EXPECT_EQ(q.FindSourceTableByAlias(""), nullptr);
}

TEST(DataQueryTest, ResultNamesFollowTheFieldNameUntilOneIsGiven) {
    TSqlWorld world;
    TDataQuery q(world.NewStatement());
    TResultField all(q);
    all.SetFieldName("*");
    EXPECT_EQ(all.ResultName(), "");
    TResultField plain(q);
    plain.SetFieldName("Amount");
    EXPECT_EQ(plain.ResultName(), "Amount");
    TResultField named(q);
    // The result name is set before the field name on purpose: the later SetFieldName must not
    // overwrite a name given explicitly.
    named.SetResultName("Total");
    named.SetFieldName("Amount");
    EXPECT_EQ(named.ResultName(), "Total");
}

TEST(DataQueryTest, SourceTablesTakeTheirDatabaseFromTheName) {
    TSqlWorld world;
    TDataQuery q(world.NewStatement());
    struct TCase {
        std::string Name, Directory, Table;
    };
    // The split falls at the last separator, backslash or slash, and a .dat extension is dropped
    // in either case: "data/sub/orders.DAT" gives the directory "data/sub" and the table "orders".
    const TCase cases[] = {
        {"Memory\\Temp", "Memory", "Temp"},
        {"data\\orders.dat", "data", "orders"},
        {"data/sub/orders.DAT", "data/sub", "orders"},
        {"orders.dat", "Memory", "orders"}, // the statement's database is the in-memory one
        {"orders", "Memory", "orders"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSourceTable table(q);
        table.SetTableName(c.Name);
        EXPECT_EQ(table.DirectoryName(), c.Directory);
        EXPECT_EQ(table.TableName(), c.Table);
        EXPECT_EQ(table.AliasName(), c.Table);
    }
    // An alias set first survives SetTableName, which otherwise supplies the table's bare name as
    // the alias.
    TSourceTable aliased(q);
    aliased.SetAliasName("o");
    aliased.SetTableName("orders");
    EXPECT_EQ(aliased.AliasName(), "o");
}

TEST(DataQueryTest, AliasesAreFoundWithoutRegardToCase) {
    TSqlWorld world;
    TDataQuery& q = world.Query("select a from orders o, Items");
    EXPECT_EQ(q.FindSourceTableByAlias("O"), q.SourceTables()[0].get());
    EXPECT_EQ(q.FindSourceTableByAlias("items"), q.SourceTables()[1].get());
    // An alias replaces the table's name for the search: "orders" is known only as "o", while
    // Items, having no alias, is found by its own name.
    EXPECT_EQ(q.FindSourceTableByAlias("orders"), nullptr);
    EXPECT_EQ(q.FindSourceTableByAlias(""), q.MasterSourceTable());
}

TEST(DataQueryTest, AliasListFindsOrPlacesWithoutRegardToCase) {
    TSourceAliasStringList list;
    for (const char* s : {"C", "a", "B"})
        list.Add(s);
    // Ignoring case the order is a, B, C; a plain byte comparison would put "a" last.
    list.Sort();
    EXPECT_EQ(list[0], "a");
    EXPECT_EQ(list[2], "C");
    // Starts outside the list, so the check below proves that Find wrote the position.
    size_t index = 9;
    EXPECT_TRUE(list.Find("b", index));
    EXPECT_EQ(index, 1u);
    TSourceAliasStringList gap;
    gap.Add("A");
    gap.Add("C");
    // A miss still sets the index, to the place where the text would be inserted: "b" belongs
    // between A and C at 1, "d" after the end at 2.
    EXPECT_FALSE(gap.Find("b", index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(gap.Find("d", index));
    EXPECT_EQ(index, 2u);
}

TEST(DataQueryTest, RightsFollowTheStatementType) {
    TSqlWorld world;
    struct TSeen {
        int Calls = 0;
        // No statement type in the table below expects drRestore, so the starting value cannot
        // pass for an answer.
        TDatabaseRight Right = drRestore;
        TDataDirectory* Database = nullptr;
    } seen;
    world.Session.SetCheckRightsCallback(&seen,
                                         [](void* data, TDataDirectory* database, TDatabaseRight right) {
                                             auto& s = *static_cast<TSeen*>(data);
                                             ++s.Calls;
                                             s.Right = right;
                                             s.Database = database;
                                             return true;
                                         });
    TDataQuery q(world.NewStatement());
    const std::pair<TEngineStatementType, TDatabaseRight> rights[] = {
        {estSelect, drRead},          {estExportTable, drRead},       {estInsert, drInsert},
        {estImportTable, drInsert},   {estUpdate, drUpdate},          {estDelete, drDelete},
        {estEmptyTable, drDelete},    {estCreateTable, drCreate},     {estCreateIndex, drCreate},
        {estAlterTable, drAlter},     {estDropTable, drDrop},         {estDropIndex, drDrop},
        {estRenameTable, drRename},   {estOptimizeTable, drMaintain}, {estVerifyTable, drMaintain},
        {estRepairTable, drMaintain}, {estUpgradeTable, drMaintain},
    };
    for (const auto& [type, right] : rights) {
        q.SetQueryType(type);
        q.CheckRights(*world.Database);
        EXPECT_EQ(seen.Right, right) << int(type);
        EXPECT_EQ(seen.Database, world.Database);
    }
    // Transaction statements ask for no right. The call count shows this, as Right would merely
    // keep its last value.
    const int calls = seen.Calls;
    for (TEngineStatementType type : {estStartTransaction, estRollback, estCommit}) {
        q.SetQueryType(type);
        q.CheckRights(*world.Database);
    }
    EXPECT_EQ(seen.Calls, calls);
}

TEST(DataQueryTest, ARefusedRightStopsTheStatement) {
    TSqlWorld world;
    // The return type is spelled out because the body has no return statement: RaiseError leaves
    // by exception, which must pass through CheckRights to the caller.
    world.Session.SetCheckRightsCallback(&world, [](void* data, TDataDirectory*, TDatabaseRight) -> bool {
        static_cast<TSqlWorld*>(data)->Engine.RaiseError(11288, "host", "user", "Memory");
    });
    TDataQuery& q = world.Query("select a from t");
    try {
        q.CheckRights(*world.Database);
        FAIL() << "no error";
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.ErrorCode, 11288);
    }
}

} // namespace
} // namespace velqor
