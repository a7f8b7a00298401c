// Cursors of a client engine's remote session against a server engine in the
// same process: a remote table opens, reads and changes as a local one. The
// main check runs one seeded sequence of moves, reads and changes on twin
// tables, a local one and the server's, and compares them after every step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/server/test_in_process_server.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_random_count.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

constexpr int kRows = 12;
const char* const kIndexNames[] = {"PorPlaca", "PorKm", "PorPlacaKm"};

// The vehicles with three secondary indexes and no primary one, and a BLOB
// note: the table opens in physical order.
TCursorCreateParams IndexedVehicleTable() {
    TCursorCreateParams params = testing::VehicleTable(true);
    params.Table.NumberOfIndexes = 3;
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    params.Table.IndexDefinitions[1] = testing::Index("PorPlaca", false, {1}, 0);
    params.Table.IndexDefinitions[2] = testing::Index("PorKm", false, {2}, 0);
    params.Table.IndexDefinitions[3] = testing::Index("PorPlacaKm", true, {1, 2}, 0);
    return params;
}

// What a cursor shows after a step: compared field by field, so that a
// mismatch names what differs.
struct Seen {
    uint16_t Code = 0;
    std::string Plate;
    int32_t Km = 0;
    bool Bof = false;
    bool Eof = false;
    int32_t RecordNumber = 0;
    int32_t PhysicalRecordNumber = 0;
    int32_t RecordCount = 0;
    int32_t TotalRecordCount = 0;
    std::vector<uint8_t> Bookmark;
    uint8_t IndexPos = 0;
    bool RangeInEffect = false;
    bool RecordLocked = false;
    // The record's note (-1: not read), and what a step that measures more
    // than the record found (a stream's digest, records changed).
    int64_t Note = -1;
    uint64_t Measured = 0;
    int32_t Filters = 0;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const Seen& S) {
    return Out << "{code " << S.Code << ", '" << S.Plate << "' " << S.Km << ", bof " << S.Bof << " eof "
               << S.Eof << ", no " << S.RecordNumber << " slot " << S.PhysicalRecordNumber << ", count "
               << S.RecordCount << "/" << S.TotalRecordCount << ", bookmark of " << S.Bookmark.size()
               << ", index " << int(S.IndexPos) << (S.RangeInEffect ? " ranged" : "")
               << (S.RecordLocked ? " locked" : "") << ", note " << S.Note << ", measured " << S.Measured
               << ", filters " << S.Filters << "}";
}

using testing::EngineErrorOf;

class RemoteCursor : public ::testing::Test, public testing::InProcessServer {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(folder / "local");
        // Twin tables with the same rows: one the server holds, one local.
        local = server.StartDataSession();
        localDatabase = local->OpenDataDirectory("Local", folder / "local", false, false, true);
        serverSide = server.StartDataSession();
        serverDatabase = serverSide->OpenDataDirectory("Frota", folder / "dados", false, false, true);
        for (TDataDirectory* database : {localDatabase, serverDatabase}) {
            testing::CreateTable(*database, "Veiculos", IndexedVehicleTable());
            auto cursor = testing::NewCursor(*database, "Veiculos");
            cursor->OpenCursor();
            for (int i = 1; i <= kRows; ++i)
                Append(*cursor, "ABC" + std::to_string(i), i * 100);
        }
        serverSide->CloseDataDirectory(serverDatabase, false);
        server.CloseDataSession(serverSide);
        Start();
    }
    void TearDown() override { cursors.clear(); }

    TDataCursor& Open(TDataSession& Session, const std::string& Database, int32_t RecordsToRead = 1) {
        TDataDirectory* directory =
            Session.IsRemote() ? Session.OpenDataDirectory(Database, "", false, false, true) : localDatabase;
        cursors.push_back(testing::NewCursor(*directory, "Veiculos"));
        TDataCursor& cursor = *cursors.back();
        cursor.SetRecordsToRead(RecordsToRead);
        cursor.OpenCursor();
        return cursor;
    }
    TDataCursor& OpenLocal() { return Open(*local, "Local"); }

  public:
    static std::vector<uint8_t> Vehicle(TDataCursor& C, const std::string& Plate, int32_t Km) {
        std::vector<uint8_t> record(C.RecordSize());
        C.Layout().ClearRecord(record.data());
        std::vector<char> text(Plate.begin(), Plate.end());
        text.push_back(0);
        C.Layout().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(text.data()));
        SetKm(C, record, Km);
        return record;
    }
    static void SetKm(TDataCursor& C, std::vector<uint8_t>& Record, int32_t Km) {
        uint8_t km[4];
        PutLE(km, Km);
        C.Layout().PutField(2, Record.data(), km);
    }
    static void Append(TDataCursor& C, const std::string& Plate, int32_t Km) {
        C.AppendRecord(Vehicle(C, Plate, Km).data(), true, true, false, false, false);
    }
    static Seen Look(TDataCursor& C, uint16_t Code, const std::vector<uint8_t>& Record) {
        Seen s;
        s.Code = Code;
        char plate[11] = {};
        uint8_t km[4] = {};
        bool blank = false;
        C.Layout().GetField(1, Record.data(), reinterpret_cast<uint8_t*>(plate), blank);
        s.Plate = blank ? "" : plate;
        C.Layout().GetField(2, Record.data(), km, blank);
        s.Km = blank ? -1 : GetLE<int32_t>(km);
        s.Bof = C.IsBOF();
        s.Eof = C.IsEOF();
        s.RecordNumber = C.RecordNumber();
        s.PhysicalRecordNumber = C.PhysicalRecordNumber();
        s.RecordCount = C.RecordCount();
        s.TotalRecordCount = C.TotalRecordCount();
        s.Bookmark.resize(C.BookmarkSize());
        C.GetBookmark(s.Bookmark.data());
        s.IndexPos = C.IndexPos();
        s.RangeInEffect = C.RangeInEffect();
        s.RecordLocked = C.RecordIsLocked();
        return s;
    }

  protected:
    TDataSession* local = nullptr;
    TDataDirectory* localDatabase = nullptr;
    TDataSession* serverSide = nullptr;
    TDataDirectory* serverDatabase = nullptr;
    std::vector<std::unique_ptr<TDataCursor>> cursors;
};

// What Work returns, or the code of the error it raised.
template <class Work> uint16_t OutcomeOf(Work work) {
    uint16_t outcome = 0;
    const uint16_t error = EngineErrorOf([&] { outcome = work(); });
    return error != 0 ? error : outcome;
}

// What a cursor's steps keep for later ones: a bookmark to return to and a
// saved stream to load.
struct Kept {
    std::vector<uint8_t> Bookmark;
    std::vector<uint8_t> Stream;
};

constexpr uint16_t kNote = 3;
// The open modes of a BLOB value that is read, and written.
constexpr uint8_t kBlobRead = 1;
constexpr uint8_t kBlobReadWrite = 2;
constexpr int kStepKinds = 31;

// A digest of bytes, to compare what two cursors read.
uint64_t Digest(const std::vector<uint8_t>& Bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : Bytes)
        h = (h ^ b) * 1099511628211ull;
    return h ^ Bytes.size();
}

// A note of none, a few or a few thousand bytes.
std::vector<uint8_t> NoteOf(int32_t Argument) {
    const size_t size = Argument % 3 == 0   ? 0
                        : Argument % 3 == 1 ? size_t(1 + Argument % 40)
                                            : size_t(2000 + 7 * Argument);
    std::vector<uint8_t> note(size);
    for (size_t i = 0; i < size; ++i)
        note[i] = uint8_t(Argument + i * 31);
    return note;
}

// The record's note replaced (left open: the change writes it).
void PutNote(TDataCursor& C, uint8_t* Record, const std::vector<uint8_t>& Note) {
    int32_t size = 0;
    C.OpenBlob(kNote, Record, kBlobReadWrite, false, false, size);
    C.TruncateBlob(kNote, Record, 0, false);
    if (!Note.empty()) C.PutBlob(kNote, Record, 0, Note.data(), int32_t(Note.size()), false);
}

// The digest of the stored note of a record read from the table.
int64_t NoteDigest(TDataCursor& C, const std::vector<uint8_t>& Record) {
    std::vector<uint8_t> copy = Record;
    int32_t size = 0;
    C.OpenBlob(kNote, copy.data(), kBlobRead, false, false, size);
    std::vector<uint8_t> value(size_t(std::max(size, 0)));
    int32_t got = 0;
    if (size > 0) C.GetBlob(kNote, copy.data(), 0, value.data(), size, got, false);
    C.FreeBlob(kNote, copy.data(), false, false);
    value.resize(size_t(std::max(got, 0)));
    return int64_t(Digest(value) & 0x7FFFFFFFFFFFFFFF);
}

// The callback filter of the sequence: the records whose km is a multiple of
// 200.
bool EvenHundreds(void*, TDataCursor& C, int32_t RecordSize, const uint8_t* Record, int32_t) {
    if (RecordSize != int32_t(C.RecordSize())) return false;
    uint8_t km[4] = {};
    bool blank = false;
    C.Layout().GetField(2, Record, km, blank);
    return !blank && GetLE<int32_t>(km) % 200 == 0;
}

const char* const kFilterTexts[] = {"Km > 500",     "Km <= 300 OR Km >= 900", "Placa LIKE 'ABC1%'",
                                    "Km / 100 = 3", "Km IN (100, 400, 700)",  "Placa >= 'NEW'"};

// One step of the sequence on one cursor.
Seen Step(TDataCursor& C, int Kind, int32_t Argument, Kept& Saved) {
    std::vector<uint8_t> record(C.RecordSize());
    uint16_t code = 0;
    uint64_t measured = 0;
    switch (Kind) {
    case 0:
        code = EngineErrorOf([&] { C.SetToBegin(); });
        break;
    case 1:
        code = EngineErrorOf([&] { C.SetToEnd(); });
        break;
    case 2:
    case 3:
    case 4:
        code = EngineErrorOf([&] { code = uint16_t(C.GetNextRecord(record.data())); });
        if (code == 0) code = uint16_t(C.GetCurrentRecord(record.data(), false));
        break;
    case 5:
    case 6:
        code = EngineErrorOf([&] { code = uint16_t(C.GetPriorRecord(record.data())); });
        if (code == 0) code = uint16_t(C.GetCurrentRecord(record.data(), false));
        break;
    case 7:
        code = EngineErrorOf([&] { code = C.SetToRecordNumber(Argument % (C.RecordCount() + 2)) ? 0 : 1; });
        break;
    case 8:
        Saved.Bookmark.assign(C.BookmarkSize(), 0);
        C.GetBookmark(Saved.Bookmark.data());
        break;
    case 9:
        if (Saved.Bookmark.size() == C.BookmarkSize())
            code = EngineErrorOf(
                [&] { code = C.SetToBookmark(Saved.Bookmark.data(), Argument % 2 == 0, false) ? 0 : 1; });
        break;
    case 10:
        code = EngineErrorOf([&] { RemoteCursor::Append(C, "NEW" + std::to_string(Argument), Argument); });
        break;
    case 11:
        code = EngineErrorOf([&] {
            code = C.GetCurrentRecord(record.data(), true);
            if (code != 0) return;
            RemoteCursor::SetKm(C, record, Argument);
            C.ModifyRecord(record.data(), true, true, false);
        });
        break;
    case 12:
        code = EngineErrorOf([&] {
            code = C.GetCurrentRecord(record.data(), false);
            if (code == 0) C.DeleteRecord(record.data(), true);
        });
        break;
    case 14:
        code = EngineErrorOf([&] { C.SetIndexName(kIndexNames[Argument % 3]); });
        break;
    case 15:
    case 16: {
        // A whole key, its first field, or a prefix of the plate.
        const int32_t row = Argument % (kRows + 3);
        const std::vector<uint8_t> wanted =
            RemoteCursor::Vehicle(C, Kind == 15 ? "ABC" + std::to_string(row) : "ABC1", row * 100);
        code = OutcomeOf([&] {
            return C.Find(false, wanted.data(), Argument % 3, Argument % 2 == 0,
                          Kind == 16 ? uint16_t(Argument % 5) : 0, record.data())
                       ? 0
                       : 1;
        });
        break;
    }
    case 17: {
        // Fields that lead an index, that none leads with, or both.
        static const TDataCursor::TKeyFields kLocated[] = {{1}, {2}, {2, 1}, {1, 2}};
        const int32_t row = Argument % (kRows + 3);
        std::vector<uint8_t> wanted = RemoteCursor::Vehicle(
            C, Argument % 7 == 0 ? "abc" + std::to_string(row) : "ABC" + std::to_string(row), row * 100);
        const TDataCursor::TKeyFields& fields = kLocated[Argument % 4];
        const uint16_t count = fields[1] == 0 ? 1 : 2;
        code = OutcomeOf([&] {
            return C.Locate(count, fields, wanted.data(), Argument % 3 == 0,
                            Argument % 5 == 0 ? uint16_t(2) : 0, record.data())
                       ? 0
                       : 1;
        });
        break;
    }
    case 18: {
        const int32_t from = Argument % (kRows + 2);
        const std::vector<uint8_t> begin = RemoteCursor::Vehicle(C, "ABC" + std::to_string(from), from * 100);
        const std::vector<uint8_t> end =
            RemoteCursor::Vehicle(C, "ABC" + std::to_string(from + 4), (from + 4) * 100);
        code = EngineErrorOf([&] { C.SetRange(false, begin.data(), 1, end.data(), Argument % 2); });
        break;
    }
    case 19:
        code = EngineErrorOf([&] { C.ResetRange(); });
        break;
    case 20:
        code = OutcomeOf([&] { return C.CloneCurrentRecord(record.data()); });
        break;
    case 21:
    case 22: {
        // A block of records: the count and the last one are compared.
        const int32_t wanted = 1 + Argument % 5;
        std::vector<uint8_t> records(size_t(wanted) * C.RecordSize());
        std::vector<uint8_t> bookmarks(size_t(wanted) * C.BookmarkSize());
        const TDataCursor::TRecordBlock block{records.data(), records.size(), bookmarks.data(),
                                              bookmarks.size()};
        int32_t count = wanted;
        code = OutcomeOf([&] {
            const int32_t result = Kind == 21          ? C.ReadNextRecordBlock(count, block)
                                   : Argument % 3 == 0 ? C.ReadPriorRecordBlock(count, block)
                                   : Argument % 3 == 1
                                       ? C.ReadFirstRecordBlock(count, block)
                                       : C.ReadAbsoluteRecordBlock(Argument % 9, count, block);
            return uint16_t(result + 1000 * count);
        });
        if (count > 0) {
            const auto last = records.begin() + std::ptrdiff_t(count - 1) * C.RecordSize();
            std::copy(last, last + C.RecordSize(), record.begin());
        }
        return RemoteCursor::Look(C, code, record);
    }
    case 23: {
        // A new record with a note of none, a few or thousands of bytes.
        std::vector<uint8_t> made = RemoteCursor::Vehicle(C, "BLB" + std::to_string(Argument), Argument);
        code = EngineErrorOf([&] {
            PutNote(C, made.data(), NoteOf(Argument));
            C.AppendRecord(made.data(), true, true, false, false, false);
        });
        EngineErrorOf([&] { C.FreeAllBlobs(true, false); });
        break;
    }
    case 24:
        // The current record's note replaced.
        code = EngineErrorOf([&] {
            code = C.GetCurrentRecord(record.data(), true);
            if (code != 0) return;
            PutNote(C, record.data(), NoteOf(Argument));
            C.ModifyRecord(record.data(), true, true, false);
        });
        EngineErrorOf([&] { C.FreeAllBlobs(true, false); });
        if (code != 0) EngineErrorOf([&] { C.CancelRecord(); });
        break;
    case 25:
    case 26: {
        // Filters: every one dropped, or one more added and activated (at
        // most three at once), by text or by callback.
        int32_t handle = 0;
        code = EngineErrorOf([&] {
            if (Argument % 4 == 0 || C.FilterCount() >= 3) return C.DropFilter(0, false);
            if (Kind == 25)
                C.AddFilter(nullptr, kFilterTexts[Argument % std::size(kFilterTexts)], nullptr, false,
                            nullptr, Argument % 3 == 0, false, false, false, handle);
            else
                C.AddFilter(nullptr, nullptr, nullptr, false, &EvenHundreds, false, false, false, false,
                            handle);
            C.ActivateFilter(handle);
        });
        break;
    }
    case 27:
        // A stream of the records shown, kept for a later load.
        code = EngineErrorOf([&] {
            C.SaveToStream(Saved.Stream, 0, false);
            measured = Digest(Saved.Stream);
        });
        break;
    case 28:
        // The kept stream loaded back: its records added once more, or
        // refused by the unique index.
        if (!Saved.Stream.empty())
            code = EngineErrorOf([&] {
                C.LoadFromStream(Saved.Stream.data(), int32_t(Saved.Stream.size()), 0, false, false);
            });
        EngineErrorOf([&] { C.Refresh(); });
        break;
    case 29: {
        // The first records read as a block, then refreshed or deleted as
        // one: each record's status and the count deleted are compared.
        const int32_t wanted = 1 + Argument % 3;
        std::vector<uint8_t> records(size_t(wanted) * C.RecordSize());
        std::vector<uint8_t> bookmarks(size_t(wanted) * C.BookmarkSize());
        const TDataCursor::TRecordBlock block{records.data(), records.size(), bookmarks.data(),
                                              bookmarks.size()};
        int32_t count = wanted;
        code = OutcomeOf([&] { return uint16_t(C.ReadFirstRecordBlock(count, block)); });
        if (count <= 0) break;
        int32_t deleted = 0;
        code = EngineErrorOf([&] {
            if (Argument % 2 == 0)
                C.RefreshRecordBlock(count, block);
            else
                C.DeleteRecordBlock(count, deleted, std::span(records), std::span(bookmarks));
        });
        measured = uint64_t(deleted) * 1000003 + Digest(records);
        EngineErrorOf([&] { C.Refresh(); });
        break;
    }
    case 30:
        // Locks on the table and on the current record (read with its lock),
        // taken and let go. (The public record lock is left out: a local
        // cursor refuses its own delete of a record it locked so, and a
        // table lock beside it, where the server's cursor allows both.)
        code = EngineErrorOf([&] {
            switch (Argument % 4) {
            case 0:
                C.LockTable();
                break;
            case 1:
                C.UnlockTable();
                break;
            case 2:
                code = uint16_t(C.GetCurrentRecord(record.data(), true));
                break;
            default:
                C.UnlockRecord(C.PhysicalRecordNumber());
                break;
            }
        });
        break;
    default:
        code = EngineErrorOf([&] { C.Refresh(); });
        break;
    }
    int32_t current = 1;
    if (code == 0) EngineErrorOf([&] { current = C.GetCurrentRecord(record.data(), false); });
    Seen seen = RemoteCursor::Look(C, code, record);
    if (code == 0 && current == 0) EngineErrorOf([&] { seen.Note = NoteDigest(C, record); });
    seen.Measured = measured;
    seen.Filters = C.FilterCount();
    return seen;
}

TEST_F(RemoteCursor, OpensWithTheTablesDefinitionsAndReadsItsRecordsInOrder) {
    TDataSession& session = Remote();
    TDataCursor& remote = Open(session, "Frota", 5);
    TDataCursor& twin = OpenLocal();
    EXPECT_EQ(remote.FieldCount(), twin.FieldCount());
    EXPECT_EQ(remote.RecordSize(), twin.RecordSize());
    EXPECT_EQ(remote.IndexPos(), twin.IndexPos());
    EXPECT_EQ(remote.BookmarkSize(), twin.BookmarkSize());
    EXPECT_EQ(remote.TotalRecordCount(), kRows);
    EXPECT_EQ(remote.RecordCount(), kRows);
    EXPECT_FALSE(remote.ReadOnly());
    // A remote table opens no file of its own.
    EXPECT_FALSE(std::filesystem::exists(folder / "Veiculos.dat"));
    for (bool forward : {true, false}) {
        forward ? remote.SetToBegin() : remote.SetToEnd();
        forward ? twin.SetToBegin() : twin.SetToEnd();
        std::vector<uint8_t> a(remote.RecordSize()), b(twin.RecordSize());
        for (int i = 0; i <= kRows; ++i) {
            const int32_t ra = forward ? remote.GetNextRecord(a.data()) : remote.GetPriorRecord(a.data());
            const int32_t rb = forward ? twin.GetNextRecord(b.data()) : twin.GetPriorRecord(b.data());
            ASSERT_EQ(Look(remote, uint16_t(ra), a), Look(twin, uint16_t(rb), b)) << "read " << i;
        }
        EXPECT_TRUE(forward ? remote.IsEOF() : remote.IsBOF());
    }
    // A second cursor of the session on the table gets no description again
    // and still knows the table through the shared table object.
    TDataCursor& second = Open(session, "Frota");
    EXPECT_EQ(second.FieldCount(), twin.FieldCount());
    std::vector<uint8_t> a(second.RecordSize());
    EXPECT_EQ(second.GetNextRecord(a.data()), 0);
    EXPECT_EQ(Look(second, 0, a).Plate, "ABC1");
    second.CloseCursor();
    remote.CloseCursor();
    EXPECT_FALSE(remote.IsOpen());
}

TEST_F(RemoteCursor, ReadsAheadAndOnlyAMoveEndsTheRun) {
    TDataSession& session = Remote(&counter);
    TDataCursor& remote = Open(session, "Frota", 5);
    std::vector<uint8_t> record(remote.RecordSize());
    remote.SetToBegin();
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
        EXPECT_EQ(Look(remote, 0, record).Km, i * 100);
        EXPECT_EQ(remote.RecordNumber(), i);
        // Flushes and semaphores in between neither end the run nor are
        // answered from it.
        if (i == 3) remote.FlushBuffers(false, false, false, false, false);
        if (i == 4) {
            EXPECT_TRUE(remote.LockSemaphore(7));
        }
    }
    EXPECT_EQ(counter.Count(REQUEST_GETNEXTRECORD), 2u) << "ten reads of five per request";
    remote.SetToBegin();
    ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
    EXPECT_EQ(Look(remote, 0, record).Km, 100) << "a move ends the run";
    EXPECT_EQ(counter.Count(REQUEST_GETNEXTRECORD), 3u);
    // The end of the table ends a run early; the server is then resynchronised
    // by the client's position.
    remote.SetToRecordNumber(10);
    for (int i = 11; i <= kRows; ++i)
        ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
    EXPECT_EQ(remote.GetNextRecord(record.data()), VELQOR_EOF);
    EXPECT_TRUE(remote.IsEOF());
    EXPECT_EQ(Look(remote, 0, record).Plate, "") << "a failed read clears the buffer";
    ASSERT_EQ(remote.GetPriorRecord(record.data()), 0);
    EXPECT_EQ(Look(remote, 0, record).Km, kRows * 100);
}

TEST_F(RemoteCursor, TwinTablesAgreeOnASeededSequence) {
    const int steps = testing::RandomCaseCount("VELQOR_REMOTE_TWIN_STEPS", 300);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    TDataSession& session = Remote();
    TDataCursor& remote = Open(session, "Frota", 1 + int32_t(seed % 6));
    TDataCursor& twin = OpenLocal();
    Kept savedRemote, savedLocal;
    for (int step = 0; step < steps; ++step) {
        const int kind = int(random() % kStepKinds);
        const int32_t argument = int32_t(random() % 1000);
        const Seen a = Step(remote, kind, argument, savedRemote);
        const Seen b = Step(twin, kind, argument, savedLocal);
        ASSERT_EQ(a, b) << "step " << step << " kind " << kind << " argument " << argument;
    }
}

TEST_F(RemoteCursor, ChangesOfAnotherSessionFailWithTheCodesALocalCursorGets) {
    // The same story on each side: a session reads a record, another changes
    // it, then the first changes it too (optimistic), and a record locked by
    // another session (pessimistic) cannot be locked.
    auto story = [&](TDataSession& First, TDataSession& Second,
                     const std::function<TDataCursor&()>& OpenFirst,
                     const std::function<TDataCursor&()>& OpenSecond) {
        std::vector<uint16_t> codes;
        for (TDataSession* s : {&First, &Second}) {
            s->SetLockRetries(1);
            s->SetLockWait(5);
        }
        TDataCursor& a = OpenFirst();
        TDataCursor& b = OpenSecond();
        std::vector<uint8_t> ra(a.RecordSize()), rb(b.RecordSize());
        a.SetToBegin();
        b.SetToBegin();
        a.GetNextRecord(ra.data());
        b.GetNextRecord(rb.data());
        // Pessimistic: b's lock holds against a.
        codes.push_back(b.GetCurrentRecord(rb.data(), true));
        codes.push_back(EngineErrorOf([&] { a.GetCurrentRecord(ra.data(), true); }));
        SetKm(b, rb, 4321);
        b.ModifyRecord(rb.data(), true, false, false);
        // Optimistic: a's copy is older than the stored record now.
        First.SetLockProtocol(1);
        codes.push_back(EngineErrorOf([&] {
            a.GetCurrentRecord(ra.data(), true);
            SetKm(a, ra, 1);
            a.ModifyRecord(ra.data(), true, false, false);
        }));
        std::vector<uint8_t> stored(a.RecordSize());
        a.GetCurrentRecord(stored.data(), false);
        codes.push_back(uint16_t(Look(a, 0, stored).Km == 4321 ? 0 : 1));
        // A change refused for a missing current record.
        a.SetToEnd();
        codes.push_back(EngineErrorOf([&] { a.DeleteRecord(ra.data(), false); }));
        return codes;
    };
    // The local story's second session opens its own database object.
    TDataSession& localOther = *server.StartDataSession();
    TDataDirectory* otherDatabase =
        localOther.OpenDataDirectory("Local2", folder / "local", false, false, true);
    const std::vector<uint16_t> locally = story(
        *local, localOther, [&]() -> TDataCursor& { return OpenLocal(); },
        [&]() -> TDataCursor& {
            cursors.push_back(testing::NewCursor(*otherDatabase, "Veiculos"));
            cursors.back()->OpenCursor();
            return *cursors.back();
        });
    TDataSession& first = Remote();
    TDataSession& second = Remote();
    const std::vector<uint16_t> remotely = story(
        first, second, [&]() -> TDataCursor& { return Open(first, "Frota"); },
        [&]() -> TDataCursor& { return Open(second, "Frota"); });
    EXPECT_EQ(remotely, locally);
    EXPECT_NE(locally[1], 0) << "the lock held";
    EXPECT_NE(locally[2], 0) << "the older copy was refused";
}

TEST_F(RemoteCursor, ALostConnectionRaisesAndTheCursorStillGoesAway) {
    TDataSession& session = Remote();
    TDataCursor& remote = Open(session, "Frota", 3);
    std::vector<uint8_t> record(remote.RecordSize());
    remote.SetToBegin();
    ASSERT_EQ(remote.GetNextRecord(record.data()), 0);
    server.Reset();
    // The run already fetched is still the cursor's own.
    EXPECT_EQ(remote.GetNextRecord(record.data()), 0);
    EXPECT_EQ(remote.GetNextRecord(record.data()), 0);
    EXPECT_NE(EngineErrorOf([&] { remote.GetNextRecord(record.data()); }), 0);
    EXPECT_NE(EngineErrorOf([&] { remote.SetToEnd(); }), 0);
    EXPECT_NE(EngineErrorOf([&] { Append(remote, "XYZ1", 1); }), 0);
    remote.CloseCursor();
    EXPECT_FALSE(remote.IsOpen());
    cursors.clear();
}

} // namespace
} // namespace velqor
