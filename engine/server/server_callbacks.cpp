// Callback messages and their answers.

#include "engine/server/server_callbacks.h"

#include "engine/storage/wire_error_body.h"
#include "engine/storage/wire_versions.h"

namespace velqor {

// This set has to match the types that PackCallbackAnswer and UnpackCallbackAnswer give items to:
// a type added here alone would be asked about and come back as a blank answer. An unknown number,
// such as 9, gives false and raises nothing.
bool CallbackWantsAnswer(uint16_t Type) {
    return Type == cbPassword || Type == cbFilterRecord || Type == cbProgressWithAbort ||
           Type == cbDataLost || Type == cbProcedureProgress || Type == cbCachedUpdateFailed;
}

// Starts from a blank answer and changes Flag alone, so the other types fall to their zero values:
// a filtered record does not pass, a password is not retried, lost data gives Continue false and a
// failed cached update gives response 0.
TCallbackAnswer DefaultCallbackAnswer(uint16_t Type) {
    TCallbackAnswer answer;
    // Without an answer a long operation stops: progress with abort and a
    // procedure's progress abort.
    answer.Flag = Type == cbProgressWithAbort || Type == cbProcedureProgress;
    return answer;
}

void PackServerCallback(TWireItemWriter& Writer, const TServerCallback& Callback, int64_t PeerVersion) {
    // The type goes first because the reader has to know it before it can tell which items follow.
    Writer.PackWord(Callback.Type);
    PackServerCallbackItems(Writer, Callback, PeerVersion);
}

// The order of the items is the wire format. UnpackServerCallbackItems reads them in the same
// order behind the same PeerKnows gates, so a change in one switch needs the same change in the
// other. Fields that the type does not use are not sent, whatever they hold.
void PackServerCallbackItems(TWireItemWriter& Writer, const TServerCallback& Callback, int64_t PeerVersion) {
    switch (Callback.Type) {
    case cbPassword:
        break;
    case cbFilterRecord:
        Writer.Pack(Callback.Record);
        Writer.PackInt32(Callback.RecordNumber);
        // The reader applies the same gate, so both ends must work with the same PeerVersion;
        // otherwise one would look for an item that the other never packed.
        if (PeerKnows(PeerVersion, TWireGate::FilterCursorHandle)) Writer.PackInt32(Callback.CursorHandle);
        break;
    case cbProgress:
        Writer.PackWord(Callback.Percent);
        break;
    case cbProgressWithAbort:
        Writer.PackWord(Callback.Percent);
        Writer.PackBool(Callback.Abort);
        break;
    case cbSteppedProgress:
        Writer.PackString(Callback.Text);
        Writer.PackWord(Callback.Percent);
        break;
    case cbLogMessage:
        Writer.PackString(Callback.Text);
        break;
    case cbDataLost:
        Writer.PackByte(Callback.Cause);
        Writer.PackString(Callback.Text);
        Writer.PackBool(Callback.Continue);
        Writer.PackBool(Callback.StopAsking);
        break;
    case cbProcedureProgress:
        Writer.PackString(Callback.Text);
        Writer.PackWord(Callback.Percent);
        Writer.PackBool(Callback.Abort);
        break;
    case cbCachedUpdateFailed:
        Writer.Pack(Callback.Record);
        Writer.Pack(Callback.OldRecord);
        Writer.PackInt32(Callback.RecordNumber);
        Writer.PackByte(Callback.Operation);
        // This optional item stands before the error body, so a disagreement about the version
        // would shift everything in that body and not just lose one flag.
        if (PeerKnows(PeerVersion, TWireGate::CachedUpdateRetrying)) Writer.PackBool(Callback.Retrying);
        PackErrorBody(Writer, Callback.Failure, PeerVersion);
        break;
    // An unknown type adds no items and raises nothing here; it is the reading side that refuses
    // it.
    default:
        break;
    }
}

namespace {
// The buffer's size comes from the caller and not from the message. An item of 12 bytes read with
// a RecordSize of 11 or 13 raises VELQOR_UNCOMPRESS instead of being cut or padded.
std::vector<uint8_t> UnpackRecord(TWireItemReader& Reader, size_t RecordSize) {
    std::vector<uint8_t> record(RecordSize);
    Reader.UnpackExact(record.data(), record.size());
    return record;
}
} // namespace

TServerCallback UnpackServerCallback(TWireItemReader& Reader, int64_t PeerVersion, size_t RecordSize) {
    const uint16_t type = Reader.UnpackWord();
    return UnpackServerCallbackItems(Reader, type, PeerVersion, RecordSize);
}

// Fields that the type does not carry, or that the peer's version does not know, keep the defaults
// of TServerCallback, so a caller may look at them and finds zero, false or empty.
TServerCallback UnpackServerCallbackItems(TWireItemReader& Reader, uint16_t Type, int64_t PeerVersion,
                                          size_t RecordSize) {
    TServerCallback callback;
    callback.Type = Type;
    switch (callback.Type) {
    case cbPassword:
        break;
    case cbFilterRecord:
        callback.Record = UnpackRecord(Reader, RecordSize);
        callback.RecordNumber = Reader.UnpackInt32();
        if (PeerKnows(PeerVersion, TWireGate::FilterCursorHandle))
            callback.CursorHandle = Reader.UnpackInt32();
        break;
    case cbProgress:
        callback.Percent = Reader.UnpackWord();
        break;
    case cbProgressWithAbort:
        callback.Percent = Reader.UnpackWord();
        callback.Abort = Reader.UnpackBool();
        break;
    case cbSteppedProgress:
        callback.Text = Reader.UnpackString(kMaxCallbackText);
        callback.Percent = Reader.UnpackWord();
        break;
    case cbLogMessage:
        callback.Text = Reader.UnpackString(kMaxCallbackText);
        break;
    case cbDataLost:
        callback.Cause = Reader.UnpackByte();
        callback.Text = Reader.UnpackString(kMaxCallbackText);
        callback.Continue = Reader.UnpackBool();
        callback.StopAsking = Reader.UnpackBool();
        break;
    case cbProcedureProgress:
        callback.Text = Reader.UnpackString(kMaxCallbackText);
        callback.Percent = Reader.UnpackWord();
        callback.Abort = Reader.UnpackBool();
        break;
    case cbCachedUpdateFailed:
        callback.Record = UnpackRecord(Reader, RecordSize);
        // Both records are read at the same RecordSize, so the sender has to fill OldRecord to its
        // full length as well.
        callback.OldRecord = UnpackRecord(Reader, RecordSize);
        callback.RecordNumber = Reader.UnpackInt32();
        callback.Operation = Reader.UnpackByte();
        if (PeerKnows(PeerVersion, TWireGate::CachedUpdateRetrying)) callback.Retrying = Reader.UnpackBool();
        callback.Failure = UnpackErrorBody(Reader, PeerVersion);
        break;
    default:
        // The items of an unknown type cannot be skipped, since their number and layout are not
        // known here; raising keeps the caller from reading on at the wrong place.
        RaiseEngineError(VELQOR_UNCOMPRESS);
    }
    return callback;
}

// The answer does not name its type, so both ends must pass the type of the callback being
// answered. Flag is one item whose sense depends on it: true lets a record pass for type 1 but
// aborts for type 3.
void PackCallbackAnswer(TWireItemWriter& Writer, uint16_t Type, const TCallbackAnswer& Answer) {
    switch (Type) {
    case cbPassword:
    case cbFilterRecord:
    case cbProgressWithAbort:
    case cbProcedureProgress:
        Writer.PackBool(Answer.Flag);
        break;
    case cbDataLost:
        Writer.PackBool(Answer.Continue);
        Writer.PackBool(Answer.StopAsking);
        break;
    case cbCachedUpdateFailed:
        Writer.PackByte(Answer.Response);
        break;
    default:
        break;
    }
}

TCallbackAnswer UnpackCallbackAnswer(TWireItemReader& Reader, uint16_t Type) {
    TCallbackAnswer answer;
    switch (Type) {
    case cbPassword:
    case cbFilterRecord:
    case cbProgressWithAbort:
    case cbProcedureProgress:
        answer.Flag = Reader.UnpackBool();
        break;
    case cbDataLost:
        answer.Continue = Reader.UnpackBool();
        answer.StopAsking = Reader.UnpackBool();
        break;
    case cbCachedUpdateFailed:
        answer.Response = Reader.UnpackByte();
        break;
    // Types that ask nothing have no items: the reader stays where it is and the answer is blank.
    default:
        break;
    }
    return answer;
}

} // namespace velqor
