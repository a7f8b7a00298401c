// The statement requests' items and the parameter block.

#include "engine/server/wire_statement_requests.h"

#include <cstring>

#include "engine/cursor/wire_cursor_blocks.h"
#include "engine/storage/field_definition_format.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

constexpr size_t kBlobSlot = 8; // int32 length, int32 index of the bytes
constexpr size_t kItemLength = 4;

[[noreturn]] void Refuse(const std::string& Fault) {
    TErrorContext context;
    context.Message = Fault;
    RaiseEngineError(VELQOR_SQLEXEC, context);
}

size_t SlotSize(const TFieldDefinition& Definition) {
    return Definition.DataType == dtBlob ? kBlobSlot : Definition.DataSize;
}

} // namespace

TWireParameters& TWireParameters::operator=(const TWireParameters& Other) {
    if (this == &Other) return *this;
    FDefinitions = Other.FDefinitions;
    FRecordBuffer = Other.FRecordBuffer;
    FBlobs = Other.FBlobs;
    Seal();
    return *this;
}

bool TWireParameters::LayOut() {
    uint64_t offset = 0;
    for (TFieldDefinition& d : FDefinitions) {
        if (d.DataType == dtBlob) d.DataSize = kBlobSlot;
        if (offset > UINT16_MAX) return false;
        d.Offset = uint16_t(offset);
        offset += uint64_t(d.DataSize) + 1;
    }
    FRecordBuffer.assign(size_t(offset), 0);
    return true;
}

void TWireParameters::Seal() {
    FPointers.clear();
    for (const TFieldDefinition& d : FDefinitions)
        FPointers.push_back(&d);
    FBlobViews.assign(FBlobs.begin(), FBlobs.end());
    FView = {};
    FView.ParamCount = uint32_t(FDefinitions.size());
    FView.ParamDefinitions = FPointers.data();
    FView.RecordBuffer = FRecordBuffer.data();
    FView.RecordBufferSize = FRecordBuffer.size();
    FView.BlobValues = FBlobViews;
    const std::string fault = CheckStatementParameters(FView);
    if (!fault.empty()) Refuse(fault);
}

TWireParameters TWireParameters::CopyOf(const TStatementParameters& Params) {
    const std::string fault = CheckStatementParameters(Params);
    if (!fault.empty()) Refuse(fault);
    TWireParameters p;
    for (uint32_t i = 0; i < Params.ParamCount; ++i)
        p.FDefinitions.push_back(*Params.ParamDefinitions[i]);
    if (!p.LayOut()) Refuse("The parameter values pass 65535 bytes");
    for (uint32_t i = 0; i < Params.ParamCount; ++i) {
        const TFieldDefinition& from = *Params.ParamDefinitions[i];
        const TFieldDefinition& to = p.FDefinitions[i];
        const uint8_t* slot = Params.RecordBuffer + from.Offset;
        uint8_t* copy = p.FRecordBuffer.data() + to.Offset;
        if (from.DataType != dtBlob) {
            std::memcpy(copy, slot, size_t(from.DataSize) + 1);
            continue;
        }
        // Every BLOB slot names bytes of its own, empty for a NULL.
        copy[0] = slot[0];
        std::string bytes;
        if (slot[0] == 1)
            bytes = std::string(Params.BlobValues[size_t(GetLE<int32_t>(slot + 5))].substr(
                0, size_t(GetLE<int32_t>(slot + 1))));
        PutLE<int32_t>(copy + 1, int32_t(bytes.size()));
        PutLE<int32_t>(copy + 5, int32_t(p.FBlobs.size()));
        p.FBlobs.push_back(std::move(bytes));
    }
    p.Seal();
    return p;
}

void TWireParameters::Pack(TWireItemWriter& W) const {
    W.PackWord(uint16_t(FDefinitions.size()));
    for (const TFieldDefinition& d : FDefinitions)
        PackFieldDefinition(W, d);
    for (const TFieldDefinition& d : FDefinitions) {
        const uint8_t* slot = FRecordBuffer.data() + d.Offset;
        W.Pack(slot, SlotSize(d) + 1);
        if (d.DataType == dtBlob) W.PackString(FBlobs[size_t(GetLE<int32_t>(slot + 5))]);
    }
}

TWireParameters TWireParameters::Unpack(TWireItemReader& R) {
    const uint16_t count = R.UnpackWord();
    // Nothing is set aside for definitions the message cannot hold.
    if (count > TStatementParameters::MaxParamCount ||
        size_t(count) * (kItemLength + FieldDefinitionSize) > R.RemainingSize())
        RaiseEngineError(VELQOR_REMOTEINVREQUEST);
    TWireParameters p;
    p.FDefinitions.reserve(count);
    uint64_t slots = 0;
    for (uint16_t i = 0; i < count; ++i) {
        p.FDefinitions.push_back(UnpackFieldDefinition(R));
        const TFieldDefinition& d = p.FDefinitions.back();
        slots += kItemLength + SlotSize(d) + 1 + (d.DataType == dtBlob ? kItemLength : 0);
    }
    if (slots > R.RemainingSize()) RaiseEngineError(VELQOR_UNCOMPRESS);
    if (!p.LayOut()) Refuse("The parameter values pass 65535 bytes");
    for (const TFieldDefinition& d : p.FDefinitions) {
        uint8_t* slot = p.FRecordBuffer.data() + d.Offset;
        if (d.DataType != dtBlob) {
            R.UnpackExact(slot, size_t(d.DataSize) + 1);
            continue;
        }
        // The sender's length and index are its own business: the bytes
        // that follow are the value.
        uint8_t sent[kBlobSlot + 1];
        R.UnpackExact(sent, sizeof sent);
        std::vector<uint8_t> bytes = R.UnpackBytes(R.RemainingSize());
        slot[0] = sent[0];
        PutLE<int32_t>(slot + 1, int32_t(bytes.size()));
        PutLE<int32_t>(slot + 5, int32_t(p.FBlobs.size()));
        p.FBlobs.emplace_back(bytes.begin(), bytes.end());
    }
    p.Seal();
    return p;
}

void TCreateStatementRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Database);
}
TCreateStatementRequest TCreateStatementRequest::Unpack(TWireItemReader& R, int64_t) {
    return {R.UnpackInt32()};
}

void TPrepareStatementRequest::Pack(TWireItemWriter& W, int64_t PeerVersion) const {
    W.PackInt32(Statement);
    W.PackInt32(int32_t(SQLText.size()));
    W.PackString(SQLText);
    W.PackBool(WantLiveResult);
    W.PackInt32(MaxNumOfRows);
    if (PeerKnows(PeerVersion, TWireGate::ErrorLineColumn)) {
        W.PackInt32(LineOffset);
        W.PackInt32(ColumnOffset);
    }
}
TPrepareStatementRequest TPrepareStatementRequest::Unpack(TWireItemReader& R, int64_t PeerVersion) {
    TPrepareStatementRequest q;
    q.Statement = R.UnpackInt32();
    const int32_t size = R.UnpackInt32();
    if (size < 0 || size_t(size) > kMaxWireSqlText) RaiseEngineError(VELQOR_UNCOMPRESS);
    q.SQLText = R.UnpackString(size_t(size));
    if (q.SQLText.size() != size_t(size)) RaiseEngineError(VELQOR_UNCOMPRESS);
    q.WantLiveResult = R.UnpackBool();
    q.MaxNumOfRows = R.UnpackInt32();
    if (PeerKnows(PeerVersion, TWireGate::ErrorLineColumn)) {
        q.LineOffset = R.UnpackInt32();
        q.ColumnOffset = R.UnpackInt32();
    }
    return q;
}

void TExecuteStatementRequest::Pack(TWireItemWriter& W, int64_t PeerVersion) const {
    W.PackInt32(Statement);
    Params.Pack(W);
    if (PeerKnows(PeerVersion, TWireGate::ExecutePlanAndSends)) W.PackBool(GenPlan);
    W.PackBool(SendProgress);
    W.PackBool(SendDataLost);
    W.PackBool(SendLog);
}
TExecuteStatementRequest TExecuteStatementRequest::Unpack(TWireItemReader& R, int64_t PeerVersion) {
    TExecuteStatementRequest q;
    q.Statement = R.UnpackInt32();
    q.Params = TWireParameters::Unpack(R);
    if (PeerKnows(PeerVersion, TWireGate::ExecutePlanAndSends)) q.GenPlan = R.UnpackBool();
    q.SendProgress = R.UnpackBool();
    q.SendDataLost = R.UnpackBool();
    q.SendLog = R.UnpackBool();
    return q;
}

void TFreeStatementRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Statement);
}
TFreeStatementRequest TFreeStatementRequest::Unpack(TWireItemReader& R, int64_t) {
    return {R.UnpackInt32()};
}

void TSaveResultRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Statement);
    W.PackString(DatabaseName);
    W.PackString(TableName);
    W.PackBool(SendProgress);
}
TSaveResultRequest TSaveResultRequest::Unpack(TWireItemReader& R, int64_t) {
    TSaveResultRequest q;
    q.Statement = R.UnpackInt32();
    q.DatabaseName = R.UnpackString(kMaxWireStatementName);
    q.TableName = R.UnpackString(kMaxWireStatementName);
    q.SendProgress = R.UnpackBool();
    return q;
}

} // namespace velqor
