/*
 * Adapts a single lent engine record to the dataset interface. SetRecord stores the cursor and
 * buffer pointers, and opening builds the fields from the cursor's layout. Field reads and writes
 * then ask GetActiveRecordBuffer for the current or the old buffer and use physical or logical
 * layout calls according to FPhysicalFields. Only pointers are kept, so cursor and buffers must
 * outlive each use, and a changed cursor or numbering needs a close and a new open.
 */
#include "components/velqor_record_dataset.h"

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/index_definition.h"
#include "platform/data/field_defs.h"

namespace velqor {

TVELQORRecordDataSet::TVELQORRecordDataSet() : TVELQORBaseDataSet(nullptr) {}

TVELQORRecordDataSet::~TVELQORRecordDataSet() {
    // Closing here, not in the base destructor, still reaches this class's InternalClose. An
    // exception leaving a destructor would end the program, so it is swallowed.
    try {
        Close();
    } catch (...) {
    }
}

void TVELQORRecordDataSet::SetRecord(TDataCursor* Cursor, int32_t RecordNumber, bool PhysicalFields,
                                     uint8_t* RecordBuffer, uint8_t* OldRecordBuffer) {
    FHandle = Cursor;
    FPhysicalFields = PhysicalFields;
    FRecordNumber = RecordNumber;
    FRecordBuffer = RecordBuffer;
    FOldRecordBuffer = OldRecordBuffer;
}

// ---- Opening and closing ----

void TVELQORRecordDataSet::ClearFieldDefinitions() {
    FieldDefs().Clear();
}

void TVELQORRecordDataSet::InternalInitFieldDefs() {
    ClearFieldDefinitions();
    if (!FHandle) return;
    const TRecordLayout& layout = FHandle->Layout();
    const uint16_t count = FPhysicalFields ? layout.PhysicalFieldCount() : layout.FieldCount();
    // Positions count from 1. A hidden field is skipped but still uses up its position: with the
    // second of three physical fields hidden, the shown ones are numbered 1 and 3, which is what
    // GetPhysicalField needs to find them.
    for (uint16_t pos = 1; pos <= count; ++pos) {
        const TFieldDefinition& def =
            FPhysicalFields ? layout.GetPhysicalFieldDefinition(pos) : layout.GetFieldDefinitionByPos(pos);
        if (def.Hidden) continue;
        TFieldDefinitionValues values = ConvertFieldDefinition(def);
        if (FPhysicalFields) values.FieldNo = pos;
        AddFieldDefinition(values);
    }
}

void TVELQORRecordDataSet::InternalOpen() {
    if (!FHandle) return;
    OpenFields();
    GetIndexInfo();
    FPosition = 0;
}

void TVELQORRecordDataSet::InternalClose() {
    CloseFields();
    ClearIndexInfo();
}

int32_t TVELQORRecordDataSet::GetRecordSize() const {
    return FHandle ? FHandle->RecordSize() : 0;
}

// ---- The one record ----

TGetResult TVELQORRecordDataSet::GetRecord(TRecordBuffer, TGetMode GetMode, bool) {
    if (!FHandle) return TGetResult::grError;
    // The buffer argument is unused because the data already lies in the lent buffer; only the
    // position moves. From 0, gmNext gives 1 and grOK, then 2 and grEOF; from 2, gmPrior gives 1
    // and grOK, then 0 and grBOF.
    switch (GetMode) {
    case TGetMode::gmCurrent:
        if (FPosition == 1) return TGetResult::grOK;
        return FPosition > 1 ? TGetResult::grEOF : TGetResult::grBOF;
    case TGetMode::gmNext:
        ++FPosition;
        return FPosition < 2 ? TGetResult::grOK : TGetResult::grEOF;
    case TGetMode::gmPrior:
        --FPosition;
        return FPosition < 1 ? TGetResult::grBOF : TGetResult::grOK;
    }
    return TGetResult::grError;
}

// Answers true even when the chosen buffer is nullptr, as with a record bound without old values.
// Callers therefore test the pointer as well, and such an old value reads as null.
bool TVELQORRecordDataSet::GetActiveRecordBuffer(TRecordBuffer& Buffer) {
    Buffer = State() == TDataSetState::dsOldValue ? FOldRecordBuffer : FRecordBuffer;
    return true;
}

// ---- Field data ----

bool TVELQORRecordDataSet::GetFieldData(const TField* Field, void* Buffer) {
    TRecordBuffer record = nullptr;
    if (!FHandle || Field->FieldNo() < 1 || !GetActiveRecordBuffer(record) || !record) return false;
    const auto fieldNo = static_cast<uint16_t>(Field->FieldNo());
    bool blank = true;
    if (FPhysicalFields)
        FHandle->Layout().GetPhysicalField(fieldNo, record, static_cast<uint8_t*>(Buffer), blank);
    else
        FHandle->Layout().GetField(fieldNo, record, static_cast<uint8_t*>(Buffer), blank);
    return !blank;
}

// Outside the edit, insert and key states the call is ignored. Otherwise the value goes straight
// into the lent buffer, which is why InternalPost has nothing to store.
void TVELQORRecordDataSet::SetFieldData(TField* Field, const void* Buffer) {
    const TDataSetState state = State();
    if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert &&
        state != TDataSetState::dsSetKey)
        return;
    BeginFieldWrite(Field, Buffer);
    TRecordBuffer record = nullptr;
    // A field numbered 0 or below has no place in the engine record, so for it only the begin and
    // end steps run.
    if (FHandle && Field->FieldNo() > 0 && GetActiveRecordBuffer(record) && record) {
        const auto fieldNo = static_cast<uint16_t>(Field->FieldNo());
        const auto* value = static_cast<const uint8_t*>(Buffer);
        if (FPhysicalFields)
            FHandle->Layout().PutPhysicalField(fieldNo, record, value);
        else
            FHandle->Layout().PutField(fieldNo, record, value);
    }
    EndFieldWrite(Field);
}

void TVELQORRecordDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
    // Old values are read-only: the old buffer must keep showing the record as it was before the
    // change.
    if (State == TDataSetState::dsOldValue) return;
    TVELQORBaseDataSet::SetStateFieldValue(State, Field, Value);
}

// The BLOB is opened, read whole and freed within the call, on the failing path too, so no open
// handle is left on the cursor.
int32_t TVELQORRecordDataSet::GetBlobFieldData(int32_t FieldNo, std::vector<uint8_t>& Buffer) {
    TRecordBuffer record = nullptr;
    if (!FHandle || FieldNo < 1 || !GetActiveRecordBuffer(record) || !record) return 0;
    const auto fieldNo = static_cast<uint16_t>(FieldNo);
    int32_t size = 0;
    FHandle->OpenBlob(fieldNo, record, 1, FPhysicalFields, false, size);
    try {
        if (size > 0) {
            // The buffer only grows. With 100 bytes passed in and a value of 10, the other 90 keep
            // their former content, so callers must go by the returned size.
            if (Buffer.size() < static_cast<size_t>(size)) Buffer.resize(static_cast<size_t>(size));
            int32_t read = 0;
            FHandle->GetBlob(fieldNo, record, 0, Buffer.data(), size, read, FPhysicalFields);
        }
    } catch (...) {
        FHandle->FreeBlob(fieldNo, record, FPhysicalFields, false);
        throw;
    }
    FHandle->FreeBlob(fieldNo, record, FPhysicalFields, false);
    return size;
}

std::string TVELQORRecordDataSet::GetBlobFieldData(const TField* Field) {
    // Asks only whether the field is null, so a null BLOB gives an empty string without being
    // opened.
    if (!GetFieldData(Field, nullptr)) return {};
    std::vector<uint8_t> bytes;
    const int32_t size = GetBlobFieldData(Field->FieldNo(), bytes);
    // The lower bound of 0 keeps the end of the range from falling before its beginning.
    return {bytes.begin(), bytes.begin() + std::max(size, 0)};
}

void TVELQORRecordDataSet::CloseBlob(TField* Field) {
    TRecordBuffer record = nullptr;
    if (!FHandle || Field->FieldNo() < 1 || !GetActiveRecordBuffer(record) || !record) return;
    const auto fieldNo = static_cast<uint16_t>(Field->FieldNo());
    // Freeing is limited to a BLOB that has a valid handle for this record, which makes closing
    // one that was never opened harmless.
    if (FHandle->ValidBlobHandle(fieldNo, record, FPhysicalFields))
        FHandle->FreeBlob(fieldNo, record, FPhysicalFields, false);
}

// ---- Index information ----

void TVELQORRecordDataSet::ClearIndexInfo() {
    FCaseInsIndex = false;
    FIndexFieldCount = 0;
    FKeySize = 0;
    FIndexFieldMap.fill(0);
}

void TVELQORRecordDataSet::GetIndexInfo() {
    ClearIndexInfo();
    if (!FHandle) return;
    uint8_t pos = FHandle->IndexPos();
    // The physical order is described by the definition in slot 0. Any other position outside the
    // slots leaves the information cleared, and then no field counts as an index field.
    if (pos == TDataCursor::PhysicalIndexPos) pos = 0;
    if (pos >= IndexSlotCount) return;
    const TIndexDefinition& def = FHandle->GetIndexDefinition(pos);
    FCaseInsIndex = def.KeyCaseInsensitive;
    FIndexFieldCount = def.KeyFieldCount;
    std::copy(def.KeyFields.begin(), def.KeyFields.end(), FIndexFieldMap.begin());
    FKeySize = def.KeySize;
}

bool TVELQORRecordDataSet::IsIndexField(const TField* Field) const {
    if (Field->FieldNo() < 1) return false;
    // Only the first FIndexFieldCount entries are meaningful, since GetIndexInfo copies the
    // definition's whole key array. The search must stop there.
    const auto end = FIndexFieldMap.begin() + FIndexFieldCount;
    return std::find(FIndexFieldMap.begin(), end, static_cast<uint16_t>(Field->FieldNo())) != end;
}

// ---- Record header ----

int32_t TVELQORRecordDataSet::RecordID() const {
    return FRecordBuffer ? RecordIDOf(FRecordBuffer) : 0;
}

std::string TVELQORRecordDataSet::RecordHash() const {
    return FRecordBuffer ? RecordHashOf(FRecordBuffer) : std::string();
}

} // namespace velqor
