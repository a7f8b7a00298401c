// BLOB values of a remote cursor: opened on the server and sent whole, the
// changed ones sent with the record, and each story told on a remote cursor
// ending as on a local cursor over a twin table.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/cursor/test_blob_table.h"
#include "engine/server/test_remote_twins.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

using testing::TBytes;

// The term i * 7 alone repeats every 256 bytes; i / 251 breaks the repeat, so a block stored at
// the wrong offset shows. With Seed 1, byte 0 is 1 and byte 256 is 2.
TBytes Pattern(size_t Size, uint8_t Seed) {
    TBytes bytes(Size);
    for (size_t i = 0; i < Size; ++i)
        bytes[i] = uint8_t(Seed + i * 7 + i / 251);
    return bytes;
}

TBytes Text(const std::string& Value) {
    return TBytes(Value.begin(), Value.end());
}

class RemoteCursorBlobs : public testing::RemoteTwins {
  protected:
    void SetUp() override { SetUpTwins("Notas", testing::NotesTable(), {}); }
    // A local pair of cursors (two sessions) and a remote pair.
    TDataCursor& LocalOne() { return OpenLocal(); }
    TDataCursor& LocalOther() { return OpenLocalOther(); }
    TDataCursor& RemoteOne() { return OpenRemote(); }
    TDataCursor& RemoteOther() { return OpenRemote(nullptr, 1, 1); }
};

// The record at the cursor's Nth position in key order (1 the first).
TBytes RecordAt(TDataCursor& Cursor, int N) {
    TBytes record(Cursor.RecordSize());
    // Starting over each time makes the position independent of where the cursor stood, and the N
    // reads leave it on the record returned, ready for a GetCurrentRecord and a change.
    Cursor.SetToBegin();
    for (int i = 0; i < N; ++i)
        EXPECT_EQ(Cursor.GetNextRecord(record.data()), 0);
    return record;
}

// What a story leaves behind, compared as a whole between the local and the remote run: the notes,
// the bytes read through the outdated copy, and the number of values still open. The count starts
// at -1 so that a story that never sets it cannot pass for one that left none open.
struct TStoryEnd {
    std::map<int32_t, testing::TNote> Notes;
    TBytes StaleRead;
    int32_t OpenAfterChanges = -1;
    bool operator==(const TStoryEnd&) const = default;
};

// Appends with long, short, empty and no values, two changes of values, and
// a value opened from a copy of the record read before another session
// changed it.
TStoryEnd WriteAndChange(TDataCursor& C, const std::function<TDataCursor&()>& OpenOther) {
    TStoryEnd end;
    testing::AppendNote(C, 1, Pattern(5000, 1), Text("curta"));
    testing::AppendNote(C, 2, Text("abc"), {});
    // Record 3 is appended without a value being put in either field, unlike the empty values
    // given to AppendNote; both are expected to read back as empty.
    TBytes bare = testing::NoteRecord(C, 3);
    C.AppendRecord(bare.data(), true, true, false, false, false);
    testing::AppendNote(C, 4, {}, TBytes(3000, 'x'));

    // The second record's note grows, the fourth's photo empties.
    for (const auto& [position, field, value] : std::vector<std::tuple<int, uint16_t, TBytes>>{
             {2, testing::NotaField, Pattern(2000, 9)}, {4, testing::FotoField, {}}}) {
        // The keys were appended as 1 to 4, so position and key are the same number here. The
        // value is put into the record buffer first, ModifyRecord then writes the record, and only
        // after that is the value freed.
        TBytes record = RecordAt(C, position);
        EXPECT_EQ(C.GetCurrentRecord(record.data(), true), 0);
        testing::PutValue(C, record.data(), field, value);
        C.ModifyRecord(record.data(), true, true, false);
        C.FreeBlob(field, record.data(), false, false);
    }

    // Other read the first record before C changed its photo: its copy
    // still opens the value the record holds now.
    TDataCursor& Other = OpenOther();
    // The order is the point of this part: Other copies the record before C changes it, and opens
    // the photo from that copy only after the change has been written.
    TBytes stale = RecordAt(Other, 1);
    TBytes record = RecordAt(C, 1);
    EXPECT_EQ(C.GetCurrentRecord(record.data(), true), 0);
    testing::PutValue(C, record.data(), testing::FotoField, Text("nova foto"));
    C.ModifyRecord(record.data(), true, true, false);
    C.FreeBlob(testing::FotoField, record.data(), false, false);
    end.StaleRead = testing::ReadValue(Other, stale.data(), testing::FotoField);

    // Taken before AllNotes goes through the table, so the count reflects the changes above and
    // not that reading.
    end.OpenAfterChanges = C.OpenBlobCount();
    end.Notes = testing::AllNotes(C);
    return end;
}

TEST_F(RemoteCursorBlobs, ValuesWrittenAndChangedRemotelyEndAsOnALocalTwin) {
    // The second cursor is opened only when the story calls for it, after the first changes are
    // written. The lambdas name their return type because a deduced one would drop the reference.
    const TStoryEnd locally = WriteAndChange(LocalOne(), [&]() -> TDataCursor& { return LocalOther(); });
    const TStoryEnd remotely = WriteAndChange(RemoteOne(), [&]() -> TDataCursor& { return RemoteOther(); });
    EXPECT_EQ(remotely, locally);
    // Equal ends would also come from two runs that are wrong in the same way, so the remote one
    // is checked against fixed values too. Note 1 has its photo replaced, note 2 its text, and
    // note 4 loses its photo.
    const std::map<int32_t, testing::TNote> expected{{1, {Pattern(5000, 1), Text("nova foto")}},
                                                     {2, {Pattern(2000, 9), {}}},
                                                     {3, {{}, {}}},
                                                     {4, {{}, {}}}};
    EXPECT_EQ(remotely.Notes, expected);
    EXPECT_EQ(remotely.StaleRead, Text("nova foto"));
    EXPECT_EQ(remotely.OpenAfterChanges, 0);
    // What the remote cursor wrote, a local cursor of the server's table
    // reads the same.
    TDataSession& reader = *server.StartDataSession();
    TDataDirectory* stored = reader.OpenDataDirectory("Lidos", folder / "dados", false, false, true);
    EXPECT_EQ(testing::AllNotes(OpenIn(*stored)), expected);
}

TEST_F(RemoteCursorBlobs, ValuesTheEngineOpensForAChangeGoOnBothSides) {
    // More changes than a cursor can hold open values: each value the
    // engine opened for one change must be freed by the server too.
    constexpr int kChanges = 300;
    for (TDataCursor* c : {&LocalOne(), &RemoteOne()}) {
        for (int km = 1; km <= kChanges; ++km) {
            TBytes record = testing::NoteRecord(*c, km);
            int32_t size = 0;
            // The test calls no FreeBlob in this loop. The open count of 0 after each append shows
            // that the value opened here was released along with the change.
            c->OpenBlob(testing::NotaField, record.data(), TBlobBuffer::omReadWrite, false, true, size);
            const TBytes value = Pattern(size_t(km), uint8_t(km));
            c->PutBlob(testing::NotaField, record.data(), 0, value.data(), int32_t(value.size()), false);
            ASSERT_EQ(testing::EngineErrorOf(
                          [&] { c->AppendRecord(record.data(), false, true, false, false, false); }),
                      0)
                << "change " << km;
            ASSERT_EQ(c->OpenBlobCount(), 0);
        }
        c->Refresh();
        const auto notes = testing::AllNotes(*c);
        ASSERT_EQ(notes.size(), size_t(kChanges));
        // The last note tells whether late changes still carry their own bytes. The seed wraps in
        // a byte, 300 becoming 44, in the same way when written and when compared.
        EXPECT_EQ(notes.at(kChanges).Nota, Pattern(kChanges, uint8_t(kChanges)));
    }
}

TEST_F(RemoteCursorBlobs, ABlobReadBetweenReadAheadReadsDoesNotEndTheRun) {
    // The writer is opened without the counter, so its appends do not enter the counts below.
    TDataCursor& writer = OpenRemote();
    for (int km = 1; km <= 10; ++km)
        testing::AppendNote(writer, km, Pattern(size_t(100 * km), uint8_t(km)), {});
    TDataCursor& reader = OpenRemote(&counter, 5);
    TBytes record(reader.RecordSize());
    reader.SetToBegin();
    // Cleared after the cursor is placed, so that only the requests of the reading loop are
    // counted.
    counter.Codes.clear();
    for (int km = 1; km <= 10; ++km) {
        ASSERT_EQ(reader.GetNextRecord(record.data()), 0);
        EXPECT_EQ(testing::ReadValue(reader, record.data(), testing::NotaField),
                  Pattern(size_t(100 * km), uint8_t(km)));
    }
    // Ten records at 5 a request take two requests. If opening or freeing a value threw away the
    // records read ahead, the next read would have to ask the server again and the count would
    // rise.
    EXPECT_EQ(counter.Count(REQUEST_GETNEXTRECORD), 2u);
    EXPECT_EQ(counter.Count(REQUEST_OPENBLOB), 10u);
    EXPECT_EQ(counter.Count(REQUEST_FREEBLOB), 10u);
}

TEST_F(RemoteCursorBlobs, FailuresGiveTheCodesOfALocalCursor) {
    // Run returns an engine error code, or for the write case 0 when the value stayed the same and
    // 1 when it did not. Either way the local and the remote result must be equal.
    struct TCase {
        const char* Name;
        std::function<uint16_t(TDataCursor& C, TDataCursor& Other)> Run;
    };
    // The cases share the tables and run in this order. The deletion takes away record 2, so what
    // runs after it, the repeats at the end included, works on record 1 only.
    const std::vector<TCase> cases{
        {"a field of another type",
         [](TDataCursor& C, TDataCursor&) {
             TBytes record = RecordAt(C, 1);
             int32_t size = 0;
             return testing::EngineErrorOf(
                 [&] { C.OpenBlob(1, record.data(), TBlobBuffer::omRead, false, false, size); });
         }},
        {"a field holding no open value",
         [](TDataCursor& C, TDataCursor&) {
             // The record is freshly read and no value was opened into it, so there is nothing for
             // FreeBlob to release.
             TBytes record = RecordAt(C, 1);
             return testing::EngineErrorOf(
                 [&] { C.FreeBlob(testing::NotaField, record.data(), false, false); });
         }},
        {"a handle that names no open value",
         [](TDataCursor& C, TDataCursor&) {
             TBytes record = RecordAt(C, 1);
             // Overwrites the handle inside the record buffer, one byte past the field's offset. A
             // negative number that no open gave out is answered with a code of its own, not the
             // one for a field without an open value.
             PutLE<int32_t>(record.data() + C.Layout().GetFieldDefinition(testing::NotaField).Offset + 1,
                            -77);
             int32_t size = 0;
             return testing::EngineErrorOf([&] {
                 C.OpenBlob(testing::NotaField, record.data(), TBlobBuffer::omRead, false, false, size);
             });
         }},
        {"a record another session deleted",
         [](TDataCursor& C, TDataCursor& Other) {
             // Both copies are read before the deletion, so C still holds a record that no longer
             // exists when it opens the value.
             TBytes record = RecordAt(C, 2);
             TBytes theirs = RecordAt(Other, 2);
             Other.DeleteRecord(theirs.data(), true);
             int32_t size = 0;
             return testing::EngineErrorOf([&] {
                 C.OpenBlob(testing::NotaField, record.data(), TBlobBuffer::omRead, false, false, size);
             });
         }},
        {"a write to a value opened for reading changes nothing",
         [](TDataCursor& C, TDataCursor&) {
             TBytes record = RecordAt(C, 1);
             int32_t size = 0;
             C.OpenBlob(testing::NotaField, record.data(), TBlobBuffer::omRead, false, false, size);
             const TBytes junk(10, 'z');
             // Not wrapped in EngineErrorOf: the write is expected to be ignored without an error.
             // The comparison reads through the value still open, before it is freed.
             C.PutBlob(testing::NotaField, record.data(), 0, junk.data(), 10, false);
             const bool same = testing::OpenValue(C, record.data(), testing::NotaField) == Text("primeira");
             C.FreeBlob(testing::NotaField, record.data(), false, false);
             return uint16_t(same ? 0 : 1);
         }},
    };
    const auto fill = [](TDataCursor& C) {
        testing::AppendNote(C, 1, Text("primeira"), {});
        testing::AppendNote(C, 2, Text("segunda"), Text("foto"));
    };
    fill(LocalOne());
    fill(RemoteOne());
    for (const TCase& c : cases) {
        const uint16_t locally = c.Run(LocalOne(), LocalOther());
        const uint16_t remotely = c.Run(RemoteOne(), RemoteOther());
        EXPECT_EQ(remotely, locally) << c.Name;
    }
    // The loop only shows that both sides agree; these lines fix which code they agree on for the
    // first three cases.
    EXPECT_EQ(cases[0].Run(RemoteOne(), RemoteOther()), VELQOR_NOTABLOB);
    EXPECT_EQ(cases[1].Run(RemoteOne(), RemoteOther()), VELQOR_INVALIDBLOBHANDLE);
    EXPECT_EQ(cases[2].Run(RemoteOne(), RemoteOther()), VELQOR_INVALIDBLOBOFFSET);
}

} // namespace
} // namespace velqor
