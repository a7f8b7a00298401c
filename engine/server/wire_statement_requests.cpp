// The statement requests' items and the parameter block.

#include "engine/server/wire_statement_requests.h"

#include "engine/support/engine_error.h"

namespace velqor {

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
    PackParameters(W, Params);
    if (PeerKnows(PeerVersion, TWireGate::ExecutePlanAndSends)) W.PackBool(GenPlan);
    W.PackBool(SendProgress);
    W.PackBool(SendDataLost);
    W.PackBool(SendLog);
}
TExecuteStatementRequest TExecuteStatementRequest::Unpack(TWireItemReader& R, int64_t PeerVersion) {
    TExecuteStatementRequest q;
    q.Statement = R.UnpackInt32();
    q.Received = UnpackParameters(R);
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
