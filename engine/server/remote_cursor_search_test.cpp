// Searches, ranges, the index switch, positioning on another cursor, clones,
// the table's size, record blocks and lock notes of a remote cursor, set
// against a local cursor on a twin table where the outcome is the engine's.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/server/test_remote_world.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/database_rights.h"

namespace velqor {
namespace {

using testing::EngineErrorOf;
using testing::KmOfRecord;
using testing::RemoteWorld;
using testing::VehicleRecord;

// Drives remote cursors through a test server and checks what a caller sees: positions, counts,
// record bytes, error codes, files on disk and, where a counter is attached, the requests sent.
// Many tests make the same calls on a remote cursor and on a local one and compare the results, so
// the local engine defines the right answer. The fixture's world supplies the sessions and cursors
// of both ends. Read-ahead matters in several tests: the server's cursor may stand several records
// past the client's, and calls that depend on position must go by the client's.
constexpr int kRows = 12;
// The open mode of a BLOB value that is written.
constexpr uint8_t kBlobReadWrite = 2;

// googletest builds a new fixture for each test, so each one starts from twelve vehicles, ABC1 at
// km 100 up to ABC12 at km 1200, whatever an earlier test deleted or renamed.
class RemoteCursorSearch : public ::testing::Test {
  protected:
    RemoteWorld w{kRows};
};

TEST_F(RemoteCursorSearch, CallsALocalCursorAnswersWithoutReadingSendNothing) {
    TDataSession& session = w.Remote(&w.counter);
    TDataCursor& remote = w.Open(session);
    TDataCursor& twin = w.OpenLocal();
    // Built from the remote cursor's layout but handed to both cursors, which works because the
    // twin table has the same record layout.
    const std::vector<uint8_t> wanted = VehicleRecord(remote, "ABC3", 300);
    TDataCursor::TKeyFields none{};
    TDataCursor::TKeyFields pastTheFields{};
    // Nine lies past the table's fields, so Locate must raise an error for it, whereas the zeros
    // in none name no field and the search just finds nothing.
    pastTheFields[0] = 9;
    for (TDataCursor* c : {&remote, &twin}) {
        SCOPED_TRACE(c == &remote ? "remote" : "local");
        c->SetIndexName("PorKm");
        EXPECT_FALSE(c->Find(false, nullptr, 0, false, 0, nullptr));
        EXPECT_FALSE(c->Locate(1, none, wanted.data(), false, 0, nullptr));
        EXPECT_FALSE(c->Locate(1, none, nullptr, false, 0, nullptr));
        EXPECT_EQ(EngineErrorOf([&] { c->Locate(1, pastTheFields, wanted.data(), false, 0, nullptr); }),
                  VELQOR_OUTOFRANGE);
    }
    // Zero requests of either kind shows that the client itself settled the empty searches and the
    // range error above.
    EXPECT_EQ(w.counter.Count(REQUEST_FIND), 0u);
    EXPECT_EQ(w.counter.Count(REQUEST_LOCATE), 0u);
    // A search that can read sends one request.
    std::vector<uint8_t> found(remote.RecordSize());
    // Looks for km 300 through PorKm, the index set in the loop. The count of one below belongs to
    // this call, since the earlier Find without a record added nothing.
    EXPECT_TRUE(remote.Find(false, wanted.data(), 0, false, 0, found.data()));
    EXPECT_EQ(KmOfRecord(remote, found.data()), 300);
    EXPECT_EQ(w.counter.Count(REQUEST_FIND), 1u);
}

TEST_F(RemoteCursorSearch, AnIndexSwitchKeepsTheRecordAndAFailedOneChangesNothing) {
    TDataSession& session = w.Remote();
    TDataCursor& remote = w.Open(session);
    std::vector<uint8_t> record(remote.RecordSize());
    remote.SetIndexName("PorKm");
    // The plate is left empty because PorKm orders by the km, so 500 is enough to find the record.
    ASSERT_TRUE(remote.Find(false, VehicleRecord(remote, "", 500).data(), 1, false, 0, record.data()));
    ASSERT_EQ(KmOfRecord(remote, record.data()), 500);
    // A bookmark is as long as the active index's key. A buffer sized under one index must
    // therefore be sized again after a switch, which is why mark and after are allocated further
    // down, while index 3 is active.
    EXPECT_EQ(remote.BookmarkSize(), remote.GetIndexDefinition(2).KeySize);

    // The name is matched without regard to case. The switch must find the current record again in
    // the new order: by plate as text, ABC2 is fifth, ABC3 sixth, ABC4 seventh, and ABC5, the
    // record at km 500, eighth.
    remote.SetIndexName("porplacakm");
    EXPECT_EQ(remote.IndexPos(), 3);
    EXPECT_EQ(remote.BookmarkSize(), remote.GetIndexDefinition(3).KeySize);
    ASSERT_EQ(remote.GetCurrentRecord(record.data(), false), 0);
    EXPECT_EQ(KmOfRecord(remote, record.data()), 500) << "the current record stays current";
    // Plates sort as text: ABC1, ABC10, ABC11, ABC12, ABC2, ...
    EXPECT_EQ(remote.RecordNumber(), 8);

    // A range belongs to its index: a switch drops it.
    const std::vector<uint8_t> from = VehicleRecord(remote, "ABC2", 0);
    const std::vector<uint8_t> to = VehicleRecord(remote, "ABC6", 0);
    // The 1 after each record limits the comparison to the first key field, the plate. ABC2 to
    // ABC6 then gives five records. Were the km of 0 compared too, ABC6 at km 600 would lie above
    // the upper bound and the count would be four.
    remote.SetRange(false, from.data(), 1, to.data(), 1);
    EXPECT_TRUE(remote.RangeInEffect());
    EXPECT_EQ(remote.RecordCount(), 5);
    std::vector<uint8_t> mark(remote.BookmarkSize());
    remote.GetBookmark(mark.data());

    // No index has this name. The failed switch must leave the index, the range and the position
    // alone, so the bookmark taken before it is compared byte by byte with one taken after.
    EXPECT_EQ(EngineErrorOf([&] { remote.SetIndexName("PorCor"); }), VELQOR_INVALIDINDEXNAME);
    EXPECT_EQ(remote.IndexPos(), 3);
    EXPECT_TRUE(remote.RangeInEffect());
    std::vector<uint8_t> after(remote.BookmarkSize());
    remote.GetBookmark(after.data());
    EXPECT_EQ(after, mark);

    remote.SetIndexName("PorKm");
    EXPECT_FALSE(remote.RangeInEffect());
    EXPECT_EQ(remote.RecordCount(), kRows);
    ASSERT_EQ(remote.GetCurrentRecord(record.data(), false), 0);
    EXPECT_EQ(KmOfRecord(remote, record.data()), 500);
    // With no range left this must not move the cursor: km 500 is the fifth record by km.
    remote.ResetRange();
    EXPECT_EQ(remote.RecordNumber(), 5);
}

TEST_F(RemoteCursorSearch, AnUnlockInTheMiddleOfAReadAheadRunLosesNoRecordAndRepeatsNone) {
    TDataSession& session = w.Remote();
    TDataCursor& remote = w.Open(session, "Veiculos", 4);
    std::vector<uint8_t> record(remote.RecordSize());
    remote.SetToBegin();
    ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
    // Passing true locks the record as it is read, on the server, while the client is already
    // inside a read-ahead run.
    ASSERT_EQ(remote.GetCurrentRecord(record.data(), true), 0);
    EXPECT_TRUE(remote.RecordIsLocked());
    // Taken while the cursor is on the first record. When the unlock comes, the cursor has moved
    // on to the third, so the locked record has to be named by its number.
    const int32_t locked = remote.PhysicalRecordNumber();
    std::vector<int32_t> seen;
    // Eleven reads must give 200, 300 and so on up to 1200. Records of a run already fetched when
    // the unlock is sent must neither be skipped nor delivered a second time, which a wrong
    // position sent with it would cause.
    for (int i = 2; i <= kRows; ++i) {
        ASSERT_EQ(remote.GetNextRecord(record.data()), 0) << i;
        seen.push_back(KmOfRecord(remote, record.data()));
        // The unlock travels with the client's position mid-run.
        if (i == 3) remote.UnlockRecord(locked, false);
    }
    std::vector<int32_t> expected;
    for (int i = 2; i <= kRows; ++i)
        expected.push_back(i * 100);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(remote.GetNextRecord(record.data()), VELQOR_EOF);
    // RecordIsLocked speaks of the current record, so the cursor goes back to the one that was
    // locked before asking.
    remote.SetToRecordNumber(1);
    EXPECT_FALSE(remote.RecordIsLocked());
}

TEST_F(RemoteCursorSearch, LockNotesFollowWhatTheServerHolds) {
    TDataSession& first = w.Remote();
    TDataSession& second = w.Remote();
    // Without retries and with a short wait, the lock this session is refused fails quickly and
    // does not hold up the test.
    second.SetLockRetries(0);
    second.SetLockWait(1);
    TDataCursor& a = w.Open(first);
    TDataCursor& b = w.Open(second);
    std::vector<uint8_t> record(a.RecordSize());
    a.SetToRecordNumber(2);
    b.SetToRecordNumber(2);
    EXPECT_FALSE(a.RecordIsLocked());
    // Zero stands for the record the cursor is on. Both cursors are on record 2, so the two
    // sessions contend for the same one.
    a.LockRecord(0);
    EXPECT_TRUE(a.RecordIsLocked());
    EXPECT_FALSE(b.RecordIsLocked()) << "the note is the session's own";
    EXPECT_EQ(EngineErrorOf([&] { b.LockRecord(0); }), VELQOR_RECLOCKFAILED);
    EXPECT_EQ(EngineErrorOf([&] { a.LockRecord(0); }), VELQOR_RECLOCKFAILED) << "locked already";
    EXPECT_EQ(EngineErrorOf([&] { a.LockRecord(7); }), VELQOR_RECLOCKFAILED) << "not the current record";
    // A change that unlocks drops the note, and the other session may lock.
    ASSERT_EQ(a.GetCurrentRecord(record.data(), false), 0);
    // The record is written back unchanged. What matters is that the call gives up the lock,
    // without which b.LockRecord below would fail as it did above.
    a.ModifyRecord(record.data(), true, false, false);
    EXPECT_FALSE(a.RecordIsLocked());
    b.LockRecord(0);
    EXPECT_TRUE(b.RecordIsLocked());
    // A lock can also be given up with no record passed back, and the note has to go with it.
    b.CancelRecord();
    EXPECT_FALSE(b.RecordIsLocked());
    // The table lock is noted too.
    a.LockTable();
    EXPECT_TRUE(a.TableIsLocked());
    // The other session has the same table open but must not report a lock it does not hold.
    EXPECT_FALSE(b.TableIsLocked());
    a.UnlockTable();
    EXPECT_FALSE(a.TableIsLocked());
}

TEST_F(RemoteCursorSearch, SetToDataCursorFollowsACursorOfTheSameSessionOnly) {
    TDataSession& session = w.Remote();
    TDataSession& other = w.Remote();
    TDataCursor& source = w.Open(session, "Veiculos", 5);
    TDataCursor& follower = w.Open(session);
    TDataCursor& stranger = w.Open(other);
    std::vector<uint8_t> record(source.RecordSize());
    source.SetIndexName("PorKm");
    // The follower keeps its own index, so it must be placed by record and not by ordinal
    // position: the second entry by plate is ABC10 at km 1000, while the source stands on km 200.
    follower.SetIndexName("PorPlaca");
    source.SetToBegin();
    // The source's client stands on the second record while its server
    // cursor has read five ahead.
    source.GetNextRecord(record.data());
    source.GetNextRecord(record.data());
    follower.SetToDataCursor(source);
    ASSERT_EQ(follower.GetCurrentRecord(record.data(), false), 0);
    // Had the server's read-ahead position been used, this would be 500.
    EXPECT_EQ(KmOfRecord(follower, record.data()), 200);
    // The source goes on with its run where it was.
    ASSERT_EQ(source.GetNextRecord(record.data()), 0);
    EXPECT_EQ(KmOfRecord(source, record.data()), 300);
    // The first run of five ends at km 500, so reading up to 700 also checks that the next run is
    // fetched from the right place after the follower was positioned.
    for (int i = 4; i <= 7; ++i)
        ASSERT_EQ(source.GetNextRecord(record.data()), 0);
    EXPECT_EQ(KmOfRecord(source, record.data()), 700);
    // Being on the same server table is not enough: a source in another session is refused, and so
    // is a local cursor, both with the code for a record that was not found.
    EXPECT_EQ(EngineErrorOf([&] { stranger.SetToDataCursor(source); }), VELQOR_RECNOTFOUND);
    EXPECT_EQ(EngineErrorOf([&] { follower.SetToDataCursor(w.OpenLocal()); }), VELQOR_RECNOTFOUND);
}

TEST_F(RemoteCursorSearch, AClonedRecordHoldsItsBlobAsAValueOfTheClient) {
    const std::string text = "troca de oleo e filtros";
    {
        TDataCursor& writer = w.OpenServerSide("Notas");
        std::vector<uint8_t> stored = VehicleRecord(writer, "XYZ9", 900);
        int32_t size = 0;
        // The order matters. The blob is opened for writing in the record buffer and filled, and
        // the append then stores the record together with it.
        writer.OpenBlob(3, stored.data(), kBlobReadWrite, false, false, size);
        writer.PutBlob(3, stored.data(), 0, reinterpret_cast<const uint8_t*>(text.data()),
                       int32_t(text.size()), false);
        writer.AppendRecord(stored.data(), true, true, false, false, false);
        writer.FlushBuffers(true, false, false, false, false);
    }
    TDataSession& session = w.Remote();
    TDataCursor& notes = w.Open(session, "Notas");
    std::vector<uint8_t> record(notes.RecordSize());
    // Before the first record, as a local cursor of the table answers.
    EXPECT_EQ(notes.CloneCurrentRecord(record.data()),
              w.OpenServerSide("Notas").CloneCurrentRecord(record.data()));
    notes.SetToBegin();
    ASSERT_EQ(notes.GetNextRecord(record.data()), 0);
    // With a null buffer the call tells whether there is a record to clone and copies nothing; the
    // result is 0, as for the real clone below.
    EXPECT_EQ(notes.CloneCurrentRecord(nullptr), 0);
    std::vector<uint8_t> clone(notes.RecordSize());
    ASSERT_EQ(notes.CloneCurrentRecord(clone.data()), 0);
    EXPECT_EQ(KmOfRecord(notes, clone.data()), 900);
    int32_t size = 0;
    // The blob is read through the clone and not through the record it came from, so the copy must
    // carry the value itself. The size is asked first because GetBlob writes into memory the
    // caller provides.
    notes.GetBlobSize(3, clone.data(), size, false);
    ASSERT_EQ(size, int32_t(text.size()));
    // Sized to the 23 bytes of the text beforehand, since GetBlob fills the string's storage and
    // cannot make it grow.
    std::string read(text.size(), ' ');
    int32_t got = 0;
    notes.GetBlob(3, clone.data(), 0, reinterpret_cast<uint8_t*>(read.data()), size, got, false);
    EXPECT_EQ(read, text);
}

TEST_F(RemoteCursorSearch, TheTableSizeIsTheServersAndAClosedCursorsIsZero) {
    TDataSession& session = w.Remote();
    TDataCursor& remote = w.Open(session);
    TDataCursor& serverSide = w.OpenServerSide();
    serverSide.FlushBuffers(true, false, false, false, false);
    // Rules out two sizes that agree only because both are zero, which is also what a closed
    // cursor reports.
    EXPECT_GT(remote.TableSize(), 0);
    EXPECT_EQ(remote.TableSize(), serverSide.TableSize());
    remote.CloseCursor();
    EXPECT_EQ(remote.TableSize(), 0);
}

// Each block read against a local cursor: the same result, count, records
// and bookmarks; a block never fills more than the caller's buffers hold.
TEST_F(RemoteCursorSearch, BlockReadsAgreeWithALocalCursorAndStayInTheirBuffers) {
    // The cases share two cursors and run in this order, so each starts where the one before left
    // off. Asking for 20 records of a table of 12 must bring back a smaller count, and asking for
    // 9 with room for 2 must bring back at most 2.
    struct Case {
        const char* what;
        uint16_t code;
        // A record number for the absolute read and a distance from the bookmark for the bookmark
        // read; the other reads do not use it.
        int32_t offset;
        int32_t asked;
        int32_t room; // entries the buffers hold
    } cases[] = {
        {"first five", REQUEST_READFIRSTRECORDBLOCK, 0, 5, 5},
        {"next past the end", REQUEST_READNEXTRECORDBLOCK, 0, 20, 20},
        {"last three", REQUEST_READLASTRECORDBLOCK, 0, 3, 3},
        {"prior past the start", REQUEST_READPRIORRECORDBLOCK, 0, 20, 20},
        {"from the eighth", REQUEST_READABSOLUTERECORDBLOCK, 8, 4, 4},
        {"more asked than room", REQUEST_READFIRSTRECORDBLOCK, 0, 9, 2},
        {"none asked", REQUEST_READNEXTRECORDBLOCK, 0, 0, 4},
        {"from a bookmark", REQUEST_READBOOKMARKRECORDBLOCK, 2, 3, 3},
    };
    TDataSession& session = w.Remote(&w.counter);
    TDataCursor& remote = w.Open(session, "Veiculos", 3);
    TDataCursor& twin = w.OpenLocal();
    for (TDataCursor* c : {&remote, &twin}) {
        // Next and prior reads depend on the starting place, so both cursors get the same index
        // and record before the first case.
        c->SetIndexName("PorKm");
        c->SetToRecordNumber(4);
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        struct Outcome {
            int32_t result = 0;
            int32_t count = 0;
            std::vector<uint8_t> records, bookmarks;
            int32_t recordNumber = 0;
        } outcome[2];
        // By the order of the loop's list, outcome 0 is the remote cursor's and outcome 1 the
        // twin's.
        int side = 0;
        for (TDataCursor* c : {&remote, &twin}) {
            Outcome& o = outcome[side++];
            // The buffers are sized by room, not by the number asked for, and their byte lengths
            // go along in the block. These lengths are what tells the read where to stop.
            o.records.assign(size_t(k.room) * c->RecordSize(), 0);
            o.bookmarks.assign(size_t(k.room) * c->BookmarkSize(), 0);
            const TDataCursor::TRecordBlock block{o.records.data(), o.records.size(), o.bookmarks.data(),
                                                  o.bookmarks.size()};
            // Taken before the read because the bookmark case measures from it. The other cases
            // take it as well, so both cursors go through the same calls.
            std::vector<uint8_t> mark(c->BookmarkSize());
            c->GetBookmark(mark.data());
            // Goes in as the number of records wanted and comes back as the number read.
            o.count = k.asked;
            switch (k.code) {
            case REQUEST_READFIRSTRECORDBLOCK:
                o.result = c->ReadFirstRecordBlock(o.count, block);
                break;
            case REQUEST_READNEXTRECORDBLOCK:
                o.result = c->ReadNextRecordBlock(o.count, block);
                break;
            case REQUEST_READLASTRECORDBLOCK:
                o.result = c->ReadLastRecordBlock(o.count, block);
                break;
            case REQUEST_READPRIORRECORDBLOCK:
                o.result = c->ReadPriorRecordBlock(o.count, block);
                break;
            case REQUEST_READABSOLUTERECORDBLOCK:
                o.result = c->ReadAbsoluteRecordBlock(k.offset, o.count, block);
                break;
            default:
                o.result = c->ReadBookmarkRecordBlock(k.offset, mark.data(), true, o.count, block);
                break;
            }
            // Only the entries read are compared.
            o.records.resize(size_t(o.count) * c->RecordSize());
            // A count above room would make these resizes lengthen the vectors with zero bytes
            // instead of cutting them; the check of count against room below catches that.
            o.bookmarks.resize(size_t(o.count) * c->BookmarkSize());
            o.recordNumber = c->RecordNumber();
        }
        EXPECT_EQ(outcome[0].result, outcome[1].result);
        EXPECT_EQ(outcome[0].count, outcome[1].count);
        EXPECT_LE(outcome[0].count, k.room);
        EXPECT_EQ(outcome[0].records, outcome[1].records);
        EXPECT_EQ(outcome[0].bookmarks, outcome[1].bookmarks);
        EXPECT_EQ(outcome[0].recordNumber, outcome[1].recordNumber);
    }
    // Two cases use this request, the one past the end and the one that asks for none, and the
    // second must add nothing to the count.
    EXPECT_EQ(w.counter.Count(REQUEST_READNEXTRECORDBLOCK), 1u) << "no room asked for sends nothing";
}

TEST_F(RemoteCursorSearch, ANextBlockAfterARunStartsWhereTheClientStands) {
    TDataSession& session = w.Remote();
    // After two reads in runs of six the server's cursor can already be on the sixth record. The
    // block must start at the third, km 300 and not 700, and leave the cursor on its last record:
    // 2 + 3 = 5.
    TDataCursor& remote = w.Open(session, "Veiculos", 6);
    std::vector<uint8_t> record(remote.RecordSize());
    remote.SetToBegin();
    remote.GetNextRecord(record.data());
    remote.GetNextRecord(record.data());
    std::vector<uint8_t> records(3 * remote.RecordSize()), bookmarks(3 * remote.BookmarkSize());
    int32_t count = 3;
    ASSERT_EQ(remote.ReadNextRecordBlock(
                  count, {records.data(), records.size(), bookmarks.data(), bookmarks.size()}),
              0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(KmOfRecord(remote, records.data()), 300);
    EXPECT_EQ(remote.RecordNumber(), 5);
}

// Block changes through the server against the same changes locally: the
// entries' status and the records and bookmarks that come back.
TEST_F(RemoteCursorSearch, BlockChangesReportEachRecordAsLocally) {
    // Per logical field: a presence byte and its data (the plate's 11 bytes,
    // the mileage's 4).
    auto param = [](const std::string& Plate, int32_t Km) {
        // Seventeen bytes: presence at 0, plate at 1 to 11, presence at 12, km at 13 to 16. NEW1
        // fills bytes 1 to 4 and zeros follow. A plate longer than 11 bytes would run into the
        // next presence byte.
        std::vector<uint8_t> p(1 + 11 + 1 + 4, 0);
        p[0] = 1;
        std::memcpy(p.data() + 1, Plate.data(), Plate.size());
        p[12] = 1;
        PutLE<int32_t>(p.data() + 13, Km);
        return p;
    };
    TDataSession& session = w.Remote();
    TDataCursor& remote = w.Open(session);
    TDataCursor& twin = w.OpenLocal();
    // Each side appends its results in the same order of steps, so the two lists can be compared
    // entry by entry and a mismatch names the step.
    std::vector<std::vector<uint8_t>> seen[2];
    int side = 0;
    for (TDataCursor* c : {&remote, &twin}) {
        std::vector<std::vector<uint8_t>>& out = seen[side++];
        c->SetIndexName("PorKm");
        std::vector<uint8_t> record(c->RecordSize()), mark(c->BookmarkSize());
        // Narrowed to a byte below, -1 becomes 255, so a call that never sets the count cannot
        // pass for one that reports 0 or 1.
        int32_t changed = -1;
        c->AddRecordBlock(changed, param("NEW1", 50), {}, record.data(), mark);
        out.push_back({uint8_t(changed), record[0]});
        out.push_back(mark);
        // A duplicate of the unique index: status 2 with the code.
        c->AddRecordBlock(changed, param("ABC3", 300), {}, record.data(), mark);
        out.push_back({uint8_t(changed), record[0]});
        // The error code lies in the four bytes behind the status byte.
        out.push_back(std::vector<uint8_t>(record.begin() + 1, record.begin() + 5));
        c->SetToBegin();
        c->GetNextRecord(record.data());
        c->GetBookmark(mark.data());
        // Km 50 sorts before 100, so the first record by km is NEW1, and its bookmark names the
        // row to change. At 55 it is still first. The same buffer brings back the row's bookmark,
        // whose key now holds the new km.
        c->UpdateRecordBlock(changed, param("NEW1", 55), {}, record.data(), mark);
        out.push_back({uint8_t(changed), record[0]});
        out.push_back(mark);
        // Refresh and delete two records by bookmark.
        std::vector<uint8_t> records(2 * c->RecordSize()), marks(2 * c->BookmarkSize());
        int32_t count = 2;
        // The first two records are now NEW1 at km 55 and ABC1 at km 100; these are the ones
        // refreshed and then deleted.
        c->ReadFirstRecordBlock(count, {records.data(), records.size(), marks.data(), marks.size()});
        c->RefreshRecordBlock(2, {records.data(), records.size(), marks.data(), marks.size()});
        out.push_back(records);
        int32_t deleted = 0;
        // Each record's status overwrites the first byte of its own slot, hence the look at
        // records[0] and at the byte one record size further on.
        c->DeleteRecordBlock(2, deleted, records, marks);
        out.push_back({uint8_t(deleted), records[0], records[c->RecordSize()]});
        // Gone since: a second delete says so.
        c->DeleteRecordBlock(1, deleted, records, marks);
        out.push_back({uint8_t(deleted), records[0]});
        out.push_back(std::vector<uint8_t>(records.begin() + 1, records.begin() + 5));
        // Three entries do not fit buffers made for two. This is raised as an error for the whole
        // call and not reported as a record's status.
        EXPECT_EQ(EngineErrorOf([&] { c->DeleteRecordBlock(3, deleted, records, marks); }),
                  VELQOR_OUTOFRANGE);
        out.push_back({uint8_t(c->RecordCount())});
    }
    ASSERT_EQ(seen[0].size(), seen[1].size());
    for (size_t i = 0; i < seen[0].size(); ++i)
        EXPECT_EQ(seen[0][i], seen[1][i]) << "entry " << i;
    // Equal lists would also pass if both ends were wrong alike, so some outcomes are pinned to
    // fixed values. The last is the row count: 12 rows, one added and two deleted, leave 11.
    EXPECT_EQ(seen[0][0], (std::vector<uint8_t>{1, 0})) << "added";
    EXPECT_EQ(seen[0][2], (std::vector<uint8_t>{0, 2})) << "refused";
    EXPECT_EQ(seen[0].back(), (std::vector<uint8_t>{uint8_t(kRows - 1)}));
}

// A user who may only read meets one refusal for an insert, from a cursor
// as from SQL: the server's 11288, which the server logs each time.
TEST_F(RemoteCursorSearch, AReadOnlyUsersInsertIsRefusedAlikeByCursorAndSqlAndLoggedEachTime) {
    std::vector<std::string> refusals;
    w.server.SetServerLogEventCallback(&refusals, [](void* Data, const TDataLogRecord& Record) {
        // Byte 10 of the log record holds the length of the text, which starts at byte 11.
        const std::string text(reinterpret_cast<const char*>(Record.data() + 11), Record[10]);
        if (text.find("is not authorized") != std::string::npos)
            static_cast<std::vector<std::string>*>(Data)->push_back(text);
        return true;
    });
    w.server.AddServerUser("bia", "leitura", "", false, 8);
    // Rights are a bit mask, and this one sets the read bit alone.
    w.server.AddServerDatabaseUser("Frota", "bia", 1 << drRead);
    TDataSession& reader = w.Remote(nullptr, "bia", "leitura");
    TDataCursor& cursor = w.Open(reader);
    EXPECT_EQ(EngineErrorOf([&] {
                  cursor.AppendRecord(VehicleRecord(cursor, "ZZZ1", 1).data(), true, true, false, false,
                                      false);
              }),
              VELQOR_REMOTENOTAUTH);
    TQueryStatement statement(*reader.OpenDataDirectory("Frota", "", false, false, true));
    // Preparing and executing share one lambda, so the refusal is caught whichever of the two
    // raises it.
    EXPECT_EQ(EngineErrorOf([&] {
                  statement.PrepareStatement("insert into Veiculos (Placa, Km) values ('ZZZ2', 2)", 1, 1);
                  TDataCursor* result = nullptr;
                  std::string plan;
                  statement.ExecuteStatement(result, {}, false, plan, true, false, false);
              }),
              VELQOR_REMOTENOTAUTH);
    EXPECT_EQ(refusals.size(), 2u);
    // The vector is local to this test while the server belongs to the fixture and outlives it.
    // The callback has to go first, or a later log record would be written into a destroyed
    // vector.
    w.server.SetServerLogEventCallback(nullptr, nullptr);
    EXPECT_EQ(w.OpenServerSide().TotalRecordCount(), kRows);
}

TEST_F(RemoteCursorSearch, TablesAreEmptiedRenamedAndDeletedOnTheServerUnderTheirRights) {
    namespace fs = std::filesystem;
    const fs::path dados = fs::path(w.folder.Path()) / "dados";
    w.server.AddServerUser("bia", "leitura", "", false, 8);
    w.server.AddServerDatabaseUser("Frota", "bia", 1 << drRead);
    TDataSession& reader = w.Remote(nullptr, "bia", "leitura");
    TDataSession& session = w.Remote();
    auto refused = [&](const std::function<void(TDataCursor&)>& Work, bool Exclusive) {
        auto cursor = w.Unopened(reader, "Veiculos", Exclusive);
        if (Exclusive) cursor->OpenCursor();
        return EngineErrorOf([&] { Work(*cursor); });
    };
    // A user who may only read changes nothing.
    // (Its tables open read-only: an exclusive open is refused already.)
    EXPECT_NE(refused([](TDataCursor& c) { c.EmptyTable(); }, true), 0);
    EXPECT_EQ(refused([](TDataCursor& c) { c.DeleteTable(); }, false), VELQOR_REMOTENOTAUTH);
    EXPECT_EQ(refused([](TDataCursor& c) { c.RenameTable("Carros"); }, false), VELQOR_REMOTENOTAUTH);
    // The refused calls must also have left the table's file in place, not just reported an error.
    EXPECT_TRUE(fs::exists(dados / "Veiculos.dat"));

    TDataCursor& table = w.Open(session, "Veiculos", 1, true);
    EXPECT_EQ(table.RecordCount(), kRows);
    table.EmptyTable();
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_EQ(table.TotalRecordCount(), 0);
    EXPECT_TRUE(table.IsBOF());
    // The deletion further down goes through another cursor, so this exclusive hold on the table
    // is given up first.
    table.CloseCursor();

    w.Unopened(session, "Notas")->RenameTable("Lembretes");
    EXPECT_FALSE(fs::exists(dados / "Notas.dat"));
    EXPECT_TRUE(fs::exists(dados / "Lembretes.dat"));
    // Opening the new name and finding the three fields shows that the table itself moved, not
    // just one of its files.
    EXPECT_EQ(w.Open(session, "Lembretes").FieldCount(), 3);
    auto gone = w.Unopened(session, "Veiculos");
    gone->DeleteTable();
    EXPECT_FALSE(fs::exists(dados / "Veiculos.dat"));
    EXPECT_NE(EngineErrorOf([&] { gone->DeleteTable(); }), 0) << "no table left to delete";
}

// Fuellings: a plate, the km and a note; indexed by km and, uniquely, by
// plate and km; stop words of its own.
TCursorCreateParams Fuellings() {
    TCursorCreateParams params = testing::IndexedVehicles(true);
    params.Table.Description = "Abastecimentos da frota";
    params.Table.LastAutoIncID = 40;
    params.TextIndexStopWords = std::vector<std::string>{"DE", "DA", "DO"};
    // Makes CreateTable leave the cursor open, which the tests below rely on when they append
    // right after creating.
    params.LeaveOpen = true;
    return params;
}

TEST_F(RemoteCursorSearch, ATableCreatedRemotelyIsTheOneALocalCreateMakesAndBothEndsUseIt) {
    namespace fs = std::filesystem;
    const fs::path dados = fs::path(w.folder.Path()) / "dados";
    TDataSession& session = w.Remote();
    auto remote = w.Unopened(session, "Abastecimentos", true);
    auto local = w.Unopened(*w.local, "Abastecimentos", true);
    TCursorCreateParams params = Fuellings();
    remote->CreateTable(params);
    // Built anew for the second create, so nothing the first call may have changed in the
    // parameters can reach the twin.
    params = Fuellings();
    local->CreateTable(params);
    ASSERT_TRUE(remote->IsOpen());
    EXPECT_TRUE(fs::exists(dados / "Abastecimentos.dat"));
    const TCursorCreateParams made = remote->TableDefinitionCopy();
    const TCursorCreateParams twin = local->TableDefinitionCopy();
    ASSERT_EQ(made.Table.FieldDefinitions.size(), twin.Table.FieldDefinitions.size());
    // Offsets are compared as well as names and types, since records are exchanged as raw bytes
    // and both ends must place each field alike.
    for (size_t i = 0; i < made.Table.FieldDefinitions.size(); ++i) {
        EXPECT_EQ(made.Table.FieldDefinitions[i].FieldName, twin.Table.FieldDefinitions[i].FieldName);
        EXPECT_EQ(made.Table.FieldDefinitions[i].DataType, twin.Table.FieldDefinitions[i].DataType);
        EXPECT_EQ(made.Table.FieldDefinitions[i].Offset, twin.Table.FieldDefinitions[i].Offset);
    }
    EXPECT_EQ(made.Table.NumberOfIndexes, twin.Table.NumberOfIndexes);
    EXPECT_EQ(made.Table.IndexDefinitions, twin.Table.IndexDefinitions);
    EXPECT_EQ(made.Table.Description, "Abastecimentos da frota");
    EXPECT_EQ(made.TextIndexStopWords, twin.TextIndexStopWords);
    EXPECT_EQ(remote->RecordSize(), local->RecordSize());

    // Records written at either end are read at both, through any index.
    for (TDataCursor* c : {remote.get(), local.get()})
        for (int km : {700, 100, 400})
            c->AppendRecord(VehicleRecord(*c, "ABC" + std::to_string(km), km).data(), true, true, false,
                            false, false);
    // This cursor holds the table exclusively, so it is closed before two more cursors open the
    // same table.
    remote->CloseCursor();
    TDataCursor& reader = w.Open(session, "Abastecimentos");
    TDataCursor& serverSide = w.OpenServerSide("Abastecimentos");
    serverSide.AppendRecord(VehicleRecord(serverSide, "XYZ1", 250).data(), true, true, false, false, false);
    // Every row added to the server's table from here on is added to the local twin as well, or
    // the lists of km compared below would differ.
    local->AppendRecord(VehicleRecord(*local, "XYZ1", 250).data(), true, true, false, false, false);
    // The row at km 250 came in through another cursor, so this one refreshes before it goes on;
    // serverSide does the same after the append at km 50.
    reader.Refresh();
    reader.AppendRecord(VehicleRecord(reader, "XYZ2", 50).data(), true, true, false, false, false);
    local->AppendRecord(VehicleRecord(*local, "XYZ2", 50).data(), true, true, false, false, false);
    serverSide.Refresh();
    const auto kms = [](TDataCursor& C) {
        std::vector<int32_t> all;
        std::vector<uint8_t> record(C.RecordSize());
        // Rows went in as 700, 100, 400, 250, 50, so the ascending result depends on this index
        // and not on the order of the appends.
        C.SetIndexName("PorKm");
        C.SetToBegin();
        while (C.GetNextRecord(record.data()) == 0)
            all.push_back(KmOfRecord(C, record.data()));
        return all;
    };
    const std::vector<int32_t> expected{50, 100, 250, 400, 700};
    EXPECT_EQ(kms(*local), expected);
    EXPECT_EQ(kms(reader), expected);
    EXPECT_EQ(kms(serverSide), expected);
    EXPECT_EQ(reader.RecordCount(), 5);

    // Made again: refused as locally unless the old table may go, and then
    // made empty.
    auto again = w.Unopened(session, "Abastecimentos", true);
    auto againLocal = w.Unopened(*w.local, "Abastecimentos", true);
    // No open cursor may be left on either table, or the creates below could fail for that reason
    // and not because the table exists.
    local->CloseCursor();
    reader.CloseCursor();
    serverSide.CloseCursor();
    params = Fuellings();
    params.LeaveOpen = false;
    // The local refusal is taken first and the remote create is then held to the same code.
    const uint16_t refusedLocally = EngineErrorOf([&] { againLocal->CreateTable(params); });
    EXPECT_EQ(refusedLocally, VELQOR_TABLEEXISTS);
    EXPECT_EQ(EngineErrorOf([&] { again->CreateTable(params); }), refusedLocally);
    params.OverwriteExisting = true;
    params.LeaveOpen = true;
    ASSERT_EQ(EngineErrorOf([&] { again->CreateTable(params); }), 0);
    EXPECT_EQ(again->RecordCount(), 0);
}

TEST_F(RemoteCursorSearch, CreatingATableNeedsTheCreateRightAndATemporaryOneIsUsedAsAnother) {
    namespace fs = std::filesystem;
    const fs::path dados = fs::path(w.folder.Path()) / "dados";
    // Every right on the database but create.
    w.server.AddServerUser("bia", "escrita", "", false, 8);
    // Clears the create bit and leaves the others set, so the refusal below can come only from the
    // missing create right.
    w.server.AddServerDatabaseUser("Frota", "bia", 0x7FF & ~(1 << drCreate));
    TDataSession& writer = w.Remote(nullptr, "bia", "escrita");
    TCursorCreateParams params = Fuellings();
    EXPECT_EQ(EngineErrorOf([&] { w.Unopened(writer, "Proibida", true)->CreateTable(params); }),
              VELQOR_REMOTENOTAUTH);
    EXPECT_FALSE(fs::exists(dados / "Proibida.dat"));
    TDataSession& session = w.Remote();
    auto temporary = w.Unopened(session, "Rascunho", true);
    // Set before CreateTable, because it decides what kind of table is made.
    temporary->SetTemporary(true);
    temporary->CreateTable(params);
    ASSERT_TRUE(temporary->IsOpen());
    temporary->AppendRecord(VehicleRecord(*temporary, "TMP1", 10).data(), true, true, false, false, false);
    std::vector<uint8_t> record(temporary->RecordSize());
    temporary->SetToBegin();
    ASSERT_EQ(temporary->GetNextRecord(record.data()), 0);
    EXPECT_EQ(KmOfRecord(*temporary, record.data()), 10);
    EXPECT_EQ(temporary->RecordCount(), 1);
}

} // namespace
} // namespace velqor
