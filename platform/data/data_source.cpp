/*
 * Carries a dataset's events through its data sources to their links, which turn them into virtual
 * calls. A source and a link each remember the last state they saw, and their UpdateState compares
 * it with the present one, so state notices go out on a change only. A source without a dataset,
 * or one that is disabled, counts as dsInactive and passes on nothing but state changes. The list
 * of links belongs to the source, but the links add and remove themselves.
 */
#include "platform/data/data_source.h"

#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"

#include <algorithm>

namespace velqor {

namespace {

// dsSetKey counts as well, so a link that is not read-only reports Editing in all three states.
bool IsEditState(TDataSetState State) {
    return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert ||
           State == TDataSetState::dsSetKey;
}

} // namespace

// ---- TDataSource ----

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
    BeforeDestruction();
    SetDataSet(nullptr);
    // Walks a copy, because each SetDataSource(nullptr) erases the link from FDataLinks.
    for (TDataLink* link : std::vector<TDataLink*>(FDataLinks))
        link->SetDataSource(nullptr);
}

bool TDataSource::IsLinkedTo(const TDataSet* ADataSet) const {
    return ADataSet && ADataSet->IsLinkedTo(this);
}

void TDataSource::SetDataSet(TDataSet* ADataSet) {
    if (ADataSet == FDataSet) return;
    // Refused before anything is changed, so the source keeps the dataset it had.
    if (IsLinkedTo(ADataSet)) DatabaseError(SCircularDataLink, this);
    if (FDataSet) {
        FDataSet->RemoveDataSource(this);
        RemoveFreeNotification(FDataSet);
    }
    FDataSet = ADataSet;
    if (FDataSet) {
        FDataSet->AddDataSource(this);
        // Without this request the source would not hear opRemove and would keep a pointer to a
        // destroyed dataset.
        FreeNotification(FDataSet);
    }
    UpdateState();
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FDataSet) SetDataSet(nullptr);
}

void TDataSource::SetEnabled(bool Value) {
    FEnabled = Value;
    UpdateState();
}

void TDataSource::Edit() {
    // FState is dsBrowse only while the source is enabled and has a dataset, so FDataSet needs no
    // null check.
    if (FAutoEdit && FState == TDataSetState::dsBrowse) FDataSet->Edit();
}

void TDataSource::UpdateState() {
    const TDataSetState state = FEnabled && FDataSet ? FDataSet->State() : TDataSetState::dsInactive;
    if (state == FState) return;
    // Taken before FState is overwritten. Going from dsInactive to dsBrowse then fires
    // OnDataChange below, while dsBrowse to dsEdit, or a close, fires OnStateChange alone.
    const bool wasActive = FState != TDataSetState::dsInactive;
    FState = state;
    NotifyLinks(TDataEvent::deUpdateState, nullptr);
    if (OnStateChange) OnStateChange(this);
    // A dataset that opened or closed has new data to show.
    if (wasActive != (FState != TDataSetState::dsInactive) && FState != TDataSetState::dsInactive &&
        OnDataChange)
        OnDataChange(this, nullptr);
}

void TDataSource::DataEvent(TDataEvent Event, const void* Info) {
    // Handled ahead of the inactive test below; otherwise a source that is dsInactive could never
    // learn that its dataset was opened.
    if (Event == TDataEvent::deUpdateState) {
        UpdateState();
        return;
    }
    if (FState == TDataSetState::dsInactive) return;
    NotifyLinks(Event, Info);
    switch (Event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
        // Info is a field only for deFieldChange; for a scroll it points to the distance, so the
        // other events must give the handler nullptr.
        if (OnDataChange)
            OnDataChange(this, Event == TDataEvent::deFieldChange
                                   ? static_cast<TField*>(const_cast<void*>(Info))
                                   : nullptr);
        break;
    case TDataEvent::deUpdateRecord:
        if (OnUpdateData) OnUpdateData(this);
        break;
    default:
        break;
    }
}

void TDataSource::NotifyLinks(TDataEvent Event, const void* Info) {
    // Walks by index, because a handler may attach another link and make the vector grow, which
    // would invalidate iterators.
    for (size_t i = 0; i < FDataLinks.size(); ++i)
        FDataLinks[i]->DataEvent(Event, Info);
}

// ---- TDataLink ----

TDataLink::~TDataLink() {
    // Leaves the list directly and skips UpdateState: the descendant part is already destroyed, so
    // its overrides could not be reached.
    if (FDataSource)
        FDataSource->FDataLinks.erase(
            std::remove(FDataSource->FDataLinks.begin(), FDataSource->FDataLinks.end(), this),
            FDataSource->FDataLinks.end());
}

void TDataLink::SetDataSource(TDataSource* ADataSource) {
    if (ADataSource == FDataSource) return;
    if (FDataSource)
        FDataSource->FDataLinks.erase(
            std::remove(FDataSource->FDataLinks.begin(), FDataSource->FDataLinks.end(), this),
            FDataSource->FDataLinks.end());
    FDataSource = ADataSource;
    if (FDataSource) FDataSource->FDataLinks.push_back(this);
    UpdateState();
}

void TDataLink::SetReadOnly(bool Value) {
    if (FReadOnly == Value) return;
    FReadOnly = Value;
    UpdateState();
}

void TDataLink::UpdateState() {
    const bool active = FDataSource && FDataSource->State() != TDataSetState::dsInactive;
    if (active != FActive) {
        // Stored before the call, so that a handler reading Active() sees the new value; FEditing
        // below follows the same rule.
        FActive = active;
        ActiveChanged();
    }
    // Turning read-only on during dsEdit makes this false, and the link hears EditingChanged
    // although the dataset is still in edit mode.
    const bool editing = active && !FReadOnly && IsEditState(FDataSource->State());
    if (editing != FEditing) {
        FEditing = editing;
        EditingChanged();
    }
}

bool TDataLink::Edit() {
    if (!FReadOnly && FDataSource) FDataSource->Edit();
    // The state event sent during the dataset's Edit has already refreshed FEditing. With AutoEdit
    // off nothing is started, and the answer is whether the link was editing before.
    return FEditing;
}

void TDataLink::UpdateRecord() {
    // Field writes made by UpdateData come back as deFieldChange; the flag keeps the link from
    // refreshing itself in the middle of its own write.
    FUpdating = true;
    try {
        UpdateData();
    } catch (...) {
        // Left set after an exception, the flag would make the link ignore every later field and
        // record change.
        FUpdating = false;
        throw;
    }
    FUpdating = false;
}

void TDataLink::DataEvent(TDataEvent Event, const void* Info) {
    switch (Event) {
    case TDataEvent::deUpdateState:
        UpdateState();
        break;
    case TDataEvent::deFieldChange:
        if (!FUpdating) RecordChanged(static_cast<TField*>(const_cast<void*>(Info)));
        break;
    case TDataEvent::deRecordChange:
        if (!FUpdating) RecordChanged(nullptr);
        break;
    case TDataEvent::deDataSetChange:
        DataSetChanged();
        break;
    case TDataEvent::deDataSetScroll:
        // A scroll without Info counts as distance 0.
        DataSetScrolled(Info ? *static_cast<const int32_t*>(Info) : 0);
        break;
    case TDataEvent::deLayoutChange:
        LayoutChanged();
        break;
    case TDataEvent::deUpdateRecord:
        UpdateRecord();
        break;
    case TDataEvent::deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case TDataEvent::deFocusControl:
        FocusControl(static_cast<TField*>(const_cast<void*>(Info)));
        break;
    default:
        break;
    }
}

} // namespace velqor
