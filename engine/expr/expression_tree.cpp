/*
 * Copies, compares and frees whole expression trees, and answers two small lookups. A node owns
 * its left, right and argument children, while UpperExpToken only points back and is never
 * followed here. Cloning holds each unfinished node in a TExpTokenPtr, so a failure part-way hands
 * it to FreeExpression. Only freeing works from a heap-held list; cloning, comparing and the
 * position search recurse, so their stack use grows with the depth of the tree.
 */
#include "engine/expr/expression_tree.h"

#include "engine/expr/expression_names.h"

#include <vector>

namespace velqor {

void FreeExpression(TExpToken*& token) {
    std::vector<TExpToken*> pending;
    if (token != nullptr) pending.push_back(token);
    token = nullptr;
    while (!pending.empty()) {
        TExpToken* node = pending.back();
        pending.pop_back();
        // Children are queued before the delete, because the node's links are gone after it.
        if (node->LeftExpToken != nullptr) pending.push_back(node->LeftExpToken);
        if (node->RightExpToken != nullptr) pending.push_back(node->RightExpToken);
        for (TExpToken* arg : node->ArgumentExpTokens)
            if (arg != nullptr) pending.push_back(arg);
        delete node;
    }
}

namespace {

TExpToken* CloneInto(const TExpToken* source, TExpToken* upper) {
    if (source == nullptr) return nullptr;
    TExpTokenPtr copy(new TExpToken);
    copy->Copy(*source);
    copy->Line = source->Line;
    copy->Column = source->Column;
    // The copy's children are not yet its own: clear them before cloning so
    // that a failure part-way frees only what was cloned.
    copy->LeftExpToken = nullptr;
    copy->RightExpToken = nullptr;
    copy->ArgumentExpTokens.assign(source->ArgumentExpTokens.size(), nullptr);
    // The copy hangs under its own parent; a cloned root under none.
    copy->UpperExpToken = upper;
    copy->LeftExpToken = CloneInto(source->LeftExpToken, copy.get());
    copy->RightExpToken = CloneInto(source->RightExpToken, copy.get());
    for (size_t i = 0; i < source->ArgumentExpTokens.size(); ++i)
        copy->ArgumentExpTokens[i] = CloneInto(source->ArgumentExpTokens[i], copy.get());
    return copy.release();
}

} // namespace

TExpToken* CloneExpression(const TExpToken* token) {
    return CloneInto(token, nullptr);
}

bool SameExpression(const TExpToken* a, const TExpToken* b) {
    if (a == nullptr || b == nullptr) return a == b;
    // Operand order counts: a = 1 and 1 = a already differ in their left subtrees.
    if (!SameExpression(a->LeftExpToken, b->LeftExpToken)) return false;
    if (!SameExpression(a->RightExpToken, b->RightExpToken)) return false;
    if (a->ArgumentExpTokens.size() != b->ArgumentExpTokens.size()) return false;
    for (size_t i = 0; i < a->ArgumentExpTokens.size(); ++i)
        if (!SameExpression(a->ArgumentExpTokens[i], b->ArgumentExpTokens[i])) return false;
    return a->Compare(*b);
}

const TExpToken* LastPositionedToken(const TExpToken* token) {
    if (token == nullptr) return nullptr;
    switch (token->TokenType) {
    case etUNARY:
        return token->LeftExpToken != nullptr ? LastPositionedToken(token->LeftExpToken) : token;
    case etBINARY:
    case etCOMPARE: {
        const TExpToken* left = LastPositionedToken(token->LeftExpToken);
        const TExpToken* right = LastPositionedToken(token->RightExpToken);
        if (left == nullptr) return right != nullptr ? right : token;
        if (right == nullptr) return left;
        if (left->Line != right->Line) return left->Line > right->Line ? left : right;
        return left->Column > right->Column ? left : right;
    }
    // Functions and extended predicates answer themselves, even when their arguments stand later
    // in the text.
    default:
        return token;
    }
}

TExpOperator AggregateOperatorOfName(std::string_view name) {
    static constexpr struct {
        std::string_view Name;
        TExpOperator Operator;
    } kAggregates[] = {
        {"SUM", eoSUM}, {"RUNSUM", eoRUNSUM}, {"AVG", eoAVG},     {"STDDEV", eoSTDDEV},
        {"MIN", eoMIN}, {"MAX", eoMAX},       {"COUNT", eoCOUNT}, {"LIST", eoLIST},
    };
    // Whole names are matched, so SUMS falls through to eoNOTDEFINED, the answer for a name that
    // is no aggregate.
    for (const auto& a : kAggregates)
        if (SameExpressionName(name, a.Name)) return a.Operator;
    return eoNOTDEFINED;
}

} // namespace velqor
