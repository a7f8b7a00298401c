#include "engine/storage/copy_stream.h"

#include "engine/storage/test_files.h"
#include "engine/storage/test_piecewise_stream.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_random_count.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace velqor {
namespace {

using testing::InflatePieceByPiece;
using testing::OnePieceAtATime;
using testing::PieceSizes;
using testing::TInflatedStream;
using testing_files::TCountingMemoryFile;

TEngineHooks& Hooks() {
    static TEngineHooks hooks;
    return hooks;
}

// Compressible but not trivial content.
std::vector<uint8_t> Content(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>((i % 64 < 40) ? 'a' + (i % 7) : (x >> 16));
    }
    return v;
}

std::vector<uint8_t> Whole(TBaseFile& f, int32_t h) {
    std::vector<uint8_t> v(static_cast<size_t>(f.FileSize()));
    f.Seek(h, 0, 0);
    f.Read(h, v.data(), static_cast<int32_t>(v.size()));
    return v;
}

void Fill(TBaseFile& f, int32_t h, const std::vector<uint8_t>& data) {
    f.Seek(h, 0, 0);
    f.Write(h, data.data(), static_cast<int32_t>(data.size()));
    f.Write(h, nullptr, 0);
}

struct Files {
    TCountingMemoryFile from, to;
    int32_t fh = from.CreateNew();
    int32_t th = to.CreateNew();
};

TEST(CopyStream, MarkerIsTheDigestOfItsName) {
    // MD5 of "VELQOR_COMP", as md5sum prints it.
    const char* hex = "babc14877b2d6a449906faa8a7d51812";
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(CompressedStreamMarker[i], std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
}

TEST(CopyStream, CompressedLayoutOfA150000ByteFile) {
    Files f;
    auto data = Content(150000);
    Fill(f.from, f.fh, data);
    ASSERT_EQ(CopyToHandle(Hooks(), f.from, f.fh, f.to, f.th, 6), 0);
    auto stream = Whole(f.to, f.th);

    ASSERT_GT(stream.size(), 17u);
    EXPECT_EQ(std::memcmp(stream.data(), CompressedStreamMarker, 16), 0);
    EXPECT_EQ(stream[16], 6);
    size_t pos = 17;
    std::vector<size_t> pieces;
    std::vector<uint8_t> joined;
    while (pos < stream.size()) {
        ASSERT_LE(pos + 4, stream.size());
        const int32_t n = GetLE<int32_t>(&stream[pos]);
        ASSERT_GT(n, 0);
        pos += 4;
        ASSERT_LE(pos + n, stream.size());
        std::vector<uint8_t> out(65536);
        uLongf outLen = out.size();
        ASSERT_EQ(uncompress(out.data(), &outLen, &stream[pos], n), Z_OK);
        pieces.push_back(outLen);
        joined.insert(joined.end(), out.begin(), out.begin() + outLen);
        pos += n;
    }
    EXPECT_EQ(pieces, (std::vector<size_t>{65536, 65536, 18928}));
    EXPECT_EQ(joined, data);
}

TEST(CopyStream, RoundTripsRawAndCompressedAtEverySizeThatMatters) {
    for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(200000)}) {
        for (uint8_t level : {0, 1, 9}) {
            SCOPED_TRACE(::testing::Message() << size << " bytes, level " << int(level));
            Files f;
            TMemoryFile back;
            int32_t bh = back.CreateNew();
            auto data = Content(size);
            Fill(f.from, f.fh, data);
            ASSERT_EQ(CopyToHandle(Hooks(), f.from, f.fh, f.to, f.th, level), 0);
            if (level == 0) {
                EXPECT_EQ(Whole(f.to, f.th), data); // a raw stream is the file
            }
            ASSERT_EQ(CopyFromWholeFile(Hooks(), back, bh, f.to, f.th), 0);
            EXPECT_EQ(Whole(back, bh), data);
        }
    }
}

// Pieces are compressed on several threads with reused compressors, yet
// each chunk of the file is a zlib stream of one piece, in order, that zlib
// alone inflates (older builds restore it), at the level asked for; and the
// stream an older build wrote reads back as the content.
TEST(CopyStream, CompressedStreamsAreZlibPiecesInOrderAndOlderStreamsRestore) {
    // Forty pieces and a tail: runs of text, numbers and noise.
    std::vector<uint8_t> data = Content(40 * 65536 + 12345);
    uint32_t x = 7;
    for (size_t i = 0; i < data.size(); i += 3) {
        x = x * 1664525u + 1013904223u;
        if ((i / 65536) % 3 == 1) data[i] = static_cast<uint8_t>(x >> 24);
    }
    std::map<int, size_t> streamBytes;
    // Levels change from one copy to the next on the same threads.
    for (uint8_t level : {6, 1, 9, 6}) {
        SCOPED_TRACE(int(level));
        Files f;
        Fill(f.from, f.fh, data);
        ASSERT_EQ(CopyToHandle(Hooks(), f.from, f.fh, f.to, f.th, level), 0);
        const std::vector<uint8_t> written = Whole(f.to, f.th);
        const TInflatedStream inflated = InflatePieceByPiece(written);
        ASSERT_TRUE(inflated.Ok);
        EXPECT_EQ(inflated.Level, level);
        EXPECT_EQ(inflated.Pieces, PieceSizes(data.size()));
        EXPECT_EQ(inflated.Content, data);
        streamBytes[level] = written.size();

        const std::vector<uint8_t> older = OnePieceAtATime(data, level);
        TMemoryFile stored, back;
        const int32_t sh = stored.CreateNew(), bh = back.CreateNew();
        Fill(stored, sh, older);
        ASSERT_EQ(CopyFromWholeFile(Hooks(), back, bh, stored, sh), 0);
        EXPECT_EQ(Whole(back, bh), data);
        stored.Seek(sh, 0, 0);
        ASSERT_EQ(CopyFromHandle(Hooks(), back, bh, stored, sh, static_cast<int64_t>(data.size())), 0);
        EXPECT_EQ(Whole(back, bh), data);
    }
    // The level reaches the compressor: a higher one packs tighter.
    EXPECT_LT(streamBytes[9], streamBytes[1]);
    EXPECT_LE(streamBytes[9], streamBytes[6]);
}

// Files of random length (often a piece's multiple, give or take a byte,
// and long enough to span several batches of every thread) and random
// content, at random levels: zlib pieces in order that zlib alone inflates,
// and the content back.
TEST(CopyStream, RandomFilesAreZlibPiecesThatReadBack) {
    const int cases = testing::RandomCaseCount("VELQOR_COPY_STREAM_CASES", 4);
    std::mt19937 random(20261213);
    for (int run = 0; run < cases; ++run) {
        size_t size = std::uniform_int_distribution<size_t>(0, 9 * 1024 * 1024)(random);
        if (run % 2 == 0)
            size =
                std::max<size_t>(size / 65536, 1) * 65536 + std::uniform_int_distribution<int>(-1, 1)(random);
        const auto level = static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 9)(random));
        SCOPED_TRACE(::testing::Message()
                     << "case " << run << ": " << size << " bytes, level " << int(level));
        std::vector<uint8_t> data(size);
        const int noise = std::uniform_int_distribution<int>(0, 100)(random);
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<int>(random() % 100) < noise ? static_cast<uint8_t>(random())
                                                               : static_cast<uint8_t>('a' + i % 13);
        Files f;
        Fill(f.from, f.fh, data);
        ASSERT_EQ(CopyToHandle(Hooks(), f.from, f.fh, f.to, f.th, level), 0);
        const TInflatedStream inflated = InflatePieceByPiece(Whole(f.to, f.th));
        ASSERT_TRUE(inflated.Ok);
        ASSERT_EQ(inflated.Pieces, PieceSizes(data.size()));
        ASSERT_EQ(inflated.Content, data);
        TMemoryFile back;
        const int32_t bh = back.CreateNew();
        ASSERT_EQ(CopyFromWholeFile(Hooks(), back, bh, f.to, f.th), 0);
        ASSERT_EQ(Whole(back, bh), data);
    }
}

// A host's procedure may not be safe on several threads: it is called from
// the copying thread alone, piece after piece, and its output is stored.
TEST(CopyStream, AHostsCompressionRunsOnTheCopyingThreadInOrder) {
    static std::vector<std::thread::id> threads;
    static std::vector<int32_t> sizes;
    threads.clear();
    sizes.clear();
    TEngineHooks hooks;
    hooks.SetCompressCallback(
        nullptr, [](void*, const uint8_t* in, int32_t n, uint8_t level, std::vector<uint8_t>& out) {
            threads.push_back(std::this_thread::get_id());
            sizes.push_back(n);
            uLongf packedSize = compressBound(n);
            out.resize(packedSize);
            const bool ok = compress2(out.data(), &packedSize, in, n, level) == Z_OK;
            out.resize(packedSize);
            return ok;
        });
    Files f;
    const std::vector<uint8_t> data = Content(5 * 65536 + 10);
    Fill(f.from, f.fh, data);
    ASSERT_EQ(CopyToHandle(hooks, f.from, f.fh, f.to, f.th, 6), 0);
    EXPECT_EQ(sizes, (std::vector<int32_t>{65536, 65536, 65536, 65536, 65536, 10}));
    for (const auto& id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(Whole(f.to, f.th), OnePieceAtATime(data, 6));
}

TEST(CopyStream, RawCopyOfOneFullPieceEndsAfterASecondEmptyRead) {
    Files f;
    Fill(f.from, f.fh, Content(65536));
    f.from.ResetCounts();
    ASSERT_EQ(CopyToHandle(Hooks(), f.from, f.fh, f.to, f.th, 0), 0);
    ASSERT_EQ(f.from.Reads.size(), 2u);
    EXPECT_EQ(f.from.Reads[1].Position, 65536);
    EXPECT_EQ(f.to.FileSize(), 65536);
}

TEST(CopyStream, StreamsInsideALargerFileReadAndSkipByTheirContentLength) {
    // A container holding: 5 bytes, a compressed stream, a raw stream, 3 bytes.
    for (bool skipFirst : {false, true}) {
        SCOPED_TRACE(skipFirst);
        TMemoryFile box, a, b, outA, outB;
        int32_t xh = box.CreateNew(), ah = a.CreateNew(), bh = b.CreateNew();
        int32_t oah = outA.CreateNew(), obh = outB.CreateNew();
        auto dataA = Content(140000);
        auto dataB = Content(70000);
        Fill(a, ah, dataA);
        Fill(b, bh, dataB);
        box.Write(xh, "head!", 5);
        ASSERT_EQ(CopyToHandle(Hooks(), a, ah, box, xh, 9), 0);
        ASSERT_EQ(CopyToHandle(Hooks(), b, bh, box, xh, 0), 0);
        box.Write(xh, "end", 3);

        box.Seek(xh, 5, 0);
        if (skipFirst) {
            ASSERT_EQ(SkipFromHandle(Hooks(), box, xh, 140000), 0);
        } else {
            ASSERT_EQ(CopyFromHandle(Hooks(), outA, oah, box, xh, 140000), 0);
            EXPECT_EQ(Whole(outA, oah), dataA);
        }
        ASSERT_EQ(CopyFromHandle(Hooks(), outB, obh, box, xh, 70000), 0);
        EXPECT_EQ(Whole(outB, obh), dataB);
        char tail[3];
        ASSERT_EQ(box.Read(xh, tail, 3), 3);
        EXPECT_EQ(std::string(tail, 3), "end");
    }
}

TEST(CopyStream, AFileWithoutTheMarkerIsCopiedUnchangedAndReplacesTheTarget) {
    Files f;
    auto data = Content(1000);
    Fill(f.from, f.fh, data);
    Fill(f.to, f.th, Content(5000)); // longer old content must not survive
    ASSERT_EQ(CopyFromWholeFile(Hooks(), f.to, f.th, f.from, f.fh), 0);
    EXPECT_EQ(Whole(f.to, f.th), data);
}

// A stream that is damaged: stored sizes that cannot be right are refused
// before anything is read for them, and a stream that ends early is a read
// error, never a short success.
TEST(CopyStream, DamagedStreamsAreReportedNotCopied) {
    auto compressedStream = [](size_t size) {
        Files f;
        Fill(f.from, f.fh, Content(size));
        CopyToHandle(Hooks(), f.from, f.fh, f.to, f.th, 5);
        return Whole(f.to, f.th);
    };
    auto stream = compressedStream(100000);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t total;
        int32_t expected;
    };
    std::vector<Case> cases;
    auto withSize = [&](int32_t size) {
        auto s = stream;
        PutLE<int32_t>(&s[17], size);
        return s;
    };
    cases.push_back({"negative size", withSize(-5), 100000, -VELQOR_UNCOMPRESS});
    cases.push_back({"size past the chunk buffer", withSize(131073), 100000, -VELQOR_UNCOMPRESS});
    cases.push_back({"huge size", withSize(0x7FFFFFFF), 100000, -VELQOR_UNCOMPRESS});
    cases.push_back({"cut inside a chunk", {stream.begin(), stream.end() - 10}, 100000, -VELQOR_READERR});
    cases.push_back({"content shorter than stated", stream, 100001, -VELQOR_READERR});
    cases.push_back({"content longer than stated", stream, 99999, -VELQOR_UNCOMPRESS});
    auto raw = Content(100);
    cases.push_back({"raw stream cut short", raw, 101, -VELQOR_READERR});
    std::vector<uint8_t> oversized;
    {
        // One chunk holding more than a piece: no writer makes that. It is
        // refused while inflating, like garbled chunk data.
        std::vector<uint8_t> big(70000, 'b');
        uLongf packedSize = compressBound(big.size());
        std::vector<uint8_t> packed(packedSize);
        compress2(packed.data(), &packedSize, big.data(), big.size(), 6);
        std::vector<uint8_t> s(stream.begin(), stream.begin() + 17);
        s.resize(21 + packedSize);
        PutLE<int32_t>(&s[17], static_cast<int32_t>(packedSize));
        std::copy_n(packed.begin(), packedSize, s.begin() + 21);
        oversized = s;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Files f;
        Fill(f.from, f.fh, c.bytes);
        f.from.ResetCounts();
        f.from.Seek(f.fh, 0, 0);
        EXPECT_EQ(CopyFromHandle(Hooks(), f.to, f.th, f.from, f.fh, c.total), c.expected);
        f.from.Seek(f.fh, 0, 0);
        EXPECT_EQ(SkipFromHandle(Hooks(), f.from, f.fh, c.total), c.expected);
        if (c.expected == -VELQOR_UNCOMPRESS && c.total == 100000 && c.bytes.size() == stream.size()) {
            // Nothing was read past the size field of the bad chunk.
            for (const auto& r : f.from.Reads)
                EXPECT_LE(r.Position + r.Asked, 21);
        }
    }
    {
        Files f;
        Fill(f.from, f.fh, oversized);
        f.from.Seek(f.fh, 0, 0);
        EXPECT_THROW(
            try {
                CopyFromHandle(Hooks(), f.to, f.th, f.from, f.fh, 70000);
            } catch (const EVELQOREngineError& e) {
                EXPECT_EQ(e.ErrorCode, VELQOR_UNCOMPRESS);
                throw;
            },
            EVELQOREngineError);
    }
    // A whole-file copy that ends cleanly at a chunk boundary is complete;
    // cut inside a size field it is not.
    Files f;
    auto cut = stream;
    cut.resize(17 + 4 + GetLE<int32_t>(&stream[17]) + 2);
    Fill(f.from, f.fh, cut);
    EXPECT_EQ(CopyFromWholeFile(Hooks(), f.to, f.th, f.from, f.fh), -VELQOR_READERR);
}

TEST(CopyStream, GarbledChunkDataRaisesTheDecompressionError) {
    Files f;
    Fill(f.from, f.fh, Content(1000));
    CopyToHandle(Hooks(), f.from, f.fh, f.to, f.th, 5);
    auto s = Whole(f.to, f.th);
    for (size_t i = 21; i < s.size(); ++i)
        s[i] ^= 0x5A;
    TMemoryFile bad, out;
    int32_t bh = bad.CreateNew(), oh = out.CreateNew();
    Fill(bad, bh, s);
    try {
        CopyFromWholeFile(Hooks(), out, oh, bad, bh);
        FAIL() << "no error";
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.ErrorCode, VELQOR_UNCOMPRESS);
    }
}

// A host's compression that reports success with nothing, or with more than
// a reader takes, would write a chunk that reads back as the stream's end or
// as damage: the copy fails instead of reporting a stream it cannot restore.
TEST(CopyStream, AChunkNoReaderCouldTakeBackIsACompressionError) {
    for (size_t packedSize : {size_t(0), size_t(MaxStoredChunkSize) + 1}) {
        SCOPED_TRACE(packedSize);
        TEngineHooks hooks;
        static size_t size;
        size = packedSize;
        hooks.SetCompressCallback(nullptr,
                                  [](void*, const uint8_t*, int32_t, uint8_t, std::vector<uint8_t>& out) {
                                      out.assign(size, 0x55);
                                      return true;
                                  });
        Files f;
        Fill(f.from, f.fh, Content(1000));
        uint16_t code = 0;
        try {
            CopyToHandle(hooks, f.from, f.fh, f.to, f.th, 5);
        } catch (const EVELQOREngineError& e) {
            code = e.ErrorCode;
        }
        EXPECT_EQ(code, VELQOR_COMPRESS);
    }
}

TEST(CopyStream, FailedAndShortTransfersAreReported) {
    for (uint8_t level : {0, 3}) {
        SCOPED_TRACE(int(level));
        Files f;
        Fill(f.from, f.fh, Content(150000));
        f.to.FailWritesAfter = 1;
        EXPECT_EQ(CopyToHandle(Hooks(), f.from, f.fh, f.to, f.th, level), -VELQOR_WRITEERR);

        Files g;
        Fill(g.from, g.fh, Content(150000));
        g.from.FailReads = true;
        EXPECT_EQ(CopyToHandle(Hooks(), g.from, g.fh, g.to, g.th, level), -VELQOR_READERR);

        // Reading a good stream into a file whose writes come out short.
        Files h;
        Fill(h.from, h.fh, Content(150000));
        ASSERT_EQ(CopyToHandle(Hooks(), h.from, h.fh, h.to, h.th, level), 0);
        TCountingMemoryFile out;
        int32_t oh = out.CreateNew();
        out.FailWritesAfter = 1;
        EXPECT_EQ(CopyFromWholeFile(Hooks(), out, oh, h.to, h.th), -VELQOR_WRITEERR);
        h.to.Seek(h.th, 0, 0);
        EXPECT_EQ(CopyFromHandle(Hooks(), out, oh, h.to, h.th, 150000), -VELQOR_WRITEERR);
    }
}

struct ProgressLog {
    std::vector<int32_t> calls;
    std::string name;
    static void Record(void* data, const std::string& name, int32_t percent) {
        auto* log = static_cast<ProgressLog*>(data);
        log->calls.push_back(percent);
        log->name = name;
    }
};

TEST(CopyStream, ProgressStartsAtZeroStepsAndEndsAtOneHundred) {
    Files f;
    f.from.SetFileName("source.dat");
    f.to.SetFileName("copy.dat");
    Fill(f.from, f.fh, Content(10 * 65536));
    ProgressLog log;
    TCopyProgress progress{&log, &ProgressLog::Record, 25};
    ASSERT_EQ(CopyToHandle(Hooks(), f.from, f.fh, f.to, f.th, 1, progress), 0);
    // Pieces end at 10%, 20%, ...: a call once 25 points have passed.
    EXPECT_EQ(log.calls, (std::vector<int32_t>{0, 30, 60, 90, 100}));
    EXPECT_EQ(log.name, "source.dat");

    ProgressLog back;
    TMemoryFile out;
    out.SetFileName("restored.dat");
    int32_t oh = out.CreateNew();
    f.to.Seek(f.th, 0, 0);
    ASSERT_EQ(CopyFromHandle(Hooks(), out, oh, f.to, f.th, 10 * 65536, {&back, &ProgressLog::Record, 0}), 0);
    EXPECT_EQ(back.calls.front(), 0);
    EXPECT_EQ(back.calls.back(), 100);
    EXPECT_EQ(back.calls.size(), 11u); // every piece, 100 once
    EXPECT_EQ(back.name, "restored.dat");
}

} // namespace
} // namespace velqor
