#pragma once
// Small tools over expression trees for the optimiser, the verifier and the
// SQL engine: mirroring and swapping comparisons, joining conditions with
// AND, structural tests and the first column of a tree.

#include "engine/expr/exp_token.h"

namespace velqor {

// eoGT <-> eoLT, eoGE <-> eoLE; every other operator unchanged.
void MirrorCompareOperator(TExpToken* Token);
// Exchanges the left and right operands; returns the node.
TExpToken* SwapOperands(TExpToken* Token);
// 5 < x becomes x > 5.
void MirrorComparison(TExpToken* Token);
// A and B, under different parents, change places; both parents and both
// parent links are updated.
void ExchangeSubtrees(TExpToken* A, TExpToken* B);
// Tree becomes Condition when nil, else a new AND node (Tree AND Condition).
void AddAndCondition(TExpToken*& Tree, TExpToken* Condition);

// A unary NOT is found (another unary operator ends the search on its
// branch); searches binary and comparison sides and the arguments of
// extended binary and function nodes.
bool ContainsNotOperator(const TExpToken* Token);
// A column node is found anywhere.
bool ReferencesFields(const TExpToken* Token);
// A column node is found outside the aggregate functions.
bool ReferencesNonAggregatedFields(const TExpToken* Token);
bool ContainsConstants(const TExpToken* Token);
bool ContainsTextSearch(const TExpToken* Token);
// An aggregate function is found through unary operands, the sides of
// etBINARY nodes (not etCOMPARE) and the arguments of extended binary nodes
// and non-aggregate functions.
bool ContainsAggregateFunction(const TExpToken* Token);

bool IsAggregateOperator(TExpOperator Operator);

// The first column node from the left, or nil.
TExpToken* FirstFieldToken(TExpToken* Token);

} // namespace velqor
