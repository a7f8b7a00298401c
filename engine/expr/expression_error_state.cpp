/*
 * Gathers the stored names, the message and the position into one context and raises it;
 * ErrorContext is not added here, so the message must already end with it.
 */
#include "engine/expr/expression_error_state.h"

#include "engine/support/engine_error.h"

namespace velqor {

void TExpressionErrorState::RaiseExpressionError(const std::string& message, int32_t line,
                                                 int32_t column) const {
    TErrorContext context;
    context.DatabaseName = ErrorDBName;
    context.TableName = ErrorTableName;
    context.Message = message;
    context.Line = line;
    context.Column = column;
    RaiseEngineError(ErrorCode, context, ErrorRecorder);
}

} // namespace velqor
