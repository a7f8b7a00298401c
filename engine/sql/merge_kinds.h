#pragma once
// What the kinds of UNION, INTERSECT and EXCEPT share when their rows are
// matched.

#include <cstddef>

#include "engine/support/shared_enums.h"

namespace velqor {

// Room for any converted non-BLOB value of a merged column.
constexpr size_t MergeValueBufferSize = 1024;

inline bool IsIntersectMerge(TMergeType Type) {
    return Type == mtIntersect || Type == mtIntersectAll;
}

// The kinds that keep one row of equal rows (the ALL forms keep them all).
inline bool IsDistinctMerge(TMergeType Type) {
    return Type == mtUnion || Type == mtIntersect || Type == mtExcept;
}

} // namespace velqor
