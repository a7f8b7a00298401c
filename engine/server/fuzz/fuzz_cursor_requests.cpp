// Fuzz target: the readers of the cursor requests' items, as the server's
// handlers call them. The first input byte chooses the request, the second
// the shape of the cursor every handle names (record, bookmark and key
// sizes, a BLOB field or not); the rest is the body.

#include <array>

#include "engine/cursor/remote_cursor_requests.h"
#include "engine/server/fuzz/fuzz_cursor_shape.h"
#include "engine/server/fuzz/fuzz_target.h"
#include "engine/storage/index_header.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor::fuzz {

namespace {

// An input names its request by position in this table, not by code. Inserting or moving an entry
// changes what stored inputs mean; appending one keeps the meaning of first bytes below the old
// size, though larger ones wrap differently. A new code also needs a case in Read, or it lands in
// that switch's default.
constexpr std::array<uint16_t, 47> kCodes = {
    REQUEST_CREATECURSOR,
    REQUEST_OPENCURSOR,
    REQUEST_CLOSECURSOR,
    REQUEST_SETINDEXNAME,
    REQUEST_SETTORECNO,
    REQUEST_SETTOCURSOR,
    REQUEST_GETCURRECORD,
    REQUEST_CLONECURRECORD,
    REQUEST_GETNEXTRECORD,
    REQUEST_APPENDRECORD,
    REQUEST_MODIFYRECORD,
    REQUEST_DELETERECORD,
    REQUEST_FLUSHBUFFERS,
    REQUEST_SETTOBOOKMARK,
    REQUEST_FIND,
    REQUEST_LOCATE,
    REQUEST_SETRANGE,
    REQUEST_UNLOCKRECORD,
    REQUEST_GETDATAHEADER,
    REQUEST_LOADFROMSTREAM,
    REQUEST_SAVETOSTREAM,
    REQUEST_READNEXTRECORDBLOCK,
    REQUEST_READABSOLUTERECORDBLOCK,
    REQUEST_READBOOKMARKRECORDBLOCK,
    REQUEST_REFRESHRECORDBLOCK,
    REQUEST_ADDRECORDBLOCK,
    REQUEST_DELETERECORDBLOCK,
    REQUEST_OPENBLOB,
    REQUEST_FREEBLOB,
    REQUEST_FREEALLBLOBS,
    REQUEST_ADDEXPRFILTER,
    REQUEST_ADDCALLBACKFILTER,
    REQUEST_DROPFILTER,
    REQUEST_LOCKSEMAPHORE,
    REQUEST_TABLESIZE,
    REQUEST_REFRESH,
    REQUEST_ACTIVATEFILTER,
    REQUEST_UPDATERECORDBLOCK,
    REQUEST_GETPRIORRECORD,
    REQUEST_CREATETABLE,
    REQUEST_ALTERTABLE,
    REQUEST_REPAIRTABLE,
    REQUEST_OPTIMIZETABLE,
    REQUEST_COPYTABLE,
    REQUEST_IMPORTTABLE,
    REQUEST_ADDPRIMARYINDEX,
    REQUEST_DELETEINDEX,
};

// Builds the peer from the second byte: bits 0 to 4 are the shape, bit 5 the version and bit 6 the
// message limit, 1 MiB when set and 256 MiB when clear. Bit 7 has no effect.
TRequestPeer PeerFrom(uint8_t Bits) {
    TRequestPeer peer;
    // Bits is captured by value because the function outlives this call inside the returned peer.
    // Every handle but 13 gets the same shape, so a request naming two cursors sees them alike.
    peer.ShapeOf = [Bits](int32_t Cursor) {
        // An unknown handle, as the server refuses it.
        if (Cursor == 13) RaiseEngineError(VELQOR_REMOTEINVREQUEST);
        return ShapeFrom(Bits);
    };
    peer.Version = (Bits & 32) != 0 ? 40500 : kWireEngineVersion;
    peer.MessageLimit = (Bits & 64) != 0 ? 1 << 20 : 256 << 20;
    return peer;
}

// Sends the body to the reader that belongs to the code. Requests laid out alike share a reader,
// and where one reader serves several forms an extra argument tells them apart. The unpacked
// request is dropped, as nothing is carried out here.
void Read(uint16_t Code, TWireItemReader& R, const TRequestPeer& Peer) {
    switch (Code) {
    case REQUEST_CREATECURSOR:
        TCreateCursorRequest::Unpack(R, Peer);
        break;
    case REQUEST_OPENCURSOR:
        TOpenCursorRequest::Unpack(R, Peer);
        break;
    case REQUEST_CLOSECURSOR:
    case REQUEST_TABLESIZE:
        TCursorRequest::Unpack(R, Peer);
        break;
    case REQUEST_SETINDEXNAME:
        TSetIndexNameRequest::Unpack(R, Peer);
        break;
    case REQUEST_SETTORECNO:
    case REQUEST_LOCKSEMAPHORE:
        TCursorNumberRequest::Unpack(R, Peer);
        break;
    case REQUEST_SETTOCURSOR:
        TSetToCursorRequest::Unpack(R, Peer);
        break;
    case REQUEST_GETCURRECORD:
        TGetCurrentRecordRequest::Unpack(R, Peer);
        break;
    case REQUEST_CLONECURRECORD:
    case REQUEST_REFRESH:
        TPositionRequest::Unpack(R, Peer);
        break;
    case REQUEST_GETNEXTRECORD:
    case REQUEST_GETPRIORRECORD:
        TReadAheadRequest::Unpack(R, Peer);
        break;
    case REQUEST_APPENDRECORD:
        // Append, modify and delete share one class; the kind passed here has to fit the code,
        // since the reader isn't given the code itself.
        TRecordChangeRequest::Unpack(R, Peer, TRecordChangeRequest::Append);
        break;
    case REQUEST_MODIFYRECORD:
        TRecordChangeRequest::Unpack(R, Peer, TRecordChangeRequest::Modify);
        break;
    case REQUEST_DELETERECORD:
        TRecordChangeRequest::Unpack(R, Peer, TRecordChangeRequest::Delete);
        break;
    case REQUEST_FLUSHBUFFERS:
        TFlushBuffersRequest::Unpack(R, Peer);
        break;
    case REQUEST_SETTOBOOKMARK:
        TSetToBookmarkRequest::Unpack(R, Peer);
        break;
    case REQUEST_FIND:
        TFindRequest::Unpack(R, Peer);
        break;
    case REQUEST_LOCATE:
        TLocateRequest::Unpack(R, Peer);
        break;
    case REQUEST_SETRANGE:
        TSetRangeRequest::Unpack(R, Peer);
        break;
    case REQUEST_UNLOCKRECORD:
        TUnlockRecordRequest::Unpack(R, Peer);
        break;
    case REQUEST_GETDATAHEADER:
        TTableNameRequest::Unpack(R, Peer);
        break;
    case REQUEST_LOADFROMSTREAM:
        TLoadFromStreamRequest::Unpack(R, Peer);
        break;
    case REQUEST_SAVETOSTREAM:
        TSaveToStreamRequest::Unpack(R, Peer);
        break;
    case REQUEST_READNEXTRECORDBLOCK:
    case REQUEST_READABSOLUTERECORDBLOCK:
    case REQUEST_READBOOKMARKRECORDBLOCK:
        // The three block reads share one class, so the code goes along to say which of them is
        // being read.
        TBlockReadRequest::Unpack(R, Peer, Code);
        break;
    case REQUEST_REFRESHRECORDBLOCK:
    case REQUEST_DELETERECORDBLOCK:
        TRecordBlockRequest::Unpack(R, Peer);
        break;
    case REQUEST_ADDRECORDBLOCK:
    case REQUEST_UPDATERECORDBLOCK:
        TParamRecordRequest::Unpack(R, Peer);
        break;
    case REQUEST_OPENBLOB:
        // Opening and freeing a BLOB share a reader, and the flag is the one thing that differs:
        // true to open, false to free.
        TBlobRequest::Unpack(R, Peer, true);
        break;
    case REQUEST_FREEBLOB:
        TBlobRequest::Unpack(R, Peer, false);
        break;
    case REQUEST_FREEALLBLOBS:
        TFreeAllBlobsRequest::Unpack(R, Peer);
        break;
    case REQUEST_ADDEXPRFILTER:
        TExpressionFilterRequest::Unpack(R, Peer);
        break;
    case REQUEST_ADDCALLBACKFILTER:
        TCallbackFilterRequest::Unpack(R, Peer);
        break;
    case REQUEST_CREATETABLE:
        TCreateTableRequest::Unpack(R, Peer);
        break;
    case REQUEST_ALTERTABLE:
        TAlterTableRequest::Unpack(R, Peer);
        break;
    case REQUEST_REPAIRTABLE:
        TRepairTableRequest::Unpack(R, Peer);
        break;
    case REQUEST_OPTIMIZETABLE:
        TOptimizeTableRequest::Unpack(R, Peer);
        break;
    case REQUEST_COPYTABLE:
        TCopyTableRequest::Unpack(R, Peer);
        break;
    case REQUEST_IMPORTTABLE:
        TTextTableRequest::Unpack(R, Peer);
        break;
    case REQUEST_ADDPRIMARYINDEX:
        TAddIndexRequest::Unpack(R, Peer);
        break;
    case REQUEST_DELETEINDEX:
        TDeleteIndexRequest::Unpack(R, Peer);
        break;
    default:
        // Of the codes in kCodes, REQUEST_DROPFILTER and REQUEST_ACTIVATEFILTER are the ones
        // without a case, and they are read here. A code added to the table without a case would
        // be read as a filter handle too.
        TFilterHandleRequest::Unpack(R, Peer);
        break;
    }
}

} // namespace

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    // 16 sets just the BLOB bit: 8-byte records, 4-byte bookmarks, no key, kWireEngineVersion and
    // the larger message limit. The same 16 is written into each seed, so the target rebuilds an
    // equal peer; the three uses have to change together.
    const TRequestPeer peer = PeerFrom(16);
    const TCursorShape shape = ShapeFrom(16);
    // Bookmark and record are sized from the shape, so they fit what the readers get from ShapeOf.
    const TPositionPrefix at{std::vector<uint8_t>(shape.BookmarkSize, 2), false, false};
    const std::vector<uint8_t> record(shape.RecordSize, 1);
    // Looks up the code's position, writes it and the shape byte, then lets Pack add the body.
    // REQUEST_OPENCURSOR is at position 1, so its seed starts with 1, 16. Only codes listed in
    // kCodes can be seeded: for another the search would stop at 47, which the target wraps to
    // entry 0.
    const auto seed = [&](uint16_t Code, auto&& Pack) {
        uint8_t index = 0;
        while (index < kCodes.size() && kCodes[index] != Code)
            ++index;
        std::vector<uint8_t> bytes = {index, 16};
        TWireItemWriter w(bytes);
        Pack(w);
        seeds.push_back(std::move(bytes));
    };
    seed(REQUEST_OPENCURSOR, [&](TWireItemWriter& w) {
        TOpenCursorRequest{1, "Veiculos", false, true}.Pack(w, peer);
    });
    seed(REQUEST_GETNEXTRECORD, [&](TWireItemWriter& w) { TReadAheadRequest{1, at, 5}.Pack(w, peer); });
    seed(REQUEST_APPENDRECORD, [&](TWireItemWriter& w) {
        TRecordChangeRequest q;
        q.Cursor = 1;
        q.Position = at;
        q.Record = record;
        // Field 3 is the BLOB that bit 4 of the shape adds after the integer and the string;
        // without that bit the shape would have no third field.
        q.Blobs = {{3, true, {1, 2, 3}}};
        q.Pack(w, peer);
    });
    seed(REQUEST_LOCATE, [&](TWireItemWriter& w) {
        TLocateRequest q;
        q.Cursor = 1;
        q.Position = at;
        // The count covers the entries filled in below, fields 1 and 2, the integer and the
        // string.
        q.FieldCount = 2;
        q.Fields[0] = 1;
        q.Fields[1] = 2;
        q.Record = record;
        q.Pack(w, peer);
    });
    seed(REQUEST_SETRANGE, [&](TWireItemWriter& w) {
        TSetRangeRequest{1, at, {1, 2}, 1, {}, 0}.Pack(w, peer);
    });
    seed(REQUEST_READBOOKMARKRECORDBLOCK, [&](TWireItemWriter& w) {
        // The code is stored in the request as well as in the seed's first byte, because this
        // class serves three requests.
        TBlockReadRequest{REQUEST_READBOOKMARKRECORDBLOCK, 1, 2, at.Bookmark, true, 3}.Pack(w, peer);
    });
    seed(REQUEST_DELETERECORDBLOCK, [&](TWireItemWriter& w) {
        // Two records need 2 * 8 = 16 bytes and two bookmarks 2 * 4 = 8 bytes, in step with the
        // count of 2 before them.
        TRecordBlockRequest{1, 2, std::vector<uint8_t>(2 * shape.RecordSize),
                            std::vector<uint8_t>(2 * shape.BookmarkSize)}
            .Pack(w, peer);
    });
    seed(REQUEST_ADDRECORDBLOCK, [&](TWireItemWriter& w) {
        TParamRecordRequest q;
        q.Cursor = 1;
        q.Record = record;
        q.Bookmark = at.Bookmark;
        // One slot for each field of the shape, each a flag byte and then the value: 1 + 4 for the
        // integer, 1 + 3 for the string and 1 + 8 for the BLOB, 18 bytes in all.
        q.ParamRecord.assign(5 + 4 + 9, 0);
        // The BLOB's slot starts at 5 + 4 = 9, so this sets its flag; the integer's and the
        // string's stay 0.
        q.ParamRecord[9] = 1;
        // Low byte of the BLOB's length, 2 for the two bytes of "ab". The index after it stays 0,
        // naming the first entry of Blobs.
        q.ParamRecord[10] = 2;
        q.Blobs = {"ab"};
        q.Pack(w, peer);
    });
    seed(REQUEST_LOADFROMSTREAM, [&](TWireItemWriter& w) {
        TLoadFromStreamRequest{1, at, {9, 9, 9}, 2, true, true}.Pack(w, peer);
    });
    seed(REQUEST_ADDEXPRFILTER, [&](TWireItemWriter& w) {
        TExpressionFilterRequest{1, {1, 2, 3, 4}, true, false, true}.Pack(w, peer);
    });
    seed(REQUEST_CREATETABLE, [&](TWireItemWriter& w) {
        TCreateTableRequest q;
        q.Cursor = 1;
        q.TableName = "Nova";
        q.Table.FieldDefinitions.resize(2);
        q.Table.FieldDefinitions[0].FieldName = "Placa";
        q.Table.NumberOfIndexes = 1;
        // The vector gets all IndexSlotCount slots, however few indexes are counted above. The one
        // filled in is slot 1, and slot 0 keeps its defaults.
        q.Table.IndexDefinitions.resize(IndexSlotCount);
        q.Table.IndexDefinitions[1].KeyFieldCount = 1;
        q.Table.IndexDefinitions[1].KeyFields[0] = 1;
        q.TextIndex = {false, {"DE"}, " ", "_"};
        q.Pack(w, peer);
    });
    seed(REQUEST_ALTERTABLE, [&](TWireItemWriter& w) {
        TAlterTableRequest q;
        q.Cursor = 1;
        q.TableName = "Veiculos";
        q.Table.FieldDefinitions.resize(3);
        q.Table.FieldDefinitions[2].FieldName = "Litros";
        q.Table.NumberOfIndexes = 2;
        q.Table.IndexDefinitions.resize(IndexSlotCount);
        q.Table.IndexDefinitions[2].KeyFieldCount = 1;
        // Key fields are numbered from 1, so 3 is the definition at position 2, "Litros".
        q.Table.IndexDefinitions[2].KeyFields[0] = 3;
        // The opposite of the create seed's block: the flag is true, and the list and both strings
        // are empty.
        q.TextIndex = {true, {}, "", ""};
        q.SendProgress = true;
        q.SendDataLost = true;
        q.Pack(w, peer);
    });
    seed(REQUEST_IMPORTTABLE, [&](TWireItemWriter& w) {
        TTextTableRequest q;
        q.Cursor = 1;
        q.Position = at;
        q.FileName = "veiculos.txt";
        q.Fields.resize(2);
        q.Fields[0].FieldName = "Placa";
        q.DateFormat = "DD/MM/YYYY";
        q.Headers = true;
        q.Pack(w, peer);
    });
    seed(REQUEST_ADDPRIMARYINDEX, [&](TWireItemWriter& w) {
        TAddIndexRequest q;
        q.Cursor = 1;
        q.Position = at;
        q.Definition.KeyFieldCount = 1;
        q.Definition.KeyFields[0] = 1;
        q.SendDataLost = true;
        q.Pack(w, peer);
    });
    return seeds;
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    // Two choosing bytes are required; with fewer, Data[1] would lie outside the input and Size -
    // 2 would wrap around.
    if (Size < 2) return 0;
    // The remainder keeps any byte inside the table: 48 % 47 = 1 is REQUEST_OPENCURSOR.
    const uint16_t code = fuzz::kCodes[Data[0] % fuzz::kCodes.size()];
    const TRequestPeer peer = fuzz::PeerFrom(Data[1]);
    TWireItemReader reader(std::span<const uint8_t>(Data + 2, Size - 2));
    fuzz::Refused([&] { fuzz::Read(code, reader, peer); });
    return 0;
}
