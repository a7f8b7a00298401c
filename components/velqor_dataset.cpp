/*
 * Maps the framework's dataset operations onto one engine cursor, held in FHandle from OpenCursor
 * until CloseCursor. InternalOpen takes the record and bookmark sizes from the cursor and lays out
 * the buffers; GetRecord then fills a buffer with the engine image, record number, calculated
 * fields and bookmark. Field reads and writes go to whichever buffer GetActiveRecordBuffer picks
 * for the dataset state. FCursorSlot ties the two sides together: GetRecord notes the slot it
 * read, and code that moves the cursor or changes records calls PositionChanged, so that
 * InternalSetToRecord knows when it must go back by bookmark.
 */
#include "components/velqor_dataset.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "components/components_start.h"
#include "components/velqor_engine.h"
#include "components/velqor_engine_instance.h"
#include "components/velqor_record.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/index_definition.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/md5.h"
#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"
#include "platform/data/field_defs.h"

namespace velqor {

namespace {

// The engine record header: status, slot number, record ID.
constexpr int32_t HeaderSlotOffset = 1;
// The status takes byte 0, the slot bytes 1 to 4 and the record ID bytes 5 to 8. Neither integer
// is aligned, so they are read and written with GetLE and PutLE rather than through an int32_t
// pointer.
constexpr int32_t HeaderRecordIDOffset = 5;
constexpr int32_t RecordInfoSize = 8;
// The largest bookmark a cursor gives: an index key with its record ID.
constexpr int32_t MaxBookmarkSize = MaxKeySize + 8;

// Result codes that GetRecord turns into grBOF and grEOF. Reaching either end is a normal answer
// there and raises nothing, even when DoCheck is set.
constexpr uint16_t BeginningOfTable = 8705;
constexpr uint16_t EndOfTable = 8706;

// Without a global engine the answer is true, so that GetRecordCount and IsSequenced still have a
// setting to work with.
bool FilterRecordCountsSetting() {
    return GlobalEngine() ? GlobalEngine()->Instance().FilterRecordCounts() : true;
}

} // namespace

TVELQORDataSet::TVELQORDataSet(TComponent* AOwner) : TVELQORBaseDataSet(AOwner) {}

// An exception leaving a destructor would end the program, so a failing close is swallowed.
// Virtual calls made from here reach this class's versions, because the descendant's part is
// already gone; a descendant with its own DestroyHandle has to close in its own destructor.
TVELQORDataSet::~TVELQORDataSet() {
    try {
        Close();
    } catch (...) {
    }
}

// ---- Opening and closing ----

void TVELQORDataSet::OpenCursor(bool InfoQuery) {
    // An information query opens without a cursor of its own. Otherwise the handle must exist
    // before the base call, since InternalOpen uses FHandle without testing it.
    if (!InfoQuery) {
        FHandle = CreateHandle();
        if (!FHandle) DatabaseError("Error creating table handle", this);
    }
    TVELQORBaseDataSet::OpenCursor(InfoQuery);
}

void TVELQORDataSet::CloseCursor() {
    // Comes first so that FHandle is the real cursor again, not the cached copy, when the handle
    // is destroyed below.
    EndCachedUpdates();
    try {
        TVELQORBaseDataSet::CloseCursor();
    } catch (...) {
        // The handle is released on the failing path too, and cleared before the rethrow:
        // IsCursorOpen tests FHandle, so a stale pointer would make the dataset look open.
        if (FHandle) DestroyHandle();
        FHandle = nullptr;
        throw;
    }
    if (FHandle) DestroyHandle();
    FHandle = nullptr;
}

void TVELQORDataSet::DestroyHandle() {
    // The cursor of a result set is neither closed nor deleted here; CloseCursor merely drops the
    // pointer to it. Other cursors belong to the dataset.
    if (FHandle->ResultSet()) return;
    if (FHandle->IsOpen()) FHandle->CloseCursor(true);
    delete FHandle;
}

// The order matters. The sizes and the opened fields come before ComputeLayout, which adds them
// up, and the old-record buffer needs the resulting FRecBufSize. Filters are activated before
// SetToBegin, so the starting position is taken with them in effect.
void TVELQORDataSet::InternalOpen() {
    FRecordSize = FHandle->RecordSize();
    FBookmarkSize = FHandle->BookmarkSize();
    FCanModify = !FHandle->ReadOnly();
    OpenFields();
    GetIndexInfo();
    SetDisplayLabels();
    SetFieldOrigins();
    ComputeLayout();
    FOldRecordBuffer.assign(static_cast<size_t>(FRecBufSize), 0);
    FHandle->SetReadAheadRecords(FLocalReadSize);
    PrepareCursor();
    if (Filtered()) ActivateFilters();
    FHandle->SetToBegin();
    PositionChanged();
}

void TVELQORDataSet::InternalClose() {
    // The cursor's close drops the filters.
    FExprFilter = FFuncFilter = 0;
    // From here on, what depends on the open cursor's layout is dropped, so that a later open with
    // another record size starts afresh.
    FCacheCallbackRecordObject.reset();
    FreeKeyBuffers();
    FOldRecordBuffer.clear();
    CloseFields();
    FIndexFieldCount = 0;
    FKeySize = 0;
    FCanModify = false;
    FCaseInsIndex = false;
    PositionChanged();
}

void TVELQORDataSet::FreeKeyBuffers() {
    // Swapping with an empty vector gives the memory back, which clear() need not do. An empty
    // vector is also the sign for KeyBuffer to build the buffer anew.
    for (auto& buffer : FKeyBuffers)
        std::vector<uint8_t>().swap(buffer);
    for (auto& buffer : FSaveKeyBuffers)
        std::vector<uint8_t>().swap(buffer);
    // FKeyBuffer points into one of the vectors just released and would dangle.
    FKeyBuffer = nullptr;
}

// With a 100-byte record and 20 bytes of calculated fields, the information block starts at 120
// and the bookmark at 128. The bookmark area is at least MaxBookmarkSize, so SwitchToIndex can
// change FBookmarkSize without moving an offset or reallocating buffers.
void TVELQORDataSet::ComputeLayout() {
    FRecInfoOfs = FRecordSize + CalcFieldsSize();
    FBookmarkOfs = FRecInfoOfs + RecordInfoSize;
    FRecBufSize = FBookmarkOfs + std::max(FBookmarkSize, MaxBookmarkSize) + 8;
}

void TVELQORDataSet::ClearFieldDefinitions() {
    FieldDefs().Clear();
}

void TVELQORDataSet::InternalInitFieldDefs() {
    if (FHandle)
        ReadFieldDefinitions(*FHandle);
    else
        ClearFieldDefinitions();
}

void TVELQORDataSet::ReadFieldDefinitions(TDataCursor& Cursor) {
    ClearFieldDefinitions();
    // Field positions count from 1. Hidden fields are left out of the framework's list but still
    // have their place in the engine record.
    for (uint16_t pos = 1; pos <= Cursor.FieldCount(); ++pos) {
        const TFieldDefinition& def = Cursor.Layout().GetFieldDefinitionByPos(pos);
        if (!def.Hidden) AddFieldDefinition(ConvertFieldDefinition(def));
    }
}

// ---- Record buffers ----

TRecordBuffer TVELQORDataSet::AllocRecordBuffer() {
    // The trailing parentheses zero the buffer, so a fresh one has slot 0, record number 0 and
    // calculated fields marked absent. FRecBufSize must have been computed before.
    return new uint8_t[static_cast<size_t>(FRecBufSize)]();
}

void TVELQORDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
    delete[] Buffer;
    Buffer = nullptr;
}

int32_t TVELQORDataSet::RecordNumberOf(TRecordBuffer Buffer) const {
    return GetLE<int32_t>(InfoOf(Buffer));
}

void TVELQORDataSet::SetRecordNumberOf(TRecordBuffer Buffer, int32_t Value) const {
    PutLE<int32_t>(InfoOf(Buffer), Value);
}

void TVELQORDataSet::InitRecord(TRecordBuffer Buffer) {
    TVELQORBaseDataSet::InitRecord(Buffer);
    // A new record has no place in the cursor yet: the flag makes GetCurrentRecord refuse it, and
    // its record number is 0.
    SetBookmarkFlag(Buffer, TBookmarkFlag::bfInserted);
    SetRecordNumberOf(Buffer, 0);
}

void TVELQORDataSet::InternalInitRecord(TRecordBuffer Buffer) {
    FHandle->Layout().InitRecord(Buffer);
}

void TVELQORDataSet::ClearCalcFields(TRecordBuffer Buffer) {
    std::memset(Buffer + FRecordSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

// Chooses the record image that field access works on in the present state, and answers false with
// a null Buffer when there is none. Callers then treat a read as blank and skip a write.
bool TVELQORDataSet::GetActiveRecordBuffer(TRecordBuffer& Buffer) {
    switch (State()) {
    case TDataSetState::dsSetKey:
        // Skips the 8-byte key head, so that key values are read and written through the same
        // record layout as ordinary records.
        Buffer = FKeyBuffer ? FKeyBuffer + KeyBufferHead : nullptr;
        break;
    case TDataSetState::dsCalcFields:
        Buffer = CalcBuffer();
        break;
    case TDataSetState::dsFilter:
        Buffer = FilterBuffer();
        break;
    case TDataSetState::dsOldValue:
        Buffer = FOldRecordBuffer.empty() ? nullptr : FOldRecordBuffer.data();
        break;
    case TDataSetState::dsCurValue:
    case TDataSetState::dsInternalCalc:
    case TDataSetState::dsOpening:
        Buffer = nullptr;
        break;
    // Unlike the default case, these states do not ask IsEmpty: the record being edited or
    // inserted is in the active buffer.
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
        Buffer = ActiveBuffer();
        break;
    default:
        Buffer = IsEmpty() ? nullptr : ActiveBuffer();
        break;
    }
    return Buffer != nullptr;
}

// ---- Reading records ----

TGetResult TVELQORDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
    // Reads through the cursor and completes the buffer. An engine exception is caught and turned
    // into a code first, so that an end of table reported by exception is handled like one that
    // was returned.
    if (!FHandle) return TGetResult::grError;
    int32_t code = 0;
    std::exception_ptr failure;
    try {
        switch (GetMode) {
        case TGetMode::gmCurrent:
            code = FHandle->GetCurrentRecord(Buffer, false);
            break;
        case TGetMode::gmNext:
            code = FHandle->GetNextRecord(Buffer);
            break;
        case TGetMode::gmPrior:
            code = FHandle->GetPriorRecord(Buffer);
            break;
        }
    } catch (const std::exception& e) {
        code = ConvertExceptionToCode(e);
        failure = std::current_exception();
    }
    if (code == 0) {
        uint8_t* info = InfoOf(Buffer);
        info[4] = static_cast<uint8_t>(TBookmarkFlag::bfCurrent);
        SetRecordNumberOf(Buffer, FHandle->RecordNumber());
        GetCalcFields(Buffer);
        // The bookmark is stored with the record, so that InternalSetToRecord can later bring the
        // cursor back to it from the buffer alone.
        FHandle->GetBookmark(Buffer + FBookmarkOfs);
        FCursorSlot = GetLE<int32_t>(Buffer + HeaderSlotOffset);
        return TGetResult::grOK;
    }
    // After a failed read the cursor's place can't be relied on, so the next positioning must go
    // by bookmark. The record number is not asked of a cursor that has just raised; 0 is stored
    // instead.
    PositionChanged();
    SetRecordNumberOf(Buffer, failure ? 0 : FHandle->RecordNumber());
    if (code == BeginningOfTable) return TGetResult::grBOF;
    if (code == EndOfTable) return TGetResult::grEOF;
    if (DoCheck) {
        // The original exception is rethrown to keep its type and message; a bare code goes
        // through CheckError. Without DoCheck the caller gets just grError.
        if (failure) std::rethrow_exception(failure);
        FHandle->CheckError(static_cast<uint16_t>(code), {});
    }
    return TGetResult::grError;
}

void TVELQORDataSet::InternalFirst() {
    FHandle->SetToBegin();
    PositionChanged();
}

void TVELQORDataSet::InternalLast() {
    FHandle->SetToEnd();
    PositionChanged();
}

int32_t TVELQORDataSet::GetRecordCount() {
    CheckActive();
    if (!FHandle) return 0;
    // With the setting off, a filtered or source-table cursor reports its total. If 1000 records
    // are there and a filter shows 40, the result is 1000 with the setting off and 40 with it on;
    // FilterRecordCount gives 40 either way.
    if (!FilterRecordCountsSetting() && (FHandle->FiltersInEffect() || FHandle->SourceTable()))
        return FHandle->TotalRecordCount();
    return FHandle->RecordCount();
}

int32_t TVELQORDataSet::FilterRecordCount() {
    return FHandle ? FHandle->RecordCount() : 0;
}

bool TVELQORDataSet::IsSequenced() {
    if (!FHandle) return false;
    // Goes with GetRecordCount: with the setting on, a filtered or source-table cursor is not
    // treated as sequenced.
    if (!FilterRecordCountsSetting()) return true;
    return !FHandle->FiltersInEffect() && !FHandle->SourceTable();
}

int32_t TVELQORDataSet::GetRecNo() {
    CheckActive();
    return RecordNumberOf(State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer());
}

void TVELQORDataSet::InternalSetRecNo(int32_t Value) {
    CheckBrowseMode();
    // Going to the present record number does nothing, so no scroll events are raised for it.
    if (Value == RecNo()) return;
    DoBeforeScroll();
    FHandle->SetToRecordNumber(Value);
    PositionChanged();
    Resync({rmCenter});
    DoAfterScroll();
}

// ---- Bookmarks ----

TBookmarkFlag TVELQORDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
    return static_cast<TBookmarkFlag>(InfoOf(Buffer)[4]);
}

void TVELQORDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
    InfoOf(Buffer)[4] = static_cast<uint8_t>(Value);
}

void TVELQORDataSet::GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) {
    std::memcpy(Data, Buffer + FBookmarkOfs, static_cast<size_t>(FBookmarkSize));
}

void TVELQORDataSet::SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) {
    std::memcpy(Buffer + FBookmarkOfs, Data, static_cast<size_t>(FBookmarkSize));
}

void TVELQORDataSet::InternalGotoBookmark(const uint8_t* Bookmark) {
    PositionChanged();
    FHandle->SetToBookmark(Bookmark, false, false);
}

void TVELQORDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
    // The cursor still stands on the record it read last: no search.
    if (FCursorSlot != 0 && FCursorSlot == GetLE<int32_t>(Buffer + HeaderSlotOffset)) return;
    PositionChanged();
    FHandle->SetToBookmark(Buffer + FBookmarkOfs, false, false);
}

int32_t TVELQORDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    // An empty bookmark sorts after one that is set, and two empty ones are equal. These cases are
    // settled before the engine is handed a data pointer.
    if (Bookmark1.empty() && Bookmark2.empty()) return 0;
    if (Bookmark2.empty()) return -1;
    if (Bookmark1.empty()) return 1;
    if (!FHandle) return TVELQORBaseDataSet::CompareBookmarks(Bookmark1, Bookmark2);
    const int32_t result = FHandle->CompareBookmarks(Bookmark1.data(), Bookmark2.data());
    // The engine's answer 2 is folded into equal, so callers see it as 0.
    return result == 2 ? 0 : result;
}

bool TVELQORDataSet::BookmarkValid(const TBookmark& Bookmark) {
    // A bookmark of another length, such as one kept from before a switch to an index with a
    // different bookmark size, is refused before the engine reads its bytes.
    if (!FHandle || Bookmark.empty() || Bookmark.size() != static_cast<size_t>(FBookmarkSize)) return false;
    // The test really moves the cursor, so the noted slot is given up even when the bookmark turns
    // out valid.
    PositionChanged();
    return FHandle->SetToBookmark(Bookmark.data(), false, false);
}

bool TVELQORDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
    if (!FHandle || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
    // Puts the cursor back on the active record first, as a search or bookmark test may have left
    // it elsewhere.
    UpdateCursorPos();
    return FHandle->GetCurrentRecord(Buffer, false) == 0;
}

// ---- Field data ----

TRecordBuffer TVELQORDataSet::CalcFieldBuffer() {
    // Calculated slots can be read in these states alone; in others, such as dsFilter or dsSetKey,
    // GetFieldData reports the field as blank.
    switch (State()) {
    case TDataSetState::dsBrowse:
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsBlockRead: {
        TRecordBuffer buffer = nullptr;
        return GetActiveRecordBuffer(buffer) ? buffer : nullptr;
    }
    default:
        return nullptr;
    }
}

bool TVELQORDataSet::GetFieldData(const TField* Field, void* Buffer) {
    // Positive field numbers are engine fields, read through the record layout. Others lie behind
    // the engine image as a presence byte and then the value: with a 100-byte record and offset
    // 10, the presence byte is at 110 and the value starts at 111. A null Buffer merely asks
    // whether there is a value.
    if (Field->FieldNo() > 0) {
        TRecordBuffer record = nullptr;
        if (!GetActiveRecordBuffer(record)) return false;
        bool blank = true;
        FHandle->Layout().GetField(static_cast<uint16_t>(Field->FieldNo()), record,
                                   static_cast<uint8_t*>(Buffer), blank);
        return !blank;
    }
    TRecordBuffer record = CalcFieldBuffer();
    if (!record) return false;
    const uint8_t* slot = record + FRecordSize + Field->Offset();
    if (slot[0] == 0) return false;
    if (Buffer) std::memcpy(Buffer, slot + 1, static_cast<size_t>(Field->DataSize()));
    return true;
}

void TVELQORDataSet::SetFieldData(TField* Field, const void* Buffer) {
    // While a key is edited, only fields of the index in use may be set. If no index is known
    // (FIndexFieldCount is 0), the index test is skipped and just negative field numbers are
    // refused.
    if (State() == TDataSetState::dsSetKey &&
        (Field->FieldNo() < 0 || (FIndexFieldCount > 0 && !IsIndexField(Field))))
        DatabaseErrorFmt("Field '%s' is not in the current index", {Field->DisplayName()}, this);
    BeginFieldWrite(Field, Buffer);
    TRecordBuffer record = nullptr;
    if (Field->FieldNo() < 1) {
        record = CalcFieldBuffer();
        if (!record && !GetActiveRecordBuffer(record)) return;
        uint8_t* slot = record + FRecordSize + Field->Offset();
        slot[0] = Buffer ? 1 : 0;
        if (Buffer) std::memcpy(slot + 1, Buffer, static_cast<size_t>(Field->DataSize()));
    } else {
        if (!GetActiveRecordBuffer(record)) return;
        if (Field->FieldKind() != TFieldKind::fkInternalCalc)
            FHandle->Layout().PutField(static_cast<uint16_t>(Field->FieldNo()), record,
                                       static_cast<const uint8_t*>(Buffer), false, false);
    }
    EndFieldWrite(Field);
    // Comes after the write has ended, so that handlers reading an expression field find the new
    // value in the record.
    if (Field->FieldNo() > 0) NotifyExpressionFields();
}

void TVELQORDataSet::NotifyExpressionFields() {
    const TDataSetState state = State();
    if (state == TDataSetState::dsCalcFields || state == TDataSetState::dsFilter ||
        state == TDataSetState::dsNewValue || !FHandle->Layout().HasExpressionFields())
        return;
    // Sends a change event for each expression field, whichever engine field was written; which
    // expressions depend on that field is not worked out.
    for (TField* field : Fields())
        if (field->FieldNo() > 0 &&
            FHandle->Layout().GetFieldDefinition(static_cast<uint16_t>(field->FieldNo())).ExpressionField)
            DataEvent(TDataEvent::deFieldChange, field);
}

std::string TVELQORDataSet::GetBlobFieldData(const TField* Field) {
    TRecordBuffer record = nullptr;
    if (Field->FieldNo() < 1 || !GetActiveRecordBuffer(record)) return {};
    const auto fieldNo = static_cast<uint16_t>(Field->FieldNo());
    bool blank = true;
    // Passing no target buffer asks just for the blank flag, so a blank value returns without
    // opening a BLOB.
    FHandle->Layout().GetField(fieldNo, record, nullptr, blank);
    if (blank) return {};
    int32_t size = 0;
    FHandle->OpenBlob(fieldNo, record, 1, false, false, size);
    std::string bytes;
    try {
        if (size > 0) {
            bytes.resize(static_cast<size_t>(size));
            int32_t read = 0;
            FHandle->GetBlob(fieldNo, record, 0, reinterpret_cast<uint8_t*>(bytes.data()), size, read, false);
            // The string is cut to what was really read: a stated size of 500 with 480 bytes
            // delivered gives 480.
            bytes.resize(static_cast<size_t>(std::max(read, 0)));
        }
    } catch (...) {
        // The BLOB opened above must be released on the failing path as well as on the normal one
        // below.
        FHandle->FreeBlob(fieldNo, record, false, false);
        throw;
    }
    FHandle->FreeBlob(fieldNo, record, false, false);
    return bytes;
}

void TVELQORDataSet::SetBlobFieldData(TField* Field, std::string_view Bytes) {
    BeginFieldWrite(Field, Bytes.data());
    TRecordBuffer record = nullptr;
    if (Field->FieldNo() < 1 || !GetActiveRecordBuffer(record)) return;
    const auto fieldNo = static_cast<uint16_t>(Field->FieldNo());
    // The value stays open until the record is posted or cancelled, which
    // writes or drops it.
    if (!FHandle->ValidBlobHandle(fieldNo, record, false)) {
        int32_t size = 0;
        FHandle->OpenBlob(fieldNo, record, 2, false, false, size);
    }
    // Emptying the value first keeps no tail of the old one: 40 bytes written over 100 leave 40.
    // It also means that empty Bytes leave an empty value with no further write.
    FHandle->TruncateBlob(fieldNo, record, 0, false);
    if (!Bytes.empty())
        FHandle->PutBlob(fieldNo, record, 0, reinterpret_cast<const uint8_t*>(Bytes.data()),
                         static_cast<int32_t>(Bytes.size()), false);
    EndFieldWrite(Field);
}

void TVELQORDataSet::CloseBlob(TField* Field) {
    if (FHandle && Field->FieldNo() > 0 && ActiveBuffer())
        FHandle->FreeBlob(static_cast<uint16_t>(Field->FieldNo()), ActiveBuffer(), false, false);
}

// ---- Changes ----

void TVELQORDataSet::InternalEdit() {
    // The record is read from the cursor again, so editing starts from its present contents and
    // not from what the framework buffered earlier. The copy taken next is what dsOldValue reads
    // return during the edit.
    TRecordBuffer record = ActiveBuffer();
    const uint16_t code = FHandle->GetCurrentRecord(record, true);
    std::memcpy(FOldRecordBuffer.data(), record, static_cast<size_t>(FRecordSize));
    FHandle->CheckError(code, {});
}

void TVELQORDataSet::InternalPost() {
    TVELQORBaseDataSet::InternalPost();
    // Given up before the engine call, so the slot counts as unknown even if the write raises.
    PositionChanged();
    if (State() == TDataSetState::dsEdit)
        FHandle->ModifyRecord(ActiveBuffer(), true, true, false);
    else
        FHandle->AppendRecord(ActiveBuffer(), true, true, false, false, false);
}

void TVELQORDataSet::InternalAddRecord(TRecordBuffer Buffer, bool) {
    PositionChanged();
    FHandle->AppendRecord(Buffer, true, true, false, false, false);
}

void TVELQORDataSet::InternalCancel() {
    try {
        if (State() == TDataSetState::dsEdit) FHandle->CancelRecord();
        FHandle->CancelAllBlobs(ActiveBuffer());
    } catch (...) {
        // A failing cancel is reported, except while the dataset is being destroyed, when the
        // teardown has to go on.
        if (!Destroying()) throw;
    }
}

void TVELQORDataSet::InternalDelete() {
    // BLOBs still open on the record are dropped before the record that holds them is deleted.
    FHandle->CancelAllBlobs(ActiveBuffer());
    PositionChanged();
    FHandle->DeleteRecord(ActiveBuffer(), true);
}

void TVELQORDataSet::InternalRefresh() {
    PositionChanged();
    FHandle->Refresh();
}

void TVELQORDataSet::DoBeforeDelete() {
    // The copy is made before the base call, so that old values are already in place for whatever
    // it runs.
    std::memcpy(FOldRecordBuffer.data(), ActiveBuffer(), static_cast<size_t>(FRecordSize));
    TVELQORBaseDataSet::DoBeforeDelete();
}

void TVELQORDataSet::DoOnNewRecord() {
    // The call with nullptr only tests whether there is a record to copy; the second one fills the
    // active buffer. The old values then match the copied record, whereas without a copy they are
    // cleared.
    if (FCopyOnAppend && FHandle->CloneCurrentRecord(nullptr) == 0) {
        FHandle->CheckError(FHandle->CloneCurrentRecord(ActiveBuffer()), {});
        std::memcpy(FOldRecordBuffer.data(), ActiveBuffer(), static_cast<size_t>(FRecordSize));
    } else {
        FHandle->Layout().ClearRecord(FOldRecordBuffer.data());
    }
    TVELQORBaseDataSet::DoOnNewRecord();
}

bool TVELQORDataSet::IsIndexField(const TField* Field) const {
    if (Field->FieldNo() < 1) return false;
    // The map has 128 entries, but just the first FIndexFieldCount belong to the index in use; the
    // search must stop there.
    const auto end = FIndexFieldMap.begin() + FIndexFieldCount;
    return std::find(FIndexFieldMap.begin(), end, static_cast<uint16_t>(Field->FieldNo())) != end;
}

void TVELQORDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
    if (State == TDataSetState::dsOldValue) DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()}, this);
    TVELQORBaseDataSet::SetStateFieldValue(State, Field, Value);
}

void TVELQORDataSet::SetBlockReadSize(int32_t Value) {
    TVELQORBaseDataSet::SetBlockReadSize(Value);
    FRemoteReadSize = Value;
}

// ---- Information ----

void TVELQORDataSet::FlushBuffers() {
    CheckActive();
    // The engine's own buffers are written for an exclusive table outside a transaction; in other
    // cases just the request to the system below is made.
    if (FHandle->Exclusive() && !FHandle->InTransaction())
        FHandle->FlushBuffers(true, false, false, false, false);
    FHandle->FlushOSBuffers();
}

int32_t TVELQORDataSet::RecordID() {
    CheckActive();
    const TRecordBuffer record = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    return GetLE<int32_t>(record + HeaderRecordIDOffset);
}

void TVELQORDataSet::SetRecordID(int32_t Value) {
    CheckActive();
    const TRecordBuffer record = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    PutLE<int32_t>(record + HeaderRecordIDOffset, Value);
}

std::string TVELQORDataSet::RecordHash() {
    CheckActive();
    const uint8_t* buffer = ActiveBuffer();
    const std::string stored = RecordHashOf(buffer);
    // A stored hash made up of zeros counts as no hash.
    if (FHandle == nullptr || stored.find_first_not_of('0') != std::string::npos) return stored;
    // The rows of a result that nothing in the engine read hashes from are
    // stored without one: the row's hash is made here, where it is asked for.
    return MD5DigestToHex(FHandle->Layout().CalcRecordHash(buffer));
}

TFilterOptimizeLevel TVELQORDataSet::FilterOptimizeLevel() {
    CheckActive();
    if (!FHandle) return foNone;
    switch (FHandle->FilterOptimizeLevel()) {
    case olPartial:
        return foPartial;
    case olFull:
        return foFull;
    default:
        return foNone;
    }
}

void TVELQORDataSet::SetAutoDisplayLabels(bool Value) {
    FAutoDisplayLabels = Value;
    SetDisplayLabels();
}

void TVELQORDataSet::SetRemoteReadSize(int32_t Value) {
    if (Value <= 0 || Value == FRemoteReadSize) return;
    // An active dataset without a cursor ignores the new value silently; a closed one keeps it.
    if (Active() && !FHandle) return;
    FRemoteReadSize = Value;
}

void TVELQORDataSet::SetLocalReadSize(int32_t Value) {
    if (Value <= 0 || Value == FLocalReadSize) return;
    if (Active() && !FHandle) return;
    FLocalReadSize = Value;
    // An open cursor takes the new size at once. For a closed dataset the field keeps it until
    // InternalOpen passes it on.
    if (Active()) FHandle->SetReadAheadRecords(Value);
}

void TVELQORDataSet::SetDisplayLabels() {
    if (!FHandle || !FAutoDisplayLabels) return;
    for (TField* field : Fields()) {
        // Calculated and lookup fields have no engine definition to take a label from.
        if (field->FieldNo() < 1 || field->IsCalculatedOrLookup()) continue;
        const TFieldDefinition& def =
            FHandle->Layout().GetFieldDefinition(static_cast<uint16_t>(field->FieldNo()));
        if (!def.Description.empty()) field->SetDisplayLabel(def.Description);
    }
}

void TVELQORDataSet::SetFieldOrigins() {
    if (!FHandle) return;
    for (TField* field : Fields()) {
        if (field->FieldNo() < 1 || field->IsCalculatedOrLookup()) continue;
        field->SetOrigin(
            FHandle->Layout().GetFieldDefinition(static_cast<uint16_t>(field->FieldNo())).FieldOrigin);
    }
}

void TVELQORDataSet::GetIndexInfo() {
    // Reset before the early return, so that a result set, or a position without an index
    // definition, leaves "no index" behind and not the details of the previous one.
    FCaseInsIndex = false;
    FIndexFieldCount = 0;
    FKeySize = 0;
    FIndexFieldMap.fill(0);
    if (!FHandle || FHandle->ResultSet() || FHandle->IndexPos() >= IndexSlotCount) return;
    const TIndexDefinition& def = FHandle->GetIndexDefinition(FHandle->IndexPos());
    FCaseInsIndex = def.KeyCaseInsensitive;
    FIndexFieldCount = def.KeyFieldCount;
    std::copy(def.KeyFields.begin(), def.KeyFields.end(), FIndexFieldMap.begin());
    FKeySize = def.KeySize;
}

void TVELQORDataSet::SwitchToIndex(const std::string& IndexName) {
    // The range goes first, as its key values belong to the old index. The cursor is then put on
    // the active record before the order changes under it. Resynchronising the view is left to the
    // caller.
    ResetRangeInternal();
    UpdateCursorPos();
    PositionChanged();
    FHandle->SetIndexName(IndexName);
    FKeySize = 0;
    FCaseInsIndex = false;
    FIndexFieldCount = 0;
    try {
        FRecordSize = FHandle->RecordSize();
        FBookmarkSize = FHandle->BookmarkSize();
    } catch (...) {
        // If the new sizes can't be read, the old ones no longer fit the cursor, so the dataset is
        // closed before the error goes on.
        Close();
        throw;
    }
    // Must follow SetIndexName, since it describes the index the cursor is using at that moment.
    GetIndexInfo();
}

bool TVELQORDataSet::ResetRangeInternal() {
    if (!FHandle || !FHandle->RangeInEffect()) return false;
    PositionChanged();
    FHandle->ResetRange();
    // Clears key buffers 1 to 4, both the range being edited and the one in effect. The lookup key
    // and the save slot keep their contents.
    for (int32_t i = kiRangeStart; i <= kiCurRangeEnd; ++i)
        ClearKeyBuffer(i);
    return true;
}

// ---- Key buffers ----

int32_t TVELQORDataSet::KeyFieldCountOf(const uint8_t* Key) {
    return GetLE<int32_t>(Key + 4);
}

void TVELQORDataSet::PutKeyFieldCount(uint8_t* Key, int32_t Count) {
    PutLE<int32_t>(Key + 4, Count);
}

uint8_t* TVELQORDataSet::KeyBuffer(int32_t Index) {
    std::vector<uint8_t>& buffer = FKeyBuffers[static_cast<size_t>(Index)];
    // Needs an open cursor, for the record size and the layout. Once made, the buffer stays at the
    // same address until FreeKeyBuffers, which lets FKeyBuffer point into it.
    if (buffer.empty()) {
        buffer.assign(KeyBufferSize(), 0);
        FHandle->Layout().ClearRecord(buffer.data() + KeyBufferHead);
    }
    return buffer.data();
}

void TVELQORDataSet::ClearKeyBuffer(int32_t Index) {
    uint8_t* key = KeyBuffer(Index);
    // Zeroing also resets the modified flag and the field count in the head; ClearRecord then
    // gives the image behind it the engine's own form of an empty record.
    std::memset(key, 0, KeyBufferSize());
    FHandle->Layout().ClearRecord(key + KeyBufferHead);
}

void TVELQORDataSet::CopyKeyBuffer(int32_t From, int32_t To) {
    // Either buffer is made on the spot if it does not exist yet, so copying from an unused one
    // yields a cleared key.
    std::memcpy(KeyBuffer(To), KeyBuffer(From), KeyBufferSize());
}

} // namespace velqor
