/*
 * Adds date ranges to a condition tree. AddExtractBounds flattens an AND chain into slots, picks
 * out the year and month equalities among them, turns these into BETWEEN nodes and ANDs the nodes
 * to the chain at the end. The operands of an OR are treated as chains of their own, by recursion.
 * The helpers only recognise shapes and build new tokens; the comparisons found are left as they
 * are.
 */
#include "engine/sql/extract_bounds.h"

#include <vector>

#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/sql/column_bounds.h"
#include "engine/sql/condition_shapes.h"
#include "engine/support/bytes.h"
#include "engine/support/calendar.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

bool IsAnd(const TExpToken* Node) {
    return IsAndOr(Node) && Node->TokenOperator == eoAND;
}

bool IsOr(const TExpToken* Node) {
    return IsAndOr(Node) && Node->TokenOperator == eoOR;
}

// The slots of the operands of an AND chain, nested ANDs flattened.
void OperandSlots(TExpToken*& Node, std::vector<TExpToken**>& Slots) {
    // Slots are addresses of the parents' pointers, so that a subtree can be replaced in place. An
    // AND that lacks an operand is not split but taken as one operand.
    if (IsAnd(Node) && Node->LeftExpToken != nullptr && Node->RightExpToken != nullptr) {
        OperandSlots(Node->LeftExpToken, Slots);
        OperandSlots(Node->RightExpToken, Slots);
        return;
    }
    Slots.push_back(&Node);
}

bool IntegerConstant(const TExpToken* Constant, int64_t& Value) {
    if (Constant == nullptr || Constant->TokenType != etCONST || Constant->IsNull || Constant->InvalidValue)
        return false;
    // Each type is read at its own width and sign: a dtWord of FFFF hex is 65535, where a signed
    // read would give -1.
    switch (Constant->DataType) {
    case dtSmallInt:
        Value = GetLE<int16_t>(Constant->Value());
        return true;
    case dtWord:
        Value = GetLE<uint16_t>(Constant->Value());
        return true;
    case dtInteger:
        Value = GetLE<int32_t>(Constant->Value());
        return true;
    case dtLargeInt:
        Value = GetLE<int64_t>(Constant->Value());
        return true;
    default:
        return false;
    }
}

// EXTRACT(YEAR or MONTH FROM a DATE column) = an integer constant.
struct TPartEquality {
    // Points into the condition tree and owns nothing.
    TExpToken* Column = nullptr;
    TExpOperator Part = eoNOTDEFINED;
    int64_t Value = 0;
};

// Matches only with the function on the left and the constant on the right. Equality is written
// only when the whole node fits.
bool ReadPartEquality(const TExpToken* Node, TPartEquality& Equality) {
    if (Node == nullptr || Node->TokenType != etBINARY || Node->TokenOperator != eoEQ) return false;
    const TExpToken* part = Node->LeftExpToken;
    if (part == nullptr || part->TokenType != etFUNC ||
        (part->TokenOperator != eoEXTRACTYEAR && part->TokenOperator != eoEXTRACTMONTH) ||
        part->ArgumentExpTokens.size() != 1)
        return false;
    TExpToken* column = part->ArgumentExpTokens[0];
    if (column == nullptr || column->TokenType != etFIELD || column->FieldNumber == 0 ||
        column->DataType != dtDate)
        return false;
    if (!IntegerConstant(Node->RightExpToken, Equality.Value)) return false;
    Equality.Column = column;
    Equality.Part = part->TokenOperator;
    return true;
}

bool SameColumn(const TExpToken* A, const TExpToken* B) {
    // The field number alone would confuse field 3 of one table with field 3 of another, so the
    // source must match too.
    return A->FieldNumber == B->FieldNumber && A->DataSource == B->DataSource &&
           A->SourceObject == B->SourceObject;
}

// The new token belongs to the caller until it is linked into a tree.
TExpToken* DateConstant(const TExpToken& Column, int32_t DayNumber) {
    auto* constant = new TExpToken;
    constant->TokenType = etCONST;
    constant->DataType = dtDate;
    constant->SetDataSize(Column.DataSize());
    // The constant stands nowhere in the statement, so it borrows the text position of the column.
    constant->Line = Column.Line;
    constant->Column = Column.Column;
    PutLE<int32_t>(constant->Value(), DayNumber);
    return constant;
}

// Column BETWEEN the first and the last day of Month of Year (of the whole
// year for Month 0); nil outside the calendar.
TExpToken* DaysBetween(const TExpToken& Column, int64_t Year, int64_t Month) {
    // Checked in 64 bits before the casts: a year of 4294969316 would otherwise shrink to 2020 and
    // give a false range.
    if (Year < MinYear || Year > MaxYear || Month < 0 || Month > 12) return nullptr;
    const auto year = static_cast<int32_t>(Year);
    // Year 2020 with month 0 gives January 1 to December 31; with month 2 it gives February 1 to
    // 29, as DaysInMonth is asked for that year.
    const int32_t firstMonth = Month == 0 ? 1 : static_cast<int32_t>(Month);
    const int32_t lastMonth = Month == 0 ? 12 : firstMonth;
    int32_t first = 0, last = 0;
    if (!TryEncodeDayNumber(year, firstMonth, 1, first) ||
        !TryEncodeDayNumber(year, lastMonth, DaysInMonth(year, lastMonth), last))
        return nullptr;
    // The column is cloned because the original still belongs to the comparison that stays in the
    // tree.
    return MakeBetween(CloneExpression(&Column), DateConstant(Column, first), DateConstant(Column, last),
                       &Column);
}

} // namespace

void AddExtractBounds(TExpToken*& Tree) {
    if (Tree == nullptr) return;
    // A range found in one operand must not reach the other: ANDed over the whole OR, it would
    // drop records that pass by the other side.
    if (IsOr(Tree)) {
        if (Tree->LeftExpToken != nullptr) AddExtractBounds(Tree->LeftExpToken);
        if (Tree->RightExpToken != nullptr) AddExtractBounds(Tree->RightExpToken);
        return;
    }
    std::vector<TExpToken**> slots;
    OperandSlots(Tree, slots);
    std::vector<TPartEquality> years, months;
    for (TExpToken** slot : slots) {
        // An OR inside the chain is worked on through its slot, and its equalities do not join
        // this chain's: a year outside and a month inside give no month range.
        if (IsOr(*slot)) {
            AddExtractBounds(*slot);
            continue;
        }
        TPartEquality equality;
        if (ReadPartEquality(*slot, equality))
            (equality.Part == eoEXTRACTYEAR ? years : months).push_back(equality);
    }
    std::vector<TExpToken*> bounds;
    // Year 2020 beside month 1 adds two ranges, the whole of 2020 and January 2020. A month
    // without a year of the same column adds none.
    for (const TPartEquality& year : years) {
        if (TExpToken* days = DaysBetween(*year.Column, year.Value, 0)) bounds.push_back(days);
        // Month 0 must be kept out here, since DaysBetween would take it for the whole year.
        for (const TPartEquality& month : months)
            if (month.Value >= 1 && SameColumn(month.Column, year.Column))
                if (TExpToken* days = DaysBetween(*year.Column, year.Value, month.Value))
                    bounds.push_back(days);
    }
    if (bounds.empty()) return;
    // AddAndCondition may put a new root into Tree, so the link to the parent is saved first and
    // given to whatever root is there at the end.
    TExpToken* upper = Tree->UpperExpToken;
    for (TExpToken* bound : bounds)
        AddAndCondition(Tree, bound);
    Tree->UpperExpToken = upper;
}

} // namespace velqor
