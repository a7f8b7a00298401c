#pragma once
// Whole-tree tools for expression trees: deep copy, equality, freeing, and
// the lookups the parser and verifier need.

#include "engine/expr/exp_token.h"

#include <memory>
#include <string_view>

namespace velqor {

// Frees the left subtree, the right subtree and every argument, then the
// node, and sets the reference to nil. Nil is accepted. Works without
// recursion, so any depth of tree can be freed.
void FreeExpression(TExpToken*& token);

// A deep copy: every node with all its properties, its value and its source
// position; nil arguments stay nil; nil gives nil.
TExpToken* CloneExpression(const TExpToken* token);

// Both nil, or equal nodes (TExpToken::Compare) with the same subtrees and
// pairwise the same arguments.
bool SameExpression(const TExpToken* a, const TExpToken* b);

// The node that stands last in the source text, for error positions.
const TExpToken* LastPositionedToken(const TExpToken* token);

// SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT, LIST in any letter case; any
// other name eoNOTDEFINED.
TExpOperator AggregateOperatorOfName(std::string_view name);

// Owns a whole tree while it is being built, so that an error frees it.
struct TExpressionDeleter {
    void operator()(TExpToken* token) const { FreeExpression(token); }
};
using TExpTokenPtr = std::unique_ptr<TExpToken, TExpressionDeleter>;

} // namespace velqor
