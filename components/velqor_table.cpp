/*
 * Presents one engine table as a dataset: it opens a cursor, reads field and index definitions,
 * picks the ordering index and handles key searches, ranges and a master link. Key work shares a
 * set of buffers chosen by kind, and FKeyBuffer points at the one being written while the state is
 * dsSetKey. A buffer is filled through the index's fields, turned into an index key by
 * KeyValuesOf, and passed to the cursor to find a record or limit the rows. Wanted and current
 * range buffers are kept apart, so an unchanged range is not applied twice. Table name and open
 * modes can change only while the table is closed.
 */
#include "components/velqor_table.h"

#include <cstring>

#include "components/component_messages.h"
#include "components/velqor_database.h"
#include "components/velqor_session.h"
#include "components/velqor_table_cursor.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/support/engine_error.h"
#include "engine/support/path_routines.h"
#include "platform/data/data_source.h"
#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"

namespace velqor {

namespace {

// Folds only the letters a to z, by subtracting 32 ('a' is 97, 'A' is 65). Other bytes must match
// exactly, so accented letters that differ in case count as different.
bool SameNameIgnoringCase(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i) {
        const char a = A[i] >= 'a' && A[i] <= 'z' ? static_cast<char>(A[i] - 32) : A[i];
        const char b = B[i] >= 'a' && B[i] <= 'z' ? static_cast<char>(B[i] - 32) : B[i];
        if (a != b) return false;
    }
    return true;
}

} // namespace

// The index definitions receive ReadIndexDefs as a callback, so they are read when an Update asks
// for them and not at construction. The callbacks capture this, which ties them to the object's
// address.
TVELQORTable::TVELQORTable(TComponent* AOwner)
    : TVELQORDBDataSet(AOwner), FFieldDefs(std::make_unique<TVELQORFieldDefs>(this)),
      FIndexDefs(std::make_unique<TVELQORIndexDefs>(this, [this] { ReadIndexDefs(); })), FMasterLink(this) {
    FMasterLink.OnMasterChange = [this](TMasterDataLink*) { MasterChanged(); };
    FMasterLink.OnMasterDisable = [this](TMasterDataLink*) {
        // Without a master the detail shows its rows unrestricted again. CancelRange needs an open
        // table, hence the check.
        if (Active()) CancelRange();
    };
    FFieldDefs->OnChange = [this](TDefCollection&) {
        // Definitions the table reads for itself also fire this event. The two flags are raised
        // during that work, so only a change from elsewhere marks the definitions as ones to
        // store.
        if (!FAddingTableDef && !FClearingTableDef) FStoreDefs = true;
    };
}

TVELQORTable::~TVELQORTable() {
    // Closes while the members of this class still exist. An error is dropped here because an
    // exception leaving a destructor would end the program.
    try {
        Close();
    } catch (...) {
    }
}

std::string TVELQORTable::EngineVersion() {
    return "4.43 Build 1";
}

// ---- Names and modes ----

void TVELQORTable::SetTableName(const std::string& Value) {
    std::string name = SlashesToBackslashes(Value);
    // Comes before CheckInactive, so setting the same name again is allowed on an open table.
    if (name == FTableName) return;
    CheckInactive();
    // A qualified name sets the database too. With "/data/orders" after the conversion, split is
    // 5: the database becomes "/data" and the table "orders". With "/orders" split is 0 and the
    // part before it would be empty, so the root "/" is used instead.
    if (IsQualifiedTableName(name)) {
        const size_t split = name.find_last_of("/:");
        SetDatabaseName(split == 0 ? std::string("/") : name.substr(0, split));
        name = name.substr(split + 1);
    }
    FTableName = name;
    // These lists describe the previous table. Marking them as not updated makes the next Update
    // read them again.
    TDataSet::FieldDefs().SetUpdated(false);
    FFieldDefs->SetUpdated(false);
    FIndexDefs->SetUpdated(false);
    DataEvent(TDataEvent::dePropertyChange, nullptr);
}

void TVELQORTable::SetExclusive(bool Value) {
    if (Value == FExclusive) return;
    // The mode is passed to the cursor when it is opened, so a change made later would not reach a
    // cursor already in use.
    CheckInactive();
    FExclusive = Value;
}

void TVELQORTable::SetReadOnly(bool Value) {
    if (Value == FReadOnly) return;
    CheckInactive();
    FReadOnly = Value;
}

bool TVELQORTable::GetCanModify() {
    return TVELQORDBDataSet::GetCanModify() && !FReadOnly;
}

// ---- Cursors ----

TDataCursor* TVELQORTable::OpenTableCursor() {
    auto cursor = OpenTemporaryCursor(true, FExclusive);
    // The engine may open the table read-only although that was not asked for. Taking over its
    // answer makes GetCanModify report it.
    FReadOnly = cursor->ReadOnly();
    // Ownership passes to the caller as a raw pointer. CreateHandle keeps it in FHandle and gives
    // it back through DestroyHandle on failure.
    return cursor.release();
}

// The caller owns the returned cursor. With Open false it is only set up with name and modes, not
// opened.
std::unique_ptr<TDataCursor> TVELQORTable::OpenTemporaryCursor(bool Open, bool Exclusive) {
    TDataDirectory* directory = DBHandle();
    if (!directory) DatabaseError(SDatabaseClosed, this);
    auto cursor = std::make_unique<TDataCursor>(*directory);
    cursor->SetTableName(FTableName);
    cursor->SetExclusive(Exclusive);
    cursor->SetReadOnly(FReadOnly);
    if (Open) cursor->OpenCursor(false, false);
    return cursor;
}

void TVELQORTable::WithStreamCursor(const std::function<void(TDataCursor& Cursor)>& Work) {
    WithCursor(dbfTable, true, [&](TDataCursor& Cursor) { Work(Cursor); });
}

TDataCursor* TVELQORTable::CreateHandle() {
    if (FTableName.empty()) DatabaseError("Missing table name", this);
    // Index definitions from an earlier opening may no longer be true, so they are read afresh
    // when next needed.
    FIndexDefs->SetUpdated(false);
    FHandle = OpenTableCursor();
    try {
        const std::string name = ResolveIndexName(FIndexName, FFieldsIndex);
        // With no index chosen, the cursor stays in the order it opened with.
        if (!name.empty()) FHandle->SetIndexName(name);
    } catch (...) {
        // The cursor is already open when the index turns out to be unusable. It has to go, and
        // FHandle must be null, or a failed open would leave a pointer to a dead cursor.
        DestroyHandle();
        FHandle = nullptr;
        throw;
    }
    return FHandle;
}

void TVELQORTable::PrepareCursor() {
    // The returned name is not used. The call is made for its side effect of bringing the index
    // definitions up to date when an index is set.
    ResolveIndexName(FIndexName, FFieldsIndex);
    ApplyMasterRange();
}

// ---- Definitions ----

void TVELQORTable::InternalInitFieldDefs() {
    if (FTableName.empty()) DatabaseError("Missing table name", this);
    WithCursor(dbfFieldList, true, [this](TDataCursor& Cursor) { ReadFieldDefinitions(Cursor); });
    // Set only after the read has succeeded, so a failure leaves the definitions marked as still
    // to be read.
    FFieldDefs->SetUpdated(true);
}

void TVELQORTable::ClearFieldDefinitions() {
    TVELQORDBDataSet::ClearFieldDefinitions();
    // Clearing fires OnChange, and the flag keeps that from being taken for a change by the user.
    // It must drop on the error path too, or later real changes would go unnoticed.
    FClearingTableDef = true;
    try {
        FFieldDefs->Clear();
    } catch (...) {
        FClearingTableDef = false;
        throw;
    }
    FClearingTableDef = false;
}

void TVELQORTable::AddFieldDefinition(const TFieldDefinitionValues& Values) {
    TVELQORDBDataSet::AddFieldDefinition(Values);
    // A field of unknown type is known to the base dataset but left out of the table's own
    // definitions.
    if (Values.DataType == ftUnknown) return;
    FAddingTableDef = true;
    try {
        TVELQORFieldDefValues values;
        values.Size = Values.Size;
        values.Required = Values.Required;
        values.DefaultValue = Values.DefaultValue;
        values.MinValue = Values.MinValue;
        values.MaxValue = Values.MaxValue;
        values.Description = Values.Description;
        values.CharCase = Values.CharCase;
        values.Compression = Values.Compression;
        FFieldDefs->Add(Values.Name, Values.DataType, values, Values.FieldNo);
    } catch (...) {
        FAddingTableDef = false;
        throw;
    }
    FAddingTableDef = false;
}

void TVELQORTable::ReadIndexDefs() {
    if (FTableName.empty()) return;
    FFieldDefs->Update();
    WithCursor(dbfIndexList, true, [this](TDataCursor& Cursor) {
        FIndexDefs->Clear();
        // Position 0 is the primary index and the last position equals IndexCount, which therefore
        // counts the others: with two further indexes the loop visits 0, 1 and 2.
        for (uint8_t pos = 0; pos <= Cursor.IndexCount(); ++pos) {
            const TIndexDefinition& engine = Cursor.GetIndexDefinition(pos);
            std::string fields;
            std::string descFields;
            for (int32_t i = 0; i < engine.KeyFieldCount; ++i) {
                const uint16_t number = engine.KeyFields[static_cast<size_t>(i)];
                std::string name;
                // The record ID and record hash have reserved numbers instead of an entry in the
                // layout, so their names are supplied here. Any other number outside the layout is
                // skipped, together with its descending mark.
                if (number == RecordIDFieldNo)
                    name = "RecordID";
                else if (number == RecordHashFieldNo)
                    name = "RecordHash";
                else if (number >= 1 && number <= Cursor.FieldCount())
                    name = Cursor.Layout().GetFieldDefinition(number).FieldName;
                else
                    continue;
                // A key on A and B with only B descending gives the field list "A;B" and the
                // descending list "B".
                fields += (fields.empty() ? "" : ";") + name;
                if (engine.KeyDescendingFields[static_cast<size_t>(i)])
                    descFields += (descFields.empty() ? "" : ";") + name;
            }
            TIndexOptions options;
            // Being primary follows from the position, not from a flag in the engine's definition.
            if (pos == 0) options.Include(ixPrimary);
            if (engine.KeyDescending) options.Include(ixDescending);
            if (engine.KeyCaseInsensitive) options.Include(ixCaseInsensitive);
            if (engine.KeyUnique) options.Include(ixUnique);
            TVELQORIndexDef* def = FIndexDefs->AddIndexDef();
            def->SetName(engine.IndexName);
            def->SetFields(fields);
            def->SetOptions(options);
            def->SetDescFields(descFields);
            def->SetCompression(static_cast<TIndexCompression>(engine.KeyCompressionType));
            def->SetNoKeyStatistics(engine.NoKeyStatistics);
        }
    });
}

// ---- The ordering index ----

std::string TVELQORTable::ResolveIndexName(const std::string& Value, bool FieldsIndex) {
    // Nothing chosen means nothing to look up, so the definitions are not read for it.
    if (Value.empty()) return {};
    FIndexDefs->Update();
    // With FieldsIndex set, Value is a field list such as "A;B" and has to be turned into the name
    // of a matching index. Otherwise it is that name already.
    return FieldsIndex ? FIndexDefs->FindIndexForFields(Value)->Name() : Value;
}

void TVELQORTable::SetIndex(const std::string& Value, bool FieldsIndex) {
    if (Active()) CheckBrowseMode();
    if (Value == FIndexName && FieldsIndex == FFieldsIndex) return;
    if (Active()) {
        // The cursor is switched before the properties are stored, so if this throws they still
        // name the previous index.
        SwitchToIndex(ResolveIndexName(Value, FieldsIndex));
        // A master's range is expressed in the fields of the current index, so it must be built
        // again for the new one.
        ApplyMasterRange();
    }
    // For a closed table this is all that happens. CreateHandle resolves the stored value at the
    // next opening.
    FIndexName = Value;
    FFieldsIndex = FieldsIndex;
    if (Active()) Resync({});
}

std::vector<std::string> TVELQORTable::GetIndexNames() {
    FIndexDefs->Update();
    std::vector<std::string> names;
    for (int32_t i = 0; i < FIndexDefs->Count(); ++i)
        names.push_back(FIndexDefs->Items(i)->Name());
    return names;
}

TField* TVELQORTable::IndexFields(int32_t Index) {
    if (Index < 0 || Index >= FIndexFieldCount) DatabaseError("Field index out of range", this);
    // The map translates a position within the index into a field number of the table.
    const uint16_t number = FIndexFieldMap[static_cast<size_t>(Index)];
    // An index may use a field for which the dataset has no field object. What follows only finds
    // that field's name for the error message.
    if (TField* field = Fields().FieldByNumber(number)) return field;
    std::string name;
    if (number == RecordIDFieldNo)
        name = "RecordID";
    else if (number == RecordHashFieldNo)
        name = "RecordHash";
    else if (FHandle && number >= 1 && number <= FHandle->FieldCount())
        name = FHandle->Layout().GetFieldDefinition(number).FieldName;
    DatabaseErrorFmt("Cannot access index field '%s'", {name}, this);
}

void TVELQORTable::SetIndexFields(int32_t Index, TField* Value) {
    IndexFields(Index)->SetValue(Value->Value());
}

bool TVELQORTable::Exists() {
    // An open table needs no lookup.
    if (Active()) return true;
    if (FTableName.empty()) return false;
    // The flag holds the database in use while its directory is queried. The previous value is put
    // back on success and on error alike, so asking does not change who uses the database.
    const bool previous = SetDBFlag(dbfTable, true);
    bool exists = false;
    try {
        if (TDataDirectory* directory = DBHandle())
            exists = directory->DataTableExists(FTableName, false, false);
    } catch (...) {
        SetDBFlag(dbfTable, previous);
        throw;
    }
    SetDBFlag(dbfTable, previous);
    return exists;
}

// ---- Keys ----

void TVELQORTable::SetFieldData(TField* Field, const void* Buffer) {
    TVELQORDBDataSet::SetFieldData(Field, Buffer);
    // Byte 0 of a key buffer marks it as written, which later separates a real range end from an
    // open one.
    if (State() == TDataSetState::dsSetKey && FKeyBuffer) FKeyBuffer[0] = 1;
}

void TVELQORTable::BeginKeyEdit(int32_t Index, bool Clear) {
    CheckBrowseMode();
    FKeyBuffer = KeyBuffer(Index);
    // The copy is taken before any clearing, because Cancel restores the buffer from it.
    std::memcpy(KeyBuffer(kiSave), FKeyBuffer, KeyBufferSize());
    if (Clear) ClearKeyBuffer(Index);
    SetState(TDataSetState::dsSetKey);
    // A buffer kept from an earlier edit may already be written, so the flag starts from its mark
    // and not from false.
    SetModified(KeyModified(FKeyBuffer));
    DataEvent(TDataEvent::deDataSetChange, nullptr);
}

void TVELQORTable::Post() {
    // While a key is being edited, Post writes no record. It only accepts the buffer and returns
    // to browsing.
    if (State() != TDataSetState::dsSetKey) {
        TVELQORDBDataSet::Post();
        return;
    }
    DataEvent(TDataEvent::deCheckBrowseMode, nullptr);
    // The mark is only ever raised here: an edit without changes leaves an earlier mark in place.
    FKeyBuffer[0] = Modified() ? 1 : FKeyBuffer[0];
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange, nullptr);
}

void TVELQORTable::Cancel() {
    if (State() != TDataSetState::dsSetKey) {
        TVELQORDBDataSet::Cancel();
        return;
    }
    // Brings back values, field count and mark together, as they stood when the key edit began.
    std::memcpy(FKeyBuffer, KeyBuffer(kiSave), KeyBufferSize());
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::deDataSetChange, nullptr);
}

int32_t TVELQORTable::KeyFieldCount() {
    if (State() != TDataSetState::dsSetKey) DatabaseError(SNotEditing, this);
    return KeyFieldCountOf(FKeyBuffer);
}

void TVELQORTable::SetKeyFieldCount(int32_t Value) {
    if (State() != TDataSetState::dsSetKey) DatabaseError(SNotEditing, this);
    PutKeyFieldCount(FKeyBuffer, Value);
}

void TVELQORTable::SetKeyFields(int32_t Index, const std::vector<Variant>& Values) {
    if (FIndexFieldCount == 0) DatabaseError("No fields defined for the current index", this);
    // In this state the fields write into the key buffer instead of the current record.
    // RestoreState must therefore run on both ways out.
    const TDataSetState saved = SetTempState(TDataSetState::dsSetKey);
    try {
        FKeyBuffer = KeyBuffer(Index);
        ClearKeyBuffer(Index);
        // More values than index fields end in an error: three values on a two-field index fail at
        // position 2, after the first two have been written to the buffer.
        for (size_t i = 0; i < Values.size(); ++i)
            IndexFields(static_cast<int32_t>(i))->SetValue(Values[i]);
        PutKeyFieldCount(FKeyBuffer, static_cast<int32_t>(Values.size()));
        // Set explicitly, so that an empty list of values also counts as a written key.
        FKeyBuffer[0] = 1;
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
}

const uint8_t* TVELQORTable::KeyValuesOf(int32_t Index, std::vector<uint8_t>& Key) {
    // The buffer grows once and is then reused. The returned pointer leads into Key and holds only
    // until Key is changed, which is why searches and the two range ends each pass a vector of
    // their own.
    if (Key.size() < MaxKeySize + 16u) Key.assign(MaxKeySize + 16u, 0);
    FHandle->GetKeyValues(KeyRecord(Index), Key.data());
    return Key.data();
}

bool TVELQORTable::FindKey(const std::vector<Variant>& KeyValues) {
    CheckBrowseMode();
    SetKeyFields(kiLookup, KeyValues);
    return GotoKey();
}

void TVELQORTable::FindNearest(const std::vector<Variant>& KeyValues) {
    CheckBrowseMode();
    SetKeyFields(kiLookup, KeyValues);
    GotoNearest();
}

bool TVELQORTable::GotoKey() {
    CheckBrowseMode();
    DoBeforeScroll();
    PositionChanged();
    const uint8_t* key = KeyValuesOf(kiLookup, FFindKey);
    bool found = FHandle->Find(true, key, KeyFieldCountOf(KeyBuffer(kiLookup)), false, 0, nullptr);
    // False covers two cases: no such key, or a record that was found but could not be made
    // current. In both, DoBeforeScroll has run but DoAfterScroll does not.
    if (!found || !ResyncFound()) return false;
    DoAfterScroll();
    return true;
}

void TVELQORTable::GotoNearest() {
    CheckBrowseMode();
    DoBeforeScroll();
    PositionChanged();
    const uint8_t* key = KeyValuesOf(kiLookup, FFindKey);
    // The result is ignored because a near match is good enough. The dataset is then rebuilt
    // around wherever the cursor landed.
    FHandle->Find(true, key, KeyFieldCountOf(KeyBuffer(kiLookup)), true, 0, nullptr);
    Resync({rmCenter});
    DoAfterScroll();
}

// ---- Ranges ----

bool TVELQORTable::ApplyRangeInternal() {
    if (!FHandle) return false;
    // The wanted range equals the one in effect, so the cursor is left alone. The false result
    // also keeps ApplyRange from jumping to the first record.
    if (std::memcmp(KeyBuffer(kiRangeStart), KeyBuffer(kiCurRangeStart), KeyBufferSize()) == 0 &&
        std::memcmp(KeyBuffer(kiRangeEnd), KeyBuffer(kiCurRangeEnd), KeyBufferSize()) == 0)
        return false;
    // An end the user left unwritten is open: the lowest or highest key of
    // the index over all its fields (the cursor reads a missing key as
    // zeros, which would end the range before its first key).
    auto bound = [this](int32_t Index, std::vector<uint8_t>& Key, bool High, int32_t& Count) {
        if (KeyModified(KeyBuffer(Index))) {
            Count = KeyFieldCountOf(KeyBuffer(Index));
            return KeyValuesOf(Index, Key);
        }
        if (Key.size() < MaxKeySize + 16u) Key.assign(MaxKeySize + 16u, 0);
        if (High)
            FHandle->HighestKey(Key.data());
        else
            FHandle->LowestKey(Key.data());
        Count = 0;
        return static_cast<const uint8_t*>(Key.data());
    };
    int32_t startCount = 0;
    int32_t endCount = 0;
    // Both keys must stay valid until SetRange has read them, so each end has its own storage.
    const uint8_t* start = bound(kiRangeStart, FRangeStartKey, false, startCount);
    const uint8_t* end = bound(kiRangeEnd, FRangeEndKey, true, endCount);
    PositionChanged();
    FHandle->SetRange(true, start, startCount, end, endCount);
    // Recorded only after the cursor has accepted the range. If SetRange throws, the buffers still
    // differ and the next attempt is not skipped.
    CopyKeyBuffer(kiRangeStart, kiCurRangeStart);
    CopyKeyBuffer(kiRangeEnd, kiCurRangeEnd);
    return true;
}

void TVELQORTable::ApplyRange() {
    CheckBrowseMode();
    if (ApplyRangeInternal()) First();
}

void TVELQORTable::CancelRange() {
    CheckBrowseMode();
    // Puts the cursor on the dataset's current record first, so the resync after the range is
    // lifted starts from that record.
    UpdateCursorPos();
    if (ResetRangeInternal()) Resync({});
}

void TVELQORTable::SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues) {
    CheckBrowseMode();
    // Both ends are written in full before either is applied. An error in the end values therefore
    // leaves the cursor's current range as it was.
    SetKeyFields(kiRangeStart, StartValues);
    SetKeyFields(kiRangeEnd, EndValues);
    ApplyRange();
}

bool TVELQORTable::Ranged() const {
    return FHandle && FHandle->RangeInEffect();
}

// ---- Master and detail ----

void TVELQORTable::SetRangeFromMaster() {
    const TDataSetState saved = SetTempState(TDataSetState::dsSetKey);
    try {
        FKeyBuffer = KeyBuffer(kiRangeStart);
        ClearKeyBuffer(kiRangeStart);
        // Marked as written even if no master value follows, so this end is not treated as open.
        FKeyBuffer[0] = 1;
        const std::vector<TField*>& master = FMasterLink.Fields();
        for (size_t i = 0; i < master.size(); ++i)
            IndexFields(static_cast<int32_t>(i))->SetValue(master[i]->Value());
        PutKeyFieldCount(FKeyBuffer, static_cast<int32_t>(master.size()));
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    // Start and end are the same key. With one linked field holding 42, both ends are 42 with a
    // field count of 1, which selects the rows whose first index field is 42. The master's fields
    // must therefore follow the order of the index's fields.
    CopyKeyBuffer(kiRangeStart, kiRangeEnd);
}

void TVELQORTable::ApplyMasterRange() {
    if (!MasterActive()) return;
    SetRangeFromMaster();
    // Unlike ApplyRange this does not move to the first record, because SetIndex follows it with a
    // resync of its own.
    ApplyRangeInternal();
}

void TVELQORTable::MasterChanged() {
    if (!Active() || !MasterActive()) return;
    CheckBrowseMode();
    SetRangeFromMaster();
    // If the master moved to a record with the same linked values, the range is unchanged and the
    // detail keeps its position.
    ApplyRange();
}

void TVELQORTable::DoOnNewRecord() {
    if (MasterActive()) {
        const std::vector<TField*>& master = FMasterLink.Fields();
        // Gives a new detail row the master's values, so it falls within the linked range. The
        // loop stops at the shorter of the two lists, where SetRangeFromMaster would raise an
        // error.
        for (size_t i = 0; i < master.size() && static_cast<int32_t>(i) < FIndexFieldCount; ++i)
            IndexFields(static_cast<int32_t>(i))->SetValue(master[i]->Value());
    }
    // The base part runs last, with the linked fields already filled in.
    TVELQORDBDataSet::DoOnNewRecord();
}

void TVELQORTable::GotoCurrent(TVELQORTable& Table) {
    CheckBrowseMode();
    Table.CheckBrowseMode();
    const std::string& extension = FHandle->DataDirectory().DataEngine().DataExtension();
    // Two tables share a database if the names match, ignoring case, or if both use the same
    // database component.
    const bool sameDatabase = SameNameIgnoringCase(DatabaseName(), Table.DatabaseName()) ||
                              (Database() && Database() == Table.Database());
    // Both names are given the engine's data extension before comparing, so "orders" matches the
    // same name written with the extension.
    const bool sameTable = SameNameIgnoringCase(ForceExtension(FTableName, extension, extension),
                                                ForceExtension(Table.FTableName, extension, extension));
    if (!sameDatabase || !sameTable) DatabaseError("Source and destination tables are incompatible", this);
    // The other table's cursor may stand away from the record its dataset shows, so it is brought
    // there before its position is copied.
    Table.UpdateCursorPos();
    PositionChanged();
    FHandle->SetToDataCursor(*Table.FHandle);
    DoBeforeScroll();
    Resync({rmExact, rmCenter});
    DoAfterScroll();
}

// ---- Information ----

int32_t TVELQORTable::IndexPageSize() {
    // Like the simple queries below, this borrows a cursor from WithCursor and returns a plain
    // value, so nothing refers to the cursor after the call.
    return WithCursor(dbfTable, false, [](TDataCursor& Cursor) { return Cursor.IndexPageSize(); });
}

int32_t TVELQORTable::BlobBlockSize() {
    return WithCursor(dbfTable, false, [](TDataCursor& Cursor) { return Cursor.BlobBlockSize(); });
}

std::string TVELQORTable::VersionNum() {
    return WithCursor(dbfTable, false, [](TDataCursor& Cursor) { return Cursor.VersionNum(); });
}

uint16_t TVELQORTable::UserMajorVersion() {
    return WithCursor(dbfTable, false, [](TDataCursor& Cursor) { return Cursor.UserMajorVersion(); });
}

uint16_t TVELQORTable::UserMinorVersion() {
    return WithCursor(dbfTable, false, [](TDataCursor& Cursor) { return Cursor.UserMinorVersion(); });
}

int32_t TVELQORTable::LocaleID() {
    return WithCursor(dbfTable, false, [](TDataCursor& Cursor) { return Cursor.LocaleID(); });
}

std::string TVELQORTable::Description() {
    return WithCursor(dbfTable, false, [](TDataCursor& Cursor) { return Cursor.Description(); });
}

double TVELQORTable::LastUpdated() {
    return WithCursor(dbfTable, false, [](TDataCursor& Cursor) { return Cursor.LastUpdated(); });
}

int32_t TVELQORTable::LastAutoIncValue() {
    return WithCursor(dbfTable, false, [](TDataCursor& Cursor) { return Cursor.LastAutoIncID(); });
}

bool TVELQORTable::Encrypted() {
    return WithCursor(dbfTable, false, [](TDataCursor& Cursor) { return Cursor.Encrypted(); });
}

std::string TVELQORTable::Password() {
    return WithCursor(dbfTable, false, [](TDataCursor& Cursor) { return Cursor.Password(); });
}

int32_t TVELQORTable::PhysicalRecordCount() {
    // This and the two calls below need an open table, unlike the queries above, which go through
    // WithCursor.
    CheckActive();
    return FHandle ? FHandle->TotalRecordCount() : 0;
}

int64_t TVELQORTable::TableSize() {
    CheckActive();
    return FHandle->TableSize();
}

std::string TVELQORTable::FullTableName() {
    CheckActive();
    // SetTableName has already split off any path, so the directory comes from the database. The
    // name is appended as stored, with no extension added here.
    return AddTrailingBackslash(Database()->Directory()) + FTableName;
}

} // namespace velqor
