/*
 * Holds a provider's rows in memory, logs what is done to them and sends the log back on request.
 * The log and the current row refer to rows by identity, which sorting leaves alone, and a
 * position is looked up when the row is needed. FWork is one shared buffer into which row images
 * are copied for the fields to read, so its content lasts only until the next such reading.
 * Opening loads the rows and allocates FWork before it resets the log and applies an order, since
 * these steps need the row size and the buffer.
 */
#include "platform/data/client_dataset.h"

#include "engine/support/native_access.h"
#include "engine/support/os_locale.h"
#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"
#include "platform/data/dataset_provider.h"
#include "platform/data/field_defs.h"
#include "platform/data/update_delta.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace velqor {

namespace {

bool IsIntegerVariant(const Variant& V) {
    switch (V.Type()) {
    case varSmallint:
    case varInteger:
    case varInt64:
    case varWord:
        return true;
    default:
        return false;
    }
}

// Puts dates, Booleans and other numbers on one scale, so that false (0) sorts before true (1) and
// different numeric types can be compared.
double NumberOf(const Variant& V) {
    if (V.Type() == varDate) return V.AsDateTime();
    if (V.Type() == varBoolean) return V.AsBoolean() ? 1 : 0;
    return V.AsFloat();
}

template <class T> int Sign(T A, T B) {
    return A < B ? -1 : (B < A ? 1 : 0);
}

// Orders two values of one field: nulls first, texts byte by byte (or
// without regard to case), numbers, dates and Booleans by value.
int CompareValues(const Variant& A, const Variant& B, bool CaseInsensitive) {
    const bool nullA = A.IsEmptyOrNull(), nullB = B.IsEmptyOrNull();
    // Compares the flags "has a value": null against 5 is Sign(false, true), which is -1, and two
    // nulls are equal.
    if (nullA || nullB) return Sign(!nullA, !nullB);
    // One text or byte value is enough for both sides to be compared as text, so the number 10
    // comes before the text "9".
    if (A.Type() == varString || B.Type() == varString || A.Type() == varBytes || B.Type() == varBytes) {
        const std::string a = A.AsString(), b = B.AsString();
        if (CaseInsensitive) return Sign(CompareTextCI(a, b), 0);
        return Sign(a.compare(b), 0);
    }
    // Integers stay 64 bits wide here, because a double cannot tell 9007199254740993 from
    // 9007199254740992.
    if (IsIntegerVariant(A) && IsIntegerVariant(B)) return Sign(A.AsInt64(), B.AsInt64());
    return Sign(NumberOf(A), NumberOf(B));
}

} // namespace

TClientDataSet::TClientDataSet(TComponent* AOwner)
    : TMemoryDataSet(AOwner), FIndexDefs(this), FBookmarkSerial(TRowStore::NewSerial()) {}

TClientDataSet::~TClientDataSet() {
    // Closing happens here because virtual calls still reach this class's InternalClose; from the
    // base destructor they would no longer do so. An exception must not leave a destructor, hence
    // the catch.
    try {
        Close();
    } catch (...) {
        // A handler that raised while closing: the dataset goes all the same.
    }
}

void TClientDataSet::SetProviderName(std::string_view Value) {
    FProviderName = Value;
}

// Looks the provider up at each use and keeps no pointer to it, so the provider may be created or
// replaced after the name is set. No owner, an empty name, an unknown name and a component of
// another class all end in the same error.
TDataSetProvider& TClientDataSet::FindProvider() const {
    TDataSetProvider* provider =
        Owner() ? dynamic_cast<TDataSetProvider*>(Owner()->FindComponent(FProviderName)) : nullptr;
    if (FProviderName.empty() || !provider) DatabaseErrorFmt(SProviderNotFound, {FProviderName}, this);
    return *provider;
}

// ---- Opening and closing ----

void TClientDataSet::DefineFields(TDataSet& Source) {
    FieldDefs().Clear();
    // An auto-increment field is not made required even if the source says so, which lets a new
    // row be posted before it has a number.
    for (const TField* field : Source.Fields())
        FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(),
                        field->Required() && field->DataType() != ftAutoInc);
}

// Compares by position as well as by name, type and size, so the same fields in another order also
// count as changed.
void TClientDataSet::CheckSameFields(TDataSet& Source) {
    bool same = Source.FieldCount() == FieldDefs().Count();
    for (int32_t i = 0; same && i < Source.FieldCount(); ++i) {
        const TField* field = Source.Fields()[i];
        const TFieldDef* def = FieldDefs()[i];
        same = def->Name() == field->FieldName() && def->DataType() == field->DataType() &&
               def->Size() == field->Size();
    }
    if (!same) DatabaseError(SFieldsChanged, this);
}

// Matches fields by name and copies their provider flags. InternalOpen needs this done before it
// collects the key fields, which it recognises by pfInKey.
void TClientDataSet::TakeFieldSettings(TDataSet& Source) {
    for (TField* field : Fields()) {
        const TField* source = Source.FindField(field->FieldName());
        if (source && field->FieldKind() == TFieldKind::fkData)
            field->SetProviderFlags(source->ProviderFlags());
    }
}

void TClientDataSet::InternalOpen() {
    if (FProviderName.empty()) {
        TMemoryDataSet::InternalOpen();
    } else {
        FindProvider().GetRecords(FCommandText, [this](TDataSet& source) {
            // The definitions must be in place before the base class opens on them, and the fields
            // must exist before flags and rows can be copied into them.
            DefineFields(source);
            TMemoryDataSet::InternalOpen();
            try {
                TakeFieldSettings(source);
                AppendRowsFrom(&source);
            } catch (...) {
                // Only the base part is open at this point, so only that part is undone; the
                // failure at the end of InternalOpen needs the full InternalClose.
                TMemoryDataSet::InternalClose();
                throw;
            }
        });
    }
    FWork = AllocRecordBuffer();
    FScratch.assign(Rows().RowSize(), 0);
    // The rows just loaded are the starting state and not changes. The reset also gives FOriginals
    // the row size of the opened dataset.
    ClearChanges();
    FKeyFields.clear();
    for (TField* field : Fields())
        if (field->FieldKind() == TFieldKind::fkData && field->ProviderFlags().Contains(pfInKey))
            FKeyFields.push_back(field);
    try {
        if (!FIndexName.empty() || !FIndexFieldNames.empty()) ApplyOrder();
    } catch (...) {
        InternalClose();
        throw;
    }
}

void TClientDataSet::InternalClose() {
    FKeyFields.clear();
    FChanges.clear();
    FChangeOfRow.clear();
    FLiveChanges = 0;
    FOriginals.Reset(0);
    if (FWork) FreeRecordBuffer(FWork);
    TMemoryDataSet::InternalClose();
}

void TClientDataSet::InternalRefresh() {
    // Log entries point to row identities in the present store, which the reload empties.
    if (FLiveChanges > 0) DatabaseError(SMustApplyUpdates, this);
    if (FProviderName.empty()) return;
    std::string key;
    size_t position = 0;
    const uint32_t current = HasActiveRecord() ? RowIdOf(ActiveBuffer()) : TRowStore::NoRow;
    const bool hadRow = PositionOf(current, position);
    // The key is taken as text now, because the row it comes from is gone after the reload.
    if (hadRow && !FKeyFields.empty()) ReadKey(Rows().Row(position), key);
    FindProvider().GetRecords(FCommandText, [this](TDataSet& source) {
        // Checked before the store is emptied, so a source with other fields raises the error
        // while the old rows are still there.
        CheckSameFields(source);
        Rows().Reset(Rows().RowSize());
        AppendRowsFrom(&source);
    });
    ClearChanges();
    if (!FIndexName.empty() || !FIndexFieldNames.empty()) ApplyOrder();
    if (Rows().Count() == 0) {
        InternalFirst();
        return;
    }
    if (!key.empty()) {
        std::string other;
        for (size_t i = 0; i < Rows().Count(); ++i) {
            ReadKey(Rows().Row(i), other);
            if (other == key) {
                SetCurrentPosition(i);
                return;
            }
        }
    }
    // Without a matching key the cursor stays at the same position or moves to the last row:
    // position 9 with 4 rows left becomes 3.
    SetCurrentPosition(std::min(position, Rows().Count() - 1));
}

// ---- Rows ----

uint32_t TClientDataSet::RowIdOf(TRecordBuffer Buffer) {
    uint8_t data[8];
    // Names the base version on purpose: the override here may write a key bookmark, which holds
    // no row identity.
    TMemoryDataSet::GetBookmarkData(Buffer, data);
    // A buffer filled from another store carries another serial, and its identity would mean
    // nothing here.
    if (native::Get<uint32_t>(data) != Rows().Serial()) return TRowStore::NoRow;
    return native::Get<uint32_t>(data + 4);
}

bool TClientDataSet::PositionOf(uint32_t RowId, size_t& Position) const {
    return const_cast<TClientDataSet*>(this)->Rows().Find(RowId, 0, Position);
}

// Builds a store bookmark, the serial followed by the row identity, and hands it to the base
// class. Going through the override would only add a test of the bookmark's kind.
void TClientDataSet::SetCurrentPosition(size_t Position) {
    uint8_t data[8];
    native::Put<uint32_t>(data, Rows().Serial());
    native::Put<uint32_t>(data + 4, Rows().IdAt(Position));
    TMemoryDataSet::InternalGotoBookmark(data);
}

// Fills Values with one entry for each data field, in field order and without the calculated ones.
// The image is copied to FWork because the temporary state makes the fields read from that buffer.
void TClientDataSet::ReadImage(const uint8_t* Image, std::vector<Variant>& Values) {
    Values.clear();
    std::memcpy(FWork, Image, Rows().RowSize());
    InTempState(TDataSetState::dsCalcFields, FWork, [&] {
        for (const TField* field : Fields())
            if (field->FieldKind() == TFieldKind::fkData) Values.push_back(field->Value());
    });
}

void TClientDataSet::ReadKey(const uint8_t* Image, std::string& Key) {
    Key.clear();
    // GetBookmarkData passes a buffer of the dataset's own; if that is FWork the copy is skipped,
    // as memcpy does not allow overlapping blocks.
    if (Image != FWork) std::memcpy(FWork, Image, Rows().RowSize());
    InTempState(TDataSetState::dsCalcFields, FWork, [&] {
        for (const TField* field : FKeyFields) {
            const Variant value = field->Value();
            // The leading byte keeps null apart from an empty text, and the closing byte keeps the
            // parts apart: 1 and 23 do not give the same key as 12 and 3. A key of 7 and null
            // becomes 02 "7" 1f 01 1f.
            Key += value.IsEmptyOrNull() ? "\x01" : "\x02" + VarToStr(value);
            Key += '\x1f';
        }
    });
}

// ---- Change log ----

void TClientDataSet::ClearChanges() {
    FChanges.clear();
    FChangeOfRow.clear();
    FLiveChanges = 0;
    FOriginals.Reset(Rows().RowSize());
}

// Answers the live entry of a row, or null if it has none. The pointer goes into FChanges, so it
// must not be used after AddChange, which may move the entries.
TClientDataSet::TChange* TClientDataSet::ChangeOf(uint32_t RowId) {
    if (RowId >= FChangeOfRow.size() || FChangeOfRow[RowId] == 0) return nullptr;
    return &FChanges[FChangeOfRow[RowId] - 1];
}

void TClientDataSet::AddChange(TUpdateKind Kind, uint32_t RowId, const uint8_t* Original) {
    uint32_t original = 0;
    if (Original) {
        FOriginals.Append(Original);
        // The count after appending is the image's index plus one, which leaves 0 free to mean
        // that there is no earlier image.
        original = static_cast<uint32_t>(FOriginals.Count());
    }
    FChanges.push_back(TChange{Kind, true, RowId, original});
    // The table at least doubles, so that rising identities do not resize it each time: with 10
    // entries, identity 10 makes it 20 and identity 50 makes it 51.
    if (RowId >= FChangeOfRow.size())
        FChangeOfRow.resize(std::max<size_t>(RowId + 1, 2 * FChangeOfRow.size()));
    FChangeOfRow[RowId] = static_cast<uint32_t>(FChanges.size());
    ++FLiveChanges;
}

// Marks the entry dead but leaves it in FChanges, because FChangeOfRow and the loop in
// ApplyUpdates hold indexes into that vector. A second call for the same entry does nothing, so
// the live count stays right.
void TClientDataSet::DropChange(TChange& Change) {
    if (!Change.Live) return;
    Change.Live = false;
    FChangeOfRow[Change.RowId] = 0;
    --FLiveChanges;
}

// Removes dead entries and renumbers the rest. Rows of dead entries already have 0 in
// FChangeOfRow. The images stay where they are, so the Original numbers remain valid; they are
// released only when no live change is left.
void TClientDataSet::CompactChanges() {
    if (FLiveChanges == 0) {
        ClearChanges();
        return;
    }
    FChanges.erase(std::remove_if(FChanges.begin(), FChanges.end(), [](const TChange& c) { return !c.Live; }),
                   FChanges.end());
    for (size_t i = 0; i < FChanges.size(); ++i)
        FChangeOfRow[FChanges[i].RowId] = static_cast<uint32_t>(i + 1);
}

// Logs a post after the base class has stored it, so a post that raises leaves no entry. A row
// edited from 1 to 2 and then to 3 keeps a single entry with the image of 1, and an inserted row
// that is edited again remains an insert.
void TClientDataSet::InternalPost() {
    const bool editing = State() == TDataSetState::dsEdit;
    uint32_t id = TRowStore::NoRow;
    size_t position = 0;
    if (editing && FLogChanges) {
        id = RowIdOf(ActiveBuffer());
        // The old image has to be copied before the base class overwrites the row, and only a row
        // not yet in the log needs one.
        if (!ChangeOf(id) && PositionOf(id, position))
            std::memcpy(FScratch.data(), Rows().Row(position), FScratch.size());
    }
    TMemoryDataSet::InternalPost();
    // With logging off, a row already in the log still sends its newest values, because
    // ApplyUpdates reads them from the store and not from the log.
    if (!FLogChanges) return;
    if (!editing)
        AddChange(TUpdateKind::ukInsert, Rows().LastId(), nullptr);
    else if (!ChangeOf(id))
        AddChange(TUpdateKind::ukModify, id, FScratch.data());
}

// Merges the deletion with what the log holds. An unlogged row gets a new entry with its image, an
// inserted row loses its entry since the provider has not seen it, and a modified row becomes a
// deletion that keeps its first image. All this comes before the base call, after which the row
// can no longer be read.
void TClientDataSet::InternalDelete() {
    const uint32_t id = RowIdOf(ActiveBuffer());
    size_t position = 0;
    if (PositionOf(id, position)) {
        TChange* change = ChangeOf(id);
        if (!change) {
            if (FLogChanges) AddChange(TUpdateKind::ukDelete, id, Rows().Row(position));
        } else if (change->Kind == TUpdateKind::ukInsert) {
            DropChange(*change);
        } else {
            change->Kind = TUpdateKind::ukDelete;
        }
    }
    TMemoryDataSet::InternalDelete();
}

void TClientDataSet::CancelUpdates() {
    CheckActive();
    // The pending edit goes first, so that only stored rows and logged changes are left to undo.
    Cancel();
    const uint32_t current = HasActiveRecord() ? RowIdOf(ActiveBuffer()) : TRowStore::NoRow;
    size_t position = 0;
    // A deleted row comes back under a new identity; it takes its old place
    // in the order of identities, which is the order the rows came in.
    std::unordered_map<uint32_t, uint32_t> restored;
    for (const TChange& change : FChanges) {
        if (!change.Live) continue;
        const uint8_t* original = change.Original ? FOriginals.Row(change.Original - 1) : nullptr;
        switch (change.Kind) {
        case TUpdateKind::ukInsert:
            if (PositionOf(change.RowId, position)) Rows().Delete(position);
            break;
        case TUpdateKind::ukModify:
            if (PositionOf(change.RowId, position)) Rows().Update(position, original);
            break;
        case TUpdateKind::ukDelete:
            // Maps the new identity to the old one, for the sorting below.
            restored[Rows().Append(original)] = change.RowId;
            break;
        }
    }
    ClearChanges();
    if (!restored.empty()) {
        std::vector<uint32_t> places(Rows().Count());
        for (size_t i = 0; i < places.size(); ++i) {
            const auto found = restored.find(Rows().IdAt(i));
            // A restored row sorts by its old identity. If row 2 of 1, 2, 3 was deleted and comes
            // back as 4, the store holds 1, 3, 4 with places 1, 3, 2, and the sort gives 1, 4, 3.
            places[i] = found == restored.end() ? Rows().IdAt(i) : found->second;
        }
        std::vector<size_t> order(places.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return places[a] < places[b]; });
        Rows().Permute(order);
        // The sort by identity has undone the index order, so it is applied again.
        if (!FIndexName.empty() || !FIndexFieldNames.empty()) ApplyOrder();
    }
    // The current row may have been an insert that is now gone; the cursor then goes to the start.
    if (PositionOf(current, position))
        SetCurrentPosition(position);
    else
        InternalFirst();
    Resync({});
}

// Copies the values the provider read back from the delta's current record into the stored row.
// The caller must set that record first. A deleted row is no longer in the store and is passed
// over.
void TClientDataSet::WriteRefreshedValues(TDataSet& Delta, uint32_t RowId) {
    size_t position = 0;
    if (!PositionOf(RowId, position)) return;
    std::memcpy(FWork, Rows().Row(position), Rows().RowSize());
    InTempState(TDataSetState::dsFilter, FWork, [&] {
        int32_t i = 0;
        for (TField* field : Fields()) {
            if (field->FieldKind() != TFieldKind::fkData) continue;
            // The delta is matched by counting data fields only, so the index must advance for
            // every data field, even one whose value is not taken.
            const TField* value = Delta.Fields()[i++];
            // Other fields, such as columns computed in memory, keep the values they have in the
            // row.
            if (value->ProviderFlags().Contains(pfInUpdate) || value->ProviderFlags().Contains(pfInKey))
                field->SetValue(value->Value());
        }
    });
    Rows().Update(position, FWork);
}

int32_t TClientDataSet::ApplyUpdates(int32_t MaxErrors) {
    CheckActive();
    // Must come before the count is tested, since posting a pending edit can add the first change.
    CheckBrowseMode();
    if (FLiveChanges == 0) return 0;
    TDataSetProvider& provider = FindProvider();
    TUpdateDelta delta;
    delta.Prepare(*this);
    // Maps delta records to log entries, as dead entries are skipped: with entries 0 and 2 live
    // and 1 dead it holds 0, 2, and delta record 1 belongs to entry 2.
    std::vector<size_t> entries;
    std::vector<Variant> values, oldValues;
    size_t position = 0;
    for (size_t i = 0; i < FChanges.size(); ++i) {
        const TChange& change = FChanges[i];
        if (!change.Live) continue;
        const uint8_t* original = change.Original ? FOriginals.Row(change.Original - 1) : nullptr;
        oldValues.clear();
        if (original) ReadImage(original, oldValues);
        // A deleted row is no longer in the store, so its logged image supplies both the values
        // and the old values.
        if (change.Kind == TUpdateKind::ukDelete)
            values = oldValues;
        else if (PositionOf(change.RowId, position))
            ReadImage(Rows().Row(position), values);
        else
            continue;
        delta.AddChange(change.Kind, values, std::move(oldValues));
        entries.push_back(i);
    }
    // Nothing is dropped from the log before this call returns, so an exception leaves every entry
    // in place.
    const int32_t errors = provider.ApplyUpdates(delta, MaxErrors);
    bool refreshed = false;
    for (size_t k = 0; k < entries.size(); ++k) {
        TChange& change = FChanges[entries[k]];
        if (!delta.Applied(static_cast<int32_t>(k))) continue;
        if (delta.Refreshed(static_cast<int32_t>(k))) {
            // Record numbers start at 1 while k starts at 0.
            delta.SetRecNo(static_cast<int32_t>(k + 1));
            WriteRefreshedValues(delta, change.RowId);
            refreshed = true;
        }
        DropChange(change);
    }
    // Compacting waits until the loop has ended because it shifts the indexes held in entries.
    CompactChanges();
    if (refreshed) {
        UpdateCursorPos();
        Resync({});
    }
    return errors;
}

// ---- Order ----

void TClientDataSet::SetIndexName(std::string_view Value) {
    // Each of the two order settings clears the other, so both are saved and put back if posting
    // the pending edit or sorting fails. While the dataset is closed the name is only stored, and
    // InternalOpen applies it.
    const std::string oldName = FIndexName, oldFields = FIndexFieldNames;
    FIndexName = Value;
    FIndexFieldNames.clear();
    if (!Active()) return;
    try {
        CheckBrowseMode();
        ApplyOrder();
    } catch (...) {
        FIndexName = oldName;
        FIndexFieldNames = oldFields;
        throw;
    }
    Resync({});
}

void TClientDataSet::SetIndexFieldNames(std::string_view Value) {
    const std::string oldName = FIndexName, oldFields = FIndexFieldNames;
    FIndexFieldNames = Value;
    FIndexName.clear();
    if (!Active()) return;
    try {
        CheckBrowseMode();
        ApplyOrder();
    } catch (...) {
        FIndexName = oldName;
        FIndexFieldNames = oldFields;
        throw;
    }
    Resync({});
}

// Sorts the store and then finds the current row again by its identity, since its position may
// have changed. A row that is no longer there sends the cursor to the start. An index name takes
// precedence over field names.
void TClientDataSet::ApplyOrder() {
    const uint32_t current = HasActiveRecord() ? RowIdOf(ActiveBuffer()) : TRowStore::NoRow;
    std::vector<TField*> fields;
    if (!FIndexName.empty()) {
        const TIndexDef* def = FIndexDefs.Find(FIndexName);
        GetFieldList(fields, def->Fields());
        SortRows(fields, def->Options().Contains(ixDescending), def->Options().Contains(ixCaseInsensitive));
    } else if (!FIndexFieldNames.empty()) {
        GetFieldList(fields, FIndexFieldNames);
        SortRows(fields, false, false);
    } else {
        // The order in which the rows came: that of their identities.
        std::vector<size_t> order(Rows().Count());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [this](size_t a, size_t b) { return Rows().IdAt(a) < Rows().IdAt(b); });
        Rows().Permute(order);
    }
    size_t position = 0;
    if (PositionOf(current, position))
        SetCurrentPosition(position);
    else
        InternalFirst();
}

void TClientDataSet::SortRows(const std::vector<TField*>& Fields, bool Descending, bool CaseInsensitive) {
    const size_t count = Rows().Count();
    // The keys are read once for each row before sorting, so a comparison neither copies an image
    // into FWork nor switches the dataset's state.
    std::vector<std::vector<Variant>> keys(count);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(FWork, Rows().Row(i), Rows().RowSize());
        InTempState(TDataSetState::dsCalcFields, FWork, [&] {
            for (const TField* field : Fields)
                keys[i].push_back(field->Value());
        });
    }
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (size_t f = 0; f < Fields.size(); ++f) {
            const int c = CompareValues(keys[a][f], keys[b][f], CaseInsensitive);
            // The first field that differs decides. Descending turns the test round instead of
            // reversing the result, so equal rows keep their previous order in both directions,
            // and nulls come last when descending.
            if (c != 0) return Descending ? c > 0 : c < 0;
        }
        return false;
    });
    Rows().Permute(order);
}

// ---- Bookmarks ----

uint32_t TClientDataSet::KeyBookmarkId(const std::string& Key) {
    // Numbers keys from 1, so the text of number n is at FKeyTexts[n - 1]. A known key keeps its
    // number, and closing does not clear the tables, which is what lets a bookmark outlast a
    // reopening.
    const auto [entry, added] = FKeyIds.emplace(Key, static_cast<uint32_t>(FKeyTexts.size() + 1));
    if (added) FKeyTexts.push_back(Key);
    return entry->second;
}

void TClientDataSet::GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) {
    // A buffer that does not stand on a stored row has no key to name it by, so the base class
    // writes its bookmark.
    if (FKeyFields.empty() || GetBookmarkFlag(Buffer) != TBookmarkFlag::bfCurrent) {
        TMemoryDataSet::GetBookmarkData(Buffer, Data);
        return;
    }
    std::string key;
    ReadKey(Buffer, key);
    native::Put<uint32_t>(Data, FBookmarkSerial);
    native::Put<uint32_t>(Data + 4, KeyBookmarkId(key));
}

bool TClientDataSet::FindKeyBookmark(const uint8_t* Bookmark, size_t& Position) {
    const uint32_t id = native::Get<uint32_t>(Bookmark + 4);
    // Number 0 and numbers beyond the table were not given out here, and the index below relies on
    // their being refused.
    if (!IsCursorOpen() || FKeyFields.empty() || id == 0 || id > FKeyTexts.size()) return false;
    const std::string& key = FKeyTexts[id - 1];
    std::string other;
    // Walks the rows in their present order and takes the first with this key, so the cost grows
    // with the number of rows.
    for (size_t i = 0; i < Rows().Count(); ++i) {
        ReadKey(Rows().Row(i), other);
        if (other == key) {
            Position = i;
            return true;
        }
    }
    return false;
}

bool TClientDataSet::BookmarkValid(const TBookmark& Bookmark) {
    // The size is tested first, because the serial can be read only from a bookmark that is long
    // enough. The serial then tells key bookmarks from store bookmarks.
    if (Bookmark.size() != 8 || native::Get<uint32_t>(Bookmark.data()) != FBookmarkSerial)
        return TMemoryDataSet::BookmarkValid(Bookmark);
    size_t position = 0;
    return FindKeyBookmark(Bookmark.data(), position);
}

void TClientDataSet::InternalGotoBookmark(const uint8_t* Bookmark) {
    if (native::Get<uint32_t>(Bookmark) != FBookmarkSerial) {
        TMemoryDataSet::InternalGotoBookmark(Bookmark);
        return;
    }
    size_t position = 0;
    if (!FindKeyBookmark(Bookmark, position)) DatabaseError(SRecordNotFound, this);
    // This calls the base class with a store bookmark, so it does not come back into this method.
    SetCurrentPosition(position);
}

int32_t TClientDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    size_t positions[2] = {0, 0};
    const TBookmark* bookmarks[2] = {&Bookmark1, &Bookmark2};
    // Turns each bookmark into a position by its own kind, so a key bookmark can be compared with
    // a store bookmark. The answer follows the present order: positions 2 and 5 give -1.
    for (int i = 0; i < 2; ++i) {
        const TBookmark& b = *bookmarks[i];
        if (!BookmarkValid(b)) return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
        if (native::Get<uint32_t>(b.data()) == FBookmarkSerial)
            FindKeyBookmark(b.data(), positions[i]);
        else
            Rows().Find(native::Get<uint32_t>(b.data() + 4), 0, positions[i]);
    }
    return Sign(positions[0], positions[1]);
}

} // namespace velqor
