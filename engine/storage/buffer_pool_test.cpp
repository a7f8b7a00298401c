#include "engine/storage/buffer_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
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

} // namespace
} // namespace velqor
