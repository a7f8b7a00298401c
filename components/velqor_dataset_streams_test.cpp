// Delimited text and table streams through the dataset over the real
// engine: round trips into a second table, field lists (a name the table
// lacks, a list too long), a damaged stream, and a closed table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "components/test_fleet_table.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

using testing::DatabaseErrorOf;
using testing::EngineErrorOf;

// Fixture with a second, empty fleet table beside the filled one. The constructor leaves copy
// closed, so each test chooses whether an operation runs on a closed or an open dataset.
class DataSetStreamsTest : public testing::FleetTableTest {
  protected:
    DataSetStreamsTest() {
        CreateFleetTable("Copia");
        copy = Table("Copia");
    }

    std::string File(const std::string& Name) { return folder.Path() + "/" + Name; }

    // A file that cannot be opened gives an empty string, so a missing export shows up as a failed
    // text comparison.
    static std::string Read(const std::string& Path) {
        std::ifstream in(Path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The temporary stream ends with the statement, which flushes and closes the file before an
    // import reads it.
    static void Write(const std::string& Path, const std::string& Text) { std::ofstream(Path) << Text; }

    std::unique_ptr<TVELQORTable> copy;
};

TEST_F(DataSetStreamsTest, ExportAndImportWithSemicolonsAndDecimalCommas) {
    table->Locate("Codigo", Variant(4), {});
    table->ExportTable(File("frota.txt"), ';', false, nullptr, "dd/mm/yyyy", "hh:mm:ss", ',');
    const std::string text = Read(File("frota.txt"));
    // Strings are quoted and numbers are bare. A column without a value leaves two delimiters
    // together, and 4.5 is written as 4,5 because the decimal separator passed is a comma.
    EXPECT_NE(text.find("3;\"Carro 03\";3000;;4,5"), std::string::npos) << text;
    // The position survives the export.
    EXPECT_EQ(Current(), 4);

    copy->Open();
    // The delimiter, formats and decimal separator must match those of the export, otherwise a
    // text such as 10,5 for record 7 would not read back as 10.5.
    copy->ImportTable(File("frota.txt"), ';', false, nullptr, "dd/mm/yyyy", "hh:mm:ss", ',');
    EXPECT_EQ(Codes(*copy), Codes(*table));
    copy->Locate("Codigo", Variant(7), {});
    EXPECT_DOUBLE_EQ(copy->FieldByName("Consumo")->AsFloat(), 10.5);
    EXPECT_EQ(copy->FieldByName("Nome")->AsString(), "Carro 07");
}

TEST_F(DataSetStreamsTest, FieldListsSkipOnImportAndRaiseOnExport) {
    Write(File("lista.txt"), "1,x,Um\n2,y,Dois\n");
    // The table has no field Nada. On import its place stays as an empty column, so x and y are
    // dropped and Um still lands in Nome; leaving the place out would shift the later columns.
    const std::vector<std::string> list{"Codigo", "Nada", "Nome"};
    // A closed table imports through a cursor of its own.
    copy->ImportTable(File("lista.txt"), ',', false, &list);
    copy->Open();
    EXPECT_EQ(Codes(*copy), (std::vector<int32_t>{1, 2}));
    copy->First();
    EXPECT_EQ(copy->FieldByName("Nome")->AsString(), "Um");

    // Export looks up each name without skipping, so the same list that imported above raises
    // here.
    EXPECT_EQ(EngineErrorOf([&] { table->ExportTable(File("sai.txt"), ',', false, &list); }).ErrorCode, 9985);
    const std::vector<std::string> two{"Nome", "Codigo"};
    table->ExportTable(File("sai.txt"), ',', true, &two);
    // The columns follow the list, not the table's order. The 28 characters are 13 for the header
    // line, 14 for the first record and the opening quote of the second.
    EXPECT_EQ(Read(File("sai.txt")).substr(0, 28), "Nome,Codigo\r\n\"Carro 01\",1\r\n\"");

    // A damaged file adds nothing, not even the lines before the damage.
    Write(File("ruim.txt"), "5,Cinco\n6,\"Seis\n");
    const std::vector<std::string> pair{"Codigo", "Nome"};
    EXPECT_EQ(EngineErrorOf([&] { copy->ImportTable(File("ruim.txt"), ',', false, &pair); }).ErrorCode,
              11309);
    EXPECT_EQ(Codes(*copy), (std::vector<int32_t>{1, 2}));

    // One more than the limit of 1024. The repeated name exists in the table, so only the count
    // can cause the refusal, and it is checked before any name is looked up.
    const std::vector<std::string> tooMany(1025, "Codigo");
    const std::string refused = "Table 'Veiculos': a field list may name at most 1024 fields";
    EXPECT_EQ(DatabaseErrorOf([&] { table->ExportTable(File("sai.txt"), ',', false, &tooMany); }), refused);
    EXPECT_EQ(DatabaseErrorOf([&] { table->ImportTable(File("lista.txt"), ',', false, &tooMany); }), refused);
    EXPECT_EQ(table->RecordCount(), 10);
}

TEST_F(DataSetStreamsTest, AStreamLoadsIntoASecondTableAndADamagedOneChangesNothing) {
    table->Locate("Codigo", Variant(6), {});
    // The three bytes already there must be replaced, not kept in front of the saved data.
    std::vector<uint8_t> stream{1, 2, 3};
    table->SaveToStream(stream);
    EXPECT_GT(stream.size(), 10u);
    EXPECT_EQ(Current(), 6);

    // A damaged stream is refused before any record is added.
    std::vector<uint8_t> truncated(stream.begin(),
                                   stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
    copy->Open();
    EXPECT_EQ(EngineErrorOf([&] { copy->LoadFromStream(truncated); }).ErrorCode, 11312);
    EXPECT_EQ(copy->RecordCount(), 0);

    // The same open dataset takes the whole stream after the refusal, so the failed load must have
    // ended its transaction.
    copy->LoadFromStream(stream);
    EXPECT_EQ(Codes(*copy), Codes(*table));
    copy->Locate("Codigo", Variant(9), {});
    EXPECT_EQ(copy->FieldByName("Km")->AsInteger(), 9000);
}

TEST_F(DataSetStreamsTest, ProgressReachesTheEventsWithTheirSender) {
    std::vector<uint16_t> saved;
    // The handler has to be set before the operation, which hooks it up as it starts.
    table->OnSaveToStreamProgress = [&](TComponent* Sender, uint16_t Percent) {
        EXPECT_EQ(Sender, table.get());
        saved.push_back(Percent);
    };
    std::vector<uint8_t> stream;
    table->SaveToStream(stream);
    std::vector<uint16_t> loaded;
    copy->OnLoadFromStreamProgress = [&](TComponent*, uint16_t Percent) { loaded.push_back(Percent); };
    copy->Open();
    copy->LoadFromStream(stream);
    // Stops the test here when no progress came, since back() on an empty vector is undefined.
    ASSERT_FALSE(saved.empty());
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(saved.back(), 100);
    EXPECT_EQ(loaded.back(), 100);
}

} // namespace
} // namespace velqor
