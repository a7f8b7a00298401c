#pragma once
// TKeyRangeSet: the key ranges of a condition on the first field of one
// index: the union of Include less the union of Exclude, or with Complement
// every live record but those.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/cursor/cursor_limits.h"

namespace velqor {

struct TKeyRangeSet {
    // The keys lie in the lists themselves, so that a set cleared and filled
    // again (a filter's, evaluated for every row of a join) keeps its memory.
    using TRangeKey = std::array<uint8_t, MaxKeyBufferSize>;
    using TKeyRangeList = std::vector<std::pair<TRangeKey, TRangeKey>>;

    TKeyRangeList Include;
    TKeyRangeList Exclude;
    bool Complement = false;
    void Clear() {
        Include.clear();
        Exclude.clear();
        Complement = false;
    }
};

} // namespace velqor
