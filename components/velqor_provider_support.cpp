// The provider support of the datasets: what a dataset provider and a
// client dataset ask of a table or a query. The dataset core answers for its
// cursor (reset, update errors, OnUpdateRecord); the database-bound dataset
// runs the provider's transactions and statements on its database; the
// table names its table and key.

#include <algorithm>
#include <memory>
#include <string>

#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_db_dataset.h"
#include "components/velqor_engine.h"
#include "components/velqor_params.h"
#include "components/velqor_query.h"
#include "components/velqor_session.h"
#include "components/velqor_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"
#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/data/sql_table_name.h"

namespace velqor {

// ---- The dataset core ----

void TVELQORDataSet::PSReset() {
    // A dataset without an open cursor has no handle, and only the base class's reset applies to
    // it.
    TDataSet::PSReset();
    if (FHandle) FHandle->Refresh();
}

// Only engine errors are converted here, keeping their code and that of the previous error, or 0
// if there is none. Call it inside a catch block: current_exception is null outside one.
EUpdateError TVELQORDataSet::PSGetUpdateException(const std::exception& E, const EUpdateError* Prev) {
    const auto* engineError = dynamic_cast<const EVELQOREngineError*>(&E);
    if (!engineError) return TDataSet::PSGetUpdateException(E, Prev);
    return EUpdateError(E.what(), "", engineError->ErrorCode, Prev ? Prev->ErrorCode() : 0,
                        std::current_exception());
}

bool TVELQORDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
    if (!OnUpdateRecord) return false;
    // The action starts as uaFail, so a handler that doesn't set it counts as not having applied
    // the row.
    TUpdateAction action = TUpdateAction::uaFail;
    OnUpdateRecord(Delta, UpdateKind, action);
    return action == TUpdateAction::uaApplied;
}

// ---- The database-bound dataset ----

int32_t TVELQORDBDataSet::PSExecuteStatement(std::string_view SQL, TParams* Params, TDataSet** ResultSet) {
    // The previous flag is restored, not cleared, because a statement may run between
    // PSStartTransaction and PSEndTransaction, where the flag has to stay set.
    const bool previous = SetDBFlag(dbfProvider, true);
    int32_t rows = 0;
    try {
        if (ResultSet) {
            // A live result reads the table itself: no result table is
            // made for the rows a provider reads back by key.
            auto query = std::make_unique<TVELQORQuery>();
            query->SetRequestLive(true);
            // The unique_ptr frees the query if Execute throws, and *ResultSet is then left
            // untouched. On success the caller owns the query.
            rows = FDatabase->Execute(std::string(SQL), Params, query.get());
            *ResultSet = query.release();
        } else {
            rows = FDatabase->Execute(std::string(SQL), Params);
        }
    } catch (...) {
        SetDBFlag(dbfProvider, previous);
        throw;
    }
    SetDBFlag(dbfProvider, previous);
    return rows;
}

// On success the flag stays set until PSEndTransaction clears it; only a failed start puts the old
// value back.
void TVELQORDBDataSet::PSStartTransaction() {
    const bool previous = SetDBFlag(dbfProvider, true);
    try {
        FDatabase->StartTransaction();
    } catch (...) {
        SetDBFlag(dbfProvider, previous);
        throw;
    }
}

void TVELQORDBDataSet::PSEndTransaction(bool Commit) {
    try {
        // Without a database there is nothing to commit or roll back, but the flag is still
        // cleared, as it is when either call throws.
        if (FDatabase) {
            if (Commit)
                FDatabase->Commit(true);
            else
                FDatabase->Rollback();
        }
    } catch (...) {
        SetDBFlag(dbfProvider, false);
        throw;
    }
    SetDBFlag(dbfProvider, false);
}

bool TVELQORDBDataSet::PSInTransaction() {
    // Session and database are looked up by name, so this works without FDatabase; if either isn't
    // found, the answer is false.
    TVELQORSession* session = GlobalEngine() ? GlobalEngine()->FindSession(FSessionName) : nullptr;
    if (!session) return false;
    const TVELQORDatabase* database = session->FindDatabase(FDatabaseName);
    return database && database->InTransaction();
}

namespace {

// A parameter named "OLD_<field>" (in any case) takes the field's old value.
constexpr std::string_view OldPrefix = "OLD_";

bool HasOldPrefix(std::string_view Name) {
    // The name must be longer than the prefix: "old_Valor" qualifies and leaves "Valor", while
    // "OLD_" alone is an ordinary name.
    return Name.size() > OldPrefix.size() && CompareTextCI(Name.substr(0, OldPrefix.size()), OldPrefix) == 0;
}

} // namespace

bool TVELQORDBDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) {
    // The OnUpdateRecord handler goes first, then the update object's SQL. False means that
    // neither applied the row.
    if (TVELQORDataSet::PSUpdateRecord(UpdateKind, Delta)) return true;
    if (!FUpdateObject || !Delta) return false;
    const std::string sql = FUpdateObject->GetSQL(UpdateKind);
    if (sql.empty()) return false;

    TVELQORParams scanned;
    int32_t position = 1, lastColumn = 1, lastLine = 1, column = 1, line = 1;
    std::string text;
    // The scan collects the statement's parameters in scanned; the statement is later run from
    // sql, not from text.
    scanned.ScanStatement(sql, position, text, true, lastColumn, lastLine, column, line);
    for (int32_t i = 0; i < scanned.Count(); ++i) {
        TVELQORParam* param = scanned[i];
        const std::string& name = param->Name();
        if (HasOldPrefix(name)) {
            // The old value lets a WHERE on OLD_NumAbastec find the row even when the edit changed
            // its key. A parameter without a matching field is left unassigned.
            if (const TField* field = Delta->FindField(std::string_view(name).substr(OldPrefix.size())))
                param->AssignFieldValue(*field, field->OldValue());
        } else if (const TField* field = Delta->FindField(name)) {
            const Variant value = field->NewValue();
            // An empty new value means the field wasn't edited, so its old value is used. If only
            // Valor changed from 200 to 212.5, Valor gets 212.5 and Litros keeps 40.
            param->AssignFieldValue(*field, value.IsEmpty() ? field->OldValue() : value);
        }
    }
    TParams params;
    scanned.AssignTo(params);
    // No row affected means the WHERE no longer matches the stored row, and the update is reported
    // as an error instead of passing unnoticed.
    if (PSExecuteStatement(sql, &params) == 0) DatabaseError(SRecordChanged, this);
    return true;
}

// ---- The query ----

std::string TVELQORQuery::PSGetTableName() {
    // A query has no table name property to give, so the table to update is taken from its SQL
    // text.
    return GetTableNameFromSQL(SQL().Text());
}

void TVELQORQuery::PSSetCommandText(std::string_view CommandText) {
    if (!CommandText.empty()) SetSQL(CommandText);
}

// ---- The table ----

std::string TVELQORTable::PSGetKeyFields() {
    std::string keys = TVELQORDBDataSet::PSGetKeyFields();
    // Keys known to the base class take precedence over the indexes, and a table that doesn't
    // exist has no indexes to read.
    if (!keys.empty() || !Exists()) return keys;
    FIndexDefs->Update();
    for (int32_t i = 0; i < FIndexDefs->Count(); ++i) {
        const TVELQORIndexDef* index = (*FIndexDefs)[i];
        if (!index->Options().Contains(ixUnique)) continue;
        bool all = true;
        const std::string names = index->Fields();
        // For "NumVeiculo;Veiculo" the first pass takes characters 0 to 9, the second starts at 11
        // and ends at the length, 18, and start becomes 19, which stops the loop.
        for (size_t start = 0; start <= names.size();) {
            const size_t end = std::min(names.find(';', start), names.size());
            // An index counts only if the dataset has all its fields; with no fields created yet,
            // there is nothing to check against and the first unique index is taken.
            if (FieldCount() > 0 && !FindField(std::string_view(names).substr(start, end - start)))
                all = false;
            start = end + 1;
        }
        if (all) return names;
    }
    return {};
}

void TVELQORTable::PSSetCommandText(std::string_view CommandText) {
    // A table's command text is its name; an empty text keeps the current one.
    if (!CommandText.empty()) SetTableName(std::string(CommandText));
}

} // namespace velqor
