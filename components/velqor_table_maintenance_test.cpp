// Table maintenance through the table component over the real engine:
// creating and altering tables from the component's definitions, the
// fixed room of the definition arrays, adding and deleting indexes, the
// reindex a damaged table goes through, the whole-table operations, the
// open and closed requirements, and semaphores held by another process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "components/test_tables.h"
#include "engine/support/test_random_count.h"
#include "platform/data/dataset_messages.h"

namespace velqor {
namespace {

using testing::Await;
using testing::DatabaseErrorOf;
using testing::EngineErrorOf;
using testing::Signal;

// Builds on the shared table fixture, whose Table(Name) hands out a new component for a table by
// name. The tests use that to change a table through one component and read the result back
// through a second one, which holds none of the first one's definitions. Defined only fills in
// definitions, MakeFilled also creates the table and its rows, and the two Codes overloads turn an
// order of rows into a list to compare.
class TableMaintenanceTest : public testing::TableTest {
  protected:
    // Codigo (integer, required) and Nome (30 characters), no indexes yet.
    std::unique_ptr<TVELQORTable> Defined(const std::string& Name) {
        // Nothing reaches the engine here: the caller may still add index definitions or settings
        // before it calls CreateTable itself.
        auto table = Table(Name);
        TVELQORFieldDefValues required;
        required.Required = true;
        table->FieldDefs().Add("Codigo", ftInteger, required);
        TVELQORFieldDefValues nome;
        nome.Size = 30;
        table->FieldDefs().Add("Nome", ftString, nome);
        return table;
    }

    // A table with the primary index on Codigo, "ByNome" on Nome, and rows.
    void MakeFilled(const std::string& Name, const std::vector<std::pair<int32_t, std::string>>& Rows) {
        // Works through a component of its own and closes it before returning, so the caller can
        // alter, verify or open the table exclusively through another one. Row order in the
        // arguments is only the order of posting; reads see the order of the index in use.
        auto table = Defined(Name);
        table->IndexDefs().Add("", "Codigo", {ixPrimary, ixUnique});
        table->IndexDefs().Add("ByNome", "Nome", {});
        table->CreateTable();
        table->Open();
        for (const auto& [codigo, nome] : Rows) {
            table->Append();
            table->FieldByName("Codigo")->SetAsInteger(codigo);
            table->FieldByName("Nome")->SetAsString(nome);
            table->Post();
        }
        table->Close();
    }

    // Follows whatever index is in force on the given table, so the same call checks different
    // orders. It leaves the cursor at Eof: a caller that reads fields afterwards must first move
    // to a row, as the AlterTable test does with First().
    std::vector<int32_t> Codes(TVELQORTable& Table) {
        std::vector<int32_t> codes;
        for (Table.First(); !Table.Eof(); Table.Next())
            codes.push_back(Table.FieldByName("Codigo")->AsInteger());
        return codes;
    }

    // Opens a separate component that goes away on return, so the caller's own table is neither
    // opened nor moved. The index name is set before Open; left empty, the rows come in Codigo
    // order for tables made by MakeFilled.
    std::vector<int32_t> Codes(const std::string& Name, const std::string& IndexName = {}) {
        auto table = Table(Name);
        table->SetIndexName(IndexName);
        table->Open();
        return Codes(*table);
    }

    // Matches on the stem and the extension, so it does not depend on the folder's path. When no
    // entry matches it returns an empty string, which the caller has to check before it removes
    // the file.
    std::string IndexFile(const std::string& Name) {
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.path().stem() == Name && entry.path().extension() == ".idx")
                return entry.path().string();
        return {};
    }
};

// The primary index is added second on purpose. CreateTable has to reorder the component's own
// definitions, seen in the first expectation, and the created table has to list them in the same
// order, seen through the second component.
TEST_F(TableMaintenanceTest, CreateTableMovesTheOnePrimaryIndexFirst) {
    auto table = Defined("Veiculos");
    table->IndexDefs().Add("ByNome", "Nome", {ixCaseInsensitive});
    table->IndexDefs().Add("", "Codigo", {ixPrimary, ixUnique});
    table->CreateTable();
    EXPECT_TRUE(table->IndexDefs()[0]->Options().Contains(ixPrimary));

    // This component starts with no definitions, so everything Update fills in comes from the
    // table as created and not from what was typed above.
    auto read = Table("Veiculos");
    read->IndexDefs().Update();
    ASSERT_EQ(read->IndexDefs().Count(), 2);
    EXPECT_TRUE(read->IndexDefs()[0]->Options().Contains(ixPrimary));
    EXPECT_TRUE(read->IndexDefs()[0]->Options().Contains(ixUnique));
    EXPECT_EQ(read->IndexDefs()[0]->Fields(), "Codigo");
    EXPECT_EQ(read->IndexDefs()[1]->Name(), "ByNome");
    EXPECT_TRUE(read->IndexDefs()[1]->Options().Contains(ixCaseInsensitive));
    read->FieldDefs().Update();
    ASSERT_EQ(read->FieldDefs().Count(), 2);
    EXPECT_EQ(read->FieldDefs()[0]->FieldNo(), 1);
    EXPECT_TRUE(read->FieldDefs()[0]->Required());
    EXPECT_EQ(read->FieldDefs()[1]->Size(), 30);
}

// A round trip through the engine: each field type is created with its size, read back by another
// component, and compared at the same position. Fields are named by their place in the list, so F0
// is the ftString of 25, F4 the ftInteger, F12 the ftTime and F17 the ftMemo. Inserting a case in
// the middle shifts these names and the indexes built on them.
TEST_F(TableMaintenanceTest, FieldAndIndexDefinitionsComeBackAsTheyWereEncoded) {
    struct TCase {
        TFieldType Type;
        int32_t Size;
    };
    const std::vector<TCase> cases = {
        {ftString, 25},  {ftFixedChar, 3}, {ftGuid, 38},   {ftSmallint, 0}, {ftInteger, 0},
        {ftAutoInc, 0},  {ftWord, 0},      {ftBoolean, 0}, {ftFloat, 0},    {ftCurrency, 0},
        {ftBCD, 2},      {ftDate, 0},      {ftTime, 0},    {ftDateTime, 0}, {ftBytes, 8},
        {ftVarBytes, 9}, {ftBlob, 0},      {ftMemo, 0},    {ftGraphic, 0},  {ftLargeint, 0},
    };
    auto table = Table("Tipos");
    for (size_t i = 0; i < cases.size(); ++i) {
        TVELQORFieldDefValues values;
        values.Size = cases[i].Size;
        table->FieldDefs().Add("F" + std::to_string(i), cases[i].Type, values);
    }
    // The remaining attributes go on single fields after Add, through the definition that Find
    // returns.
    TVELQORFieldDef* described = table->FieldDefs().Find("F0");
    described->SetDefaultValue("abc");
    described->SetMinValue("a");
    described->SetMaxValue("zzz");
    // Longer than a description can be: 150 characters go in and exactly 100 come back below, so
    // the text is cut rather than refused.
    described->SetDescription(std::string(150, 'd'));
    described->SetCharCase(fcUpperCase);
    table->FieldDefs().Find("F17")->SetCompression(6);
    table->IndexDefs().Add("", "F4", {ixPrimary, ixUnique});
    // Mixes what a definition can carry: a key field that is no entry of the field definitions
    // (RecordID), a descending part on F12 alone, full compression, and a last argument that comes
    // back as NoKeyStatistics.
    table->IndexDefs().Add("Mista", "F0;F12;RecordID", {ixCaseInsensitive}, "F12", icFull, true);
    table->CreateTable();

    auto read = Table("Tipos");
    read->FieldDefs().Update();
    ASSERT_EQ(read->FieldDefs().Count(), static_cast<int32_t>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const TVELQORFieldDef& field = *read->FieldDefs()[static_cast<int32_t>(i)];
        // Field numbers start at 1 while definitions are indexed from 0, so the field at position
        // 4 must report number 5.
        EXPECT_EQ(field.FieldNo(), static_cast<int32_t>(i + 1));
        EXPECT_EQ(field.DataType(), cases[i].Type);
        EXPECT_EQ(field.Size(), cases[i].Size);
    }
    const TVELQORFieldDef& first = *read->FieldDefs()[0];
    EXPECT_EQ(first.DefaultValue(), "abc");
    EXPECT_EQ(first.MinValue(), "a");
    EXPECT_EQ(first.MaxValue(), "zzz");
    EXPECT_EQ(first.Description(), std::string(100, 'd'));
    EXPECT_EQ(first.CharCase(), fcUpperCase);
    EXPECT_EQ(read->FieldDefs()[17]->Compression(), 6);

    read->IndexDefs().Update();
    ASSERT_EQ(read->IndexDefs().Count(), 2);
    const TVELQORIndexDef& mixed = *read->IndexDefs().Find("Mista");
    EXPECT_EQ(mixed.Fields(), "F0;F12;RecordID");
    EXPECT_EQ(mixed.DescFields(), "F12");
    EXPECT_TRUE(mixed.Options().Contains(ixCaseInsensitive));
    EXPECT_FALSE(mixed.Options().Contains(ixUnique));
    EXPECT_EQ(mixed.Compression(), icFull);
    EXPECT_TRUE(mixed.NoKeyStatistics());
    // F0 exists and Nenhum does not, so the message has to name the missing field and not the
    // whole list or its first entry.
    EXPECT_EQ(DatabaseErrorOf([&] { read->AddIndex("Falta", "F0;Nenhum", {}); }), "Field 'Nenhum' not found");
}

// With no index definitions at all, one primary index still appears in the created table. The row
// posted afterwards shows the table is usable as it stands; it sets Codigo because that field is
// required, and leaves Nome alone.
TEST_F(TableMaintenanceTest, CreateTableWithoutIndexesGetsTheAutomaticPrimaryIndex) {
    auto table = Defined("Solta");
    table->CreateTable();
    auto read = Table("Solta");
    read->IndexDefs().Update();
    ASSERT_EQ(read->IndexDefs().Count(), 1);
    EXPECT_TRUE(read->IndexDefs()[0]->Options().Contains(ixPrimary));
    read->Open();
    read->Append();
    read->FieldByName("Codigo")->SetAsInteger(7);
    read->Post();
    EXPECT_EQ(read->RecordCount(), 1);
}

TEST_F(TableMaintenanceTest, WithoutTableDefinitionsCreateTableTakesTheFrameworkDefinitions) {
    auto table = Table("Simples");
    // The qualified call reaches the base class's own list. The plain table->FieldDefs() is a
    // different collection, which stays empty here, and that is what makes CreateTable turn to
    // these definitions.
    table->TDataSet::FieldDefs().Add("Codigo", ftInteger, 0, true);
    table->TDataSet::FieldDefs().Add("Nome", ftString, 12);
    table->CreateTable();
    auto read = Table("Simples");
    read->FieldDefs().Update();
    ASSERT_EQ(read->FieldDefs().Count(), 2);
    // The required flag given as the fourth argument of the framework's Add has to survive the
    // conversion, as does the size of 12 on Nome.
    EXPECT_TRUE(read->FieldDefs()[0]->Required());
    EXPECT_EQ(read->FieldDefs()[1]->Name(), "Nome");
    EXPECT_EQ(read->FieldDefs()[1]->Size(), 12);
}

TEST_F(TableMaintenanceTest, CreateTableTakesTheTableSettingsAndTheTextIndexFields) {
    auto table = Defined("Texto");
    TVELQORTableSettings settings;
    settings.Description = "Notas";
    settings.UserMajorVersion = 3;
    settings.IndexPageSize = 2048;
    settings.TextIndexFields = "Nome";
    table->CreateTable(settings);
    // These getters are read while the component is still closed, so the settings must be
    // available without opening the table.
    EXPECT_EQ(table->Description(), "Notas");
    EXPECT_EQ(table->UserMajorVersion(), 3);
    EXPECT_EQ(table->IndexPageSize(), 2048);
    table->Open();
    // Asks the engine's handle directly, which is why the table is opened first. The entry is
    // identified by its name, and its single key field is 2, the field number of Nome, since
    // Codigo has number 1.
    const TIndexDefinition& text = table->Handle()->GetIndexDefinition(31);
    EXPECT_EQ(text.IndexName, "Sys Text");
    ASSERT_EQ(text.KeyFieldCount, 1);
    EXPECT_EQ(text.KeyFields[0], 2);
}

TEST_F(TableMaintenanceTest, ASecondPrimaryIndexIsRefusedWhereverItStands) {
    // Each inner list says which of three indexes is primary. In the first the surplus one stands
    // last behind an ordinary index; in the second the leading index is not primary, so a check
    // that looked only at the first definition would miss it.
    const std::vector<std::vector<bool>> cases = {{true, false, true}, {false, true, true}};
    for (const std::vector<bool>& primaries : cases) {
        auto table = Defined("Dupla");
        for (size_t i = 0; i < primaries.size(); ++i) {
            TIndexOptions options;
            if (primaries[i]) options.Include(ixPrimary);
            table->IndexDefs().Add("I" + std::to_string(i), i % 2 ? "Nome" : "Codigo", options);
        }
        // The refusal must leave no table behind and the flags back at 0. The second case reuses
        // the name Dupla, so it also depends on the first having created nothing.
        EXPECT_EQ(DatabaseErrorOf([&] { table->CreateTable(); }), "Only one primary index allowed per table");
        EXPECT_FALSE(table->Exists());
        EXPECT_EQ(table->DBFlags(), 0);
    }
}

// Each case goes one past a limit: 1025 fields against 1024, 32 indexes against 31, 129 key fields
// against 128. Without a primary definition the index limit is 30, because the automatic primary
// index takes one place as well, so 31 ordinary indexes are already too many.
TEST_F(TableMaintenanceTest, DefinitionsBeyondTheFixedRoomAreRefusedBeforeTheEngine) {
    struct TCase {
        const char* Label;
        int32_t Fields;
        int32_t Indexes;
        bool Primary;
        int32_t KeyFields;
        std::string Message;
    };
    const std::vector<TCase> cases = {
        {"fields", 1025, 0, false, 1, "Table 'Grande' cannot have more than 1024 field definitions"},
        {"indexes with primary", 40, 32, true, 1,
         "Table 'Grande' cannot have more than 31 index definitions"},
        {"indexes without primary", 40, 31, false, 1,
         "Table 'Grande' cannot have more than 30 index definitions"},
        {"key fields", 130, 1, false, 129,
         "Index 'Largo' of table 'Grande' cannot have more than 128 key fields"},
    };
    // All cases share the table name Grande, which works because none of them gets as far as
    // creating it; Exists is checked after each one.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        auto table = Table("Grande");
        for (int32_t i = 0; i < c.Fields; ++i)
            table->FieldDefs().Add("F" + std::to_string(i), ftSmallint);
        for (int32_t i = 0; i < c.Indexes; ++i) {
            // Builds the key list of index i. With one key field, index 5 gets "F5"; with 129 key
            // fields, index 0 gets "F0;F1;...;F128", which is why that case defines 130 fields.
            // The 40 fields of the index cases cover F0 to F31.
            std::string fields;
            for (int32_t k = 0; k < c.KeyFields; ++k)
                fields += (k ? ";F" : "F") + std::to_string(i + k);
            TIndexOptions options;
            if (c.Primary && i == 0) options.Include(ixPrimary);
            table->IndexDefs().Add(c.KeyFields > 1 ? "Largo" : "I" + std::to_string(i), fields, options);
        }
        EXPECT_EQ(DatabaseErrorOf([&] { table->CreateTable(); }), c.Message);
        EXPECT_FALSE(table->Exists());
        EXPECT_EQ(table->DBFlags(), 0);
    }
}

// The same limit on key fields, reached through AddIndex on an existing table instead of
// CreateTable. The one index name left at the end is the automatic primary index, since no index
// was defined before creation.
TEST_F(TableMaintenanceTest, AddIndexOfMoreThan128KeyFieldsIsRefusedAndTheTableKeepsItsIndexes) {
    auto table = Table("Larga");
    for (int32_t i = 0; i < 130; ++i)
        table->FieldDefs().Add("F" + std::to_string(i), ftSmallint);
    table->CreateTable();
    std::string fields;
    for (int32_t k = 0; k < 129; ++k)
        fields += (k ? ";F" : "F") + std::to_string(k);
    EXPECT_EQ(DatabaseErrorOf([&] { table->AddIndex("Largo", fields, {}); }),
              "Index 'Largo' of table 'Larga' cannot have more than 128 key fields");
    EXPECT_EQ(table->GetIndexNames().size(), 1u);
}

TEST_F(TableMaintenanceTest, AlterTableNumbersANewFieldAfterTheHighestAndKeepsTheRows) {
    MakeFilled("Frota", {{1, "um"}, {2, "dois"}});
    auto table = Table("Frota");
    // Both updates load the table's present structure into the component, so that Km is added to
    // the two existing fields and both indexes are still among the definitions when AlterTable
    // runs.
    table->FieldDefs().Update();
    table->IndexDefs().Update();
    table->FieldDefs().Add("Km", ftInteger);
    std::vector<uint16_t> progress;
    table->OnAlterProgress = [&](TComponent*, uint16_t Percent) { progress.push_back(Percent); };
    table->AlterTable({});
    // Km was added without a number. Codigo and Nome hold 1 and 2, so it gets 3, and the number is
    // written back into the component's own definition as well as into the table.
    EXPECT_EQ(table->FieldDefs()[2]->FieldNo(), 3);

    auto read = Table("Frota");
    read->Open();
    ASSERT_EQ(read->FieldCount(), 3);
    EXPECT_EQ(read->FieldByName("Km")->FieldNo(), 3);
    EXPECT_EQ(Codes(*read), (std::vector<int32_t>{1, 2}));
    // Codes has just walked to the end of the table, so the cursor goes back to the row with code
    // 1 before its fields are read. Km is null there because the row is older than the field.
    read->First();
    EXPECT_EQ(read->FieldByName("Nome")->AsString(), "um");
    EXPECT_TRUE(read->FieldByName("Km")->IsNull());
    read->IndexDefs().Update();
    EXPECT_EQ(read->IndexDefs().Count(), 2);
    EXPECT_EQ(read->IndexDefs()[1]->Name(), "ByNome");
}

// Only the option is given, with no list of descending fields. Reading the definition back shows
// both key fields listed as descending, and the order confirms it: codes 3, 2, 1. The codes are
// all different, so Nome never decides between two rows here.
TEST_F(TableMaintenanceTest, AddIndexDescendingWithoutDescFieldsMakesEveryKeyFieldDescending) {
    MakeFilled("Frota", {{1, "c"}, {2, "b"}, {3, "a"}});
    auto table = Table("Frota");
    table->AddIndex("Desc", "Codigo;Nome", {ixDescending});
    table->IndexDefs().Update();
    EXPECT_EQ(table->IndexDefs().Find("Desc")->DescFields(), "Codigo;Nome");
    EXPECT_TRUE(table->IndexDefs().Find("Desc")->Options().Contains(ixDescending));
    EXPECT_EQ(Codes("Frota", "Desc"), (std::vector<int32_t>{3, 2, 1}));
}

TEST_F(TableMaintenanceTest, IndexesChangeOnTheOpenExclusiveTable) {
    MakeFilled("Frota", {{1, "c"}, {2, "b"}, {3, "a"}});
    auto table = Table("Frota");
    // Set before Open, since the index changes below happen while this same component has the
    // table open.
    table->SetExclusive(true);
    table->SetIndexName("ByNome");
    table->Open();
    // ByNome sorts a, b, c, which are the names of codes 3, 2 and 1.
    EXPECT_EQ(Codes(*table), (std::vector<int32_t>{3, 2, 1}));

    table->AddIndex("PorCodigoDesc", "Codigo", {ixDescending});
    table->SetIndexName("PorCodigoDesc");
    EXPECT_EQ(Codes(*table), (std::vector<int32_t>{3, 2, 1}));
    // The name is given in lower case although the index was added as PorCodigoDesc, so it is
    // matched without regard to case. The index being dropped is also the current one: the
    // component falls back to an empty index name and to ascending codes.
    table->DeleteIndex("porcodigodesc");
    EXPECT_EQ(table->IndexName(), "");
    EXPECT_EQ(Codes(*table), (std::vector<int32_t>{1, 2, 3}));

    table->SetIndexName("ByNome");
    // Here too the current index disappears and the name is cleared. One index name is still
    // listed afterwards, and all three rows remain.
    table->DeleteAllIndexes();
    EXPECT_EQ(table->IndexName(), "");
    EXPECT_EQ(table->GetIndexNames().size(), 1u);
    EXPECT_EQ(table->RecordCount(), 3);
}

// Rows a new unique index would drop: refused without a handler or when
// the handler stops, with the key violation and the table as it was;
// dropped when the handler goes on.
TEST_F(TableMaintenanceTest, AUniqueIndexOverRepeatedValuesAsksOnDataLost) {
    // Codes 1 and 2 share a name, so a unique index on Nome can keep only one of them, while code
    // 3 never conflicts.
    MakeFilled("Frota", {{1, "igual"}, {2, "igual"}, {3, "outro"}});
    auto table = Table("Frota");
    bool goOn = false;
    std::vector<TDataLossCause> causes;
    // Used for both refusals, so they are held to the same result: the key violation error naming
    // the new index, flags back at 0, all three rows, and only the two indexes that MakeFilled
    // made. Codes opens a component of its own, so this table stays closed between attempts.
    auto refused = [&](const char* Label) {
        SCOPED_TRACE(Label);
        const EVELQOREngineError e = EngineErrorOf([&] { table->AddIndex("Unico", "Nome", {ixUnique}); });
        EXPECT_EQ(e.ErrorCode, 9729);
        EXPECT_EQ(e.ErrorIndexName, "Unico");
        EXPECT_EQ(table->DBFlags(), 0);
        EXPECT_EQ(Codes("Frota"), (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(table->GetIndexNames().size(), 2u);
    };
    refused("no handler");
    // goOn is captured by reference, so one handler first stops the operation and later lets it
    // continue. The context it receives is the name of the index being added. The last argument is
    // left as it came.
    table->OnDataLost = [&](TComponent* Sender, TDataLossCause Cause, const std::string& Context,
                            bool& Continue, bool&) {
        EXPECT_EQ(Sender, table.get());
        EXPECT_EQ(Context, "Unico");
        causes.push_back(Cause);
        Continue = goOn;
    };
    refused("the handler stops");
    goOn = true;
    // The same call now succeeds at the cost of a row: three become two, and Unico joins the two
    // earlier indexes.
    table->AddIndex("Unico", "Nome", {ixUnique});
    EXPECT_FALSE(causes.empty());
    EXPECT_EQ(causes.front(), dlKeyViolation);
    EXPECT_EQ(Codes("Frota").size(), 2u);
    EXPECT_EQ(table->GetIndexNames().size(), 3u);
}

// The reindex of the program's tool: the index file lost, verified,
// repaired, every index dropped and built again, verified sound.
TEST_F(TableMaintenanceTest, AReindexMendsATableThatLostItsIndexFile) {
    MakeFilled("Frota", {{1, "c"}, {2, "b"}, {3, "a"}});
    // The database is closed while the file is removed and reopened before any component touches
    // the table, so the loss is met on a fresh open.
    database->Close();
    const std::string indexFile = IndexFile("Frota");
    ASSERT_FALSE(indexFile.empty());
    std::filesystem::remove(indexFile);
    database->Open();

    auto table = Table("Frota");
    table->SetExclusive(true);
    std::vector<std::string> log;
    table->OnVerifyLog = [&](TComponent*, const std::string& Line) { log.push_back(Line); };
    // Damage is reported through the return value and the log lines, not as an exception, so the
    // caller has to look at the result.
    EXPECT_FALSE(table->VerifyTable());
    EXPECT_FALSE(log.empty());
    EXPECT_TRUE(table->RepairTable());
    // Dropping everything first lets the two indexes be added again under their old names. They
    // repeat the definitions in MakeFilled and have to change along with them.
    table->DeleteAllIndexes();
    table->AddIndex("", "Codigo", {ixPrimary, ixUnique});
    table->AddIndex("ByNome", "Nome", {});
    EXPECT_TRUE(table->VerifyTable());
    EXPECT_EQ(table->DBFlags(), 0);
    // Reading by ByNome goes further than the verification result: the rebuilt index must really
    // lead to the rows in name order, a, b, c.
    EXPECT_EQ(Codes("Frota", "ByNome"), (std::vector<int32_t>{3, 2, 1}));
}

TEST_F(TableMaintenanceTest, OperationsOnAClosedTableAreRefusedOnAnOpenOneAndTheOtherWayRound) {
    MakeFilled("Frota", {{1, "um"}});
    auto table = Table("Frota");
    // The name beside each call goes into the trace, so a failure tells which operation was not
    // refused. A new operation that requires a closed table belongs in this list, and one that
    // requires an open table in the next.
    const std::vector<std::pair<const char*, std::function<void()>>> needClosed = {
        {"CreateTable", [&] { table->CreateTable(); }},
        {"AlterTable", [&] { table->AlterTable({}); }},
        {"DeleteTable", [&] { table->DeleteTable(); }},
        {"RenameTable", [&] { table->RenameTable("Outra"); }},
        {"OptimizeTable", [&] { table->OptimizeTable(); }},
        {"VerifyTable", [&] { table->VerifyTable(); }},
        {"RepairTable", [&] { table->RepairTable(); }},
        {"UpgradeTable", [&] { table->UpgradeTable(); }},
    };
    const std::vector<std::pair<const char*, std::function<void()>>> needOpen = {
        {"LockTable", [&] { table->LockTable(); }},
        {"UnlockTable", [&] { table->UnlockTable(); }},
        {"TableIsLocked", [&] { table->TableIsLocked(); }},
        {"RecordIsLocked", [&] { table->RecordIsLocked(); }},
        {"LockSemaphore", [&] { table->LockSemaphore(1); }},
        {"UnlockSemaphore", [&] { table->UnlockSemaphore(1); }},
    };
    // Order matters: these run while the table is still closed, and the other list only after Open
    // below.
    for (const auto& [name, call] : needOpen) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DatabaseErrorOf(call), SDataSetClosed);
    }
    table->Open();
    for (const auto& [name, call] : needClosed) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DatabaseErrorOf(call), SDataSetOpen);
    }
    // Deleting, renaming and recreating were all attempted above, so the row still being there
    // shows that the refusals came before any change.
    EXPECT_EQ(table->RecordCount(), 1);
}

TEST_F(TableMaintenanceTest, WholeTableOperationsCopyEmptyRenameOptimizeAndDelete) {
    MakeFilled("Frota", {{1, "c"}, {2, "b"}, {3, "a"}});
    auto table = Table("Frota");
    int copyEvents = 0;
    table->OnCopyProgress = [&](TComponent*, uint16_t) { ++copyEvents; };
    // The last argument decides whether rows are copied too: with true the copy holds codes 1, 2
    // and 3, with false the new table exists but is empty.
    table->CopyTable("", "Copia", true);
    EXPECT_EQ(Codes("Copia"), (std::vector<int32_t>{1, 2, 3}));
    table->CopyTable("", "Vazia", false);
    EXPECT_TRUE(Codes("Vazia").empty());

    int optimizeEvents = 0;
    table->OnOptimizeProgress = [&](TComponent*, uint16_t) { ++optimizeEvents; };
    // Optimizing by ByNome must not change what a reader sees: without an index name the rows
    // still come by code.
    table->OptimizeTable("ByNome", true);
    EXPECT_EQ(Codes("Frota"), (std::vector<int32_t>{1, 2, 3}));

    std::vector<std::string> upgradeLog;
    table->OnUpgradeLog = [&](TComponent*, const std::string& Line) { upgradeLog.push_back(Line); };
    table->UpgradeTable();
    EXPECT_FALSE(upgradeLog.empty());
    std::vector<std::string> repairLog;
    table->OnRepairLog = [&](TComponent*, const std::string& Line) { repairLog.push_back(Line); };
    EXPECT_TRUE(table->RepairTable(true));
    EXPECT_FALSE(repairLog.empty());

    // Called on a closed component here and on an open, exclusive one below. In the open case the
    // cursor must also notice, with a record count of 0 and Eof true.
    table->EmptyTable();
    EXPECT_TRUE(Codes("Frota").empty());

    auto copy = Table("Copia");
    copy->SetExclusive(true);
    copy->Open();
    copy->EmptyTable();
    EXPECT_EQ(copy->RecordCount(), 0);
    EXPECT_TRUE(copy->Eof());
    copy->Close();
    // RenameTable needs a closed table, hence the Close before it. The component follows the new
    // name, so the later Exists and DeleteTable act on Nova, while a new component looks for the
    // old name.
    copy->RenameTable("Nova");
    EXPECT_EQ(copy->TableName(), "Nova");
    EXPECT_TRUE(copy->Exists());
    EXPECT_FALSE(Table("Copia")->Exists());
    copy->DeleteTable();
    EXPECT_FALSE(copy->Exists());

    // A failure gives the database and the flags back.
    const EVELQOREngineError missing = EngineErrorOf([&] { copy->DeleteTable(); });
    EXPECT_NE(missing.ErrorCode, 0);
    EXPECT_EQ(copy->DBFlags(), 0);
}

// A semaphore taken through another process's table is refused here until
// that process gives it back.
TEST(TableSemaphoreTest, ASemaphoreHeldByAnotherProcessIsRefusedUntilItUnlocks) {
    testing::TempFolder folder;
    TComponentsStart start;
    // Each process calls this for itself after the fork, so neither inherits an open database from
    // the other. The returned owner must outlive the tables, which find the database by its name.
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
        table->SetTableName("Sinal");
        table->Open();
        return table;
    };
    {
        // The block closes the table and the database again before the fork below.
        auto database = connect();
        auto table = std::make_unique<TVELQORTable>();
        table->SetDatabaseName("Frota");
        table->SetTableName("Sinal");
        table->FieldDefs().Add("Codigo", ftInteger);
        table->CreateTable();
    }
    const int rounds = testing::RandomCaseCount("VELQOR_SEMAPHORE_ROUNDS", 2);
    // One pipe for each direction. The two processes move in lockstep: each Signal on one side is
    // matched by an Await on the other, two each way per round, and changing one loop means
    // changing the other.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Stays 1 unless every round succeeds, so an exception or a failed lock reaches the parent
        // as a nonzero exit status.
        int result = 1;
        try {
            auto database = connect();
            auto table = openTable();
            bool held = true;
            for (int round = 0; round < rounds && held; ++round) {
                // Cycles through the semaphores 1 to 100: round 0 uses 1, round 99 uses 100 and
                // round 100 starts over at 1.
                const int32_t number = 1 + round % 100;
                // The signal follows whether or not the lock was obtained, so the parent is not
                // left waiting for this half of the round; the failure is kept in held.
                held = table->LockSemaphore(number);
                Signal(toParent[1]);
                Await(toChild[0]);
                held = held && table->UnlockSemaphore(number);
                Signal(toParent[1]);
                Await(toChild[0]);
            }
            // The child then leaves through _exit, which runs no destructors of the enclosing
            // scope, so the temporary folder is not cleaned up under the parent.
            if (held) result = 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        }
        ::_exit(result);
    }
    {
        auto database = connect();
        // Only the parent meets a held semaphore, so only its lock wait is set. The child takes
        // the next number after the parent has let go of the current one.
        GlobalSession()->SetLockWaitTime(10);
        auto table = openTable();
        for (int round = 0; round < rounds; ++round) {
            const int32_t number = 1 + round % 100;
            // In round 0 the child holds semaphore 1 and signals; the parent is refused and
            // signals; the child unlocks and signals; the parent then locks and unlocks 1 itself,
            // and its last signal sends the child on to semaphore 2.
            ASSERT_TRUE(Await(toParent[0]));
            EXPECT_FALSE(table->LockSemaphore(number)) << round;
            Signal(toChild[1]);
            ASSERT_TRUE(Await(toParent[0]));
            EXPECT_TRUE(table->LockSemaphore(number)) << round;
            EXPECT_TRUE(table->UnlockSemaphore(number)) << round;
            Signal(toChild[1]);
        }
    }
    int status = 0;
    // Collects the child and tells a normal exit from one ended by a signal, since the exit status
    // means something only in the first case.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace velqor
