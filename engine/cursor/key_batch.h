#pragma once
// Keys with their record slots, gathered up to a bounded number of bytes and
// handed back in key order (equal keys in the order they came). A build that
// inserts a batch at a time goes through the tree from left to right and
// fetches each page once per batch instead of once per key.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

namespace velqor {

class TKeyBatch {
  public:
    // Bytewise: Compare orders the keys as their bytes do (memcmp), which
    // lets the sort compare most pairs by a number taken from the keys.
    explicit TKeyBatch(size_t KeySize, size_t BatchBytes = kBatchBytes, bool Bytewise = false)
        : FKeySize(KeySize), FCapacity(std::max<size_t>(1024, BatchBytes / (KeySize + sizeof(int32_t)))),
          FBytewise(Bytewise) {}

    void Add(const uint8_t* Key, int32_t Slot) {
        // Room for a whole batch at once: growing by steps would copy it.
        if (FSlots.empty() && FKeys.capacity() == 0) {
            FKeys.reserve(FCapacity * FKeySize);
            FSlots.reserve(FCapacity);
        }
        FKeys.insert(FKeys.end(), Key, Key + FKeySize);
        FSlots.push_back(Slot);
    }
    // A key of this batch whose bytes do not order it as Compare does:
    // the batch is sorted by Compare alone.
    void AddedKeyNotBytewise() { FBatchBytewise = false; }
    bool Full() const { return FSlots.size() >= FCapacity; }

    // Each(key, slot) in the order of Compare(a, b) < 0, until it returns
    // false; the batch is empty afterwards. Likely, when given, is an order
    // of the keys (their places as added, each once) taken as it is where
    // each key in it comes strictly after the one before.
    template <class TCompare, class TEach>
    void Drain(TCompare Compare, TEach Each, const std::vector<uint32_t>* Likely = nullptr) {
        const auto before = [&](uint32_t a, uint32_t b) { return Compare(KeyAt(a), KeyAt(b)) < 0; };
        const auto notAfter = [&](uint32_t a, uint32_t b) { return Compare(KeyAt(a), KeyAt(b)) >= 0; };
        std::vector<uint32_t> order;
        if (Likely != nullptr && Likely->size() == FSlots.size() &&
            std::adjacent_find(Likely->begin(), Likely->end(), notAfter) == Likely->end()) {
            order = *Likely;
        } else {
            order.resize(FSlots.size());
            std::iota(order.begin(), order.end(), 0u);
        }
        // Keys that came in order (rows written in their key's order) stay.
        if (!std::is_sorted(order.begin(), order.end(), before)) {
            if (FBytewise && FBatchBytewise)
                SortByPrefix(order);
            else
                std::stable_sort(order.begin(), order.end(), before);
        }
        for (uint32_t i : order)
            if (!Each(KeyAt(i), FSlots[i])) break;
        FKeys.clear();
        FSlots.clear();
        FBatchBytewise = true;
    }

    static constexpr size_t kBatchBytes = size_t(16) << 20;

  private:
    const uint8_t* KeyAt(uint32_t i) const { return &FKeys[size_t(i) * FKeySize]; }

    // Order := the entries by key, equal keys in the order they came. Each
    // entry is sorted by the eight bytes after the prefix all keys share, read
    // as a big-endian number; only entries whose numbers tie are compared
    // by their remaining bytes, and equal keys by their place.
    void SortByPrefix(std::vector<uint32_t>& Order) const {
        const size_t count = FSlots.size();
        size_t shared = FKeySize;
        for (size_t i = 1; i < count && shared > 0; ++i)
            shared = static_cast<size_t>(
                std::mismatch(KeyAt(0), KeyAt(0) + shared, KeyAt(static_cast<uint32_t>(i))).first - KeyAt(0));
        std::vector<std::pair<uint64_t, uint32_t>> keyed(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t number = 0;
            const uint8_t* key = KeyAt(i);
            for (size_t b = shared; b < shared + 8; ++b)
                number = (number << 8) | (b < FKeySize ? key[b] : 0);
            keyed[i] = {number, i};
        }
        const size_t rest = shared + 8 < FKeySize ? FKeySize - shared - 8 : 0;
        SortByNumber(keyed);
        // Entries whose numbers tie, in the order they came: by their
        // remaining bytes, equal keys by their place.
        if (rest > 0) {
            const auto before = [&](const auto& A, const auto& B) {
                const int order =
                    std::memcmp(KeyAt(A.second) + shared + 8, KeyAt(B.second) + shared + 8, rest);
                return order < 0 || (order == 0 && A.second < B.second);
            };
            for (size_t first = 0, end = 0; first < count; first = end) {
                end = first + 1;
                while (end < count && keyed[end].first == keyed[first].first)
                    ++end;
                if (end - first > 1) std::sort(keyed.begin() + first, keyed.begin() + end, before);
            }
        }
        for (size_t i = 0; i < count; ++i)
            Order[i] = keyed[i].second;
    }

    // A stable sort by the numbers, one counting pass per byte (low byte
    // first) that differs between them; equal numbers keep their order.
    static void SortByNumber(std::vector<std::pair<uint64_t, uint32_t>>& Keyed) {
        uint64_t all = ~uint64_t(0), any = 0;
        for (const auto& entry : Keyed) {
            all &= entry.first;
            any |= entry.first;
        }
        const uint64_t varying = all ^ any;
        std::vector<std::pair<uint64_t, uint32_t>> spare(Keyed.size());
        for (int shift = 0; shift < 64; shift += 8) {
            if (((varying >> shift) & 0xff) == 0) continue;
            size_t start[257] = {};
            for (const auto& entry : Keyed)
                ++start[((entry.first >> shift) & 0xff) + 1];
            for (size_t b = 1; b < 257; ++b)
                start[b] += start[b - 1];
            for (const auto& entry : Keyed)
                spare[start[(entry.first >> shift) & 0xff]++] = entry;
            Keyed.swap(spare);
        }
    }

    size_t FKeySize;
    size_t FCapacity;
    std::vector<uint8_t> FKeys;
    std::vector<int32_t> FSlots;
    bool FBytewise;
    bool FBatchBytewise = true;
};

} // namespace velqor
