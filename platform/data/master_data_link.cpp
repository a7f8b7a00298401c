/*
 * Keeps a detail dataset in step with its master. Changes of field names, layout or activity go
 * through ActiveChanged, which rebuilds FFields and then fires OnMasterChange or OnMasterDisable.
 * RecordChanged relies on that list and fires OnMasterChange for later moves.
 */
#include "platform/data/master_data_link.h"

#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"

namespace velqor {

void TMasterDataLink::SetDataSource(TDataSource* ADataSource) {
    // Walk the masters from the new source up: meeting the detail closes a circle.
    int32_t steps = 0;
    // If B follows A, linking A to B visits B, then A, and raises before the link changes. The
    // limit of 1000 ends the walk when the masters already form a circle without this detail.
    for (const TDataSource* s = ADataSource; s && s->DataSet() && steps < 1000; ++steps) {
        if (s->DataSet() == FDataSet) DatabaseError(SCircularDataLink, FDataSet);
        s = s->DataSet()->GetDataSource();
    }
    TDataLink::SetDataSource(ADataSource);
}

void TMasterDataLink::SetFieldNames(std::string_view Value) {
    if (Value == FFieldNames) return;
    FFieldNames = Value;
    ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
    FFields.clear();
    if (Active()) {
        try {
            DataSet()->GetFieldList(FFields, FFieldNames);
        } catch (...) {
            // RecordChanged takes a non-empty list as usable, so a half-filled one must not
            // remain.
            FFields.clear();
            throw;
        }
    }
    if (!FDataSet || !FDataSet->Active() || FDataSet->Destroying()) return;
    if (Active() && !FFields.empty()) {
        if (OnMasterChange) OnMasterChange(this);
    } else if (OnMasterDisable) {
        OnMasterDisable(this);
    }
}

void TMasterDataLink::CheckBrowseMode() {
    if (FDataSet && FDataSet->Active()) FDataSet->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* Field) {
    if (Field || !Active() || FFields.empty() || !FDataSet || !FDataSet->Active()) return;
    if (DataSource()->State() == TDataSetState::dsSetKey) return;
    if (OnMasterChange) OnMasterChange(this);
}

} // namespace velqor
