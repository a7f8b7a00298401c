#include "engine/storage/buffer_pool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velqor {
namespace {

// Pieces handed out at once never overlap, however many chunks they span,
// and each keeps what its holder wrote.
TEST(BufferPool, PiecesOutAtOnceAreDistinctAndKeepTheirBytes) {
    TBufferPool pool;
    std::vector<uint8_t*> pieces;
    for (int i = 0; i < 1000; ++i) {
        uint8_t* p = pool.Take(50);
        ASSERT_NE(p, nullptr);
        std::memset(p, i % 251, 50);
        pieces.push_back(p);
    }
    EXPECT_EQ(pool.PieceBytes(), 50);
    EXPECT_EQ(pool.Outstanding(), 1000u);
    for (size_t i = 0; i < pieces.size(); ++i)
        for (int k = 0; k < 50; ++k)
            ASSERT_EQ(pieces[i][k], i % 251) << i;
    std::set<uint8_t*> distinct(pieces.begin(), pieces.end());
    EXPECT_EQ(distinct.size(), pieces.size());
    for (uint8_t* p : pieces)
        pool.Give(p);
    EXPECT_EQ(pool.Outstanding(), 0u);
}

// A piece given back is handed out again before new memory is carved; a
// size larger than the pool's pieces gets none, a smaller one gets a whole
// piece.
TEST(BufferPool, GivenPiecesAreReusedAndOnlySizesThatFitAreServed) {
    TBufferPool pool;
    uint8_t* first = pool.Take(64);
    uint8_t* second = pool.Take(64);
    pool.Give(first);
    EXPECT_EQ(pool.Take(64), first);
    EXPECT_EQ(pool.Take(65), nullptr);
    EXPECT_EQ(pool.Take(0), nullptr);
    uint8_t* smaller = pool.Take(10);
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(pool.PieceBytes(), 64);
    for (uint8_t* p : {first, second, smaller})
        pool.Give(p);
}

// Release frees the chunks only once every piece is back; the pool then
// serves pieces of a new size.
TEST(BufferPool, ReleaseWaitsForEveryPieceAndStartsAfresh) {
    TBufferPool pool;
    uint8_t* held = pool.Take(32);
    pool.Release();
    EXPECT_EQ(pool.PieceBytes(), 32);
    std::memset(held, 7, 32); // still its holder's
    pool.Give(held);
    pool.Release();
    EXPECT_EQ(pool.PieceBytes(), 0);
    uint8_t* larger = pool.Take(100);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(pool.PieceBytes(), 100);
    pool.Give(larger);
}

// A large cache's pieces come from chunks of whole huge pages: across them
// every piece is distinct, aligned as the heap aligns and keeps its bytes,
// and all of it goes back at once.
TEST(BufferPool, PiecesOfALargeCacheSpanHugeChunksIntact) {
    TBufferPool pool;
    constexpr int32_t Size = 120;
    constexpr int Count = 100000; // about 12 MB: several chunks of 2 MB and more
    std::vector<uint8_t*> pieces;
    pieces.reserve(Count);
    for (int i = 0; i < Count; ++i) {
        uint8_t* p = pool.Take(Size);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << i;
        std::memset(p, i % 253, Size);
        pieces.push_back(p);
    }
    std::vector<uint8_t*> sorted = pieces;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i)
        ASSERT_GE(sorted[i] - sorted[i - 1], Size);
    for (size_t i = 0; i < pieces.size(); ++i)
        ASSERT_TRUE(pieces[i][0] == i % 253 && pieces[i][Size - 1] == i % 253) << i;
    for (uint8_t* p : pieces)
        pool.Give(p);
    pool.Release();
    EXPECT_EQ(pool.PieceBytes(), 0);
}

// The huge chunks of a large cache that closed are kept for the caches
// that fill next: two caches filled side by side after it never share a
// piece, and every piece keeps what its holder wrote.
TEST(BufferPool, ChunksKeptFromAClosedCacheGoToOneCacheEach) {
    constexpr int32_t Size = 120;
    constexpr int Count = 100000;
    const auto fill = [](TBufferPool& pool, std::vector<uint8_t*>& pieces, uint8_t Mark) {
        for (int i = 0; i < Count; ++i) {
            uint8_t* p = pool.Take(Size);
            ASSERT_NE(p, nullptr);
            std::memset(p, Mark, Size);
            pieces.push_back(p);
        }
    };
    {
        TBufferPool closed;
        std::vector<uint8_t*> pieces;
        fill(closed, pieces, 0x11);
        for (uint8_t* p : pieces)
            closed.Give(p);
    }
    TBufferPool first, second;
    std::vector<uint8_t*> firstPieces, secondPieces;
    fill(first, firstPieces, 0x22);
    fill(second, secondPieces, 0x33);
    std::set<uint8_t*> distinct(firstPieces.begin(), firstPieces.end());
    distinct.insert(secondPieces.begin(), secondPieces.end());
    EXPECT_EQ(distinct.size(), firstPieces.size() + secondPieces.size());
    for (uint8_t* p : firstPieces)
        ASSERT_TRUE(p[0] == 0x22 && p[Size - 1] == 0x22);
    for (uint8_t* p : secondPieces)
        ASSERT_TRUE(p[0] == 0x33 && p[Size - 1] == 0x33);
    for (uint8_t* p : firstPieces)
        first.Give(p);
    for (uint8_t* p : secondPieces)
        second.Give(p);
}

// The chunks kept from closed caches can be handed back at once: they are
// counted while kept, none is left after, and a cache that fills next
// takes fresh ones whole.
TEST(BufferPool, SpareChunksCanBeFreedAtOnce) {
    constexpr int32_t Size = 120;
    constexpr int Count = 100000; // chunks of 2 MB and more
    const auto fill = [](TBufferPool& pool, std::vector<uint8_t*>& pieces) {
        for (int i = 0; i < Count; ++i) {
            uint8_t* p = pool.Take(Size);
            ASSERT_NE(p, nullptr);
            std::memset(p, 0x44, Size);
            pieces.push_back(p);
        }
    };
    TBufferPool::FreeSpareChunks();
    {
        TBufferPool closed;
        std::vector<uint8_t*> pieces;
        fill(closed, pieces);
        for (uint8_t* p : pieces)
            closed.Give(p);
    }
    EXPECT_GE(TBufferPool::SpareChunkBytes(), int64_t{Size} * Count / 2);
    TBufferPool::FreeSpareChunks();
    EXPECT_EQ(TBufferPool::SpareChunkBytes(), 0);
    TBufferPool next;
    std::vector<uint8_t*> pieces;
    fill(next, pieces);
    for (uint8_t* p : pieces)
        ASSERT_TRUE(p[0] == 0x44 && p[Size - 1] == 0x44);
    for (uint8_t* p : pieces)
        next.Give(p);
}

// Whether the mapping that holds the address is marked for huge pages
// (the flag "hg" of /proc/self/smaps).
bool MarkedForHugePages(const void* Address) {
    std::ifstream maps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(Address);
    bool inside = false;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long low = 0, high = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> low >> dash >> high && dash == '-') {
            inside = low <= at && at < high;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            std::istringstream flags(line.substr(8));
            std::string flag;
            while (flags >> flag)
                if (flag == "hg") return true;
            return false;
        }
    }
    return false;
}

// A chunk of a large cache costs the memory of the pieces written in it,
// not a huge page for its first piece: a cache that starts a 2 MB chunk
// with one record holds a few pages of it. (A sanitizer build gets no huge
// pages whatever is asked; the mapping's mark shows the request there.)
TEST(BufferPool, AChunkJustStartedHoldsOnlyThePagesWritten) {
    constexpr int32_t Size = 4096;
    constexpr size_t Chunk = size_t{2} << 20;
    TBufferPool::FreeSpareChunks(); // a kept chunk would come back written whole
    TBufferPool pool;
    std::vector<uint8_t*> pieces;
    // 16 + 32 + ... + 256 pieces fill the chunks below 2 MB; the next one
    // starts a chunk of 2 MB.
    for (int i = 0; i < 497; ++i) {
        pieces.push_back(pool.Take(Size));
        ASSERT_NE(pieces.back(), nullptr);
    }
    uint8_t* first = pieces.back();
    ASSERT_EQ(reinterpret_cast<uintptr_t>(first) % Chunk, 0u) << "the last piece starts a 2 MB chunk";
    std::memset(first, 0x55, Size);
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(Chunk / page);
    ASSERT_EQ(::mincore(first, Chunk, resident.data()), 0);
    const auto count = std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
    // Where the system gives every large mapping huge pages unasked, what it
    // gives is not the pool's doing.
    std::string mode;
    std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), mode);
    if (mode.find("[always]") == std::string::npos) {
        EXPECT_LE(count, 16) << "pages of the chunk resident after one piece was written";
    }
    EXPECT_FALSE(MarkedForHugePages(first));
    for (uint8_t* p : pieces)
        pool.Give(p);
}

} // namespace
} // namespace velqor
