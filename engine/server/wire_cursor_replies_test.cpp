// The replies to a remote cursor's requests: every one reads back what was
// sent at every peer version, packs again to the same bytes and is refused
// when cut short; counts and sizes that lie about what follows or pass what
// was asked for are refused.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/server/wire_cursor_replies.h"
#include "engine/server/wire_table_blocks.h"
#include "engine/support/engine_error.h"

namespace velqor {
namespace {

// Peers on each side of the one gate these replies know (4.06).
constexpr int64_t kVersions[] = {kWireEngineVersion, 40600, 40500};

// The cursor the replies measure.
const TCursorShape kShape{24, 12, 8, {}};

// Packs a reply into a fresh buffer. The requires test picks the Pack that takes a peer version
// where there is one; TBlockReadReply's Pack takes the writer alone, so its bytes are the same
// whatever Version says.
template <class T> std::vector<uint8_t> Bytes(const T& Reply, int64_t Version) {
    std::vector<uint8_t> body;
    TWireItemWriter writer(body);
    if constexpr (requires { Reply.Pack(writer, Version); })
        Reply.Pack(writer, Version);
    else
        Reply.Pack(writer);
    return body;
}

// Builds a body item by item, so that a test can write sizes and counts that a reply's own Pack
// would not produce.
std::vector<uint8_t> Packed(const std::function<void(TWireItemWriter&)>& Items) {
    std::vector<uint8_t> body;
    TWireItemWriter writer(body);
    Items(writer);
    return body;
}

// Gives the engine error's code, or 0 when the read went through, so a body accepted by mistake
// shows up as 0 against the code expected. An exception of another type is not caught here and
// fails the test by itself.
template <class Read> uint16_t CodeOf(Read read) {
    try {
        read();
    } catch (const EVELQOREngineError& e) {
        return e.ErrorCode;
    }
    return 0;
}

// Reads back, checks the reader at the end and the bytes packed again, then
// that every shorter body is refused with 15002, but for the sizes in
// Complete (a list that runs to the reply's end may stop after any entry).
template <class T>
T RoundTrip(const T& Sent, int64_t Version, const std::function<T(TWireItemReader&)>& Read,
            const std::set<size_t>& Complete = {}) {
    // The readers below work on this one buffer, so it stays unchanged until the last cut has been
    // read.
    const std::vector<uint8_t> body = Bytes(Sent, Version);
    TWireItemReader reader(body);
    T back = Read(reader);
    // Unpack must use up the whole body: an item it left unread would shift whatever is read next
    // from the same reader.
    EXPECT_TRUE(reader.AtEnd());
    // Comparing bytes covers every member that travels without naming it. A member that Pack and
    // Unpack both forget would still pass, so the callers also compare the members they care
    // about.
    EXPECT_EQ(Bytes(back, Version), body);
    // Tries each length from 0 to one byte short of the body, so a cut falls inside items as well
    // as between them. Each length needs a new reader, since a read moves the reader on.
    for (size_t size = 0; size < body.size(); ++size) {
        // These lengths are whole replies in their own right, and refusing them would be wrong.
        if (Complete.contains(size)) continue;
        TWireItemReader cut(std::span<const uint8_t>(body.data(), size));
        EXPECT_EQ(CodeOf([&] { Read(cut); }), VELQOR_UNCOMPRESS)
            << "a body cut to " << size << " of " << body.size() << " bytes";
    }
    return back;
}

// A state whose numbers are fixed and whose bookmark is filled with Mark, so two states of the
// same size differ through their marks alone. Mark 0xEE also sets Eof, which the cases use for a
// read that met the table's end.
TCursorStateBlock State(uint8_t Mark, size_t BookmarkSize = kShape.BookmarkSize) {
    TCursorStateBlock s;
    s.RecordNumber = 3;
    s.PhysicalRecordNumber = 7;
    s.RecordCount = 12;
    s.PhysicalRecordsUsed = 14;
    s.LastAutoIncID = 40;
    s.LastUpdated = 46001.5;
    s.TotalRecordCount = 14;
    s.Bookmark.assign(BookmarkSize, Mark);
    s.Eof = Mark == 0xEE;
    return s;
}

std::vector<uint8_t> Filled(size_t Size, uint8_t Value) {
    return std::vector<uint8_t>(Size, Value);
}

// A record of a run as a read leaves it: full of Mark when Result is 0, and all zeros when the
// read failed. The failed one still has the full record size, because the reader measures every
// record of the run.
TReadAheadRecord AheadRecord(uint16_t Result, uint8_t Mark) {
    return {Result, State(Mark), Filled(kShape.RecordSize, Result == 0 ? Mark : 0)};
}

// Each reply is one entry of a table, a name and a check that takes the peer version, and the loop
// at the end runs every entry at every version in kVersions. A new reply needs only an entry here,
// as RoundTrip does the cutting and repacking.
TEST(WireCursorReplies, EveryReplyReadsBackAtEveryVersion) {
    const TCursorShape& shape = kShape;
    TDataHeader header;
    header.RecordCount = 12;
    header.RecordLength = 24;
    header.FieldCount = 3;
    header.Description = "Frota de veiculos";
    header.LocaleID = 1046;
    // The checks hold references to shape and header, so they can run only inside this test.
    const std::vector<std::pair<const char*, std::function<void(int64_t)>>> cases = {
        {"handle",
         [](int64_t v) {
             EXPECT_EQ(
                 RoundTrip<THandleReply>({7}, v, [&](auto& r) { return THandleReply::Unpack(r, v); }).Handle,
                 7);
         }},
        {"state",
         [&](int64_t v) {
             // With the cursor's bookmark size given, the state's bookmark must have exactly that
             // size.
             const TCursorStateReply sent{State(0x11)};
             EXPECT_EQ(
                 RoundTrip<TCursorStateReply>(
                     sent, v, [&](auto& r) { return TCursorStateReply::Unpack(r, v, shape.BookmarkSize); })
                     .State,
                 sent.State);
             // After an index change the bookmark's size is the state's own.
             const TCursorStateReply other{State(0x12, 20)};
             EXPECT_EQ(RoundTrip<TCursorStateReply>(
                           other, v, [&](auto& r) { return TCursorStateReply::Unpack(r, v, std::nullopt); })
                           .State,
                       other.State);
         }},
        {"set to bookmark",
         [&](int64_t v) {
             // Reached is sent as true because false is also the member's default, and a flag that
             // got lost would then go unnoticed.
             const auto back = RoundTrip<TSetToBookmarkReply>({true, State(0x21)}, v, [&](auto& r) {
                 return TSetToBookmarkReply::Unpack(r, v, shape.BookmarkSize);
             });
             EXPECT_TRUE(back.Reached);
         }},
        {"search",
         [&](int64_t v) {
             // Reader and sender must agree on whether a record travels: without one, sent.Record
             // stays empty and Unpack is told not to expect it.
             for (const bool want : {true, false}) {
                 TSearchReply sent{true, State(0x31), std::nullopt};
                 if (want) sent.Record = Filled(shape.RecordSize, 0x32);
                 const auto back = RoundTrip<TSearchReply>(
                     sent, v, [&](auto& r) { return TSearchReply::Unpack(r, v, shape, want); });
                 EXPECT_EQ(back.Record, sent.Record);
             }
         }},
        {"current record",
         [&](int64_t v) {
             // A failed read still sends a state and a full-sized record, here one of zeros, and
             // the result code travels as data and raises nothing.
             const TCurrentRecordReply sent{VELQOR_EOF, State(0xEE), Filled(shape.RecordSize, 0)};
             const auto back = RoundTrip<TCurrentRecordReply>(
                 sent, v, [&](auto& r) { return TCurrentRecordReply::Unpack(r, v, shape); });
             EXPECT_EQ(back.Result, VELQOR_EOF);
             EXPECT_EQ(back.State, sent.State);
         }},
        {"clone",
         [&](int64_t v) {
             // The empty value in the middle sends its size of 0 and no bytes after it, and must
             // come back as a value of its own and not end the list.
             TCloneRecordReply sent{
                 0, State(0x41), Filled(shape.RecordSize, 0x42), {{'a', 'b', 'c'}, {}, {'d'}}};
             // Cut after any value, the list reads back as the values before.
             std::set<size_t> complete;
             // Dropping one value at a time gives the lengths of the reply with two, one and no
             // values. Because the list comes last, each of them is also where the full body can
             // be cut cleanly.
             TCloneRecordReply fewer = sent;
             while (!fewer.Blobs.empty()) {
                 fewer.Blobs.pop_back();
                 complete.insert(Bytes(fewer, v).size());
             }
             const auto read = [&](TWireItemReader& r) { return TCloneRecordReply::Unpack(r, v, shape); };
             EXPECT_EQ(RoundTrip<TCloneRecordReply>(sent, v, read, complete).Blobs, sent.Blobs);
             // RoundTrip skips these lengths, so they are read here: each must be accepted, and
             // give fewer than the three values sent.
             for (const size_t size : complete) {
                 const std::vector<uint8_t> body = Bytes(sent, v);
                 TWireItemReader cut(std::span<const uint8_t>(body.data(), size));
                 EXPECT_LT(read(cut).Blobs.size(), sent.Blobs.size());
             }
         }},
        {"read ahead",
         [&](int64_t v) {
             // A run that ends early at the end of the table, and a full one.
             const TReadAheadReply ended{
                 {AheadRecord(0, 0x51), AheadRecord(0, 0x52), AheadRecord(VELQOR_EOF, 0xEE)}};
             // Ten were asked for and three came, which is accepted because the third read failed.
             // No length is exempt from cutting: a body that stops after the first or second
             // record is a short run ending on a good read, and is refused.
             EXPECT_EQ(RoundTrip<TReadAheadReply>(
                           ended, v, [&](auto& r) { return TReadAheadReply::Unpack(r, v, shape, 10); })
                           .Records.size(),
                       3u);
             // Both reads succeeded, so only the count of 2 tells the reader that the run is
             // complete.
             const TReadAheadReply full{{AheadRecord(0, 0x53), AheadRecord(0, 0x54)}};
             const auto back = RoundTrip<TReadAheadReply>(
                 full, v, [&](auto& r) { return TReadAheadReply::Unpack(r, v, shape, 2); });
             // An ASSERT, because the lines below index the second record and would reach past the
             // end of a shorter run.
             ASSERT_EQ(back.Records.size(), 2u);
             EXPECT_EQ(back.Records[1].Record, full.Records[1].Record);
             EXPECT_EQ(back.Records[1].State, full.Records[1].State);
         }},
        {"data header",
         [&](int64_t v) {
             // The header is compared as a whole and the password apart from it, since it travels
             // as an item after the header's image.
             const auto back = RoundTrip<TDataHeaderReply>(
                 {header, "segredo"}, v, [&](auto& r) { return TDataHeaderReply::Unpack(r, v); });
             EXPECT_EQ(back.Header, header);
             EXPECT_EQ(back.Password, "segredo");
         }},
        {"table size",
         [](int64_t v) {
             // 5 << 33 is 42949672960, whose low 32 bits are all zero, so a size squeezed into 32
             // bits anywhere on the way would read back as 0.
             EXPECT_EQ(RoundTrip<TTableSizeReply>({int64_t(5) << 33}, v,
                                                  [&](auto& r) { return TTableSizeReply::Unpack(r, v); })
                           .Size,
                       int64_t(5) << 33);
         }},
        {"record blocks",
         [&](int64_t v) {
             // The refresh form carries two bookmarks for its two records and has nothing to say
             // in Deleted, which stays 0.
             const TRecordBlockReply refreshed{REQUEST_REFRESHRECORDBLOCK, State(0x61), 0,
                                               Filled(2 * shape.RecordSize, 0x62),
                                               Filled(2 * shape.BookmarkSize, 0x63)};
             const auto back = RoundTrip<TRecordBlockReply>(refreshed, v, [&](auto& r) {
                 return TRecordBlockReply::Unpack(r, v, REQUEST_REFRESHRECORDBLOCK, shape, 2);
             });
             EXPECT_EQ(back.Bookmarks, refreshed.Bookmarks);
             // The delete form has no bookmarks. One of the two records was deleted, yet both come
             // back: the block's length follows the count asked for and not the count deleted.
             const TRecordBlockReply deleted{
                 REQUEST_DELETERECORDBLOCK, State(0x64), 1, Filled(2 * shape.RecordSize, 0x65), {}};
             EXPECT_EQ(RoundTrip<TRecordBlockReply>(deleted, v,
                                                    [&](auto& r) {
                                                        return TRecordBlockReply::Unpack(
                                                            r, v, REQUEST_DELETERECORDBLOCK, shape, 2);
                                                    })
                           .Deleted,
                       1);
         }},
        {"parameter record",
         [&](int64_t v) {
             // Changed is 1, the most this reply may state, and both the record and the bookmark
             // have the cursor's sizes.
             const TParamRecordReply sent{State(0x71), 1, Filled(shape.RecordSize, 0x72),
                                          Filled(shape.BookmarkSize, 0x73)};
             const auto back = RoundTrip<TParamRecordReply>(
                 sent, v, [&](auto& r) { return TParamRecordReply::Unpack(r, v, shape); });
             EXPECT_EQ(back.Bookmark, sent.Bookmark);
         }},
        {"open blob",
         [&](int64_t v) {
             // A value, and a null BLOB's empty one.
             for (const std::vector<uint8_t>& value :
                  {std::vector<uint8_t>{1, 2, 3, 4, 5}, std::vector<uint8_t>{}}) {
                 // The empty value still travels as its size, so a body that stops right after the
                 // record is refused for it too.
                 const TOpenBlobReply sent{Filled(shape.RecordSize, 0x81), value};
                 EXPECT_EQ(
                     RoundTrip<TOpenBlobReply>(
                         sent, v, [&](auto& r) { return TOpenBlobReply::Unpack(r, v, shape.RecordSize); })
                         .Value,
                     value);
             }
         }},
        {"text index parameters",
         [](int64_t v) {
             // A list of its own (with an empty word), and the defaults.
             const auto read = [&](TWireItemReader& r) { return TTextIndexParamsReply::Unpack(r, v); };
             // The flag is false when the reply brings its own words. The empty word between two
             // others must keep its place in the list.
             const TTextIndexParamsReply listed{{false, {"de", "", "da"}, " ,.;", "-_"}};
             EXPECT_EQ(RoundTrip<TTextIndexParamsReply>(listed, v, read).Params, listed.Params);
             // With the flag true no words are listed, and a count of -1 stands for the defaults
             // on the wire, which keeps them apart from an own list of no words.
             const TTextIndexParamsReply defaults{{true, {}, "", ""}};
             EXPECT_EQ(RoundTrip<TTextIndexParamsReply>(defaults, v, read).Params, defaults.Params);
         }},
        {"expression filter",
         [](int64_t v) {
             const auto read = [&](TWireItemReader& r) { return TExpressionFilterReply::Unpack(r, v); };
             // Handle 5 is not 0, so the level follows it and must come back as 2.
             EXPECT_EQ(RoundTrip<TExpressionFilterReply>({5, 2}, v, read).OptimizeLevel, 2);
             // No filter, no level.
             EXPECT_EQ(Bytes(TExpressionFilterReply{0, 2}, v).size(), 8u);
             // The same reply without a level must read back, which shows that Unpack does not
             // wait for one after a handle of 0.
             RoundTrip<TExpressionFilterReply>({0, 0}, v, read);
         }},
        {"save to stream",
         [&](int64_t v) {
             // The state follows the stream, so a stream read to the wrong length would also spoil
             // the state behind it.
             const TSaveToStreamReply sent{{9, 8, 7, 6}, State(0x91)};
             EXPECT_EQ(
                 RoundTrip<TSaveToStreamReply>(
                     sent, v, [&](auto& r) { return TSaveToStreamReply::Unpack(r, v, shape.BookmarkSize); })
                     .Stream,
                 sent.Stream);
         }},
        {"block read",
         [&](int64_t v) {
             // Two records came where five were asked for, which a block read may do: its own
             // count says how many follow. Its Pack and Unpack take no peer version, so the three
             // runs do the same work.
             const TBlockReadReply sent{VELQOR_EOF, State(0xA1), 2, Filled(2 * shape.RecordSize, 0xA2),
                                        Filled(2 * shape.BookmarkSize, 0xA3)};
             EXPECT_EQ(RoundTrip<TBlockReadReply>(
                           sent, v, [&](auto& r) { return TBlockReadReply::Unpack(r, shape, 5); })
                           .Records,
                       sent.Records);
         }},
    };
    // The trace names the reply and the version, as a failure inside RoundTrip would otherwise
    // point to a line that all the cases share.
    for (const int64_t version : kVersions) {
        for (const auto& [name, check] : cases) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(version));
            check(version);
        }
    }
}

// The time depends on two things, and the cases vary both: it travels when the filter is activated
// and the peer is at 4.06 or later. Reader and writer must judge the same version, or one would
// take the time's item for the start of the state.
TEST(WireCursorReplies, AFiltersExecutionTimeGoesOnlyToPeersThatKnowIt) {
    const TFilterChangeReply activated{0.25, State(0xB1)};
    const TFilterChangeReply dropped{std::nullopt, State(0xB2)};
    struct TCase {
        int64_t Version;
        bool Activate;
        bool WithTime;
    };
    // The activation at 40500 is the case to watch: the sender holds a time of 0.25, leaves it
    // out, and the reader must report none.
    for (const TCase& c : {TCase{kWireEngineVersion, true, true}, TCase{40600, true, true},
                           TCase{40500, true, false}, TCase{kWireEngineVersion, false, false}}) {
        SCOPED_TRACE(std::to_string(c.Version) + (c.Activate ? " activate" : " drop"));
        const TFilterChangeReply& sent = c.Activate ? activated : dropped;
        const auto back = RoundTrip<TFilterChangeReply>(sent, c.Version, [&](auto& r) {
            return TFilterChangeReply::Unpack(r, c.Version, c.Activate, kShape.BookmarkSize);
        });
        // An absent time is nullopt and not 0, so a caller can tell a peer that sent none from a
        // filter that took no time.
        EXPECT_EQ(back.ExecutionTime, c.WithTime ? std::optional<double>(0.25) : std::nullopt);
        EXPECT_EQ(back.State, sent.State);
    }
    // The older client is told nothing else: the state alone, as for a drop.
    EXPECT_EQ(Bytes(activated, 40500).size(), Bytes(dropped, 40500).size());
    // The 12 bytes are the double's 8 and 4 of item framing.
    EXPECT_EQ(Bytes(activated, 40600).size(), Bytes(dropped, 40600).size() + 12);
}

// Every body here is wrong in one way and otherwise built like a real reply, and each must raise
// the same code. The helpers below build the bodies and the matching readers, with the lie passed
// in as an argument.
TEST(WireCursorReplies, CountsAndSizesThatLieAreRefused) {
    // Some of the lambdas below use v without capturing it, which the language allows for a const
    // integer set from a constant. With a value known only at run time they would no longer
    // compile.
    const int64_t v = kWireEngineVersion;
    const TCursorShape& shape = kShape;
    const auto state = [&](TWireItemWriter& w) { PackCursorState(w, State(0xC1)); };
    // Pack writes the run as it is given, even one that Unpack must refuse, so the bad runs can be
    // made with the reply's own Pack.
    const auto readAhead = [&](std::vector<TReadAheadRecord> Records) {
        return Packed([&](TWireItemWriter& w) { TReadAheadReply{std::move(Records)}.Pack(w, v); });
    };
    // States one length and sends another: sized(4, 3) says four bytes and brings an item of
    // three. Both arguments are copied into the writer it returns, which runs after this call has
    // ended.
    const auto sized = [](int32_t Stated, size_t Actual) {
        return [=](TWireItemWriter& w) {
            w.PackInt32(Stated);
            w.Pack(std::vector<uint8_t>(Actual, 0x5A));
        };
    };
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Body;
        std::function<void(TWireItemReader&)> Read;
    };
    // Count is captured by value because the reader outlives this call; shape belongs to the test
    // and may be held by reference.
    const auto readAheadOf = [&](int32_t Count) {
        return [=, &shape](TWireItemReader& r) { TReadAheadReply::Unpack(r, v, shape, Count); };
    };
    const auto blob = [&](TWireItemReader& r) { TOpenBlobReply::Unpack(r, v, shape.RecordSize); };
    const auto stream = [&](TWireItemReader& r) { TSaveToStreamReply::Unpack(r, v, shape.BookmarkSize); };
    // Two records always follow, as many as deleteReply asks for, so the count is the only thing
    // wrong in the body.
    const auto deleted = [&](int32_t Count) {
        return Packed([&](TWireItemWriter& w) {
            state(w);
            w.PackInt32(Count);
            w.Pack(Filled(2 * shape.RecordSize, 1));
        });
    };
    const auto deleteReply = [&](TWireItemReader& r) {
        TRecordBlockReply::Unpack(r, v, REQUEST_DELETERECORDBLOCK, shape, 2);
    };
    // Record and bookmark have their right sizes here, which leaves the count of changed records
    // as the only reason to refuse.
    const auto changed = [&](int32_t Count) {
        return Packed([&](TWireItemWriter& w) {
            TParamRecordReply{State(0xC2), Count, Filled(shape.RecordSize, 1), Filled(shape.BookmarkSize, 2)}
                .Pack(w, v);
        });
    };
    const auto paramReply = [&](TWireItemReader& r) { TParamRecordReply::Unpack(r, v, shape); };
    const std::vector<TCase> cases = {
        // Read ahead: none at all, more than asked, anything after a failed
        // read, a short run that ends on a good one.
        {"empty run", {}, readAheadOf(3)},
        {"more records than asked", readAhead({AheadRecord(0, 1), AheadRecord(0, 2)}), readAheadOf(1)},
        {"a record after a failed read", readAhead({AheadRecord(VELQOR_EOF, 0xEE), AheadRecord(0, 2)}),
         readAheadOf(3)},
        {"a short run ending on a good read", readAhead({AheadRecord(0, 1), AheadRecord(0, 2)}),
         readAheadOf(3)},
        {"a record of another size", Packed([&](TWireItemWriter& w) {
             // One byte short of the cursor's record, with a good state and result in front of it.
             TReadAheadRecord{0, State(1), Filled(shape.RecordSize - 1, 1)}.Pack(w);
         }),
         readAheadOf(1)},
        // States: a bookmark of another size, or one of its own size past
        // any bookmark.
        {"a bookmark of another size", Packed([&](TWireItemWriter& w) { PackCursorState(w, State(1, 8)); }),
         [&](TWireItemReader& r) { TCursorStateReply::Unpack(r, v, shape.BookmarkSize); }},
        {"a bookmark past any size",
         Packed([&](TWireItemWriter& w) { PackCursorState(w, State(1, kMaxWireBookmark + 1)); }),
         [&](TWireItemReader& r) { TCursorStateReply::Unpack(r, v, std::nullopt); }},
        // A search's record when one was asked for, of another size.
        {"a found record of another size", Packed([&](TWireItemWriter& w) {
             // One byte too many is refused like one too few: the caller's buffer holds exactly
             // one record.
             TSearchReply{true, State(1), Filled(shape.RecordSize + 1, 1)}.Pack(w, v);
         }),
         [&](TWireItemReader& r) { TSearchReply::Unpack(r, v, shape, true); }},
        // Sized values: a negative size, or one that is not its item's.
        {"a BLOB of negative size", Packed([&](TWireItemWriter& w) {
             w.Pack(Filled(shape.RecordSize, 0));
             sized(-1, 0)(w);
         }),
         blob},
        {"a BLOB longer than its bytes", Packed([&](TWireItemWriter& w) {
             w.Pack(Filled(shape.RecordSize, 0));
             sized(4, 3)(w);
         }),
         blob},
        {"a BLOB shorter than its bytes", Packed([&](TWireItemWriter& w) {
             w.Pack(Filled(shape.RecordSize, 0));
             sized(2, 3)(w);
         }),
         blob},
        {"a BLOB that says it fills all memory", Packed([&](TWireItemWriter& w) {
             // The stated size has to be held against the item's three bytes before any memory is
             // set aside for it.
             w.Pack(Filled(shape.RecordSize, 0));
             sized(INT32_MAX, 3)(w);
         }),
         blob},
        {"a stream longer than its bytes", Packed([&](TWireItemWriter& w) {
             // A good state follows the stream, so the body is whole but for the 100 bytes stated
             // where three are sent.
             sized(100, 3)(w);
             state(w);
         }),
         stream},
        {"a stream shorter than its bytes", Packed([&](TWireItemWriter& w) {
             sized(1, 3)(w);
             state(w);
         }),
         stream},
        {"a clone's value longer than its bytes", Packed([&](TWireItemWriter& w) {
             // Packing the reply with no values ends the body just where the list begins, and the
             // bad value is then added by hand.
             TCloneRecordReply{0, State(1), Filled(shape.RecordSize, 0), {}}.Pack(w, v);
             sized(5, 3)(w);
         }),
         [&](TWireItemReader& r) { TCloneRecordReply::Unpack(r, v, shape); }},
        {"a clone's value of negative size", Packed([&](TWireItemWriter& w) {
             TCloneRecordReply{0, State(1), Filled(shape.RecordSize, 0), {}}.Pack(w, v);
             // Bytes follow a size only when it is above 0, so a negative one with nothing behind
             // it would pass for an empty value if its sign were not checked.
             w.PackInt32(-4);
         }),
         [&](TWireItemReader& r) { TCloneRecordReply::Unpack(r, v, shape); }},
        // Blocks: counts past what was asked for, or entries fewer than it.
        {"more deleted than sent", deleted(3), deleteReply},
        {"fewer than none deleted", deleted(-1), deleteReply},
        {"one record fewer than sent", Packed([&](TWireItemWriter& w) {
             // The count of 1 is within bounds, but the block holds one record where the request
             // sent two.
             state(w);
             w.PackInt32(1);
             w.Pack(Filled(shape.RecordSize, 1));
         }),
         deleteReply},
        {"two records added by one", changed(2), paramReply},
        {"fewer than none added", changed(-1), paramReply},
        {"more block records than asked", Packed([&](TWireItemWriter& w) {
             // The reply agrees with itself, six stated and six sent; it is refused only because
             // the reader asked for five.
             TBlockReadReply{0, State(1), 6, Filled(6 * shape.RecordSize, 1),
                             Filled(6 * shape.BookmarkSize, 1)}
                 .Pack(w);
         }),
         [&](TWireItemReader& r) { TBlockReadReply::Unpack(r, shape, 5); }},
        // Text-index parameters: a stop-word count below -1, past any, or
        // more words than the body holds; a word or a character text past
        // any.
        {"a stop-word count below the defaults' -1", Packed([](TWireItemWriter& w) {
             // -1 is the one negative count with a meaning, so -2 must be refused and not be taken
             // for the defaults. Both character texts follow, which makes the rest of the body
             // complete.
             w.PackInt32(-2);
             w.PackString("");
             w.PackString("");
         }),
         [&](TWireItemReader& r) { TTextIndexParamsReply::Unpack(r, v); }},
        {"more stop words than any list", Packed([](TWireItemWriter& w) { w.PackInt32(kMaxStopWords + 1); }),
         [&](TWireItemReader& r) { TTextIndexParamsReply::Unpack(r, v); }},
        {"more stop words than the body holds", Packed([](TWireItemWriter& w) {
             // Only three strings stand behind the count of 1000, and the two meant as character
             // texts must not be read as words until the body runs out unnoticed.
             w.PackInt32(1000);
             w.PackString("de");
             w.PackString("");
             w.PackString("");
         }),
         [&](TWireItemReader& r) { TTextIndexParamsReply::Unpack(r, v); }},
        {"a stop word past any", Packed([](TWireItemWriter& w) {
             // One character over the limit. The texts after the word are empty and valid, so the
             // word alone is at fault.
             TTextIndexParamsReply{{false, {std::string(kMaxStopWord + 1, 'a')}, "", ""}}.Pack(w, v);
         }),
         [&](TWireItemReader& r) { TTextIndexParamsReply::Unpack(r, v); }},
        {"space characters past any", Packed([](TWireItemWriter& w) {
             TTextIndexParamsReply{{true, {}, std::string(kMaxCharSetText + 1, ' '), ""}}.Pack(w, v);
         }),
         [&](TWireItemReader& r) { TTextIndexParamsReply::Unpack(r, v); }},
        // The table's header: a short image, a password past any.
        {"a short data header", Packed([&](TWireItemWriter& w) {
             // One byte less than the header's image, with a valid empty password after it.
             w.Pack(Filled(DataHeaderSize - 1, 0));
             w.PackString("");
         }),
         [&](TWireItemReader& r) { TDataHeaderReply::Unpack(r, v); }},
        {"a password past any", Packed([&](TWireItemWriter& w) {
             TDataHeaderReply{{}, std::string(kMaxWireTablePassword + 1, 'x')}.Pack(w, v);
         }),
         [&](TWireItemReader& r) { TDataHeaderReply::Unpack(r, v); }},
    };
    // Bodies were already built when the table was filled, so only the reading happens here.
    // Getting 0 means that the body was accepted, and any other code that it was refused for the
    // wrong reason.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWireItemReader reader(c.Body);
        EXPECT_EQ(CodeOf([&] { c.Read(reader); }), VELQOR_UNCOMPRESS);
    }
}

} // namespace
} // namespace velqor
