/*
 * Keeps non-overlapping byte ranges sorted by start, so one position search serves every
 * operation. Adding needs to look only at the neighbours of that position, while removing and
 * narrowing need a lock that starts exactly there. The operations on several bytes check their
 * whole request before they change the list, so a refusal leaves it as it was.
 */
#include "engine/storage/byte_lock_list.h"

#include <algorithm>
#include <limits>

namespace velqor {

TByteLockList::TRanges::iterator TByteLockList::FirstFrom(int64_t offset) {
    // Locks taken in record order come at the front or the back.
    if (FLocks.empty() || FLocks.back().Start < offset) return FLocks.end();
    if (FLocks.front().Start >= offset) return FLocks.begin();
    return std::lower_bound(FLocks.begin(), FLocks.end(), offset,
                            [](const TRange& r, int64_t start) { return r.Start < start; });
}

bool TByteLockList::Add(int64_t offset, int64_t length) {
    // Compared by subtraction because offset + length could overflow; a one-byte lock at the
    // largest offset still passes.
    if (offset < 0 || length < 1 || length - 1 > std::numeric_limits<int64_t>::max() - offset) return false;
    const int64_t end = offset + (length - 1);
    const auto next = FirstFrom(offset);
    if (next != FLocks.end() && next->Start <= end) return false;
    // The lock before may reach into the range: with 10..14 held, adding byte 14 fails here.
    if (next != FLocks.begin() && std::prev(next)->End >= offset) return false;
    FLocks.insert(next, TRange{offset, end});
    return true;
}

int64_t TByteLockList::Remove(int64_t offset) {
    const auto it = FirstFrom(offset);
    if (it == FLocks.end() || it->Start != offset) return -1;
    const int64_t length = it->End - it->Start + 1;
    FLocks.erase(it);
    return length;
}

bool TByteLockList::RemoveBytes(const std::vector<int64_t>& offsets, std::vector<TByteSpan>& spans) {
    spans.clear();
    if (offsets.empty()) return false;
    const auto first = FirstFrom(offsets.front());
    auto last = first;
    size_t found = 0;
    bool spanOpen = false;
    // This pass only reads. With bytes 5, 6, 7 and 9 locked, removing 5, 6 and 9 gives spans 5..6
    // and 9..9; were 7 not locked, one span 5..9. A repeated offset finds no second lock and
    // fails.
    for (; last != FLocks.end() && found < offsets.size(); ++last) {
        if (last->Start > offsets[found]) break; // not held, or not in order
        if (last->Start < offsets[found]) {
            spanOpen = false; // a lock that stays lies between
            continue;
        }
        if (last->End != last->Start) break;
        if (spanOpen)
            spans.back().Last = last->Start;
        else
            spans.push_back(TByteSpan{last->Start, last->Start});
        spanOpen = true;
        ++found;
    }
    if (found != offsets.size()) {
        spans.clear();
        return false;
    }
    // The locks that stay between first and last close up.
    auto kept = first;
    found = 0;
    for (auto it = first; it != last; ++it) {
        if (found < offsets.size() && it->Start == offsets[found]) {
            ++found;
            continue;
        }
        *kept++ = *it;
    }
    FLocks.erase(kept, last);
    return true;
}

int64_t TByteLockList::Narrow(int64_t offset, const std::vector<int64_t>& keep) {
    const auto it = FirstFrom(offset);
    if (it == FLocks.end() || it->Start != offset || keep.empty()) return -1;
    // Read before the erase below, which invalidates the iterator.
    const int64_t end = it->End;
    if (keep.front() < offset || keep.back() > end) return -1;
    for (size_t k = 1; k < keep.size(); ++k)
        if (keep[k] <= keep[k - 1]) return -1;
    std::vector<TRange> bytes;
    bytes.reserve(keep.size());
    for (int64_t b : keep)
        bytes.push_back(TRange{b, b});
    // The new locks lie within the old range, so inserting them in its place keeps the order.
    FLocks.insert(FLocks.erase(it), bytes.begin(), bytes.end());
    return end;
}

} // namespace velqor
