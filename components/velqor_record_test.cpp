// The record wrapper over records read by an engine cursor: fields read
// from the engine's buffer, edits landing in it, old values from the old
// buffer, the record header, BLOB data and the field definitions it shows.
#include <gtest/gtest.h>

#include <vector>

#include "components/test_tables.h"
#include "components/velqor_record.h"
#include "engine/support/field_types.h"

namespace velqor {
namespace {

using testing::CreateEngineTable;
using testing::EngineField;
using testing::EngineIndex;

// Writes two rows through a table, then reads the first with a plain engine cursor into vectors
// owned by the fixture. These vectors play the part of the buffers the engine would lend.
class RecordTest : public testing::TableTest {
  protected:
    RecordTest() {
        TFieldDefinition id = EngineField("Id", dtInteger, 0, fsAutoInc);
        id.Required = true;
        TFieldDefinition nome = EngineField("Nome", dtString, 20);
        nome.Required = true;
        CreateEngineTable(Directory(), "Registro",
                          {id, nome, EngineField("Valor", dtFloat), EngineField("Memo", dtBlob, 0, fsMemo)},
                          {EngineIndex("", {1}, {.Unique = true})});
        auto table = Table("Registro");
        table->Open();
        for (const auto& [nome, memo] : {std::pair{"Ana", "nota longa"}, std::pair{"Bia", ""}}) {
            table->Append();
            table->FieldByName("Nome")->SetAsString(nome);
            // Tests the first character, so the empty memo of "Bia" is never assigned and its
            // field stays null; the BLOB test depends on that.
            if (*memo) table->FieldByName("Memo")->SetAsString(memo);
            table->Post();
        }
        table->First();
        // Kept from the table so that the header read through the wrapper can be compared with an
        // independent source.
        firstID = table->RecordID();
        firstHash = table->RecordHash();
        table->Close();
        cursor = testing::OpenTable(Directory(), "Registro");
        row.assign(cursor->RecordSize(), 0);
        old.assign(cursor->RecordSize(), 0);
        cursor->SetToBegin();
        EXPECT_EQ(cursor->GetNextRecord(row.data()), 0);
        // A copy, not a second view: edits to row must leave old unchanged for the old-value
        // checks.
        old = row;
    }
    ~RecordTest() override { cursor->CloseCursor(); }

    std::string NomeIn(const std::vector<uint8_t>& Record) {
        // Room for the 20 characters of Nome and a closing zero. Reading field 2 through the
        // layout goes round the wrapper, so it shows what really lies in the buffer.
        std::vector<uint8_t> text(21, 0);
        bool blank = true;
        cursor->Layout().GetField(2, Record.data(), text.data(), blank);
        return reinterpret_cast<const char*>(text.data());
    }

    std::unique_ptr<TDataCursor> cursor;
    std::vector<uint8_t> row;
    std::vector<uint8_t> old;
    int32_t firstID = 0;
    std::string firstHash;
};

TEST_F(RecordTest, ShowsTheEngineRecordAndItsHeader) {
    TVELQORRecord record;
    record.Bind(cursor.get(), cursor->RecordNumber(), false, row.data(), old.data());
    std::vector<std::string> names;
    record.GetFieldNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Id", "Nome", "Valor", "Memo"}));
    EXPECT_EQ(record.FieldCount(), 4);
    EXPECT_EQ(record.FieldByName("Nome")->AsString(), "Ana");
    EXPECT_EQ(record.GetFieldValue("Id").AsInteger(), 1);
    EXPECT_TRUE(record.FieldByName("Valor")->IsNull());
    // The two lookups differ for an unknown name: FindField answers nullptr, while FieldByName
    // throws.
    EXPECT_EQ(record.FindField("Nada"), nullptr);
    EXPECT_THROW(record.FieldByName("Nada"), EDatabaseError);
    EXPECT_EQ(record.RecNo(), cursor->RecordNumber());
    EXPECT_EQ(record.RecordDataSet().RecordCount(), 1);
    EXPECT_EQ(record.RecordID(), firstID);
    EXPECT_EQ(record.RecordHash(), firstHash);
    EXPECT_EQ(record.RecordSize(), cursor->RecordSize());
    EXPECT_FALSE(record.IsEditing());
    // An auto-increment field is never required; another required field is.
    EXPECT_FALSE(record.FieldByName("Id")->Required());
    EXPECT_TRUE(record.FieldByName("Nome")->Required());
}

// Binds row and old as separate buffers, so a write that went to the wrong one would show up at
// once.
TEST_F(RecordTest, EditsLandInTheEngineBufferAndOldValuesReadTheOldOne) {
    TVELQORRecord record;
    record.Bind(cursor.get(), cursor->RecordNumber(), false, row.data(), old.data());
    record.BeginEdit();
    EXPECT_TRUE(record.IsEditing());
    record.FieldByName("Nome")->SetAsString("Carla");
    record.SetFieldValue("Valor", Variant(2.5));
    // Checked before EndEdit, which proves that the assignment itself changes the buffer and not
    // the later post.
    EXPECT_EQ(NomeIn(row), "Carla");
    EXPECT_EQ(NomeIn(old), "Ana");
    EXPECT_EQ(record.FieldByName("Nome")->OldValue().AsString(), "Ana");
    EXPECT_TRUE(record.Modified());
    record.EndEdit();
    EXPECT_FALSE(record.IsEditing());
    // Posting wrote nothing again: the buffer keeps the edit.
    EXPECT_EQ(NomeIn(row), "Carla");
    EXPECT_EQ(record.FieldByName("Valor")->AsFloat(), 2.5);
}

TEST_F(RecordTest, BindingAgainShowsTheNewBuffer) {
    TVELQORRecord record;
    record.Bind(cursor.get(), cursor->RecordNumber(), false, row.data(), old.data());
    std::vector<uint8_t> second(cursor->RecordSize(), 0);
    ASSERT_EQ(cursor->GetNextRecord(second.data()), 0);
    // Cursor and numbering are unchanged, so the open dataset is refreshed over the new buffer
    // instead of being reopened. No old buffer is needed as long as no old value is read.
    record.Bind(cursor.get(), cursor->RecordNumber(), false, second.data(), nullptr);
    EXPECT_EQ(record.FieldByName("Nome")->AsString(), "Bia");
    EXPECT_EQ(record.RecNo(), cursor->RecordNumber());
    // Stored fields are shown by their positions.
    record.Bind(cursor.get(), cursor->RecordNumber(), true, second.data(), nullptr);
    // Going from logical to physical fields made Bind close the dataset and open it again with new
    // definitions. Nome is the second stored field, hence number 2.
    EXPECT_EQ(record.FieldByName("Nome")->AsString(), "Bia");
    EXPECT_EQ(record.FieldByName("Nome")->FieldNo(), 2);
}

TEST_F(RecordTest, BlobDataIsReadWholeAndAnEmptyOneLeavesTheArray) {
    TVELQORRecord record;
    record.Bind(cursor.get(), cursor->RecordNumber(), false, row.data(), old.data());
    std::vector<uint8_t> bytes;
    // Field 4 is Memo, and "nota longa" has 10 characters. The vector starts empty, so this also
    // covers growing it.
    EXPECT_EQ(record.GetBlobFieldData(4, bytes), 10);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10), "nota longa");
    EXPECT_EQ(record.FieldByName("Memo")->AsString(), "nota longa");
    // Both ways of reading, by number and through the field, must have freed the BLOB they opened.
    EXPECT_EQ(cursor->OpenBlobCount(), 0);

    std::vector<uint8_t> second(cursor->RecordSize(), 0);
    ASSERT_EQ(cursor->GetNextRecord(second.data()), 0);
    record.Bind(cursor.get(), cursor->RecordNumber(), false, second.data(), nullptr);
    // The two marker bytes reveal any resize or write: with a size of 0 the reading step is
    // skipped and the vector comes back as it was.
    std::vector<uint8_t> kept{7, 7};
    EXPECT_EQ(record.GetBlobFieldData(4, kept), 0);
    EXPECT_EQ(kept, (std::vector<uint8_t>{7, 7}));
    EXPECT_TRUE(record.FieldByName("Memo")->IsNull());
}

} // namespace
} // namespace velqor
