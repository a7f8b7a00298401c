// The rows UNION, INTERSECT and EXCEPT match in memory: the hash only finds
// candidates, the images decide, so rows whose hashes collide stay apart.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "engine/sql/merge_row_set.h"
#include "engine/sql/row_hash.h"

namespace velqor {
namespace {

using TImage = std::array<uint8_t, 4>;

const TImage kRed{1, 'r', 0, 0};
const TImage kBlue{1, 'b', 0, 0};
const TImage kGreen{1, 'g', 0, 0};
// Every row gets this hash: every look-up meets every group.
constexpr uint64_t kCollidingHash = 7;

TEST(MergeRowSetTest, RowsOfOneHashButOtherImagesStayApart) {
    TMergeRowSet rows(kRed.size());
    // Slots 0 .. 3 hold red, blue, red, blue.
    rows.Add(kCollidingHash, kRed.data(), 0, 1);
    rows.Add(kCollidingHash, kBlue.data(), 1, 2);
    rows.Add(kCollidingHash, kRed.data(), 2, 3);
    rows.Add(kCollidingHash, kBlue.data(), 3, 4);

    EXPECT_TRUE(rows.Contains(kCollidingHash, kRed.data()));
    EXPECT_TRUE(rows.Contains(kCollidingHash, kBlue.data()));
    EXPECT_FALSE(rows.Contains(kCollidingHash, kGreen.data()));
    EXPECT_EQ(rows.NextOpen(kCollidingHash, kGreen.data()), -1);

    // A unique merge keeps the first of each image, not the first of the
    // hash.
    std::vector<int32_t> slots;
    rows.DropDuplicates(slots);
    EXPECT_EQ(slots, (std::vector<int32_t>{2, 3}));

    // An INTERSECT takes blue; red was never matched and leaves.
    const int32_t blue = rows.NextOpen(kCollidingHash, kBlue.data());
    ASSERT_GE(blue, 0);
    EXPECT_EQ(rows.Slot(blue), 1);
    rows.Take(blue);
    rows.DropUntaken(slots);
    EXPECT_EQ(slots, (std::vector<int32_t>{0}));
    EXPECT_FALSE(rows.Contains(kCollidingHash, kRed.data()));
    EXPECT_TRUE(rows.Contains(kCollidingHash, kBlue.data()));
}

TEST(MergeRowSetTest, EqualImagesChainInRecordIDOrderAcrossGrowth) {
    // Enough groups of colliding and distinct hashes to grow the buckets
    // several times; each image's rows come back lowest record ID first.
    const int count = 300;
    TMergeRowSet rows(sizeof(int32_t));
    std::vector<int32_t> images(count);
    for (int i = 0; i < count; ++i)
        images[static_cast<size_t>(i)] = i;
    const auto hashOf = [&](int i) { return static_cast<uint64_t>(i % 3); };
    const auto image = [&](int i) {
        return reinterpret_cast<const uint8_t*>(&images[static_cast<size_t>(i)]);
    };
    // Two rows per image, the later record ID added first.
    for (int i = 0; i < count; ++i)
        rows.Add(hashOf(i), image(i), 2 * i + 1, 1000 + i);
    for (int i = 0; i < count; ++i)
        rows.Add(hashOf(i), image(i), 2 * i, 10 + i);
    for (int i = 0; i < count; ++i) {
        const int32_t first = rows.NextOpen(hashOf(i), image(i));
        ASSERT_GE(first, 0) << i;
        EXPECT_EQ(rows.Slot(first), 2 * i) << i;
        rows.Drop(first);
        const int32_t second = rows.NextOpen(hashOf(i), image(i));
        ASSERT_GE(second, 0) << i;
        EXPECT_EQ(rows.Slot(second), 2 * i + 1) << i;
        rows.Drop(second);
        EXPECT_FALSE(rows.Contains(hashOf(i), image(i))) << i;
    }
}

TEST(MergeRowSetTest, ASetClearedForTheNextExecutionKeepsNothingOfTheLast) {
    // Hashes alike in their low half start at one bucket and differ only in
    // the half the buckets keep.
    const auto hashOf = [](int i) { return (static_cast<uint64_t>(i) << 32) | 5; };
    TMergeRowSet rows(sizeof(int32_t));
    std::vector<int32_t> first(500);
    for (int i = 0; i < 500; ++i) {
        first[static_cast<size_t>(i)] = i;
        rows.Add(hashOf(i), reinterpret_cast<const uint8_t*>(&first[static_cast<size_t>(i)]), i, i + 1);
    }
    for (int i = 0; i < 500; i += 7)
        ASSERT_TRUE(
            rows.Contains(hashOf(i), reinterpret_cast<const uint8_t*>(&first[static_cast<size_t>(i)])));

    // The next execution: wider images, a few rows, in the grown buckets.
    rows.Clear(8);
    rows.Reserve(3);
    const std::array<uint8_t, 8> a{1, 2, 3, 4, 5, 6, 7, 8}, b{8, 7, 6, 5, 4, 3, 2, 1};
    std::array<uint8_t, 8> old{};
    std::memcpy(old.data(), &first[3], sizeof(int32_t));
    EXPECT_FALSE(rows.Contains(hashOf(3), old.data()));
    rows.Add(hashOf(1), a.data(), 0, 1);
    rows.Add(hashOf(2), b.data(), 1, 2);
    rows.Add(hashOf(1), a.data(), 2, 3);
    EXPECT_TRUE(rows.Contains(hashOf(1), a.data()));
    EXPECT_FALSE(rows.Contains(hashOf(1), b.data()));
    EXPECT_FALSE(rows.Contains(hashOf(3), old.data()));
    std::vector<int32_t> slots;
    rows.DropDuplicates(slots);
    EXPECT_EQ(slots, (std::vector<int32_t>{2}));
    rows.DropUntaken(slots);
    EXPECT_EQ(slots, (std::vector<int32_t>{0, 1}));
    EXPECT_FALSE(rows.Contains(hashOf(1), a.data()));
}

TEST(MergeRowSetTest, TheHashOfAnImageFollowsEveryByte) {
    std::vector<uint8_t> image(13, 0);
    const uint64_t zero = RowImageHash(image.data(), image.size());
    for (size_t at = 0; at < image.size(); ++at) {
        image[at] = 1;
        EXPECT_NE(RowImageHash(image.data(), image.size()), zero) << at;
        image[at] = 0;
    }
    // Trailing zero bytes of a longer image are not the shorter image.
    EXPECT_NE(RowImageHash(image.data(), 12), zero);
}

} // namespace
} // namespace velqor
