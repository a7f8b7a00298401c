/*
 * Runs the life of a dataset around one state variable, calling the descendant's hooks for the
 * actual records. Opening allocates the buffers and fetches the first record; moves fetch into a
 * spare buffer and swap it with the active one. Editing operations first settle any pending edit,
 * put the descendant's cursor on the active record, call the hook, and only then change state and
 * resynchronise. Field writes are bracketed by BeginFieldWrite and EndFieldWrite, and the latter
 * reports through DataEvent, which tracks modification, recalculates and passes the notice on to
 * the data sources.
 */
#include "platform/data/dataset.h"

#include "platform/data/abort.h"
#include "platform/data/data_source.h"
#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"
#include "platform/data/exception_handler.h"
#include "platform/data/field_defs.h"
#include "platform/data/field_names.h"

#include <algorithm>
#include <utility>

namespace velqor {

namespace {

// dsSetKey is left out on purpose of the test: callers that accept it name it themselves, because
// leaving it needs no post or resync.
bool IsEditState(TDataSetState State) {
    return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert;
}

TField* NewField(TComponent* Owner) {
    return new TField(Owner);
}

} // namespace

// The callback ends in a pure virtual hook, so the field definitions must not run it before the
// descendant's constructor has begun.
TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner), FFields(this),
      FFieldDefs(std::make_unique<TFieldDefs>(this, [this] { InternalInitFieldDefs(); })) {}

TDataSet::~TDataSet() {
    // Descendants close in their own destructors, while their hooks still
    // exist; here the dataset only lets go of its fields and sources.
    BeforeDestruction();
    // Each pass has to take the last field off the list, by deletion or by detaching, or the loop
    // would not end. Fields owned by another component are only detached, since their owner frees
    // them.
    while (FFields.Count() > 0) {
        TField* field = FFields[FFields.Count() - 1];
        if (field->Owner() == this || FDefaultFields)
            delete field;
        else
            field->SetDataSet(nullptr);
    }
    // Walks a copy, because a source that detaches may reach RemoveDataSource, which erases from
    // FDataSources and would invalidate the iteration.
    for (TDataSource* source : std::vector<TDataSource*>(FDataSources))
        source->SetDataSet(nullptr);
}

// ---- Opening and closing ----

void TDataSet::SetActive(bool Value) {
    if (Value == Active()) return;
    if (Value) {
        DoBeforeOpen();
        // Active() stays false in dsOpening, and the direct assignment sends no notice. Data
        // sources first hear of the opening from SetState below, when a record has been fetched or
        // the dataset is known to be empty.
        FState = TDataSetState::dsOpening;
        try {
            OpenCursor(false);
            AllocateBuffers();
            FetchFirst();
        } catch (...) {
            // A failed opening puts the state back and releases whatever had been acquired. Errors
            // from that cleanup are swallowed so that the rethrow below reports the original one.
            FState = TDataSetState::dsInactive;
            try {
                CloseCursor();
            } catch (...) {
            }
            throw;
        }
        FState = TDataSetState::dsInactive;
        SetState(TDataSetState::dsBrowse);
        DoAfterOpen();
        if (!IsEmpty()) DoAfterScroll();
    } else {
        DoBeforeClose();
        // The state changes before the buffers are freed, so data sources learn of the closing
        // while the buffers still exist.
        SetState(TDataSetState::dsInactive);
        CloseCursor();
        DoAfterClose();
    }
}

void TDataSet::Open() {
    SetActive(true);
}

void TDataSet::Close() {
    SetActive(false);
}

void TDataSet::OpenCursor(bool InfoQuery) {
    if (InfoQuery)
        InternalInitFieldDefs();
    else
        InternalOpen();
}

// Also runs after an opening that failed halfway, hence the IsCursorOpen test. The buffers are
// already freed when InternalClose runs, so that hook must not read them.
void TDataSet::CloseCursor() {
    FreeBuffers();
    FHasRecord = false;
    FBOF = FEOF = true;
    if (IsCursorOpen()) InternalClose();
}

void TDataSet::AllocateBuffers() {
    FActiveBuffer = AllocRecordBuffer();
    FFetchBuffer = AllocRecordBuffer();
    FTempBuffer = AllocRecordBuffer();
}

void TDataSet::FreeBuffers() {
    // Null entries are skipped, which covers an allocation that failed after the first or second
    // buffer. The hook receives the pointer by reference and has to null it, or a later call would
    // free it again.
    for (TRecordBuffer* buffer : {&FActiveBuffer, &FFetchBuffer, &FTempBuffer})
        if (*buffer) FreeRecordBuffer(*buffer);
    // These two only borrow a buffer lent by EnterTempState, so they are cleared and not freed.
    FCalcBuffer = nullptr;
    FFilterBuffer = nullptr;
}

void TDataSet::InitFieldDefs() {
    FFieldDefs->SetUpdated(false);
    FFieldDefs->Update();
}

// GetFieldClass answers a factory function, called here with this dataset as owner. The field is
// attached last, when its name, type and size are already set.
void TDataSet::CreateFields() {
    for (int32_t i = 0; i < FFieldDefs->Count(); ++i) {
        const TFieldDef* def = (*FFieldDefs)[i];
        TField* field = GetFieldClass(def->DataType())(this);
        field->SetFieldName(def->Name());
        field->SetDataType(def->DataType());
        field->SetSize(def->Size());
        field->SetRequired(def->Required());
        field->SetFieldNo(def->FieldNo());
        field->SetDataSet(this);
    }
}

// Deletes every field on the list whoever owns it, so CloseFields calls it only for default
// fields.
void TDataSet::DestroyFields() {
    while (FFields.Count() > 0)
        delete FFields[FFields.Count() - 1];
}

// Gives each calculated or lookup field a place in the calculation area and ties every other field
// to its definition. Unbinding leaves the area size at 0.
void TDataSet::BindFields(bool Binding) {
    FCalcFieldsSize = 0;
    FHasCalcFields = false;
    for (TField* field : FFields) {
        if (Binding) {
            if (field->IsCalculatedOrLookup()) {
                // The negative number marks a field without stored data; BeginFieldWrite relies on
                // it to let such fields skip the checks for data fields.
                field->SetFieldNo(-1);
                field->SetOffset(FCalcFieldsSize);
                // Each field takes its data size plus one byte. With sizes 4 and 8 the offsets are
                // 0 and 5, and the total is 14.
                FCalcFieldsSize += field->DataSize() + 1;
                FHasCalcFields = true;
            } else {
                const TFieldDef* def = FFieldDefs->Find(field->FieldName());
                if (def->DataType() != field->DataType())
                    DatabaseErrorFmt(SFieldTypeMismatch,
                                     {field->FieldName(), FieldTypeName(field->DataType()),
                                      FieldTypeName(def->DataType())},
                                     this);
                field->SetFieldNo(def->FieldNo());
            }
        }
        field->Bind(Binding);
    }
}

TFieldClass TDataSet::GetFieldClass(TFieldType) const {
    return NewField;
}

void TDataSet::DoBeforeOpen() {
    Fire(BeforeOpen, this);
}
void TDataSet::DoAfterOpen() {
    Fire(AfterOpen, this);
}
void TDataSet::DoAfterClose() {
    Fire(AfterClose, this);
}
void TDataSet::DoBeforeScroll() {
    Fire(BeforeScroll, this);
}
void TDataSet::DoAfterScroll() {
    Fire(AfterScroll, this);
}

// The handler runs first and can still post the pending edit; whatever is left unposted afterwards
// is cancelled.
void TDataSet::DoBeforeClose() {
    Fire(BeforeClose, this);
    if (IsEditState(FState) || FState == TDataSetState::dsSetKey) Cancel();
}

void TDataSet::DoBeforeDelete() {
    Fire(BeforeDelete, this);
}

void TDataSet::DoOnNewRecord() {
    Fire(OnNewRecord, this);
}

void TDataSet::InternalHandleException() {
    HandleException(this);
}

void TDataSet::CheckActive() const {
    if (!Active()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError(SDataSetOpen, this);
}

void TDataSet::CheckEditing() const {
    if (!IsEditState(FState) && FState != TDataSetState::dsSetKey) DatabaseError(SNotEditing, this);
}

// Every real change of state clears FModified, so a new edit starts unmodified. Setting the state
// it already has keeps the flag and sends no notice.
void TDataSet::SetState(TDataSetState Value) {
    if (FState == Value) return;
    FState = Value;
    FModified = false;
    DataEvent(TDataEvent::deUpdateState, nullptr);
}

// Bypasses SetState so that a passing state neither clears FModified nor notifies the data
// sources. The caller must hand the answer back to RestoreState.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
    const TDataSetState old = FState;
    FState = Value;
    return old;
}

void TDataSet::RestoreState(TDataSetState Value) {
    FState = Value;
}

// ---- Fields ----

void TDataSet::GetFieldList(std::vector<TField*>& List, std::string_view FieldNames) const {
    ForEachFieldName(FieldNames, [&](std::string_view Name) { List.push_back(FieldByName(Name)); });
}

Variant TDataSet::FieldValues(std::string_view FieldNames) const {
    std::vector<TField*> fields;
    GetFieldList(fields, FieldNames);
    if (fields.size() == 1) return fields[0]->Value();
    std::vector<Variant> values;
    values.reserve(fields.size());
    for (TField* field : fields)
        values.push_back(field->Value());
    return Variant::FromArray(std::move(values));
}

// Without a descendant's support a BLOB reads as empty, while writing one raises.
std::string TDataSet::GetBlobFieldData(const TField*) {
    return {};
}

void TDataSet::SetBlobFieldData(TField* Field, std::string_view) {
    DatabaseErrorFmt(SFieldAccessError, {Field->DisplayName(), FieldTypeName(Field->DataType())}, this);
}

void TDataSet::CloseBlob(TField*) {}

bool TDataSet::GetCurrentRecord(TRecordBuffer) {
    return false;
}

bool TDataSet::IsIndexField(const TField*) const {
    return false;
}

void TDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
    // With no buffer given, the calculation and filter buffers stay as they are and only the state
    // changes.
    InTempState(State, nullptr, [&] { Field->SetValue(Value); });
}

Variant TDataSet::GetStateFieldValue(TDataSetState State, const TField* Field) {
    Variant value;
    InTempState(State, nullptr, [&] { value = Field->Value(); });
    return value;
}

void TDataSet::SetBlockReadSize(int32_t Value) {
    FBlockReadSize = Value;
}

// Copies in either direction alike, so Source and Dest must both span Field->DataSize() bytes.
void TDataSet::DataConvert(const TField* Field, const void* Source, void* Dest, bool) {
    std::copy_n(static_cast<const uint8_t*>(Source), Field->DataSize(), static_cast<uint8_t*>(Dest));
}

// Raises for the first offending field and looks no further. Read-only, calculated and lookup
// fields are not checked.
void TDataSet::CheckRequiredFields() {
    for (TField* field : FFields)
        if (field->Required() && !field->ReadOnly() && field->FieldKind() == TFieldKind::fkData &&
            field->IsNull())
            DatabaseErrorFmt(SFieldRequired, {field->DisplayName()}, this);
}

void TDataSet::BeginFieldWrite(TField* Field, const void* Buffer) {
    switch (FState) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsInternalCalc:
        break;
    default:
        DatabaseError(SNotEditing, this);
    }
    // Calculated and lookup fields carry -1 from BindFields and pass straight through, which is
    // what lets a calculation store its results. Data fields cannot be written during a
    // calculation.
    if (Field->FieldNo() > 0) {
        if (FState == TDataSetState::dsCalcFields) DatabaseError(SNotEditing, this);
        // A read-only field still takes a value in dsSetKey and dsFilter.
        if (Field->ReadOnly() && FState != TDataSetState::dsSetKey && FState != TDataSetState::dsFilter)
            DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()}, this);
        Field->Validate(Buffer);
    }
}

void TDataSet::EndFieldWrite(TField* Field) {
    // In these three states a write is silent: it does not mark the record modified, start a
    // recalculation or call the field's Change.
    if (FState != TDataSetState::dsCalcFields && FState != TDataSetState::dsFilter &&
        FState != TDataSetState::dsNewValue)
        DataEvent(TDataEvent::deFieldChange, Field);
}

// The definitions come first, since both creating and binding fields read them. Whether the fields
// are default ones is decided anew at each opening, by whether any exist.
void TDataSet::OpenFields() {
    InitFieldDefs();
    FDefaultFields = FFields.Count() == 0;
    if (FDefaultFields) CreateFields();
    try {
        BindFields(true);
    } catch (...) {
        // Undoes a partial binding and frees the default fields just made, so a failed opening
        // leaves none behind.
        CloseFields();
        throw;
    }
}

void TDataSet::CloseFields() {
    BindFields(false);
    if (FDefaultFields) DestroyFields();
    FDefaultFields = false;
}

// ---- Calculated fields ----

void TDataSet::ClearCalcFields(TRecordBuffer) {}

// The caller keeps the saved values on its stack, so passing states can nest, such as a filter
// that triggers a calculation, and unwind in reverse order.
TDataSet::TTempState TDataSet::EnterTempState(TDataSetState State, TRecordBuffer Buffer) {
    const TTempState saved{SetTempState(State), FCalcBuffer, FFilterBuffer};
    if (Buffer && State == TDataSetState::dsCalcFields) FCalcBuffer = Buffer;
    if (Buffer && State == TDataSetState::dsFilter) FFilterBuffer = Buffer;
    return saved;
}

void TDataSet::LeaveTempState(const TTempState& Saved) {
    FCalcBuffer = Saved.CalcBuffer;
    FFilterBuffer = Saved.FilterBuffer;
    RestoreState(Saved.State);
}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
    if (!FHasCalcFields) return;
    InTempState(TDataSetState::dsCalcFields, Buffer, [&] {
        // Clearing comes first so that a descendant can blank the values of the previous record,
        // which would otherwise remain wherever a lookup is skipped or the handler sets nothing.
        ClearCalcFields(Buffer);
        CalculateFields(Buffer);
    });
}

Variant TDataSet::BufferFieldValues(TRecordBuffer Buffer, std::string_view FieldNames) {
    Variant values;
    InTempState(TDataSetState::dsCalcFields, Buffer, [&] { values = FieldValues(FieldNames); });
    return values;
}

// Lookup fields are filled before OnCalcFields fires, so the handler can use their values.
void TDataSet::CalculateFields(TRecordBuffer) {
    for (TField* field : FFields) {
        if (field->FieldKind() != TFieldKind::fkLookup) continue;
        TDataSet* lookup = field->LookupDataSet();
        if (!lookup || !lookup->Active()) continue;
        const Variant keys = FieldValues(field->KeyFields());
        // One null part is enough to skip the lookup: a two-field key of 7 and null is not
        // searched, and the field keeps what the clearing left.
        if (keys.IsNull() || (keys.IsArray() && std::any_of(keys.Elements().begin(), keys.Elements().end(),
                                                            [](const Variant& v) { return v.IsNull(); })))
            continue;
        field->SetValue(lookup->Lookup(field->LookupKeyFields(), keys, field->LookupResultField()));
    }
    Fire(OnCalcFields, this);
}

// ---- Navigation ----

void TDataSet::FetchFirst() {
    // The fetch that follows asks for the next record, so this hook must leave the cursor ahead of
    // the first one.
    InternalFirst();
    FHasRecord = GetNextRecord(FActiveBuffer) == TGetResult::grOK;
    FBOF = true;
    FEOF = !FHasRecord;
}

TGetResult TDataSet::GetNextRecord(TRecordBuffer Buffer) {
    return GetRecord(Buffer, TGetMode::gmNext, true);
}

TGetResult TDataSet::GetPriorRecord(TRecordBuffer Buffer) {
    return GetRecord(Buffer, TGetMode::gmPrior, true);
}

// An inserted or appended record has no place of its own yet, so the cursor is moved only for a
// record marked bfCurrent. Fetches move that cursor too, which is why operations call this before
// relying on it.
void TDataSet::UpdateCursorPos() {
    if (FHasRecord && GetBookmarkFlag(FActiveBuffer) == TBookmarkFlag::bfCurrent)
        InternalSetToRecord(FActiveBuffer);
}

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    FetchFirst();
    DataEvent(TDataEvent::deDataSetChange, nullptr);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    // The mirror of FetchFirst: the cursor goes past the last record and the fetch steps back onto
    // it.
    InternalLast();
    FHasRecord = GetPriorRecord(FActiveBuffer) == TGetResult::grOK;
    FEOF = true;
    FBOF = !FHasRecord;
    DataEvent(TDataEvent::deDataSetChange, nullptr);
    DoAfterScroll();
}

// Answers the signed number of records actually moved. From the second of three records, MoveBy(5)
// fetches one, fails on the next, sets Eof and answers 1. At the end in the asked direction it
// answers 0 and fires no scroll events.
int32_t TDataSet::MoveBy(int32_t Distance) {
    CheckBrowseMode();
    int32_t moved = 0;
    if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
        FBOF = FEOF = false;
        DoBeforeScroll();
        UpdateCursorPos();
        while (Distance > 0) {
            // Reads into the spare buffer, so a failed fetch leaves the active record intact; a
            // good one becomes active by swapping pointers, without copying.
            if (GetNextRecord(FFetchBuffer) != TGetResult::grOK) {
                FEOF = true;
                break;
            }
            std::swap(FActiveBuffer, FFetchBuffer);
            ++moved;
            --Distance;
        }
        while (Distance < 0) {
            if (GetPriorRecord(FFetchBuffer) != TGetResult::grOK) {
                FBOF = true;
                break;
            }
            std::swap(FActiveBuffer, FFetchBuffer);
            --moved;
            ++Distance;
        }
        // Info points at the local count, so receivers may read it only during the call.
        DataEvent(TDataEvent::deDataSetScroll, &moved);
        DoAfterScroll();
    }
    return moved;
}

// A record being inserted into an empty dataset makes it count as not empty, although Bof and Eof
// are still set.
bool TDataSet::IsEmpty() const {
    return Active() && FBOF && FEOF && FState != TDataSetState::dsInsert;
}

int32_t TDataSet::GetRecordCount() {
    return -1;
}

int32_t TDataSet::GetRecNo() {
    return -1;
}

void TDataSet::InternalSetRecNo(int32_t) {}

// Tries the current record, then the next, then the prior. When the current one can no longer be
// fetched after a deletion, its successor becomes active, or its predecessor at the end. If all
// three fail, Bof and Eof are both set and the dataset is empty. The mode is not used here.
void TDataSet::Resync(TResyncMode) {
    TGetResult result = GetRecord(FActiveBuffer, TGetMode::gmCurrent, false);
    if (result != TGetResult::grOK) result = GetRecord(FActiveBuffer, TGetMode::gmNext, false);
    if (result != TGetResult::grOK) result = GetRecord(FActiveBuffer, TGetMode::gmPrior, false);
    FHasRecord = result == TGetResult::grOK;
    FBOF = FEOF = !FHasRecord;
    DataEvent(TDataEvent::deDataSetChange, nullptr);
}

// ---- Editing ----

void TDataSet::CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent) {
    // The loop is there for daRetry, which falls through both tests and runs the operation again,
    // with no limit on the tries. Without a handler the action stays daFail and the error is
    // rethrown. Exceptions other than EDatabaseError bypass the handler.
    for (;;) {
        try {
            Operation();
            return;
        } catch (const EDatabaseError& e) {
            TDataAction action = TDataAction::daFail;
            if (ErrorEvent) ErrorEvent(this, e, action);
            if (action == TDataAction::daFail) throw;
            if (action == TDataAction::daAbort) Abort();
        }
    }
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(TDataEvent::deCheckBrowseMode, nullptr);
    if (IsEditState(FState)) {
        // Must precede the FModified test: links may write their pending edits now, and that can
        // turn an unmodified record into one to post.
        UpdateRecord();
        if (FModified)
            Post();
        else
            Cancel();
    } else if (FState == TDataSetState::dsSetKey) {
        SetState(TDataSetState::dsBrowse);
    }
}

void TDataSet::UpdateRecord() {
    CheckEditing();
    DataEvent(TDataEvent::deUpdateRecord, nullptr);
}

void TDataSet::Edit() {
    if (IsEditState(FState)) return;
    CheckActive();
    // There is no record to edit in an empty dataset, so a new one is started instead.
    if (IsEmpty()) {
        Append();
        return;
    }
    CheckBrowseMode();
    if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
    Fire(BeforeEdit, this);
    UpdateCursorPos();
    // If this raises, the state has not changed yet and the dataset stays in browse mode.
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    GetCalcFields(FActiveBuffer);
    SetState(TDataSetState::dsEdit);
    DataEvent(TDataEvent::deRecordChange, nullptr);
    Fire(AfterEdit, this);
}

void TDataSet::Append() {
    BeginInsertAppend(true);
}

void TDataSet::Insert() {
    BeginInsertAppend(false);
}

void TDataSet::BeginInsertAppend(bool Append) {
    CheckBrowseMode();
    if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
    Fire(BeforeInsert, this);
    DoBeforeScroll();
    UpdateCursorPos();
    InitRecord(FActiveBuffer);
    // Replaces the mark set by InitRecord, so that an append can be told from an insert by the
    // buffer's flag.
    SetBookmarkFlag(FActiveBuffer, Append ? TBookmarkFlag::bfEOF : TBookmarkFlag::bfInserted);
    // The state must be dsInsert before OnNewRecord fires, because BeginFieldWrite refuses the
    // handler's default values in browse mode.
    SetState(TDataSetState::dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        SetState(TDataSetState::dsBrowse);
        // InitRecord has overwritten the active buffer, so the record has to be fetched again.
        Resync({});
        throw;
    }
    // Defaults written by OnNewRecord do not count as changes; an insert the user never touched is
    // therefore cancelled by CheckBrowseMode, not posted.
    FModified = false;
    DataEvent(TDataEvent::deDataSetChange, nullptr);
    Fire(AfterInsert, this);
    DoAfterScroll();
}

void TDataSet::InitRecord(TRecordBuffer Buffer) {
    InternalInitRecord(Buffer);
    ClearCalcFields(Buffer);
    SetBookmarkFlag(Buffer, TBookmarkFlag::bfInserted);
}

// The base part of posting; an override that does not call it loses the check for required fields.
void TDataSet::InternalPost() {
    CheckRequiredFields();
}

void TDataSet::Post() {
    CheckActive();
    UpdateRecord();
    // UpdateRecord has already refused all but the edit states and dsSetKey, so what gets here is
    // dsSetKey, which has no record to store.
    if (!IsEditState(FState)) {
        SetState(TDataSetState::dsBrowse);
        return;
    }
    DataEvent(TDataEvent::deCheckBrowseMode, nullptr);
    Fire(BeforePost, this);
    // A failure leaves the dataset in its edit state, so the values can be corrected and posted
    // again.
    CheckOperation([this] { InternalPost(); }, OnPostError);
    SetState(TDataSetState::dsBrowse);
    Resync({});
    Fire(AfterPost, this);
}

void TDataSet::Cancel() {
    if (!IsEditState(FState) && FState != TDataSetState::dsSetKey) return;
    if (FState == TDataSetState::dsSetKey) {
        SetState(TDataSetState::dsBrowse);
        return;
    }
    DataEvent(TDataEvent::deCheckBrowseMode, nullptr);
    Fire(BeforeCancel, this);
    // Remembered now because SetState below loses it. Only a cancelled insert changes the current
    // record, so only it fires the scroll events.
    const bool wasInsert = FState == TDataSetState::dsInsert;
    if (wasInsert) DoBeforeScroll();
    InternalCancel();
    SetState(TDataSetState::dsBrowse);
    Resync({});
    Fire(AfterCancel, this);
    if (wasInsert) DoAfterScroll();
}

void TDataSet::Delete() {
    CheckActive();
    // A record not yet posted does not exist in the data, so deleting it means cancelling the
    // insert.
    if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsSetKey) {
        Cancel();
        return;
    }
    if (IsEmpty()) DatabaseError(SDataSetEmpty, this);
    if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
    DataEvent(TDataEvent::deCheckBrowseMode, nullptr);
    DoBeforeDelete();
    DoBeforeScroll();
    UpdateCursorPos();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    // When the deletion began in dsEdit, this drops the pending changes without posting them.
    SetState(TDataSetState::dsBrowse);
    Resync({});
    Fire(AfterDelete, this);
    DoAfterScroll();
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    Fire(BeforeRefresh, this);
    UpdateCursorPos();
    InternalRefresh();
    Resync({});
    Fire(AfterRefresh, this);
}

// ---- Bookmarks ----

TBookmark TDataSet::GetBookmark() {
    // Answers an empty bookmark when closed, empty or on a record being inserted.
    if (!Active() || !FHasRecord || GetBookmarkFlag(FActiveBuffer) != TBookmarkFlag::bfCurrent) return {};
    TBookmark bookmark(static_cast<size_t>(BookmarkSize()));
    GetBookmarkData(FActiveBuffer, bookmark.data());
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
    CheckBrowseMode();
    // Both tests come before BeforeScroll and the move, so a refused bookmark leaves the position
    // alone, though a pending edit has already been settled.
    if (Bookmark.size() != static_cast<size_t>(BookmarkSize())) DatabaseError(SInvalidBookmark, this);
    if (!BookmarkValid(Bookmark)) DatabaseError(SRecordNotFound, this);
    DoBeforeScroll();
    InternalGotoBookmark(Bookmark.data());
    Resync({rmExact, rmCenter});
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) {
    return false;
}

// Empty bookmarks sort after all others, and two empty ones are equal. The rest compare byte by
// byte, so {1, 9} comes before {2, 0}.
int32_t TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    if (Bookmark1.empty() && Bookmark2.empty()) return 0;
    if (Bookmark2.empty()) return -1;
    if (Bookmark1.empty()) return 1;
    if (Bookmark1 == Bookmark2) return 0;
    return Bookmark1 < Bookmark2 ? -1 : 1;
}

// ---- Filters and searches ----

void TDataSet::SetFilter(std::string_view Value) {
    FFilterText = Value;
}

void TDataSet::SetFiltered(bool Value) {
    FFiltered = Value;
}

void TDataSet::SetFilterOptions(TFilterOptions Value) {
    FFilterOptions = Value;
}

void TDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
    FOnFilterRecord = Value;
}

bool TDataSet::FindRecord(bool, bool) {
    return false;
}

bool TDataSet::Locate(std::string_view, const Variant&, TLocateOptions) {
    DatabaseError(SCapabilityNotSupported, this);
}

Variant TDataSet::Lookup(std::string_view, const Variant&, std::string_view) {
    // CalculateFields calls this on the lookup dataset, so a dataset used there needs a descendant
    // that overrides it. No return follows because DatabaseError does not return.
    DatabaseError(SCapabilityNotSupported, this);
}

// ---- Data sources ----

void TDataSet::DisableControls() {
    // Calls nest, and only the outermost one records the state to compare with later.
    if (FDisableCount == 0) {
        FDisableState = FState;
        FHeldDataEvent = false;
        FClosedWhileDisabled = false;
    }
    ++FDisableCount;
}

void TDataSet::EnableControls() {
    // An unmatched call does nothing, and after two DisableControls only the second EnableControls
    // goes on. An edit begun and ended in between counts as no state change, since only the end
    // states are compared.
    if (FDisableCount == 0 || --FDisableCount > 0) return;
    const bool stateChanged = FDisableState != FState;
    // A close and reopen meanwhile freed the fields that links hold: they
    // take the new ones before anything else reaches them.
    const bool reopened = FClosedWhileDisabled && Active();
    FClosedWhileDisabled = false;
    if (reopened) NotifyDataSources(TDataEvent::deLayoutChange, nullptr);
    if (stateChanged) NotifyDataSources(TDataEvent::deUpdateState, nullptr);
    if (stateChanged || FHeldDataEvent) NotifyDataSources(TDataEvent::deDataSetChange, nullptr);
    FHeldDataEvent = false;
}

void TDataSet::DataEvent(TDataEvent Event, const void* Info) {
    if (Event == TDataEvent::deFieldChange) {
        TField* field = static_cast<TField*>(const_cast<void*>(Info));
        // This part runs before the test for disabled controls, so modification and recalculation
        // work the same with controls disabled. Writing an ordinary calculated or lookup field
        // does not mark the record modified.
        if (field->FieldKind() == TFieldKind::fkData || field->FieldKind() == TFieldKind::fkInternalCalc)
            FModified = true;
        if (FState != TDataSetState::dsSetKey && FHasCalcFields && FAutoCalcFields &&
            field->FieldKind() == TFieldKind::fkData)
            GetCalcFields(FActiveBuffer);
        field->Change();
    }
    if (FDisableCount > 0) {
        if (Event == TDataEvent::deUpdateState && !Active()) FClosedWhileDisabled = true;
        // State changes are not noted as held, because EnableControls finds them by comparing
        // states.
        if (Event != TDataEvent::deUpdateState && Event != TDataEvent::deCheckBrowseMode &&
            Event != TDataEvent::deUpdateRecord && Event != TDataEvent::deFocusControl)
            FHeldDataEvent = true;
        // These two get through even when controls are disabled: links must still deliver pending
        // edits before a record is posted or left.
        if (Event != TDataEvent::deUpdateRecord && Event != TDataEvent::deCheckBrowseMode) return;
    }
    NotifyDataSources(Event, Info);
}

void TDataSet::NotifyDataSources(TDataEvent Event, const void* Info) {
    // Indexed, with the size read on each pass, because a source attached during a notice may
    // reallocate the vector.
    for (size_t i = 0; i < FDataSources.size(); ++i)
        FDataSources[i]->DataEvent(Event, Info);
}

void TDataSet::AddDataSource(TDataSource* Source) {
    FDataSources.push_back(Source);
}

void TDataSet::RemoveDataSource(TDataSource* Source) {
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), Source), FDataSources.end());
}

bool TDataSet::IsLinkedTo(const TDataSource* Source) const {
    // Cycles are refused when links are made, so the chain ends; the bound
    // guards against one made behind the checks' back.
    int32_t steps = 0;
    // Climbs from detail to master: this dataset's source, then the source that its dataset
    // follows, and so on. A dataset with no master of its own ends the walk.
    for (const TDataSource* s = GetDataSource(); s && steps < 1000; ++steps) {
        if (s == Source) return true;
        s = s->DataSet() ? s->DataSet()->GetDataSource() : nullptr;
    }
    return false;
}

// ---- Provider support ----

int32_t TDataSet::PSExecuteStatement(std::string_view, TParams*, TDataSet**) {
    DatabaseError(SSQLNotSupported, this);
}

void TDataSet::PSEndTransaction(bool) {}

void TDataSet::PSReset() {
    if (FBlockReadSize > 0) SetBlockReadSize(0);
}

EUpdateError TDataSet::PSGetUpdateException(const std::exception& E, const EUpdateError* Prev) {
    // The code of Prev is carried along, or 0 without one. current_exception is null outside a
    // handler, so call this while E is being handled if the original exception is to be kept.
    return EUpdateError(E.what(), "", 0, Prev ? Prev->ErrorCode() : 0, std::current_exception());
}

bool TDataSet::PSUpdateRecord(TUpdateKind, TDataSet*) {
    return false;
}

} // namespace velqor
