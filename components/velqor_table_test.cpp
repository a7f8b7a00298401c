// The table component over the real engine: rows of every type changed
// through fields and read back after a reopen, record IDs and hashes, a
// read that finds no current record, failed opens, definitions read from
// the table, the database held only while needed, and table names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "components/test_tables.h"
#include "engine/support/field_types.h"
#include "platform/data/data_source.h"

namespace velqor {
namespace {

using testing::CreateEngineTable;
using testing::DatabaseErrorOf;
using testing::EngineErrorOf;
using testing::EngineField;
using testing::EngineIndex;

// The vector takes its length from the string, so zero bytes inside Text are kept. That matters
// for the first row's Bytes value, which starts with one.
std::vector<uint8_t> Bytes(const std::string& Text) {
    return {Text.begin(), Text.end()};
}

// Each test gets a fresh fixture and so a newly created, empty table "Tudo". Write and Expect are
// a pair: a field added to one needs its counterpart in the other, and the table definition below
// must hold it too.
class TableRowsTest : public testing::TableTest {
  protected:
    TableRowsTest() {
        // The single index is unnamed, unique and on field 1, so FindKey with one value looks up
        // Codigo and two rows with the same Codigo cannot both be posted. Later tests count on
        // exactly these 16 fields.
        CreateEngineTable(
            Directory(), "Tudo",
            {EngineField("Codigo", dtInteger), EngineField("Texto", dtString, 30),
             EngineField("Data", dtDate), EngineField("Hora", dtTime), EngineField("Momento", dtTimeStamp),
             EngineField("Logico", dtBoolean), EngineField("Pequeno", dtSmallInt),
             EngineField("Palavra", dtWord), EngineField("Grande", dtLargeInt), EngineField("Valor", dtFloat),
             EngineField("Dinheiro", dtFloat, 0, fsMoney), EngineField("Numero", dtBCD, 0, 0, 2),
             EngineField("Bytes", dtBytes, 4), EngineField("VarBytes", dtVarBytes, 6),
             EngineField("Memo", dtBlob, 0, fsMemo), EngineField("Blob", dtBlob)},
            {EngineIndex("", {1}, {.Unique = true})});
    }

    // A time is a fraction of a day: 13:45:10 is 49510 seconds, and 49510 / 86400 is about
    // 0.57303.
    static constexpr double Hora = (13 * 3600 + 45 * 60 + 10) / 86400.0;

    // Holds only the values that differ between rows. Hora, Palavra, Numero and VarBytes are the
    // same in every row and are written as constants in both Write and Expect.
    struct TRow {
        int32_t Codigo;
        std::string Texto;
        double Data;
        double Momento;
        bool Logico;
        int32_t Pequeno;
        int64_t Grande;
        double Valor;
        int64_t Dinheiro;
        std::string Bytes;
        std::string Memo;
        std::string Blob;
    };

    // Only fills the fields of the record being appended or edited. The caller must have called
    // Append or Edit before, and must Post afterwards.
    static void Write(TVELQORTable& T, const TRow& R) {
        T.FieldByName("Codigo")->SetAsInteger(R.Codigo);
        T.FieldByName("Texto")->SetAsString(R.Texto);
        T.FieldByName("Data")->SetAsDateTime(R.Data);
        T.FieldByName("Hora")->SetAsDateTime(Hora);
        T.FieldByName("Momento")->SetAsDateTime(R.Momento);
        T.FieldByName("Logico")->SetAsBoolean(R.Logico);
        T.FieldByName("Pequeno")->SetAsInteger(R.Pequeno);
        // 65000 is above 32767, the largest signed 16-bit value, so a field read back as signed
        // would give -536 instead.
        T.FieldByName("Palavra")->SetAsInteger(65000);
        T.FieldByName("Grande")->SetAsLargeInt(R.Grande);
        T.FieldByName("Valor")->SetAsFloat(R.Valor);
        T.FieldByName("Dinheiro")->SetAsCurrency(R.Dinheiro);
        // Set and compared as text, with as many decimals as the field is defined with, so no
        // binary rounding enters the comparison.
        T.FieldByName("Numero")->SetAsString("-1234.56");
        T.FieldByName("Bytes")->SetValue(Variant::FromBytes(Bytes(R.Bytes)));
        // Two bytes go into a field declared with 6. Reading back exactly two shows that the
        // stored length is kept rather than padding returned.
        T.FieldByName("VarBytes")->SetValue(Variant::FromBytes(Bytes("ab")));
        T.FieldByName("Memo")->SetAsString(R.Memo);
        T.FieldByName("Blob")->SetAsString(R.Blob);
    }

    // Checks whatever record is current, so the caller must position the table first. The trace
    // adds the row's Codigo to each failure, which tells rows apart when this runs in a loop.
    static void Expect(TVELQORTable& T, const TRow& R) {
        SCOPED_TRACE(R.Codigo);
        EXPECT_EQ(T.FieldByName("Codigo")->AsInteger(), R.Codigo);
        EXPECT_EQ(T.FieldByName("Texto")->AsString(), R.Texto);
        EXPECT_DOUBLE_EQ(T.FieldByName("Data")->AsDateTime(), R.Data);
        // The time is not an exact binary fraction, so a tolerance is used: 1e-9 of a day is under
        // 0.1 milliseconds.
        EXPECT_NEAR(T.FieldByName("Hora")->AsDateTime(), Hora, 1e-9);
        EXPECT_DOUBLE_EQ(T.FieldByName("Momento")->AsDateTime(), R.Momento);
        EXPECT_EQ(T.FieldByName("Logico")->AsBoolean(), R.Logico);
        EXPECT_EQ(T.FieldByName("Pequeno")->AsInteger(), R.Pequeno);
        EXPECT_EQ(T.FieldByName("Palavra")->AsInteger(), 65000);
        EXPECT_EQ(T.FieldByName("Grande")->AsLargeInt(), R.Grande);
        EXPECT_DOUBLE_EQ(T.FieldByName("Valor")->AsFloat(), R.Valor);
        EXPECT_EQ(T.FieldByName("Dinheiro")->AsCurrency(), R.Dinheiro);
        EXPECT_EQ(T.FieldByName("Numero")->AsString(), "-1234.56");
        EXPECT_EQ(T.FieldByName("Bytes")->Value().AsBytes(), Bytes(R.Bytes));
        EXPECT_EQ(T.FieldByName("VarBytes")->Value().AsBytes(), Bytes("ab"));
        EXPECT_EQ(T.FieldByName("Memo")->AsString(), R.Memo);
        EXPECT_EQ(T.FieldByName("Blob")->AsString(), R.Blob);
    }
};

TEST_F(TableRowsTest, RowsOfEveryTypeSurviveAppendEditCancelDeleteAndReopen) {
    const std::string big(5000, 'x');
    // The rows cover edge values: a character byte above 127, a number beyond 32 bits (1LL << 40),
    // negatives, zeros, an empty memo and an empty blob. The first Bytes value needs its explicit
    // length of 4, since a string built from the bare literal would end at the leading zero byte.
    std::vector<TRow> rows = {
        {1, "Troca de \xD3leo", 45000, 45000.5, true, -7, 1LL << 40, 3.25, 123456789,
         std::string("\0\1\2\3", 4), "linha um\r\nlinha dois", big},
        {2, "Gasolina", 45001, 45001.25, false, 300, -5, -0.5, -10000, "wxyz", "", "b"},
        {3, "Diesel", 40000, 40000.75, true, 0, 0, 0, 0, "1234", "m", ""},
    };
    auto table = Table("Tudo");
    table->Open();
    for (const TRow& row : rows) {
        table->Append();
        Write(*table, row);
        table->Post();
        Expect(*table, row);
    }
    EXPECT_EQ(table->RecordCount(), 3);

    // An edit posted, an edit cancelled, a deletion.
    ASSERT_TRUE(table->FindKey({Variant(2)}));
    table->Edit();
    // The expected rows are changed together with the table, so the loop after the reopen compares
    // against the edited values.
    rows[1].Texto = "Etanol";
    rows[1].Memo = "novo memo";
    rows[1].Blob = big + "y";
    table->FieldByName("Texto")->SetAsString(rows[1].Texto);
    table->FieldByName("Memo")->SetAsString(rows[1].Memo);
    table->FieldByName("Blob")->SetAsString(rows[1].Blob);
    table->Post();
    Expect(*table, rows[1]);

    ASSERT_TRUE(table->FindKey({Variant(1)}));
    table->Edit();
    table->FieldByName("Texto")->SetAsString("descartado");
    table->FieldByName("Memo")->SetAsString("descartado");
    // Both a plain field and a memo were changed, so the cancel has to drop the blob text as well
    // as the record's own bytes. rows[0] was left alone and is still what is expected.
    table->Cancel();
    Expect(*table, rows[0]);

    ASSERT_TRUE(table->FindKey({Variant(3)}));
    table->Delete();
    // Codigo 3 is the last element, so this removes the same row that was deleted from the table.
    rows.pop_back();
    table->Close();

    table->Open();
    EXPECT_EQ(table->RecordCount(), 2);
    for (const TRow& row : rows) {
        ASSERT_TRUE(table->FindKey({Variant(row.Codigo)}));
        Expect(*table, row);
    }
}

// Sets three fields to zero or false and leaves others untouched. After a reopen the first group
// must not be null and the second must be, so a zero value is never taken for a missing one.
TEST_F(TableRowsTest, NullAndBlankStayApart) {
    auto table = Table("Tudo");
    table->Open();
    table->Append();
    table->FieldByName("Codigo")->SetAsInteger(1);
    table->FieldByName("Pequeno")->SetAsInteger(0);
    table->FieldByName("Logico")->SetAsBoolean(false);
    table->FieldByName("Valor")->SetAsFloat(0);
    table->Post();
    table->Close();
    table->Open();
    for (const char* name : {"Pequeno", "Logico", "Valor"})
        EXPECT_FALSE(table->FieldByName(name)->IsNull()) << name;
    for (const char* name : {"Texto", "Data", "Grande", "Numero", "Memo", "Blob"})
        EXPECT_TRUE(table->FieldByName(name)->IsNull()) << name;

    // No search is needed: the table holds one record, and it is current after the open.
    table->Edit();
    table->FieldByName("Pequeno")->Clear();
    table->FieldByName("Memo")->SetAsString("algo");
    table->Post();
    table->Edit();
    // The memo was posted with text first, so this clears a stored blob rather than one that never
    // existed. A null memo still reads as an empty string.
    table->FieldByName("Memo")->Clear();
    table->Post();
    EXPECT_TRUE(table->FieldByName("Pequeno")->IsNull());
    EXPECT_TRUE(table->FieldByName("Memo")->IsNull());
    EXPECT_EQ(table->FieldByName("Memo")->AsString(), "");
}

TEST_F(TableRowsTest, RecordIDAndRecordHash) {
    auto table = Table("Tudo");
    table->Open();
    std::vector<std::string> hashes;
    for (int32_t i = 1; i <= 3; ++i) {
        table->Append();
        table->FieldByName("Codigo")->SetAsInteger(i);
        table->FieldByName("Texto")->SetAsString("linha " + std::to_string(i));
        table->Post();
        // The ID matches i only because the rows are appended in order to an empty table; it is
        // not taken from Codigo.
        EXPECT_EQ(table->RecordID(), i);
        const std::string hash = table->RecordHash();
        EXPECT_EQ(hash.size(), 32u);
        EXPECT_EQ(hash.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hash;
        hashes.push_back(hash);
    }
    EXPECT_NE(hashes[0], hashes[1]);
    ASSERT_TRUE(table->FindKey({Variant(2)}));
    EXPECT_EQ(table->RecordID(), 2);
    // Going back to an unchanged record must give the same hash. The edit below then changes the
    // hash but leaves the record ID as it was.
    EXPECT_EQ(table->RecordHash(), hashes[1]);
    table->Edit();
    table->FieldByName("Texto")->SetAsString("mudou");
    table->Post();
    EXPECT_EQ(table->RecordID(), 2);
    EXPECT_NE(table->RecordHash(), hashes[1]);
}

// Exposes the record fetch, to read with and without the check.
class FetchingTable : public TVELQORTable {
  public:
    using TVELQORTable::TVELQORTable;
    // Hands back the raw result of the fetch, which lets a test tell an error result from a raised
    // exception.
    TGetResult Fetch(TGetMode Mode, bool DoCheck) { return GetRecord(TempBuffer(), Mode, DoCheck); }
};

TEST_F(TableRowsTest, AReadWithoutCurrentRecordRaisesOnlyWhenChecked) {
    FetchingTable table;
    table.SetDatabaseName("Frota");
    table.SetTableName("Tudo");
    table.Open();
    // An empty table has no current record.
    EXPECT_EQ(table.Fetch(TGetMode::gmCurrent, false), TGetResult::grError);
    // The same read as above, now checked: the missing record is raised as an engine error instead
    // of being returned as grError.
    EXPECT_EQ(EngineErrorOf([&] { table.Fetch(TGetMode::gmCurrent, true); }).ErrorCode, 8709);
    for (int32_t i = 1; i <= 2; ++i) {
        table.Append();
        table.FieldByName("Codigo")->SetAsInteger(i);
        table.Post();
    }
    table.Last();
    // Running past either end is a normal result even with the check on, so neither this call nor
    // the gmPrior one below raises.
    EXPECT_EQ(table.Fetch(TGetMode::gmNext, true), TGetResult::grEOF);
    table.First();
    EXPECT_EQ(table.Fetch(TGetMode::gmPrior, true), TGetResult::grBOF);
}

TEST_F(TableRowsTest, CopyOnAppendStartsWithTheCurrentValues) {
    auto table = Table("Tudo");
    table->Open();
    table->Append();
    table->FieldByName("Codigo")->SetAsInteger(1);
    table->FieldByName("Texto")->SetAsString("modelo");
    table->FieldByName("Memo")->SetAsString("memo modelo");
    table->Post();
    table->SetCopyOnAppend(true);
    table->Append();
    EXPECT_EQ(table->FieldByName("Texto")->AsString(), "modelo");
    EXPECT_EQ(table->FieldByName("Memo")->AsString(), "memo modelo");
    // The copy takes over Codigo 1 as well, and the unique index would refuse it, so the key must
    // be changed before the post.
    table->FieldByName("Codigo")->SetAsInteger(2);
    table->Post();
    table->Close();
    table->Open();
    // Looked up after a reopen, so the memo is shown to be stored for the second record and not
    // just copied into its edit buffer.
    ASSERT_TRUE(table->FindKey({Variant(2)}));
    EXPECT_EQ(table->FieldByName("Texto")->AsString(), "modelo");
    EXPECT_EQ(table->FieldByName("Memo")->AsString(), "memo modelo");
}

TEST_F(TableRowsTest, BookmarksCompareAndGoBack) {
    auto table = Table("Tudo");
    table->Open();
    for (int32_t i = 1; i <= 3; ++i) {
        table->Append();
        table->FieldByName("Codigo")->SetAsInteger(i);
        table->Post();
    }
    table->First();
    const TBookmark first = table->GetBookmark();
    table->Next();
    const TBookmark second = table->GetBookmark();
    EXPECT_EQ(table->CompareBookmarks(first, second), -1);
    EXPECT_EQ(table->CompareBookmarks(second, first), 1);
    EXPECT_EQ(table->CompareBookmarks(first, first), 0);
    // An empty bookmark orders after a real one, and two empty ones are equal.
    EXPECT_EQ(table->CompareBookmarks(first, {}), -1);
    EXPECT_EQ(table->CompareBookmarks({}, first), 1);
    EXPECT_EQ(table->CompareBookmarks({}, {}), 0);
    table->Last();
    table->GotoBookmark(first);
    EXPECT_EQ(table->FieldByName("Codigo")->AsInteger(), 1);
    table->Next();
    EXPECT_EQ(table->FieldByName("Codigo")->AsInteger(), 2);
    // The table stands on record 2 here, the one that second marks, so only that bookmark loses
    // its record.
    table->Delete();
    EXPECT_FALSE(table->BookmarkValid(second));
    EXPECT_TRUE(table->BookmarkValid(first));
}

TEST_F(TableRowsTest, ReadSizesKeepTheirValueForNonPositiveOnes) {
    auto table = Table("Tudo");
    table->SetRemoteReadSize(10);
    table->SetRemoteReadSize(0);
    table->SetRemoteReadSize(-3);
    // The 0 and the -3 are ignored, which leaves the 10 set first.
    EXPECT_EQ(table->RemoteReadSize(), 10);
    table->SetLocalReadSize(-1);
    EXPECT_EQ(table->LocalReadSize(), 1);
}

TEST_F(TableRowsTest, FieldsFromDescriptionsAndDefinitions) {
    auto table = Table("Tudo");
    // The definitions are read without opening the table. The subtype decides the field type: a
    // float marked as money becomes ftCurrency and a blob marked as memo becomes ftMemo. For
    // Numero, Size gives the number of decimals.
    table->FieldDefs().Update();
    EXPECT_EQ(table->FieldDefs().Count(), 16);
    EXPECT_EQ(table->FieldDefs().Find("Texto")->Size(), 30);
    EXPECT_EQ(table->FieldDefs().Find("Dinheiro")->DataType(), ftCurrency);
    EXPECT_EQ(table->FieldDefs().Find("Memo")->DataType(), ftMemo);
    EXPECT_EQ(table->FieldDefs().Find("Numero")->Size(), 2);
    EXPECT_FALSE(table->StoreDefs());
    EXPECT_EQ(table->DBFlags(), 0);
    EXPECT_EQ(table->IndexPageSize(), 1024);
}

// ---- Opening ----

TEST_F(TableRowsTest, AFailedOpenLeavesTheTableClosedAndTheDatabaseFree) {
    // Without a kept connection the database stays connected only while something holds it, so a
    // hold left behind by a failed open would show up in DBFlags.
    database->SetKeepConnection(false);
    auto table = Table("Falta");
    const EVELQOREngineError missing = EngineErrorOf([&] { table->Open(); });
    EXPECT_NE(missing.ErrorCode, 0);
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->DBFlags(), 0);
    EXPECT_EQ(table->Database(), nullptr);

    table->SetTableName("");
    EXPECT_EQ(DatabaseErrorOf([&] { table->Open(); }), "Missing table name");
    EXPECT_EQ(table->DBFlags(), 0);

    table->SetTableName("Tudo");
    // Accepted while the table is closed; the missing index is reported only by Open. Once the
    // table is open, as at the end of this test, the same call raises at once.
    table->SetIndexFieldNames("Texto");
    EXPECT_EQ(DatabaseErrorOf([&] { table->Open(); }), "No index for fields 'Texto'");
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->DBFlags(), 0);
    // The same object is opened after three failures, which shows that none of them left state
    // that blocks a later open.
    table->SetIndexFieldNames("Codigo");
    table->Open();
    EXPECT_TRUE(table->Active());
    EXPECT_EQ(DatabaseErrorOf([&] { table->SetIndexFieldNames("Texto"); }), "No index for fields 'Texto'");
}

TEST_F(TableRowsTest, ExistsThenOpenHoldsTheDatabaseTwice) {
    database->SetKeepConnection(false);
    // Closed before the handlers are attached, so both counts start at zero with the database
    // disconnected.
    database->Close();
    int32_t connects = 0;
    int32_t disconnects = 0;
    database->AfterConnect = [&](TCustomConnection*) { ++connects; };
    database->AfterDisconnect = [&](TCustomConnection*) { ++disconnects; };
    auto table = Table("Tudo");
    EXPECT_TRUE(table->Exists());
    // Exists on a closed table connects for the check and disconnects again, hence one of each.
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(database->Connected());
    table->Open();
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(table->DBFlags(), 1);
    EXPECT_TRUE(table->Exists());
    // The open table already holds the connection, so Exists uses it and its release does not
    // disconnect. Only Close brings the second disconnect.
    EXPECT_EQ(connects, 2);
    table->Close();
    EXPECT_EQ(disconnects, 2);
    EXPECT_EQ(table->DBFlags(), 0);
    auto missing = Table("Falta");
    EXPECT_FALSE(missing->Exists());
}

TEST_F(TableRowsTest, AFullPathSplitsIntoDatabaseAndTable) {
    auto table = std::make_unique<TVELQORTable>();
    // No database name is set: the folder part of the path becomes DatabaseName, and the table
    // name keeps its extension. The open below shows that a folder works in place of a named
    // database.
    table->SetTableName(folder.Path() + "\\Tudo.dat");
    EXPECT_EQ(table->DatabaseName(), folder.Path());
    EXPECT_EQ(table->TableName(), "Tudo.dat");
    table->Open();
    EXPECT_EQ(table->FieldCount(), 16);
    EXPECT_EQ(DatabaseErrorOf([&] { table->SetTableName("Outra"); }),
              "Cannot perform this operation on an open dataset");
    table->Close();
}

// ---- Index definitions ----

TEST_F(TableRowsTest, IndexesAreDecodedFromTheTable) {
    // Field number 65535 in the first index comes back as the name "RecordID", while 2 and 3 come
    // back as Km and Data. The three indexes differ in their options, so each flag can be checked
    // on its own.
    CreateEngineTable(
        Directory(), "Indices",
        {EngineField("Nome", dtString, 20), EngineField("Km", dtInteger), EngineField("Data", dtDate)},
        {EngineIndex("", {65535}, {.Unique = true}), EngineIndex("PorKm", {2, 3}, {.Descending = true}),
         EngineIndex("PorNome", {1}, {.CaseInsensitive = true})});
    auto table = Table("Indices");
    EXPECT_EQ(table->GetIndexNames(), (std::vector<std::string>{"", "PorKm", "PorNome"}));
    TVELQORIndexDefs& defs = table->IndexDefs();
    EXPECT_EQ(defs[0]->Fields(), "RecordID");
    EXPECT_TRUE(defs[0]->Options().Contains(ixPrimary));
    EXPECT_TRUE(defs[0]->Options().Contains(ixUnique));
    EXPECT_EQ(defs[1]->Fields(), "Km;Data");
    // The index was made descending as a whole, so all its fields are listed as descending.
    EXPECT_EQ(defs[1]->DescFields(), "Km;Data");
    EXPECT_TRUE(defs[1]->Options().Contains(ixDescending));
    EXPECT_FALSE(defs[1]->Options().Contains(ixPrimary));
    EXPECT_TRUE(defs[2]->Options().Contains(ixCaseInsensitive));
    // Matches regardless of case, and on the leading field alone: the index found covers Km and
    // Data.
    EXPECT_EQ(defs.GetIndexForFields("km", false)->Name(), "PorKm");
    EXPECT_EQ(table->DBFlags(), 0);

    table->Open();
    // The primary index is active after the open. Its one key is the record ID, which has no field
    // object, so position 0 cannot be accessed and position 1 is out of range.
    EXPECT_EQ(DatabaseErrorOf([&] { table->IndexFields(0); }), "Cannot access index field 'RecordID'");
    EXPECT_EQ(DatabaseErrorOf([&] { table->IndexFields(1); }), "Field index out of range");
    table->SetIndexName("PorKm");
    EXPECT_EQ(table->IndexFieldCount(), 2);
    EXPECT_EQ(table->IndexFields(1)->FieldName(), "Data");
    EXPECT_EQ(table->IndexName(), "PorKm");
    // Choosing an index by name leaves the field-names property empty; it does not list the fields
    // of the chosen index.
    EXPECT_EQ(table->IndexFieldNames(), "");
}

} // namespace
} // namespace velqor
