// The client side of a remote cursor's filters, text-index parameters and
// table streams, and the callbacks the server sends while a request of the
// cursor runs (remote_data_cursor.h).

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/expr/expression_packing.h"
#include "engine/expr/expression_tree.h"
#include "engine/server/remote_data_cursor.h"
#include "engine/server/remote_data_session.h"
#include "engine/server/server_callbacks.h"
#include "engine/server/wire_cursor_replies.h"
#include "engine/storage/data_session.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

// The text of a number constant's value; empty for a value no text of
// a number spells (infinities, NaN) or a type that is not a number.
std::string NumberText(const TExpToken& Token) {
    const uint8_t* v = Token.Value();
    switch (Token.DataSize() > 0 ? Token.DataType : uint8_t(dtUnknown)) {
    case dtSmallInt:
        return Token.DataSize() == 2 ? std::to_string(GetLE<int16_t>(v)) : std::string();
    case dtWord:
        return Token.DataSize() == 2 ? std::to_string(GetLE<uint16_t>(v)) : std::string();
    case dtInteger:
        return Token.DataSize() == 4 ? std::to_string(GetLE<int32_t>(v)) : std::string();
    case dtLargeInt:
        return Token.DataSize() == 8 ? std::to_string(GetLE<int64_t>(v)) : std::string();
    case dtFloat: {
        double value = 0;
        if (Token.DataSize() != 8) return {};
        std::memcpy(&value, v, 8);
        if (!std::isfinite(value)) return {};
        // The shortest text that reads back as this very value.
        char text[400];
        const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
        return error == std::errc() ? std::string(text, end) : std::string();
    }
    default:
        return {};
    }
}

// The cursor's filter tree holds constants in the form it matches or
// computes them by (a LIKE pattern's fixed prefix, an upper-cased value, a
// number in the type of the field it is compared with, rounded to it), and
// the server takes a constant only when its text says what it holds: the
// text becomes the value's own.
void SpellConstants(TExpToken* Token) {
    if (Token == nullptr) return;
    if (Token->TokenType == etCONST && !Token->IsNull && Token->TokenLiteral != "?") {
        if (Token->DataType == dtString) {
            const auto* chars = reinterpret_cast<const char*>(Token->Value());
            const std::string value(chars, std::find(chars, chars + std::max(Token->DataSize(), 0), '\0'));
            std::string literal = "'";
            for (const char c : value)
                literal += c == '\'' ? std::string("''") : std::string(1, c);
            Token->TokenLiteral = literal + "'";
        } else if (std::string number = NumberText(*Token); !number.empty()) {
            Token->TokenLiteral = std::move(number);
        }
    }
    SpellConstants(Token->LeftExpToken);
    SpellConstants(Token->RightExpToken);
    for (TExpToken* argument : Token->ArgumentExpTokens)
        SpellConstants(argument);
}

} // namespace

std::vector<uint8_t> PackFilterTree(TExpToken* Tree, int64_t PeerVersion) {
    std::vector<uint8_t> packed;
    if (Tree == nullptr) return packed;
    // The cursor's own tree stays as it is: a copy travels.
    TExpTokenPtr copy(CloneExpression(Tree));
    SpellConstants(copy.get());
    if (!PeerKnows(PeerVersion, TWireGate::WireTokenTypesAsSent)) ToWireTokenTypes(copy.get());
    PackExpression(copy.get(), packed);
    return packed;
}

// --- Filters ---

int32_t TRemoteDataCursor::AddExpressionFilter(int32_t RemoteID, TExpToken* Tree, bool FreeTokens,
                                               bool UseExisting, bool CalculateCosts,
                                               uint8_t& OptimizeLevel) {
    TExpressionFilterRequest q;
    q.Cursor = RemoteID;
    q.Tree = PackFilterTree(Tree, FDataSession.RemoteEngineVersion());
    q.FreeTokens = FreeTokens;
    q.UseExisting = UseExisting;
    q.CalculateCosts = CalculateCosts;
    int32_t handle = 0;
    OptimizeLevel = 0;
    Send(REQUEST_ADDEXPRFILTER, q, [&](TWireItemReader& R) {
        const TExpressionFilterReply r = TExpressionFilterReply::Unpack(R, Version());
        handle = r.Handle;
        OptimizeLevel = r.OptimizeLevel;
    });
    return handle;
}

int32_t TRemoteDataCursor::AddCallbackFilter(int32_t RemoteID, bool UseExisting, bool CalculateCosts) {
    int32_t handle = 0;
    Send(REQUEST_ADDCALLBACKFILTER, TCallbackFilterRequest{RemoteID, UseExisting, CalculateCosts},
         [&](TWireItemReader& R) { handle = THandleReply::Unpack(R, Version()).Handle; });
    return handle;
}

TCursorStateBlock TRemoteDataCursor::ChangeFilter(int32_t RemoteID, TRemoteFilterChange What,
                                                  const TPositionPrefix& Position, int32_t Filter,
                                                  size_t BookmarkSize, double& ExecutionTime) {
    const uint16_t code = What == TRemoteFilterChange::Drop       ? REQUEST_DROPFILTER
                          : What == TRemoteFilterChange::Activate ? REQUEST_ACTIVATEFILTER
                                                                  : REQUEST_DEACTIVATEFILTER;
    TCursorStateBlock state;
    Send(code, TFilterHandleRequest{RemoteID, Position, Filter}, [&](TWireItemReader& R) {
        TFilterChangeReply r =
            TFilterChangeReply::Unpack(R, Version(), What == TRemoteFilterChange::Activate, BookmarkSize);
        if (r.ExecutionTime) ExecutionTime = *r.ExecutionTime;
        state = std::move(r.State);
    });
    return state;
}

TTextIndexParamsBlock TRemoteDataCursor::GetTextIndexParams(int32_t RemoteID) {
    TTextIndexParamsBlock block;
    Send(REQUEST_TEXTINDEXPARAMS, TCursorRequest{RemoteID},
         [&](TWireItemReader& R) { block = TTextIndexParamsReply::Unpack(R, Version()).Params; });
    return block;
}

// --- Streams ---

std::vector<uint8_t> TRemoteDataCursor::SaveToStream(int32_t RemoteID, const TPositionPrefix& Position,
                                                     uint8_t Mode, bool SendProgress, size_t BookmarkSize,
                                                     TCursorStateBlock& State) {
    std::vector<uint8_t> stream;
    Send(REQUEST_SAVETOSTREAM, TSaveToStreamRequest{RemoteID, Position, Mode, SendProgress},
         [&](TWireItemReader& R) {
             TSaveToStreamReply r = TSaveToStreamReply::Unpack(R, Version(), BookmarkSize);
             stream = std::move(r.Stream);
             State = std::move(r.State);
         });
    return stream;
}

TCursorStateBlock TRemoteDataCursor::LoadFromStream(int32_t RemoteID, const TPositionPrefix& Position,
                                                    std::span<const uint8_t> Stream, uint8_t Mode,
                                                    bool SendProgress, bool SendErrors, size_t BookmarkSize) {
    TLoadFromStreamRequest q;
    q.Cursor = RemoteID;
    q.Position = Position;
    q.Stream.assign(Stream.begin(), Stream.end());
    q.Mode = Mode;
    q.SendProgress = SendProgress;
    q.SendErrors = SendErrors;
    TCursorStateBlock state;
    Send(REQUEST_LOADFROMSTREAM, q, [&](TWireItemReader& R) { state = ReadState(R, BookmarkSize); });
    return state;
}

// --- The server's callbacks ---

bool TRemoteDataCursor::AnswerCallback(uint16_t CallbackType, TWireItemReader& Items) {
    const int64_t version = FDataSession.RemoteEngineVersion();
    // The record of a filter callback is one of the named cursor's (older
    // servers name none: the requesting cursor).
    int32_t cursorID = 0;
    if (CallbackType == cbFilterRecord && PeerKnows(version, TWireGate::FilterCursorHandle)) {
        TWireItemReader probe = Items;
        probe.SkipUnpack();
        probe.SkipUnpack();
        cursorID = probe.UnpackInt32();
    }
    const size_t recordSize = FCallbacks != nullptr ? FCallbacks->CallbackRecordSize(cursorID) : 0;
    TCallbackAnswer answer = DefaultCallbackAnswer(CallbackType);
    switch (CallbackType) {
    case cbFilterRecord:
    case cbCachedUpdateFailed:
        // Nobody here to ask: the server takes what it would without an answer.
        if (recordSize == 0) break;
        [[fallthrough]];
    case cbProgress:
    case cbSteppedProgress:
    case cbLogMessage:
    case cbDataLost: {
        TServerCallback c = UnpackServerCallbackItems(Items, CallbackType, version, recordSize);
        if (FCallbacks == nullptr) break;
        switch (CallbackType) {
        case cbFilterRecord:
            answer.Flag = FCallbacks->FilterRecord(cursorID, c.Record, c.RecordNumber);
            break;
        case cbProgress:
            FCallbacks->Progress(c.Percent);
            break;
        case cbSteppedProgress:
            FCallbacks->SteppedProgress(c.Text, c.Percent);
            break;
        case cbLogMessage:
            FCallbacks->Log(c.Text);
            break;
        case cbDataLost:
            answer.Continue = c.Continue;
            answer.StopAsking = c.StopAsking;
            FCallbacks->DataLost(c.Cause, c.Text, answer.Continue, answer.StopAsking);
            break;
        default: {
            // The failure as the server described it (its code does not
            // travel); a message without one is answered with 0.
            const TErrorContext& f = c.Failure;
            if (f.Message.empty() && f.TableName.empty() && f.FieldName.empty() && f.IndexName.empty()) {
                answer.Response = 0;
                break;
            }
            const std::runtime_error failure(f.Message);
            answer.Response = FCallbacks->CacheError(c.RecordNumber, c.Record, c.OldRecord, c.Operation,
                                                     c.Retrying, &failure);
            break;
        }
        }
        break;
    }
    default:
        return false;
    }
    if (CallbackWantsAnswer(CallbackType)) {
        TRemoteDataSession& session = Session();
        session.Send(session.BuildRequest(REQUEST_CALLBACKRESPONSE, [&](TWireItemWriter& W) {
            PackCallbackAnswer(W, CallbackType, answer);
        }));
    }
    return true;
}

} // namespace velqor
