/*
 * Builds messages with a real engine's hooks and signature, checks their bytes, and reads them
 * back. Most tests follow one path: BeginPack leaves room for the header, a TWireItemWriter
 * appends items behind it, EndPack fills in the header and finishes the message, and BeginUnpack
 * yields a body whose items are compared with what went in. BeginPack has to come first because it
 * resets the buffer, and a message is unpacked once because deciphering changes it in place. Each
 * framing test that needs an engine makes its own FrameWorld, so a signature set in one does not
 * reach another. The last test checks the version gates alone, without any message.
 */
#include "engine/server/wire_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/engine_hooks.h"
#include "engine/storage/test_raised_code.h"
#include "engine/storage/wire_error_body.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/bytes.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::RaisedCode;

// Versions count as major * 10000 + minor * 100, so 4.11 is 41100. These two lie on either side of
// the version from which small bodies get a level of their own.
constexpr int64_t k410 = 41000;
constexpr int64_t k411 = 41100;

// The member order matters: the framer keeps references into the engine, so the engine is built
// before it and destroyed after it. The cipher context comes last and is therefore released first,
// while the engine still exists.
struct FrameWorld {
    TDataEngine engine;
    TWireFramer framer{engine};
    std::shared_ptr<void> cipher;

    // One context serves all the messages of a test, in both directions, because the chain starts
    // afresh for each message and nothing carries over from the one before.
    FrameWorld() {
        const std::string key = "quorumplank";
        int32_t bytes = 0;
        engine.Hooks().CryptoInit(key.data(), static_cast<int32_t>(key.size()), cipher, bytes);
    }

    // A message of one raw item of ItemBytes bytes (a body of 4 more).
    std::vector<uint8_t> Build(uint16_t code, size_t itemBytes, const TFrameSettings& settings) {
        std::vector<uint8_t> message;
        TWireFramer::BeginPack(message);
        std::vector<uint8_t> data(itemBytes);
        // The repeating 0 to 6 pattern compresses well and lets a reader check each byte from its
        // index alone.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i % 7);
        // The item is a 4-byte length and then the data: 40 bytes give a body of 44, which with
        // the header makes 71 and is padded to 72.
        TWireItemWriter(message).Pack(data);
        framer.EndPack(message, code, settings);
        return message;
    }
};

TEST(WireFrame, AnEmptyBodyIsThirtyTwoBytesAndEnciphersOneBlockLeavingFourPlainZeros) {
    FrameWorld w;
    std::vector<uint8_t> plain;
    TWireFramer::BeginPack(plain);
    w.framer.EndPack(plain, REQUEST_SESSIONPARAMS, {});
    ASSERT_EQ(plain.size(), 32u);
    const auto digest = w.engine.SignatureDigest().Bytes();
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), plain.begin()));
    // After the digest come the total 32, compression 0, the code 40 as a little-endian word, a
    // body size of 0, and the 5 zero bytes that take 27 up to 32.
    const std::vector<uint8_t> rest(plain.begin() + 16, plain.end());
    EXPECT_EQ(rest, (std::vector<uint8_t>{32, 0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    std::vector<uint8_t> enciphered;
    TWireFramer::BeginPack(enciphered);
    w.framer.EndPack(enciphered, REQUEST_SESSIONPARAMS, {.Cipher = w.cipher.get()});
    ASSERT_EQ(enciphered.size(), 32u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 20, enciphered.begin()));
    // Of the 12 bytes from 20 on, only 20 to 27 form a whole block. Enciphering the plain block
    // directly with the same context must give the same bytes, which also shows that EndPack left
    // no chain state behind.
    std::vector<uint8_t> block(plain.begin() + 20, plain.begin() + 28);
    w.engine.Hooks().Encrypt(w.cipher.get(), block.data(), 8);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), enciphered.begin() + 20));
    EXPECT_EQ(std::vector<uint8_t>(enciphered.begin() + 28, enciphered.end()), std::vector<uint8_t>(4, 0));
}

TEST(WireFrame, TheCompressionByteFollowsTheBodySizeAndThePeerVersion) {
    struct Case {
        size_t body;
        int64_t peer;
        uint8_t level;
        uint8_t byte;
    };
    // When the body travels at the configured level, the byte is that level alone; otherwise it is
    // the configured level times 10 plus the level used. At level 6 for a 4.11 peer, 16 bytes go
    // plain (60), 17 go at level 1 (61) and 1025 go at 6 (6). A 4.10 peer or an unknown one (0)
    // gets 6 whatever the size.
    const Case cases[] = {
        {16, k411, 6, 60},  {17, k411, 6, 61},  {1024, k411, 6, 61}, {1025, k411, 6, 6}, {16, k410, 6, 6},
        {17, k410, 6, 6},   {1024, k410, 6, 6}, {1025, k410, 6, 6},  {8, 0, 6, 6},       {4, k411, 0, 0},
        {5000, k411, 0, 0}, {2000, k411, 1, 1}, {100, k411, 9, 91},  {10, k411, 9, 90},  {10, k411, 1, 10},
    };
    FrameWorld w;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "body " << c.body << " peer " << c.peer << " C " << int(c.level));
        for (TWireSide side : {TWireSide::Client, TWireSide::Server}) {
            for (bool enciphered : {false, true}) {
                TFrameSettings settings{side, c.level, c.peer, enciphered ? w.cipher.get() : nullptr};
                // Build adds the item's 4-byte length, so 4 is taken off to make the body exactly
                // c.body; a body of 4 is one empty item.
                std::vector<uint8_t> message = w.Build(REQUEST_EXECUTESTMT, c.body - 4, settings);
                // Byte 20 is the first enciphered byte, so it can be compared here only in a plain
                // message. For an enciphered one the check on read.Header.Compression below does
                // it, after BeginUnpack has deciphered the header.
                EXPECT_EQ(message[20] == c.byte || enciphered, true);
                EXPECT_EQ(message.size() % 8, 0u);
                TUnpackedMessage read;
                w.framer.BeginUnpack(message, settings.Cipher, kWireDefaultLimit, read);
                EXPECT_EQ(read.Header.Compression, c.byte);
                EXPECT_EQ(read.Header.Code, REQUEST_EXECUTESTMT);
                EXPECT_EQ(read.SenderLevel, c.level);
                ASSERT_EQ(read.Body.size(), c.body);
                auto items = read.Items();
                // c.body is only an upper bound, 4 more than the item holds. AtEnd afterwards
                // shows that Body stops at the logical end and leaves the padding out.
                std::vector<uint8_t> data = items.UnpackBytes(c.body);
                for (size_t i = 0; i < data.size(); ++i)
                    ASSERT_EQ(data[i], i % 7);
                EXPECT_TRUE(items.AtEnd());
            }
        }
    }
}

TEST(WireFrame, AClientCompressesAtTheLevelItMarksAndAServerAtTheClientsLevel) {
    FrameWorld w;
    std::vector<uint8_t> body;
    TWireItemWriter writer(body);
    // Each string takes 4 bytes of length, 15 of text (the accented letter is two in UTF-8) and
    // one or two digits: 10 * 20 + 30 * 21 = 830 bytes. That lies between 17 and 1024, where the
    // marked level and the configured one differ.
    for (int i = 0; i < 40; ++i)
        writer.PackString("Troca de Óleo " + std::to_string(i));
    ASSERT_LE(body.size(), 1024u);
    // Both sides are configured with 6 and mark 61, so the byte cannot tell them apart. Only the
    // stream does: the client's is made at level 1, the server's at 6.
    for (auto [side, level] :
         {std::pair{TWireSide::Client, uint8_t{1}}, std::pair{TWireSide::Server, uint8_t{6}}}) {
        std::vector<uint8_t> message;
        TWireFramer::BeginPack(message);
        message.insert(message.end(), body.begin(), body.end());
        w.framer.EndPack(message, 0, {side, 6, k411, nullptr});
        EXPECT_EQ(message[20], 61);
        std::vector<uint8_t> stream;
        // The expected stream comes straight from the hook at the expected level and is compared
        // byte for byte. The size at offset 23 must be that of the stream, not of the 830 bytes.
        w.engine.Hooks().Compress(body.data(), static_cast<int32_t>(body.size()), level, stream);
        EXPECT_EQ(GetLE<int32_t>(message.data() + 23), static_cast<int32_t>(stream.size()));
        EXPECT_TRUE(std::equal(stream.begin(), stream.end(), message.begin() + 27));
    }
}

TEST(WireFrame, AnEncipheredMessageKeepsItsDataOutOfThePlainTail) {
    FrameWorld w;
    // 24 sizes cover each remainder modulo 8 three times. With 1 byte the data ends at 32, already
    // a multiple of 8, yet the message must grow to 40 to keep 4 padding bytes; with 5 it ends at
    // 36 and 40 is just enough.
    for (size_t itemBytes = 0; itemBytes < 24; ++itemBytes) {
        std::vector<uint8_t> message = w.Build(REQUEST_LOGIN, itemBytes, {.Cipher = w.cipher.get()});
        const size_t logicalEnd = 27 + 4 + itemBytes;
        ASSERT_GE(message.size(), logicalEnd + 4) << itemBytes;
        EXPECT_EQ(std::vector<uint8_t>(message.end() - 4, message.end()), std::vector<uint8_t>(4, 0));
    }
}

// Rounded from 27 + body only, as older peers send: readers stop at the
// logical end, so the shorter form reads as well.
TEST(WireFrame, AnEncipheredMessageWithoutARoomyTailStillReads) {
    FrameWorld w;
    std::vector<uint8_t> message;
    TWireFramer::BeginPack(message);
    TWireItemWriter(message).PackInt32(0x01020304); // body 8: 35 rounds to 40
    w.framer.EndPack(message, REQUEST_LOGIN, {});
    ASSERT_EQ(message.size(), 40u);
    // The message was built plain and is enciphered by hand. The 20 bytes from offset 20 hold two
    // whole blocks, 20 to 35, and bytes 36 to 39 stay as they are.
    w.engine.Hooks().Encrypt(w.cipher.get(), message.data() + 20, 20);
    TUnpackedMessage read;
    w.framer.BeginUnpack(message, w.cipher.get(), kWireDefaultLimit, read);
    EXPECT_EQ(read.Items().UnpackInt32(), 0x01020304);
}

TEST(WireFrame, ErrorBodiesCarryLineAndColumnFromFourNine) {
    FrameWorld w;
    TErrorContext context;
    context.UserName = "ana";
    context.TableName = "T07_ABAS";
    context.Message = "falha";
    context.EventName = "diário";
    context.Line = 3;
    context.Column = 14;
    for (int64_t peer : {int64_t{40800}, int64_t{40900}}) {
        std::vector<uint8_t> message;
        TWireFramer::BeginPack(message);
        TWireItemWriter writer(message);
        PackErrorBody(writer, context, peer);
        const size_t bodySize = message.size() - 27;
        // Eight 4-byte lengths and texts of 3, 8, 5 and 7 bytes (the accented letter counts as
        // two) make 55. From 4.9 on, line and column add two integers of 8 bytes each, length
        // included, for 71.
        EXPECT_EQ(bodySize, 8 * 4 + 3 + 8 + 5 + 7 + (peer >= 40900 ? 16 : 0));
        w.framer.EndPack(message, 11949, {TWireSide::Server, 0, peer, nullptr});
        TUnpackedMessage read;
        w.framer.BeginUnpack(message, nullptr, kWireDefaultLimit, read);
        auto items = read.Items();
        const TErrorContext back = UnpackErrorBody(items, peer);
        EXPECT_TRUE(items.AtEnd());
        EXPECT_EQ(back.UserName, "ana");
        EXPECT_EQ(back.TableName, "T07_ABAS");
        EXPECT_EQ(back.Message, "falha");
        EXPECT_EQ(back.EventName, "diário");
        // For the older peer the two items are neither written nor read, so the fields come back
        // as 0 while AtEnd still holds.
        EXPECT_EQ(back.Line, peer >= 40900 ? 3 : 0);
        EXPECT_EQ(back.Column, peer >= 40900 ? 14 : 0);
    }
}

TEST(WireFrame, AFailureThatIsNotAnEngineErrorTravelsAs11279WithItsMessage) {
    std::vector<uint8_t> body;
    TWireItemWriter writer(body);
    // PackException writes the body and returns the code that belongs in the header. A plain
    // std::exception has only its text to give, so the other fields checked below come back empty
    // or 0.
    EXPECT_EQ(PackException(writer, std::runtime_error("sem memória"), 44300), VELQOR_REMOTEUNKNOWN);
    TWireItemReader reader(body);
    const TErrorContext back = UnpackErrorBody(reader, 44300);
    EXPECT_EQ(back.Message, "sem memória");
    EXPECT_EQ(back.UserName, "");
    EXPECT_EQ(back.Line, 0);
    EXPECT_TRUE(reader.AtEnd());
}

TEST(WireFrame, RandomMessagesReadBackAtEveryLevelCipherAndPeer) {
    const int cases = testing::RandomCaseCount("VELQOR_WIRE_CASES", 200);
    FrameWorld w;
    // The fixed seed makes a failing case number repeatable, and as no draw depends on the number
    // of cases, a longer run starts with the same ones.
    std::mt19937 rng(8101);
    const int64_t peers[] = {0, 40800, k410, k411, kWireEngineVersion};
    for (int c = 0; c < cases; ++c) {
        // From no items at all to 20 texts of up to 400 bytes, bodies run from 0 to 20 * 404 =
        // 8080 bytes, on both sides of the 16 and 1024 limits.
        std::vector<std::string> texts(std::uniform_int_distribution<size_t>(0, 20)(rng));
        std::vector<uint8_t> message;
        TWireFramer::BeginPack(message);
        TWireItemWriter writer(message);
        for (std::string& text : texts) {
            // Repetitive text compresses, random bytes do not: both kinds.
            text.assign(std::uniform_int_distribution<size_t>(0, 400)(rng), 'a' + char(c % 26));
            if (rng() % 2)
                for (char& ch : text)
                    ch = static_cast<char>(rng());
            writer.PackString(text);
        }
        // Initialisers in braces are evaluated left to right, so the draws fall to the fields in a
        // fixed order.
        const TFrameSettings settings{rng() % 2 ? TWireSide::Client : TWireSide::Server,
                                      static_cast<uint8_t>(rng() % 10), peers[rng() % 5],
                                      rng() % 2 ? w.cipher.get() : nullptr};
        const uint16_t code = static_cast<uint16_t>(rng());
        w.framer.EndPack(message, code, settings);
        TUnpackedMessage read;
        w.framer.BeginUnpack(message, settings.Cipher, kWireDefaultLimit, read);
        EXPECT_EQ(read.Header.Code, code);
        EXPECT_EQ(read.SenderLevel, settings.Level);
        auto items = read.Items();
        for (const std::string& text : texts)
            ASSERT_EQ(items.UnpackString(text.size()), text) << "case " << c;
        EXPECT_TRUE(items.AtEnd());
    }
}

// A message with its header fields replaced.
std::vector<uint8_t> WithHeader(std::vector<uint8_t> message, int offset, std::vector<uint8_t> bytes) {
    // The message is taken by value, so the caller's stays intact and calls can be nested to
    // change two fields. Nothing checks the range: offset plus the bytes must lie inside the
    // message.
    std::copy(bytes.begin(), bytes.end(), message.begin() + offset);
    return message;
}

std::vector<uint8_t> LE32(int32_t v) {
    std::vector<uint8_t> b(4);
    PutLE(b.data(), v);
    return b;
}

TEST(WireFrame, MalformedMessagesAreRefusedWith15002WithinTheLimit) {
    FrameWorld w;
    const std::vector<uint8_t> good = w.Build(REQUEST_OPENCURSOR, 40, {});
    // The peer version is left at 0, so the whole body of 4004 bytes is compressed at level 6 and
    // the byte is a plain 6.
    const std::vector<uint8_t> packed = w.Build(REQUEST_OPENCURSOR, 4000, {.Level = 6});
    // One MiB of zeros inflates far beyond the limit from a small stream.
    std::vector<uint8_t> bomb;
    {
        std::vector<uint8_t> zeros(1 << 20), stream;
        w.engine.Hooks().Compress(zeros.data(), static_cast<int32_t>(zeros.size()), 9, stream);
        bomb.assign(27, 0);
        bomb.insert(bomb.end(), stream.begin(), stream.end());
        // Rounds up to a multiple of 8, for example 1061 to 1064. The header is written after this
        // because it carries the padded total, while its body size stays that of the stream alone.
        bomb.resize((bomb.size() + 7) & ~size_t{7});
        TWireHeader header{w.engine.SignatureDigest().Bytes(), int32_t(bomb.size()), 9, 0,
                           int32_t(stream.size())};
        WriteWireHeader(bomb.data(), header);
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> message;
    };
    // The good message is 72 bytes long, so 45 follow the header, padding included; the size past
    // the end is 72 - 26 = 46, just one too many. INT32_MAX would overflow an int32 once the
    // header's 27 were added. The cut body loses 3 bytes, which fall in the 4-byte checksum that
    // ends a zlib stream, so even complete data without its whole checksum is refused.
    const Case cases[] = {
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 26)},
        {"total above the message", WithHeader(good, 16, LE32(int32_t(good.size()) + 8))},
        {"total below the message", WithHeader(good, 16, LE32(27))},
        {"negative body size", WithHeader(good, 23, LE32(-1))},
        {"body size past the end", WithHeader(good, 23, LE32(int32_t(good.size()) - 26))},
        {"body size of 2 GiB", WithHeader(good, 23, LE32(INT32_MAX))},
        {"compression byte 100", WithHeader(good, 20, {100})},
        {"compression byte 255", WithHeader(good, 20, {255})},
        {"plain body marked compressed", WithHeader(good, 20, {6})},
        {"compressed body of size 0", WithHeader(WithHeader(good, 20, {6}), 23, LE32(0))},
        {"compressed body cut", WithHeader(packed, 23, LE32(GetLE<int32_t>(packed.data() + 23) - 3))},
        {"zlib bomb", bomb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // BeginUnpack needs a message it may change, and the table is const.
        std::vector<uint8_t> message = c.message;
        TUnpackedMessage read;
        EXPECT_EQ(RaisedCode([&] { w.framer.BeginUnpack(message, nullptr, kWireLimitBeforeLogin, read); }),
                  VELQOR_UNCOMPRESS);
        // This checks the capacity, not the size: a refused message must not have made the buffer
        // grow past the limit on the way. The result lives outside the lambda so that it can still
        // be inspected after the raise.
        EXPECT_LE(read.Inflated.capacity(), size_t(kWireLimitBeforeLogin));
    }
}

TEST(WireFrame, AMessageCutAtAnyByteIsRefusedOrReadsItsItemsWhole) {
    FrameWorld w;
    for (uint8_t level : {uint8_t{0}, uint8_t{6}}) {
        const std::vector<uint8_t> whole = w.Build(REQUEST_MODIFYRECORD, 300, {.Level = level});
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            std::vector<uint8_t> message(whole.begin(), whole.begin() + cut);
            // The total is set to the cut length so that the message is refused for what it lacks
            // and not for a wrong total. Below 20 bytes the field itself is not whole, and there
            // is nothing to patch.
            if (cut >= 20) PutLE(message.data() + 16, static_cast<int32_t>(cut));
            TUnpackedMessage read;
            const uint16_t code = RaisedCode([&] {
                w.framer.BeginUnpack(message, nullptr, kWireDefaultLimit, read);
                EXPECT_EQ(read.Items().UnpackBytes(300).size(), 300u);
            });
            // Success is allowed only when nothing but padding was lost, and padding is at most 7
            // bytes. At level 0 the data ends at 27 + 304 = 331 of 336, so cuts from 331 on read
            // whole.
            EXPECT_TRUE(code == VELQOR_UNCOMPRESS || (code == 0 && cut >= whole.size() - 7)) << cut;
        }
    }
}

TEST(WireFrame, OnlyTheEnginesSignatureOrTheDefaultOneIsAccepted) {
    FrameWorld w;
    const auto defaultDigest = TDataEngine::DefaultSignatureDigest().Bytes();
    EXPECT_TRUE(w.framer.AcceptsSignature(defaultDigest.data()));
    // The framer already exists and holds a reference to the engine's digest, so it must follow
    // the change without being rebuilt.
    w.engine.SetSignature("Frota Quelmaro");
    const auto own = w.engine.SignatureDigest().Bytes();
    EXPECT_TRUE(w.framer.AcceptsSignature(own.data()));
    EXPECT_TRUE(w.framer.AcceptsSignature(defaultDigest.data()));
    auto foreign = own;
    // One bit in the last of the 16 bytes is enough to be refused, so a comparison that stopped
    // short of the end would fail here.
    foreign[15] ^= 1;
    EXPECT_FALSE(w.framer.AcceptsSignature(foreign.data()));
}

TEST(WireVersions, GatedItemsTravelFromTheirVersionOn) {
    struct Case {
        TWireGate gate;
        int64_t first;
    };
    // Each gate is tried one below its first version and exactly at it, so 41099 must not know
    // SmallBodyCompression and 41100 must. Version 0, a peer not yet known, passes no gate, and
    // this engine's own version passes each one listed. A changed number here means a changed
    // protocol for peers already in use.
    const Case cases[] = {
        {TWireGate::ParameterCount, 40301},
        {TWireGate::TransactionTables, 40600},
        {TWireGate::ErrorLineColumn, 40900},
        {TWireGate::SmallBodyCompression, 41100},
        {TWireGate::TablePassword, 41600},
        {TWireGate::KeepSharedTablesOpen, 41700},
        {TWireGate::CachedUpdateRetrying, 41900},
        {TWireGate::RemoveMemoryTables, 42000},
        {TWireGate::BuildNumber, 42300},
        {TWireGate::LiveResultHandle, 42400},
        {TWireGate::IndexSendDataLost, 42500},
        {TWireGate::CopyData, 43500},
        {TWireGate::UniqueID, 43800},
        {TWireGate::FilterCursorHandle, 44000},
        {TWireGate::ExecuteFirstRows, 44300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_FALSE(PeerKnows(c.first - 1, c.gate));
        EXPECT_TRUE(PeerKnows(c.first, c.gate));
        EXPECT_TRUE(PeerKnows(kWireEngineVersion, c.gate));
        EXPECT_FALSE(PeerKnows(0, c.gate));
    }
}

} // namespace
} // namespace velqor
