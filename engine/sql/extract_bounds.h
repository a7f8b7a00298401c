#pragma once
// A part of a DATE column compared with a constant: EXTRACT(YEAR FROM d) = n
// holds only on the days of year n, and EXTRACT(MONTH FROM d) = m beside
// EXTRACT(YEAR FROM d) = n in one AND chain only on the days of that month.
// Those days are ANDed beside the comparison as a BETWEEN of d, so that d's
// index reads the keys of the days that can pass instead of every record;
// the comparison itself stays and is still checked on each record.

#include "engine/expr/exp_token.h"

namespace velqor {

// In every AND chain of a rewritten condition (constants already placed),
// and in the operands of its ORs, adds the range of days of each such
// comparison. A NULL or non-integer constant, a year or month out of the
// calendar, other parts, other operators and other column types add
// nothing. The records that pass are the same either way.
void AddExtractBounds(TExpToken*& Tree);

} // namespace velqor
