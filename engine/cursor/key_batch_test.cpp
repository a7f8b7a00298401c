#include "engine/cursor/key_batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

// A bytewise batch hands its keys back as a stable sort by their bytes
// does, whatever prefix they share and however often the eight bytes after
// it tie.
TEST(KeyBatchTest, BytewiseKeysComeBackAsAStableSortByTheirBytes) {
    struct TCase {
        const char* Name;
        size_t KeySize;
        size_t Shared;   // leading bytes equal in every key
        uint32_t Values; // distinct bytes after them: few give ties and equal keys
    };
    const TCase cases[] = {{"short keys", 3, 0, 256},
                           {"a shared prefix", 20, 9, 7},
                           {"all equal", 12, 12, 1},
                           {"ties past eight bytes", 24, 2, 2},
                           {"one byte after the prefix", 9, 8, 5}};
    std::mt19937 random(40);
    const int rounds = testing::RandomCaseCount("VELQOR_KEY_BATCH_CASES", 3);
    for (const TCase& c : cases) {
        for (int round = 0; round < rounds; ++round) {
            const size_t count = 1 + random() % 3000;
            std::vector<std::vector<uint8_t>> keys(count, std::vector<uint8_t>(c.KeySize, 0x5a));
            for (auto& key : keys)
                for (size_t b = c.Shared; b < c.KeySize; ++b)
                    key[b] =
                        static_cast<uint8_t>(random() % c.Values * (251 / std::max<uint32_t>(c.Values, 1)));
            const auto compare = [&](const uint8_t* A, const uint8_t* B) {
                return std::memcmp(A, B, c.KeySize);
            };
            TKeyBatch batch(c.KeySize, TKeyBatch::kBatchBytes, true);
            for (size_t i = 0; i < count; ++i)
                batch.Add(keys[i].data(), static_cast<int32_t>(i));
            std::vector<int32_t> expected(count);
            for (size_t i = 0; i < count; ++i)
                expected[i] = static_cast<int32_t>(i);
            std::stable_sort(expected.begin(), expected.end(), [&](int32_t A, int32_t B) {
                return compare(keys[A].data(), keys[B].data()) < 0;
            });
            std::vector<int32_t> got;
            batch.Drain(compare, [&](const uint8_t* Key, int32_t Slot) {
                EXPECT_EQ(std::memcmp(Key, keys[Slot].data(), c.KeySize), 0);
                got.push_back(Slot);
                return true;
            });
            EXPECT_EQ(got, expected) << c.Name;
        }
    }
}

// A likely order is taken only where each key in it comes strictly after
// the one before; else the keys come back as a stable sort puts them, equal
// keys in the order they came.
TEST(KeyBatchTest, ALikelyOrderIsTakenOnlyWhereItIsTheKeysOrder) {
    const struct {
        const char* Name;
        std::vector<uint8_t> Keys;     // one byte each, in the order added
        std::vector<uint32_t> Likely;  // places among them
        std::vector<int32_t> Expected; // slots (places) as drained
    } cases[] = {
        {"the keys' order", {30, 10, 20, 40}, {1, 2, 0, 3}, {1, 2, 0, 3}},
        {"two swapped", {30, 10, 20, 40}, {2, 1, 0, 3}, {1, 2, 0, 3}},
        {"last out of place", {30, 10, 20, 40}, {1, 2, 3, 0}, {1, 2, 0, 3}},
        {"equal keys the other way round", {20, 10, 20}, {1, 2, 0}, {1, 0, 2}},
        {"too short", {30, 10, 20}, {1, 2}, {1, 2, 0}},
    };
    const auto compare = [](const uint8_t* A, const uint8_t* B) { return int(*A) - int(*B); };
    for (const auto& c : cases)
        for (const bool bytewise : {false, true}) {
            TKeyBatch batch(1, TKeyBatch::kBatchBytes, bytewise);
            for (size_t i = 0; i < c.Keys.size(); ++i)
                batch.Add(&c.Keys[i], static_cast<int32_t>(i));
            std::vector<int32_t> got;
            batch.Drain(
                compare,
                [&](const uint8_t* Key, int32_t Slot) {
                    EXPECT_EQ(*Key, c.Keys[static_cast<size_t>(Slot)]) << c.Name;
                    got.push_back(Slot);
                    return true;
                },
                &c.Likely);
            EXPECT_EQ(got, c.Expected) << c.Name << (bytewise ? ", bytewise" : "");
        }
}

} // namespace
} // namespace velqor
