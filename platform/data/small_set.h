/*
 * Holds the set as one 32-bit mask in which member n is bit n, so each operation is a few bit
 * instructions and the set copies like an integer. Members 0 and 2 give the mask 5; taking away
 * member 2 leaves 1.
 */
#pragma once
// A set of the members of a small enumeration (at most 32 members, numbered
// from 0): field attributes, index options, provider flags.

#include <cstdint>
#include <initializer_list>

namespace velqor {

template <typename E> class TSmallSet {
  public:
    constexpr TSmallSet() = default;
    constexpr TSmallSet(std::initializer_list<E> Members) {
        for (E m : Members)
            Include(m);
    }

    constexpr bool Contains(E Member) const { return (FBits >> Bit(Member)) & 1u; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr TSmallSet& Include(E Member) {
        FBits |= uint32_t{1} << Bit(Member);
        return *this;
    }
    constexpr TSmallSet& Exclude(E Member) {
        FBits &= ~(uint32_t{1} << Bit(Member));
        return *this;
    }
    constexpr TSmallSet operator+(TSmallSet Other) const { return FromBits(FBits | Other.FBits); }
    constexpr TSmallSet operator-(TSmallSet Other) const { return FromBits(FBits & ~Other.FBits); }
    constexpr TSmallSet operator*(TSmallSet Other) const { return FromBits(FBits & Other.FBits); }
    // Compares the masks, so the order and repetition of members in an initializer list make no
    // difference.
    constexpr bool operator==(const TSmallSet&) const = default;

  private:
    // The result is used as a shift count and must stay below 32; a larger one is undefined
    // behaviour.
    static constexpr uint32_t Bit(E Member) { return static_cast<uint32_t>(Member); }
    static constexpr TSmallSet FromBits(uint32_t Bits) {
        TSmallSet s;
        s.FBits = Bits;
        return s;
    }

    uint32_t FBits = 0;
};

} // namespace velqor
