// The main port's cursor requests over raw frames against an in-process
// server: the session's cursors and their handles, positions and read-ahead,
// rights, hostile counts and sizes, BLOBs, filters and block reads, and a
// seeded run that a local cursor on the same table must agree with.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor_requests.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/server/database_server.h"
#include "engine/server/server_callbacks.h"
#include "engine/server/test_in_process_server.h"
#include "engine/server/test_raw_client.h"
#include "engine/server/wire_table_blocks.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/field_definition_format.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"
#include "engine/support/test_random_count.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::RawClient;
using testing::RawReply;

// A right is one bit of the mask, at the position its enumerator gives; 0x7FF sets bits 0 to 10.
// The server keeps such a mask per user and database.
constexpr int32_t kAllRights = 0x7FF;
constexpr int32_t kReadOnly = 1 << drRead;
// MakeTable numbers the records from 1 and gives record i the Km i * 100, so the table holds 100
// to 500. Several tests spell those numbers out, for instance four triples after the second
// record, so another count here needs those expectations changed too.
constexpr int kRecords = 5;
// The status byte a record block's reply carries in each record.
constexpr uint8_t kRecordDone = 0;
// A failed record carries its error code in the four bytes after this status byte, little-endian;
// the parameter block test reads it at offset 1 of the returned record.
constexpr uint8_t kRecordFailed = 2;

// A table of vehicles as a local cursor of the test sees it.
struct LocalTable {
    // Only the cursor is owned here. The session belongs to the server engine and the directory to
    // the session, so TearDown hands both back to them, after the cursor has gone.
    TDataSession* session = nullptr;
    TDataDirectory* directory = nullptr;
    std::unique_ptr<TDataCursor> cursor;
};

// Two engines share the test process: one is the server, the other gives the raw clients their
// setup. The local cursor works on the server engine through a session of its own, so it sees the
// table as one more user would. It supplies the record layout for building requests and reading
// replies, and it checks what the requests really stored.
class CursorRequests : public ::testing::Test {
  protected:
    // The table and its records are made before the main server starts, so the first client to
    // connect finds both in place. The server must be installed before Server() can be used.
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        std::filesystem::create_directories(folder / "dados");
        server.SetIsServer(true);
        InstallDataServer(server);
        testing::InitializeTestServer(server, folder.Path());
        client.Initialize(folder / "client.lck");
        server.AddServerDatabase("Frota", "", folder / "dados");
        // The three users differ in what they may change: ana everything, rui nothing, eva inserts
        // but neither modifies nor deletes. Eva also serves as the second session where a test
        // needs one.
        for (const auto& [user, rights] : std::vector<std::pair<std::string, int32_t>>{
                 {"ana", kAllRights}, {"rui", kReadOnly}, {"eva", kReadOnly | 1 << drInsert}}) {
            server.AddServerUser(user, "senha", "", false, 8);
            server.AddServerDatabaseUser("Frota", user, rights);
        }
        MakeTable();
        server.StartMainServer();
    }
    // GoogleTest runs this even when an ASSERT has ended SetUp early, hence the null checks and
    // the question whether the server was initialized. The order runs from the inside out: the
    // cursor before its directory, the directory before its session, the session before the
    // engine.
    void TearDown() override {
        local.cursor.reset();
        if (local.directory != nullptr) local.session->CloseDataDirectory(local.directory, false);
        if (local.session != nullptr) server.CloseDataSession(local.session);
        if (server.Initialized()) server.Reset();
        client.Reset();
    }

    // The cursor has to be in place before the first Vehicle call, which takes the record size and
    // the layout from it. It stays open for the whole test. Records are appended in ascending Km,
    // which makes the physical order 100, 200, 300, 400, 500.
    void MakeTable() {
        local.session = server.StartDataSession();
        local.directory = local.session->OpenDataDirectory("Frota", folder / "dados", false, false, true);
        testing::CreateTable(*local.directory, "Veiculos", testing::VehicleTable(true));
        local.cursor = testing::NewCursor(*local.directory, "Veiculos");
        local.cursor->OpenCursor();
        for (int i = 1; i <= kRecords; ++i)
            local.cursor->AppendRecord(Vehicle("ABC" + std::to_string(i), i * 100).data(), false, true, false,
                                       false, false);
        local.cursor->SetToBegin();
    }
    // Builds a record image of the plate and the Km in a zeroed buffer. The note, field 3, is not
    // put here: a test that wants one writes the BLOB into the image afterwards.
    std::vector<uint8_t> Vehicle(const std::string& Plate, int32_t Km) {
        TDataCursor& c = *local.cursor;
        std::vector<uint8_t> record(c.RecordSize());
        // PutField receives a bare pointer without a length, so the text is copied into a buffer
        // of its own that ends in a zero byte.
        std::vector<char> text(Plate.begin(), Plate.end());
        text.push_back(0);
        c.Layout().PutField(1, record.data(), reinterpret_cast<const uint8_t*>(text.data()));
        uint8_t km[4];
        PutLE(km, Km);
        c.Layout().PutField(2, record.data(), km);
        return record;
    }
    // Gives -1 for a null Km, which no test stores, so a null cannot pass for an expected value.
    // The field is found through the layout of Veiculos; a record of another table reads correctly
    // only if its field 2 lies at the same offset.
    int32_t KmOf(const uint8_t* Record) {
        uint8_t km[4] = {};
        bool blank = false;
        local.cursor->Layout().GetField(2, Record, km, blank);
        return blank ? -1 : GetLE<int32_t>(km);
    }
    size_t RecordSize() { return local.cursor->RecordSize(); }
    size_t BookmarkSize() { return local.cursor->BookmarkSize(); }
    // The sizes a request or a reply cannot be cut into items without. Field positions start at 1
    // while the vector starts at 0, so Fields[0] is the plate, Fields[1] the Km and Fields[2] the
    // note.
    TCursorShape Shape() {
        TCursorShape shape{RecordSize(), BookmarkSize(), local.cursor->KeySize(), {}};
        for (uint16_t pos = 1; pos <= local.cursor->FieldCount(); ++pos) {
            const TFieldDefinition& f = local.cursor->Layout().GetFieldDefinitionByPos(pos);
            shape.Fields.push_back({f.DataType, f.DataSize});
        }
        return shape;
    }
    // Answers with the shape of Veiculos whatever cursor handle it is asked about. Requests packed
    // through it therefore fit cursors on Veiculos and on tables made with the same structure,
    // such as the copies of the stream test.
    TRequestPeer Peer() {
        TRequestPeer peer;
        peer.ShapeOf = [this](int32_t) { return Shape(); };
        return peer;
    }

    // A logged-in client with the database open.
    struct Client {
        std::unique_ptr<RawClient> raw;
        // Stays 0 when the database could not be opened.
        int32_t database = 0;
    };
    // Connects, logs in and opens the database, in that order. The checks are EXPECT because an
    // ASSERT may only stand in a function returning void; the reply is therefore tested again
    // before its handle is unpacked.
    Client LoggedIn(const std::string& User) {
        Client c;
        c.raw = std::make_unique<RawClient>(client, Server().MainPort());
        EXPECT_EQ(c.raw->Connect(), 0);
        EXPECT_EQ(c.raw->Login(User, "senha"), 0);
        auto opened = c.raw->Call(REQUEST_OPENDATADIR, [](TWireItemWriter& w) {
            w.PackString("Frota");
            w.PackBool(false);
        });
        EXPECT_TRUE(opened && opened->Code == 0);
        if (opened && opened->Code == 0) c.database = opened->Items().UnpackInt32();
        return c;
    }
    // The cast relies on InstallDataServer, called in SetUp, having made the engine's data server
    // a TDatabaseServer.
    TDatabaseServer& Server() { return static_cast<TDatabaseServer&>(*server.DataServer()); }

    // The request is copied into the returned function, so a temporary may be passed and the
    // result kept for later. The hostile cases depend on it: they pack one text request several
    // times, change its file name in between, and each stored case still sends its own name.
    template <class TRequest> testing::RawItems Items(const TRequest& Request) {
        return [this, Request](TWireItemWriter& w) { Request.Pack(w, Peer()); };
    }
    // Returns 0 when the server refuses; tests that need the handle check that it is greater than
    // 0.
    int32_t Create(Client& C) {
        auto reply = C.raw->Call(REQUEST_CREATECURSOR, Items(TCreateCursorRequest{C.database}));
        EXPECT_TRUE(reply && reply->Code == 0);
        return reply && reply->Code == 0 ? reply->Items().UnpackInt32() : 0;
    }
    // Opens the cursor on the table; the reply's description, when one came.
    struct Opened {
        uint16_t code = 0;
        std::optional<TTableDescription> description;
        TCursorStateBlock state;
    };
    // A missing reply gives the code 0xFFFF. With any other non-zero code the description and the
    // state stay at their defaults, so only an Opened whose code is 0 has a position to go on
    // from.
    Opened Open(Client& C, int32_t Cursor, const std::string& Table = "Veiculos") {
        Opened o;
        auto reply = C.raw->Call(REQUEST_OPENCURSOR, Items(TOpenCursorRequest{Cursor, Table, false, false}));
        if (!reply) return {0xFFFF, {}, {}};
        o.code = reply->Code;
        if (o.code != 0) return o;
        // The description starts with a one-byte flag, the state with a
        // four-byte record number.
        TWireItemReader probe = reply->Items();
        // The first item's size tells the two reply forms apart: one byte means a description
        // comes first, four mean the state does. A second reader does the looking, so that the one
        // used for unpacking still stands at the first item.
        const bool described = probe.SkipUnpack() == 1;
        TWireItemReader items = reply->Items();
        if (described) o.description = UnpackTableDescription(items, kWireEngineVersion);
        o.state = UnpackCursorState(items, BookmarkSize());
        // One more byte follows the state. Its value is not looked at, but it has to be taken for
        // the check that nothing else is left.
        items.UnpackByte();
        EXPECT_TRUE(items.AtEnd());
        return o;
    }
    // Turns the state of an earlier reply into the prefix a positioned request starts with. It
    // says where the client stands, which need not be where the server's cursor stands after
    // reading ahead.
    TPositionPrefix Position(const TCursorStateBlock& State) {
        return {State.Bookmark, State.Bof, State.Eof};
    }
    // Reads ahead from Position; the records of the reply.
    std::vector<TReadAheadRecord> ReadAhead(Client& C, int32_t Cursor, const TPositionPrefix& At,
                                            int32_t Count, bool Forward = true) {
        auto reply = C.raw->Call(Forward ? REQUEST_GETNEXTRECORD : REQUEST_GETPRIORRECORD,
                                 Items(TReadAheadRequest{Cursor, At, Count}));
        std::vector<TReadAheadRecord> records;
        EXPECT_TRUE(reply && reply->Code == 0) << (reply ? reply->Code : -1);
        if (!reply || reply->Code != 0) return records;
        // The reply has no count in front: triples of result, record and state follow each other
        // until the message ends. How many came is itself something the tests check.
        TWireItemReader items = reply->Items();
        while (!items.AtEnd())
            records.push_back(TReadAheadRecord::Unpack(items, Shape()));
        return records;
    }
    // For requests that carry nothing but the handle and answer with the new state, such as going
    // to the beginning or the end. No position prefix is sent, as the target does not depend on
    // where the client stands.
    TCursorStateBlock Move(Client& C, uint16_t Code, int32_t Cursor) {
        auto reply = C.raw->Call(Code, Items(TCursorRequest{Cursor}));
        EXPECT_TRUE(reply && reply->Code == 0);
        TWireItemReader items = reply->Items();
        return UnpackCursorState(items, BookmarkSize());
    }
    // The reply of a request during which the server asks the client's
    // filter about records: Passes decides, by the record.
    using Decide = std::function<bool(const TServerCallback&)>;
    using Answer = std::function<TCallbackAnswer(const TServerCallback&)>;
    // The server may ask any number of questions before its real reply, and they arrive on the
    // same connection under their own code. Each one is answered before the next frame is read;
    // the first frame with another code is the reply. A lost connection ends the loop too, with an
    // empty result.
    std::optional<RawReply> CallAnswering(Client& C, uint16_t Code, const testing::RawItems& Request,
                                          const Answer& Answering) {
        // Send and Receive are used apart, since the next frame may be a question and not yet the
        // reply.
        C.raw->Send(Code, Request);
        for (auto reply = C.raw->Receive();; reply = C.raw->Receive()) {
            if (!reply || reply->Code != VELQOR_REMOTECALLBACK) return reply;
            TWireItemReader items = reply->Items();
            const TServerCallback callback = UnpackServerCallback(items, kWireEngineVersion, RecordSize());
            const TCallbackAnswer answer = Answering(callback);
            C.raw->Send(REQUEST_CALLBACKRESPONSE,
                        [&](TWireItemWriter& w) { PackCallbackAnswer(w, callback.Type, answer); });
        }
    }
    std::optional<RawReply> CallAnswering(Client& C, uint16_t Code, const testing::RawItems& Request,
                                          const Decide& Passes) {
        // Naming the type Answer selects the overload above instead of this one. The wrapper
        // refers to Passes without copying it, which is enough because it is not kept beyond this
        // call.
        return CallAnswering(C, Code, Request, Answer([&](const TServerCallback& Callback) {
                                 TCallbackAnswer answer;
                                 answer.Flag = Passes(Callback);
                                 return answer;
                             }));
    }
    // Gives nothing when the request fails, so callers assert on the result first. Passes has to
    // be given while a callback filter is active on the cursor, because the server then asks about
    // records before it replies. Offset matters to the absolute read, the one block read the tests
    // give a starting record.
    std::optional<TBlockReadReply> BlockRead(Client& C, uint16_t Code, int32_t Cursor, int32_t Count,
                                             int32_t Offset = 0, const Decide& Passes = {}) {
        TBlockReadRequest q;
        q.Code = Code;
        q.Cursor = Cursor;
        q.Count = Count;
        q.ReadOffset = Offset;
        auto reply = Passes ? CallAnswering(C, Code, Items(q), Passes) : C.raw->Call(Code, Items(q));
        if (!reply || reply->Code != 0) return std::nullopt;
        TWireItemReader items = reply->Items();
        return TBlockReadReply::Unpack(items, Shape(), Count);
    }

    // A table's records as values, in physical order: the note is its BLOB
    // (none when null).
    struct Row {
        std::string plate;
        int32_t km = 0;
        std::optional<std::string> note;
        bool operator==(const Row&) const = default;
    };
    // Plate and note are read through the given cursor, the Km through KmOf and so through the
    // layout of Veiculos. The callers release the BLOBs with FreeAllBlobs on the same cursor once
    // the values are copied.
    Row RowOf(TDataCursor& Cursor, const uint8_t* Record) {
        Row row;
        char plate[32] = {};
        bool blank = false;
        Cursor.Layout().GetField(1, Record, reinterpret_cast<uint8_t*>(plate), blank);
        row.plate = blank ? "" : plate;
        row.km = KmOf(Record);
        // Without a buffer the call only tells whether the field is null; the BLOB is read
        // afterwards, and only if there is one.
        Cursor.Layout().GetField(3, Record, nullptr, blank);
        if (!blank) {
            const std::vector<uint8_t> bytes = Cursor.ReadWholeBlob(3, Record, false);
            row.note = std::string(bytes.begin(), bytes.end());
        }
        return row;
    }
    // Opens a cursor of its own, so the positions of the other cursors are left alone and the rows
    // are those now in the table. A newly opened cursor stands before the first record, which is
    // why the loop can start with GetNextRecord; any non-zero result ends it.
    std::vector<Row> Rows(const std::string& Table) {
        auto cursor = testing::NewCursor(*local.directory, Table);
        cursor->OpenCursor();
        std::vector<Row> rows;
        std::vector<uint8_t> record(cursor->RecordSize());
        while (cursor->GetNextRecord(record.data()) == 0)
            rows.push_back(RowOf(*cursor, record.data()));
        cursor->FreeAllBlobs(true);
        return rows;
    }
    // Appends a vehicle with a note through the local cursor.
    void AppendWithNote(const std::string& Plate, int32_t Km, const std::string& Note) {
        // The note is written into the record image first, so that the append stores the record
        // together with its BLOB. The BLOBs are released only after that.
        std::vector<uint8_t> record = Vehicle(Plate, Km);
        local.cursor->WriteWholeBlob(3, record.data(), reinterpret_cast<const uint8_t*>(Note.data()),
                                     Note.size());
        local.cursor->AppendRecord(record.data(), false, true, false, false, false);
        local.cursor->FreeAllBlobs(true);
    }
    // Sets the Km of the Nth record (from 1, physical order) of Cursor.
    void SetKmAt(TDataCursor& Cursor, int Nth, int32_t Km) {
        // Counts its way to the record from the beginning, after a Refresh that lets it see other
        // sessions' changes. It then reads the record again with the lock, so that the image it
        // modifies is the current one. A failed ASSERT leaves only this helper; the calling test
        // continues.
        std::vector<uint8_t> record(Cursor.RecordSize());
        Cursor.Refresh();
        Cursor.SetToBegin();
        for (int i = 0; i < Nth; ++i)
            ASSERT_EQ(Cursor.GetNextRecord(record.data()), 0);
        ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), true), 0);
        uint8_t km[4];
        PutLE(km, Km);
        Cursor.Layout().PutField(2, record.data(), km);
        Cursor.ModifyRecord(record.data(), true, true, false);
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the engines
    // that have files in it.
    testing::TempFolder folder;
    TDataEngine server;
    TDataEngine client;
    LocalTable local;
};

// --- The session's cursors ---

TEST_F(CursorRequests, ACursorLivesFromCreateToFreeAndItsHandleNamesNothingAfterwards) {
    // Closing and freeing differ: a closed cursor keeps its handle and can be opened again, a
    // freed one is gone and its handle is refused with 11308.
    Client ana = LoggedIn("ana");
    const int32_t cursor = Create(ana);
    ASSERT_GT(cursor, 0);
    Opened first = Open(ana, cursor);
    ASSERT_EQ(first.code, 0);
    EXPECT_TRUE(first.state.Bof);
    EXPECT_EQ(first.state.TotalRecordCount, kRecords);
    EXPECT_EQ(ana.raw->Result(REQUEST_CLOSECURSOR, Items(TCursorRequest{cursor})), 0);
    EXPECT_EQ(Open(ana, cursor).code, 0) << "a closed cursor opens again";
    EXPECT_EQ(ana.raw->Result(REQUEST_FREECURSOR, Items(TCursorRequest{cursor})), 0);

    // Every request on a handle that names no cursor of the session.
    Client eva = LoggedIn("eva");
    const int32_t evas = Create(eva);
    ASSERT_GT(evas, 0);
    // A freed handle, zero, a negative number, two numbers never handed out and the handle of
    // another session. Ana has no live cursor left at this point, so evas names nothing of hers
    // even if the two sessions should number their cursors alike.
    for (int32_t handle : {cursor, 0, -1, 4097, INT32_MAX, evas}) {
        SCOPED_TRACE(handle);
        for (uint16_t code : {REQUEST_CLOSECURSOR, REQUEST_FREECURSOR, REQUEST_SETTOBEGIN, REQUEST_SETTOEND,
                              REQUEST_TABLESIZE, REQUEST_TEXTINDEXPARAMS})
            EXPECT_EQ(ana.raw->Result(code, Items(TCursorRequest{handle})), 11308) << code;
        EXPECT_EQ(ana.raw->Result(REQUEST_OPENCURSOR, Items(TOpenCursorRequest{handle, "Veiculos"})), 11308);
        // The count of 1 is an acceptable one. A bad count is refused with 11308 as well, so here
        // the handle has to be the only thing wrong.
        EXPECT_EQ(ana.raw->Result(REQUEST_READFIRSTRECORDBLOCK,
                                  [&](TWireItemWriter& w) {
                                      w.PackInt32(handle);
                                      w.PackInt32(1);
                                  }),
                  11308);
    }
    EXPECT_EQ(ana.raw->Result(REQUEST_CREATECURSOR, Items(TCreateCursorRequest{ana.database + 99})), 11308);
    // Ana's loop also sent close and free requests with this number; eva's cursor still opens, so
    // they did not reach it.
    EXPECT_EQ(Open(eva, evas).code, 0) << "the other session's cursor is untouched";
}

// The description is sent per session and table, not per cursor: a client that already got the
// definitions through one cursor is not sent them for a second. Open tells the difference by the
// first item of the reply.
TEST_F(CursorRequests, OnlyTheSessionsFirstCursorOnATableGetsItsDescription) {
    Client ana = LoggedIn("ana");
    const int32_t a = Create(ana), b = Create(ana);
    const Opened first = Open(ana, a);
    ASSERT_TRUE(first.description);
    EXPECT_EQ(first.description->Fields.size(), 3u);
    EXPECT_FALSE(first.description->ReadOnly);
    EXPECT_FALSE(Open(ana, b).description) << "the client holds the definitions already";
    // Another session gets its own.
    Client eva = LoggedIn("eva");
    EXPECT_TRUE(Open(eva, Create(eva)).description);
    // Once no cursor of the session has the table open, the next one is first again.
    ASSERT_EQ(ana.raw->Result(REQUEST_CLOSECURSOR, Items(TCursorRequest{a})), 0);
    // The two cursors leave the table in different ways, a by closing and b by being freed while
    // still open. Both count, since a then receives the description again.
    ASSERT_EQ(ana.raw->Result(REQUEST_FREECURSOR, Items(TCursorRequest{b})), 0);
    EXPECT_TRUE(Open(ana, a).description);
}

// A table name may not lead out of the database's folder, whether by an absolute path, a parent
// step, a backslash, a drive letter or blanks around the dots. Opening and reading the header are
// checked separately, as each request carries a name of its own.
TEST_F(CursorRequests, TableNamesThatLeaveTheDatabaseAreRefused) {
    // Puts a real table file beside the database folder. Without it a name that did lead outside
    // would fail merely because nothing is there.
    std::filesystem::copy_file(std::filesystem::path(folder / "dados") / "Veiculos.dat", folder / "Fora.dat");
    Client ana = LoggedIn("ana");
    const int32_t cursor = Create(ana);
    for (const char* name : {"/etc/passwd", "../Fora", "sub/../../Fora", "..\\Fora", "\\Fora", "C:Fora",
                             " ../Fora", "sub/ .. /Fora"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Open(ana, cursor, name).code, 11288);
        EXPECT_EQ(ana.raw->Result(REQUEST_GETDATAHEADER, Items(TTableNameRequest{cursor, name})), 11288);
    }
    // The refused names leave the cursor closed but usable, so a proper name still opens it.
    EXPECT_EQ(Open(ana, cursor).code, 0);
}

// --- Rights ---

// The table opens as it is; every change of a user who may only read is
// refused by the server itself, with the error its SQL gets.
TEST_F(CursorRequests, AReadOnlyUsersChangesAreEachRefusedWith11288) {
    Client rui = LoggedIn("rui");
    const int32_t cursor = Create(rui);
    const Opened opened = Open(rui, cursor);
    ASSERT_EQ(opened.code, 0);
    ASSERT_TRUE(opened.description);
    // The flag describes the table as it was opened, not the user: rui may only read and still
    // gets false. A client therefore learns of missing rights from the refusal of each change.
    EXPECT_FALSE(opened.description->ReadOnly);

    const TPositionPrefix at = Position(opened.state);
    const std::vector<uint8_t> record = Vehicle("ZZZ9", 1);
    // Kind is left at its default for the append and then set for the other two requests. Cursor,
    // position and record stay the same, so the three differ only in the change they ask for.
    TRecordChangeRequest change;
    change.Cursor = cursor;
    change.Position = at;
    change.Record = record;
    EXPECT_EQ(rui.raw->Result(REQUEST_APPENDRECORD, Items(change)), 11288);
    change.Kind = TRecordChangeRequest::Modify;
    EXPECT_EQ(rui.raw->Result(REQUEST_MODIFYRECORD, Items(change)), 11288);
    change.Kind = TRecordChangeRequest::Delete;
    EXPECT_EQ(rui.raw->Result(REQUEST_DELETERECORD, Items(change)), 11288);
    // Three bytes are no proper stream, yet the answer expected is 11288 and not an error about
    // the content: the rights are judged first.
    EXPECT_EQ(rui.raw->Result(REQUEST_LOADFROMSTREAM, Items(TLoadFromStreamRequest{cursor, at, {1, 2, 3}})),
              11288);
    TParamRecordRequest param;
    param.Cursor = cursor;
    param.Record = record;
    param.Bookmark.assign(BookmarkSize(), 0);
    // The size of a parameter record of this table: each field has a presence byte before its
    // value, and the BLOB takes 9 bytes, namely presence, size and index. All zero means that
    // every field is null. The block is thus well formed, and the refusal comes from the rights
    // alone.
    param.ParamRecord.assign(Shape().Fields[0].DataSize + 1 + Shape().Fields[1].DataSize + 1 + 9, 0);
    param.Blobs = {""};
    EXPECT_EQ(rui.raw->Result(REQUEST_ADDRECORDBLOCK, Items(param)), 11288);
    EXPECT_EQ(rui.raw->Result(REQUEST_UPDATERECORDBLOCK, Items(param)), 11288);
    // Real records and bookmarks for the two requests below. The refresh succeeds with the very
    // block whose delete is refused, which shows that nothing is wrong with the block itself.
    const auto block = BlockRead(rui, REQUEST_READFIRSTRECORDBLOCK, cursor, 2);
    ASSERT_TRUE(block);
    TRecordBlockRequest records{cursor, 2, block->Records, block->Bookmarks};
    EXPECT_EQ(rui.raw->Result(REQUEST_DELETERECORDBLOCK, Items(records)), 11288);
    EXPECT_EQ(rui.raw->Result(REQUEST_REFRESHRECORDBLOCK, Items(records)), 0) << "reading stays allowed";

    // Applying cached changes modifies and deletes: insert alone is not enough.
    Client eva = LoggedIn("eva");
    const int32_t evas = Create(eva);
    const Opened evaOpened = Open(eva, evas);
    ASSERT_TRUE(evaOpened.description);
    EXPECT_FALSE(evaOpened.description->ReadOnly);
    // Mode 2 is the stream of cached changes, the same mode the cached copy test saves with. Eva's
    // right to insert does not cover it.
    TLoadFromStreamRequest load{evas, Position(evaOpened.state), {1, 2, 3}, 2};
    EXPECT_EQ(eva.raw->Result(REQUEST_LOADFROMSTREAM, Items(load)), 11288);
    // The local cursor has to refresh before its count can show what other sessions did. Five
    // records still there means that none of the refused requests took effect.
    local.cursor->Refresh();
    EXPECT_EQ(local.cursor->TotalRecordCount(), kRecords);
}

// --- Reading ---

TEST_F(CursorRequests, ReadAheadStopsAtTheFirstNonZeroResultAndRepositionsWhenAhead) {
    // A read-ahead names the client's position and a count. The server reads on from that position
    // and stops after the first result that is not 0, which it includes in the reply. Each triple
    // has its own state, so the client can continue from whichever record it has used up.
    Client ana = LoggedIn("ana");
    const int32_t cursor = Create(ana);
    const Opened opened = Open(ana, cursor);
    ASSERT_EQ(opened.code, 0);

    // One record: the server stays where the client is.
    auto one = ReadAhead(ana, cursor, Position(opened.state), 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].Result, 0);
    EXPECT_EQ(KmOf(one[0].Record.data()), 100);

    // Ten wanted, three left after the second: four triples, the last at EOF.
    auto two = ReadAhead(ana, cursor, Position(one[0].State), 1);
    ASSERT_EQ(two.size(), 1u);
    auto rest = ReadAhead(ana, cursor, Position(two[0].State), 10);
    ASSERT_EQ(rest.size(), 4u);
    EXPECT_EQ(KmOf(rest[0].Record.data()), 300);
    EXPECT_EQ(KmOf(rest[2].Record.data()), 500);
    EXPECT_EQ(rest[3].Result, VELQOR_EOF);
    EXPECT_TRUE(rest[3].State.Eof);

    // The server read past the client: the client's next prefix (after the
    // third record) puts it back.
    auto fourth = ReadAhead(ana, cursor, Position(rest[0].State), 1);
    ASSERT_EQ(fourth.size(), 1u);
    EXPECT_EQ(KmOf(fourth[0].Record.data()), 400);
    // Backward, the records come in the order they are read: from 400 first 300, then 200. A block
    // of the last records is different and comes in physical order.
    auto back = ReadAhead(ana, cursor, Position(fourth[0].State), 2, false);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(KmOf(back[0].Record.data()), 300);
    EXPECT_EQ(KmOf(back[1].Record.data()), 200);
}

// A block read returns its records one after another, RecordSize bytes each, with the number
// actually read. Asking for 100 of 5 records gives a count of 5 and the end-of-file result.
TEST_F(CursorRequests, BlockReadsReplyExactlyTheRecordsRead) {
    Client ana = LoggedIn("ana");
    const int32_t cursor = Create(ana);
    ASSERT_EQ(Open(ana, cursor).code, 0);
    const auto all = BlockRead(ana, REQUEST_READFIRSTRECORDBLOCK, cursor, 100);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->Count, kRecords);
    EXPECT_EQ(all->Result, VELQOR_EOF);
    for (int i = 0; i < kRecords; ++i)
        EXPECT_EQ(KmOf(all->Records.data() + i * RecordSize()), (i + 1) * 100);
    const auto last = BlockRead(ana, REQUEST_READLASTRECORDBLOCK, cursor, 2);
    ASSERT_TRUE(last);
    ASSERT_EQ(last->Count, 2);
    EXPECT_EQ(KmOf(last->Records.data()), 400) << "in order, the last one last";
    EXPECT_EQ(KmOf(last->Records.data() + RecordSize()), 500);
    // Two records starting at record number 3, so those of 300 and 400 km.
    const auto middle = BlockRead(ana, REQUEST_READABSOLUTERECORDBLOCK, cursor, 2, 3);
    ASSERT_TRUE(middle);
    ASSERT_EQ(middle->Count, 2);
    EXPECT_EQ(KmOf(middle->Records.data()), 300);
}

// --- Hostile requests ---

TEST_F(CursorRequests, HostileCountsAndSizesAreRefusedAndTheSessionGoesOn) {
    // Each case is one malformed or excessive request with the code it must be refused with. In
    // these cases 11308 answers a number out of range or a handle that names nothing, 15002 a
    // message whose data does not fit what it announces, and 11288 a name outside the database.
    // The packing functions are stored first and run in the loop at the end.
    Client ana = LoggedIn("ana");
    const int32_t cursor = Create(ana);
    const Opened opened = Open(ana, cursor);
    ASSERT_EQ(opened.code, 0);
    const TPositionPrefix at = Position(opened.state);
    const std::vector<uint8_t> record = Vehicle("ABC1", 100);
    const std::vector<uint8_t> bookmark(BookmarkSize());
    using Writer = TWireItemWriter;
    struct Case {
        const char* what;
        uint16_t code;
        testing::RawItems items;
        std::vector<uint16_t> refusals;
    };
    // The returned function copies code and n, which are gone once this call returns. The absolute
    // read has its starting record before the count, so a 1 is sent there to leave the count as
    // the only fault.
    const auto count = [&](uint16_t code, int32_t n) {
        return [=](Writer& w) {
            w.PackInt32(cursor);
            if (code == REQUEST_READABSOLUTERECORDBLOCK) w.PackInt32(1);
            w.PackInt32(n);
        };
    };
    std::vector<Case> cases;
    // Fifteen cases, five requests by three counts. Refresh and delete should have records after
    // the count, and none are sent; that 11308 is still expected shows the count being judged
    // before the data is looked for.
    for (uint16_t code :
         {REQUEST_READNEXTRECORDBLOCK, REQUEST_READFIRSTRECORDBLOCK, REQUEST_READABSOLUTERECORDBLOCK,
          REQUEST_REFRESHRECORDBLOCK, REQUEST_DELETERECORDBLOCK})
        for (int32_t n : {0, -1, INT32_MAX})
            cases.push_back({"a block count", code, count(code, n), {11308}});
    // A read-ahead has the position between handle and count. Both ends are tried, here the
    // largest number and below it zero, as each request must ask for at least one record.
    cases.push_back({"read-ahead of 2^31-1",
                     REQUEST_GETNEXTRECORD,
                     [&](Writer& w) {
                         w.PackInt32(cursor);
                         PackPositionPrefix(w, at);
                         w.PackInt32(INT32_MAX);
                     },
                     {11308}});
    cases.push_back({"read-ahead of 0",
                     REQUEST_GETNEXTRECORD,
                     [&](Writer& w) {
                         w.PackInt32(cursor);
                         PackPositionPrefix(w, at);
                         w.PackInt32(0);
                     },
                     {11308}});
    // Two is an acceptable count, so these messages get past the check above and fail on the
    // missing second record, with 15002 instead of 11308.
    for (uint16_t code : {REQUEST_REFRESHRECORDBLOCK, REQUEST_DELETERECORDBLOCK})
        cases.push_back({"two records announced, one sent",
                         code,
                         [&](Writer& w) {
                             w.PackInt32(cursor);
                             w.PackInt32(2);
                             w.Pack(record);
                             w.Pack(bookmark);
                         },
                         {15002}});
    cases.push_back({"a record one byte short",
                     REQUEST_GETCURRECORD,
                     [&](Writer& w) {
                         w.PackInt32(cursor);
                         PackPositionPrefix(w, at);
                         w.Pack(record.data(), record.size() - 1);
                         w.PackBool(false);
                     },
                     {15002}});
    // Sizes have to match exactly. The case above is one byte short, this one is one byte long,
    // and both are refused alike.
    cases.push_back({"a bookmark one byte long",
                     REQUEST_SETTOBOOKMARK,
                     [&](Writer& w) {
                         w.PackInt32(cursor);
                         w.Pack(std::vector<uint8_t>(BookmarkSize() + 1));
                         w.PackBool(false);
                         w.PackBool(false);
                     },
                     {15002}});
    cases.push_back({"a key of another size",
                     REQUEST_FIND,
                     [&](Writer& w) {
                         w.PackInt32(cursor);
                         PackPositionPrefix(w, at);
                         w.Pack(std::vector<uint8_t>(local.cursor->KeySize() + 3));
                         w.PackInt32(1);
                         w.PackBool(false);
                         w.PackWord(0);
                         w.PackBool(false);
                     },
                     {15002}});
    for (auto [fields, number] :
         std::vector<std::pair<uint16_t, uint16_t>>{{0, 1}, {999, 1}, {4, 1}, {1, 9}, {1, 0}}) {
        // The function runs after the loop has ended, so the pair is copied into it, while at and
        // record outlive the loop and are referred to. Each pair has one fault: no field, far too
        // many, one more than the table's three, a field number 9 that does not exist, and number
        // 0 where numbering starts at 1.
        cases.push_back({"a locate's fields outside the table",
                         REQUEST_LOCATE,
                         [=, &at, &record](Writer& w) {
                             TLocateRequest q;
                             q.Cursor = cursor;
                             q.Position = at;
                             q.FieldCount = fields;
                             q.Fields.fill(1);
                             q.Fields[0] = number;
                             q.Record = record;
                             q.Pack(w, {});
                         },
                         {15002}});
    }
    // Announces 4000 bytes and sends 40.
    cases.push_back({"a tree larger than its item",
                     REQUEST_ADDEXPRFILTER,
                     [&](Writer& w) {
                         w.PackInt32(cursor);
                         w.PackInt32(4000);
                         w.Pack(std::vector<uint8_t>(40, 1));
                         w.PackBool(true);
                         w.PackBool(false);
                         w.PackBool(false);
                     },
                     {15002}});
    // Here the announced size is right, as the request packs its own vector. What is refused is
    // the content of the tree.
    cases.push_back({"a tree of garbage",
                     REQUEST_ADDEXPRFILTER,
                     [&](Writer& w) {
                         TExpressionFilterRequest{cursor, std::vector<uint8_t>(40, 0xEE)}.Pack(w, {});
                     },
                     {15002}});
    // One BLOB with handle 1 and a size of -5. No value with that handle is open either, which
    // alone would give 11308; the 15002 shows that the size is refused while the message is still
    // being unpacked.
    cases.push_back({"a BLOB of negative size",
                     REQUEST_APPENDRECORD,
                     [&](Writer& w) {
                         w.PackInt32(cursor);
                         PackPositionPrefix(w, at);
                         w.Pack(record);
                         w.PackBool(false);
                         w.PackInt32(1);
                         w.PackInt32(1);
                         w.PackBool(true);
                         w.PackInt32(-5);
                     },
                     {15002}});
    // The note is the table's one BLOB field, so two values are one too many. Neither handle is
    // open, but the number of values is refused before the handles are looked up.
    cases.push_back({"more BLOBs than the record has fields",
                     REQUEST_APPENDRECORD,
                     [&](Writer& w) {
                         TRecordChangeRequest{TRecordChangeRequest::Append,  cursor, at, record, false, false,
                                              {{1, true, {}}, {2, true, {}}}}
                             .Pack(w, {});
                     },
                     {15002}});
    // The message itself is well formed this time. Only the handle is wrong, and so the code
    // changes to 11308.
    cases.push_back({"a BLOB handle no open value has",
                     REQUEST_APPENDRECORD,
                     [&](Writer& w) {
                         TRecordChangeRequest{TRecordChangeRequest::Append, cursor, at, record, false, false,
                                              {{77, true, {1, 2}}}}
                             .Pack(w, {});
                     },
                     {11308}});
    // Announces 2^30 bytes with 10 behind them. The size must be held against what the message
    // contains before memory is set aside for it.
    cases.push_back({"a stream larger than its item",
                     REQUEST_LOADFROMSTREAM,
                     [&](Writer& w) {
                         w.PackInt32(cursor);
                         PackPositionPrefix(w, at);
                         w.PackInt32(1 << 30);
                         w.Pack(std::vector<uint8_t>(10));
                         w.PackByte(0);
                         w.PackBool(false);
                         w.PackBool(false);
                     },
                     {15002}});
    // The 9 bytes of the BLOB field say present, with a size of 1000 and index 0, but the message
    // ends there and the 1000 bytes are missing.
    cases.push_back({"a parameter record missing its BLOB bytes",
                     REQUEST_ADDRECORDBLOCK,
                     [&](Writer& w) {
                         w.PackInt32(cursor);
                         w.Pack(record);
                         w.Pack(bookmark);
                         w.Pack(std::vector<uint8_t>(Shape().Fields[0].DataSize + 1));
                         w.Pack(std::vector<uint8_t>(Shape().Fields[1].DataSize + 1));
                         std::vector<uint8_t> head(9);
                         head[0] = 1;
                         PutLE(head.data() + 1, int32_t(1000));
                         w.Pack(head);
                     },
                     {15002}});
    // A new table's definitions: the counts are refused before anything is
    // read or reserved, and garbage images before anything is made.
    const auto createTable = [&](uint16_t Fields, uint8_t Indexes, int SentFields, uint8_t Fill,
                                 const char* Name = "Nova") {
        // Fields is the number announced and SentFields the number of images really sent; Fill is
        // the byte they consist of. Two index images are sent whatever Indexes announces. The name
        // is kept as a pointer, so it has to be a string literal or something else that lives
        // until the cases run.
        return [=](Writer& w) {
            w.PackInt32(cursor);
            w.PackString(Name);
            w.PackBool(false);
            w.PackInt32(0);
            w.PackWord(0);
            w.PackWord(0);
            w.PackBool(false);
            w.PackString("");
            w.PackString("");
            w.PackInt32(1024);
            w.PackInt32(512);
            w.PackInt32(0);
            PackTextIndexParams(w, TTextIndexParamsBlock{});
            w.PackBool(false);
            w.PackWord(Fields);
            for (int i = 0; i < SentFields; ++i)
                w.Pack(std::vector<uint8_t>(FieldDefinitionSize, Fill));
            w.PackByte(Indexes);
            for (int i = 0; i < 2; ++i)
                w.Pack(std::vector<uint8_t>(IndexDefinitionSize, Fill));
        };
    };
    // The first four exceed a limit and get 11308, although the field images announced are partly
    // or wholly missing. The case of three fields with one sent keeps within the limits and gets
    // 15002 for what is missing.
    cases.push_back({"1025 fields", REQUEST_CREATETABLE, createTable(1025, 0, 0, 0), {11308}});
    cases.push_back({"65535 fields", REQUEST_CREATETABLE, createTable(65535, 0, 1, 0), {11308}});
    cases.push_back({"31 secondary indexes", REQUEST_CREATETABLE, createTable(1, 31, 1, 0), {11308}});
    cases.push_back({"255 secondary indexes", REQUEST_CREATETABLE, createTable(1, 255, 1, 0), {11308}});
    cases.push_back(
        {"three fields announced, one sent", REQUEST_CREATETABLE, createTable(3, 0, 1, 0), {15002}});
    cases.push_back({"definitions of garbage", REQUEST_CREATETABLE, createTable(2, 0, 2, 0xFF), {15002}});
    cases.push_back({"a new table outside the database",
                     REQUEST_CREATETABLE,
                     createTable(1, 0, 1, 0, "../Fora"),
                     {11288}});
    // An alter's definitions are refused as a new table's are.
    const auto alterTable = [&](uint16_t Fields, uint8_t Indexes, int SentFields,
                                const char* Name = "Veiculos") {
        // Differs from a new table in the flags before the field count, and its images are all
        // zero bytes. The default name is the table the cursor has open.
        return [=](Writer& w) {
            w.PackInt32(cursor);
            w.PackString(Name);
            w.PackInt32(0);
            w.PackWord(0);
            w.PackWord(0);
            w.PackBool(false);
            w.PackString("");
            w.PackString("");
            w.PackInt32(1024);
            w.PackInt32(512);
            w.PackInt32(0);
            PackTextIndexParams(w, TTextIndexParamsBlock{});
            w.PackBool(false);
            w.PackBool(false);
            w.PackBool(false);
            w.PackWord(Fields);
            for (int i = 0; i < SentFields; ++i)
                w.Pack(std::vector<uint8_t>(FieldDefinitionSize, 0));
            w.PackByte(Indexes);
            for (int i = 0; i < 2; ++i)
                w.Pack(std::vector<uint8_t>(IndexDefinitionSize, 0));
        };
    };
    cases.push_back({"an alter of 1025 fields", REQUEST_ALTERTABLE, alterTable(1025, 0, 0), {11308}});
    cases.push_back({"an alter of 31 secondary indexes", REQUEST_ALTERTABLE, alterTable(1, 31, 1), {11308}});
    cases.push_back(
        {"an alter of three fields with one sent", REQUEST_ALTERTABLE, alterTable(3, 0, 1), {15002}});
    cases.push_back({"an alter cut short after its name",
                     REQUEST_ALTERTABLE,
                     [&](Writer& w) {
                         w.PackInt32(cursor);
                         w.PackString("Veiculos");
                         w.PackInt32(0);
                     },
                     {15002}});
    // Delimited text: the field count before anything is read, then the
    // definitions the message must hold.
    const auto textTable = [&](uint16_t Fields, int SentFields) {
        // The delimiter and the number of columns follow the file name. As with the tables, 1025
        // columns are refused for the number itself, three with one sent for the missing images.
        return [=](Writer& w) {
            w.PackInt32(cursor);
            PackPositionPrefix(w, at);
            w.PackString("veiculos.txt");
            w.PackByte(';');
            w.PackWord(Fields);
            for (int i = 0; i < SentFields; ++i)
                w.Pack(std::vector<uint8_t>(FieldDefinitionSize, 0));
        };
    };
    for (uint16_t code : {REQUEST_IMPORTTABLE, REQUEST_EXPORTTABLE}) {
        cases.push_back({"1025 columns", code, textTable(1025, 0), {11308}});
        cases.push_back({"three columns announced, one sent", code, textTable(3, 1), {15002}});
    }
    // Names from the wire stay inside the database: tables, a copy's
    // target and text files.
    TTextTableRequest text;
    text.Cursor = cursor;
    text.Position = at;
    text.Delimiter = ';';
    // A genuine field definition of the table, so that the file name is the only thing these
    // requests can be refused for.
    text.Fields = {local.cursor->Layout().GetFieldDefinitionByPos(1)};
    for (const char* name : {"../Fora", "/tmp/Fora", "sub/../../Fora", "..\\Fora"}) {
        cases.push_back({"an altered table outside", REQUEST_ALTERTABLE, alterTable(1, 0, 1, name), {11288}});
        cases.push_back({"a repaired table outside",
                         REQUEST_REPAIRTABLE,
                         Items(TRepairTableRequest{cursor, name, true}),
                         {11288}});
        cases.push_back({"an upgraded table outside",
                         REQUEST_UPGRADETABLE,
                         Items(TUpgradeTableRequest{cursor, name}),
                         {11288}});
        cases.push_back({"an optimized table outside",
                         REQUEST_OPTIMIZETABLE,
                         Items(TOptimizeTableRequest{cursor, name, ""}),
                         {11288}});
        cases.push_back(
            {"a copy outside", REQUEST_COPYTABLE, Items(TCopyTableRequest{cursor, "", name, true}), {11288}});
        // The one request object is reused for every name. Items copies it, so the cases stored
        // earlier keep the names they were made with.
        text.FileName = name;
        for (uint16_t code : {REQUEST_IMPORTTABLE, REQUEST_EXPORTTABLE})
            cases.push_back({"a text file outside", code, Items(text), {11288}});
    }
    // A wrong code is reported and the loop goes on. If the session no longer answers, the ASSERT
    // ends the test, since the results of the remaining cases would say nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " in request " + std::to_string(c.code));
        const int32_t result = ana.raw->Result(c.code, c.items);
        EXPECT_NE(std::find(c.refusals.begin(), c.refusals.end(), result), c.refusals.end()) << result;
        ASSERT_EQ(Move(ana, REQUEST_SETTOBEGIN, cursor).Bof, true) << "the session goes on";
    }
    local.cursor->Refresh();
    EXPECT_EQ(local.cursor->TotalRecordCount(), kRecords) << "nothing was changed";
}

// --- Table maintenance ---

TEST_F(CursorRequests, AnAlterSendsProgressOnlyWhenAskedAndAsksAboutNoLossUnasked) {
    testing::CreateTable(*local.directory, "Outra", testing::VehicleTable(true));
    {
        // The inner block ends this cursor's life before the first alter, so none of the test's
        // cursors has the table open while it is rewritten.
        auto other = testing::NewCursor(*local.directory, "Outra");
        other->OpenCursor();
        for (int i = 1; i <= kRecords; ++i)
            other->AppendRecord(Vehicle("XYZ" + std::to_string(i), i).data(), false, true, false, false,
                                false);
    }
    Client ana = LoggedIn("ana");
    const int32_t cursor = Create(ana);
    // Each alter rewrites every record: the first drops the note (its
    // values are lost), the second adds a field.
    for (const bool progress : {false, true}) {
        SCOPED_TRACE(progress ? "progress asked" : "nothing asked");
        TAlterTableRequest q;
        q.Cursor = cursor;
        q.TableName = "Outra";
        q.Table = testing::VehicleTable(false).Table;
        if (progress) q.Table.FieldDefinitions.push_back(testing::Field(9, "Litros", dtInteger, 0));
        // The request carries a definition for every index slot, used or not, so the vector is
        // brought to its full length.
        q.Table.IndexDefinitions.resize(IndexSlotCount);
        q.Table.LastAutoIncID = -1;
        q.SendProgress = progress;
        std::vector<uint16_t> types;
        // Records the type of each question and gives a default answer. An unexpected question
        // therefore does not block the alter, but shows up in the checks below.
        const auto reply =
            CallAnswering(ana, REQUEST_ALTERTABLE, Items(q), Answer([&](const TServerCallback& C) {
                              types.push_back(C.Type);
                              return TCallbackAnswer{};
                          }));
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->Code, 0);
        EXPECT_EQ(std::count(types.begin(), types.end(), cbDataLost), 0);
        // Progress must come exactly when it was asked for. Together with the next check, that
        // progress makes up the whole list, the run without it has to end with no questions at
        // all.
        EXPECT_EQ(std::count(types.begin(), types.end(), cbProgress) > 0, progress);
        EXPECT_EQ(std::count(types.begin(), types.end(), cbProgress), std::ssize(types)) << "nothing else";
    }
    EXPECT_EQ(Rows("Outra").size(), size_t(kRecords));
}

// --- BLOBs ---

TEST_F(CursorRequests, AttachedBlobsAreStoredAndAnEmptyOneAsNull) {
    // A BLOB value reaches the table in three steps: the server opens an empty value and writes
    // its handle into the record image, the append sends that image back with the bytes attached
    // to the handle, and the server then releases its open values.
    Client ana = LoggedIn("ana");
    const int32_t cursor = Create(ana);
    const Opened opened = Open(ana, cursor);
    ASSERT_EQ(opened.code, 0);
    for (const std::string& note : {std::string("troca de pneus"), std::string()}) {
        SCOPED_TRACE(note.size());
        // The client opens an empty value on the server for the new record.
        std::vector<uint8_t> record = Vehicle("NEW" + std::to_string(note.size()), 7);
        auto open = ana.raw->Call(REQUEST_OPENBLOB, Items(TBlobRequest{true, cursor, 3, record, 2, false}));
        ASSERT_TRUE(open && open->Code == 0) << (open ? open->Code : -1);
        TWireItemReader items = open->Items();
        items.UnpackExact(record.data(), record.size());
        EXPECT_EQ(items.UnpackInt32(), 0);
        // An open value is noted in the record as its negated handle, a little-endian number one
        // byte after the field's offset. A stored -3 would thus mean handle 3, and a result that
        // is not positive means that no value was opened.
        const int32_t handle =
            -GetLE<int32_t>(record.data() + local.cursor->Layout().GetFieldDefinitionByPos(3).Offset + 1);
        ASSERT_GT(handle, 0);
        TRecordChangeRequest append;
        append.Cursor = cursor;
        append.Position = Position(opened.state);
        append.Record = record;
        append.Blobs = {{handle, false, std::vector<uint8_t>(note.begin(), note.end())}};
        ASSERT_EQ(ana.raw->Result(REQUEST_APPENDRECORD, Items(append)), 0);
        ASSERT_EQ(ana.raw->Result(REQUEST_FREEALLBLOBS, Items(TFreeAllBlobsRequest{cursor, true})), 0);
    }
    const auto all = BlockRead(ana, REQUEST_READFIRSTRECORDBLOCK, cursor, 100);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->Count, kRecords + 2);
    int checked = 0;
    for (int i = 0; i < all->Count; ++i) {
        std::vector<uint8_t> record(all->Records.begin() + i * RecordSize(),
                                    all->Records.begin() + (i + 1) * RecordSize());
        // Both new records were given the Km 7, which none of the first five has.
        if (KmOf(record.data()) != 7) continue;
        // The first byte holds the status from the block read. It is cleared so that the record
        // goes back to the server as a plain image.
        record[0] = 0;
        bool blank = false;
        // Asked before the value is opened, because the reply's record replaces this one and has
        // the handle in the field.
        local.cursor->Layout().GetField(3, record.data(), nullptr, blank);
        auto open = ana.raw->Call(REQUEST_OPENBLOB, Items(TBlobRequest{true, cursor, 3, record, 1, false}));
        ASSERT_TRUE(open && open->Code == 0);
        TWireItemReader items = open->Items();
        items.UnpackExact(record.data(), record.size());
        const int32_t size = items.UnpackInt32();
        const std::vector<uint8_t> bytes = items.UnpackBytes(1000);
        EXPECT_EQ(int32_t(bytes.size()), size);
        if (blank) {
            EXPECT_EQ(size, 0) << "an empty attachment stores a null field";
        } else {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "troca de pneus");
        }
        EXPECT_EQ(ana.raw->Result(REQUEST_FREEBLOB, Items(TBlobRequest{false, cursor, 3, record})), 0);
        ++checked;
    }
    // Guards the loop itself: had it found no new record, its checks would have passed without
    // looking at anything.
    EXPECT_EQ(checked, 2);
}

// --- Streams ---

// Saved through the server in each appending mode and loaded back through it
// into an empty table of the same structure: the same records, BLOBs of one
// and of several blocks and null ones among them.
TEST_F(CursorRequests, ASavedStreamLoadsBackIntoAnEmptyTableAsTheSameRecords) {
    // One note is short and the other has 3003 bytes, with a different ending that would reveal a
    // cut. The five records from SetUp have no note and bring in the null ones.
    AppendWithNote("NOTA1", 600, "troca de óleo");
    AppendWithNote("NOTA2", 700, std::string(3000, 'x') + "fim");
    const std::vector<Row> source = Rows("Veiculos");
    ASSERT_EQ(source.size(), size_t(kRecords + 2));
    Client ana = LoggedIn("ana");
    const int32_t cursor = Create(ana);
    const Opened opened = Open(ana, cursor);
    ASSERT_EQ(opened.code, 0);
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int(mode));
        auto saved = ana.raw->Call(REQUEST_SAVETOSTREAM,
                                   Items(TSaveToStreamRequest{cursor, Position(opened.state), mode}));
        ASSERT_TRUE(saved && saved->Code == 0) << (saved ? saved->Code : -1);
        TWireItemReader items = saved->Items();
        const int32_t size = items.UnpackInt32();
        // The limit of 1 MB is far above the few kilobytes saved here. The size sent in front must
        // agree with the bytes that follow.
        const std::vector<uint8_t> stream = items.UnpackBytes(1 << 20);
        EXPECT_EQ(int32_t(stream.size()), size);
        UnpackCursorState(items, BookmarkSize());
        EXPECT_TRUE(items.AtEnd());

        // A table for each mode, so the second load does not add its records to those of the
        // first.
        const std::string copy = "Copia" + std::to_string(mode);
        testing::CreateTable(*local.directory, copy, testing::VehicleTable(true));
        const int32_t into = Create(ana);
        const Opened target = Open(ana, into, copy);
        ASSERT_EQ(target.code, 0);
        EXPECT_EQ(ana.raw->Result(REQUEST_LOADFROMSTREAM,
                                  Items(TLoadFromStreamRequest{into, Position(target.state), stream, mode})),
                  0);
        // Row by row in physical order: plate, Km and note must agree, and a null note must have
        // stayed null and not become an empty one.
        EXPECT_EQ(Rows(copy), source);
    }
}

// A cached copy's changes applied through the server while another session
// changed one of the records: the client's handler is asked about that
// record, with both images, and its response decides what happens to it and
// to the change after it.
TEST_F(CursorRequests, ACachedChangeThatFailsAsksTheClientWhatToDo) {
    struct Case {
        const char* what;
        // Whether the load asks about failures at all. Without it the list of responses is empty,
        // and the first failure ends the load with its own code.
        bool sendErrors;
        std::vector<uint8_t> responses; // by call
        uint16_t result;
        bool laterApplied;
    };
    // Responses 0 and 1 both stop at the failed record and differ in the code reported, the
    // failure's own or 0. Response 3 leaves the record alone and goes on to the next change.
    // Response 2 tries the same record again, which fails again and brings a second question.
    const std::vector<Case> cases = {
        {"no handler asked", false, {}, VELQOR_KEYORRECDELETED, false},
        {"fail", true, {0}, VELQOR_KEYORRECDELETED, false},
        {"abort", true, {1}, 0, false},
        {"skip", true, {3}, 0, true},
        {"retry, then skip", true, {2, 3}, 0, true},
    };
    Client ana = LoggedIn("ana");
    const int32_t cursor = Create(ana);
    const Opened opened = Open(ana, cursor);
    ASSERT_EQ(opened.code, 0);
    // The other session's cursor, whose copy is filled from what it sees.
    auto table = testing::NewCursor(*local.directory, "Veiculos");
    table->OpenCursor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes what the previous case left behind, 2000 in record 2 and possibly 333 in record
        // 3. It must come before the copy is made, which has to start from 200 and 300.
        SetKmAt(*table, 2, 200);
        SetKmAt(*table, 3, 300);
        TDataCursor* copy = table->GetCachedUpdatesCursor();
        ASSERT_NE(copy, nullptr);
        SetKmAt(*copy, 2, 222);
        SetKmAt(*copy, 3, 333);
        std::vector<uint8_t> stream;
        copy->SaveToStream(stream, 2, false);
        // The order creates the conflict. The stream already holds the change of record 2 from 200
        // to 222, and now the table has 2000 there, so that change no longer finds the record it
        // started from. Record 3 still has 300 and its change to 333 can be applied, if the load
        // gets that far.
        SetKmAt(*table, 2, 2000);

        std::vector<TServerCallback> asked;
        const Answer answering = [&](const TServerCallback& callback) {
            asked.push_back(callback);
            TCallbackAnswer answer;
            // The question has already been added, hence the minus one: with {2, 3} the first
            // question gets 2 and the second gets 3. The remainder keeps the index inside the list
            // if more questions come than planned; the size check below then reports them.
            answer.Response = c.responses.empty() ? 0 : c.responses[(asked.size() - 1) % c.responses.size()];
            return answer;
        };
        TLoadFromStreamRequest load{cursor, Position(opened.state), stream, 2, false, c.sendErrors};
        const auto reply = CallAnswering(ana, REQUEST_LOADFROMSTREAM, Items(load), answering);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Code, c.result);
        ASSERT_EQ(asked.size(), c.responses.size());
        for (size_t i = 0; i < asked.size(); ++i) {
            const TServerCallback& callback = asked[i];
            EXPECT_EQ(callback.Type, cbCachedUpdateFailed);
            EXPECT_EQ(callback.RecordNumber, 2);
            EXPECT_EQ(callback.Operation, 1) << "a modification";
            EXPECT_EQ(callback.Retrying, i > 0);
            EXPECT_EQ(KmOf(callback.Record.data()), 222) << "the copy's values";
            // The old image is the record as it is now, 2000, and not the 200 the copy was made
            // from. The client can thus weigh its own change against the other session's.
            EXPECT_EQ(KmOf(callback.OldRecord.data()), 2000) << "what the table holds";
            EXPECT_EQ(callback.Failure.TableName, "Veiculos");
        }
        const auto rows = BlockRead(ana, REQUEST_READFIRSTRECORDBLOCK, cursor, 10);
        ASSERT_TRUE(rows && rows->Count == kRecords);
        std::vector<int32_t> kms;
        for (int32_t i = 0; i < rows->Count; ++i)
            kms.push_back(KmOf(rows->Records.data() + i * RecordSize()));
        EXPECT_EQ(kms, (std::vector<int32_t>{100, 2000, c.laterApplied ? 333 : 300, 400, 500}))
            << "the other session's change stays";
        // No way out leaves a record locked.
        table->LockRecord(2);
        // Had the server's session kept its lock, this other session could not have taken one. It
        // is released at once so that the next case finds the record free.
        table->UnlockRecord(2);
        EXPECT_EQ(Move(ana, REQUEST_SETTOBEGIN, cursor).Bof, true) << "the session goes on";
    }
}

// --- Parameter record blocks ---

// Records added and updated from parameter records read back with their
// values and BLOBs; each outcome is in the status of the returned record.
TEST_F(CursorRequests, ParameterRecordBlocksAddAndUpdateRecordsWithTheirBlobs) {
    Client ana = LoggedIn("ana");
    const int32_t cursor = Create(ana);
    ASSERT_EQ(Open(ana, cursor).code, 0);
    const TCursorShape shape = Shape();
    // Per field a presence byte and the value; a BLOB's size and its index.
    const auto param = [&](const std::optional<std::string>& Plate, int32_t Km,
                           const std::optional<std::string>& Note) {
        // The parameter record is the three fields in table order without gaps: the plate's size
        // plus 1, then 5 bytes for the Km and 9 for the note. Record and bookmark are blank here,
        // as an addition needs them; for an update the caller replaces both.
        TParamRecordRequest q;
        q.Cursor = cursor;
        q.Record.assign(RecordSize(), 0);
        local.cursor->Layout().InitRecord(q.Record.data());
        q.Bookmark.assign(BookmarkSize(), 0);
        std::vector<uint8_t> plate(shape.Fields[0].DataSize + 1u, 0);
        plate[0] = Plate ? 1 : 0;
        if (Plate) std::memcpy(plate.data() + 1, Plate->data(), Plate->size());
        // Filling with 1 sets the presence byte, and PutLE then overwrites the other four. A Km of
        // 7 becomes 1, 7, 0, 0, 0.
        std::vector<uint8_t> km(5, 1);
        PutLE(km.data() + 1, Km);
        // Presence, then the size from byte 1, then the index from byte 5, which stays 0 for the
        // first entry of Blobs. A note of 14 letters gives 1, 14 and seven zeros. For a null note
        // all nine are 0, and the entry in Blobs is empty.
        std::vector<uint8_t> note(9, 0);
        note[0] = Note ? 1 : 0;
        PutLE(note.data() + 1, int32_t(Note ? Note->size() : 0));
        for (const auto* part : {&plate, &km, &note})
            q.ParamRecord.insert(q.ParamRecord.end(), part->begin(), part->end());
        q.Blobs = {Note.value_or("")};
        return q;
    };
    struct Outcome {
        int32_t changed = 0;
        std::vector<uint8_t> record;
        std::vector<uint8_t> bookmark;
    };
    // The reply's code covers the request as a whole and is 0 even if the record was not changed.
    // What became of the record is told by the number of changes and by the status byte of the
    // returned image.
    const auto send = [&](uint16_t Code, const TParamRecordRequest& Q) {
        Outcome o;
        auto reply = ana.raw->Call(Code, Items(Q));
        EXPECT_TRUE(reply && reply->Code == 0) << (reply ? reply->Code : -1);
        if (!reply || reply->Code != 0) return o;
        TWireItemReader items = reply->Items();
        UnpackCursorState(items, BookmarkSize());
        o.changed = items.UnpackInt32();
        o.record.resize(RecordSize());
        items.UnpackExact(o.record.data(), o.record.size());
        o.bookmark.resize(BookmarkSize());
        items.UnpackExact(o.bookmark.data(), o.bookmark.size());
        EXPECT_TRUE(items.AtEnd());
        return o;
    };
    // Looks the record up by the bookmark the server returned, through a cursor of another
    // session. This checks the bookmark along with the stored values.
    const auto stored = [&](const std::vector<uint8_t>& Bookmark) {
        local.cursor->Refresh();
        EXPECT_TRUE(local.cursor->SetToBookmark(Bookmark.data(), false, false));
        std::vector<uint8_t> record(RecordSize());
        EXPECT_EQ(local.cursor->GetCurrentRecord(record.data(), false), 0);
        Row row = RowOf(*local.cursor, record.data());
        local.cursor->FreeAllBlobs(true);
        return row;
    };
    // The Nth record as the client read it, and its bookmark.
    const auto readNth = [&](int Nth) {
        // Reads the first Nth records in one block and keeps the last record and bookmark of it.
        const auto block = BlockRead(ana, REQUEST_READFIRSTRECORDBLOCK, cursor, Nth);
        EXPECT_TRUE(block && block->Count == Nth);
        return std::pair(
            std::vector<uint8_t>(block->Records.end() - RecordSize(), block->Records.end()),
            std::vector<uint8_t>(block->Bookmarks.end() - BookmarkSize(), block->Bookmarks.end()));
    };

    // Added, with a BLOB and without.
    const std::string longNote = std::string(1500, 'n') + "fim";
    for (const Row& row :
         {Row{"NOVO1", 4242, "pneu dianteiro"}, Row{"NOVO2", 7, std::nullopt}, Row{"NOVO3", 8, longNote}}) {
        SCOPED_TRACE(row.plate);
        const Outcome added = send(REQUEST_ADDRECORDBLOCK, param(row.plate, row.km, row.note));
        EXPECT_EQ(added.changed, 1);
        EXPECT_EQ(added.record[0], kRecordDone);
        EXPECT_EQ(stored(added.bookmark), row);
    }

    // Updated: a BLOB given, then taken away, then a null plate.
    // The client sends the record as it read it, and goes on with the
    // record and bookmark each reply refreshed.
    auto [record, bookmark] = readNth(2);
    for (const Row& row :
         {Row{"ABC2X", 2222, "revisão"}, Row{"ABC2Y", 2223, std::nullopt}, Row{"", 2224, "sem placa"}}) {
        SCOPED_TRACE(row.km);
        // An empty plate in the list stands for null, and RowOf turns the stored null back into an
        // empty text, so the comparison below holds for that row too.
        TParamRecordRequest q =
            param(row.plate.empty() ? std::nullopt : std::optional(row.plate), row.km, row.note);
        q.Record = record;
        q.Bookmark = bookmark;
        const Outcome updated = send(REQUEST_UPDATERECORDBLOCK, q);
        EXPECT_EQ(updated.changed, 1);
        ASSERT_EQ(updated.record[0], kRecordDone) << GetLE<int32_t>(updated.record.data() + 1);
        EXPECT_EQ(stored(updated.bookmark), row);
        record = updated.record;
        bookmark = updated.bookmark;
    }

    // A record locked by another session fails alone, its code in the
    // record; a record another session deleted meanwhile is found by the
    // update's lock, which sees the delete: failed, with 8708.
    const auto [thirdRecord, third] = readNth(3);
    auto other = testing::NewCursor(*local.directory, "Veiculos");
    other->OpenCursor();
    // The other session finds the record by the bookmark and reads it twice, the second time with
    // the lock. It then holds the lock while the server tries its update.
    ASSERT_TRUE(other->SetToBookmark(third.data(), false, false));
    std::vector<uint8_t> held(RecordSize());
    ASSERT_EQ(other->GetCurrentRecord(held.data(), false), 0);
    ASSERT_EQ(other->GetCurrentRecord(held.data(), true), 0);
    TParamRecordRequest q = param("ZZZ", 1, std::nullopt);
    q.Record = thirdRecord;
    q.Bookmark = third;
    const Outcome locked = send(REQUEST_UPDATERECORDBLOCK, q);
    EXPECT_EQ(locked.changed, 0);
    EXPECT_EQ(locked.record[0], kRecordFailed);
    EXPECT_NE(GetLE<int32_t>(locked.record.data() + 1), 0);
    // Deleting takes the locked record away, and the very same request now fails for a different
    // reason. The first failure is only required to have some code, this one must say that the
    // record was deleted.
    other->DeleteRecord(held.data(), false);
    const Outcome gone = send(REQUEST_UPDATERECORDBLOCK, q);
    EXPECT_EQ(gone.changed, 0);
    EXPECT_EQ(gone.record[0], kRecordFailed);
    EXPECT_EQ(GetLE<int32_t>(gone.record.data() + 1), VELQOR_KEYORRECDELETED);
    // Five records at first, three added and one deleted make seven. The updates do not alter the
    // number.
    EXPECT_EQ(Rows("Veiculos").size(), size_t(kRecords + 3 - 1));
}

// --- Filters ---

TEST_F(CursorRequests, ACallbackFilterAsksTheClientForEachRecord) {
    Client ana = LoggedIn("ana");
    const int32_t cursor = Create(ana);
    const Opened opened = Open(ana, cursor);
    ASSERT_EQ(opened.code, 0);
    // Adding the filter only yields a handle. Nothing is filtered until the activation below names
    // that handle.
    auto added = ana.raw->Call(REQUEST_ADDCALLBACKFILTER, Items(TCallbackFilterRequest{cursor}));
    ASSERT_TRUE(added && added->Code == 0);
    const int32_t filter = added->Items().UnpackInt32();
    ASSERT_GT(filter, 0);
    // Records of 200 and 400 km pass.
    int asked = 0;
    // Of 100 to 500 the remainder by 200 is zero for 200 and 400. The check of the handle makes
    // sure the question names the cursor that the filter was added to.
    const Decide passes = [&](const TServerCallback& callback) {
        EXPECT_EQ(callback.Type, cbFilterRecord);
        EXPECT_EQ(callback.CursorHandle, cursor);
        ++asked;
        return KmOf(callback.Record.data()) % 200 == 0;
    };
    // Activation already asks the client about at least one record, so this request must be
    // answered in the same way as the block read after it.
    const auto reply =
        CallAnswering(ana, REQUEST_ACTIVATEFILTER,
                      Items(TFilterHandleRequest{cursor, Position(opened.state), filter}), passes);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->Code, 0);
    EXPECT_GE(asked, 1);
    const auto passed = BlockRead(ana, REQUEST_READFIRSTRECORDBLOCK, cursor, 10, 0, passes);
    ASSERT_TRUE(passed);
    ASSERT_EQ(passed->Count, 2);
    EXPECT_EQ(KmOf(passed->Records.data()), 200);
    EXPECT_EQ(KmOf(passed->Records.data() + RecordSize()), 400);
}

// --- A seeded run against a local cursor ---

TEST_F(CursorRequests, ASeededSequenceGivesTheRecordsAndPositionsOfALocalCursor) {
    // The same steps are made through the server and on a local cursor, and after each one
    // records, results and positions must agree. The variable state plays the client's part: it is
    // what the last reply said, and the next read-ahead starts from it.
    Client ana = LoggedIn("ana");
    const int32_t cursor = Create(ana);
    const Opened opened = Open(ana, cursor);
    ASSERT_EQ(opened.code, 0);
    // A cursor of its own, opened as the server's was.
    auto opened_mirror = testing::NewCursor(*local.directory, "Veiculos");
    opened_mirror->OpenCursor();
    TDataCursor& mirror = *opened_mirror;
    TCursorStateBlock state = opened.state;
    const int steps = testing::RandomCaseCount("VELQOR_REMOTE_CURSOR_STEPS", 200);
    // The seed is fixed and the numbers are reduced with %, not with a standard distribution,
    // whose results may differ between libraries. The sequence is therefore the same wherever the
    // test runs, and a failing step can be repeated.
    std::mt19937 random(74);
    std::vector<uint8_t> expected(RecordSize());
    for (int step = 0; step < steps; ++step) {
        const int op = int(random() % 5);
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        if (op == 0) {
            state = Move(ana, REQUEST_SETTOBEGIN, cursor);
            mirror.SetToBegin();
        } else if (op == 1) {
            state = Move(ana, REQUEST_SETTOEND, cursor);
            mirror.SetToEnd();
        } else if (op == 2 || op == 3) {
            // A run of reads ahead, of which the client takes only the first.
            const bool forward = op == 2;
            // One to four records are read but the mirror moves by one, so the server may end up
            // as many as three records ahead. The next read-ahead must then bring it back to the
            // client's position, and that is the case this branch is after.
            const int32_t count = int32_t(random() % 4) + 1;
            auto got = ReadAhead(ana, cursor, Position(state), count, forward);
            ASSERT_FALSE(got.empty());
            const int32_t result =
                forward ? mirror.GetNextRecord(expected.data()) : mirror.GetPriorRecord(expected.data());
            ASSERT_EQ(got[0].Result, result);
            // At either end there is no record to compare, only the result.
            if (result == 0) {
                EXPECT_EQ(KmOf(got[0].Record.data()), KmOf(expected.data()));
            }
            // The state of the first triple, not of the last, because the client has used no more
            // than the first record.
            state = got[0].State;
        } else {
            // Block reads take no position: from the first or the last record.
            const bool first = random() % 2 == 0;
            // One to seven, so that some blocks ask for more than the five records there are and
            // the end-of-file results are compared as well.
            const int32_t n = int32_t(random() % 7) + 1;
            const auto block =
                BlockRead(ana, first ? REQUEST_READFIRSTRECORDBLOCK : REQUEST_READLASTRECORDBLOCK, cursor, n);
            ASSERT_TRUE(block);
            std::vector<uint8_t> records(size_t(n) * RecordSize()), bookmarks(size_t(n) * BookmarkSize());
            // Goes in as the number wanted and comes back as the number read. The buffers are
            // sized for n, which is why the bookmarks are compared only up to count.
            int32_t count = n;
            const TDataCursor::TRecordBlock into{records.data(), records.size(), bookmarks.data(),
                                                 bookmarks.size()};
            const int32_t result =
                first ? mirror.ReadFirstRecordBlock(count, into) : mirror.ReadLastRecordBlock(count, into);
            ASSERT_EQ(block->Count, count);
            ASSERT_EQ(block->Result, result);
            for (int32_t i = 0; i < count; ++i)
                EXPECT_EQ(KmOf(block->Records.data() + i * RecordSize()),
                          KmOf(records.data() + i * RecordSize()));
            EXPECT_EQ(block->Bookmarks,
                      std::vector<uint8_t>(bookmarks.begin(), bookmarks.begin() + count * BookmarkSize()));
            state = block->State;
        }
        // Compared after every step, so a position that goes wrong is reported at the step that
        // caused it, not at some later read.
        EXPECT_EQ(state.Bof, mirror.IsBOF());
        EXPECT_EQ(state.Eof, mirror.IsEOF());
        EXPECT_EQ(state.RecordNumber, mirror.RecordNumber());
    }
}

} // namespace
} // namespace velqor
