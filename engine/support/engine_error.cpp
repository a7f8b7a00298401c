/*
 * Turns numeric engine error codes into message texts and exceptions. Two tables, built at compile
 * time from include files, map codes to names and messages, and lookups search them by halves.
 * RaiseEngineError is where the parts meet: it takes the operating system and socket error numbers
 * left pending on the current thread, tells an optional recorder and throws an exception that
 * carries the context and the finished message.
 */
#include "engine/support/engine_error.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

namespace velqor {
namespace {

struct ErrorEntry {
    uint16_t code;
    const char* name; // "" when the code has no constant name
    // One letter per placeholder: with "TF", the first placeholder takes the table name and the
    // second the field name.
    const char* args; // which context field fills each placeholder, in order
    const char* message;
};

// FindError uses a binary search, so the entries of the include file must stay in ascending order
// of code.
constexpr ErrorEntry kErrors[] = {
#define VELQOR_ERROR(code, name, args, message) {code, #name, args, message},
#define VELQOR_ERROR_UNNAMED(code, args, message) {code, "", args, message},
#include "engine/support/error_codes.inc"
#undef VELQOR_ERROR
#undef VELQOR_ERROR_UNNAMED
};

struct RequestEntry {
    uint16_t code;
    const char* name;
};

// Also searched by halves, so it must ascend by code. Unnamed requests expand to nothing here, and
// looking one up ends like an unknown code, in an empty name.
constexpr RequestEntry kRequests[] = {
#define VELQOR_REQUEST(code, name, port) {code, #name},
#define VELQOR_REQUEST_UNNAMED(code, port)
#include "engine/support/request_codes.inc"
#undef VELQOR_REQUEST
#undef VELQOR_REQUEST_UNNAMED
};

const ErrorEntry* FindError(uint16_t code) {
    auto it = std::lower_bound(std::begin(kErrors), std::end(kErrors), code,
                               [](const ErrorEntry& e, uint16_t c) { return e.code < c; });
    return (it != std::end(kErrors) && it->code == code) ? it : nullptr;
}

void AppendUnsigned(std::string& out, uint32_t v) {
    // The largest 32-bit value has 10 digits, so to_chars cannot run out of room. It writes no
    // terminator, hence the append up to r.ptr.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The text of one placeholder. Numbers print as unsigned decimals, as %u does.
void AppendArg(std::string& out, char arg, const TErrorContext& c) {
    switch (arg) {
    case 'T':
        out += c.TableName;
        break;
    case 'F':
        out += c.FieldName;
        break;
    case 'I':
        out += c.IndexName;
        break;
    case 'D':
        out += c.DatabaseName;
        break;
    case 'M':
        out += c.Message;
        break;
    case 'R':
        out += c.RemoteName;
        break;
    case 'U':
        out += c.UserName;
        break;
    case 'P':
        out += c.ProcedureName;
        break;
    case 'E':
        out += c.EventName;
        break;
    case 'L':
        // A negative number wraps in the cast: -1 prints as 4294967295.
        AppendUnsigned(out, static_cast<uint32_t>(c.Line));
        break;
    case 'C':
        AppendUnsigned(out, static_cast<uint32_t>(c.Column));
        break;
    case 'S':
        AppendUnsigned(out, static_cast<uint32_t>(c.SessionID));
        break;
    case 'O':
        AppendUnsigned(out, static_cast<uint32_t>(c.OSErrorNumber));
        break;
    // An unknown letter adds nothing, yet its placeholder is still used up.
    default:
        break;
    }
}

constexpr size_t kMaxErrorString = 254;

// Kept per thread, so a number noted on one thread cannot end up in an error raised on another.
thread_local int32_t tPendingOSError = 0;
thread_local int32_t tPendingSocketError = 0;

} // namespace

std::string GetErrorString(uint16_t code, const TErrorContext& context) {
    const ErrorEntry* e = FindError(code);
    if (e == nullptr) return "An unknown error occurred";
    // The texts are fixed; placeholders are filled from typed fields, so a
    // '%' inside a name is printed as it is.
    std::string out;
    const char* arg = e->args;
    for (const char* p = e->message; *p != '\0'; ++p) {
        // The letter in args picks the value, so %s and %u are treated alike. Once args runs out,
        // a further placeholder is copied as plain text.
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'u') && *arg != '\0') {
            AppendArg(out, *arg++, context);
            ++p;
        } else {
            out += *p;
        }
    }
    // Limits the text alone; the prefix with the code, added by the exception's constructor, comes
    // on top.
    if (out.size() > kMaxErrorString) out.resize(kMaxErrorString);
    return out;
}

std::string TranslateErrorConstant(uint16_t code) {
    if (code == VELQOR_NONE) return "VELQOR_NONE";
    if (code == VELQOR_REMOTECALLBACK) return "VELQOR_REMOTECALLBACK";
    const ErrorEntry* e = FindError(code);
    // Empty both for an unknown code and for one without a constant name; IsKnownErrorCode tells
    // the two apart.
    return e != nullptr ? e->name : "";
}

std::string TranslateRequestConstant(uint16_t code) {
    auto it = std::lower_bound(std::begin(kRequests), std::end(kRequests), code,
                               [](const RequestEntry& e, uint16_t c) { return e.code < c; });
    return (it != std::end(kRequests) && it->code == code) ? it->name : "";
}

bool IsKnownErrorCode(uint16_t code) {
    return FindError(code) != nullptr;
}

EVELQOREngineError::EVELQOREngineError(uint16_t code, const TErrorContext& context)
    : ErrorCode(code), ErrorRemoteName(context.RemoteName), ErrorUserName(context.UserName),
      ErrorDatabaseName(context.DatabaseName), ErrorTableName(context.TableName),
      ErrorFieldName(context.FieldName), ErrorIndexName(context.IndexName), ErrorMessage(context.Message),
      ErrorProcedureName(context.ProcedureName), ErrorEventName(context.EventName), ErrorLine(context.Line),
      ErrorColumn(context.Column), ErrorSessionID(context.SessionID), OSErrorCode(context.OSErrorNumber),
      SocketErrorCode(context.SocketErrorNumber) {
    // An unknown code n reads "VELQOR Engine Error # n An unknown error occurred".
    std::string message = "VELQOR Engine Error # ";
    AppendUnsigned(message, code);
    message += ' ';
    message += GetErrorString(code, context);
    SetMessage(std::move(message));
}

// The reverse of the constructor, without the code, which stays in ErrorCode. Passing the result
// to RaiseEngineError replaces both system error numbers with the pending ones.
TErrorContext EVELQOREngineError::Context() const {
    TErrorContext context;
    context.RemoteName = ErrorRemoteName;
    context.UserName = ErrorUserName;
    context.DatabaseName = ErrorDatabaseName;
    context.TableName = ErrorTableName;
    context.FieldName = ErrorFieldName;
    context.IndexName = ErrorIndexName;
    context.Message = ErrorMessage;
    context.ProcedureName = ErrorProcedureName;
    context.EventName = ErrorEventName;
    context.Line = ErrorLine;
    context.Column = ErrorColumn;
    context.SessionID = ErrorSessionID;
    context.OSErrorNumber = OSErrorCode;
    context.SocketErrorNumber = SocketErrorCode;
    return context;
}

// Holds a single number: a later call overwrites it, and it waits until the next RaiseEngineError
// on this thread.
void SetPendingOSError(int32_t number) {
    tPendingOSError = number;
}
void SetPendingSocketError(int32_t number) {
    tPendingSocketError = number;
}

void RaiseEngineError(uint16_t code, TErrorContext context, IErrorRecorder* recorder) {
    // Overwrites whatever the caller put in these two fields, with 0 when nothing is pending.
    context.OSErrorNumber = tPendingOSError;
    context.SocketErrorNumber = tPendingSocketError;
    // Cleared before the recorder runs and the exception leaves, so the next error on this thread
    // does not inherit these numbers.
    tPendingOSError = 0;
    tPendingSocketError = 0;
    if (recorder != nullptr) recorder->RecordError(code, context);
    throw EVELQOREngineError(code, context);
}

uint16_t ConvertExceptionToCode(const std::exception& e) {
    // The pointer form of the cast gives null instead of throwing, so other exceptions, a plain
    // EDatabaseError among them, fall through to the general code.
    if (auto* engine = dynamic_cast<const EVELQOREngineError*>(&e)) return engine->ErrorCode;
    return VELQOR_OSUNKNOWN;
}

} // namespace velqor
