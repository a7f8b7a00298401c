/*
 * Splits an AND chain into the conditions an index helps with and those left to be tested on each
 * record, then runs the second group. MoveRecordChecks takes the tree apart and rebuilds it as
 * two; TRecordChecks joins the conditions given to Add, compiles them into one filter and runs it
 * in Pass. Pass needs an Add before it, since until then there is neither filter nor cursor.
 */
#include "engine/sql/record_checks.h"

#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/sql/condition_shapes.h"

namespace velqor {

namespace {

bool IsAnd(const TExpToken* Node) {
    return IsAndOr(Node) && Node->TokenOperator == eoAND;
}

// An AND that no index answers as a whole (the costs left it to the records
// of the other side) is one operand.
void Flatten(TExpToken* Node, std::vector<TExpToken*>& Operands, std::vector<TExpToken*>& Joins) {
    if (!IsAnd(Node) || Node->OptimizeLevel == olNone || Node->LeftExpToken == nullptr ||
        Node->RightExpToken == nullptr) {
        Operands.push_back(Node);
        return;
    }
    Joins.push_back(Node);
    Flatten(Node->LeftExpToken, Operands, Joins);
    Flatten(Node->RightExpToken, Operands, Joins);
}

TExpToken* Join(const std::vector<TExpToken*>& Operands) {
    TExpToken* tree = nullptr;
    for (TExpToken* operand : Operands) {
        operand->UpperExpToken = nullptr;
        AddAndCondition(tree, operand);
    }
    return tree;
}

} // namespace

void MoveRecordChecks(TExpToken*& Tree, TExpToken*& Moved) {
    Moved = nullptr;
    if (!IsAnd(Tree) || Tree->OptimizeLevel == olNone) return;
    std::vector<TExpToken*> operands, joins;
    Flatten(Tree, operands, joins);
    std::vector<TExpToken*> kept, moved;
    for (TExpToken* operand : operands)
        (operand->OptimizeLevel == olNone ? moved : kept).push_back(operand);
    // Up to here the chain was only read, so returning leaves Tree whole. For (A AND B) AND C with
    // only B at olNone, kept is A, C and moved is B.
    if (kept.empty() || moved.empty()) return;
    TExpToken* upper = Tree->UpperExpToken;
    for (TExpToken* join : joins) {
        // The operands live on in the new trees, so each old join is cut off from them before it
        // is deleted.
        join->LeftExpToken = join->RightExpToken = nullptr;
        delete join;
    }
    Tree = Join(kept);
    Tree->UpperExpToken = upper;
    Moved = Join(moved);
}

void TRecordChecks::Add(TExpToken* Checks, TDataCursor& Cursor) {
    FTest.reset();
    TExpToken* tree = FTokens.release();
    AddAndCondition(tree, Checks);
    FTokens.reset(tree);
    FCursor = &Cursor;
    FTest = std::make_unique<TCompiledFilter>(tree, Cursor.Layout(), Cursor.Context().ExpressionEngine());
}

void TRecordChecks::Clear() {
    // The test points into the tokens: it goes first.
    FTest.reset();
    FTokens.reset();
    FCursor = nullptr;
}

bool TRecordChecks::Pass(const uint8_t* RecordBuffer) {
    return FCursor->EvaluateRecordFilter(RecordBuffer, 0, nullptr, nullptr, FTest.get(), nullptr);
}

} // namespace velqor
