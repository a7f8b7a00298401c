#pragma once
// The rules by which operands of operators and functions are accepted, and
// the result type of a unary or binary node. The verifier applies them; the
// evaluator is only ever given type pairs that pass them.

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_types.h"
#include "engine/support/field_types.h"

namespace velqor {

// A node passes a rule when its DataType is in DataTypes and its SubType in
// SubTypes.
struct TTypeRule {
    TDataTypeSet DataTypes;
    TSubTypeSet SubTypes;

    bool Accepts(uint8_t dataType, uint8_t subType) const {
        return DataTypes.Contains(dataType) && SubTypes.Contains(subType);
    }
};

namespace type_rules {
extern const TTypeRule Any;
extern const TTypeRule Ordered;
extern const TTypeRule Addable;
extern const TTypeRule Subtractable;
extern const TTypeRule Text;
extern const TTypeRule TextOrMemo;
extern const TTypeRule Number;
extern const TTypeRule NumberOrBoolean;
extern const TTypeRule IntegralOrBoolean;
extern const TTypeRule Integral;
extern const TTypeRule NumberOrMoment;
extern const TTypeRule DateLike;
extern const TTypeRule Time;
extern const TTypeRule Bytes;
extern const TTypeRule Boolean;
extern const TTypeRule Nothing;
} // namespace type_rules

// The rule for the operand of a unary operator; nil when it is not checked.
const TTypeRule* UnaryOperandRule(TExpOperator op);
// The rule for the left operand of a binary operator; nil when not checked.
const TTypeRule* LeftOperandRule(TExpOperator op);
// The rule for the right operand, chosen by the left operand; nil when the
// right operand is not checked.
const TTypeRule* RightOperandRule(TExpOperator op, const TExpToken& left, const TExpToken& right);
// Agreement of two values that may stand in the same place (IF, COALESCE,
// CASE results, custom-function parameters): the rule for the right one.
const TTypeRule* ArgumentRightRule(const TExpToken& left, const TExpToken& right);
// The sources a CAST to destType accepts; nil when any source is accepted.
const TTypeRule* CastSourceRule(uint8_t destType);

uint8_t BinaryResultDataType(TExpOperator op, uint8_t leftType, uint8_t rightType);
uint8_t BinaryResultSubType(TExpOperator op, uint8_t leftType, uint8_t leftSubType, uint8_t rightType,
                            uint8_t rightSubType);
// Text + text (and CONCAT): both sides text, or one text and one untyped (a
// bare NULL), which reads as empty text as a NULL text does.
bool IsTextJoin(uint8_t leftType, uint8_t rightType);
// The size of the two texts joined, terminator included; an untyped side
// adds nothing.
int64_t TextJoinSize(const TExpToken& left, const TExpToken& right);

uint8_t UnaryResultDataType(TExpOperator op, uint8_t operandType);
uint8_t UnaryResultSubType(TExpOperator op, uint8_t operandSubType);

} // namespace velqor
