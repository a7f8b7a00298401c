#pragma once
// A set of the numbers 1 to BitCount: the free handles of handle tables, the
// lock sets of a shared table, and the record sets that filters combine and
// cursors walk in order.
//
// Number n is bit (n - 1) mod 64 of word (n - 1) / 64. Searches go a word at
// a time, so walks over sparse or dense sets are cheap. The words never
// shrink while the set lives, so a set resized down and up again keeps its
// memory; every bit above BitCount is kept clear.

#include <cstdint>
#include <vector>

namespace velqor {

class TDataBitmap {
  public:
    int32_t BitCount() const { return FBitCount; }
    // Resizes: numbers that stop being valid are cleared, numbers that become
    // valid start clear. A negative count is taken as 0.
    void SetBitCount(int32_t Value);

    // Numbers outside 1..BitCount test as clear and are ignored by SetBit and
    // ClearBit.
    bool BitSet(int32_t Value) const;
    void SetBit(int32_t Value);
    void ClearBit(int32_t Value);

    int32_t TotalBitsSet() const;

    // From the number after Value (the first when Value is 0), the NumBits-th
    // set number upward: Value becomes it and the result is true; false, with
    // Value unchanged, when there are not that many.
    bool NextBitSet(int32_t& Value) const { return NextBitsSet(Value, 1); }
    bool NextBitsSet(int32_t& Value, int32_t NumBits) const;

    // The same downward from the number before Value; a Value above BitCount
    // starts at BitCount.
    bool PriorBitSet(int32_t& Value) const { return PriorBitsSet(Value, 1); }
    bool PriorBitsSet(int32_t& Value, int32_t NumBits) const;

    // The same as NextBitsSet for clear numbers up to BitCount.
    bool NextBitClear(int32_t& Value) const { return NextBitsClear(Value, 1); }
    bool NextBitsClear(int32_t& Value, int32_t NumBits) const;

    // Combine with Source number by number. A number beyond Source's count
    // counts as clear in Source; the result keeps this set's count.
    void AndBits(const TDataBitmap& Source);
    void OrBits(const TDataBitmap& Source);
    void XorBits(const TDataBitmap& Source);

    void NotBits();
    void ClearBits();
    void SetBits();
    // Takes Source's count and bits.
    void Assign(const TDataBitmap& Source);

  private:
    using Word = uint64_t;
    static constexpr int32_t kWordBits = 64;

    Word SourceWord(const TDataBitmap& Source, int32_t Index) const;
    void ClearAboveCount();

    std::vector<Word> FBitmap; // at least FNumOfWords words; never shrinks
    int32_t FBitCount = 0;
    int32_t FNumOfWords = 0;
};

} // namespace velqor
