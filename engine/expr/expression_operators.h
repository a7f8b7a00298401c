#pragma once
// The unary and binary operators of expressions over every admitted pair of
// operand types, with the NULL rules:
//   = : both NULL true, one NULL false       <> : the opposite
//   > < : any NULL false (text: no rule, NULL reads as empty text)
//   >= <= : one NULL false, both NULL true (text: no rule)
//   AND OR : the words as they are; a comparison never yields NULL
//   + - * / MOD : a NULL or untyped (bare NULL) operand gives NULL; text +
//   text has no rule, a NULL or bare NULL side reading as empty text;
//   division and MOD by zero give NULL.
//
// Each operator is a kernel for one pair of operand types. The evaluator
// picks the kernels of a tree once, after verification, and then calls
// them record after record; EvaluateUnaryOperator and
// EvaluateBinaryOperator pick and call in one step. A pair the rules do not
// admit leaves the result as it was. Kernels never allocate.

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_types.h"

#include <cstdint>
#include <cstring>

namespace velqor {

// What a comparison operator (= <> > < >= <=) makes of a three-way
// comparison of its operands: below 0, 0 or above 0.
inline bool ComparisonHolds(TExpOperator Operator, int32_t Comparison) {
    switch (Operator) {
    case eoEQ:
        return Comparison == 0;
    case eoNE:
        return Comparison != 0;
    case eoGT:
        return Comparison > 0;
    case eoLT:
        return Comparison < 0;
    case eoGE:
        return Comparison >= 0;
    default:
        return Comparison <= 0; // eoLE
    }
}

// What a comparison operator makes of operands of which one or both are
// NULL (the rules above).
inline bool ComparisonOfNulls(TExpOperator Operator, bool LeftNull, bool RightNull) {
    const bool both = LeftNull && RightNull;
    switch (Operator) {
    case eoEQ:
        return both;
    case eoNE:
        return !both;
    case eoGT:
    case eoLT:
        return false;
    default:
        return both; // eoGE, eoLE
    }
}

using TUnaryKernel = void (*)(TExpToken& Operand, TExpToken& Result);
using TBinaryKernel = void (*)(TExpToken& Left, TExpToken& Right, TExpToken& Result, int32_t LocaleID);

// Never nil: an operator or pair that is not admitted gets a kernel that
// does nothing.
TUnaryKernel SelectUnaryKernel(TExpOperator Operator, uint8_t OperandType);
TBinaryKernel SelectBinaryKernel(TExpOperator Operator, uint8_t LeftType, uint8_t RightType);

void EvaluateUnaryOperator(TExpOperator Operator, TExpToken& Operand, TExpToken& Result);
void EvaluateBinaryOperator(TExpOperator Operator, TExpToken& Left, TExpToken& Right, TExpToken& Result,
                            int32_t LocaleID);

// = and <> of two texts with the options of a rewritten condition: without
// case when CaseInsensitive, only the first PartialLength characters when
// above 0. Other operators leave the result unchanged.
void EvaluateStringCompare(TExpOperator Operator, uint16_t PartialLength, bool CaseInsensitive,
                           TExpToken& Left, TExpToken& Right, TExpToken& Result, int32_t LocaleID);

// 0 and 1 stay, any other word becomes 1.
inline uint16_t NormalizeBoolean(uint16_t Value) {
    return Value == 0 ? 0 : 1;
}
inline int32_t SignOf(int32_t N) {
    return N < 0 ? -1 : N > 0 ? 1 : 0;
}

// The text of a text operand (dtString or dtBlob): empty when NULL, untyped
// or sized 0, else up to its terminator, which is made sure of at byte
// DataSize - 1 so that no read runs past the value.
const char* OperandText(TExpToken& Token);

// Writes a boolean result word (0 or 1); the node stays non-NULL.
inline void SetBooleanResult(TExpToken& Result, bool Value) {
    const uint16_t w = Value ? 1 : 0;
    std::memcpy(Result.Value(), &w, 2);
}

inline uint16_t BooleanWord(const TExpToken& Token) {
    uint16_t w;
    std::memcpy(&w, Token.Value(), 2);
    return w;
}

} // namespace velqor
