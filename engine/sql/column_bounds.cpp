/*
 * Rewrites AND chains of conditions so that several bounds of one column end up together or as a
 * single condition. GroupColumnBounds works on the WHERE tree of a query with two or more tables
 * and only reorders operands, while MergeColumnBounds works on a condition with typed constants
 * and replaces bounds by fewer nodes. Both flatten the chain into operands and AND nodes, gather
 * the operands of one column at the place of the first, and build a new chain. In the merge,
 * ReadBound decides what may take part and MergeGroup picks the limits. Nodes are raw pointers
 * that change parents on the way, so each AND node and each replaced bound has to be freed exactly
 * once.
 */
#include "engine/sql/column_bounds.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/sql/condition_shapes.h"
#include "engine/sql/data_query.h"
#include "engine/support/bytes.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

bool IsAnd(const TExpToken* Node) {
    return IsAndOr(Node) && Node->TokenOperator == eoAND;
}

bool IsBetween(const TExpToken* Node) {
    return Node != nullptr && Node->TokenType == etEXTBINARY && Node->TokenOperator == eoBETWEEN &&
           Node->ArgumentCount() == 3;
}

// The operands of an AND chain (nested ANDs flattened) and its AND nodes.
void FlattenAnd(TExpToken* Node, std::vector<TExpToken*>& Operands, std::vector<TExpToken*>& Joins) {
    // An AND that lacks a side counts as an operand, so Operands gets at least one entry and no
    // null child is followed.
    if (!IsAnd(Node) || Node->LeftExpToken == nullptr || Node->RightExpToken == nullptr) {
        Operands.push_back(Node);
        return;
    }
    Joins.push_back(Node);
    FlattenAnd(Node->LeftExpToken, Operands, Joins);
    FlattenAnd(Node->RightExpToken, Operands, Joins);
}

// Frees the AND nodes of a chain (not their operands) and joins the
// operands again, left-deep, in their order.
TExpToken* RejoinAnd(std::vector<TExpToken*>& Joins, const std::vector<TExpToken*>& Operands,
                     TExpToken* Upper) {
    // The operands must already be held in the vector, because these nodes were the only links to
    // them. The list is cleared so that no freed pointer stays behind.
    for (TExpToken* join : Joins)
        delete join;
    Joins.clear();
    TExpToken* tree = nullptr;
    for (TExpToken* operand : Operands) {
        operand->UpperExpToken = nullptr;
        AddAndCondition(tree, operand);
    }
    // Operands must not be empty, or tree would still be null here.
    tree->UpperExpToken = Upper;
    return tree;
}

// ---- Values of the constants of a rewritten condition ----

enum class TOrder { None, Integer, Real, Text };

// Tells how two constants of a type can be compared here: Integer types have a next value, Real
// ones can be compared but not stepped, Text depends on a collation, and None keeps a bound out of
// merging.
TOrder OrderOf(uint8_t DataType) {
    switch (DataType) {
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
    case dtDate:
    case dtTime:
        return TOrder::Integer;
    case dtFloat:
    case dtTimeStamp:
        return TOrder::Real;
    case dtString:
        return TOrder::Text;
    default:
        return TOrder::None;
    }
}

// Widens to 64 bits so that the integer types share one comparison. The default case reads
// dtInteger, dtDate and dtTime, which are held as 32-bit values; call it only for types that
// OrderOf reports as Integer.
int64_t IntegerOf(const TExpToken& Constant) {
    switch (Constant.DataType) {
    case dtSmallInt:
        return GetLE<int16_t>(Constant.Value());
    case dtWord:
        return GetLE<uint16_t>(Constant.Value());
    case dtLargeInt:
        return GetLE<int64_t>(Constant.Value());
    default:
        return GetLE<int32_t>(Constant.Value());
    }
}

// Writes back in the width that IntegerOf reads. The casts lose nothing for values from ReadBound,
// which refuses to step past the limits of the type.
void SetInteger(TExpToken& Constant, int64_t Value) {
    switch (Constant.DataType) {
    case dtSmallInt:
        PutLE<int16_t>(Constant.Value(), static_cast<int16_t>(Value));
        break;
    case dtWord:
        PutLE<uint16_t>(Constant.Value(), static_cast<uint16_t>(Value));
        break;
    case dtLargeInt:
        PutLE<int64_t>(Constant.Value(), Value);
        break;
    default:
        PutLE<int32_t>(Constant.Value(), static_cast<int32_t>(Value));
        break;
    }
}

std::pair<int64_t, int64_t> IntegerLimits(uint8_t DataType) {
    switch (DataType) {
    case dtSmallInt:
        return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
    case dtWord:
        return {0, std::numeric_limits<uint16_t>::max()};
    case dtLargeInt:
        return {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    default:
        return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    }
}

// ---- One bound of a column in a rewritten condition ----

struct TBound {
    // The slots point into this node, so a bound is usable only while the node lives and its
    // argument list is not resized.
    TExpToken* Node = nullptr;
    TExpToken** LowSlot = nullptr; // the constant of the lower bound
    TExpToken** HighSlot = nullptr;
    // A strict flag tells how the condition was written; for integer types the value below has
    // already been moved, so the flag must not be applied a second time.
    bool LowStrict = false;
    bool HighStrict = false;
    // The bound values with strict integer bounds moved to the next value.
    int64_t LowInteger = 0, HighInteger = 0;
    double LowReal = 0, HighReal = 0;
};

// Requires the exact type of the column, because the values are later read and written by that
// type without conversion.
bool UsableConstant(const TExpToken* Constant, const TExpToken* Column) {
    return Constant != nullptr && Constant->TokenType == etCONST && !Constant->IsNull &&
           !Constant->InvalidValue && Constant->DataType == Column->DataType;
}

bool SameColumn(const TExpToken* A, const TExpToken* B) {
    return A->FieldNumber == B->FieldNumber && A->DataSource == B->DataSource &&
           A->SourceObject == B->SourceObject && A->DataType == B->DataType;
}

// Valid only for a node that ReadBound accepted, and only until MergeGroup detaches the column
// from it.
TExpToken* ColumnOf(const TBound& Bound) {
    return IsBetween(Bound.Node) ? Bound.Node->ArgumentExpTokens[0] : Bound.Node->LeftExpToken;
}

// Reads a bound of a rewritten condition; false when the node is none that
// can be merged (see MergeColumnBounds).
bool ReadBound(TExpToken* Node, TBound& Bound) {
    Bound = TBound{};
    Bound.Node = Node;
    TExpToken* column = nullptr;
    if (IsBetween(Node)) {
        column = Node->ArgumentExpTokens[0];
        Bound.LowSlot = &Node->ArgumentExpTokens[1];
        Bound.HighSlot = &Node->ArgumentExpTokens[2];
    } else if (Node != nullptr && Node->TokenType == etBINARY && IsComparison(Node)) {
        column = Node->LeftExpToken;
        switch (Node->TokenOperator) {
        case eoEQ:
            // An equality is both limits at once, so both slots name the same constant. MergeGroup
            // must therefore never detach both slots of one bound.
            Bound.LowSlot = Bound.HighSlot = &Node->RightExpToken;
            break;
        case eoGT:
        case eoGE:
            Bound.LowSlot = &Node->RightExpToken;
            Bound.LowStrict = Node->TokenOperator == eoGT;
            break;
        case eoLT:
        case eoLE:
            Bound.HighSlot = &Node->RightExpToken;
            Bound.HighStrict = Node->TokenOperator == eoLT;
            break;
        default:
            return false;
        }
    } else {
        return false;
    }
    // MakeBetween sets neither of these two options on its node, so a comparison that uses one
    // would lose it in a merge.
    if (Node->CaseInsensitive || Node->PartialLength != 0 || column == nullptr ||
        column->TokenType != etFIELD || column->FieldNumber == 0)
        return false;
    for (TExpToken** slot : {Bound.LowSlot, Bound.HighSlot})
        if (slot != nullptr && !UsableConstant(*slot, column)) return false;
    // Integer bounds become inclusive here: x > 3 is stored as low 4 and x < 10 as high 9. On a
    // dtSmallInt column x > 32767 is refused, since 32768 does not fit the type, and the same
    // guard keeps the 64-bit step from overflowing.
    switch (OrderOf(column->DataType)) {
    case TOrder::Integer: {
        const auto [lowest, highest] = IntegerLimits(column->DataType);
        if (Bound.LowSlot != nullptr) {
            Bound.LowInteger = IntegerOf(**Bound.LowSlot);
            // x > highest holds no record; left to the index as it stands.
            if (Bound.LowStrict && Bound.LowInteger == highest) return false;
            if (Bound.LowStrict) ++Bound.LowInteger;
        }
        if (Bound.HighSlot != nullptr) {
            Bound.HighInteger = IntegerOf(**Bound.HighSlot);
            if (Bound.HighStrict && Bound.HighInteger == lowest) return false;
            if (Bound.HighStrict) --Bound.HighInteger;
        }
        return true;
    }
    case TOrder::Real:
        // No next value that the keys and the comparisons agree on.
        if (Bound.LowStrict || Bound.HighStrict) return false;
        if (Bound.LowSlot != nullptr) Bound.LowReal = GetDoubleLE((*Bound.LowSlot)->Value());
        if (Bound.HighSlot != nullptr) Bound.HighReal = GetDoubleLE((*Bound.HighSlot)->Value());
        return true;
    case TOrder::Text:
        // Text is ordered by its collation: only a >= and a <= pair, which
        // needs no comparison of the two constants.
        return Node->TokenType == etBINARY && (Node->TokenOperator == eoGE || Node->TokenOperator == eoLE);
    case TOrder::None:
        return false;
    }
    return false;
}

// Equal limits are not tighter, so the first of them in the chain is kept. Text must not come
// here, as it would be compared by the unset real values.
bool TighterLow(const TBound& A, const TBound& B, TOrder Order) {
    return Order == TOrder::Integer ? A.LowInteger > B.LowInteger : A.LowReal > B.LowReal;
}

bool TighterHigh(const TBound& A, const TBound& B, TOrder Order) {
    return Order == TOrder::Integer ? A.HighInteger < B.HighInteger : A.HighReal < B.HighReal;
}

// The one node that stands for a group of bounds of one column; the
// group's nodes are freed, unless one of them is that node.
TExpToken* MergeGroup(std::vector<TBound>& Group) {
    TExpToken* first = Group.front().Node;
    const TOrder order = OrderOf(ColumnOf(Group.front())->DataType);
    const TBound* low = nullptr;
    const TBound* high = nullptr;
    // Finds the greatest low and the least high independently; one bound may supply both. Text
    // skips the comparison, which is sound only because the caller passes exactly one low and one
    // high.
    for (const TBound& bound : Group) {
        if (bound.LowSlot != nullptr &&
            (low == nullptr || (order != TOrder::Text && TighterLow(bound, *low, order))))
            low = &bound;
        if (bound.HighSlot != nullptr &&
            (high == nullptr || (order != TOrder::Text && TighterHigh(bound, *high, order))))
            high = &bound;
    }
    TExpToken* kept = nullptr;
    // One existing node says it all when only one side is bounded or one bound gives both limits.
    // With x > 3 AND x > 5 the node x > 5 stays, its constant and operator untouched; with x = 5
    // AND x >= 3 it is x = 5.
    if (low == nullptr || high == nullptr || low == high) {
        kept = (low != nullptr ? low : high)->Node;
    } else {
        // The limits come from two different nodes. For integers x > 3 AND x < 10 gives BETWEEN 4
        // AND 9, so the moved values must be written into the constants, BETWEEN being inclusive.
        // Reversed limits are not treated apart: x >= 5 AND x < 3 gives BETWEEN 5 AND 2.
        TExpToken* lowValue = DetachNode(*low->LowSlot);
        TExpToken* highValue = DetachNode(*high->HighSlot);
        if (order == TOrder::Integer) {
            SetInteger(*lowValue, low->LowInteger);
            SetInteger(*highValue, high->HighInteger);
        }
        TExpToken*& columnSlot =
            IsBetween(low->Node) ? low->Node->ArgumentExpTokens[0] : low->Node->LeftExpToken;
        kept = MakeBetween(DetachNode(columnSlot), lowValue, highValue, first);
    }
    // Freeing comes last because the new node takes its source position from the first bound. The
    // column and constants it uses were detached before, so they survive.
    for (TBound& bound : Group)
        if (bound.Node != kept) FreeExpression(bound.Node);
    return kept;
}

} // namespace

// The operands must be non-null and already detached from their former parents, since only the new
// parent link is set here.
TExpToken* MakeBetween(TExpToken* Column, TExpToken* Low, TExpToken* High, const TExpToken* Position) {
    auto* node = new TExpToken;
    node->TokenLiteral = "BETWEEN";
    node->TokenType = etEXTBINARY;
    node->TokenOperator = eoBETWEEN;
    node->DataType = dtBoolean;
    node->SetDataSize(2);
    node->Line = Position->Line;
    node->Column = Position->Column;
    for (TExpToken* argument : {Column, Low, High}) {
        argument->UpperExpToken = node;
        node->ArgumentExpTokens.push_back(argument);
    }
    return node;
}

// Looser than ReadBound: the other side may be any expression without columns, such as a
// parameter, because grouping does not need its value. A column on the right side only is not
// recognised.
TExpToken* BoundColumn(const TExpToken* Node) {
    if (Node == nullptr) return nullptr;
    if (IsBetween(Node)) {
        TExpToken* column = Node->ArgumentExpTokens[0];
        for (int32_t i = 1; i < 3; ++i)
            if (Node->ArgumentExpTokens[i] == nullptr || ReferencesFields(Node->ArgumentExpTokens[i]))
                return nullptr;
        return column != nullptr && column->TokenType == etFIELD ? column : nullptr;
    }
    if (!IsComparison(Node) || Node->TokenOperator == eoNE || Node->RightExpToken == nullptr ||
        ReferencesFields(Node->RightExpToken))
        return nullptr;
    TExpToken* column = Node->LeftExpToken;
    return column != nullptr && column->TokenType == etFIELD ? column : nullptr;
}

// Tree refers to the slot that holds the node, so assigning it also relinks the parent. OR and NOT
// are only passed through: bounds are merged within one AND chain and never across its border.
void MergeColumnBounds(TExpToken*& Tree) {
    if (Tree == nullptr) return;
    if (IsAndOr(Tree) && Tree->TokenOperator == eoOR) {
        if (Tree->LeftExpToken != nullptr) MergeColumnBounds(Tree->LeftExpToken);
        if (Tree->RightExpToken != nullptr) MergeColumnBounds(Tree->RightExpToken);
        return;
    }
    if (Tree->TokenType == etUNARY && Tree->TokenOperator == eoNOT) {
        if (Tree->LeftExpToken != nullptr) MergeColumnBounds(Tree->LeftExpToken);
        return;
    }
    if (!IsAnd(Tree)) return;
    std::vector<TExpToken*> operands, joins;
    FlattenAnd(Tree, operands, joins);
    // These operands are not complete ANDs, so the recursion changes only what lies below them and
    // the pointers in this list stay valid.
    for (TExpToken*& operand : operands)
        if (!IsAnd(operand)) MergeColumnBounds(operand);
    std::vector<TBound> bounds(operands.size());
    std::vector<bool> isBound(operands.size());
    for (size_t i = 0; i < operands.size(); ++i)
        isBound[i] = ReadBound(operands[i], bounds[i]);
    std::vector<TExpToken*> merged;
    bool changed = false;
    std::vector<bool> taken(operands.size());
    // Each untaken bound collects the later bounds of its column, and the result stands at the
    // place of the first. For x >= 1 AND y = 2 AND x <= 5 the list becomes x BETWEEN 1 AND 5, y =
    // 2.
    for (size_t i = 0; i < operands.size(); ++i) {
        if (taken[i]) continue;
        if (!isBound[i]) {
            merged.push_back(operands[i]);
            continue;
        }
        std::vector<TBound> group{bounds[i]};
        for (size_t j = i + 1; j < operands.size(); ++j)
            if (!taken[j] && isBound[j] && SameColumn(ColumnOf(bounds[i]), ColumnOf(bounds[j]))) {
                group.push_back(bounds[j]);
                taken[j] = true;
            }
        // Text: exactly one >= and one <=.
        const bool text = OrderOf(ColumnOf(bounds[i])->DataType) == TOrder::Text;
        // One member has a low limit and the other has none. ReadBound lets only >= and <= through
        // for text, so this means one of each.
        const bool textPair =
            group.size() == 2 && (group[0].LowSlot == nullptr) != (group[1].LowSlot == nullptr);
        if (group.size() < 2 || (text && !textPair)) {
            for (const TBound& bound : group)
                merged.push_back(bound.Node);
            continue;
        }
        merged.push_back(MergeGroup(group));
        changed = true;
    }
    if (!changed) return;
    // Read before the chain is rebuilt, because Tree itself is among the AND nodes to be freed.
    TExpToken* upper = Tree->UpperExpToken;
    if (merged.size() > 1) {
        Tree = RejoinAnd(joins, merged, upper);
        return;
    }
    // A single condition is left, so no AND is needed and it takes the place of the whole chain.
    for (TExpToken* join : joins)
        delete join;
    Tree = merged.front();
    Tree->UpperExpToken = upper;
}

void TDataQuery::GroupColumnBounds() {
    TExpToken* where = FWhereExpressionTokens.get();
    if (FSourceTables.size() < 2 || !IsAnd(where)) return;
    std::vector<TExpToken*> operands, joins;
    FlattenAnd(where, operands, joins);
    // The table and column of each bound, "" for other conditions.
    std::vector<std::string> keys(operands.size());
    for (size_t i = 0; i < operands.size(); ++i) {
        TExpToken* column = BoundColumn(operands[i]);
        std::string alias;
        // The key stays empty when TableAliasOf returns true or gives no alias; such a condition
        // neither starts a group nor joins one.
        if (column == nullptr || TableAliasOf(column, alias) || alias.empty()) continue;
        keys[i] = alias + "." + column->FieldName;
    }
    std::vector<TExpToken*> grouped;
    std::vector<bool> taken(operands.size());
    bool changed = false;
    for (size_t i = 0; i < operands.size(); ++i) {
        if (taken[i]) continue;
        TExpToken* group = operands[i];
        group->UpperExpToken = nullptr;
        // Each group grows into an AND subtree of its own: b.i >= 1 AND c.d = 2 AND b.i <= 5
        // becomes (b.i >= 1 AND b.i <= 5) AND c.d = 2. Names are compared without regard to case.
        for (size_t j = i + 1; j < operands.size() && !keys[i].empty(); ++j)
            if (!taken[j] && !keys[j].empty() && CompareTextCI(keys[j], keys[i]) == 0) {
                operands[j]->UpperExpToken = nullptr;
                AddAndCondition(group, operands[j]);
                taken[j] = true;
                changed = true;
            }
        grouped.push_back(group);
    }
    if (!changed) return;
    // The old root is one of the AND nodes that RejoinAnd deletes, so ownership is given up first;
    // otherwise reset would free it a second time.
    FWhereExpressionTokens.release();
    FWhereExpressionTokens.reset(RejoinAnd(joins, grouped, nullptr));
}

} // namespace velqor
