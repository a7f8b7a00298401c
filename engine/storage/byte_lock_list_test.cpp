#include "engine/storage/byte_lock_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

// What the list must answer, kept the plain way: every lock in a vector,
// each question a walk over all of them.
class PlainLocks {
  public:
    bool Add(int64_t offset, int64_t length) {
        if (offset < 0 || length < 1) return false;
        for (const auto& [start, end] : FLocks)
            if (start <= offset + length - 1 && offset <= end) return false;
        FLocks.push_back({offset, offset + length - 1});
        return true;
    }
    int64_t Remove(int64_t offset) {
        for (size_t i = 0; i < FLocks.size(); ++i)
            if (FLocks[i].first == offset) {
                const int64_t length = FLocks[i].second - offset + 1;
                FLocks.erase(FLocks.begin() + static_cast<std::ptrdiff_t>(i));
                return length;
            }
        return -1;
    }
    bool RemoveRun(int64_t offset, int64_t count) {
        std::vector<size_t> found;
        for (int64_t b = offset; b < offset + count; ++b)
            for (size_t i = 0; i < FLocks.size(); ++i)
                if (FLocks[i].first == b && FLocks[i].second == b) found.push_back(i);
        if (count < 1 || static_cast<int64_t>(found.size()) != count) return false;
        std::sort(found.rbegin(), found.rend());
        for (size_t i : found)
            FLocks.erase(FLocks.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    size_t Count() const { return FLocks.size(); }

  private:
    std::vector<std::pair<int64_t, int64_t>> FLocks;
};

// Record locks come in record order, counting down from a top byte, or up,
// or scattered; runs are released at once. Each sequence of operations
// gets the same answers from the list as from the plain walk.
TEST(ByteLockList, AnswersAsAWalkOverEveryLockDoesInEveryOrder) {
    const int cases = testing::RandomCaseCount("VELQOR_LOCK_LIST_CASES", 200);
    std::mt19937 random(40);
    for (int c = 0; c < cases; ++c) {
        SCOPED_TRACE(c);
        TByteLockList list;
        PlainLocks plain;
        const int64_t top = 1000;
        const int pattern = c % 3;
        for (int step = 0; step < 300; ++step) {
            const int64_t i = step / 2;
            int64_t offset = pattern == 0 ? top - i : pattern == 1 ? i : static_cast<int64_t>(random() % 400);
            offset += static_cast<int64_t>(random() % 3) - 1;
            const int64_t length = random() % 8 == 0 ? 1 + static_cast<int64_t>(random() % 5) : 1;
            switch (random() % 4) {
            case 0:
            case 1:
                ASSERT_EQ(list.Add(offset, length), plain.Add(offset, length)) << offset << "+" << length;
                break;
            case 2:
                ASSERT_EQ(list.Remove(offset), plain.Remove(offset)) << offset;
                break;
            default:
                ASSERT_EQ(list.RemoveRun(offset, length), plain.RemoveRun(offset, length))
                    << offset << "+" << length;
            }
            ASSERT_EQ(list.Count(), plain.Count());
        }
    }
}

} // namespace
} // namespace velqor
