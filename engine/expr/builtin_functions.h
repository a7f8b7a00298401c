#pragma once
// The built-in functions of expressions, one row each: how the parser reads
// a call, the type the verifier gives it and the routine that evaluates it.
// A new function is one row here plus its type rule and its routine. The
// operators keep their numbers in TExpOperator, which packed trees carry.

#include "engine/expr/expression_plan.h"
#include "engine/expr/expression_types.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace velqor {

class TExpressionVerifier;

// How a built-in function reads its arguments after its name.
enum class TFunctionForm : uint8_t {
    One,        // (A)
    OneP,       // (P)
    Two,        // (A sep/, A)
    TwoP,       // (A sep/, P)
    Comma,      // (A, A)
    Substring,  // (A FROM/, A [FOR/, A])
    Replace,    // (A WITH/, A IN/, A)
    Cast,       // (E AS/, type)
    Trim,       // (LEADING/TRAILING/BOTH P FROM/, A)
    BlankTrim,  // (A), trimming blanks
    Extract,    // (part FROM/, A)
    OptionalTo, // (A [TO/, P])
    NoArgs,     // optional ()
    Rand,       // optional (), (A) or (RANGE A)
    If,         // (E THEN/, E ELSE/, E)
    NullIf,     // (E, E)
    Coalesce,   // (E {, E})
    Case,
};

// One name a function is written with, and how its arguments are read.
struct TFunctionName {
    std::string_view Name; // empty: no more names
    TFunctionForm Form = TFunctionForm::One;
    std::string_view Separator = {}; // the keyword that may stand for ","
};

// Checks the verified arguments of a function node and gives it its type.
using TFunctionTypeRule = void (TExpressionVerifier::*)(TExpToken* Token, bool AllowUnknownTypes,
                                                        bool TransformBooleans);
// Evaluates a function node whose arguments are the step's children.
using TFunctionRoutine = TExpressionEvaluator::TPlan::TRun;
// Looks up, once when the plan is built, what the routine needs.
using TFunctionPrepare = void (*)(TExpressionEvaluator::TPlan& Plan,
                                  TExpressionEvaluator::TPlan::TStep& Step);

struct TBuiltinFunction {
    TExpOperator Operator;
    // The names the parser knows it by; none for the aggregates, the parts
    // of CASE, the EXTRACT parts after the first and custom functions, which
    // the parser makes in their own ways.
    std::array<TFunctionName, 2> Names;
    uint8_t DataType;           // as the parser types the node
    int32_t DataSize;           // 0: left to the verifier
    TFunctionTypeRule TypeRule; // nil: keeps the parsed type
    TFunctionRoutine Evaluate;  // nil: keeps its value
    TFunctionPrepare Prepare = nullptr;
};

// The row of a function operator; nil for other operators.
const TBuiltinFunction* BuiltinFunctionOf(TExpOperator Operator);

// The row and name of a function known by that upper-case ASCII name; nil
// when there is none.
const TBuiltinFunction* BuiltinFunctionNamed(const std::string& UpperName, const TFunctionName*& Name);

} // namespace velqor
