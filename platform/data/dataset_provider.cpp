/*
 * Lends a source dataset to a reader and turns the rows of a delta into SQL statements run through
 * that dataset. ApplyUpdates sets the table name, quote text and key fields; then ApplyChange
 * writes one row at a time and ReadBack fetches written rows again. Both build their statement in
 * FSQL and let AddWhere append to it, so they need the state ApplyUpdates has set up, and each
 * starts its text anew. Parameters are added in the order of their "?" marks, which is what ties a
 * value to its column.
 */
#include "platform/data/dataset_provider.h"

#include "platform/data/database_errors.h"
#include "platform/data/dataset.h"
#include "platform/data/dataset_messages.h"
#include "platform/data/params.h"
#include "platform/data/update_delta.h"

#include <memory>
#include <optional>

namespace velqor {

TDataSetProvider::TDataSetProvider(TComponent* AOwner) : TComponent(AOwner) {}

TDataSetProvider::~TDataSetProvider() {
    SetDataSet(nullptr);
}

void TDataSetProvider::SetDataSet(TDataSet* Value) {
    if (Value == FDataSet) return;
    if (FDataSet) RemoveFreeNotification(FDataSet);
    FDataSet = Value;
    if (FDataSet) FreeNotification(FDataSet);
}

void TDataSetProvider::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // A dataset destroyed before the provider ends up here; with the pointer cleared, later calls
    // raise SNoDataSet instead of reaching freed memory.
    if (Operation == TOperation::opRemove && AComponent == FDataSet) FDataSet = nullptr;
}

TDataSet& TDataSetProvider::CheckDataSet() const {
    if (!FDataSet) DatabaseError(SNoDataSet, this);
    return *FDataSet;
}

std::string TDataSetProvider::Quoted(std::string_view Name) const {
    std::string text;
    text.reserve(Name.size() + 2 * FQuote.size());
    text.append(FQuote).append(Name).append(FQuote);
    return text;
}

// ---- Reading ----

void TDataSetProvider::GetRecords(std::string_view CommandText,
                                  const std::function<void(TDataSet& Source)>& Reader) {
    TDataSet& dataSet = CheckDataSet();
    // Checked before the dataset is closed, so a refused command leaves it as it was.
    if (!CommandText.empty() && !FOptions.Contains(poAllowCommandText))
        DatabaseError(SCommandTextNotAllowed, this);
    dataSet.Close();
    if (!CommandText.empty()) dataSet.PSSetCommandText(CommandText);
    dataSet.Open();
    try {
        Reader(dataSet);
    } catch (...) {
        dataSet.Close();
        throw;
    }
    dataSet.Close();
}

// ---- Applying ----

void TDataSetProvider::AddParam(TParams& Params, const TField* Field, const Variant& Value,
                                std::string_view Prefix) {
    // The prefix keeps a key's old value apart from its new one: changing ID from 2 to 20 gives
    // the parameters ID = 20 and OLD_ID = 2.
    TParam* param = Params.CreateParam(Field->DataType(), std::string(Prefix) + Field->FieldName());
    param->SetValue(Value.IsEmpty() ? Variant::Null() : Value);
}

void TDataSetProvider::AddWhere(TParams& Params, bool OldValues) {
    FSQL += " WHERE ";
    for (size_t i = 0; i < FKeys.size(); ++i) {
        const TField* key = FKeys[i];
        if (i > 0) FSQL += " AND ";
        FSQL += Quoted(key->FieldName());
        const Variant value = OldValues ? key->OldValue() : key->Value();
        // In SQL "= NULL" matches no row, so a null key needs IS NULL. It adds neither a mark nor
        // a parameter, which keeps the two in step.
        if (value.IsEmptyOrNull()) {
            FSQL += " IS NULL";
        } else {
            FSQL += " = ?";
            AddParam(Params, key, value, OldValues ? "OLD_" : "");
        }
    }
}

void TDataSetProvider::ApplyChange(TUpdateDelta& Delta, TUpdateKind Kind) {
    TParams params;
    FSQL.clear();
    if (Kind == TUpdateKind::ukInsert) {
        std::string values;
        for (TField* field : Delta.Fields()) {
            // Null fields are left out, so the database can fill in a default or a generated key.
            if (!field->ProviderFlags().Contains(pfInUpdate) || field->IsNull()) continue;
            FSQL += FSQL.empty() ? " (" : ", ";
            FSQL += Quoted(field->FieldName());
            values += values.empty() ? "?" : ", ?";
            AddParam(params, field, field->Value(), "");
        }
        if (FSQL.empty()) DatabaseError(SNoFieldsToInsert, this);
        FSQL = "INSERT INTO " + Quoted(FTableName) + FSQL + ") VALUES (" + values + ")";
    } else {
        if (FKeys.empty()) DatabaseError(SNoKeySpecified, this);
        if (Kind == TUpdateKind::ukModify) {
            for (TField* field : Delta.Fields()) {
                if (!field->ProviderFlags().Contains(pfInUpdate)) continue;
                const Variant value = field->Value();
                if (value == field->OldValue()) continue;
                FSQL += FSQL.empty() ? "UPDATE " + Quoted(FTableName) + " SET " : ", ";
                FSQL += Quoted(field->FieldName()) + " = ?";
                AddParam(params, field, value, "");
            }
            // Nothing written changed: there is nothing to send.
            if (FSQL.empty()) return;
        } else {
            FSQL = "DELETE FROM " + Quoted(FTableName);
        }
        // Comes after the SET list so that the key parameters follow the new values, and takes old
        // values because the stored row still has its old key.
        AddWhere(params, true);
    }
    // The error raised here lands in the per-row catch of ApplyUpdates and counts as one failed
    // change.
    if (FDataSet->PSExecuteStatement(FSQL, &params) == 0) DatabaseError(SRecordChanged, this);
}

void TDataSetProvider::ReadBack(TUpdateDelta& Delta) {
    if (FKeys.empty()) return;
    for (const TField* key : FKeys)
        if (key->IsNull()) return;
    std::vector<TField*> fields;
    FSQL = "SELECT ";
    for (TField* field : Delta.Fields()) {
        if (!field->ProviderFlags().Contains(pfInUpdate) && !field->ProviderFlags().Contains(pfInKey))
            continue;
        FSQL += fields.empty() ? "" : ", ";
        FSQL += Quoted(field->FieldName());
        fields.push_back(field);
    }
    FSQL += " FROM " + Quoted(FTableName);
    TParams params;
    // New values this time: the row has been written, so an ID changed from 2 to 20 is now found
    // under 20.
    AddWhere(params, false);
    TDataSet* result = nullptr;
    FDataSet->PSExecuteStatement(FSQL, &params, &result);
    const std::unique_ptr<TDataSet> owned(result);
    if (!result || !result->Active() || result->IsEmpty()) return;
    result->First();
    Delta.Edit();
    // Copied by position, which works because the SELECT lists its columns in the order of the
    // fields vector.
    for (size_t i = 0; i < fields.size() && i < static_cast<size_t>(result->FieldCount()); ++i)
        fields[i]->SetValue(result->Fields()[static_cast<int32_t>(i)]->Value());
    Delta.Post();
    Delta.SetRefreshed(true);
}

int32_t TDataSetProvider::ApplyUpdates(TUpdateDelta& Delta, int32_t MaxErrors) {
    TDataSet& dataSet = CheckDataSet();
    FTableName = dataSet.PSGetTableName();
    FQuote = dataSet.PSGetQuoteChar();
    FKeys.clear();
    for (TField* field : Delta.Fields())
        if (field->ProviderFlags().Contains(pfInKey)) FKeys.push_back(field);
    if (FKeys.empty()) {
        const std::string names = dataSet.PSGetKeyFields();
        if (!names.empty()) Delta.GetFieldList(FKeys, names);
    }
    Delta.ResetApplied();
    if (Delta.IsEmpty()) return 0;
    if (FTableName.empty()) DatabaseError(SNoTableName, this);

    const bool ownTransaction = !dataSet.PSInTransaction();
    if (ownTransaction) dataSet.PSStartTransaction();
    int32_t errors = 0;
    bool failed = false;
    try {
        std::optional<EUpdateError> previous;
        for (Delta.First(); !Delta.Eof(); Delta.Next()) {
            const TUpdateKind kind = Delta.UpdateKind();
            try {
                if (!dataSet.PSUpdateRecord(kind, &Delta)) ApplyChange(Delta, kind);
                Delta.SetApplied(true);
            } catch (const std::exception& e) {
                // The earlier error is handed over while previous still holds it; emplace replaces
                // it only after the call has returned.
                previous.emplace(dataSet.PSGetUpdateException(e, previous ? &*previous : nullptr));
                ++errors;
                if (OnUpdateError) OnUpdateError(this, &Delta, *previous, kind);
                // With MaxErrors 1 the first failure passes (1 > 1 is false) and the second stops
                // the loop; a negative limit never stops it.
                if (MaxErrors >= 0 && errors > MaxErrors) {
                    failed = true;
                    break;
                }
            }
        }
        // A separate pass after all changes, so each row is read as the whole batch left it. An
        // exception here reaches the outer catch and ends the apply.
        if (!failed && FOptions.Contains(poAutoRefresh))
            for (int32_t i = 0; i < Delta.RecordCount(); ++i) {
                // Record numbers start at 1, while Applied counts from 0.
                Delta.SetRecNo(i + 1);
                if (Delta.Applied(i) && Delta.UpdateKind() != TUpdateKind::ukDelete) ReadBack(Delta);
            }
        if (ownTransaction) dataSet.PSEndTransaction(!failed);
    } catch (...) {
        Delta.ResetApplied();
        if (ownTransaction) {
            try {
                dataSet.PSEndTransaction(false);
            } catch (...) {
                // The failure that brought us here is the one to report.
            }
        }
        throw;
    }
    // Rolled back, nothing was applied. In the caller's transaction the rows
    // written stay written, and are reported applied so they are not sent twice.
    if (failed && ownTransaction) Delta.ResetApplied();
    return errors;
}

} // namespace velqor
