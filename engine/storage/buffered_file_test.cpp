#include "engine/storage/buffered_file.h"

#include "engine/storage/test_block_file.h"
#include "engine/storage/test_raised_code.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace velqor {
namespace {

using testing::RaisedCode;
using testing_files::TCountingMemoryFile;
using testing_files::TCountingRegistry;
using testing_files::TTestBlockFile;
using testing_files::TTestTable;

constexpr int32_t kBlock = TTestBlockFile::Block;
constexpr int64_t kHeader = TTestBlockFile::Header;
constexpr uint8_t kForward = TBufferedFile::DirectionForward;
constexpr uint8_t kBackward = TBufferedFile::DirectionBackward;

int64_t At(int32_t block) {
    return kHeader + static_cast<int64_t>(block - 1) * kBlock;
}

using Transfers = std::vector<std::pair<int64_t, int32_t>>; // position, bytes

// A run of blocks as one transfer.
std::pair<int64_t, int32_t> Span(int32_t first, int32_t last) {
    return {At(first), (last - first + 1) * kBlock};
}

class BlockCache : public ::testing::Test {
  protected:
    TDataEngine engine;
    TCountingRegistry registry{engine};
    TTestTable table;
    std::unique_ptr<TTestBlockFile> file;
    TCountingMemoryFile* disk = nullptr;

    // A file of `blocks` blocks on disk, every byte of block n holding n.
    void Make(int32_t blocks, bool exclusive, int32_t maxBuffers = 8) {
        file = std::make_unique<TTestBlockFile>(&table, &registry);
        file->SetFileName("blocks.dat");
        file->SetInMemory(true);
        std::vector<uint8_t> bytes(static_cast<size_t>(At(blocks + 1)), 0xEE);
        for (int32_t n = 1; n <= blocks; ++n)
            std::fill_n(bytes.begin() + At(n), kBlock, static_cast<uint8_t>(n));
        file->MakeWith(bytes, blocks, exclusive, maxBuffers);
        disk = registry.Last;
        disk->ResetCounts();
    }

    TBuffer* Get(int32_t n, bool readAhead = false, uint8_t direction = 0) {
        TBuffer* b = nullptr;
        EXPECT_TRUE(file->GetBuffer(nullptr, 0, n, readAhead, direction, b));
        return b;
    }
    // Reads block n through the cache and releases it; its first byte.
    uint8_t Value(int32_t n) {
        TBuffer* b = Get(n);
        const uint8_t v = b->Buffer()[0];
        file->PutBuffer(b);
        return v;
    }
    void Change(int32_t n, uint8_t value) {
        TBuffer* b = Get(n);
        std::vector<uint8_t> bytes(kBlock, value);
        b->CopyBuffer(bytes.data());
        file->PutBuffer(b);
    }
    void Touch(const std::vector<int32_t>& blocks) {
        for (int32_t n : blocks)
            file->PutBuffer(Get(n));
    }
    // The first byte of block n on disk, read around the counters.
    uint8_t OnDisk(int32_t n) {
        const int32_t h = disk->Open();
        uint8_t v = 0;
        disk->Seek(h, At(n), 0);
        disk->TMemoryFile::Read(h, &v, 1);
        disk->Close(h);
        return v;
    }
    void PutOnDisk(int32_t n, uint8_t value) {
        const int32_t h = disk->Open();
        std::vector<uint8_t> bytes(kBlock, value);
        disk->Seek(h, At(n), 0);
        disk->TMemoryFile::Write(h, bytes.data(), kBlock);
        disk->Close(h);
    }
    Transfers Reads() const {
        Transfers t;
        for (const auto& r : disk->Reads)
            t.push_back({r.Position, r.Asked});
        return t;
    }
    Transfers Writes() const {
        Transfers t;
        for (const auto& w : disk->Writes)
            t.push_back({w.Position, w.Asked});
        return t;
    }
};

TEST_F(BlockCache, HitsAreServedFromMemoryAndMissesReadTheFile) {
    Make(20, false);
    EXPECT_EQ(Value(5), 5);
    EXPECT_EQ(Reads(), (Transfers{Span(5, 5)}));
    EXPECT_EQ(Value(5), 5);
    EXPECT_EQ(Value(6), 6);
    EXPECT_EQ(Value(5), 5); // past the most recent, found by the sorted list
    EXPECT_EQ(Reads().size(), 2u);
    EXPECT_EQ(file->CacheHits(), 2);
    EXPECT_EQ(file->CacheMisses(), 2);
    EXPECT_EQ(file->Reads(), 2);
    EXPECT_EQ(file->TotalReads(), 2 * kBlock);
    // Statistics start again, but not the bytes read.
    file->InitializeBuffers();
    EXPECT_EQ(file->CacheHits(), 0);
    EXPECT_EQ(file->Reads(), 0);
    EXPECT_EQ(file->TotalReads(), 2 * kBlock);
    file->PutBuffer(nullptr);
}

TEST_F(BlockCache, TheBlockAfterTheLastIsAppendedZeroFilledWithoutReading) {
    Make(20, false);
    TBuffer* b = Get(21);
    EXPECT_EQ(file->IOBlocksUsed(), 21);
    EXPECT_EQ(b->Number(), 21);
    EXPECT_EQ(b->Buffer()[0], 0);
    EXPECT_TRUE(Reads().empty());
    EXPECT_EQ(file->GetFileSize(), kHeader + 21 * kBlock);
    file->PutBuffer(b);
    file->Limit = 21;
    EXPECT_EQ(RaisedCode([&] { Get(22); }), VELQOR_TABLEFULL);
    EXPECT_EQ(RaisedCode([&] { Get(0); }), VELQOR_FILECORRUPT);
    EXPECT_EQ(RaisedCode([&] { Get(-3); }), VELQOR_FILECORRUPT);
}

// A buffer reused for an appended block shows nothing of the block it held,
// while one reused for a read shows only the block read.
TEST_F(BlockCache, AReusedBufferHoldsOnlyItsNewBlock) {
    Make(20, true, 4);
    Touch({1, 2, 3, 4, 5, 6, 7, 8});
    TBuffer* appended = Get(21);
    EXPECT_EQ(std::count(appended->Buffer(), appended->Buffer() + kBlock, 0), kBlock);
    file->PutBuffer(appended);
    TBuffer* read = Get(9);
    EXPECT_EQ(std::count(read->Buffer(), read->Buffer() + kBlock, 9), kBlock);
    file->PutBuffer(read);
    EXPECT_EQ(file->BufferCount(), 4);
}

// A buffer made outside the cache (a page image a change keeps) owns its
// bytes: they start zero-filled and outlive the cache and its file.
TEST_F(BlockCache, ABufferMadeOutsideTheCacheOutlivesIt) {
    Make(20, false);
    Touch({1, 2, 3});
    std::unique_ptr<TBuffer> image = file->CreateBuffer();
    EXPECT_EQ(std::count(image->Buffer(), image->Buffer() + kBlock, 0), kBlock);
    TBuffer* cached = Get(4);
    image->Copy(*cached);
    file->PutBuffer(cached);
    file.reset();
    EXPECT_EQ(std::count(image->Buffer(), image->Buffer() + kBlock, 4), kBlock);
}

// An index page's unpacked slots outgrow the block's piece of the pool: the
// bytes move to a piece twice as large, then to the heap, and are kept at
// each move; every piece goes back when the block is reused or the cache
// closes.
TEST_F(BlockCache, ACachedBlockThatOutgrowsItsPieceKeepsItsBytesAndGivesPiecesBack) {
    Make(20, false, 2);
    TBuffer* b = Get(5);
    const auto heldAre = [&](int32_t count, uint8_t value) {
        return std::count(b->Buffer(), b->Buffer() + count, value) == count;
    };
    b->SetSize(kBlock + 3);
    EXPECT_EQ(b->BufferSize(), 2 * kBlock);
    EXPECT_EQ(file->WidePool().Outstanding(), 1u);
    EXPECT_TRUE(heldAre(kBlock, 5));
    EXPECT_EQ(std::count(b->Buffer() + kBlock, b->Buffer() + kBlock + 3, 0), 3);
    b->SetSize(2 * kBlock);
    EXPECT_EQ(file->WidePool().Outstanding(), 1u);
    b->SetSize(3 * kBlock);
    EXPECT_EQ(b->BufferSize(), 3 * kBlock);
    EXPECT_EQ(file->WidePool().Outstanding(), 0u);
    EXPECT_TRUE(heldAre(kBlock, 5));
    file->PutBuffer(b);

    // Grown again and reused for other blocks: each reads as its own.
    b = Get(6);
    b->SetSize(kBlock + 1);
    file->PutBuffer(b);
    Touch({7, 8, 9});
    EXPECT_EQ(Value(6), 6);
    EXPECT_EQ(Value(9), 9);
    file->CloseFile();
    EXPECT_EQ(file->WidePool().Outstanding(), 0u);
}

// A block appended and never changed still belongs to the file: the header
// counts it, so another file object (another process) must be able to read it.
TEST_F(BlockCache, AnAppendedBlockLeftUnchangedIsWrittenByTheFlush) {
    for (bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive);
        Make(20, exclusive);
        file->PutBuffer(Get(21));
        EXPECT_TRUE(file->FlushBuffers());
        EXPECT_EQ(Writes(), (Transfers{Span(21, 21)}));
        EXPECT_EQ(disk->FileSize(), At(22));

        TTestTable otherTable;
        TTestBlockFile other(&otherTable, &registry);
        other.SetFileName("blocks.dat");
        other.SetInMemory(true);
        file->CloseFile(); // an exclusive file refuses the second opener
        other.OpenFile();
        other.Used = 21;
        other.InitializeBuffers();
        TBuffer* b = nullptr;
        ASSERT_TRUE(other.GetBuffer(nullptr, 0, 21, false, 0, b));
        EXPECT_EQ(b->Buffer()[0], 0);
        other.PutBuffer(b);
    }
}

TEST_F(BlockCache, ABlockWhoseContentIsRefusedIsNotKeptAsIfRead) {
    Make(20, false);
    file->Refused = 5;
    EXPECT_EQ(RaisedCode([&] { Get(5); }), VELQOR_FILECORRUPT);
    // Asked again, the block is read again and refused again: never served
    // from the cache as an empty or half-taken block.
    EXPECT_EQ(RaisedCode([&] { Get(5); }), VELQOR_FILECORRUPT);
    EXPECT_EQ(Reads().size(), 2u);
    file->Refused = 0;
    EXPECT_EQ(Value(5), 5);
}

TEST_F(BlockCache, AMissThatTheTableReportsChangedReadsNothing) {
    Make(20, false);
    Touch({3});
    table.Changed = true;
    TBuffer* b = reinterpret_cast<TBuffer*>(1);
    EXPECT_TRUE(file->GetBuffer(nullptr, 0, 3, false, 0, b)); // a hit asks nothing
    file->PutBuffer(b);
    EXPECT_FALSE(file->GetBuffer(nullptr, 0, 4, false, 0, b));
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(Reads().size(), 1u);
    EXPECT_EQ(Value(4), 4);
}

// Read-ahead: one read covers a run of blocks in the direction of travel,
// bounded by the cached blocks, the end of the file and block 1.
TEST_F(BlockCache, ReadAheadReadsOneRunInTheDirectionOfTravel) {
    struct Case {
        const char* what;
        std::vector<int32_t> cached;
        int32_t target;
        uint8_t direction;
        std::pair<int32_t, int32_t> run;
    };
    const Case cases[] = {
        {"forward, cached blocks on both sides", {2, 9}, 5, kForward, {5, 8}},
        {"forward, nothing cached below", {9}, 5, kForward, {5, 12}},
        {"forward, near the end", {}, 18, kForward, {18, 20}},
        {"backward, near the start", {}, 3, kBackward, {1, 3}},
        {"backward", {}, 12, kBackward, {5, 12}},
        {"no direction", {}, 12, 0, {12, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(20, false, 32);
        Touch(c.cached);
        disk->ResetCounts();
        TBuffer* b = Get(c.target, true, c.direction);
        EXPECT_EQ(b->Buffer()[0], c.target);
        file->PutBuffer(b);
        EXPECT_EQ(Reads(), (Transfers{Span(c.run.first, c.run.second)}));
        // Every block of the run is now cached with its own bytes.
        for (int32_t n = c.run.first; n <= c.run.second; ++n)
            EXPECT_EQ(Value(n), n);
        EXPECT_EQ(Reads().size(), 1u);
    }
}

TEST_F(BlockCache, ARunRefreshesOnlyCachedBlocksThatAreCleanAndUnused) {
    for (int state = 0; state < 3; ++state) {
        SCOPED_TRACE(state == 0 ? "clean" : state == 1 ? "changed" : "in use");
        Make(20, false, 32);
        TBuffer* held = nullptr;
        if (state == 0) Touch({9});
        if (state == 1) Change(9, 77);
        if (state == 2) held = Get(9);
        PutOnDisk(9, 99); // another process wrote block 9
        file->PutBuffer(Get(5, true, kForward));
        if (held != nullptr) {
            EXPECT_EQ(held->Buffer()[0], 9);
            file->PutBuffer(held);
        }
        EXPECT_EQ(Value(9), state == 0 ? 99 : state == 1 ? 77 : 9);
    }
}

TEST_F(BlockCache, AShortReadIsAnErrorUnlessOwnWritesCanExplainIt) {
    // The header says 20 blocks; the disk has 18.
    for (bool transaction : {false, true}) {
        SCOPED_TRACE(transaction);
        Make(20, false, 32);
        disk->Seek(file->Handle(), At(19), 0);
        disk->Write(file->Handle(), nullptr, 0);
        table.Written = true;
        file->SetTransactionMode(transaction);
        if (!transaction) {
            EXPECT_EQ(RaisedCode([&] { Get(17, true, kForward); }), VELQOR_READERR);
            continue;
        }
        // Blocks 17 and 18 come from the read; 19 and 20 are not invented.
        TBuffer* b = Get(17, true, kForward);
        EXPECT_EQ(b->Buffer()[0], 17);
        file->PutBuffer(b);
        EXPECT_EQ(Reads(), (Transfers{Span(17, 20)}));
        EXPECT_EQ(Value(18), 18);
        EXPECT_EQ(Reads().size(), 1u);
        EXPECT_EQ(RaisedCode([&] { Get(19); }), VELQOR_FILECORRUPT);
    }
}

// Flushing writes each run of neighbouring changed blocks with one write: a
// shared file in the order the blocks were released, an exclusive one in
// block order.
TEST_F(BlockCache, FlushWritesEachRunOfNeighbouringBlocksOnce) {
    for (bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive);
        Make(20, exclusive);
        for (int32_t n : {7, 8, 3, 4})
            Change(n, static_cast<uint8_t>(100 + n));
        disk->ResetCounts();
        EXPECT_TRUE(file->FlushBuffers());
        EXPECT_EQ(Writes(),
                  exclusive ? (Transfers{Span(3, 4), Span(7, 8)}) : (Transfers{Span(7, 8), Span(3, 4)}));
        EXPECT_EQ(file->Writes(), 2);
        for (int32_t n : {3, 4, 7, 8})
            EXPECT_EQ(OnDisk(n), 100 + n);
        EXPECT_TRUE(table.Written);
        EXPECT_FALSE(file->FlushBuffers());
        EXPECT_EQ(Writes().size(), 2u);
    }
}

TEST_F(BlockCache, AnExclusiveFlushLeavesBlocksInUseForTheNextOne) {
    Make(20, true);
    Change(4, 44);
    Change(5, 55);
    TBuffer* held = Get(5);
    disk->ResetCounts();
    EXPECT_TRUE(file->FlushBuffers());
    EXPECT_EQ(Writes(), (Transfers{Span(4, 4)}));
    file->PutBuffer(held);
    EXPECT_TRUE(file->FlushBuffers());
    EXPECT_EQ(OnDisk(5), 55);
}

// A block held through several flushes stays waiting, however often others
// are written meanwhile, and goes out once with its last bytes when let go.
TEST_F(BlockCache, AnExclusiveFlushWritesABlockHeldThroughEarlierFlushesOnce) {
    Make(20, true);
    Change(6, 60);
    TBuffer* held = Get(6);
    for (int32_t n : {2, 9}) {
        Change(n, static_cast<uint8_t>(n));
        disk->ResetCounts();
        EXPECT_TRUE(file->FlushBuffers());
        EXPECT_EQ(Writes(), (Transfers{Span(n, n)}));
    }
    std::vector<uint8_t> bytes(kBlock, 66);
    held->CopyBuffer(bytes.data());
    file->PutBuffer(held);
    Change(7, 70);
    disk->ResetCounts();
    EXPECT_TRUE(file->FlushBuffers());
    EXPECT_EQ(Writes(), (Transfers{Span(6, 7)}));
    EXPECT_EQ(OnDisk(6), 66);
    EXPECT_EQ(OnDisk(7), 70);
    EXPECT_FALSE(file->FlushBuffers());
}

// A flush that fails leaves nothing behind: the blocks that did not reach the
// file are still changed and waiting, and the next flush writes them.
TEST_F(BlockCache, AFailedFlushIsWrittenByTheNextOne) {
    for (bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive);
        Make(20, exclusive);
        for (int32_t n : {3, 4, 7, 8})
            Change(n, static_cast<uint8_t>(100 + n));
        disk->ResetCounts();
        disk->FailWritesAfter = 1;
        EXPECT_EQ(RaisedCode([&] { file->FlushBuffers(); }), VELQOR_WRITEERR);
        EXPECT_EQ(OnDisk(3), 103);
        EXPECT_EQ(file->WaitingCount(), 2);
        disk->FailWritesAfter = -1;
        disk->ResetCounts();
        EXPECT_TRUE(file->FlushBuffers());
        EXPECT_EQ(Writes(), (Transfers{Span(7, 8)}));
        EXPECT_EQ(OnDisk(7), 107);
        EXPECT_EQ(OnDisk(8), 108);
        EXPECT_EQ(file->WaitingCount(), 0);
    }
}

TEST_F(BlockCache, ASharedFileGrowsRatherThanEvictWhenTooFewBuffersAreFree) {
    // Four buffers, all changed and waiting: the new block grows the cache.
    Make(20, false, 4);
    for (int32_t n = 1; n <= 4; ++n)
        Change(n, 50);
    disk->ResetCounts();
    Touch({5});
    EXPECT_EQ(file->BufferCount(), 5);
    EXPECT_EQ(file->BufferCapacity(), 4 + 4);
    EXPECT_TRUE(Writes().empty());

    // Clean buffers are reused only while the waiting ones and the read-ahead
    // allowance leave room.
    for (int32_t allowance : {1, 4}) {
        SCOPED_TRACE(allowance);
        Make(20, false, 4);
        file->ReadAheadBufferCount = allowance;
        file->InitializeBuffers();
        Touch({1, 2, 3, 4, 5});
        EXPECT_EQ(file->BufferCount(), allowance == 1 ? 4 : 5);
        disk->ResetCounts();
        EXPECT_EQ(Value(1), 1); // evicted, or still there
        EXPECT_EQ(Reads().size(), allowance == 1 ? 1u : 0u);
    }
}

// Reads jumping about a file larger than the cache, each one held while
// the next is taken as a cursor holds its record: the cache stays within its
// budget, never hands out another block's bytes, and never reuses the
// buffer still held.
TEST_F(BlockCache, ScatteredReadsKeepTheBudgetAndNeverReuseAHeldBlock) {
    const char* env = std::getenv("VELQOR_CACHE_READS");
    const int reads = env != nullptr ? std::max(1, std::atoi(env)) : 2000;
    for (bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        Make(400, exclusive, 16);
        file->ReadAheadBufferCount = 4;
        file->InitializeBuffers();
        std::mt19937 random(7);
        TBuffer* held = nullptr;
        for (int i = 0; i < reads; ++i) {
            const auto n = static_cast<int32_t>(random() % 400 + 1);
            TBuffer* b = Get(n, i % 3 == 0, i % 2 == 0 ? kForward : kBackward);
            ASSERT_EQ(b->Number(), n);
            ASSERT_EQ(b->Buffer()[0], n % 256);
            if (held != nullptr) {
                ASSERT_EQ(held->Buffer()[0], held->Number() % 256);
                file->PutBuffer(held);
            }
            held = b;
            ASSERT_LE(file->BufferCount(), 16);
            ASSERT_EQ(file->BufferCapacity(), 16);
        }
        file->PutBuffer(held);
    }
}

TEST_F(BlockCache, AnExclusiveFileFlushesToReuseAndGrowsOnlyWhenItMust) {
    // All changed and released: one flush of the run, then the least recently
    // used block gives its buffer.
    Make(20, true, 4);
    for (int32_t n = 1; n <= 4; ++n)
        Change(n, static_cast<uint8_t>(10 * n));
    disk->ResetCounts();
    Touch({5});
    EXPECT_EQ(Writes(), (Transfers{Span(1, 4)}));
    EXPECT_EQ(file->BufferCount(), 4);
    EXPECT_EQ(file->BufferCapacity(), 4);
    EXPECT_EQ(Value(1), 10); // back from the file
    EXPECT_EQ(Reads().size(), 2u);

    // All in use: nothing can be written or reused, so the cache grows.
    Make(20, true, 4);
    std::vector<TBuffer*> held;
    for (int32_t n = 1; n <= 4; ++n)
        held.push_back(Get(n));
    Touch({5});
    EXPECT_EQ(file->BufferCapacity(), 8);
    for (TBuffer* b : held)
        file->PutBuffer(b);

    // Told to keep everything, it never evicts.
    Make(20, true, 4);
    file->SetBufferAll(true);
    Touch({1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(file->BufferCount(), 9);
    disk->ResetCounts();
    for (int32_t n = 1; n <= 9; ++n)
        EXPECT_EQ(Value(n), n);
    EXPECT_TRUE(Reads().empty());
}

// Changed blocks waiting in an exclusive file's cache must not leave reads
// only a buffer or two to go through: once the waiting blocks and the
// read-ahead allowance fill the cache, the waiting ones are written and a
// run's blocks stay cached until they are read.
TEST_F(BlockCache, WaitingBlocksOfAnExclusiveFileLeaveRoomForARun) {
    Make(40, true, 8);
    file->ReadAheadBufferCount = 2;
    file->InitializeBuffers();
    for (int32_t n = 1; n <= 6; ++n)
        Change(n, static_cast<uint8_t>(10 * n));
    disk->ResetCounts();
    for (int32_t n = 11; n <= 18; ++n) {
        TBuffer* b = Get(n, true, kForward);
        EXPECT_EQ(b->Buffer()[0], n);
        file->PutBuffer(b);
    }
    EXPECT_EQ(Reads(), (Transfers{Span(11, 18)}));
    EXPECT_EQ(Writes(), (Transfers{Span(1, 6)}));
    EXPECT_EQ(file->WaitingCount(), 0);
    EXPECT_LE(file->BufferCount(), 8);
    for (int32_t n = 1; n <= 6; ++n)
        EXPECT_EQ(OnDisk(n), 10 * n);

    // Inside a transaction nothing is written early: the reads make do.
    Make(40, true, 8);
    file->ReadAheadBufferCount = 2;
    file->InitializeBuffers();
    file->SetTransactionMode(true);
    for (int32_t n = 1; n <= 6; ++n)
        Change(n, static_cast<uint8_t>(10 * n));
    disk->ResetCounts();
    for (int32_t n = 11; n <= 18; ++n)
        EXPECT_EQ(Value(n), n);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(file->WaitingCount(), 6);
    for (int32_t n = 1; n <= 6; ++n)
        EXPECT_EQ(Value(n), 10 * n);
}

// While a read-ahead places its blocks, making room may flush changed blocks
// that lie inside the run. The run's bytes for them are older than what was
// just written and must never reach the cache, whether the block stayed
// cached or left it and came back from the same read.
TEST_F(BlockCache, AFlushDuringARunNeverBringsOldBytesBack) {
    struct Case {
        const char* what;
        int32_t buffers;
        std::vector<int32_t> changed;
    };
    const Case cases[] = {
        {"changed blocks stay cached and skip their refresh", 6, {6, 7, 8, 9, 10, 11}},
        {"a changed block leaves the cache and comes back", 2, {6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(20, true, c.buffers);
        for (int32_t n : c.changed)
            Change(n, static_cast<uint8_t>(100 + n));
        disk->ResetCounts();
        file->PutBuffer(Get(5, true, kForward));
        EXPECT_EQ(Reads(), (Transfers{Span(5, 12)}));
        EXPECT_EQ(Writes(), (Transfers{Span(c.changed.front(), c.changed.back())}));
        for (int32_t n : c.changed)
            EXPECT_EQ(Value(n), 100 + n) << n;
    }
}

// A run whose making room flushed a block inside it, then reused that
// block's buffer for a block it could not take in: the failure leaves no
// trace of the dropped buffer behind.
TEST_F(BlockCache, ABlockRefusedAfterAFlushInsideItsRunLeavesTheCacheSound) {
    Make(20, true, 2);
    Change(6, 106);
    Change(7, 107);
    file->Refused = 12;
    EXPECT_EQ(RaisedCode([&] { Get(5, true, kForward); }), VELQOR_FILECORRUPT);
    file->Refused = 0;
    EXPECT_EQ(OnDisk(6), 106);
    EXPECT_EQ(Value(6), 106);
    EXPECT_EQ(Value(7), 107);
    EXPECT_EQ(Value(12), 12);
}

// In transaction mode no changed block is written before the commit, on an
// exclusive file too: the cache grows instead.
TEST_F(BlockCache, TransactionModeHoldsEveryChangedBlockUntilItEnds) {
    for (bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive);
        Make(20, exclusive, 4);
        file->SetTransactionMode(true);
        for (int32_t n = 1; n <= 6; ++n)
            Change(n, static_cast<uint8_t>(60 + n));
        Change(21, 81); // appended
        EXPECT_GE(file->BufferCount(), 7);
        EXPECT_FALSE(file->FlushBuffers());
        file->AdjustBuffers();
        EXPECT_EQ(file->BufferCount(), 7);
        EXPECT_TRUE(Writes().empty());
        for (int32_t n = 1; n <= 6; ++n)
            EXPECT_EQ(OnDisk(n), n);

        // Clean blocks may still be reused.
        Touch({15, 16, 17, 18});
        EXPECT_TRUE(Writes().empty());

        // The commit writes them all.
        file->SetTransactionMode(false);
        EXPECT_TRUE(file->FlushBuffers());
        EXPECT_EQ(Writes(), (Transfers{Span(1, 6), Span(21, 21)}));
        for (int32_t n = 1; n <= 6; ++n)
            EXPECT_EQ(OnDisk(n), 60 + n);
        EXPECT_EQ(OnDisk(21), 81);
    }
}

// A long transaction piles changed blocks up at the old end of the recency
// list, which the search for a reusable buffer skips: whatever the order of
// reads and changes, no changed block is ever given up, nothing is written,
// and clean blocks keep being reused instead of the cache growing.
TEST_F(BlockCache, InATransactionChangedBlocksAreNeverReusedWhileCleanOnesAre) {
    for (bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive);
        Make(40, exclusive, 4);
        file->SetTransactionMode(true);
        std::mt19937 random(exclusive ? 7 : 11);
        std::map<int32_t, uint8_t> changed;
        for (int step = 0; step < 3000; ++step) {
            const int32_t n = static_cast<int32_t>(random() % 40) + 1;
            if (random() % 4 == 0) {
                const auto value = static_cast<uint8_t>(100 + random() % 100);
                Change(n, value);
                changed[n] = value;
            } else {
                ASSERT_EQ(Value(n), changed.contains(n) ? changed[n] : n)
                    << "block " << n << " step " << step;
            }
            ASSERT_LE(file->BufferCount(), static_cast<int32_t>(changed.size()) + 8) << "step " << step;
        }
        for (const auto& [n, value] : changed)
            EXPECT_EQ(Value(n), value) << n;
        EXPECT_TRUE(Writes().empty());
        file->SetTransactionMode(false);
        EXPECT_TRUE(file->FlushBuffers());
        for (const auto& [n, value] : changed)
            EXPECT_EQ(OnDisk(n), value) << n;
    }
}

TEST_F(BlockCache, ARollbackDropsChangedBlocksAndTheFileIsAsBefore) {
    Make(20, false, 4);
    file->SetTransactionMode(true);
    for (int32_t n = 1; n <= 6; ++n)
        Change(n, 99);
    file->FreeBuffers();
    file->SetTransactionMode(false);
    EXPECT_EQ(file->BufferCount(), 0);
    EXPECT_EQ(file->WaitingCount(), 0);
    for (int32_t n = 1; n <= 6; ++n)
        EXPECT_EQ(Value(n), n);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(BlockCache, AdjustBuffersShrinksToTheBudget) {
    Make(20, false, 8);
    Touch({1, 2, 3, 4, 5, 6});
    Change(7, 70);
    file->MaxBuffers = 2;
    file->AdjustBuffers();
    // The changed block cannot go on a shared file; one clean one joins it.
    EXPECT_EQ(file->BufferCount(), 2);
    EXPECT_EQ(file->BufferCapacity(), 2);
    EXPECT_TRUE(Writes().empty());

    Make(20, true, 8);
    for (int32_t n = 1; n <= 6; ++n)
        Change(n, 70);
    file->MaxBuffers = 2;
    file->AdjustBuffers();
    EXPECT_EQ(file->BufferCount(), 2);
    EXPECT_EQ(Writes(), (Transfers{Span(1, 6)}));

    Make(20, false, 8);
    for (int32_t n = 1; n <= 6; ++n)
        Change(n, 70);
    file->MaxBuffers = 2;
    file->AdjustBuffers();
    EXPECT_EQ(file->BufferCount(), 6);
    EXPECT_EQ(file->BufferCapacity(), 6);
}

TEST_F(BlockCache, ClearHeaderCutsTheFileAfterItsHeader) {
    Make(20, true);
    table.Written = false;
    file->ClearHeader();
    EXPECT_EQ(file->GetSize(), kHeader);
    EXPECT_TRUE(table.Written);
}

TEST_F(BlockCache, ClosingDropsTheCache) {
    Make(20, false);
    Change(3, 30);
    file->CloseFile();
    EXPECT_EQ(file->BufferCount(), 0);
    EXPECT_EQ(file->WaitingCount(), 0);
    file->OpenFile();
    file->InitializeBuffers();
    EXPECT_EQ(Value(3), 3);
}

// Reads of single blocks and read-ahead windows, on blocks of 1 KB: sixty-
// four to the first 64 KB window.
class BlockCacheReads : public ::testing::Test {
  protected:
    static constexpr int32_t kSize = 1024;
    static constexpr int64_t kHead = 100;
    TDataEngine engine;
    TCountingRegistry registry{engine};
    TTestTable table;
    std::unique_ptr<TTestBlockFile> file;
    TCountingMemoryFile* disk = nullptr;

    static int64_t Pos(int32_t block) { return kHead + static_cast<int64_t>(block - 1) * kSize; }
    static std::pair<int64_t, int32_t> Run(int32_t first, int32_t last) {
        return {Pos(first), (last - first + 1) * kSize};
    }
    // `onDisk` blocks in the file, every byte of block n holding n, and a
    // header that counts `counted` of them.
    void Make(int32_t onDisk, int32_t counted, int32_t allowance = 64, int32_t readAhead = 1000,
              int32_t budget = 1000) {
        file = std::make_unique<TTestBlockFile>(&table, &registry, kSize, kHead);
        file->SetFileName("units.dat");
        file->SetInMemory(true);
        file->ReadAheadBufferCount = allowance;
        file->ReadAhead = readAhead;
        std::vector<uint8_t> bytes(static_cast<size_t>(Pos(onDisk + 1)), 0xEE);
        for (int32_t n = 1; n <= onDisk; ++n)
            std::fill_n(bytes.begin() + Pos(n), kSize, static_cast<uint8_t>(n));
        file->MakeWith(bytes, counted, false, budget);
        disk = registry.Last;
        disk->ResetCounts();
    }
    // Block n read through the cache, checked whole against its number.
    void Expect(int32_t n, bool readAhead = false, uint8_t direction = 0) {
        TBuffer* b = nullptr;
        ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, readAhead, direction, b));
        EXPECT_EQ(b->Number(), n);
        EXPECT_EQ(std::count(b->Buffer(), b->Buffer() + kSize, static_cast<uint8_t>(n)), kSize);
        file->PutBuffer(b);
    }
    Transfers Reads() const {
        Transfers t;
        for (const auto& r : disk->Reads)
            t.push_back({r.Position, r.Asked});
        return t;
    }
};

// A miss reads the block asked for alone when the reads jump about, and
// the read-ahead the reader asks for when it moves in one direction, never
// past a cached block ahead or the blocks the header counts, in one
// transfer; every block it brings is whole and its own.
TEST_F(BlockCacheReads, AMissReadsTheBlockOrTheReadAheadAndNothingAround) {
    struct Case {
        const char* what;
        int32_t counted;
        std::vector<int32_t> cached;
        int32_t target;
        uint8_t direction;
        int32_t readAhead;
        std::pair<int32_t, int32_t> run;
    };
    const Case cases[] = {
        {"a jump reads one block", 20, {}, 6, 0, 1, {6, 6}},
        {"the first block", 20, {}, 1, 0, 1, {1, 1}},
        {"the last block", 10, {}, 10, 0, 1, {10, 10}},
        {"a jump between cached blocks", 20, {5, 7}, 6, 0, 1, {6, 6}},
        {"a jump asked to read ahead of one block", 20, {}, 6, kForward, 1, {6, 6}},
        {"a read ahead forward", 20, {}, 3, kForward, 4, {3, 6}},
        {"a read ahead up to a cached block", 20, {1, 7}, 3, kForward, 8, {3, 6}},
        {"a read ahead up to the end", 10, {}, 8, kForward, 8, {8, 10}},
        {"a read ahead backward", 20, {}, 11, kBackward, 3, {9, 11}},
        {"a read ahead backward down to the first block", 20, {}, 2, kBackward, 8, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(20, c.counted, 64, c.readAhead);
        for (int32_t n : c.cached)
            Expect(n);
        disk->ResetCounts();
        Expect(c.target, c.direction != 0, c.direction);
        EXPECT_EQ(Reads(), (Transfers{Run(c.run.first, c.run.second)}));
        for (int32_t n = c.run.first; n <= c.run.second; ++n)
            Expect(n);
        EXPECT_EQ(Reads().size(), 1u);
    }
}

// Reads at random places one block each: a thousand jumps over a large
// file make a thousand reads of one block and cache a thousand blocks.
TEST_F(BlockCacheReads, RandomJumpsReadAndPlaceOneBlockEach) {
    Make(5000, 5000);
    std::mt19937 random(66);
    std::uniform_int_distribution<int32_t> pick(1, 5000);
    std::vector<int32_t> targets;
    for (int i = 0; i < 1000; ++i)
        targets.push_back(pick(random));
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    std::shuffle(targets.begin(), targets.end(), random);
    for (int32_t n : targets)
        Expect(n);
    ASSERT_EQ(Reads().size(), targets.size());
    for (const auto& [position, bytes] : Reads())
        EXPECT_EQ(bytes, kSize);
    EXPECT_EQ(file->BufferCount(), static_cast<int32_t>(targets.size()));
}

// A file the cache holds whole, read at scattered places again and again
// (a statement run once per vehicle): once the misses pass 64, a miss reads
// on from its block up to the next cached one or 32 KB, so that the file is
// read once in long pieces. Blocks the header counts but the file lacks yet
// fail only when asked for. A file larger than the cache keeps reading one
// block a jump (above).
TEST_F(BlockCacheReads, AFileTheCacheHoldsReadAllOverIsReadInWidePieces) {
    Make(900, 1000);
    for (int32_t n = 890; n >= 250; n -= 10)
        if (n != 360) Expect(n, true);
    ASSERT_EQ(Reads().size(), 64u);
    for (const auto& [position, bytes] : Reads())
        EXPECT_EQ(bytes, kSize);

    disk->ResetCounts();
    Expect(100, true);
    EXPECT_EQ(Reads(), (Transfers{Run(100, 131)}));
    Expect(131, true);
    Expect(245, true);
    EXPECT_EQ(Reads().back(), Run(245, 249));
    Expect(895, true);
    EXPECT_EQ(Reads().back(), Run(895, 926));
    Expect(900, true);
    EXPECT_EQ(Reads().size(), 3u);
    EXPECT_EQ(RaisedCode([&] { Expect(901, true); }), VELQOR_READERR);
    // A reader that asks for no read-ahead (an index page, whose neighbours
    // may belong to another index) still gets its block alone.
    Expect(505);
    EXPECT_EQ(Reads().back(), Run(505, 505));
}

// A block the header counts but the file lacks is an error; its neighbour
// is read alone and is not.
TEST_F(BlockCacheReads, OnlyTheBlocksAskedForMustBeInTheFile) {
    Make(9, 10);
    Expect(7);
    EXPECT_EQ(Reads(), (Transfers{Run(7, 7)}));
    Expect(9);
    EXPECT_EQ(Reads().back(), Run(9, 9));
    EXPECT_EQ(RaisedCode([&] { Expect(10); }), VELQOR_READERR);
}

// Blocks another process appended are read once the header counts them,
// and a read ahead reaches the new end.
TEST_F(BlockCacheReads, AFileGrownByAnotherProcessIsReadToItsNewEnd) {
    Make(20, 10);
    Expect(10);
    EXPECT_EQ(Reads(), (Transfers{Run(10, 10)}));
    file->Used = 20;
    Expect(11);
    EXPECT_EQ(Reads().back(), Run(11, 11));
    Expect(13, true, kForward);
    EXPECT_EQ(Reads().back(), Run(13, 20));
}

// Read-ahead starts with a 64 KB window (64 blocks here) and doubles it
// while the misses continue the run, up to what the reader asks for and no
// further than 256 KB; a miss in the other direction starts a new run.
TEST_F(BlockCacheReads, ReadAheadGrowsWhileTheRunContinues) {
    Make(300, 300);
    for (int32_t n = 1; n <= 300; ++n)
        Expect(n, true, kForward);
    EXPECT_EQ(Reads(), (Transfers{Run(1, 64), Run(65, 192), Run(193, 300)}));

    Make(300, 300);
    Expect(260, true, kForward); // to the end
    Expect(250, true, kBackward);
    Expect(184, true, kBackward);
    Expect(56, true, kBackward);
    EXPECT_EQ(Reads(), (Transfers{Run(260, 300), Run(187, 250), Run(57, 184), Run(1, 56)}));

    // A long run keeps its window at 256 KB however far it goes, and every
    // block still arrives whole.
    Make(1000, 1000);
    for (int32_t n = 1; n <= 1000; ++n)
        Expect(n, true, kForward);
    EXPECT_EQ(Reads(), (Transfers{Run(1, 64), Run(65, 192), Run(193, 448), Run(449, 704), Run(705, 960),
                                  Run(961, 1000)}));
}

// A shared file read through in one direction (a range of a large table)
// keeps about 2 MB of the blocks it passed, reusing the oldest rather than
// holding the whole file until its budget, while reads at scattered places
// (a statement per vehicle, its records in index order) may fill the whole
// budget. A file of less than 32 MB is kept whole however it is read: a
// statement run once per vehicle that scans it then reads it once.
TEST_F(BlockCacheReads, ARunKeepsTwoMegabytesOfALargeFileWhileJumpsFillTheBudget) {
    constexpr int32_t kLarge = 40000; // 40 MB
    constexpr int32_t kSmall = 6000;  // 6 MB
    const int64_t runBlocks = (int64_t{2} << 20) / kSize;
    struct Case {
        const char* what;
        int32_t blocks;
        uint8_t direction;
        int32_t readAhead;
        bool scattered;
        bool whole; // every block stays cached
    };
    const Case cases[] = {
        {"a run forward", kLarge, kForward, 1000, false, false},
        {"a run backward", kLarge, kBackward, 1000, false, false},
        {"jumps", kLarge, 0, 1000, true, true},
        {"jumps each reading ahead one block", kLarge, kForward, 1, true, true},
        {"a run over a small file", kSmall, kForward, 1000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.blocks, c.blocks, 64, c.readAhead, c.blocks);
        std::vector<int32_t> order(static_cast<size_t>(c.blocks));
        for (int32_t i = 0; i < c.blocks; ++i)
            order[static_cast<size_t>(i)] = c.direction == kBackward ? c.blocks - i : i + 1;
        if (c.scattered) std::shuffle(order.begin(), order.end(), std::mt19937(5));
        for (int32_t n : order)
            Expect(n, c.direction != 0, c.direction);
        if (c.whole) {
            EXPECT_EQ(file->BufferCount(), c.blocks);
        } else {
            EXPECT_LE(file->BufferCount(), runBlocks);
        }
        EXPECT_EQ(file->BufferCapacity(), c.blocks);
    }
}

} // namespace
} // namespace velqor
