#pragma once
// The record IDs a table walk has seen, for the question "seen before?" in
// constant time whatever order the IDs come in. Open addressing over int32
// keys with 0 as the empty mark (0 is never a valid record ID): about eight
// bytes per ID.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velqor {

class TRecordIDSet {
  public:
    void Reset(size_t Expected) {
        FSlots.assign(std::bit_ceil(Expected * 2 + 16), 0);
        FCount = 0;
    }
    // False when ID is 0 or already present.
    bool Insert(int32_t ID) {
        if (ID == 0) return false;
        if ((FCount + 1) * 2 > FSlots.size()) Grow();
        size_t at = Home(ID);
        while (FSlots[at] != 0) {
            if (FSlots[at] == ID) return false;
            at = (at + 1) & (FSlots.size() - 1);
        }
        FSlots[at] = ID;
        ++FCount;
        return true;
    }
    bool Contains(int32_t ID) const {
        if (ID == 0 || FSlots.empty()) return false;
        for (size_t at = Home(ID); FSlots[at] != 0; at = (at + 1) & (FSlots.size() - 1))
            if (FSlots[at] == ID) return true;
        return false;
    }

  private:
    size_t Home(int32_t ID) const {
        // Fibonacci hashing spreads runs of consecutive IDs over the table.
        return static_cast<size_t>(
                   (static_cast<uint64_t>(static_cast<uint32_t>(ID)) * 0x9E3779B97F4A7C15ull) >> 32) &
               (FSlots.size() - 1);
    }
    void Grow() {
        std::vector<int32_t> old;
        old.swap(FSlots);
        FSlots.assign(std::max<size_t>(old.size() * 2, 32), 0);
        FCount = 0;
        for (int32_t id : old)
            if (id != 0) Insert(id);
    }

    std::vector<int32_t> FSlots;
    size_t FCount = 0;
};

} // namespace velqor
