#pragma once
// What the expression parser and verifier put into the errors they raise:
// the engine code, the database and table named in the report and the
// context that ends every message. Both keep it here and raise through one
// routine, so that their reports are built the same way.

#include <cstdint>
#include <string>

namespace velqor {

class IErrorRecorder;

class TExpressionErrorState {
  public:
    uint16_t ErrorCode = 0; // the engine code every error report raises
    std::string ErrorDBName;
    std::string ErrorTableName;
    std::string ErrorContext;                // ends every message: "filter expression", "SQL statement"
    IErrorRecorder* ErrorRecorder = nullptr; // the engine's, which records every report raised

    // Raises the engine error ErrorCode with the message at that position.
    [[noreturn]] void RaiseExpressionError(const std::string& message, int32_t line, int32_t column) const;
};

} // namespace velqor
