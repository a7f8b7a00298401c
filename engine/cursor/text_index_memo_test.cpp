#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/index_dump.h"
#include "engine/cursor/test_record_changes.h"
#include "engine/storage/data_session.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

using testing::NewCursor;
using testing::TableWorld;
using testing::TempFolder;

constexpr const char* TableName = "T11_MEMOS";
constexpr uint16_t KmField = 1;
constexpr uint16_t NotaField = 2;
constexpr uint16_t ResumoField = 3;

// A primary key and two MEMOs, the second stored compressed; enciphered
// when a password is given.
TCursorCreateParams MemoTable(bool TextIndexed, const std::string& Password) {
    TCursorCreateParams params;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    params.Table.Password = Password;
    TFieldDefinition resumo = testing::Field(ResumoField, "Resumo", dtBlob, 0, 0, fsMemo);
    resumo.Compression = 6;
    params.Table.FieldDefinitions = {testing::Field(KmField, "Km", dtInteger, 0),
                                     testing::Field(NotaField, "Nota", dtBlob, 0, 0, fsMemo), resumo};
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[0] = testing::Index("", true, {KmField}, 0);
    if (TextIndexed) {
        params.Table.IndexDefinitions[TextIndexPos].KeyFields[0] = NotaField;
        params.Table.IndexDefinitions[TextIndexPos].KeyFields[1] = ResumoField;
    }
    return params;
}

std::vector<uint8_t> KmRecord(TDataCursor& Cursor, int32_t Km) {
    std::vector<uint8_t> record(Cursor.RecordSize(), 0);
    Cursor.Layout().InitRecord(record.data());
    uint8_t value[4];
    PutLE<int32_t>(value, Km);
    Cursor.Layout().PutField(KmField, record.data(), value);
    return record;
}

// Writes Text as the MEMO's value through a value opened for writing, which
// the record change writes.
void PutMemo(TDataCursor& Cursor, uint8_t* Record, uint16_t Field, const std::string& Text) {
    int32_t size = 0;
    Cursor.OpenBlob(Field, Record, TBlobBuffer::omReadWrite, false, false, size);
    Cursor.TruncateBlob(Field, Record, 0, false);
    Cursor.PutBlob(Field, Record, 0, reinterpret_cast<const uint8_t*>(Text.data()),
                   static_cast<int32_t>(Text.size()), false);
}

void FreeMemos(TDataCursor& Cursor, uint8_t* Record) {
    for (uint16_t field : {NotaField, ResumoField})
        if (Cursor.ValidBlobHandle(field, Record, false)) Cursor.FreeBlob(field, Record, false, false);
}

// A MEMO given an empty text is not written.
void AppendMemos(TDataCursor& Cursor, int32_t Km, const std::string& Nota, const std::string& Resumo) {
    auto record = KmRecord(Cursor, Km);
    if (!Nota.empty()) PutMemo(Cursor, record.data(), NotaField, Nota);
    if (!Resumo.empty()) PutMemo(Cursor, record.data(), ResumoField, Resumo);
    Cursor.AppendRecord(record.data(), false, true, false, false, false);
    FreeMemos(Cursor, record.data());
}

bool GoToKm(TDataCursor& Cursor, int32_t Km, std::vector<uint8_t>& Record) {
    Record.assign(Cursor.RecordSize(), 0);
    auto key = KmRecord(Cursor, Km);
    if (!Cursor.Find(false, key.data(), 0, false, 0, nullptr)) return false;
    return Cursor.GetCurrentRecord(Record.data(), true) == 0;
}

// The record's Nota becomes Nota; its Resumo is left as it is.
void ModifyNota(TDataCursor& Cursor, int32_t Km, const std::string& Nota) {
    std::vector<uint8_t> record;
    ASSERT_TRUE(GoToKm(Cursor, Km, record));
    PutMemo(Cursor, record.data(), NotaField, Nota);
    Cursor.ModifyRecord(record.data(), true, false, false);
    FreeMemos(Cursor, record.data());
}

void DeleteKm(TDataCursor& Cursor, int32_t Km) {
    std::vector<uint8_t> record;
    ASSERT_TRUE(GoToKm(Cursor, Km, record));
    Cursor.DeleteRecord(record.data(), false);
}

// The records a filter of that text lets through.
int32_t Matching(TDataCursor& Cursor, const std::string& Filter) {
    int32_t handle = 0;
    Cursor.AddFilter(nullptr, Filter.c_str(), nullptr, true, nullptr, false, true, false, false, handle);
    Cursor.ActivateFilter(handle);
    const int32_t count = Cursor.RecordCount();
    Cursor.DropFilter(handle);
    return count;
}

int32_t TextKeyCount(TDataCursor& Cursor) {
    int32_t inner = 0, innerSpace = 0, leaves = 0, leafSpace = 0, keys = 0;
    TIndexDump::GetIndexSpaceStats(Cursor, TextIndexPos, inner, innerSpace, leaves, leafSpace, keys);
    return keys;
}

class TextIndexMemoTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        world = std::make_unique<TableWorld>(folder.Path());
        if (*GetParam() != 0) world->session.AddPassword(GetParam());
    }

    std::unique_ptr<TDataCursor> Open() {
        auto cursor = NewCursor(*world->directory, TableName, true);
        cursor->OpenCursor();
        return cursor;
    }

    // A verify finds the text index in step with the records.
    bool Verified() {
        auto cursor = NewCursor(*world->directory, TableName, true);
        return cursor->RepairTable(true, false, false, false, false, false);
    }

    TempFolder folder;
    std::unique_ptr<TableWorld> world;
};

// Words stored only in a MEMO, plain or compressed, are found through
// TEXTSEARCH in a filter, and appending, modifying and deleting records
// keep their keys right.
TEST_P(TextIndexMemoTest, RecordChangesKeepTheWordsOfMemos) {
    testing::CreateTable(*world->directory, TableName, MemoTable(true, GetParam()));
    auto cursor = Open();
    AppendMemos(*cursor, 1, "zebra crossing", "quiet harbour");
    AppendMemos(*cursor, 2, "green field", "");
    EXPECT_EQ(Matching(*cursor, "TEXTSEARCH('zebra' IN Nota)"), 1);
    EXPECT_EQ(Matching(*cursor, "TEXTSEARCH('harbour' IN Resumo)"), 1);
    EXPECT_EQ(Matching(*cursor, "TEXTSEARCH('zebra' IN Resumo)"), 0);
    EXPECT_EQ(TextKeyCount(*cursor), 6);

    // Crossing out, lighthouse in; the Resumo the change did not write keeps
    // its words.
    ModifyNota(*cursor, 1, "zebra lighthouse");
    EXPECT_EQ(Matching(*cursor, "TEXTSEARCH('crossing' IN Nota)"), 0);
    EXPECT_EQ(Matching(*cursor, "TEXTSEARCH('lighthouse zebra' IN Nota)"), 1);
    EXPECT_EQ(Matching(*cursor, "TEXTSEARCH('quiet' IN Resumo)"), 1);
    EXPECT_EQ(TextKeyCount(*cursor), 6);
    // Twice with the same value: nothing moves.
    ModifyNota(*cursor, 1, "zebra lighthouse");
    EXPECT_EQ(TextKeyCount(*cursor), 6);
    ModifyNota(*cursor, 2, "");
    EXPECT_EQ(Matching(*cursor, "TEXTSEARCH('green' IN Nota)"), 0);
    EXPECT_EQ(TextKeyCount(*cursor), 4);
    cursor->CloseCursor();
    EXPECT_TRUE(Verified());

    cursor = Open();
    DeleteKm(*cursor, 1);
    EXPECT_EQ(Matching(*cursor, "TEXTSEARCH('zebra' IN Nota)"), 0);
    EXPECT_EQ(TextKeyCount(*cursor), 0);
    cursor->CloseCursor();
    EXPECT_TRUE(Verified());
}

// A text index given to a table with records takes the words of the MEMOs
// as stored; a verify then finds them all.
TEST_P(TextIndexMemoTest, ABuildTakesTheWordsOfStoredMemos) {
    testing::CreateTable(*world->directory, TableName, MemoTable(false, GetParam()));
    auto cursor = Open();
    for (int32_t km = 1; km <= 30; ++km)
        AppendMemos(*cursor, km, "note " + std::to_string(km) + " zebra", km % 3 == 0 ? "quiet harbour" : "");
    TIndexDefinition definition;
    definition.KeyFields[0] = NotaField;
    definition.KeyFields[1] = ResumoField;
    cursor->AlterTextIndex(definition, nullptr, TCharSet{}, TCharSet{});
    EXPECT_EQ(Matching(*cursor, "TEXTSEARCH('zebra' IN Nota)"), 30);
    EXPECT_EQ(Matching(*cursor, "TEXTSEARCH('17' IN Nota)"), 1);
    EXPECT_EQ(Matching(*cursor, "TEXTSEARCH('harbour' IN Resumo)"), 10);
    // note, zebra and the number per record; quiet and harbour in a third.
    EXPECT_EQ(TextKeyCount(*cursor), 30 * 3 + 10 * 2);
    cursor->CloseCursor();
    EXPECT_TRUE(Verified());
}

INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, TextIndexMemoTest, ::testing::Values("", "segredo"),
                         [](const auto& Info) { return *Info.param == 0 ? "Plain" : "Enciphered"; });

} // namespace
} // namespace velqor
