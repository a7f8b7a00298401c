// Error bodies of replies.

#include "engine/storage/wire_error_body.h"

#include "engine/storage/wire_versions.h"

namespace velqor {

// Items carry no names, so the order of these calls is the format itself: UnpackErrorBody has to
// read in the same sequence, and a change here needs the same change there.
void PackErrorBody(TWireItemWriter& Writer, const TErrorContext& Context, int64_t PeerVersion) {
    Writer.PackString(Context.UserName);
    Writer.PackString(Context.DatabaseName);
    Writer.PackString(Context.TableName);
    Writer.PackString(Context.FieldName);
    Writer.PackString(Context.IndexName);
    Writer.PackString(Context.Message);
    Writer.PackString(Context.ProcedureName);
    Writer.PackString(Context.EventName);
    // Both ends must reach the same answer here. A reader expecting two numbers that were not
    // packed would raise or take a following item for the line.
    if (PeerKnows(PeerVersion, TWireGate::ErrorLineColumn)) {
        Writer.PackInt32(Context.Line);
        Writer.PackInt32(Context.Column);
    }
}

// A string over the limit raises instead of being cut short, so no partly filled context is
// returned.
TErrorContext UnpackErrorBody(TWireItemReader& Reader, int64_t PeerVersion) {
    TErrorContext context;
    Reader.UnpackString(context.UserName, kMaxErrorBodyText);
    Reader.UnpackString(context.DatabaseName, kMaxErrorBodyText);
    Reader.UnpackString(context.TableName, kMaxErrorBodyText);
    Reader.UnpackString(context.FieldName, kMaxErrorBodyText);
    Reader.UnpackString(context.IndexName, kMaxErrorBodyText);
    Reader.UnpackString(context.Message, kMaxErrorBodyText);
    Reader.UnpackString(context.ProcedureName, kMaxErrorBodyText);
    Reader.UnpackString(context.EventName, kMaxErrorBodyText);
    if (PeerKnows(PeerVersion, TWireGate::ErrorLineColumn)) {
        context.Line = Reader.UnpackInt32();
        context.Column = Reader.UnpackInt32();
    }
    return context;
}

uint16_t PackException(TWireItemWriter& Writer, const std::exception& E, int64_t PeerVersion) {
    // The pointer form of the cast gives null for other exception types, so a std::runtime_error
    // falls through to the message-only body, which keeps the full layout with empty names.
    if (const auto* engineError = dynamic_cast<const EVELQOREngineError*>(&E)) {
        PackErrorBody(Writer, engineError->Context(), PeerVersion);
        return engineError->ErrorCode;
    }
    TErrorContext context;
    context.Message = E.what();
    PackErrorBody(Writer, context, PeerVersion);
    return VELQOR_REMOTEUNKNOWN;
}

} // namespace velqor
