#include "engine/support/data_bitmap.h"

#include <algorithm>
#include <bit>

namespace velqor {
namespace {

// Set bits of a word. Written out rather than std::popcount, which without
// a popcount instruction in the target becomes a library call per word; this
// form inlines and lets whole-bitmap loops vectorise.
inline int32_t CountBits(uint64_t word) {
    word -= (word >> 1) & 0x5555555555555555u;
    word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
    word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<int32_t>((word * 0x0101010101010101u) >> 56);
}

// Set bits of the words, with the processor's popcount instruction where it
// has one: the build targets processors without it, and whole-bitmap counts
// lie on the filter path of every query.
__attribute__((target("popcnt"))) int32_t CountWordsWithInstruction(const uint64_t* words, int32_t count) {
    int32_t total = 0;
    for (int32_t w = 0; w < count; ++w)
        total += __builtin_popcountll(words[w]);
    return total;
}

int32_t CountWords(const uint64_t* words, int32_t count) {
    static const bool hasInstruction = __builtin_cpu_supports("popcnt");
    if (hasInstruction) return CountWordsWithInstruction(words, count);
    int32_t total = 0;
    for (int32_t w = 0; w < count; ++w)
        total += CountBits(words[w]);
    return total;
}

// Position of the k-th (from 1) set bit of the word counting from the
// lowest; the word holds at least k set bits.
int NthLowestSetBit(uint64_t word, int32_t k) {
    for (int32_t i = 1; i < k; ++i)
        word &= word - 1;
    return std::countr_zero(word);
}

// The same counting from the highest.
int NthHighestSetBit(uint64_t word, int32_t k) {
    for (int32_t i = 1; i < k; ++i)
        word &= ~(uint64_t{1} << (63 - std::countl_zero(word)));
    return 63 - std::countl_zero(word);
}

// The numBits-th set bit upward from bit index start of the words wordAt(0)
// .. wordAt(numWords - 1), as a number; zero words are skipped whole.
template <typename WordAt>
bool FindUp(WordAt wordAt, int32_t numWords, int32_t start, int32_t numBits, int32_t& Value) {
    int32_t w = start / 64;
    uint64_t word = wordAt(w) & (~uint64_t{0} << (start % 64));
    for (;;) {
        if (word != 0) {
            if (numBits == 1) {
                Value = w * 64 + std::countr_zero(word) + 1;
                return true;
            }
            int32_t count = std::popcount(word);
            if (count >= numBits) {
                Value = w * 64 + NthLowestSetBit(word, numBits) + 1;
                return true;
            }
            numBits -= count;
        }
        if (++w >= numWords) return false;
        word = wordAt(w);
    }
}

} // namespace

void TDataBitmap::SetBitCount(int32_t Value) {
    if (Value < 0) Value = 0;
    if (Value == FBitCount) return;
    int32_t words = static_cast<int32_t>((static_cast<int64_t>(Value) + kWordBits - 1) / kWordBits);
    if (FBitmap.size() < static_cast<size_t>(words)) FBitmap.resize(words, 0);
    bool shrinking = Value < FBitCount;
    int32_t oldWords = FNumOfWords;
    FBitCount = Value;
    FNumOfWords = words;
    if (shrinking) {
        std::fill(FBitmap.begin() + words, FBitmap.begin() + oldWords, 0);
        ClearAboveCount();
    }
}

// Clears the bits of the last word above the count.
void TDataBitmap::ClearAboveCount() {
    int edge = FBitCount % kWordBits;
    if (edge != 0) FBitmap[FNumOfWords - 1] &= (Word{1} << edge) - 1;
}

bool TDataBitmap::BitSet(int32_t Value) const {
    if (Value < 1 || Value > FBitCount) return false;
    int32_t i = Value - 1;
    return (FBitmap[i / kWordBits] >> (i % kWordBits)) & 1;
}

void TDataBitmap::SetBit(int32_t Value) {
    if (Value < 1 || Value > FBitCount) return;
    int32_t i = Value - 1;
    FBitmap[i / kWordBits] |= Word{1} << (i % kWordBits);
}

void TDataBitmap::ClearBit(int32_t Value) {
    if (Value < 1 || Value > FBitCount) return;
    int32_t i = Value - 1;
    FBitmap[i / kWordBits] &= ~(Word{1} << (i % kWordBits));
}

int32_t TDataBitmap::TotalBitsSet() const {
    return CountWords(FBitmap.data(), FNumOfWords);
}

bool TDataBitmap::NextBitsSet(int32_t& Value, int32_t NumBits) const {
    if (NumBits < 1) return false;
    // Number Value + 1 is bit index Value.
    int32_t start = std::max(Value, 0);
    if (start >= FBitCount) return false;
    const Word* words = FBitmap.data();
    return FindUp([words](int32_t w) { return words[w]; }, FNumOfWords, start, NumBits, Value);
}

bool TDataBitmap::NextBitsClear(int32_t& Value, int32_t NumBits) const {
    if (NumBits < 1) return false;
    int32_t start = std::max(Value, 0);
    if (start >= FBitCount) return false;
    // Clear bits are the set bits of the inverted words, less those above the count.
    const Word* words = FBitmap.data();
    const int32_t last = FNumOfWords - 1;
    const int edge = FBitCount % kWordBits;
    const Word lastMask = edge == 0 ? ~Word{0} : (Word{1} << edge) - 1;
    return FindUp([=](int32_t w) { return w == last ? ~words[w] & lastMask : ~words[w]; }, FNumOfWords, start,
                  NumBits, Value);
}

bool TDataBitmap::PriorBitsSet(int32_t& Value, int32_t NumBits) const {
    if (NumBits < 1) return false;
    int64_t first = std::min<int64_t>(static_cast<int64_t>(Value) - 1, FBitCount);
    if (first < 1) return false;
    int32_t index = static_cast<int32_t>(first - 1);
    int32_t w = index / kWordBits;
    int top = index % kWordBits;
    Word word = FBitmap[w] & (top == kWordBits - 1 ? ~Word{0} : (Word{1} << (top + 1)) - 1);
    for (;;) {
        if (word != 0) {
            int32_t count = NumBits == 1 ? 1 : std::popcount(word);
            if (count >= NumBits) {
                Value = w * kWordBits + NthHighestSetBit(word, NumBits) + 1;
                return true;
            }
            NumBits -= count;
        }
        if (w == 0) return false;
        word = FBitmap[--w];
    }
}

TDataBitmap::Word TDataBitmap::SourceWord(const TDataBitmap& Source, int32_t Index) const {
    return Index < Source.FNumOfWords ? Source.FBitmap[Index] : 0;
}

// The words both bitmaps hold are combined in a plain loop the compiler
// vectorises; past the source's end its words count as zero.
void TDataBitmap::AndBits(const TDataBitmap& Source) {
    const int32_t shared = std::min(FNumOfWords, Source.FNumOfWords);
    Word* words = FBitmap.data();
    const Word* source = Source.FBitmap.data();
    for (int32_t w = 0; w < shared; ++w)
        words[w] &= source[w];
    std::fill(words + shared, words + std::max(shared, FNumOfWords), 0);
}

void TDataBitmap::OrBits(const TDataBitmap& Source) {
    const int32_t shared = std::min(FNumOfWords, Source.FNumOfWords);
    Word* words = FBitmap.data();
    const Word* source = Source.FBitmap.data();
    for (int32_t w = 0; w < shared; ++w)
        words[w] |= source[w];
    if (FNumOfWords > 0) ClearAboveCount();
}

void TDataBitmap::XorBits(const TDataBitmap& Source) {
    for (int32_t w = 0; w < FNumOfWords; ++w)
        FBitmap[w] ^= SourceWord(Source, w);
    if (FNumOfWords > 0) ClearAboveCount();
}

void TDataBitmap::NotBits() {
    for (int32_t w = 0; w < FNumOfWords; ++w)
        FBitmap[w] = ~FBitmap[w];
    if (FNumOfWords > 0) ClearAboveCount();
}

void TDataBitmap::ClearBits() {
    std::fill(FBitmap.begin(), FBitmap.begin() + FNumOfWords, 0);
}

void TDataBitmap::SetBits() {
    std::fill(FBitmap.begin(), FBitmap.begin() + FNumOfWords, ~Word{0});
    if (FNumOfWords > 0) ClearAboveCount();
}

void TDataBitmap::Assign(const TDataBitmap& Source) {
    if (&Source == this) return;
    SetBitCount(Source.FBitCount);
    std::copy(Source.FBitmap.begin(), Source.FBitmap.begin() + FNumOfWords, FBitmap.begin());
}

} // namespace velqor
