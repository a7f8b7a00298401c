#pragma once
// What a join order costs, in record reads: the driver's rows as its
// filters leave them, and for each join what every row reaching it costs:
// a descent of the target's index, then the keys its condition selects,
// read as records (a key range) or scanned into a bit set that meets the
// target's filters (a join filter). The join filter is built for a few
// rows of its source (its first and last visible ones) and the target's
// optimiser counts the keys in the ranges it makes, a few page reads each.
// The estimate only ranks orders.

namespace velqor {

class TJoin;
class TSourceTable;

// What one row of the join's source reads of the target.
struct TJoinProbe {
    double Rows;   // keys selected, or the target's filtered records
    bool ByIndex;  // an index serves the condition
    bool KeyRange; // read as a key range per row
};
TJoinProbe JoinProbe(TJoin& Join);
// The cost of reading from the driver down its join tree, as the joins now
// stand. The tables' current rows are left as they were.
double EstimatedJoinCost(TSourceTable& Driver);
// Puts the inner joins of every table of the tree in the order of the rows
// they let through per source row, fewest first, so that a row that one
// join refuses costs the others nothing. Joins whose conditions reach into
// each other's tables keep their order. The tables' current rows are left
// as they were.
void OrderSiblingJoins(TSourceTable& Driver);

} // namespace velqor
