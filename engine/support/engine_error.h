#pragma once
// The engine's numbered failures: the code table, the context a failure
// carries, and the one exception class every layer raises.
//
// Lower layers return codes negated (-11013); the layer that knows the
// context raises. Raising goes through RaiseEngineError so that the engine
// object (when one exists) records the failure as its last error first.

#include "engine/support/database_error.h"

#include <cstdint>
#include <exception>
#include <string>

namespace velqor {

enum TEngineErrorCode : uint16_t {
    VELQOR_NONE = 0,
#define VELQOR_ERROR(code, name, args, message) name = code,
#define VELQOR_ERROR_UNNAMED(code, args, message)
#include "engine/support/error_codes.inc"
#undef VELQOR_ERROR
#undef VELQOR_ERROR_UNNAMED
    VELQOR_REMOTECALLBACK = 11284,
};

enum TRequestCode : uint16_t {
#define VELQOR_REQUEST(code, name, port) name = code,
#define VELQOR_REQUEST_UNNAMED(code, port)
#include "engine/support/request_codes.inc"
#undef VELQOR_REQUEST
#undef VELQOR_REQUEST_UNNAMED
};

// Everything a failure names besides its code. Callers fill what they know.
struct TErrorContext {
    std::string RemoteName;
    std::string UserName;
    std::string DatabaseName;
    std::string TableName;
    std::string FieldName;
    std::string IndexName;
    std::string Message;
    std::string ProcedureName;
    std::string EventName;
    int32_t Line = 0;
    int32_t Column = 0;
    int32_t SessionID = 0;
    int32_t OSErrorNumber = 0;
    int32_t SocketErrorNumber = 0;
};

// The message text of a code filled from the context, cut to 254 characters;
// "An unknown error occurred" for a code without a message.
std::string GetErrorString(uint16_t code, const TErrorContext& context);

// The constant name of an error code ("VELQOR_KEYVIOL"), or "".
std::string TranslateErrorConstant(uint16_t code);

// The constant name of a client/server request code ("REQUEST_OPENCURSOR"), or "".
std::string TranslateRequestConstant(uint16_t code);

// Whether the table has a message for the code.
bool IsKnownErrorCode(uint16_t code);

// The failure's fields are kept once, in the public members the host reads;
// Context gives them back in the form the engine records. A handler for
// EDatabaseError catches it with every other data-access failure.
class EVELQOREngineError : public EDatabaseError {
  public:
    EVELQOREngineError(uint16_t code, const TErrorContext& context);

    TErrorContext Context() const;

    uint16_t ErrorCode;
    std::string ErrorRemoteName;
    std::string ErrorUserName;
    std::string ErrorDatabaseName;
    std::string ErrorTableName;
    std::string ErrorFieldName;
    std::string ErrorIndexName;
    std::string ErrorMessage;
    std::string ErrorProcedureName;
    std::string ErrorEventName;
    int32_t ErrorLine;
    int32_t ErrorColumn;
    int32_t ErrorSessionID;
    int32_t OSErrorCode;
    int32_t SocketErrorCode;
};

// Operating-system and socket error numbers of the last failed call on this
// thread, waiting for the next raise on this thread to consume them.
void SetPendingOSError(int32_t number);
void SetPendingSocketError(int32_t number);

// Records a raised failure as the last error of the engine object it is
// raised for. Each raise is handed the recorder of its own engine, through
// whatever reaches the raising code (the file registry, the engine hooks,
// the expression engine, the table); without one a raise only throws.
class IErrorRecorder {
  public:
    virtual void RecordError(uint16_t code, const TErrorContext& context) = 0;

  protected:
    ~IErrorRecorder() = default;
};

// Takes this thread's pending OS and socket numbers into the context, lets
// the recorder (when given) record it, and throws EVELQOREngineError.
[[noreturn]] void RaiseEngineError(uint16_t code, TErrorContext context = {},
                                   IErrorRecorder* recorder = nullptr);

// The code of an engine exception; 11047 for any other exception.
uint16_t ConvertExceptionToCode(const std::exception& e);

} // namespace velqor
