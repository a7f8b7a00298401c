/*
 * Checks TDataBitmap against a deliberately simple model, a vector of booleans searched one number
 * at a time. The fixture fills a bitmap and its model alike, applies the same operation to both
 * and then compares counts, membership, full walks and random searches. The plain tests after it
 * pin down single rules with fixed numbers: failed searches, unused room in the last word,
 * shrinking and regrowing, and sources of another count. Sizes sit around multiples of 64, where
 * the bitmap moves from one word to the next.
 */
#include "engine/support/data_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace velqor {
namespace {

// The set as plain booleans: Model[n] is number n, entry 0 unused.
using Model = std::vector<bool>;

// Entry 0 takes a place too, so a model of count n must have n + 1 entries; an empty set is a
// vector of one entry.
int32_t CountOf(const Model& m) {
    return static_cast<int32_t>(m.size()) - 1;
}

// The reference for both upward searches; wanted picks set or clear numbers. The short circuit
// lets numBits drop only on a match, and value is written only on success, which is the bitmap's
// own contract.
bool ModelNext(const Model& m, int32_t& value, int32_t numBits, bool wanted) {
    if (numBits < 1) return false;
    for (int64_t n = std::max(value, 0) + 1; n <= CountOf(m); ++n) {
        if (m[n] == wanted && --numBits == 0) {
            value = static_cast<int32_t>(n);
            return true;
        }
    }
    return false;
}

// The downward reference. The start is the smaller of value - 1 and the count, so 1000 in a set of
// 100 begins at 100, while 1 or less finds nothing. Subtracting in 64 bits keeps the lowest
// int32_t from overflowing.
bool ModelPrior(const Model& m, int32_t& value, int32_t numBits) {
    if (numBits < 1) return false;
    for (int64_t n = std::min<int64_t>(int64_t{value} - 1, CountOf(m)); n >= 1; --n) {
        if (m[n] && --numBits == 0) {
            value = static_cast<int32_t>(n);
            return true;
        }
    }
    return false;
}

// Reads the set back through BitSet alone, so two bitmaps compare equal here when their counts and
// numbers match.
Model ModelOf(const TDataBitmap& b) {
    Model m(b.BitCount() + 1);
    for (int32_t n = 1; n <= b.BitCount(); ++n)
        m[n] = b.BitSet(n);
    return m;
}

class DataBitmapModel : public testing::Test {
  protected:
    // The seed is fixed and googletest builds a new fixture for each test, so every test restarts
    // the same sequence and a failure can be repeated.
    std::mt19937 rng{20240611};

    int32_t Random(int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(rng);
    }

    // A set of the count with each number set at the given chance, and its model.
    void Fill(TDataBitmap& b, Model& m, int32_t count, double density) {
        b.SetBitCount(count);
        // Resizing keeps the numbers that stay valid, so a reused bitmap has to be emptied before
        // the random fill.
        b.ClearBits();
        m.assign(count + 1, false);
        std::bernoulli_distribution pick(density);
        for (int32_t n = 1; n <= count; ++n) {
            if (pick(rng)) {
                b.SetBit(n);
                m[n] = true;
            }
        }
    }

    double RandomDensity() {
        // Chances 0 and 1 give exactly empty and completely full sets, the cases where a search
        // passes over whole words or finds a hit at once.
        const double densities[] = {0.0, 0.02, 0.5, 0.98, 1.0};
        return densities[Random(0, 4)];
    }

    // Every number, every walk and a batch of random searches agree.
    void ExpectSame(const TDataBitmap& b, const Model& m) {
        const int32_t count = CountOf(m);
        // Fatal, because the loops below take their bounds from this count.
        ASSERT_EQ(b.BitCount(), count);
        std::vector<int32_t> set;
        std::vector<int32_t> clear;
        // Runs more than one whole word past the count, and below 1, to show that numbers outside
        // the set test as clear. The range check comes before m[n], which would otherwise be read
        // out of bounds.
        for (int32_t n = -1; n <= count + 65; ++n) {
            bool expected = n >= 1 && n <= count && m[n];
            ASSERT_EQ(b.BitSet(n), expected) << "number " << n;
            if (n >= 1 && n <= count) (expected ? set : clear).push_back(n);
        }
        EXPECT_EQ(b.TotalBitsSet(), static_cast<int32_t>(set.size()));

        std::vector<int32_t> walked;
        // The search itself moves v to the number it found, so the loop needs no step; it ends on
        // the first failed search.
        for (int32_t v = 0; b.NextBitSet(v);)
            walked.push_back(v);
        EXPECT_EQ(walked, set);
        walked.clear();
        // The downward search excludes its start, so it must begin one above the count to be able
        // to find the last number.
        for (int32_t v = count + 1; b.PriorBitSet(v);)
            walked.push_back(v);
        std::reverse(walked.begin(), walked.end());
        EXPECT_EQ(walked, set);
        walked.clear();
        for (int32_t v = 0; b.NextBitClear(v);)
            walked.push_back(v);
        EXPECT_EQ(walked, clear);

        for (int i = 0; i < 200; ++i) {
            const int32_t start = Random(-2, count + 70);
            // One search in four draws from 0 to count + 2, which includes the invalid 0 and more
            // numbers than the set can hold; the rest stay small so that many succeed.
            const int32_t numBits = i % 4 == 0 ? Random(0, count + 2) : Random(1, 4);
            for (int kind = 0; kind < 3; ++kind) {
                // Both results begin at the start value, so the comparison after a failed search
                // also proves that the value was left unchanged.
                int32_t got = start;
                int32_t expected = start;
                bool found = kind == 0   ? b.NextBitsSet(got, numBits)
                             : kind == 1 ? b.PriorBitsSet(got, numBits)
                                         : b.NextBitsClear(got, numBits);
                bool modelFound = kind == 2   ? ModelNext(m, expected, numBits, false)
                                  : kind == 1 ? ModelPrior(m, expected, numBits)
                                              : ModelNext(m, expected, numBits, true);
                ASSERT_EQ(found, modelFound) << "search " << kind << " from " << start << " for " << numBits;
                ASSERT_EQ(got, expected) << "search " << kind << " from " << start << " for " << numBits;
            }
        }
    }
};

// Values just below, at and above a word's 64 bits and its multiples, with 31 to 33 around half a
// word. 1000 needs 16 words, the last holding only 40 numbers.
const int32_t kSizes[] = {1, 2, 31, 32, 33, 63, 64, 65, 127, 128, 129, 191, 192, 193, 1000};

int32_t RandomSize(std::mt19937& rng) {
    return kSizes[std::uniform_int_distribution<size_t>(0, std::size(kSizes) - 1)(rng)];
}

TEST_F(DataBitmapModel, SearchesAgreeWithTheModelAtEveryDensity) {
    for (int32_t size : kSizes) {
        for (double density : {0.0, 0.01, 0.5, 0.99, 1.0}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " density " << density);
            TDataBitmap b;
            Model m;
            Fill(b, m, size, density);
            ExpectSame(b, m);
        }
    }
}

// Random operations, resizes and combinations with sets of other sizes, each
// checked against the model.
TEST_F(DataBitmapModel, OperationsAgreeWithTheModel) {
    for (int32_t size : kSizes) {
        TDataBitmap b;
        Model m;
        Fill(b, m, size, 0.5);
        // The steps build on one another: each starts from the bits and count the last one left,
        // so a stray bit from one operation can surface in a later one.
        for (int step = 0; step < 40; ++step) {
            // 0 to 7 each name an operation; 8 and 9 both fall to the default, so resizing comes
            // up twice as often as any other.
            const int op = Random(0, 9);
            SCOPED_TRACE(testing::Message() << "start size " << size << " step " << step << " op " << op);
            const int32_t count = CountOf(m);
            TDataBitmap other;
            Model o;
            // A source usually of the same count, sometimes of another.
            Fill(other, o, Random(0, 3) == 0 ? RandomSize(rng) : count, RandomDensity());
            // Mirrors the rule that numbers beyond the source's count are clear, and keeps o[n]
            // within its vector.
            auto sourceBit = [&](int32_t n) { return n <= CountOf(o) && o[n]; };
            switch (op) {
            case 0:
                for (int i = 0; i < 20; ++i) {
                    // Reaches outside 1..count on both sides; the bitmap must ignore those
                    // numbers, so the model skips them.
                    int32_t n = Random(-1, count + 3);
                    bool on = Random(0, 1) == 1;
                    on ? b.SetBit(n) : b.ClearBit(n);
                    if (n >= 1 && n <= count) m[n] = on;
                }
                break;
            case 1:
                b.AndBits(other);
                for (int32_t n = 1; n <= count; ++n)
                    m[n] = m[n] && sourceBit(n);
                break;
            case 2:
                b.OrBits(other);
                for (int32_t n = 1; n <= count; ++n)
                    m[n] = m[n] || sourceBit(n);
                break;
            case 3:
                b.XorBits(other);
                for (int32_t n = 1; n <= count; ++n)
                    m[n] = m[n] != sourceBit(n);
                break;
            case 4:
                b.NotBits();
                for (int32_t n = 1; n <= count; ++n)
                    m[n] = !m[n];
                break;
            case 5:
                b.SetBits();
                std::fill(m.begin() + 1, m.end(), true);
                break;
            case 6:
                b.ClearBits();
                std::fill(m.begin(), m.end(), false);
                break;
            case 7:
                b.Assign(other);
                m = o;
                break;
            default: {
                // The extra -1 to 1 moves the size across a word edge, and turns size 1 into an
                // empty set.
                int32_t newCount = std::max(0, RandomSize(rng) + Random(-1, 1));
                b.SetBitCount(newCount);
                m.resize(newCount + 1, false);
                break;
            }
            }
            ExpectSame(b, m);
            // An ASSERT inside ExpectSame leaves only that function, so the test has to stop
            // itself before the two sets drift further apart.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(DataBitmap, ANewSetIsEmptyAndWalksFindNothing) {
    TDataBitmap b;
    int32_t v = 0;
    EXPECT_FALSE(b.NextBitSet(v));
    // With a count of 0 there are no numbers, so none is clear either.
    EXPECT_FALSE(b.NextBitClear(v));
    EXPECT_FALSE(b.PriorBitSet(v));
    b.SetBitCount(100);
    EXPECT_EQ(b.TotalBitsSet(), 0);
    EXPECT_FALSE(b.NextBitSet(v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(b.NextBitClear(v));
    EXPECT_EQ(v, 1);
}

TEST(DataBitmap, WalksFindTheSetNumbersInOrder) {
    TDataBitmap b;
    b.SetBitCount(100);
    b.SetBit(3);
    b.SetBit(40);
    int32_t v = 0;
    ASSERT_TRUE(b.NextBitSet(v));
    EXPECT_EQ(v, 3);
    ASSERT_TRUE(b.NextBitSet(v));
    EXPECT_EQ(v, 40);
    EXPECT_FALSE(b.NextBitSet(v));
    EXPECT_EQ(v, 40); // unchanged when nothing is found
    v = 0;
    ASSERT_TRUE(b.NextBitsSet(v, 2));
    EXPECT_EQ(v, 40);
    ASSERT_TRUE(b.PriorBitSet(v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(b.PriorBitSet(v));
    v = 1000; // beyond the count: the search starts at the last number
    ASSERT_TRUE(b.PriorBitSet(v));
    EXPECT_EQ(v, 40);
}

TEST(DataBitmap, AFullSetHasNoClearNumberEvenWithRoomInItsLastWord) {
    // Counts such as 65 leave 63 unused bits in the last word. They are stored as 0 and would look
    // like clear numbers if the search did not mask them.
    for (int32_t count : {1, 63, 64, 65, 100, 128}) {
        SCOPED_TRACE(count);
        TDataBitmap b;
        b.SetBitCount(count);
        b.SetBits();
        EXPECT_EQ(b.TotalBitsSet(), count);
        int32_t v = 0;
        EXPECT_FALSE(b.NextBitClear(v));
        b.ClearBits();
        for (int32_t n = 1; n <= count; ++n)
            b.SetBit(n);
        EXPECT_FALSE(b.NextBitClear(v));
    }
}

TEST(DataBitmap, NumbersDroppedByShrinkingComeBackClear) {
    // 64 to 10 stays in one word and needs only masking; 200 to 70 drops two words and masks the
    // new last one; 129 to 128 drops one word with nothing to mask.
    for (auto [large, small] : {std::pair{64, 10}, std::pair{200, 70}, std::pair{129, 128}}) {
        SCOPED_TRACE(testing::Message() << large << " to " << small);
        TDataBitmap b;
        b.SetBitCount(large);
        b.SetBits();
        b.SetBitCount(small);
        EXPECT_EQ(b.TotalBitsSet(), small);
        b.SetBitCount(large);
        EXPECT_EQ(b.TotalBitsSet(), small);
        int32_t v = small;
        EXPECT_FALSE(b.NextBitSet(v));
    }
}

TEST(DataBitmap, InvertingAnEmptySetSetsExactlyItsNumbers) {
    TDataBitmap b;
    b.SetBitCount(33);
    b.NotBits();
    EXPECT_EQ(b.TotalBitsSet(), 33);
    // 64 numbers still fit the same word, so any bit inverted above 33 would now be counted.
    b.SetBitCount(64);
    EXPECT_EQ(b.TotalBitsSet(), 33);
}

// Numbers outside 1..BitCount, even inside the last word, never get in: they
// would reappear as set when the set grows.
TEST(DataBitmap, NumbersOutsideTheCountAreIgnored) {
    TDataBitmap b;
    b.SetBitCount(33);
    for (int32_t n : {0, -5, 34, 64, 65, 100000})
        b.SetBit(n);
    EXPECT_FALSE(b.BitSet(0));
    EXPECT_EQ(b.TotalBitsSet(), 0);
    b.SetBitCount(100);
    EXPECT_EQ(b.TotalBitsSet(), 0);
    b.SetBits();
    b.ClearBit(0);
    b.ClearBit(101);
    EXPECT_EQ(b.TotalBitsSet(), 100);
}

TEST(DataBitmap, CombiningWithASourceOfAnotherCountKeepsThisCount) {
    TDataBitmap small;
    small.SetBitCount(10);
    small.SetBit(5);
    TDataBitmap large;
    large.SetBitCount(200);
    large.SetBits();

    TDataBitmap a;
    a.Assign(large);
    a.AndBits(small); // numbers beyond the small set count as clear
    EXPECT_EQ(a.TotalBitsSet(), 1);
    EXPECT_TRUE(a.BitSet(5));

    TDataBitmap b;
    b.Assign(small);
    b.OrBits(large); // the large set's numbers above 10 stay out
    EXPECT_EQ(b.TotalBitsSet(), 10);
    b.XorBits(large);
    EXPECT_EQ(b.TotalBitsSet(), 0);
    // Growing exposes numbers 11 to 200; a bit of the large set let in above 10 would show up
    // here.
    b.SetBitCount(200);
    EXPECT_EQ(b.TotalBitsSet(), 0);
}

TEST(DataBitmap, AssignCopiesCountAndNumbers) {
    TDataBitmap source;
    source.SetBitCount(70);
    source.SetBit(1);
    source.SetBit(70);
    TDataBitmap target;
    // The target starts larger and full, so the copy must also remove everything above 70.
    target.SetBitCount(300);
    target.SetBits();
    target.Assign(source);
    EXPECT_EQ(target.BitCount(), 70);
    EXPECT_EQ(ModelOf(target), ModelOf(source));
    target.Assign(target);
    EXPECT_EQ(ModelOf(target), ModelOf(source));
    target.SetBitCount(-3);
    EXPECT_EQ(target.BitCount(), 0);
}

} // namespace
} // namespace velqor
