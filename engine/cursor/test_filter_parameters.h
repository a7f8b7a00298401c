#pragma once
// Test support for filters whose constant comes from an outer record, as a
// join's does: the constant of "field = constant" made a parameter of a
// field, and the field callback a cursor's filters read records with.

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/filter_planning.h"
#include "engine/expr/exp_token.h"

namespace velqor::testing {

// The right-hand constant of the filter's comparison takes its value from
// Field (nil: a constant again).
inline void MakeConstantAParameter(TDataCursor& Cursor, int32_t FilterHandle, TExpToken* Field) {
    Cursor.FindFilter(FilterHandle).FilterTokens()->RightExpToken->ParamExpToken = Field;
}

inline pEvaluateFieldCallback FilterFieldCallback() {
    return &TFilterPlanning::FilterFieldValue;
}

} // namespace velqor::testing
