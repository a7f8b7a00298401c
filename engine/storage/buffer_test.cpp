/*
 * Checks a single cached block on its own: when reading takes new bytes or leaves the block alone,
 * how resizing treats old bytes, and what copying carries over. Each test builds its buffers on
 * the fixture's file and tells outcomes apart by fill values such as 1 and 2.
 */
#include "engine/storage/buffer.h"

#include "engine/storage/test_block_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace velqor {
namespace {

using testing_files::TCountingRegistry;
using testing_files::TTestBlockFile;
using testing_files::TTestTable;

class Buffer : public ::testing::Test {
  protected:
    // Declaration order matters: the registry is built from the engine, and the file from the
    // table and registry.
    TDataEngine engine;
    TCountingRegistry registry{engine};
    TTestTable table;
    TTestBlockFile file{&table, &registry};
};

TEST_F(Buffer, AReadAfterAFlushSkipsOnceAndThenRefreshes) {
    TBuffer b(&file);
    ASSERT_EQ(b.Size(), TTestBlockFile::Block);
    std::vector<uint8_t> first(8, 1), second(8, 2);
    b.Read(first.data());
    EXPECT_EQ(b.Buffer()[0], 1);
    // A flush during a read sets this mark, since the bytes being read are then older than the
    // block's; it is spent by one Read.
    b.SetReadFlag(true);
    b.Read(second.data());
    EXPECT_EQ(b.Buffer()[0], 1);
    EXPECT_FALSE(b.ReadFlag());
    b.Read(second.data());
    EXPECT_EQ(b.Buffer()[0], 2);

    // Changed or in use: never refreshed.
    b.CopyBuffer(first.data());
    EXPECT_TRUE(b.IsDirty());
    b.Read(second.data());
    EXPECT_EQ(b.Buffer()[0], 1);
    std::vector<uint8_t> out(8);
    b.SetWriteFlag(true);
    b.Write(out.data());
    EXPECT_EQ(out[0], 1);
    EXPECT_FALSE(b.IsDirty());
    EXPECT_FALSE(b.WriteFlag());
    b.IncUseCount();
    b.Read(second.data());
    EXPECT_EQ(b.Buffer()[0], 1);
    b.DecUseCount();
    // One decrement more than increments: the count stops at zero instead of going negative.
    b.DecUseCount();
    EXPECT_EQ(b.UseCount(), 0);
}

TEST_F(Buffer, SizeGrowsWithZerosShrinksInPlaceAndFreesAtZero) {
    TBuffer b(&file);
    std::fill_n(b.Buffer(), 8, 0xAB);
    b.SetSize(4);
    EXPECT_EQ(b.BufferSize(), 8);
    b.SetSize(12);
    EXPECT_EQ(b.Buffer()[3], 0xAB);
    // Bytes 4 to 7 held 0xAB before the shrink, so growth must clear from the size of 4, not from
    // the 8 bytes allocated.
    for (int i = 4; i < 12; ++i)
        EXPECT_EQ(b.Buffer()[i], 0) << i;
    b.SetSize(0);
    EXPECT_EQ(b.BufferSize(), 0);
    b.SetSize(8);
    EXPECT_EQ(b.Buffer()[0], 0);
}

TEST_F(Buffer, CopyAndCompare) {
    TBuffer a(&file), b(&file);
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    a.CopyBuffer(bytes.data());
    a.SetNumber(9);
    EXPECT_FALSE(b.IsEqualTo(a));
    b.Copy(a);
    EXPECT_TRUE(b.IsEqualTo(a));
    EXPECT_TRUE(b.IsEqualToBuffer(bytes.data()));
    EXPECT_EQ(b.Number(), 9);
    EXPECT_TRUE(b.IsDirty());
    // Initialize resets bytes and the changed mark but keeps number 9.
    b.Initialize(0);
    EXPECT_FALSE(b.IsDirty());
    EXPECT_EQ(b.Number(), 9);
    EXPECT_EQ(b.Buffer()[0], 0);
    std::vector<uint8_t> out(8);
    a.CopyToBuffer(out.data());
    EXPECT_EQ(out, bytes);
}

} // namespace
} // namespace velqor
