#pragma once
// Keys with their record slots, gathered up to a bounded number of bytes and
// handed back in key order (equal keys in the order they came). A build that
// inserts a batch at a time goes through the tree from left to right and
// fetches each page once per batch instead of once per key.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace velqor {

class TKeyBatch {
  public:
    explicit TKeyBatch(size_t KeySize, size_t BatchBytes = kBatchBytes)
        : FKeySize(KeySize), FCapacity(std::max<size_t>(1024, BatchBytes / (KeySize + sizeof(int32_t)))) {}

    void Add(const uint8_t* Key, int32_t Slot) {
        FKeys.insert(FKeys.end(), Key, Key + FKeySize);
        FSlots.push_back(Slot);
    }
    bool Full() const { return FSlots.size() >= FCapacity; }

    // Each(key, slot) in the order of Compare(a, b) < 0, until it returns
    // false; the batch is empty afterwards.
    template <class TCompare, class TEach> void Drain(TCompare Compare, TEach Each) {
        std::vector<uint32_t> order(FSlots.size());
        std::iota(order.begin(), order.end(), 0u);
        const auto before = [&](uint32_t a, uint32_t b) { return Compare(KeyAt(a), KeyAt(b)) < 0; };
        // Keys that came in order (rows written in their key's order) stay.
        if (!std::is_sorted(order.begin(), order.end(), before))
            std::stable_sort(order.begin(), order.end(), before);
        for (uint32_t i : order)
            if (!Each(KeyAt(i), FSlots[i])) break;
        FKeys.clear();
        FSlots.clear();
    }

    static constexpr size_t kBatchBytes = size_t(16) << 20;

  private:
    const uint8_t* KeyAt(uint32_t i) const { return &FKeys[size_t(i) * FKeySize]; }

    size_t FKeySize;
    size_t FCapacity;
    std::vector<uint8_t> FKeys;
    std::vector<int32_t> FSlots;
};

} // namespace velqor
