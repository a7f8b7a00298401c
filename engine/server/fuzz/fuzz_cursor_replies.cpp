// Fuzz target: the readers of the replies to a remote cursor's requests, as
// the client reads them from the server. The first input byte chooses the
// reply, the second the cursor's shape (fuzz_cursor_shape.h), the peer's
// version and what the request asked for; the rest is the body.

#include <functional>
#include <optional>
#include <vector>

#include "engine/server/fuzz/fuzz_cursor_shape.h"
#include "engine/server/fuzz/fuzz_target.h"
#include "engine/server/wire_cursor_replies.h"
#include "engine/server/wire_table_blocks.h"

namespace velqor::fuzz {

namespace {

// ShapeFrom takes bits 0 to 4 of this same byte; the version takes bit 5, Asked bit 6 and
// CountFrom bit 7, so each choice varies on its own.
int64_t VersionFrom(uint8_t Bits) {
    return (Bits & 32) != 0 ? 40500 : kWireEngineVersion;
}

// What the request asked for: a record with a search, an activation, a
// count of records.
bool Asked(uint8_t Bits) {
    return (Bits & 64) != 0;
}
int32_t CountFrom(uint8_t Bits) {
    return (Bits & 128) != 0 ? 3 : 1;
}

using TReader = std::function<void(TWireItemReader&, uint8_t)>;

// Every reader, in a fixed order: the input's first byte picks one.
const std::vector<TReader>& Readers() {
    // A reader's position is its number in the input. Seeds writes the index of its packer as the
    // first byte, so both lists need the same order and length; moving an entry also changes what
    // stored inputs mean. The unpacked replies are dropped: only the reading itself is exercised.
    static const std::vector<TReader> readers = {
        [](TWireItemReader& R, uint8_t B) { THandleReply::Unpack(R, VersionFrom(B)); },
        [](TWireItemReader& R, uint8_t B) {
            // With bit 6 set the reader gets no bookmark size at all; otherwise it gets the
            // shape's 4 or 12. The seeds set the bit and so take the first way.
            TCursorStateReply::Unpack(R, VersionFrom(B),
                                      Asked(B) ? std::nullopt : std::optional(ShapeFrom(B).BookmarkSize));
        },
        [](TWireItemReader& R, uint8_t B) {
            TSetToBookmarkReply::Unpack(R, VersionFrom(B), ShapeFrom(B).BookmarkSize);
        },
        [](TWireItemReader& R, uint8_t B) {
            TSearchReply::Unpack(R, VersionFrom(B), ShapeFrom(B), Asked(B));
        },
        [](TWireItemReader& R, uint8_t B) { TCurrentRecordReply::Unpack(R, VersionFrom(B), ShapeFrom(B)); },
        [](TWireItemReader& R, uint8_t B) { TCloneRecordReply::Unpack(R, VersionFrom(B), ShapeFrom(B)); },
        [](TWireItemReader& R, uint8_t B) {
            TReadAheadReply::Unpack(R, VersionFrom(B), ShapeFrom(B), CountFrom(B));
        },
        [](TWireItemReader& R, uint8_t B) { TDataHeaderReply::Unpack(R, VersionFrom(B)); },
        [](TWireItemReader& R, uint8_t B) { TTableSizeReply::Unpack(R, VersionFrom(B)); },
        [](TWireItemReader& R, uint8_t B) {
            // Two requests share this reply, so bit 6 picks the code the reader is told it
            // answers. The seed sets the bit and packs REQUEST_DELETERECORDBLOCK to match.
            TRecordBlockReply::Unpack(R, VersionFrom(B),
                                      Asked(B) ? REQUEST_DELETERECORDBLOCK : REQUEST_REFRESHRECORDBLOCK,
                                      ShapeFrom(B), CountFrom(B));
        },
        [](TWireItemReader& R, uint8_t B) { TParamRecordReply::Unpack(R, VersionFrom(B), ShapeFrom(B)); },
        [](TWireItemReader& R, uint8_t B) {
            // This reader needs just the record's size, not the whole shape.
            TOpenBlobReply::Unpack(R, VersionFrom(B), ShapeFrom(B).RecordSize);
        },
        [](TWireItemReader& R, uint8_t B) { TExpressionFilterReply::Unpack(R, VersionFrom(B)); },
        [](TWireItemReader& R, uint8_t B) {
            TFilterChangeReply::Unpack(R, VersionFrom(B), Asked(B), ShapeFrom(B).BookmarkSize);
        },
        [](TWireItemReader& R, uint8_t B) {
            TSaveToStreamReply::Unpack(R, VersionFrom(B), ShapeFrom(B).BookmarkSize);
        },
        [](TWireItemReader& R, uint8_t B) { TBlockReadReply::Unpack(R, ShapeFrom(B), CountFrom(B)); },
        [](TWireItemReader& R, uint8_t B) { TTextIndexParamsReply::Unpack(R, VersionFrom(B)); },
    };
    return readers;
}

} // namespace

std::vector<std::vector<uint8_t>> Seeds() {
    // A shape of 16-byte records and 12-byte bookmarks; a search that asked
    // for the record, an activation, three records.
    constexpr uint8_t kBits = 1 | 4 | 64 | 128;
    // Bit 5 is clear in kBits, so VersionFrom gives the target this same version when it reads the
    // seeds; packing for another one would make the two sides disagree.
    constexpr int64_t v = kWireEngineVersion;
    // kBits is 197: 197 & 3 = 1 gives records of 8 << 1 = 16 bytes, bit 2 gives 12-byte bookmarks,
    // and bits 3 and 4 are clear, so there is no key and no BLOB field.
    const TCursorShape shape = ShapeFrom(kBits);
    TCursorStateBlock state;
    state.RecordCount = 3;
    // The bookmark is sized from the shape, as the target passes that shape's size to the readers
    // that take one.
    state.Bookmark.assign(shape.BookmarkSize, 2);
    const std::vector<uint8_t> record(shape.RecordSize, 1);
    // Three records' worth laid end to end, 3 * 16 = 48 bytes, and three bookmarks, 3 * 12 = 36
    // bytes. Three is what CountFrom gives for kBits.
    const std::vector<std::vector<uint8_t>> three = {std::vector<uint8_t>(3 * shape.RecordSize, 4),
                                                     std::vector<uint8_t>(3 * shape.BookmarkSize, 5)};
    TDataHeader header;
    header.FieldCount = 2;
    header.RecordLength = 16;
    // Seeds in the readers' order.
    const std::vector<std::function<void(TWireItemWriter&)>> packers = {
        [&](TWireItemWriter& w) { THandleReply{3}.Pack(w, v); },
        [&](TWireItemWriter& w) { TCursorStateReply{state}.Pack(w, v); },
        [&](TWireItemWriter& w) {
            TSetToBookmarkReply{true, state}.Pack(w, v);
        },
        [&](TWireItemWriter& w) {
            // The record is included because Asked(kBits) is true and the reader is told to expect
            // one.
            TSearchReply{true, state, record}.Pack(w, v);
        },
        [&](TWireItemWriter& w) {
            TCurrentRecordReply{0, state, record}.Pack(w, v);
        },
        [&](TWireItemWriter& w) {
            TCloneRecordReply{0, state, record, {{1, 2, 3}, {}}}.Pack(w, v);
        },
        [&](TWireItemWriter& w) {
            // Three entries, as many as CountFrom(kBits) says were asked for; the last carries
            // VELQOR_EOF, so a status other than 0 is covered too.
            TReadAheadReply{{{0, state, record}, {0, state, record}, {VELQOR_EOF, state, record}}}.Pack(w, v);
        },
        [&](TWireItemWriter& w) {
            TDataHeaderReply{header, "segredo"}.Pack(w, v);
        },
        [&](TWireItemWriter& w) { TTableSizeReply{1 << 20}.Pack(w, v); },
        [&](TWireItemWriter& w) {
            TRecordBlockReply{REQUEST_DELETERECORDBLOCK, state, 2, three[0], {}}.Pack(w, v);
        },
        [&](TWireItemWriter& w) {
            TParamRecordReply{state, 1, record, state.Bookmark}.Pack(w, v);
        },
        [&](TWireItemWriter& w) {
            TOpenBlobReply{record, {7, 7, 7}}.Pack(w, v);
        },
        [&](TWireItemWriter& w) {
            TExpressionFilterReply{2, 1}.Pack(w, v);
        },
        [&](TWireItemWriter& w) {
            TFilterChangeReply{0.5, state}.Pack(w, v);
        },
        [&](TWireItemWriter& w) {
            TSaveToStreamReply{{9, 9, 9, 9}, state}.Pack(w, v);
        },
        [&](TWireItemWriter& w) {
            // Pack takes no version here, and neither does the matching Unpack, so bit 5 makes no
            // difference to this reply.
            TBlockReadReply{0, state, 3, three[0], three[1]}.Pack(w);
        },
        [&](TWireItemWriter& w) {
            TTextIndexParamsReply{{false, {"de", "da"}, " ,.", "-"}}.Pack(w, v);
        },
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (size_t i = 0; i < packers.size(); ++i) {
        // The two choosing bytes come first and the writer adds the body behind them, which is the
        // layout the target takes apart.
        std::vector<uint8_t> input = {uint8_t(i), kBits};
        TWireItemWriter w(input);
        packers[i](w);
        // The move comes after packing, since the writer works on this vector.
        seeds.push_back(std::move(input));
    }
    return seeds;
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    // Both choosing bytes are needed, and Size - 2 would wrap around on a shorter input.
    if (Size < 2) return 0;
    const auto& readers = fuzz::Readers();
    TWireItemReader reader(std::span<const uint8_t>(Data + 2, Size - 2));
    // The remainder maps any first byte to a reader: with 17 readers, 20 gives 20 % 17 = 3, the
    // search reply.
    fuzz::Refused([&] { readers[Data[0] % readers.size()](reader, Data[1]); });
    return 0;
}
