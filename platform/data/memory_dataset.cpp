/*
 * Serves a dataset whose rows live in memory, in FRows. Opening lays out one slot per field
 * definition, a flag byte followed by the value; a record buffer holds that row image, then
 * calculated fields, an info block and a bookmark. GetRecord moves FCurrent, skips rows the filter
 * rejects and fills a buffer. Field reads and writes use the buffer the state selects, and
 * InternalPost puts it into FRows. Rows are recognised by serial and id, the position being only a
 * hint. Searches go through Scan, which leaves FCurrent alone.
 */
#include "platform/data/memory_dataset.h"

#include "engine/support/native_access.h"
#include "engine/support/os_locale.h"
#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"
#include "platform/data/exception_handler.h"
#include "platform/data/field_defs.h"

#include <cstring>

namespace velqor {

namespace {

// The info block holds the row's position in bytes 0 to 3 and the bookmark flag in byte 4; the
// bookmark follows at byte 8.
constexpr size_t InfoSize = 8;
constexpr size_t FlagOffset = 4;

bool IsNumberType(TFieldType Type) {
    switch (Type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return true;
    default:
        return false;
    }
}

// Whether a field's value equals a search key (a prefix of it with Partial).
bool KeyMatches(const TField* Field, const Variant& Key, bool CaseInsensitive, bool Partial) {
    // A null key finds null fields and nothing else; after the next line both sides hold a value.
    if (Key.IsEmptyOrNull()) return Field->IsNull();
    if (Field->IsNull()) return false;
    const TFieldType type = Field->DataType();
    if (IsStringFieldType(type) || type == ftMemo || type == ftFmtMemo) {
        std::string text = Field->AsString();
        const std::string key = Key.AsString();
        // Cutting the text to the key's length turns equality into a prefix test: key "Sm" cuts
        // "Smith" to "Sm". A text shorter than the key stays whole and does not match.
        if (Partial && text.size() > key.size()) text.resize(key.size());
        return CaseInsensitive ? CompareTextCI(text, key) == 0 : text == key;
    }
    // A numeric key is compared as a Variant; for another kind of key, such as the text "12", both
    // sides are compared as floating point.
    if (IsNumberType(type))
        return Key.IsNumeric() ? Field->Value() == Key : Field->AsFloat() == Key.AsFloat();
    if (type == ftDate || type == ftTime || type == ftDateTime)
        return Field->AsDateTime() == Key.AsDateTime();
    if (type == ftBoolean) return Field->AsBoolean() == Key.AsBoolean();
    return Field->Value() == Key;
}

} // namespace

TMemoryDataSet::TMemoryDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

TMemoryDataSet::~TMemoryDataSet() {
    try {
        // Close has to run here: once this destructor has ended, virtual calls from the base no
        // longer reach InternalClose of this class.
        Close();
    } catch (...) {
        // A handler that raised while closing: the dataset goes all the same.
    }
}

// ---- Opening ----

void TMemoryDataSet::InternalOpen() {
    OpenFields();
    FSlots.clear();
    size_t offset = 0;
    for (int32_t i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef* def = FieldDefs()[i];
        const bool blob = IsBlobFieldType(def->DataType());
        // A BLOB slot holds the 4-byte number that StoreValue returned, not the bytes themselves.
        const size_t size = blob ? 4 : static_cast<size_t>(NativeDataSize(def->DataType(), def->Size()));
        if (!blob && size == 0) {
            // The fields opened above are closed again before the error is raised.
            CloseFields();
            DatabaseErrorFmt(SUnknownFieldType, {def->Name()}, this);
        }
        FSlots.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(size),
                          IsStringFieldType(def->DataType()), blob});
        // The extra byte is the flag that says whether the field has a value: a BLOB in the first
        // slot takes bytes 0 to 4, and the next slot starts at 5.
        offset += size + 1;
    }
    FRecordSize = offset;
    // Must be set before FOldBuffer is allocated below, because AllocRecordBuffer takes its size
    // from here.
    FBufferSize = InfoOffset() + InfoSize + BookmarkSize();
    FRows.Reset(FRecordSize);
    // -1 stands before the first row, so the first gmNext reads row 0.
    FCurrent = -1;
    FOldBuffer = AllocRecordBuffer();
    FOldValues = TOldValues::ovCurrent;
    FCursorOpen = true;
}

void TMemoryDataSet::InternalClose() {
    CloseFields();
    FreeRecordBuffer(FOldBuffer);
    FRows.Reset(0);
    FSlots.clear();
    FCursorOpen = false;
}

TRecordBuffer TMemoryDataSet::AllocRecordBuffer() {
    // The trailing () zeroes the buffer, so its slots start out as null.
    return new uint8_t[FBufferSize]();
}

void TMemoryDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
    delete[] Buffer;
    Buffer = nullptr;
}

void TMemoryDataSet::LoadFromDataSet(TDataSet* Source) {
    if (!Source || !Source->Active()) DatabaseError(SDataSetClosed, Source);
    Close();
    // Definitions are added in the order of the source's fields; AppendRowsFrom depends on it when
    // it pairs slot i with field i.
    FieldDefs().Clear();
    for (const TField* field : Source->Fields())
        FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
    Open();
    AppendRowsFrom(Source);
    First();
}

void TMemoryDataSet::AppendRowsFrom(TDataSet* Source) {
    // Holds the row image alone; info block and bookmark exist in record buffers, not in stored
    // rows.
    std::vector<uint8_t> image(FRecordSize);
    Source->DisableControls();
    const TBookmark position = Source->GetBookmark();
    try {
        Source->First();
        while (!Source->Eof()) {
            // The image is reused, so without this a null BLOB, which is skipped below, would keep
            // the flag and index of the row before.
            std::fill(image.begin(), image.end(), 0);
            for (size_t i = 0; i < FSlots.size(); ++i) {
                const TSlot& slot = FSlots[i];
                const TField* field = Source->Fields()[static_cast<int32_t>(i)];
                uint8_t* p = image.data() + slot.Offset;
                if (slot.Blob) {
                    if (field->IsNull()) continue;
                    p[0] = 1;
                    native::Put<uint32_t>(p + 1, FRows.StoreValue(Source->GetBlobFieldData(field)));
                } else {
                    p[0] = field->GetData(p + 1) ? 1 : 0;
                }
            }
            FRows.Append(image.data());
            Source->Next();
        }
    } catch (...) {
        // The DisableControls above needs its counterpart on this path too.
        Source->EnableControls();
        throw;
    }
    // The source returns to its earlier record while its controls are still disabled.
    if (!position.empty() && Source->BookmarkValid(position)) Source->GotoBookmark(position);
    Source->EnableControls();
}

// ---- Records ----

void TMemoryDataSet::InternalInitRecord(TRecordBuffer Buffer) {
    // Zeroed flags make the stored fields null. With ovInsert, old values also read as null, since
    // a new record has none.
    std::memset(Buffer, 0, FRecordSize);
    FOldValues = TOldValues::ovInsert;
}

void TMemoryDataSet::ClearCalcFields(TRecordBuffer Buffer) {
    std::memset(Buffer + FRecordSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

// Stamps a buffer with the row it came from: the position as a hint, serial and id as the identity
// by which RowPositionOf finds the row again.
void TMemoryDataSet::FillInfo(TRecordBuffer Buffer, size_t Position) {
    uint8_t* info = Buffer + InfoOffset();
    native::Put<int32_t>(info, static_cast<int32_t>(Position));
    info[FlagOffset] = static_cast<uint8_t>(TBookmarkFlag::bfCurrent);
    native::Put<uint32_t>(info + InfoSize, FRows.Serial());
    native::Put<uint32_t>(info + InfoSize + 4, FRows.IdAt(Position));
}

bool TMemoryDataSet::Accepted(TRecordBuffer Buffer) {
    if (!Filtered() || !OnFilterRecord()) return true;
    // A handler that leaves accept alone keeps the row. During the call the state is dsFilter, so
    // field reads go to the filter buffer.
    bool accept = true;
    InTempState(TDataSetState::dsFilter, Buffer, [&] {
        try {
            OnFilterRecord()(this, accept);
        } catch (...) {
            InternalHandleException();
        }
    });
    return accept;
}

bool TMemoryDataSet::ReadRow(size_t Position, TRecordBuffer Buffer) {
    // The copy comes before the filter, which reads its fields from it; Buffer is therefore filled
    // even when the result is false.
    std::memcpy(Buffer, FRows.Row(Position), FRecordSize);
    FillInfo(Buffer, Position);
    return Accepted(Buffer);
}

// Moves FCurrent between -1, before the first row, and the row count, after the last. With 3 rows,
// gmNext from 2 reaches 3, stores it and returns grEOF; gmPrior from 3 then tries row 2. Rejected
// rows are passed over, except that gmCurrent returns grError for one and leaves FCurrent as it
// was.
TGetResult TMemoryDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool) {
    const int64_t count = static_cast<int64_t>(FRows.Count());
    int64_t position = FCurrent;
    switch (GetMode) {
    case TGetMode::gmCurrent:
        if (position < 0 || position >= count || !ReadRow(static_cast<size_t>(position), Buffer))
            return TGetResult::grError;
        break;
    case TGetMode::gmNext:
        do {
            if (++position >= count) {
                FCurrent = count;
                return TGetResult::grEOF;
            }
        } while (!ReadRow(static_cast<size_t>(position), Buffer));
        break;
    case TGetMode::gmPrior:
        // An FCurrent beyond the end is cut to count, so the first step back lands on the last
        // row.
        if (position > count) position = count;
        do {
            if (--position < 0) {
                FCurrent = -1;
                return TGetResult::grBOF;
            }
        } while (!ReadRow(static_cast<size_t>(position), Buffer));
        break;
    }
    FCurrent = position;
    GetCalcFields(Buffer);
    return TGetResult::grOK;
}

uint32_t TMemoryDataSet::RowIdOf(TRecordBuffer Buffer) const {
    const uint8_t* bookmark = Buffer + InfoOffset() + InfoSize;
    // An id counts only together with its serial; under another serial it is not looked up in the
    // present rows.
    if (native::Get<uint32_t>(bookmark) != FRows.Serial()) return TRowStore::NoRow;
    return native::Get<uint32_t>(bookmark + 4);
}

bool TMemoryDataSet::RowPositionOf(TRecordBuffer Buffer, size_t& Position) const {
    const int32_t hint = native::Get<int32_t>(Buffer + InfoOffset());
    return FRows.Find(RowIdOf(Buffer), static_cast<size_t>(hint), Position);
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
    return static_cast<TBookmarkFlag>(Buffer[InfoOffset() + FlagOffset]);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
    Buffer[InfoOffset() + FlagOffset] = static_cast<uint8_t>(Value);
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) {
    std::memcpy(Data, Buffer + InfoOffset() + InfoSize, 8);
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) {
    std::memcpy(Buffer + InfoOffset() + InfoSize, Data, 8);
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& Bookmark) {
    // A bookmark is 8 bytes, serial then row id. A closed cursor, another length or another serial
    // rules it out before the id is looked up.
    if (!IsCursorOpen() || Bookmark.size() != 8 || native::Get<uint32_t>(Bookmark.data()) != FRows.Serial())
        return false;
    size_t position = 0;
    return FRows.Find(native::Get<uint32_t>(Bookmark.data() + 4), 0, position);
}

int32_t TMemoryDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    if (!BookmarkValid(Bookmark1) || !BookmarkValid(Bookmark2))
        return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
    // The order is that of the rows' present positions, not of their ids.
    size_t p1 = 0, p2 = 0;
    FRows.Find(native::Get<uint32_t>(Bookmark1.data() + 4), 0, p1);
    FRows.Find(native::Get<uint32_t>(Bookmark2.data() + 4), 0, p2);
    return p1 == p2 ? 0 : (p1 < p2 ? -1 : 1);
}

void TMemoryDataSet::InternalGotoBookmark(const uint8_t* Bookmark) {
    size_t position = 0;
    if (native::Get<uint32_t>(Bookmark) != FRows.Serial()) DatabaseError(SInvalidBookmark, this);
    if (!FRows.Find(native::Get<uint32_t>(Bookmark + 4), 0, position)) DatabaseError(SRecordNotFound, this);
    FCurrent = static_cast<int64_t>(position);
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
    size_t position = 0;
    // If the buffer's row is not found, FCurrent stays where it is.
    if (RowPositionOf(Buffer, position)) FCurrent = static_cast<int64_t>(position);
}

bool TMemoryDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
    // Only a record flagged bfCurrent is handed out; then the whole buffer is copied, info block
    // and bookmark included.
    if (!HasActiveRecord() || GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return false;
    UpdateCursorPos();
    std::memcpy(Buffer, ActiveBuffer(), FBufferSize);
    return true;
}

int32_t TMemoryDataSet::GetRecordCount() {
    CheckActive();
    if (!Filtered() || !OnFilterRecord()) return static_cast<int32_t>(FRows.Count());
    // With a filter, each call reads all rows, runs the handler for each and overwrites
    // TempBuffer.
    int32_t count = 0;
    for (size_t i = 0; i < FRows.Count(); ++i)
        if (ReadRow(i, TempBuffer())) ++count;
    return count;
}

int32_t TMemoryDataSet::GetRecNo() {
    CheckActive();
    const TRecordBuffer buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (State() != TDataSetState::dsCalcFields && !HasActiveRecord()) return 0;
    // 0 means that the record has no number among the stored rows.
    if (GetBookmarkFlag(buffer) != TBookmarkFlag::bfCurrent) return 0;
    size_t position = 0;
    if (!RowPositionOf(buffer, position)) return 0;
    if (!Filtered() || !OnFilterRecord()) return static_cast<int32_t>(position) + 1;
    // Only accepted rows are numbered: if positions 0, 2 and 4 pass, the row at position 4 has
    // number 3.
    int32_t number = 0;
    for (size_t i = 0; i <= position; ++i)
        if (ReadRow(i, TempBuffer())) ++number;
    return number;
}

void TMemoryDataSet::InternalSetRecNo(int32_t Value) {
    CheckBrowseMode();
    size_t position = 0;
    bool found = false;
    if (!Filtered() || !OnFilterRecord()) {
        // Without a filter every row counts, so the number names its row at once.
        found = Value >= 1 && static_cast<size_t>(Value) <= FRows.Count();
        if (found) position = static_cast<size_t>(Value) - 1;
    } else {
        // Scan calls the match for accepted rows only, so number counts just those: if positions 1
        // and 4 pass, Value 2 stops at position 4.
        int32_t number = 0;
        found = Value >= 1 && Scan(
                                  0, 1, [&] { return ++number == Value; }, position);
    }
    if (!found) DatabaseError(SRecordNotFound, this);
    // No scroll events run when the cursor already stands on that row.
    if (static_cast<int64_t>(position) != FCurrent || !HasActiveRecord()) GoToRow(position);
}

void TMemoryDataSet::GoToRow(size_t Position) {
    // Runs before FCurrent changes, so a handler that raises leaves the cursor in place.
    DoBeforeScroll();
    FCurrent = static_cast<int64_t>(Position);
    Resync({rmExact, rmCenter});
    DoAfterScroll();
}

// ---- Editing ----

void TMemoryDataSet::InternalEdit() {
    // Saved before any field changes; RecordBufferForState serves old values from this copy while
    // FOldValues is ovEdit.
    std::memcpy(FOldBuffer, ActiveBuffer(), FBufferSize);
    FOldValues = TOldValues::ovEdit;
}

void TMemoryDataSet::AddRow(TRecordBuffer Buffer, bool Append) {
    const int64_t count = static_cast<int64_t>(FRows.Count());
    // Without Append the row goes in at FCurrent, ahead of the row there; -1 becomes 0, and a
    // position past the end becomes count.
    int64_t position = Append ? count : FCurrent;
    if (position < 0) position = 0;
    if (position > count) position = count;
    FRows.Insert(static_cast<size_t>(position), Buffer);
    FCurrent = position;
}

void TMemoryDataSet::InternalPost() {
    TDataSet::InternalPost();
    if (State() == TDataSetState::dsEdit) {
        size_t position = 0;
        // The row is looked up by its id, as its position may have changed since the buffer was
        // filled.
        if (!RowPositionOf(ActiveBuffer(), position)) DatabaseError(SRecordNotFound, this);
        FRows.Update(position, ActiveBuffer());
        FCurrent = static_cast<int64_t>(position);
    } else {
        // bfEOF marks a record to be appended; with another flag it goes in at the cursor.
        AddRow(ActiveBuffer(), GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfEOF);
    }
    FOldValues = TOldValues::ovCurrent;
}

void TMemoryDataSet::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
    AddRow(Buffer, Append);
}

void TMemoryDataSet::InternalDelete() {
    size_t position = 0;
    if (!RowPositionOf(ActiveBuffer(), position)) DatabaseError(SRecordNotFound, this);
    FRows.Delete(position);
    // The cursor keeps the position the row had. Should that equal the row count, gmCurrent gives
    // grError and gmPrior steps back to the last row.
    FCurrent = static_cast<int64_t>(position);
    FOldValues = TOldValues::ovCurrent;
}

// ---- Field data ----

TRecordBuffer TMemoryDataSet::RecordBufferForState() const {
    // Picks the buffer that field access uses in the present state. Null means there is no record:
    // GetFieldData then reports a null field and SetFieldData raises.
    switch (State()) {
    case TDataSetState::dsCalcFields:
        return CalcBuffer();
    case TDataSetState::dsFilter:
        return FilterBuffer();
    case TDataSetState::dsOldValue:
        // An edit has the copy made by InternalEdit, an insert has no old values, and otherwise
        // the active record serves as its own.
        if (FOldValues == TOldValues::ovEdit) return FOldBuffer;
        if (FOldValues == TOldValues::ovInsert) return nullptr;
        return HasActiveRecord() ? ActiveBuffer() : nullptr;
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsCurValue:
    case TDataSetState::dsInternalCalc:
        return ActiveBuffer();
    case TDataSetState::dsBrowse:
    case TDataSetState::dsBlockRead:
        return HasActiveRecord() ? ActiveBuffer() : nullptr;
    default:
        return nullptr;
    }
}

uint8_t* TMemoryDataSet::ValueAddress(TRecordBuffer Record, const TField* Field, size_t& Size) const {
    // The address returned is that of the flag byte; the value follows it, and Size counts the
    // value alone. Field numbers start at 1, so field 3 uses FSlots[2]. Fields without a number
    // lie behind the row image, at their own offset.
    if (Field->FieldNo() > 0) {
        const TSlot& slot = FSlots[static_cast<size_t>(Field->FieldNo() - 1)];
        Size = slot.Size;
        return Record + slot.Offset;
    }
    Size = static_cast<size_t>(Field->DataSize());
    return Record + FRecordSize + Field->Offset();
}

bool TMemoryDataSet::GetFieldData(const TField* Field, void* Buffer) {
    const TRecordBuffer record = RecordBufferForState();
    if (!record) return false;
    size_t size = 0;
    const uint8_t* p = ValueAddress(record, Field, size);
    if (!p[0]) return false;
    // A null Buffer only asks whether the field has a value.
    if (Buffer) std::memcpy(Buffer, p + 1, size);
    return true;
}

void TMemoryDataSet::SetFieldData(TField* Field, const void* Buffer) {
    BeginFieldWrite(Field, Buffer);
    const TRecordBuffer record = RecordBufferForState();
    if (!record) DatabaseError(SNotEditing, this);
    size_t size = 0;
    uint8_t* p = ValueAddress(record, Field, size);
    if (!Buffer) {
        // Clears flag and value together, hence size + 1 bytes.
        std::memset(p, 0, size + 1);
    } else if (IsStringFieldType(Field->DataType())) {
        // Text is read up to its terminator, at most the field's size.
        const size_t length = strnlen(static_cast<const char*>(Buffer), size - 1);
        p[0] = 1;
        std::memcpy(p + 1, Buffer, length);
        // The limit of size - 1 leaves room for this terminator: with size 11 at most 10
        // characters are copied, and the 0 then lands in byte 11, the slot's last.
        p[1 + length] = 0;
    } else {
        p[0] = 1;
        std::memcpy(p + 1, Buffer, size);
    }
    EndFieldWrite(Field);
}

std::string TMemoryDataSet::GetBlobFieldData(const TField* Field) {
    const TRecordBuffer record = RecordBufferForState();
    if (!record || Field->FieldNo() < 1) return {};
    size_t size = 0;
    const uint8_t* p = ValueAddress(record, Field, size);
    // A null BLOB and an empty one both come back as an empty string.
    return p[0] ? std::string(FRows.Value(native::Get<uint32_t>(p + 1))) : std::string();
}

void TMemoryDataSet::SetBlobFieldData(TField* Field, std::string_view Bytes) {
    // Empty bytes make the field null, as index 0 clears the flag below. Otherwise the record
    // receives only the index, and the copy in FOldBuffer keeps the earlier one.
    const uint32_t index = Bytes.empty() ? 0 : FRows.StoreValue(Bytes);
    BeginFieldWrite(Field, Bytes.empty() ? nullptr : &index);
    const TRecordBuffer record = RecordBufferForState();
    if (!record || Field->FieldNo() < 1) DatabaseError(SNotEditing, this);
    size_t size = 0;
    uint8_t* p = ValueAddress(record, Field, size);
    p[0] = index != 0;
    native::Put<uint32_t>(p + 1, index);
    EndFieldWrite(Field);
}

// ---- Filtering and searching ----

void TMemoryDataSet::SetFiltered(bool Value) {
    if (Active()) CheckBrowseMode();
    const bool changed = Value != Filtered();
    TDataSet::SetFiltered(Value);
    // The new setting may hide the current row, so the dataset goes to the first row that passes.
    if (Active() && changed) First();
}

void TMemoryDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) {
    if (Active()) CheckBrowseMode();
    TDataSet::SetOnFilterRecord(Value);
    if (Active() && Filtered()) First();
}

template <class TMatch>
bool TMemoryDataSet::Scan(int64_t Start, int64_t Step, TMatch Match, size_t& Position) {
    // Walks from Start by Step to the first row that passes both the filter and Match. The
    // dsFilter state makes field reads in Match use the scanned row instead of the active record.
    // Position is set only on a hit, and a Start outside the rows finds nothing.
    const int64_t count = static_cast<int64_t>(FRows.Count());
    bool found = false;
    InTempState(TDataSetState::dsFilter, TempBuffer(), [&] {
        for (int64_t i = Start; i >= 0 && i < count && !found; i += Step)
            if (ReadRow(static_cast<size_t>(i), TempBuffer()) && Match()) {
                Position = static_cast<size_t>(i);
                found = true;
            }
    });
    return found;
}

bool TMemoryDataSet::FindRecord(bool Restart, bool GoForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    UpdateCursorPos();
    // The filter event serves as the search condition even while Filtered is off.
    const TFilterRecordEvent& test = OnFilterRecord();
    if (!test) return false;
    const int64_t step = GoForward ? 1 : -1;
    const int64_t count = static_cast<int64_t>(FRows.Count());
    // Without Restart the search begins beside the current row, which UpdateCursorPos has put into
    // FCurrent: backward from row 4 it starts at 3.
    const int64_t start = Restart ? (GoForward ? 0 : count - 1) : FCurrent + step;
    size_t position = 0;
    const bool found = Scan(
        start, step,
        [&] {
            bool accept = true;
            test(this, accept);
            return accept;
        },
        position);
    if (!found) return false;
    FCurrent = static_cast<int64_t>(position);
    Resync({rmExact, rmCenter});
    SetFound(true);
    DoAfterScroll();
    return true;
}

bool TMemoryDataSet::FindKey(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options,
                             size_t& Position) {
    CheckBrowseMode();
    std::vector<TField*> fields;
    GetFieldList(fields, KeyFields);
    if (fields.empty()) DatabaseError(SNoFieldsForLocate, this);
    for (const TField* field : fields)
        if (field->IsBlob()) DatabaseErrorFmt(SBlobNotAllowed, {field->FieldName()}, this);
    std::vector<Variant> keys;
    // Each field needs its own key: "A;B" takes an array of two values, while a single value
    // serves one field.
    if (KeyValues.IsArray())
        keys = KeyValues.Elements();
    else
        keys.push_back(KeyValues);
    if (keys.size() != fields.size()) DatabaseError(SLocateValueCount, this);
    const bool caseInsensitive = Options.Contains(loCaseInsensitive);
    const bool partial = Options.Contains(loPartialKey);
    return Scan(
        0, 1,
        [&] {
            // All fields must match, and loPartialKey applies to the last one alone; those before
            // it must be equal in full.
            for (size_t i = 0; i < fields.size(); ++i)
                if (!KeyMatches(fields[i], keys[i], caseInsensitive, partial && i + 1 == fields.size()))
                    return false;
            return true;
        },
        Position);
}

bool TMemoryDataSet::Locate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    CheckBrowseMode();
    DoBeforeScroll();
    size_t position = 0;
    // On a miss FCurrent is unchanged, and neither Resync nor DoAfterScroll runs.
    if (!FindKey(KeyFields, KeyValues, Options, position)) return false;
    FCurrent = static_cast<int64_t>(position);
    Resync({rmExact, rmCenter});
    DoAfterScroll();
    return true;
}

Variant TMemoryDataSet::Lookup(std::string_view KeyFields, const Variant& KeyValues,
                               std::string_view ResultFields) {
    size_t position = 0;
    if (!FindKey(KeyFields, KeyValues, {}, position)) return Variant::Null();
    // FCurrent does not move here. The result can be ignored, because the row passed the filter
    // during the scan and the buffer is filled either way; calculated fields are added next, so
    // ResultFields may name them.
    ReadRow(position, TempBuffer());
    GetCalcFields(TempBuffer());
    return BufferFieldValues(TempBuffer(), ResultFields);
}

} // namespace velqor
