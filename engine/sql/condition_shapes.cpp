/*
 * Classifies nodes of SQL condition trees and edits those trees in place, keeping child slots and
 * UpperExpToken links in step. A part is first detached from its slot, then the AND or OR it left
 * is collapsed around what remains.
 */
#include "engine/sql/condition_shapes.h"

#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/sql/source_table.h"

namespace velqor {

bool IsComparison(const TExpToken* Node) {
    // The range test relies on the six comparison operators being contiguous in the enumeration,
    // from eoEQ to eoLE.
    return Node != nullptr && (Node->TokenType == etBINARY || Node->TokenType == etCOMPARE) &&
           Node->TokenOperator >= eoEQ && Node->TokenOperator <= eoLE;
}

bool IsAndOr(const TExpToken* Node) {
    return Node != nullptr && Node->TokenType == etBINARY &&
           (Node->TokenOperator == eoAND || Node->TokenOperator == eoOR);
}

bool ContainsAnd(const TExpToken* Node) {
    if (Node == nullptr) return false;
    if ((Node->TokenType == etBINARY || Node->TokenType == etCOMPARE) && Node->TokenOperator == eoAND)
        return true;
    if (ContainsAnd(Node->LeftExpToken) || ContainsAnd(Node->RightExpToken)) return true;
    for (const TExpToken* argument : Node->ArgumentExpTokens)
        if (ContainsAnd(argument)) return true;
    return false;
}

void MirrorWrittenComparison(TExpToken* Node) {
    MirrorComparison(Node);
    // Reads the operator as the mirroring left it; equality and inequality keep their text, being
    // the same both ways round.
    switch (Node->TokenOperator) {
    case eoGT:
        Node->TokenLiteral = ">";
        break;
    case eoLT:
        Node->TokenLiteral = "<";
        break;
    case eoGE:
        Node->TokenLiteral = ">=";
        break;
    case eoLE:
        Node->TokenLiteral = "<=";
        break;
    default:
        break;
    }
}

TSourceTable* SourceTableOf(const TExpToken* Node) {
    const TExpToken* column = FirstFieldToken(const_cast<TExpToken*>(Node));
    return column != nullptr ? dynamic_cast<TSourceTable*>(column->DataSource) : nullptr;
}

TExpToken* DetachNode(TExpToken*& Slot) {
    // Slot must hold a node, since it is dereferenced without a check.
    TExpToken* node = Slot;
    Slot = nullptr;
    node->UpperExpToken = nullptr;
    return node;
}

bool KeepRemainingOperand(TExpToken*& Node, bool LeftMoved, bool RightMoved) {
    if (LeftMoved && RightMoved) {
        FreeExpression(Node);
        return true;
    }
    if (LeftMoved || RightMoved) {
        // Parent and surviving operand are taken out before Node is freed: with a gone from a AND
        // b, b moves into the AND's slot under the AND's parent.
        TExpToken* upper = Node->UpperExpToken;
        TExpToken* other = LeftMoved ? DetachNode(Node->RightExpToken) : DetachNode(Node->LeftExpToken);
        FreeExpression(Node);
        other->UpperExpToken = upper;
        Node = other;
    }
    return false;
}

} // namespace velqor
