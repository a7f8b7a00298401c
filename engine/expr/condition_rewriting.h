#pragma once
// The rewritten copy of a condition that the filter optimiser and the SQL
// engine's joins work on: every part that does not depend on a column is
// computed once, constants take the type of the column they are compared
// with, and text comparisons an index can serve become prefix or
// case-insensitive comparisons (etCOMPARE with PartialLength and
// CaseInsensitive).
//
// A rewritten condition gives every record the same result as the original:
// where bringing a constant to its column's type is inexact (an integer
// column against 2.7, or against a value beyond its range) the comparison
// is adjusted to the narrowed value (x < 2.7 becomes x <= 2) or decided
// outright (x = 2.7 is never true); in IN and BETWEEN such a constant keeps
// its own type and is marked InvalidValue.

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"

#include <string_view>

namespace velqor {

// A new tree (the input is left as it was; its nodes' values may change by
// the evaluation of constant parts); nil for etNULL and etTUPLE nodes.
// CaseInsensitive and NoPartialCompare are the caller's filter options;
// Engine answers the custom functions of the constant parts.
TExpToken* BuildOptimizableExpression(TExpToken* ExpToken, int32_t LocaleID,
                                      pEvaluateFieldCallback FieldCallback, IExpressionObject* ClientData,
                                      bool CaseInsensitive, bool NoPartialCompare, IExpressionEngine* Engine);

// A new constant holding Expression's value in TypeSource's type, size and
// decimals; InvalidValue when the value had to be clamped. A text value, a
// value of TypeSource's type already, or a pair of types that do not narrow
// keeps its own type.
TExpToken* EvaluateToConstant(TExpToken* TypeSource, TExpToken* Expression, const uint8_t* RecordBuffer,
                              IExpressionObject* ClientData, pEvaluateFieldCallback FieldCallback,
                              int32_t LocaleID, IExpressionEngine* Engine);

// Whether the unescaped wildcards of Text all stand in the run that ends it:
// 'abc*', 'ab**', 'a\*b*' (escape '\') are such patterns; 'a*b' is not.
// False for an empty text.
bool IsTrailingWildcardPattern(std::string_view Text, char Wildcard, char Escape);

} // namespace velqor
