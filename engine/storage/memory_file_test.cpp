#include "engine/storage/memory_file.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace velqor {
namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

TEST(MemoryFile, HandlesCountUpWithTheirOwnPositionsAndAreNeverReused) {
    TMemoryFile f;
    ASSERT_EQ(f.CreateNew(), 1);
    auto data = Pattern(100);
    ASSERT_EQ(f.Write(1, data.data(), 100), 100);
    EXPECT_EQ(f.Open(), 2);
    EXPECT_EQ(f.UseCount(), 2);
    // The new handle starts at 0 while handle 1 stays at the end.
    uint8_t b[10];
    EXPECT_EQ(f.Read(2, b, 10), 10);
    EXPECT_EQ(b[3], data[3]);
    EXPECT_EQ(f.Seek(1, 0, 1), 100);
    EXPECT_EQ(f.Seek(2, 0, 1), 10);
    f.Close(1);
    EXPECT_EQ(f.UseCount(), 1);
    EXPECT_EQ(f.Open(), 3);
    // Unknown handles are ignored or answer 0.
    f.Close(1);
    EXPECT_EQ(f.UseCount(), 2);
    EXPECT_EQ(f.Read(1, b, 10), 0);
    EXPECT_EQ(f.Write(1, b, 10), 0);
    EXPECT_EQ(f.Seek(1, 5, 0), 0);
}

// Files inside a session's budget, inside the server's: a write that would
// pass either limit fails whole with 11016 and leaves the file as it was;
// what a file gives back (a cut to 0, its end) can be taken again.
TEST(MemoryFile, WritesPastTheBudgetFailAndChangeNothing) {
    constexpr int64_t chunk = TMemoryFile::ChunkSize;
    auto server = std::make_shared<TMemoryBudget>(3 * chunk);
    auto session = std::make_shared<TMemoryBudget>(2 * chunk, server);
    auto other = std::make_shared<TMemoryBudget>(0, server);
    auto first = std::make_unique<TMemoryFile>(session);
    first->CreateNew();
    const auto data = Pattern(static_cast<size_t>(chunk) + 10);
    ASSERT_EQ(first->Write(1, data.data(), static_cast<int32_t>(data.size())), int32_t(data.size()));
    EXPECT_EQ(session->Used(), 2 * chunk);
    EXPECT_EQ(server->Used(), 2 * chunk);
    // Past the session's limit, by a write or by a growth of the size.
    EXPECT_EQ(first->Write(1, data.data(), static_cast<int32_t>(chunk)), -11016);
    first->Seek(1, 3 * chunk, 0);
    EXPECT_EQ(first->Write(1, nullptr, 0), -11016);
    EXPECT_EQ(first->FileSize(), int64_t(data.size()));
    std::vector<uint8_t> back(data.size());
    first->Seek(1, 0, 0);
    ASSERT_EQ(first->Read(1, back.data(), static_cast<int32_t>(back.size())), int32_t(back.size()));
    EXPECT_EQ(back, data);
    // Past the server's, though the other session has no limit of its own.
    TMemoryFile second(other);
    second.CreateNew();
    EXPECT_EQ(second.Write(1, data.data(), 10), 10);
    EXPECT_EQ(second.Write(1, data.data(), static_cast<int32_t>(chunk)), -11016);
    EXPECT_EQ(other->Used(), chunk);
    EXPECT_EQ(server->Used(), 3 * chunk);
    // Given back: by a cut to 0, and by the file's end.
    first->Seek(1, 0, 0);
    ASSERT_EQ(first->Write(1, nullptr, 0), 0);
    EXPECT_EQ(session->Used(), 0);
    EXPECT_EQ(second.Write(1, data.data(), static_cast<int32_t>(chunk)), int32_t(chunk));
    first->Seek(1, 0, 0);
    ASSERT_EQ(first->Write(1, data.data(), 10), 10);
    first.reset();
    EXPECT_EQ(session->Used(), 0);
    EXPECT_EQ(server->Used(), 2 * chunk);
}

TEST(MemoryFile, ContentSpansChunksAndACutKeepsTheMemory) {
    TMemoryFile f;
    f.CreateNew();
    auto data = Pattern(70000);
    ASSERT_EQ(f.Write(1, data.data(), 70000), 70000);
    EXPECT_EQ(f.FileSize(), 70000);
    EXPECT_EQ(f.FileBufferSize(), 131072);
    std::vector<uint8_t> back(70000);
    f.Seek(1, 0, 0);
    ASSERT_EQ(f.Read(1, back.data(), 70000), 70000);
    EXPECT_EQ(back, data);

    f.Seek(1, 10, 0);
    EXPECT_EQ(f.Write(1, nullptr, 0), 0);
    EXPECT_EQ(f.FileSize(), 10);
    EXPECT_EQ(f.FileBufferSize(), 131072);
    // A cut at 0 gives everything back.
    f.Seek(1, 0, 0);
    f.Write(1, nullptr, 0);
    EXPECT_EQ(f.FileBufferSize(), 0);
}

TEST(MemoryFile, GrowingAgainAfterACutShowsZerosNotOldBytes) {
    TMemoryFile f;
    f.CreateNew();
    auto data = Pattern(70000, 9);
    f.Write(1, data.data(), 70000);
    f.Seek(1, 100, 0);
    f.Write(1, nullptr, 0); // cut at 100
    // Grow by extending the size, and by writing past a gap.
    f.Seek(1, 1000, 0);
    f.Write(1, nullptr, 0);
    f.Seek(1, 69990, 0);
    uint8_t tail[5] = {1, 2, 3, 4, 5};
    f.Write(1, tail, 5);
    ASSERT_EQ(f.FileSize(), 69995);
    std::vector<uint8_t> back(69995);
    f.Seek(1, 0, 0);
    ASSERT_EQ(f.Read(1, back.data(), 69995), 69995);
    for (size_t i = 0; i < 100; ++i)
        ASSERT_EQ(back[i], data[i]) << i;
    for (size_t i = 100; i < 69990; ++i)
        ASSERT_EQ(back[i], 0) << i;
    EXPECT_EQ(back[69994], 5);
}

TEST(MemoryFile, ReadsStopAtTheEndAndSeeksFromTheEnd) {
    TMemoryFile f;
    f.CreateNew();
    auto data = Pattern(500);
    f.Write(1, data.data(), 500);
    uint8_t b[100];
    EXPECT_EQ(f.Seek(1, -10, 2), 490);
    EXPECT_EQ(f.Read(1, b, 100), 10);
    EXPECT_EQ(b[9], data[499]);
    EXPECT_EQ(f.Seek(1, -3, 2), 497);
    f.Seek(1, 600, 0);
    EXPECT_EQ(f.Read(1, b, 100), 0);
    f.Seek(1, -5, 0);
    EXPECT_EQ(f.Read(1, b, 100), 0);
    // Writing before the start is refused, not done.
    EXPECT_LT(f.Write(1, b, 10), 0);
    EXPECT_EQ(f.FileSize(), 500);
    EXPECT_EQ(f.Seek(1, 7, 9), -5); // unknown origin leaves the position
}

TEST(MemoryFile, CreateNewEmptiesTheContent) {
    TMemoryFile f;
    f.CreateNew();
    auto data = Pattern(300);
    f.Write(1, data.data(), 300);
    f.Close(1);
    EXPECT_EQ(f.CreateNew(), 2);
    EXPECT_EQ(f.FileSize(), 0);
    EXPECT_EQ(f.FileBufferSize(), 0);
}

// The in-process lock list refuses any overlap, whoever holds the lock.
TEST(FileLocks, RefuseEveryOverlapAndUnlockByExactStart) {
    TMemoryFile f;
    ASSERT_TRUE(f.Lock(100, 10)); // 100..109
    struct Case {
        int64_t offset, length;
        bool granted;
    };
    const Case cases[] = {
        {109, 1, false},  // last byte
        {95, 6, false},   // runs into the start
        {100, 1, false},  // same start
        {50, 100, false}, // covers it
        {105, 2, false},  // inside
        {110, 1, true},   // just after
        {90, 10, true},   // just before: 90..99
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        EXPECT_EQ(f.Lock(c.offset, c.length), c.granted);
    }
    // The length is not compared on unlock; only the start.
    EXPECT_TRUE(f.Unlock(100, 1));
    EXPECT_FALSE(f.Unlock(100, 10));
    EXPECT_FALSE(f.Unlock(101, 1));
    EXPECT_TRUE(f.Lock(100, 10));
    EXPECT_TRUE(f.Unlock(110, 1));
    EXPECT_TRUE(f.Unlock(90, 10));
}

TEST(FileLocks, EmptyAndOverflowingRangesAreRefused) {
    TMemoryFile f;
    const int64_t top = 0x7FFFFFFFFFFFFFFF;
    EXPECT_FALSE(f.Lock(10, 0));
    EXPECT_FALSE(f.Lock(10, -4));
    EXPECT_FALSE(f.Lock(-1, 2));
    EXPECT_FALSE(f.Lock(top, 2));
    // The engine's highest lock byte can be locked.
    EXPECT_TRUE(f.Lock(top, 1));
    EXPECT_FALSE(f.Lock(top - 1, 2));
    EXPECT_TRUE(f.Lock(top - 65535, 65535));
}

TEST(FileLocks, ManyLocksStaySorted) {
    TMemoryFile f;
    // Every other byte, inserted out of order.
    std::vector<int64_t> starts(2000);
    std::iota(starts.begin(), starts.end(), 0);
    for (size_t i = 0; i < starts.size(); ++i)
        std::swap(starts[i], starts[(i * 7919) % starts.size()]);
    for (int64_t s : starts)
        ASSERT_TRUE(f.Lock(s * 2, 1));
    for (int64_t s = 0; s < 2000; ++s)
        ASSERT_FALSE(f.Lock(s * 2 - 1, 2)) << s;
    for (int64_t s : starts)
        ASSERT_TRUE(f.Unlock(s * 2, 1));
    EXPECT_TRUE(f.Lock(0, 4000));
}

} // namespace
} // namespace velqor
