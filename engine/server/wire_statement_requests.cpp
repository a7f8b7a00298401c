// The statement requests' items and the parameter block.

#include "engine/server/wire_statement_requests.h"

#include <algorithm>

#include "engine/sql/engine_statement_type.h"
#include "engine/support/engine_error.h"

namespace velqor {

// Turns the statement requests and their replies into wire items and back. An Unpack reads the
// items in the order its Pack wrote them, and both test the same PeerKnows gates, so the two ends
// must work with matching versions or later items are read out of place. The execute reply does
// not describe itself: its statement type, plan flag and bookmark size come from the caller, who
// knows them from the prepare and the request. Lengths and counts out of range end in
// VELQOR_UNCOMPRESS.
void TCreateStatementRequest::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Database);
}
TCreateStatementRequest TCreateStatementRequest::Unpack(TWireItemReader& R, int64_t) {
    return {R.UnpackInt32()};
}

void TPrepareStatementRequest::Pack(TWireItemWriter& W, int64_t PeerVersion) const {
    W.PackInt32(Statement);
    // The length travels ahead of the text; the reader uses it first as the bound of the text and
    // then as its exact size.
    W.PackInt32(int32_t(SQLText.size()));
    W.PackString(SQLText);
    W.PackBool(WantLiveResult);
    W.PackInt32(MaxNumOfRows);
    // The gated offsets come last, so a body for an older peer ends after MaxNumOfRows.
    if (PeerKnows(PeerVersion, TWireGate::ErrorLineColumn)) {
        W.PackInt32(LineOffset);
        W.PackInt32(ColumnOffset);
    }
}
TPrepareStatementRequest TPrepareStatementRequest::Unpack(TWireItemReader& R, int64_t PeerVersion) {
    TPrepareStatementRequest q;
    q.Statement = R.UnpackInt32();
    const int32_t size = R.UnpackInt32();
    // The sign is tested before the cast, since -1 as a size_t would be a huge bound. A text of
    // exactly kMaxWireSqlText bytes is still accepted.
    if (size < 0 || size_t(size) > kMaxWireSqlText) RaiseEngineError(VELQOR_UNCOMPRESS);
    q.SQLText = R.UnpackString(size_t(size));
    // The bound above lets a shorter text through: a stated 100 before a text of 8 bytes passes it
    // and is refused here.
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
    // This flag stands between the parameters and three more flags, so a reader with another idea
    // of the gate would take GenPlan for SendProgress.
    if (PeerKnows(PeerVersion, TWireGate::ExecutePlanAndSends)) W.PackBool(GenPlan);
    W.PackBool(SendProgress);
    W.PackBool(SendDataLost);
    W.PackBool(SendLog);
    // This has to stay the last item: it is left out for 0, and the reader recognises its absence
    // only by the body's end.
    if (FirstRows > 0 && PeerKnows(PeerVersion, TWireGate::ExecuteFirstRows)) W.PackInt32(FirstRows);
}
TExecuteStatementRequest TExecuteStatementRequest::Unpack(TWireItemReader& R, int64_t PeerVersion) {
    TExecuteStatementRequest q;
    q.Statement = R.UnpackInt32();
    // The values go to Received and Params stays empty, so packing a request that was read does
    // not pass its parameters on.
    q.Received = UnpackParameters(R);
    if (PeerKnows(PeerVersion, TWireGate::ExecutePlanAndSends)) q.GenPlan = R.UnpackBool();
    q.SendProgress = R.UnpackBool();
    q.SendDataLost = R.UnpackBool();
    q.SendLog = R.UnpackBool();
    // A peer that knows the item may still have left it out; FirstRows then keeps its 0, which
    // asks for no records.
    if (PeerKnows(PeerVersion, TWireGate::ExecuteFirstRows) && !R.AtEnd())
        q.FirstRows = R.UnpackCount(kMaxWireFirstRows);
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
    // Pack does not check the names' lengths, so one over kMaxWireStatementName is refused only
    // here, at the receiving end.
    q.DatabaseName = R.UnpackString(kMaxWireStatementName);
    q.TableName = R.UnpackString(kMaxWireStatementName);
    q.SendProgress = R.UnpackBool();
    return q;
}

void TCreateStatementReply::Pack(TWireItemWriter& W, int64_t) const {
    W.PackInt32(Statement);
}
TCreateStatementReply TCreateStatementReply::Unpack(TWireItemReader& R, int64_t) {
    return {R.UnpackInt32()};
}

void TPrepareStatementReply::Pack(TWireItemWriter& W, int64_t PeerVersion) const {
    W.PackByte(StatementType);
    W.PackBool(IsLiveResult);
    W.PackBool(InPlaceResult);
    W.PackBool(SelectAllColumns);
    if (PeerKnows(PeerVersion, TWireGate::ParameterCount)) W.PackInt32(ParametersCount);
    // Any other statement ends with its table name; what Result holds is not sent.
    if (StatementType != estSelect) {
        W.PackString(TableName);
        return;
    }
    if (IsLiveResult) {
        W.PackString(Result.DatabaseName);
        if (PeerKnows(PeerVersion, TWireGate::LiveResultHandle)) W.PackInt32(Result.DatabaseHandle);
    }
    PackResultSet(W, Result.Block);
    Result.Open.Pack(W, PeerVersion);
    // The reader repeats this test on the two flags it has already read, so nothing else has to
    // announce the fields.
    if (IsLiveResult && !SelectAllColumns) {
        std::vector<TFieldDefinition> fields;
        fields.reserve(Result.Fields.size());
        for (const TWireResultField& field : Result.Fields)
            fields.push_back(field.Definition);
        PackResultFields(W, PeerVersion, fields, {});
    }
}
TPrepareStatementReply TPrepareStatementReply::Unpack(TWireItemReader& R, int64_t PeerVersion) {
    TPrepareStatementReply q;
    q.StatementType = R.UnpackByte();
    q.IsLiveResult = R.UnpackBool();
    q.InPlaceResult = R.UnpackBool();
    q.SelectAllColumns = R.UnpackBool();
    if (PeerKnows(PeerVersion, TWireGate::ParameterCount)) q.ParametersCount = R.UnpackInt32();
    if (q.StatementType != estSelect) {
        q.TableName = R.UnpackString(kMaxWireStatementName);
        return q;
    }
    if (q.IsLiveResult) {
        q.Result.DatabaseName = R.UnpackString(kMaxWireStatementName);
        if (PeerKnows(PeerVersion, TWireGate::LiveResultHandle)) q.Result.DatabaseHandle = R.UnpackInt32();
    }
    q.Result.Block = UnpackResultSet(R);
    q.Result.Open = TOpenReply::Unpack(R, PeerVersion);
    if (q.IsLiveResult && !q.SelectAllColumns) q.Result.Fields = UnpackResultFields(R, PeerVersion);
    return q;
}

void TExecuteStatementReply::Pack(TWireItemWriter& W, int64_t PeerVersion, uint8_t StatementType,
                                  bool GenPlan) const {
    // StatementType and GenPlan shape the body but are not written into it; the reader must be
    // given the same two values.
    W.PackDouble(ExecutionTime);
    W.PackInt32(RowsAffected);
    if (GenPlan && PeerKnows(PeerVersion, TWireGate::ExecutePlanAndSends)) {
        W.PackInt32(int32_t(PlanText.size()));
        W.PackString(PlanText);
    }
    if (StatementType == estSelect) {
        PackCursorState(W, State);
        // An empty run is still written, as a count of 0, which differs from no run at all. Set
        // the flag only when the request asked for rows, because a reader with FirstRows 0 leaves
        // these items unread.
        if (WithFirstRecords) {
            W.PackInt32(int32_t(FirstRecords.size()));
            for (const TReadAheadRecord& one : FirstRecords)
                one.Pack(W);
        }
    } else if (StatementType == estStartTransaction && PeerKnows(PeerVersion, TWireGate::TransactionTables)) {
        W.PackInt32(int32_t(Tables.size()));
        for (const std::string& table : Tables)
            W.PackString(table);
    }
}
TExecuteStatementReply TExecuteStatementReply::Unpack(TWireItemReader& R, int64_t PeerVersion,
                                                      uint8_t StatementType, bool GenPlan,
                                                      size_t BookmarkSize, int32_t FirstRows,
                                                      size_t RecordSize) {
    TExecuteStatementReply q;
    q.ExecutionTime = R.UnpackDouble();
    q.RowsAffected = R.UnpackInt32();
    if (GenPlan && PeerKnows(PeerVersion, TWireGate::ExecutePlanAndSends)) {
        const int32_t size = R.UnpackInt32();
        // As with the SQL text, a negative length must be refused before it is cast to a bound.
        if (size < 0) RaiseEngineError(VELQOR_UNCOMPRESS);
        q.PlanText = R.UnpackString(size_t(size));
        if (q.PlanText.size() != size_t(size)) RaiseEngineError(VELQOR_UNCOMPRESS);
    }
    if (StatementType == estSelect) {
        q.State = UnpackCursorState(R, BookmarkSize);
        // A server that does not send them leaves the reply here.
        if (FirstRows > 0 && !R.AtEnd()) {
            q.WithFirstRecords = true;
            // The server may send fewer records than asked for but not more: a request for 10
            // allows 10, and one for 100 allows 32.
            const int32_t count = R.UnpackCount(std::min(FirstRows, kMaxWireFirstRows));
            const TCursorShape shape{RecordSize, BookmarkSize, 0, {}};
            for (int32_t i = 0; i < count; ++i) {
                // Nothing follows a failed read.
                if (!q.FirstRecords.empty() && q.FirstRecords.back().Result != 0)
                    RaiseEngineError(VELQOR_UNCOMPRESS);
                // The check above looks at the record before this one, so a failed read may end
                // the run. With a count of 3 and a failure in the second record, the third turn
                // raises the error.
                q.FirstRecords.push_back(TReadAheadRecord::Unpack(R, shape));
            }
        }
    } else if (StatementType == estStartTransaction && PeerKnows(PeerVersion, TWireGate::TransactionTables)) {
        // The count is bounded before the loop, so a false one cannot make the list grow.
        const int32_t count = R.UnpackCount(kMaxWireTransactionTables);
        for (int32_t i = 0; i < count; ++i)
            q.Tables.push_back(R.UnpackString(kMaxWireStatementName));
    }
    return q;
}

} // namespace velqor
