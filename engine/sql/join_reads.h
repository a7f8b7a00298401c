#pragma once
// How many rows a join order reads: the driver's rows as its filters leave
// them, and for each join the rows of its target that every row reaching it
// reads. A join that an index serves reads the keys its condition selects:
// the join filter is built for a few rows of its source (its first and last
// visible ones) and the target's optimiser counts the keys in the ranges it
// makes, a few page reads each. The estimate only ranks orders.

namespace velqor {

class TJoin;
class TSourceTable;

// Rows of the target one row of the join's source reads.
double JoinProbeReads(TJoin& Join);
// Rows read from the driver down its join tree, as the joins now stand.
// The tables' current rows are left as they were.
double EstimatedJoinReads(TSourceTable& Driver);

} // namespace velqor
