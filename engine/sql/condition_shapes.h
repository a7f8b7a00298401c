#pragma once
// Small shape tests and edits of SQL conditions shared by the WHERE split,
// the join conditions and their reduction: comparisons, AND and OR, the
// table a side belongs to, and taking a part out of a condition tree.

#include "engine/expr/exp_token.h"

namespace velqor {

class TSourceTable;

// EQ, NE, GT, LT, GE, LE as a plain or a rewritten text comparison.
bool IsComparison(const TExpToken* Node);
bool IsAndOr(const TExpToken* Node);
// An AND anywhere in the tree: where a filter's costs choose between its sides.
bool ContainsAnd(const TExpToken* Node);
// 5 < x becomes x > 5, written so in plan texts too.
void MirrorWrittenComparison(TExpToken* Node);
// The source table of the first column node of the subtree; nil when it
// has none, or its first column is a value of another query.
TSourceTable* SourceTableOf(const TExpToken* Node);
// Takes the node out of its parent's slot (the slot becomes nil).
TExpToken* DetachNode(TExpToken*& Slot);
// After parts of an AND or OR left the tree: with both operands gone the
// node is freed and true returned; with one gone the node is replaced by
// the other operand.
bool KeepRemainingOperand(TExpToken*& Node, bool LeftMoved, bool RightMoved);

} // namespace velqor
