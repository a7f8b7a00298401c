// The replies to a remote cursor's requests.

#include "engine/server/wire_cursor_replies.h"

#include <array>

#include "engine/server/wire_table_blocks.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// Does not return, so code after a failed check can rely on the value having passed it.
[[noreturn]] void Malformed() {
    RaiseEngineError(VELQOR_UNCOMPRESS);
}

// An item of exactly Size bytes; nothing is reserved for more than the
// message still holds.
std::vector<uint8_t> UnpackSized(TWireItemReader& R, size_t Size) {
    // Sizes may come from the message or from the cursor's shape. Either way the comparison
    // precedes the allocation, and the exact read then settles whether the item has that length.
    if (Size > R.RemainingSize()) Malformed();
    std::vector<uint8_t> bytes(Size);
    R.UnpackExact(bytes.data(), bytes.size());
    return bytes;
}

// A size item and an item of exactly that many bytes.
void PackSizedBytes(TWireItemWriter& W, const std::vector<uint8_t>& Bytes) {
    W.PackInt32(int32_t(Bytes.size()));
    // The data item goes out even when Bytes is empty, because UnpackSizedBytes reads one for size
    // 0 as well. BLOB values in TCloneRecordReply follow the other rule and drop it.
    W.Pack(Bytes);
}
std::vector<uint8_t> UnpackSizedBytes(TWireItemReader& R) {
    const int32_t size = R.UnpackInt32();
    if (size < 0) Malformed();
    return UnpackSized(R, size_t(size));
}

} // namespace

// The peer version is unused here and in the other replies whose items depend on no version gate.
void THandleReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Handle);
}
THandleReply THandleReply::Unpack(TWireItemReader& R, int64_t) {
    return {R.UnpackInt32()};
}

void TCursorStateReply::Pack(TWireItemWriter& W, int64_t) const {
    PackCursorState(W, State);
}
TCursorStateReply TCursorStateReply::Unpack(TWireItemReader& R, int64_t, std::optional<size_t> BookmarkSize) {
    // A caller that has no bookmark size yet passes an empty optional, and the state is then read
    // without an expected size.
    return {BookmarkSize ? UnpackCursorState(R, *BookmarkSize) : UnpackStateOfItsSize(R)};
}

// The state is sent whether or not the bookmark was reached, so the reader takes it in both cases.
void TSetToBookmarkReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackBool(Reached);
    PackCursorState(W, State);
}
TSetToBookmarkReply TSetToBookmarkReply::Unpack(TWireItemReader& R, int64_t, size_t BookmarkSize) {
    TSetToBookmarkReply r;
    r.Reached = R.UnpackBool();
    r.State = UnpackCursorState(R, BookmarkSize);
    return r;
}

void TSearchReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackBool(Found);
    PackCursorState(W, State);
    // Nothing in the message says whether a record follows. The reader learns it from WantRecord,
    // which must match what the request asked for; otherwise an item is missing or left over.
    if (Record) W.Pack(*Record);
}
TSearchReply TSearchReply::Unpack(TWireItemReader& R, int64_t, const TCursorShape& Shape, bool WantRecord) {
    TSearchReply r;
    r.Found = R.UnpackBool();
    r.State = UnpackCursorState(R, Shape.BookmarkSize);
    if (WantRecord) r.Record = UnpackSized(R, Shape.RecordSize);
    return r;
}

// All three items are sent for every Result, so a non-zero code is still followed by a state and a
// record of full size.
void TCurrentRecordReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackWord(Result);
    PackCursorState(W, State);
    W.Pack(Record);
}
TCurrentRecordReply TCurrentRecordReply::Unpack(TWireItemReader& R, int64_t, const TCursorShape& Shape) {
    TCurrentRecordReply r;
    r.Result = R.UnpackWord();
    r.State = UnpackCursorState(R, Shape.BookmarkSize);
    r.Record = UnpackSized(R, Shape.RecordSize);
    return r;
}

void TCloneRecordReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackWord(Result);
    PackCursorState(W, State);
    W.Pack(Record);
    // The BLOBs carry no count and run to the end of the message, so nothing can be appended to
    // this reply after them.
    for (const std::vector<uint8_t>& bytes : Blobs) {
        W.PackInt32(int32_t(bytes.size()));
        if (!bytes.empty()) W.Pack(bytes);
    }
}
TCloneRecordReply TCloneRecordReply::Unpack(TWireItemReader& R, int64_t, const TCursorShape& Shape) {
    TCloneRecordReply r;
    r.Result = R.UnpackWord();
    r.State = UnpackCursorState(R, Shape.BookmarkSize);
    r.Record = UnpackSized(R, Shape.RecordSize);
    // An empty BLOB still gets its entry, which keeps the positions aligned: sizes 3 and 0 give
    // two entries, the second empty.
    while (!R.AtEnd()) {
        const int32_t size = R.UnpackInt32();
        if (size < 0) Malformed();
        r.Blobs.push_back(size > 0 ? UnpackSized(R, size_t(size)) : std::vector<uint8_t>());
    }
    return r;
}

void TReadAheadReply::Pack(TWireItemWriter& W, int64_t) const {
    for (const TReadAheadRecord& one : Records)
        one.Pack(W);
}
// Count is the number of records asked for. With Count 3, three good records are accepted, and so
// is one good record followed by a failed one; two good records alone, or a record after a failed
// one, are malformed.
TReadAheadReply TReadAheadReply::Unpack(TWireItemReader& R, int64_t, const TCursorShape& Shape,
                                        int32_t Count) {
    if (Count < 1) Malformed();
    TReadAheadReply r;
    // The body runs before the end is tested, so an empty reply fails in the read and back() below
    // always has a record.
    do {
        // Nothing follows a failed read, and no more than asked for.
        if (r.Records.size() == size_t(Count) || (!r.Records.empty() && r.Records.back().Result != 0))
            Malformed();
        r.Records.push_back(TReadAheadRecord::Unpack(R, Shape));
    } while (!R.AtEnd());
    // The server stops early only at a failed read.
    if (r.Records.size() < size_t(Count) && r.Records.back().Result == 0) Malformed();
    return r;
}

void TDataHeaderReply::Pack(TWireItemWriter& W, int64_t) const {
    // Starts zeroed, so bytes the encoder leaves alone go out as 0. The password is a separate
    // string item after the image.
    std::array<uint8_t, DataHeaderSize> image{};
    EncodeDataHeader(Header, image);
    W.Pack(image);
    W.PackString(Password);
}
TDataHeaderReply TDataHeaderReply::Unpack(TWireItemReader& R, int64_t) {
    TDataHeaderReply r;
    std::array<uint8_t, DataHeaderSize> image{};
    R.UnpackExact(image.data(), image.size());
    DecodeDataHeader(image, r.Header);
    r.Password = R.UnpackString(kMaxWireTablePassword);
    return r;
}

void TTableSizeReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt64(Size);
}
TTableSizeReply TTableSizeReply::Unpack(TWireItemReader& R, int64_t) {
    return {R.UnpackInt64()};
}

// Code selects the layout: a delete sends the state, the number deleted and the records; a refresh
// sends the state, the records and the bookmarks.
void TRecordBlockReply::Pack(TWireItemWriter& W, int64_t) const {
    PackCursorState(W, State);
    if (Code == REQUEST_DELETERECORDBLOCK) W.PackInt32(Deleted);
    W.Pack(Records);
    if (Code == REQUEST_REFRESHRECORDBLOCK) W.Pack(Bookmarks);
}
TRecordBlockReply TRecordBlockReply::Unpack(TWireItemReader& R, int64_t, uint16_t Code,
                                            const TCursorShape& Shape, int32_t Count) {
    // The code comes from the caller's request, not from the message, so a wrong one raises a
    // different error from a malformed body.
    if (Code != REQUEST_REFRESHRECORDBLOCK && Code != REQUEST_DELETERECORDBLOCK)
        RaiseEngineError(VELQOR_REMOTEINVREQUEST);
    // Must precede the casts below, where a negative count would become a huge size.
    if (Count < 0) Malformed();
    TRecordBlockReply r;
    r.Code = Code;
    r.State = UnpackCursorState(R, Shape.BookmarkSize);
    if (Code == REQUEST_DELETERECORDBLOCK) {
        r.Deleted = R.UnpackInt32();
        if (r.Deleted < 0 || r.Deleted > Count) Malformed();
    }
    // The block has room for Count records whatever Deleted says: 10 records of 100 bytes need
    // 1000 bytes even if 4 were deleted. The cast makes the product a size_t, not an int32.
    r.Records = UnpackSized(R, size_t(Count) * Shape.RecordSize);
    if (Code == REQUEST_REFRESHRECORDBLOCK) r.Bookmarks = UnpackSized(R, size_t(Count) * Shape.BookmarkSize);
    return r;
}

void TParamRecordReply::Pack(TWireItemWriter& W, int64_t) const {
    PackCursorState(W, State);
    W.PackInt32(Changed);
    W.Pack(Record);
    // A second bookmark besides the one inside the state; the reader expects the same size for
    // both.
    W.Pack(Bookmark);
}
TParamRecordReply TParamRecordReply::Unpack(TWireItemReader& R, int64_t, const TCursorShape& Shape) {
    TParamRecordReply r;
    r.State = UnpackCursorState(R, Shape.BookmarkSize);
    r.Changed = R.UnpackInt32();
    // Changed is an int32 on the wire but acts as a flag, so values other than 0 and 1 are
    // refused.
    if (r.Changed < 0 || r.Changed > 1) Malformed();
    r.Record = UnpackSized(R, Shape.RecordSize);
    r.Bookmark = UnpackSized(R, Shape.BookmarkSize);
    return r;
}

// The record needs no size item because the reader knows the cursor's record size; the value's
// length varies, so it carries its own.
void TOpenBlobReply::Pack(TWireItemWriter& W, int64_t) const {
    W.Pack(Record);
    PackSizedBytes(W, Value);
}
TOpenBlobReply TOpenBlobReply::Unpack(TWireItemReader& R, int64_t, size_t RecordSize) {
    TOpenBlobReply r;
    r.Record = UnpackSized(R, RecordSize);
    r.Value = UnpackSizedBytes(R);
    return r;
}

void TTextIndexParamsReply::Pack(TWireItemWriter& W, int64_t) const {
    PackTextIndexParams(W, Params);
}
TTextIndexParamsReply TTextIndexParamsReply::Unpack(TWireItemReader& R, int64_t) {
    return {UnpackTextIndexParams(R)};
}

void TExpressionFilterReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Handle);
    // A handle of 0 ends the reply, and the reader then leaves OptimizeLevel at its default.
    if (Handle != 0) W.PackByte(OptimizeLevel);
}
TExpressionFilterReply TExpressionFilterReply::Unpack(TWireItemReader& R, int64_t) {
    TExpressionFilterReply r;
    r.Handle = R.UnpackInt32();
    if (r.Handle != 0) r.OptimizeLevel = R.UnpackByte();
    return r;
}

void TFilterChangeReply::Pack(TWireItemWriter& W, int64_t PeerVersion) const {
    // The time goes in front of the state, so both ends must agree on its presence. The sender
    // goes by whether it has a time, the reader by Activate, and both by the peer's version; a
    // mismatch would shift the state's items.
    if (ExecutionTime && PeerKnows(PeerVersion, TWireGate::TransactionTables)) W.PackDouble(*ExecutionTime);
    PackCursorState(W, State);
}
TFilterChangeReply TFilterChangeReply::Unpack(TWireItemReader& R, int64_t PeerVersion, bool Activate,
                                              size_t BookmarkSize) {
    TFilterChangeReply r;
    if (Activate && PeerKnows(PeerVersion, TWireGate::TransactionTables)) r.ExecutionTime = R.UnpackDouble();
    r.State = UnpackCursorState(R, BookmarkSize);
    return r;
}

// The stream states its own length, so the reader finds the state behind it without knowing the
// stream's size beforehand.
void TSaveToStreamReply::Pack(TWireItemWriter& W, int64_t) const {
    PackSizedBytes(W, Stream);
    PackCursorState(W, State);
}
TSaveToStreamReply TSaveToStreamReply::Unpack(TWireItemReader& R, int64_t, size_t BookmarkSize) {
    TSaveToStreamReply r;
    r.Stream = UnpackSizedBytes(R);
    r.State = UnpackCursorState(R, BookmarkSize);
    return r;
}

} // namespace velqor
