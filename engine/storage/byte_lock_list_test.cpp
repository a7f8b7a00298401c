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
    bool RemoveBytes(const std::vector<int64_t>& offsets) {
        std::vector<size_t> found;
        for (size_t k = 0; k < offsets.size(); ++k) {
            if (k > 0 && offsets[k] <= offsets[k - 1]) return false;
            for (size_t i = 0; i < FLocks.size(); ++i)
                if (FLocks[i].first == offsets[k] && FLocks[i].second == offsets[k]) found.push_back(i);
        }
        if (offsets.empty() || found.size() != offsets.size()) return false;
        std::sort(found.rbegin(), found.rend());
        for (size_t i : found)
            FLocks.erase(FLocks.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    int64_t Narrow(int64_t offset, const std::vector<int64_t>& keep) {
        for (size_t i = 0; i < FLocks.size(); ++i) {
            const auto [start, end] = FLocks[i];
            if (start != offset) continue;
            if (keep.empty() || keep.front() < start || keep.back() > end) return -1;
            for (size_t k = 1; k < keep.size(); ++k)
                if (keep[k] <= keep[k - 1]) return -1;
            FLocks.erase(FLocks.begin() + static_cast<std::ptrdiff_t>(i));
            for (int64_t b : keep)
                FLocks.push_back({b, b});
            return end;
        }
        return -1;
    }
    bool Overlaps(int64_t first, int64_t last) const {
        for (const auto& [start, end] : FLocks)
            if (start <= last && first <= end) return true;
        return false;
    }
    size_t Count() const { return FLocks.size(); }

  private:
    std::vector<std::pair<int64_t, int64_t>> FLocks;
};

// The spans of a removal: ascending, each from one removed byte to another,
// all of them covered, no lock that stays inside one, and one that stays
// between any two (else they would be one span).
void ExpectFewestSpans(const std::vector<int64_t>& offsets, const std::vector<TByteSpan>& spans,
                       const PlainLocks& left) {
    size_t k = 0;
    for (size_t s = 0; s < spans.size(); ++s) {
        const TByteSpan& span = spans[s];
        ASSERT_LT(k, offsets.size());
        EXPECT_EQ(span.First, offsets[k]);
        while (k < offsets.size() && offsets[k] <= span.Last)
            ++k;
        EXPECT_EQ(span.Last, offsets[k - 1]);
        EXPECT_FALSE(left.Overlaps(span.First, span.Last)) << span.First << ".." << span.Last;
        if (s > 0) {
            EXPECT_TRUE(left.Overlaps(spans[s - 1].Last + 1, span.First - 1)) << span.First;
        }
    }
    EXPECT_EQ(k, offsets.size());
}

// Record locks come in record order, counting down from a top byte, or up,
// or scattered; sets of them are released at once. Each sequence of
// operations gets the same answers from the list as from the plain walk.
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
            switch (random() % 5) {
            case 0:
            case 1:
                ASSERT_EQ(list.Add(offset, length), plain.Add(offset, length)) << offset << "+" << length;
                break;
            case 2:
                ASSERT_EQ(list.Remove(offset), plain.Remove(offset)) << offset;
                break;
            case 3: {
                // Bytes of a wider lock kept, now and then one outside it.
                std::vector<int64_t> keep;
                const int64_t first = offset + static_cast<int64_t>(random() % 2);
                for (int64_t k = 0, n = 1 + static_cast<int64_t>(random() % 3); k < n; ++k)
                    keep.push_back(first + 2 * k);
                ASSERT_EQ(list.Narrow(offset, keep), plain.Narrow(offset, keep)) << offset;
                break;
            }
            default: {
                // A run, every other byte, or wider steps now and then out
                // of order.
                std::vector<int64_t> offsets;
                const int64_t count = 1 + static_cast<int64_t>(random() % 6);
                const int64_t step = 1 + static_cast<int64_t>(random() % 3);
                for (int64_t k = 0; k < count; ++k)
                    offsets.push_back(offset + k * step);
                if (random() % 16 == 0) std::reverse(offsets.begin(), offsets.end());
                std::vector<TByteSpan> spans;
                const bool removed = list.RemoveBytes(offsets, spans);
                ASSERT_EQ(removed, plain.RemoveBytes(offsets)) << offset << "+" << count << "/" << step;
                if (removed)
                    ExpectFewestSpans(offsets, spans, plain);
                else
                    EXPECT_TRUE(spans.empty());
            }
            }
            ASSERT_EQ(list.Count(), plain.Count());
        }
    }
}

} // namespace
} // namespace velqor
