/*
 * Decides which operand types an operator, a shared place or a CAST accepts, and which type a
 * node's result has. The accepted types are constant TTypeRule tables; the rule functions pick one
 * by operator and, for a right operand, by the type on the left, and return its address or null
 * when nothing is checked. The result functions work on bare type codes and don't consult the
 * rules, so a result type alone doesn't mean that the operands are acceptable. Callers need both
 * halves.
 */
#include "engine/expr/operand_types.h"

namespace velqor {

namespace type_rules {
// fsWideChar is missing from the subtypes, so a wide string fails even an equality test.
const TTypeRule Any{{dtString, dtDate, dtBlob, dtBoolean, dtSmallInt, dtInteger, dtFloat, dtBCD, dtBytes,
                     dtTime, dtTimeStamp, dtWord, dtVarBytes, dtLargeInt},
                    {fsNone, fsMoney, fsMemo, fsGraphic, fsAutoInc, fsFixedChar, fsGUID}};
// Any without dtBoolean and fsGraphic: those can be tested for equality but have no order.
const TTypeRule Ordered{{dtString, dtDate, dtBlob, dtSmallInt, dtInteger, dtFloat, dtBCD, dtBytes, dtTime,
                         dtTimeStamp, dtWord, dtVarBytes, dtLargeInt},
                        {fsNone, fsMoney, fsMemo, fsAutoInc, fsFixedChar, fsGUID}};
// Ordered without the two byte types.
const TTypeRule Addable{{dtString, dtDate, dtBlob, dtSmallInt, dtInteger, dtFloat, dtBCD, dtTime, dtTimeStamp,
                         dtWord, dtLargeInt},
                        {fsNone, fsMoney, fsMemo, fsAutoInc, fsFixedChar, fsGUID}};
// The left side of a minus. It holds the same sets as NumberOrMoment, which serves as a right
// operand rule, so a change to one doesn't reach the other.
const TTypeRule Subtractable{
    {dtDate, dtSmallInt, dtInteger, dtFloat, dtBCD, dtTime, dtTimeStamp, dtWord, dtLargeInt},
    {fsNone, fsMoney, fsAutoInc}};
const TTypeRule Text{{dtString}, {fsNone, fsFixedChar, fsGUID}};
const TTypeRule TextOrMemo{{dtString, dtBlob}, {fsNone, fsMemo, fsFixedChar, fsGUID}};
const TTypeRule Number{{dtSmallInt, dtInteger, dtFloat, dtBCD, dtWord, dtLargeInt},
                       {fsNone, fsMoney, fsAutoInc}};
const TTypeRule NumberOrBoolean{{dtSmallInt, dtInteger, dtFloat, dtBCD, dtWord, dtLargeInt, dtBoolean},
                                {fsNone, fsMoney, fsAutoInc}};
const TTypeRule IntegralOrBoolean{{dtBoolean, dtSmallInt, dtInteger, dtWord, dtLargeInt},
                                  {fsNone, fsAutoInc}};
const TTypeRule Integral{{dtSmallInt, dtInteger, dtWord, dtLargeInt}, {fsNone, fsAutoInc}};
const TTypeRule NumberOrMoment{
    {dtDate, dtSmallInt, dtInteger, dtFloat, dtBCD, dtTime, dtTimeStamp, dtWord, dtLargeInt},
    {fsNone, fsMoney, fsAutoInc}};
const TTypeRule DateLike{{dtDate, dtTimeStamp}, {fsNone}};
const TTypeRule Time{{dtTime}, {fsNone}};
const TTypeRule Bytes{{dtBytes, dtVarBytes}, {fsNone}};
const TTypeRule Boolean{{dtBoolean}, {fsNone}};
// Both sets are empty, so Accepts fails for whatever it is given. That is the opposite of a null
// rule, which means the operand is not checked.
const TTypeRule Nothing{{}, {}};
} // namespace type_rules

namespace {

using namespace type_rules;

// What may be subtracted from a date, a time or a timestamp.
const TTypeRule kDateMinus{{dtDate, dtSmallInt, dtInteger, dtWord, dtLargeInt}, {fsNone, fsAutoInc}};
// Like its neighbours it leaves out dtFloat and dtBCD, because ResultOf has no entry for a date,
// time or timestamp minus a fraction.
const TTypeRule kTimeMinus{{dtTime, dtSmallInt, dtInteger, dtWord, dtLargeInt}, {fsNone, fsAutoInc}};
const TTypeRule kTimeStampMinus{{dtDate, dtTime, dtTimeStamp, dtSmallInt, dtInteger, dtWord, dtLargeInt},
                                {fsNone, fsAutoInc}};

// A blob that is not a MEMO may only meet another blob.
const TTypeRule kBlobArgument{{dtBlob}, {fsNone, fsMemo, fsGraphic}};
// Only fsMemo is listed, so a plain or graphic blob can't stand beside a memo.
const TTypeRule kMemoArgument{{dtBlob}, {fsMemo}};

// A time has no date part to give, so dtTime is missing here just as dtDate is missing from
// kCastToTime. A timestamp accepts both. fsGUID is in none of the cast rules.
const TTypeRule kCastToDate{{dtString, dtDate, dtBytes, dtTimeStamp, dtVarBytes}, {fsNone, fsFixedChar}};
const TTypeRule kCastToTime{{dtString, dtBytes, dtTime, dtTimeStamp, dtVarBytes}, {fsNone, fsFixedChar}};
const TTypeRule kCastToTimeStamp{{dtString, dtDate, dtBytes, dtTime, dtTimeStamp, dtVarBytes},
                                 {fsNone, fsFixedChar}};
// Dates, times and timestamps are left out, so casting a date to an integer is refused.
const TTypeRule kCastToScalar{
    {dtString, dtBoolean, dtSmallInt, dtInteger, dtFloat, dtBCD, dtBytes, dtWord, dtVarBytes, dtLargeInt},
    {fsNone, fsMoney, fsAutoInc, fsFixedChar}};

bool IsIntegral(uint8_t t) {
    return t == dtSmallInt || t == dtInteger || t == dtWord || t == dtLargeInt;
}
bool IsNumeric(uint8_t t) {
    return IsIntegral(t) || t == dtFloat || t == dtBCD;
}
bool IsMoment(uint8_t t) {
    return t == dtDate || t == dtTime || t == dtTimeStamp;
}
// Relies on the six comparison operators lying next to each other in TExpOperator, from eoEQ to
// eoLE. Another operator put between them would be given a boolean result.
bool IsComparison(TExpOperator op) {
    return op >= eoEQ && op <= eoLE;
}

// Groups the operators that share a right operand rule. Equal and Order are separate because an
// integer may equal a boolean but can't be ordered against one.
enum class TColumn { Equal, Order, Add, Sub, MulDiv, Mod, Other };

TColumn ColumnOf(TExpOperator op) {
    switch (op) {
    case eoEQ:
    case eoNE:
        return TColumn::Equal;
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
        return TColumn::Order;
    case eoADD:
        return TColumn::Add;
    case eoSUB:
        return TColumn::Sub;
    case eoMUL:
    case eoDIV:
        return TColumn::MulDiv;
    case eoMOD:
        return TColumn::Mod;
    default:
        return TColumn::Other;
    }
}

// A string on the right gets the narrower Text, so a string marked fsMemo is refused. Other types
// get TextOrMemo, which a memo passes and an integer fails.
const TTypeRule* TextRightRule(const TExpToken& right) {
    return right.DataType == dtString ? &Text : &TextOrMemo;
}

// The right operand rule of the table, by the left operand's type.
const TTypeRule* RightRule(TColumn column, const TExpToken& left, const TExpToken& right) {
    const uint8_t t = left.DataType;
    // Memos must be picked out before the general blob test below, or they would be given Nothing
    // and could no longer be compared with text.
    if (t == dtString || (t == dtBlob && left.SubType == fsMemo)) {
        if (column == TColumn::Equal || column == TColumn::Order || column == TColumn::Add)
            return TextRightRule(right);
        return nullptr;
    }
    if (t == dtBlob) {
        // The left rule lets a plain blob through for these columns, so the refusal has to come
        // from the right side. For the remaining columns null is enough, as the left rules for
        // minus, times, divide and modulo have no dtBlob.
        if (column == TColumn::Equal || column == TColumn::Order || column == TColumn::Add) return &Nothing;
        return nullptr;
    }
    if (IsIntegral(t)) {
        switch (column) {
        case TColumn::Equal:
            return &NumberOrBoolean;
        case TColumn::Order:
            return &Number;
        case TColumn::Add:
            return &NumberOrMoment;
        case TColumn::Sub:
            // Must not admit dates: 5 - date has to fail here, because BinaryResultDataType tries
            // the swapped pair and would call the result a date.
            return &Number;
        case TColumn::MulDiv:
            return &Number;
        case TColumn::Mod:
            return &Integral;
        default:
            return nullptr;
        }
    }
    if (t == dtFloat || t == dtBCD) {
        // No rule is needed for modulo, since Integral has already refused a fractional left
        // operand.
        if (column == TColumn::Mod || column == TColumn::Other) return nullptr;
        return &Number;
    }
    if (IsMoment(t)) {
        switch (column) {
        case TColumn::Equal:
        case TColumn::Order:
            // Dates and timestamps compare with each other; a time compares only with a time.
            return t == dtTime ? &Time : &DateLike;
        case TColumn::Add:
            return &Integral;
        case TColumn::Sub:
            return t == dtDate ? &kDateMinus : t == dtTime ? &kTimeMinus : &kTimeStampMinus;
        default:
            return nullptr;
        }
    }
    if (t == dtBoolean) return column == TColumn::Equal ? &IntegralOrBoolean : nullptr;
    if (t == dtBytes || t == dtVarBytes) return column == TColumn::Equal ? &Bytes : nullptr;
    // An untyped left operand, such as a bare NULL, ends here, so its partner is not checked.
    return nullptr;
}

// One direction of the result table; 0 when the pair has no entry.
uint8_t ResultOf(TExpOperator op, uint8_t l, uint8_t r) {
    // Comes before any look at the types, so even two untyped operands give a boolean.
    if (IsComparison(op) || op == eoAND || op == eoOR) return dtBoolean;
    if (IsNumeric(l) && IsNumeric(r)) {
        switch (op) {
        case eoADD:
        case eoSUB:
        case eoMUL:
            // The wider type wins: float over BCD, BCD over large integer. Smaller integers are
            // widened, so dtSmallInt + dtWord gives dtInteger.
            if (l == dtFloat || r == dtFloat) return dtFloat;
            if (l == dtBCD || r == dtBCD) return dtBCD;
            if (l == dtLargeInt || r == dtLargeInt) return dtLargeInt;
            return dtInteger;
        case eoDIV:
            // Division of two integers gives a float. BCD survives only when neither side is a
            // float: BCD / integer is BCD, BCD / float is float.
            if (l == dtBCD || r == dtBCD) return (l == dtFloat || r == dtFloat) ? dtFloat : dtBCD;
            return dtFloat;
        case eoMOD:
            if (!IsIntegral(l) || !IsIntegral(r)) return 0;
            return (l == dtLargeInt || r == dtLargeInt) ? dtLargeInt : dtInteger;
        default:
            return 0;
        }
    }
    if (op == eoADD) {
        // Covers only the date or time on the left. An integer plus a date finds its entry when
        // BinaryResultDataType swaps the sides.
        if (IsMoment(l) && IsIntegral(r)) return l;
        if (l == dtString && r == dtString) return dtString;
        if ((l == dtString && r == dtBlob) || (l == dtBlob && (r == dtString || r == dtBlob))) return dtBlob;
        return 0;
    }
    if (op == eoSUB) {
        // Two dates or two times differ by an integer, whereas a timestamp minus any of the three
        // kinds gives a float. Subtracting an integer keeps the left type.
        if (l == dtDate && r == dtDate) return dtInteger;
        if (l == dtTime && r == dtTime) return dtInteger;
        if (l == dtTimeStamp && IsMoment(r)) return dtFloat;
        if (IsMoment(l) && IsIntegral(r)) return l;
        return 0;
    }
    return 0;
}

} // namespace

const TTypeRule* UnaryOperandRule(TExpOperator op) {
    switch (op) {
    case eoNOT:
        return &Boolean;
    case eoMINUS:
    case eoPLUS:
        return &Number;
    default:
        return nullptr;
    }
}

const TTypeRule* LeftOperandRule(TExpOperator op) {
    switch (op) {
    case eoEQ:
    case eoNE:
        return &Any;
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
        return &Ordered;
    case eoAND:
    case eoOR:
        return &Boolean;
    case eoADD:
        return &Addable;
    case eoSUB:
        return &Subtractable;
    case eoMUL:
    case eoDIV:
        return &Number;
    case eoMOD:
        return &Integral;
    default:
        return nullptr;
    }
}

const TTypeRule* RightOperandRule(TExpOperator op, const TExpToken& left, const TExpToken& right) {
    // When the left side is not boolean the right one is left alone; the Boolean left rule has
    // already refused a left operand of another type.
    if (op == eoAND || op == eoOR) return left.DataType == dtBoolean ? &Boolean : nullptr;
    const TColumn column = ColumnOf(op);
    if (column == TColumn::Other) return nullptr;
    // Bytes are compared for equality only; their order is not checked.
    if ((left.DataType == dtBytes || left.DataType == dtVarBytes) && column == TColumn::Order) return nullptr;
    return RightRule(column, left, right);
}

const TTypeRule* ArgumentRightRule(const TExpToken& left, const TExpToken& right) {
    // Must come before the call of RightRule, which returns Nothing for such a blob. Two blobs
    // can't be compared, yet they may be alternatives in the same place.
    if (left.DataType == dtBlob && left.SubType != fsMemo) return &kBlobArgument;
    // Beside a memo, anything but a string must itself be a memo. A string falls through and is
    // checked by Text.
    if (left.DataType == dtBlob && right.DataType != dtString) return &kMemoArgument;
    // Borrows the equality column, so values that may be compared may also share a place, for
    // example an integer and a boolean.
    return RightRule(TColumn::Equal, left, right);
}

const TTypeRule* CastSourceRule(uint8_t destType) {
    switch (destType) {
    case dtDate:
        return &kCastToDate;
    case dtTime:
        return &kCastToTime;
    case dtTimeStamp:
        return &kCastToTimeStamp;
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtBCD:
    case dtWord:
    case dtLargeInt:
        return &kCastToScalar;
    // Strings, blobs and byte types as targets come here and take any source.
    default:
        return nullptr;
    }
}

uint8_t BinaryResultDataType(TExpOperator op, uint8_t leftType, uint8_t rightType) {
    uint8_t r = ResultOf(op, leftType, rightType);
    // The second try makes the table work both ways: dtInteger + dtDate has no entry, but dtDate +
    // dtInteger gives dtDate. The swap ignores that minus has an order, so the operand rules must
    // already have refused pairs such as integer minus date.
    return r != 0 ? r : ResultOf(op, rightType, leftType);
}

uint8_t BinaryResultSubType(TExpOperator op, uint8_t leftType, uint8_t leftSubType, uint8_t rightType,
                            uint8_t rightSubType) {
    // A blob in a sum always gives a memo, even if the blob itself was fsNone, because the sum is
    // joined text.
    if (op == eoADD && (leftType == dtBlob || rightType == dtBlob)) return fsMemo;
    // One money operand is enough to make the result money. Modulo, comparisons and the logical
    // operators drop the subtype.
    if ((op == eoADD || op == eoSUB || op == eoMUL || op == eoDIV) &&
        (leftSubType == fsMoney || rightSubType == fsMoney))
        return fsMoney;
    return fsNone;
}

bool IsTextJoin(uint8_t leftType, uint8_t rightType) {
    auto text = [](uint8_t t) { return t == dtString || t == dtBlob; };
    // The first condition demands at least one text, so two untyped sides are not a join. The
    // others let the remaining side be text or untyped, so text with an integer fails.
    return (text(leftType) || text(rightType)) && (text(leftType) || leftType == dtUnknown) &&
           (text(rightType) || rightType == dtUnknown);
}

int64_t TextJoinSize(const TExpToken& left, const TExpToken& right) {
    // Each size counts its own terminator and the joined text needs only one, hence the - 1: 31
    // and 6 give 36. An untyped side counts as 1, just a terminator, so 31 stays 31. The sum is
    // made in 64 bits so that two large sizes can't overflow it.
    auto size = [](const TExpToken& t) { return t.DataType == dtUnknown ? 1 : int64_t{t.DataSize()}; };
    return size(left) + size(right) - 1;
}

uint8_t UnaryResultDataType(TExpOperator op, uint8_t operandType) {
    // The operand's type is ignored here; refusing NOT on an integer is the job of
    // UnaryOperandRule.
    if (op == eoNOT) return dtBoolean;
    if (op == eoMINUS || op == eoPLUS) return operandType;
    return dtUnknown;
}

uint8_t UnaryResultSubType(TExpOperator op, uint8_t operandSubType) {
    return (op == eoMINUS || op == eoPLUS) ? operandSubType : uint8_t{fsNone};
}

} // namespace velqor
