// BLOB values against a model of plain byte vectors: random appends,
// writes at random offsets (past the end too), truncations and deletes, in
// a plain and a compressed field, with values kept open after their write
// and written again through them. The case count comes from
// VELQOR_BLOB_MODEL_CASES.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/cursor/test_blob_table.h"

namespace velqor {
namespace {

using testing::AllNotes;
using testing::FotoField;
using testing::GotoNote;
using testing::NotaField;
using testing::NoteRecord;
using testing::OpenValue;
using testing::Pattern;
using testing::TableWorld;
using testing::TBytes;
using testing::TempFolder;
using testing::TNote;

// Hands back a reference, so ChangeValue's edits land in the note itself. Any field number other
// than NotaField gives Foto.
TBytes& ModelField(TNote& Note, uint16_t Field) {
    return Field == NotaField ? Note.Nota : Note.Foto;
}

// One random change of an open value, done to the model as well.
void ChangeValue(TDataCursor& Cursor, uint8_t* Record, uint16_t Field, TBytes& Model, std::mt19937& Random) {
    const auto size = static_cast<int32_t>(Model.size());
    switch (Random() % 4) {
    case 0: { // write somewhere, maybe past the end
        // The offset runs from 0 to size + 1199, so an empty value can also be written past its
        // end. With size 100, offset 1000 and 10 bytes, the model grows to 1010 and bytes 100 to
        // 999 are expected to be zero.
        const int32_t offset = static_cast<int32_t>(Random() % (size + 1200));
        const TBytes bytes = Pattern(Random() % 1500, Random(), Random() % 2 == 0);
        Cursor.PutBlob(Field, Record, offset, bytes.data(), static_cast<int32_t>(bytes.size()), false);
        // A write of no bytes past the end counts as growth too: size 100, offset 500 and an empty
        // pattern give a model of 500 bytes.
        if (offset + bytes.size() > Model.size()) Model.resize(offset + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), Model.begin() + offset);
        break;
    }
    case 1: { // truncate or grow
        // Lengths from 0 to size + 699 cover cutting, keeping and growing; the grown part is
        // expected to read as zeros.
        const int32_t length = static_cast<int32_t>(Random() % (size + 700));
        Cursor.TruncateBlob(Field, Record, length, false);
        Model.resize(static_cast<size_t>(length), 0);
        break;
    }
    case 2: // empty
        Cursor.TruncateBlob(Field, Record, 0, false);
        Model.clear();
        break;
    default: { // replace
        const TBytes bytes = Pattern(Random() % 4000, Random(), Random() % 2 == 0);
        // PutBlob replaces just the bytes it covers, so without this cut a 100-byte value written
        // over 4000 bytes would keep 3900 old ones at its end.
        Cursor.TruncateBlob(Field, Record, 0, false);
        Cursor.PutBlob(Field, Record, 0, bytes.data(), static_cast<int32_t>(bytes.size()), false);
        Model = bytes;
        break;
    }
    }
}

TEST(BlobModelTest, RandomChangesReadBackAsTheModelSays) {
    const int32_t cases = testing::EnvCount("VELQOR_BLOB_MODEL_CASES", 150);
    TempFolder folder;
    TableWorld world(folder.Path());
    testing::CreateTable(*world.directory, "T14_NOTAS", testing::NotesTable());
    auto cursor = testing::NewCursor(*world.directory, "T14_NOTAS");
    cursor->OpenCursor();
    cursor->SetIndexPos(0);
    // A fixed seed repeats the same sequence, and a higher case count only adds rounds after the
    // ones already run.
    std::mt19937 random(20261212);
    std::map<int32_t, TNote> model;
    // Keys are not handed out again after a delete, so each one stands for a single record of the
    // run.
    int32_t nextKm = 1;
    for (int32_t round = 0; round < cases; ++round) {
        // An empty model leaves nothing to change, so the round must append. Otherwise 0 appends,
        // 1 deletes, 2 modifies twice through one open value, and 3 to 5 modify once.
        const uint32_t operation = model.empty() ? 0 : random() % 6;
        const uint16_t field = random() % 2 == 0 ? NotaField : FotoField;
        SCOPED_TRACE(::testing::Message() << "round " << round << " operation " << operation);
        if (operation == 0) {
            const int32_t km = nextKm++;
            TBytes record = NoteRecord(*cursor, km);
            TNote note;
            int32_t size = 0;
            for (uint16_t f : {NotaField, FotoField}) {
                cursor->OpenBlob(f, record.data(), TBlobBuffer::omReadWrite, false, false, size);
                ChangeValue(*cursor, record.data(), f, ModelField(note, f), random);
            }
            cursor->AppendRecord(record.data(), true, true, false, false, false);
            // The values stay open as written: plain bytes, their size.
            for (uint16_t f : {NotaField, FotoField}) {
                EXPECT_EQ(OpenValue(*cursor, record.data(), f), ModelField(note, f));
                cursor->FreeBlob(f, record.data(), false, false);
            }
            model[km] = note;
            continue;
        }
        auto it = model.begin();
        std::advance(it, random() % model.size());
        TBytes record;
        ASSERT_TRUE(GotoNote(*cursor, it->first, record));
        if (operation == 1) {
            cursor->DeleteRecord(record.data(), true);
            // The iterator is dead after the erase, so the round has to end here.
            model.erase(it);
            continue;
        }
        ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
        int32_t size = 0;
        cursor->OpenBlob(field, record.data(), TBlobBuffer::omReadWrite, false, false, size);
        // The size reported on opening is that of the plain bytes, for the compressed field as
        // well.
        ASSERT_EQ(size, static_cast<int32_t>(ModelField(it->second, field).size()));
        ChangeValue(*cursor, record.data(), field, ModelField(it->second, field), random);
        cursor->ModifyRecord(record.data(), true, true, false);
        EXPECT_EQ(OpenValue(*cursor, record.data(), field), ModelField(it->second, field));
        if (operation == 2) {
            // Written a second time through the value still open.
            TBytes edit;
            // The cursor is put back on the record through a separate buffer, because record still
            // holds the handle of the open value that the second write goes through.
            ASSERT_TRUE(GotoNote(*cursor, it->first, edit));
            ASSERT_EQ(cursor->GetCurrentRecord(edit.data(), true), 0);
            ChangeValue(*cursor, record.data(), field, ModelField(it->second, field), random);
            cursor->ModifyRecord(record.data(), true, true, false);
        }
        cursor->FreeBlob(field, record.data(), false, false);
        // Appends and deletes have left the round by now, so the table is reopened in rounds 24,
        // 49 and so on only when they modified a record.
        if (round % 25 == 24) {
            cursor->CloseCursor();
            cursor->OpenCursor();
            cursor->SetIndexPos(0);
            EXPECT_EQ(AllNotes(*cursor), model);
        }
    }
    EXPECT_EQ(AllNotes(*cursor), model);
    EXPECT_EQ(cursor->OpenBlobCount(), 0);
    cursor->CloseCursor();
}

} // namespace
} // namespace velqor
