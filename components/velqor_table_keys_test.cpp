// The table component's keys and ranges over the real engine: finding by
// key, the nearest key, key editing, ranges applied and cancelled, an index
// switch, a detail following its master, and a record edited by another
// process under the pessimistic protocol.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "components/test_tables.h"
#include "engine/support/field_types.h"
#include "platform/data/data_source.h"

namespace velqor {
namespace {

using testing::Await;
using testing::CreateEngineTable;
using testing::DatabaseErrorOf;
using testing::EngineErrorOf;
using testing::EngineField;
using testing::EngineIndex;
using testing::Signal;

// Fuellings: Codigo (primary), Veiculo and Km (index "PorVeiculo"), Nome.
void CreateFuellings(TDataDirectory& Directory) {
    // Index fields are given by number, counted from 1, so {2, 3} is Veiculo and then Km; the
    // nameless index is the primary one.
    CreateEngineTable(Directory, "Abast",
                      {EngineField("Codigo", dtInteger), EngineField("Veiculo", dtInteger),
                       EngineField("Km", dtInteger), EngineField("Nome", dtString, 20)},
                      {EngineIndex("", {1}, {.Unique = true}), EngineIndex("PorVeiculo", {2, 3})});
}

// Inserts through the dataset itself, so the current index and the record count are kept by the
// component. Nome follows from the code: 10 gives "abast 10".
void AddFuelling(TVELQORTable& Table, int32_t Codigo, int32_t Veiculo, int32_t Km) {
    Table.Append();
    Table.FieldByName("Codigo")->SetAsInteger(Codigo);
    Table.FieldByName("Veiculo")->SetAsInteger(Veiculo);
    Table.FieldByName("Km")->SetAsInteger(Km);
    Table.FieldByName("Nome")->SetAsString("abast " + std::to_string(Codigo));
    Table.Post();
}

// The Codigo values from the current record on.
std::vector<int32_t> CodesFromHere(TVELQORTable& Table) {
    // Leaves the table at its end, so a test that needs a current record afterwards has to
    // position it again.
    std::vector<int32_t> codes;
    for (; !Table.Eof(); Table.Next())
        codes.push_back(Table.FieldByName("Codigo")->AsInteger());
    return codes;
}

std::vector<int32_t> AllCodes(TVELQORTable& Table) {
    Table.First();
    return CodesFromHere(Table);
}

// The fixture is built anew for each TEST_F, so a test may change rows, ranges and the index
// without disturbing the others.
class TableKeysTest : public testing::TableTest {
  protected:
    TableKeysTest() {
        CreateFuellings(Directory());
        table = Table("Abast");
        table->Open();
        // Codes 10 to 60; vehicles 1 and 2 with rising km.
        const int32_t rows[][3] = {{30, 1, 300}, {10, 1, 100}, {50, 2, 150},
                                   {20, 1, 200}, {40, 2, 50},  {60, 2, 900}};
        // The rows go in out of key order, so reading 10 to 60 shows the index at work and not the
        // order of insertion. Vehicle and km rise with the code, so "PorVeiculo" gives the same
        // sequence as the primary index.
        for (const auto& row : rows)
            AddFuelling(*table, row[0], row[1], row[2]);
    }

    int32_t Code() { return table->FieldByName("Codigo")->AsInteger(); }

    std::unique_ptr<TVELQORTable> table;
};

TEST_F(TableKeysTest, FindKeyAndFindNearest) {
    ASSERT_TRUE(table->FindKey({Variant(40)}));
    EXPECT_EQ(Code(), 40);
    // No row has 45. A failed search must leave the current record alone, and the step to 50 below
    // shows that the position stayed at 40 too, not just the values on display.
    EXPECT_FALSE(table->FindKey({Variant(45)}));
    EXPECT_EQ(Code(), 40);
    table->Next();
    EXPECT_EQ(Code(), 50);
    // Without an exact match the nearest record is the next higher key: 45 leads to 50, and 1,
    // below the lowest key, leads to 10.
    table->FindNearest({Variant(45)});
    EXPECT_EQ(Code(), 50);
    table->FindNearest({Variant(1)});
    EXPECT_EQ(Code(), 10);

    // A leading part of a two-field key.
    table->SetIndexName("PorVeiculo");
    // With the vehicle alone given, the first row of vehicle 2 in km order is found: code 40 with
    // km 50.
    ASSERT_TRUE(table->FindKey({Variant(2)}));
    EXPECT_EQ(Code(), 40);
    ASSERT_TRUE(table->FindKey({Variant(1), Variant(200)}));
    EXPECT_EQ(Code(), 20);
    // The key (1, 250) falls between (1, 200) and (1, 300), so the search ends on the latter, code
    // 30.
    table->FindNearest({Variant(1), Variant(250)});
    EXPECT_EQ(Code(), 30);
}

TEST_F(TableKeysTest, KeyEditing) {
    EXPECT_EQ(DatabaseErrorOf([&] { table->KeyFieldCount(); }), "Dataset is not in edit or insert mode");
    // From here to Post the field values belong to the lookup key and not to a record, which is
    // why Nome, no part of the primary index, is refused.
    table->SetKey();
    EXPECT_EQ(table->State(), TDataSetState::dsSetKey);
    table->FieldByName("Codigo")->SetAsInteger(20);
    EXPECT_EQ(DatabaseErrorOf([&] { table->FieldByName("Nome")->SetAsString("x"); }),
              "Field 'Nome' is not in the current index");
    table->SetKeyFieldCount(1);
    // In the key state Post keeps the key and writes no row; GotoKey then searches with it.
    table->Post();
    ASSERT_TRUE(table->GotoKey());
    EXPECT_EQ(Code(), 20);

    // A cancelled edit of the key leaves it as it was.
    table->EditKey();
    EXPECT_EQ(table->FieldByName("Codigo")->AsInteger(), 20);
    table->FieldByName("Codigo")->SetAsInteger(60);
    table->Cancel();
    // Moving to code 10 first makes the check mean something: the search has to travel to 20 by
    // the restored key, where a kept 60 would lead to code 60.
    table->First();
    ASSERT_TRUE(table->GotoKey());
    EXPECT_EQ(Code(), 20);
}

TEST_F(TableKeysTest, RangesAppliedOnceCancelledAndDroppedByAnIndexSwitch) {
    table->SetRange({Variant(20)}, {Variant(40)});
    EXPECT_TRUE(table->Ranged());
    EXPECT_EQ(Code(), 20);
    // The count covers the rows inside the range, both ends included, and not the six of the
    // table.
    EXPECT_EQ(table->RecordCount(), 3);
    EXPECT_EQ(AllCodes(*table), (std::vector<int32_t>{20, 30, 40}));

    // The same range again is not set again: the position stays.
    table->First();
    table->Next();
    table->SetRange({Variant(20)}, {Variant(40)});
    EXPECT_EQ(Code(), 30);

    // Cancelling keeps the current record, 30, while the rows outside the range become reachable
    // again.
    table->CancelRange();
    EXPECT_FALSE(table->Ranged());
    EXPECT_EQ(Code(), 30);
    EXPECT_EQ(AllCodes(*table), (std::vector<int32_t>{10, 20, 30, 40, 50, 60}));

    // An open end: only the start key was written.
    table->SetRangeStart();
    // No row has 35, so the range begins at the next key, 40. ApplyRange leaves the table on that
    // row, and the codes can be read without First.
    table->FieldByName("Codigo")->SetAsInteger(35);
    table->Post();
    table->SetRangeEnd();
    table->Post();
    table->ApplyRange();
    EXPECT_EQ(CodesFromHere(*table), (std::vector<int32_t>{40, 50, 60}));
    // The edit form starts from the key already there, and the end key is not touched, so the
    // range stays open above 50.
    table->EditRangeStart();
    table->FieldByName("Codigo")->SetAsInteger(50);
    table->Post();
    table->ApplyRange();
    EXPECT_EQ(CodesFromHere(*table), (std::vector<int32_t>{50, 60}));

    // A range on the first field of a two-field index; a switch drops it.
    table->SetIndexFieldNames("Veiculo");
    EXPECT_FALSE(table->Ranged());
    // The index was chosen by its leading field alone, and the range gives just that field: each
    // row of vehicle 2 belongs to it, whatever its km.
    table->SetRange({Variant(2)}, {Variant(2)});
    EXPECT_EQ(AllCodes(*table), (std::vector<int32_t>{40, 50, 60}));
    table->SetIndexName("");
    EXPECT_FALSE(table->Ranged());
    EXPECT_EQ(table->RecordCount(), 6);
}

TEST_F(TableKeysTest, ChangesKeepTheOrderAndTheCount) {
    table->SetIndexName("PorVeiculo");
    // This is code 60, last in the index. Its new key (1, 50) sorts ahead of (1, 100), so the row
    // moves to the front while it stays the current record.
    ASSERT_TRUE(table->FindKey({Variant(2), Variant(900)}));
    table->Edit();
    table->FieldByName("Veiculo")->SetAsInteger(1);
    table->FieldByName("Km")->SetAsInteger(50);
    table->Post();
    EXPECT_EQ(Code(), 60);
    EXPECT_EQ(AllCodes(*table), (std::vector<int32_t>{60, 10, 20, 30, 40, 50}));
    ASSERT_TRUE(table->FindKey({Variant(1), Variant(100)}));
    // After the deletion of code 10 the record that followed it, (1, 200) with code 20, becomes
    // current.
    table->Delete();
    EXPECT_EQ(Code(), 20);
    EXPECT_EQ(table->RecordCount(), 5);
}

TEST_F(TableKeysTest, ADetailFollowsItsMaster) {
    CreateEngineTable(Directory(), "Veiculos",
                      {EngineField("Codigo", dtInteger), EngineField("Placa", dtString, 8)},
                      {EngineIndex("", {1}, {.Unique = true})});
    auto master = Table("Veiculos");
    master->Open();
    for (int32_t code : {1, 2, 3}) {
        master->Append();
        master->FieldByName("Codigo")->SetAsInteger(code);
        master->Post();
    }
    table->Close();
    TDataSource source;
    source.SetDataSet(master.get());
    // The master's fields are matched to the index fields by position, not by name: the master's
    // Codigo supplies the detail's Veiculo.
    table->SetIndexFieldNames("Veiculo");
    table->SetMasterSource(&source);
    table->SetMasterFields("Codigo");
    master->First();
    table->Open();
    EXPECT_EQ(AllCodes(*table), (std::vector<int32_t>{10, 20, 30}));
    // Nothing is called on the detail between the two reads; the master's move alone changes its
    // range from vehicle 1 to vehicle 2. Vehicle 3 has no fuellings, so the next move leaves it
    // empty.
    master->Next();
    EXPECT_EQ(AllCodes(*table), (std::vector<int32_t>{40, 50, 60}));
    master->Next();
    EXPECT_TRUE(table->IsEmpty());

    // A new detail row takes the master's key.
    table->Append();
    // Veiculo is left unset on purpose; the value 3 read after Post can come from the master
    // alone.
    table->FieldByName("Codigo")->SetAsInteger(70);
    table->FieldByName("Km")->SetAsInteger(10);
    table->Post();
    EXPECT_EQ(table->FieldByName("Veiculo")->AsInteger(), 3);
    master->First();
    EXPECT_EQ(table->RecordCount(), 3);
    master->Last();
    EXPECT_EQ(AllCodes(*table), (std::vector<int32_t>{70}));

    EXPECT_EQ(DatabaseErrorOf([&] {
                  TDataSource own;
                  own.SetDataSet(table.get());
                  table->SetMasterSource(&own);
              }),
              "Circular data links are not allowed");
    // The link is cut while source, a local of this test, still exists, since the fixture's table
    // outlives it. Without a master the range is gone: six rows and the new one make 7.
    table->SetMasterSource(nullptr);
    EXPECT_EQ(table->RecordCount(), 7);
}

TEST_F(TableKeysTest, GotoCurrentFollowsAnotherTableOfTheSameFile) {
    auto other = Table("Abast");
    other->SetIndexName("PorVeiculo");
    other->Open();
    ASSERT_TRUE(other->FindKey({Variant(2), Variant(150)}));
    // The two tables are ordered by different indexes, so it is the record that is carried over
    // and not the key it was found by.
    table->GotoCurrent(*other);
    EXPECT_EQ(Code(), 50);
    table->Next();
    EXPECT_EQ(Code(), 60);
    auto stranger = Table("Outra");
    CreateEngineTable(Directory(), "Outra", {EngineField("Codigo", dtInteger)});
    stranger->Open();
    EXPECT_EQ(DatabaseErrorOf([&] { table->GotoCurrent(*stranger); }),
              "Source and destination tables are incompatible");
}

// The record edited by another process: the parent cannot edit it until the
// child posts, and then sees the child's value.
TEST(TablePessimisticLockTest, AnotherProcessHoldsTheRecordUntilItPosts) {
    testing::TempFolder folder;
    TComponentsStart start;
    // Callers connect before they open the table, which finds the database by the name "Frota".
    // Locals are destroyed in reverse order, so the table goes before its database.
    auto connect = [&] {
        auto database = std::make_unique<TVELQORDatabase>();
        database->SetDatabaseName("Frota");
        database->SetDirectory(folder.Path());
        database->Open();
        return database;
    };
    auto openTable = [] {
        auto table = std::make_unique<TVELQORTable>();
        table->SetDatabaseName("Frota");
        table->SetTableName("Abast");
        table->Open();
        return table;
    };
    {
        // This connection ends with the block, before the fork, so parent and child each open the
        // database for themselves.
        auto database = connect();
        CreateFuellings(*database->Handle());
        auto table = openTable();
        AddFuelling(*table, 1, 1, 100);
        AddFuelling(*table, 2, 1, 200);
    }
    // One pipe for each direction, made before the fork so that both processes hold them. The
    // signals fix the order of the steps, so the test does not depend on timing.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Stays 1 unless the last step is reached. A failed assertion in the child would not be
        // seen by the parent's test run, so the exit status carries the outcome.
        int result = 1;
        try {
            auto database = connect();
            auto table = openTable();
            if (table->FindKey({Variant(1)})) {
                table->Edit();
                table->FieldByName("Nome")->SetAsString("do filho");
                // The record is now held in edit. The child waits with its change unposted until
                // the parent has been refused.
                Signal(toParent[1]);
                Await(toChild[0]);
                table->Post();
                Signal(toParent[1]);
                Await(toChild[0]);
                result = 0;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        }
        ::_exit(result);
    }
    ASSERT_TRUE(Await(toParent[0]));
    {
        auto database = connect();
        GlobalSession()->SetLockWaitTime(10);
        auto table = openTable();
        ASSERT_TRUE(table->FindKey({Variant(1)}));
        // The refusal comes at Edit and not at Post, and it leaves the table browsing, so the same
        // object can try again later.
        const EVELQOREngineError locked = EngineErrorOf([&] { table->Edit(); });
        EXPECT_EQ(locked.ErrorCode, 10258);
        EXPECT_NE(std::string(locked.what()).find("Abast"), std::string::npos) << locked.what();
        EXPECT_EQ(table->State(), TDataSetState::dsBrowse);
        Signal(toChild[1]);
        ASSERT_TRUE(Await(toParent[0]));
        // The parent read this record before the child posted, so it has to be read again to show
        // the child's value.
        table->Refresh();
        EXPECT_EQ(table->FieldByName("Nome")->AsString(), "do filho");
        table->Edit();
        table->FieldByName("Nome")->SetAsString("do pai");
        table->Post();
        Signal(toChild[1]);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);
}

} // namespace
} // namespace velqor
