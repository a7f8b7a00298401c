/*
 * Checks that wire blocks survive packing and reading, and that malformed bodies raise
 * VELQOR_UNCOMPRESS. A TWireItemWriter appends items to a byte vector and a TWireItemReader walks
 * the same vector, so a case goes from value to bytes and back, or from a misshapen body to an
 * error. The cursor blocks are tried with seeded random content and then with a table of bad
 * bodies. The credential tests build a CredentialWorld, which holds two ciphers made from one
 * password, for sender and reader, and a third made from another.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "engine/cursor/wire_cursor_blocks.h"
#include "engine/server/wire_credentials.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/test_raised_code.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::RaisedCode;

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

std::string RandomText(std::mt19937& rng, size_t maxSize) {
    // The length runs from 0 to maxSize inclusive, so empty text is drawn too; the bytes may be
    // zero or above 127, which shows that strings travel by length and not up to a terminator.
    std::string text(rng() % (maxSize + 1), '\0');
    for (char& c : text)
        c = static_cast<char>(rng());
    return text;
}

// Packs a block, reads it back and checks that the body was read whole.
template <typename Block, typename Pack, typename Unpack>
Block RoundTrip(const Block& block, Pack pack, Unpack unpack) {
    std::vector<uint8_t> body;
    TWireItemWriter writer(body);
    pack(writer, block);
    TWireItemReader reader(body);
    Block back = unpack(reader);
    // An item packed but never read would leave the returned block equal to the original, so
    // equality alone would miss it.
    EXPECT_TRUE(reader.AtEnd());
    return back;
}

TEST(WireBlocks, RandomBlocksReadBackAsTheyWereWritten) {
    const int cases = testing::RandomCaseCount("VELQOR_WIRE_CASES", 200);
    // The fixed seed makes a failing case come back under the same trace number on the next run.
    std::mt19937 rng(8101);
    for (int c = 0; c < cases; ++c) {
        SCOPED_TRACE(c);
        // From 1 to 40 bytes. The size is not part of the packed block, so the readers below must
        // be handed the same number that the bookmark was made with.
        const size_t bookmarkSize = 1 + rng() % 40;
        const TPositionPrefix prefix{RandomBytes(rng, bookmarkSize), bool(rng() % 2), bool(rng() % 2)};
        EXPECT_EQ(RoundTrip(prefix, PackPositionPrefix,
                            [&](TWireItemReader& r) { return UnpackPositionPrefix(r, bookmarkSize); }),
                  prefix);

        // Braced initialisers are evaluated left to right, so the draws keep their order. The
        // division by 7 gives the double a fraction to preserve and cannot produce a NaN, which
        // would never compare equal.
        TCursorStateBlock state{
            int32_t(rng()),  int32_t(rng()),      int32_t(rng()), int32_t(rng()),
            int32_t(rng()),  double(rng()) / 7.0, int32_t(rng()), RandomBytes(rng, bookmarkSize),
            bool(rng() % 2), bool(rng() % 2)};
        EXPECT_EQ(RoundTrip(state, PackCursorState,
                            [&](TWireItemReader& r) { return UnpackCursorState(r, bookmarkSize); }),
                  state);

        // At most 3 BLOBs of at most 299 bytes, inside the limits of 4 and 300 given to the
        // reader. A size of 0 covers the form that has no data item.
        std::vector<TBlobAttachment> blobs(rng() % 4);
        for (TBlobAttachment& blob : blobs)
            blob = {int32_t(rng()), bool(rng() % 2), RandomBytes(rng, rng() % 300)};
        EXPECT_EQ(RoundTrip(blobs, PackBlobAttachments,
                            [](TWireItemReader& r) { return UnpackBlobAttachments(r, 4, 300); }),
                  blobs);

        const TResultSetBlock resultSet{int32_t(rng()),  RandomText(rng, 64), bool(rng() % 2),
                                        bool(rng() % 2), bool(rng() % 2),     bool(rng() % 2)};
        EXPECT_EQ(RoundTrip(resultSet, PackResultSet, UnpackResultSet), resultSet);

        // StopWords stays empty when the default list is chosen, because the packed form then
        // carries -1 in place of the words and they could not be read back. Otherwise 0 to 4 words
        // are drawn, and 0 must come back as an explicit empty list.
        TTextIndexParamsBlock params;
        params.UseDefaultStopWords = rng() % 3 == 0;
        if (!params.UseDefaultStopWords)
            for (size_t i = rng() % 5; i > 0; --i)
                params.StopWords.push_back(RandomText(rng, 20));
        params.SpaceChars = RandomText(rng, 40);
        params.IncludeChars = RandomText(rng, 40);
        EXPECT_EQ(RoundTrip(params, PackTextIndexParams, UnpackTextIndexParams), params);
    }
}

TEST(WireBlocks, BlocksOfTheWrongShapeAreRefused) {
    // Runs the filler at once and returns the finished bytes, so the table below holds plain
    // bodies and no live writers.
    auto body = [](const std::function<void(TWireItemWriter&)>& fill) {
        std::vector<uint8_t> b;
        TWireItemWriter w(b);
        fill(w);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        std::function<void(TWireItemReader&)> read;
    };
    const Case cases[] = {
        {"bookmark one short", body([](TWireItemWriter& w) {
             // The item holds 3 bytes where the reader's cursor expects 4; an exact read refuses
             // the difference.
             PackPositionPrefix(w, {{1, 2, 3}, false, false});
         }),
         [](TWireItemReader& r) { UnpackPositionPrefix(r, 4); }},
        {"state bookmark one long", body([](TWireItemWriter& w) {
             PackCursorState(w, {.Bookmark = {1, 2, 3, 4, 5}});
         }),
         [](TWireItemReader& r) { UnpackCursorState(r, 4); }},
        {"more BLOBs than the record has",
         body([](TWireItemWriter& w) { PackBlobAttachments(w, std::vector<TBlobAttachment>(3)); }),
         [](TWireItemReader& r) { UnpackBlobAttachments(r, 2, 100); }},
        {"negative BLOB size", body([](TWireItemWriter& w) {
             // Written item by item, since PackBlobAttachments takes the size from a vector and
             // cannot produce -5.
             w.PackInt32(1);
             w.PackInt32(7);
             w.PackBool(false);
             w.PackInt32(-5);
         }),
         [](TWireItemReader& r) { UnpackBlobAttachments(r, 2, 100); }},
        {"BLOB over its limit", body([](TWireItemWriter& w) {
             PackBlobAttachments(w, {{1, false, std::vector<uint8_t>(101)}});
         }),
         [](TWireItemReader& r) { UnpackBlobAttachments(r, 2, 100); }},
        {"BLOB size past its data", body([](TWireItemWriter& w) {
             // The size 50 passes the limit of 100, so the check against the remaining bytes has
             // to catch it: 50 + 4 is 54, but the data item takes only 4 + 10 = 14.
             w.PackInt32(1);
             w.PackInt32(7);
             w.PackBool(false);
             w.PackInt32(50);
             w.Pack(std::vector<uint8_t>(10));
         }),
         [](TWireItemReader& r) { UnpackBlobAttachments(r, 2, 100); }},
        {"stop-word count -2", body([](TWireItemWriter& w) { w.PackInt32(-2); }),
         [](TWireItemReader& r) { UnpackTextIndexParams(r); }},
        {"stop-word count past the body", body([](TWireItemWriter& w) { w.PackInt32(60000); }),
         [](TWireItemReader& r) { UnpackTextIndexParams(r); }},
        {"result set cut", body([](TWireItemWriter& w) { w.PackInt32(3); }),
         [](TWireItemReader& r) { UnpackResultSet(r); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWireItemReader reader(c.body);
        EXPECT_EQ(RaisedCode([&] { c.read(reader); }), VELQOR_UNCOMPRESS);
    }
}

// The ciphers are declared after the engine, so they are released before it. Client and server are
// separate objects made from the same password, which shows that the key alone is enough to read a
// block.
struct CredentialWorld {
    TDataEngine engine;
    std::shared_ptr<void> client, server, stranger;
    CredentialWorld() {
        int32_t bytes = 0;
        engine.Hooks().CryptoInit("quorumplank", 11, client, bytes);
        engine.Hooks().CryptoInit("quorumplank", 11, server, bytes);
        engine.Hooks().CryptoInit("outra senha", 11, stranger, bytes);
    }
};

TEST(WireCredentials, TheBlockIsEncipheredPaddedToEightAndReadsBackWithTheSameKey) {
    CredentialWorld w;
    struct Case {
        std::string user, password;
        int32_t blockSize;
    };
    // The sizes are the two names plus 2 length bytes, rounded up to 8: 0 + 0 + 2 gives 8, 3 + 3 +
    // 2 is exactly 8, 3 + 4 + 2 = 9 gives 16, and the 300 characters cut to 255 give 255 + 255 + 2
    // = 512.
    const Case cases[] = {{"", "", 8},
                          {"ana", "abc", 8},
                          {"ana", "abcd", 16},
                          {std::string(300, 'u'), std::string(255, 'p'), 512}};
    for (const Case& c : cases) {
        std::vector<uint8_t> body;
        TWireItemWriter writer(body);
        PackCredentials(writer, w.engine.Hooks(), w.client.get(), {c.user, c.password});
        // Two items, each behind a 4-byte length: the int32 size (4 + 4) and the block (4 +
        // blockSize).
        ASSERT_EQ(body.size(), 4u + 4u + 4u + size_t(c.blockSize));
        // Never the names in clear.
        if (c.user.size() >= 3) {
            EXPECT_EQ(std::search(body.begin(), body.end(), c.user.begin(), c.user.begin() + 3), body.end());
        }
        TWireItemReader reader(body);
        const TCredentials back = UnpackCredentials(reader, w.engine.Hooks(), w.server.get());
        EXPECT_EQ(back.UserName, c.user.substr(0, 255));
        EXPECT_EQ(back.Password, c.password);
        EXPECT_TRUE(reader.AtEnd());
    }
}

TEST(WireCredentials, AnotherKeyOrAMisshapenBlockNeverYieldsTheNames) {
    CredentialWorld w;
    std::vector<uint8_t> body;
    TWireItemWriter writer(body);
    PackCredentials(writer, w.engine.Hooks(), w.client.get(), {"ana", "segredo"});
    TWireItemReader reader(body);
    TCredentials back;
    // With another key the block deciphers to different bytes. Their length bytes may pass the
    // block, which raises, or may fit and give other names, so both outcomes are accepted below.
    const uint16_t code =
        RaisedCode([&] { back = UnpackCredentials(reader, w.engine.Hooks(), w.stranger.get()); });
    EXPECT_TRUE(code == VELQOR_UNCOMPRESS || (back.UserName != "ana" && back.Password != "segredo"));

    // 0, 7 and -8 are under the minimum, 12 is not a multiple of 8, and 520 is a multiple but over
    // 512. For positive sizes the data item has exactly the named length, so the size rule itself
    // must refuse them.
    for (int32_t size : {0, 7, 12, 520, -8}) {
        std::vector<uint8_t> bad;
        TWireItemWriter badWriter(bad);
        badWriter.PackInt32(size);
        badWriter.Pack(std::vector<uint8_t>(size > 0 ? size : 0));
        TWireItemReader badReader(bad);
        EXPECT_EQ(RaisedCode([&] { UnpackCredentials(badReader, w.engine.Hooks(), w.server.get()); }),
                  VELQOR_UNCOMPRESS)
            << size;
    }
}

} // namespace
} // namespace velqor
