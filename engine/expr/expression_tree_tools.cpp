/*
 * Rewrites expression trees in place and answers questions about what a tree contains. The
 * rewrites change operators or links and free nothing; AddAndCondition alone makes a node, which
 * then belongs to the tree. The searches stop at the first hit. Some visit every child through
 * AnyNode, while ContainsNotOperator and ContainsAggregateFunction choose the children by node
 * kind, so the two groups do not look at the same parts of a tree.
 */
#include "engine/expr/expression_tree_tools.h"

#include <utility>

namespace velqor {

void MirrorCompareOperator(TExpToken* Token) {
    if (Token == nullptr) return;
    switch (Token->TokenOperator) {
    case eoGT:
        Token->TokenOperator = eoLT;
        break;
    case eoLT:
        Token->TokenOperator = eoGT;
        break;
    case eoGE:
        Token->TokenOperator = eoLE;
        break;
    case eoLE:
        Token->TokenOperator = eoGE;
        break;
    default:
        break;
    }
}

TExpToken* SwapOperands(TExpToken* Token) {
    if (Token != nullptr) std::swap(Token->LeftExpToken, Token->RightExpToken);
    return Token;
}

// For 5 < x the first step gives 5 > x and the second x > 5; either step alone would change the
// result. Equality keeps its operator and only swaps its sides.
void MirrorComparison(TExpToken* Token) {
    MirrorCompareOperator(Token);
    SwapOperands(Token);
}

namespace {

// The parent's slot that holds child, or nil.
TExpToken** SlotOf(TExpToken* parent, TExpToken* child) {
    if (parent == nullptr) return nullptr;
    if (parent->LeftExpToken == child) return &parent->LeftExpToken;
    if (parent->RightExpToken == child) return &parent->RightExpToken;
    for (TExpToken*& a : parent->ArgumentExpTokens)
        if (a == child) return &a;
    return nullptr;
}

} // namespace

void ExchangeSubtrees(TExpToken* A, TExpToken* B) {
    if (A == nullptr || B == nullptr || A == B) return;
    TExpToken* parentA = A->UpperExpToken;
    TExpToken* parentB = B->UpperExpToken;
    // Both slots are found before either is written, so a failed lookup leaves both trees
    // untouched. A root has no parent and so no slot, and is not exchanged.
    TExpToken** slotA = SlotOf(parentA, A);
    TExpToken** slotB = SlotOf(parentB, B);
    if (slotA == nullptr || slotB == nullptr) return;
    *slotA = B;
    *slotB = A;
    A->UpperExpToken = parentB;
    B->UpperExpToken = parentA;
}

// Both trees pass to the new node, so the caller keeps hold of Tree alone. With a = 1 in Tree and
// b = 2 as Condition, Tree becomes a = 1 AND b = 2; the next call puts that whole tree on the left
// of another AND.
void AddAndCondition(TExpToken*& Tree, TExpToken* Condition) {
    if (Tree == nullptr) {
        Tree = Condition;
        return;
    }
    auto* node = new TExpToken;
    node->TokenLiteral = "AND";
    node->TokenType = etBINARY;
    node->TokenOperator = eoAND;
    node->DataType = dtBoolean;
    node->SetDataSize(2);
    node->LeftExpToken = Tree;
    node->RightExpToken = Condition;
    Tree->UpperExpToken = node;
    if (Condition != nullptr) Condition->UpperExpToken = node;
    Tree = node;
}

bool IsAggregateOperator(TExpOperator op) {
    switch (op) {
    case eoSUM:
    case eoRUNSUM:
    case eoCOUNT:
    case eoMIN:
    case eoMAX:
    case eoAVG:
    case eoSTDDEV:
    case eoLIST:
        return true;
    default:
        return false;
    }
}

namespace {

bool IsAggregateToken(const TExpToken* t) {
    return t->TokenType == etFUNC && IsAggregateOperator(t->TokenOperator);
}

// Whether any node, searched through every child, passes the test; an
// aggregate's insides are skipped when asked.
template <typename Test> bool AnyNode(const TExpToken* t, const Test& test, bool skipAggregates) {
    if (t == nullptr) return false;
    // The test comes before the skip, so an aggregate node can itself match; only what lies inside
    // it is left out.
    if (test(t)) return true;
    if (skipAggregates && IsAggregateToken(t)) return false;
    if (AnyNode(t->LeftExpToken, test, skipAggregates) || AnyNode(t->RightExpToken, test, skipAggregates))
        return true;
    for (const TExpToken* a : t->ArgumentExpTokens)
        if (AnyNode(a, test, skipAggregates)) return true;
    return false;
}

} // namespace

bool ContainsNotOperator(const TExpToken* t) {
    if (t == nullptr) return false;
    switch (t->TokenType) {
    case etUNARY:
        return t->TokenOperator == eoNOT;
    case etBINARY:
    case etCOMPARE:
        return ContainsNotOperator(t->LeftExpToken) || ContainsNotOperator(t->RightExpToken);
    case etEXTBINARY:
    case etFUNC:
        for (const TExpToken* a : t->ArgumentExpTokens)
            if (ContainsNotOperator(a)) return true;
        return false;
    default:
        return false;
    }
}

bool ReferencesFields(const TExpToken* t) {
    return AnyNode(
        t, [](const TExpToken* n) { return n->TokenType == etFIELD; }, false);
}

// SUM(a) + 1 gives false, and SUM(a) + b gives true through b.
bool ReferencesNonAggregatedFields(const TExpToken* t) {
    return AnyNode(
        t, [](const TExpToken* n) { return n->TokenType == etFIELD; }, true);
}

bool ContainsConstants(const TExpToken* t) {
    return AnyNode(
        t, [](const TExpToken* n) { return n->TokenType == etCONST; }, false);
}

bool ContainsTextSearch(const TExpToken* t) {
    return AnyNode(
        t, [](const TExpToken* n) { return n->TokenType == etFUNC && n->TokenOperator == eoTEXTSEARCH; },
        false);
}

bool ContainsAggregateFunction(const TExpToken* t) {
    if (t == nullptr) return false;
    if (IsAggregateToken(t)) return true;
    switch (t->TokenType) {
    case etUNARY:
        return ContainsAggregateFunction(t->LeftExpToken);
    case etBINARY:
        return ContainsAggregateFunction(t->LeftExpToken) || ContainsAggregateFunction(t->RightExpToken);
    case etEXTBINARY:
    case etFUNC:
        for (const TExpToken* a : t->ArgumentExpTokens)
            if (ContainsAggregateFunction(a)) return true;
        return false;
    default:
        return false;
    }
}

// Goes depth first, the node before its children and the operands before the arguments: in
// UPPER(b) = a the left side is searched to its end and gives b. The result points into the tree
// and is not a copy.
TExpToken* FirstFieldToken(TExpToken* t) {
    if (t == nullptr) return nullptr;
    if (t->TokenType == etFIELD) return t;
    if (TExpToken* f = FirstFieldToken(t->LeftExpToken)) return f;
    if (TExpToken* f = FirstFieldToken(t->RightExpToken)) return f;
    for (TExpToken* a : t->ArgumentExpTokens)
        if (TExpToken* f = FirstFieldToken(a)) return f;
    return nullptr;
}

} // namespace velqor
