// Execution of INSERT, UPDATE and DELETE through the target table's cursor.
// Outside the caller's transaction the rows of INSERT ... SELECT, UPDATE and
// DELETE change inside an implicit transaction on the target alone, which
// commits every so many rows without giving its locks up and ends with the
// statement: committed, or rolled back on an abort or a failure.

#include <algorithm>
#include <cstring>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/record_header.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_conversion.h"
#include "engine/support/field_types.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

constexpr int32_t kMaxValueBytes = 513; // the longest text and its terminating zero

// The rows of one INSERT ... SELECT, UPDATE or DELETE: the transaction they
// change in, its intermediate commits, the progress of the walk and the end.
// A run that is left by an exception rolls its implicit transaction back.
class TChangeRun {
  public:
    TChangeRun(TDataQuery& Query, TSourceTable& Target)
        : FQuery(Query), FDatabase(*Target.DataDirectory()), FCursor(*Target.DataCursor()) {
        Query.SetRowsAffected(0);
        if (!FDatabase.InTransaction()) {
            if (!Query.CommitIntervalSet()) Query.SetCommitInterval(DefaultInterval());
            Query.SetTransactionTables({Target.TableName()});
            FDatabase.StartTransaction(false, Query.TransactionTables());
            FImplicit = FDatabase.InTransaction();
        }
        // Zero, given or computed, means no intermediate commit; the caller's
        // transaction commits in between only when asked to.
        if (FImplicit || Query.CommitIntervalSet()) FInterval = std::max(Query.CommitInterval(), 0);
        const uint16_t step = Query.QueryStatement().ProgressPercent();
        FProgressStep = std::max<uint16_t>(step, 1);
    }
    ~TChangeRun() {
        if (!FImplicit || FEnded) return;
        try {
            FDatabase.RollbackTransaction(false);
        } catch (...) {
            // The failure that ends the statement is the one to report.
        }
    }
    TChangeRun(const TChangeRun&) = delete;
    TChangeRun& operator=(const TChangeRun&) = delete;

    // The number of rows the walk will meet, for the progress.
    void SetSourceCount(int32_t Value) { FSourceCount = Value; }

    void RowChanged() {
        ++FCount;
        if (!FImplicit) FQuery.SetRowsAffected(FCount);
        if (FInterval == 0 || FCount % FInterval != 0) return;
        FDatabase.CommitTransaction(FQuery.CommitFlush(), false, false);
        FCursor.SynchLastUpdateStamps();
        FQuery.SetRowsAffected(FCount);
    }

    // Reports the progress after the RowNumber-th row walked; false when
    // the caller asked to abort.
    bool RowWalked(int32_t RowNumber) {
        if (FSourceCount <= 0) return true;
        const auto percent =
            static_cast<uint16_t>(std::min<int64_t>(int64_t{RowNumber} * 100 / FSourceCount, 100));
        if (percent < FLastReport + FProgressStep) return true;
        FLastReport = percent;
        bool abort = false;
        FQuery.QueryStatement().DoAbortProgress(percent, abort);
        FAborted = abort;
        return !abort;
    }

    // False when the walk was aborted.
    bool Finish() {
        FEnded = true;
        if (FAborted) {
            // What the intermediate commits wrote stays, and so does the
            // count they left; the caller's transaction stays as it is.
            if (FImplicit) FDatabase.RollbackTransaction(false);
            return false;
        }
        if (FImplicit) FDatabase.CommitTransaction(FQuery.CommitFlush(), true, false);
        FQuery.SetRowsAffected(FCount);
        if (FLastReport != 100) {
            bool ignored = false;
            FQuery.QueryStatement().DoAbortProgress(100, ignored);
        }
        return true;
    }

  private:
    // As many records as twice the data buffers hold, but at least one.
    int32_t DefaultInterval() const {
        const TDataEngine& engine = FDatabase.DataEngine();
        const int32_t recordSize = std::max<int32_t>(FCursor.Layout().PhysicalRecordSize(), 1);
        const int64_t records = int64_t{2} * engine.MaxDataBufferSize() / recordSize;
        return static_cast<int32_t>(
            std::max<int64_t>(std::min<int64_t>(records, engine.MaxDataBufferCount()), 1));
    }

    TDataQuery& FQuery;
    TDataDirectory& FDatabase;
    TDataCursor& FCursor;
    bool FImplicit = false;
    bool FAborted = false;
    bool FEnded = false;
    int32_t FInterval = 0;
    int32_t FCount = 0;
    int32_t FSourceCount = 0;
    uint16_t FProgressStep = 1;
    uint16_t FLastReport = 0;
};

// While an UPDATE or DELETE runs, its own changes to the target are not
// changes by others to the statement's cursors on that table.
class TOwnChangesIgnored {
  public:
    TOwnChangesIgnored(const TDataQuery& Query, const TSourceTable& Target) {
        for (const auto& table : Query.SourceTables())
            if (table->DataCursor() != nullptr &&
                CompareTextCI(table->DirectoryName(), Target.DirectoryName()) == 0 &&
                CompareTextCI(table->TableName(), Target.TableName()) == 0) {
                table->DataCursor()->SetNoCursorChangeDetection(true);
                FCursors.push_back(table->DataCursor());
            }
    }
    ~TOwnChangesIgnored() {
        for (TDataCursor* cursor : FCursors)
            cursor->SetNoCursorChangeDetection(false);
    }
    TOwnChangesIgnored(const TOwnChangesIgnored&) = delete;
    TOwnChangesIgnored& operator=(const TOwnChangesIgnored&) = delete;

  private:
    std::vector<TDataCursor*> FCursors;
};

// Inside a transaction a record's lock lasts until the commit, and every
// such lock lengthens the lock list the operating system keeps for the
// table's file, so that each further lock costs more. An UPDATE or DELETE
// in a transaction therefore locks the whole table once when nobody holds
// a record of it, which the transaction's end releases as it would the
// records; when the table cannot be locked the records are, one by one.
class TTableLockForChanges {
  public:
    TTableLockForChanges(TDataCursor& Cursor, const TDataDirectory& Database) : FCursor(Cursor) {
        if (!Database.InTransaction() || Cursor.Exclusive() || Cursor.TableIsLocked()) return;
        try {
            Cursor.LockTable();
            FLocked = true;
        } catch (const EVELQOREngineError&) {
            // Locked records of this table: the statement locks its own.
        }
    }
    ~TTableLockForChanges() {
        if (!FLocked) return;
        try {
            FCursor.UnlockTable();
        } catch (...) {
            // The transaction's end releases it all the same.
        }
    }
    TTableLockForChanges(const TTableLockForChanges&) = delete;
    TTableLockForChanges& operator=(const TTableLockForChanges&) = delete;

  private:
    TDataCursor& FCursor;
    bool FLocked = false;
};

// What an UPDATE or DELETE holds while it walks the target's records, and
// the count of records walked for the progress (a record counts when the
// walk stands on another one than before).
struct TChangeWalk {
    TChangeWalk(TDataQuery& Query, TSourceTable& Target)
        : Run(Query, Target), TableLock(*Target.DataCursor(), *Target.DataDirectory()),
          OwnChanges(Query, Target), Cursor(*Target.DataCursor()) {}
    void CountRecord() {
        const int32_t physical = Cursor.PhysicalRecordNumber();
        if (physical == LastWalked) return;
        ++Walked;
        LastWalked = physical;
    }
    TChangeRun Run;
    TTableLockForChanges TableLock;
    TOwnChangesIgnored OwnChanges;
    TDataCursor& Cursor;
    int32_t Walked = 0;
    int32_t LastWalked = 0;
};

// The column of a canned SELECT's result row, or else a column of a source
// table's current record.
void EvaluateSelectedField(IExpressionObject* ClientData, const uint8_t* RecordBuffer,
                           TExpToken* FieldToken) {
    if (dynamic_cast<TResultField*>(FieldToken->DataSource) != nullptr) {
        const auto* select = dynamic_cast<TDataQuery*>(ClientData);
        TRecordLayout::FieldCallback(&select->ResultTable()->Layout(), RecordBuffer, FieldToken);
        return;
    }
    TDataQuery::EvaluateField(ClientData, RecordBuffer, FieldToken);
}

bool IsBareConstant(const TExpToken* Tree) {
    return Tree != nullptr && (Tree->TokenType == etCONST || Tree->TokenType == etNULL);
}

// What preparing an evaluator does to a constant: a text or memo ends in a
// zero; a binary BLOB's last byte is data.
void EndTextConstant(TExpToken& Constant) {
    if ((Constant.DataType == dtString || (Constant.DataType == dtBlob && Constant.SubType == fsMemo)) &&
        Constant.DataSize() > 0)
        Constant.Value()[Constant.DataSize() - 1] = 0;
}

// The values of one target row. Every value is evaluated before any is
// written, so that each value of an UPDATE reads the record as it was:
// SET a = b, b = a exchanges the two.
class TRowValues {
  public:
    TRowValues(TDataQuery& Query, IExpressionObject* ClientData, pEvaluateFieldCallback FieldCallback)
        : FQuery(Query), FClientData(ClientData), FFieldCallback(FieldCallback) {
        // A bare constant (VALUES (?, 'x')) has nothing to evaluate: no
        // evaluator is built for it, which a one-row INSERT would pay for
        // at every execution.
        // Rows of nothing but such constants allocate no evaluator list.
        const auto& values = Query.UpdateValues();
        for (size_t i = 0; i < values.size(); ++i) {
            TExpToken* tree = values[i]->ExpressionTokens();
            if (IsBareConstant(tree)) {
                EndTextConstant(*tree);
                continue;
            }
            if (FEvaluators.empty()) FEvaluators.resize(values.size());
            FEvaluators[i] = std::make_unique<TExpressionEvaluator>(tree, Query.ExpressionEngine());
        }
    }

    void Put(TDataCursor& Cursor, uint8_t* Row, const uint8_t* SourceRecord, bool Update) {
        for (const auto& evaluator : FEvaluators)
            if (evaluator) evaluator->Evaluate(SourceRecord, FClientData, FFieldCallback, FQuery.LocaleID());
        const auto& fields = FQuery.UpdateFields();
        const auto& values = FQuery.UpdateValues();
        for (size_t i = 0; i < fields.size(); ++i)
            PutValue(Cursor, Row, *fields[i], *values[i]->ExpressionTokens(), values[i]->ExpressionLiteral(),
                     Update);
    }

  private:
    void PutValue(TDataCursor& Cursor, uint8_t* Row, const TUpdateField& Field, const TExpToken& Value,
                  const std::string& Literal, bool Update) {
        const uint16_t number = Field.FieldNum();
        if (Field.DataType() == dtBlob) {
            int32_t size = 0;
            if (!Value.IsNull || Update)
                Cursor.OpenBlob(number, Row, TBlobBuffer::omReadWrite, true, true, size);
            if (Update) Cursor.TruncateBlob(number, Row, 0, true);
            if (Value.IsNull) {
                Cursor.Layout().PutPhysicalField(number, Row, nullptr);
                return;
            }
            int32_t length = Value.DataSize();
            if (Value.DataType == dtString)
                length = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(Value.Value()), length));
            else if (Value.DataType == dtBlob && Value.SubType == fsMemo)
                length = std::max(length - 1, 0);
            Cursor.PutBlob(number, Row, 0, Value.Value(), length, true);
            return;
        }
        if (Value.IsNull) {
            Cursor.Layout().PutPhysicalField(number, Row, nullptr);
            return;
        }
        const int32_t size = std::clamp(Value.DataSize(), 0, kMaxValueBytes);
        // A value reaches the field from a buffer of zeros. Only the bytes
        // the last value wrote are cleared again, not the whole buffer for
        // every value of every row.
        const size_t bytes = std::max<size_t>({size_t(kMaxValueBytes), Field.DataSize(), 64}) + 1;
        if (FBuffer.size() < bytes) FBuffer.resize(bytes, 0);
        std::memset(FBuffer.data(), 0, FBufferWritten);
        FBufferWritten = static_cast<size_t>(size);
        std::memcpy(FBuffer.data(), Value.Value(), static_cast<size_t>(size));
        if (Value.DataType != Field.DataType()) FBufferWritten = FBuffer.size();
        if (Value.DataType != Field.DataType() &&
            !ConvertFieldValue(Value.DataType, static_cast<uint16_t>(size), Value.DataDecimals,
                               Field.DataType(), Field.DataSize(), Field.DataDecimals(), FBuffer.data()))
            FQuery.ExecuteError("Internal error: type mismatch between column " + Field.FieldName() +
                                " and constant value " + Literal +
                                (Update ? " in UPDATE statement" : " in INSERT statement"));
        Cursor.Layout().PutPhysicalField(number, Row, FBuffer.data());
    }

    TDataQuery& FQuery;
    IExpressionObject* FClientData;
    pEvaluateFieldCallback FFieldCallback;
    std::vector<std::unique_ptr<TExpressionEvaluator>> FEvaluators;
    std::vector<uint8_t> FBuffer;
    // How many bytes from the start of FBuffer may not be zero.
    size_t FBufferWritten = 0;
};

// The BLOB values the engine opened for a row go once the row is written
// or given up.
void ReleaseRowBlobs(TDataCursor& Cursor, uint8_t* Row) noexcept {
    if (Cursor.Layout().BlobFieldCount() == 0) return;
    try {
        Cursor.CancelAllBlobs(Row);
    } catch (...) {
        // A value that cannot be freed goes with the cursor.
    }
}

// A new row of the target from its defaults and the values, appended;
// Reposition refreshes the cursor's range and position on the new row.
void AppendRow(TDataCursor& Cursor, uint8_t* Row, TRowValues& Values, const uint8_t* SourceRecord,
               bool Reposition) {
    Cursor.Layout().InitRecord(Row);
    try {
        Values.Put(Cursor, Row, SourceRecord, false);
        Cursor.AppendRecord(Row, Reposition, true, false, false, false);
    } catch (...) {
        ReleaseRowBlobs(Cursor, Row);
        throw;
    }
    ReleaseRowBlobs(Cursor, Row);
}

} // namespace

bool TDataQuery::IsDataChangeOrTransaction() const {
    switch (QueryType()) {
    case estInsert:
    case estUpdate:
    case estDelete:
    case estStartTransaction:
    case estRollback:
    case estCommit:
        return true;
    default:
        return false;
    }
}

bool TDataQuery::ExecuteDataChange() {
    // A statement that was only parsed has no table to change.
    if (ChangedTable() != nullptr && ChangedTable()->DataCursor() == nullptr)
        ExecuteError("The statement has not been prepared");
    ResetJoinsAndFilters();
    switch (QueryType()) {
    case estInsert:
        if (FQueryStatement.ParametersCount() > 0) VerifyUpdateValues(true);
        if (!FSubQueries.empty()) return ExecuteInsertSelect();
        ExecuteInsertValues();
        break;
    case estUpdate:
        if (FQueryStatement.ParametersCount() > 0) {
            VerifyUpdateValues(true);
            VerifyCondition(WhereExpressionTokens(), true);
            VerifyCondition(ScanExpressionTokens(), true);
        }
        return ExecuteUpdate();
    case estDelete:
        if (FQueryStatement.ParametersCount() > 0) {
            VerifyCondition(WhereExpressionTokens(), true);
            VerifyCondition(ScanExpressionTokens(), true);
        }
        return ExecuteDelete();
    case estStartTransaction:
        ExecuteStartTransaction();
        break;
    case estRollback:
        ExecuteRollback();
        break;
    case estCommit:
        ExecuteCommit();
        break;
    default:
        break;
    }
    return true;
}

void TDataQuery::CheckExtraTablesOpen() const {
    for (const auto& table : FExtraTables)
        if (table->DataCursor() == nullptr || !table->DataCursor()->IsOpen())
            ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
}

void TDataQuery::ExecuteInsertValues() {
    SetRowsAffected(0);
    TSourceTable& target = *ChangedTable();
    TRowValues values(*this, this, &TDataQuery::EvaluateField);
    // Nothing reads the target's cursor after the row: it refreshes at its
    // next read instead of repositioning after every row of a prepared
    // INSERT run again and again.
    AppendRow(*target.DataCursor(), target.CurRecordBuffer(), values, nullptr, false);
    // FLUSH outside a transaction: the row is on disk before the statement
    // returns (inside one, the commit that ends it decides).
    TDataDirectory& database = *target.DataDirectory();
    if (CommitFlush() && !database.InTransaction()) {
        target.DataCursor()->FlushBuffers(true, false, false, false, false);
        database.SyncWrittenFiles();
    }
    SetRowsAffected(1);
}

bool TDataQuery::ExecuteInsertSelect() {
    // The SELECT has run with the statement's sub-queries.
    TDataQuery& select = *FSubQueries.front();
    TDataCursor* result = select.ResultTable();
    for (const auto& table : FSourceTables)
        table->DataCursor()->Refresh();
    if (GeneratePlan()) PlanTablesInvolved();
    CheckExtraTablesOpen();
    TSourceTable& target = *ChangedTable();
    TDataCursor& cursor = *target.DataCursor();
    uint8_t* row = target.CurRecordBuffer();
    // A live SELECT's row is its table's current record, on which the
    // column expressions are evaluated.
    std::vector<uint8_t> ownRecord;
    uint8_t* record = nullptr;
    if (select.LiveResult()) {
        record = select.DriverTable()->CurRecordBuffer();
    } else {
        ownRecord.assign(result->RecordSize(), 0);
        record = ownRecord.data();
    }
    TRowValues values(*this, &select, &EvaluateSelectedField);
    TChangeRun run(*this, target);
    run.SetSourceCount(result->RecordCount());
    result->SetToBegin();
    int32_t walked = 0;
    while (result->GetNextRecord(record) == 0) {
        ++walked;
        if (record[0] != rsDeleted) {
            AppendRow(cursor, row, values, record, true);
            run.RowChanged();
        }
        if (!run.RowWalked(walked)) break;
    }
    return run.Finish();
}

void TDataQuery::PlaceChangeConditions() {
    if (GeneratePlan()) PlanTablesInvolved();
    CheckExtraTablesOpen();
    // The filters are built once the transaction holds the table, so that
    // they see every change made before it.
    for (const auto& table : FSourceTables)
        table->DataCursor()->Refresh();
    if (GeneratePlan()) PlanWhereHeader();
    ApplyWhereConditions(true);
    if (JoinedResult()) OptimizeJoinOrder();
    ApplyWhereConditions(false);
    PlanScanExpression();
}

bool TDataQuery::ExecuteUpdate() {
    TSourceTable& target = *ChangedTable();
    TDataCursor& cursor = *target.DataCursor();
    TChangeWalk walk(*this, target);
    PlaceChangeConditions();
    walk.Run.SetSourceCount(cursor.RecordCount());
    TRowValues values(*this, this, &TDataQuery::EvaluateField);
    uint8_t* row = target.CurRecordBuffer();
    int32_t lastUpdated = 0;
    for (bool more = FirstCandidate(); more; more = NextCandidate()) {
        walk.CountRecord();
        if (CandidatePasses() && (JoinedResult() || cursor.PhysicalRecordNumber() != lastUpdated)) {
            cursor.CheckError(cursor.GetCurrentRecord(row, true), {});
            try {
                values.Put(cursor, row, row, true);
                cursor.ModifyRecord(row, true, false, false);
            } catch (...) {
                try {
                    cursor.CancelRecord();
                } catch (...) {
                    // The change's own failure is the one to report.
                }
                ReleaseRowBlobs(cursor, row);
                throw;
            }
            ReleaseRowBlobs(cursor, row);
            cursor.CheckError(cursor.GetCurrentRecord(row, false), {});
            lastUpdated = cursor.PhysicalRecordNumber();
            walk.Run.RowChanged();
        }
        if (!walk.Run.RowWalked(walk.Walked)) break;
    }
    return walk.Run.Finish();
}

bool TDataQuery::ExecuteDelete() {
    TSourceTable& target = *ChangedTable();
    TDataCursor& cursor = *target.DataCursor();
    TChangeWalk walk(*this, target);
    PlaceChangeConditions();
    walk.Run.SetSourceCount(cursor.RecordCount());
    for (bool more = FirstCandidate(); more;) {
        walk.CountRecord();
        if (!CandidatePasses()) {
            if (!walk.Run.RowWalked(walk.Walked)) break;
            more = NextCandidate();
            continue;
        }
        cursor.DeleteRecord(target.CurRecordBuffer(), false);
        walk.Run.RowChanged();
        if (!walk.Run.RowWalked(walk.Walked)) break;
        // The record that now stands where the deleted one stood.
        more = DriverTable()->RefreshRecordRead();
    }
    return walk.Run.Finish();
}

} // namespace velqor
