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
    if (offset < 0 || length < 1 || length - 1 > std::numeric_limits<int64_t>::max() - offset) return false;
    const int64_t end = offset + (length - 1);
    const auto next = FirstFrom(offset);
    if (next != FLocks.end() && next->Start <= end) return false;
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

bool TByteLockList::RemoveRun(int64_t offset, int64_t count) {
    const auto first = FirstFrom(offset);
    auto last = first;
    int64_t found = 0;
    for (; last != FLocks.end() && found < count && last->Start == offset + found && last->End == last->Start;
         ++last)
        ++found;
    if (found != count) return false;
    FLocks.erase(first, last);
    return true;
}

} // namespace velqor
