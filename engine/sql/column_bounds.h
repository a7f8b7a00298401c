#pragma once
// Bounds of one column joined by AND (x >= a, x > a, x <= b, x < b, x = a,
// x BETWEEN a AND b): brought side by side in the WHERE clause, so that one
// filter takes them, and in a filter's rewritten condition merged into one
// key range, so that the index is read once over the keys they leave
// instead of once per bound.

#include "engine/expr/exp_token.h"

namespace velqor {

// The column of a bound: a comparison of a column with a side without
// columns, or a BETWEEN of a column; nil for anything else.
TExpToken* BoundColumn(const TExpToken* Node);

// Column BETWEEN Low AND High, a new node that takes the three operands,
// at the source position of Position.
TExpToken* MakeBetween(TExpToken* Column, TExpToken* Low, TExpToken* High, const TExpToken* Position);

// In every AND chain of a rewritten condition (constants already in their
// column's type), the bounds of one column become one: the tightest lower
// and upper bound as one BETWEEN, or the one comparison left. A strict
// bound takes part when its column's type has a next value (integers,
// dates, times); a NULL, invalid or differently typed constant, text other
// than one >= with one <=, and any other type leave the bounds as they are.
// The records that pass are the same either way.
void MergeColumnBounds(TExpToken*& Tree);

} // namespace velqor
