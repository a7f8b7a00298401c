// The structural and maintenance operations of the table component.

#include <algorithm>
#include <vector>

#include "components/table_definition_encoding.h"
#include "components/velqor_table.h"
#include "components/velqor_table_cursor.h"
#include "engine/cursor/data_cursor.h"
#include "engine/support/char_set.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"
#include "platform/data/database_errors.h"
#include "platform/data/dataset_messages.h"
#include "platform/data/field_defs.h"

namespace velqor {

namespace {

constexpr std::string_view SOnePrimaryIndex = "Only one primary index allowed per table";
// A table or index file that does not exist.
constexpr uint16_t MissingTableFile = 11010;

// Brings an index definition into the form EncodeIndexDefinition takes. The values are given by
// position, so their order here must follow the members of TIndexDefinitionValues; AddIndex and
// the text index fill the same form directly.
TIndexDefinitionValues ValuesOf(const TVELQORIndexDef& Definition, const std::string& Fields) {
    return {Definition.Name(),        Fields,
            Definition.DescFields(),  Definition.Options(),
            Definition.Compression(), Definition.NoKeyStatistics()};
}

} // namespace

// ---- Definitions for the engine ----

void TVELQORTable::DefinitionsFromFields() {
    // The sources are tried in turn and never mixed: definitions already present win, then the
    // dataset's data fields, and the framework's definitions if those gave none.
    if (FFieldDefs->Count() > 0) return;
    for (int32_t i = 0; i < Fields().Count(); ++i) {
        TField* field = Fields()[i];
        // Calculated, lookup and other fields that are not data fields have no column in the
        // table.
        if (field->FieldKind() != TFieldKind::fkData) continue;
        TVELQORFieldDefValues values;
        values.Size = field->Size();
        values.Required = field->Required();
        // The field's number goes along, because AlterTable keeps numbers other than 0;
        // CreateTable gives new ones in any case.
        FFieldDefs->Add(field->FieldName(), field->DataType(), values, field->FieldNo());
    }
    if (FFieldDefs->Count() > 0) return;
    const TFieldDefs& framework = TDataSet::FieldDefs();
    for (int32_t i = 0; i < framework.Count(); ++i)
        FFieldDefs->AddFieldDef()->Assign(*framework.Items(i));
}

// The field definitions (numbered when Renumber) and the index slots of
// the table's definitions, with the table's settings.
void TVELQORTable::FillCreateParams(const TVELQORTableSettings& Settings, TCursorCreateParams& Params) {
    TCreateTableParams& table = Params.Table;
    // Copies just the engine's part of the settings. The text index's characters are kept as texts
    // in the component and have to be turned into character sets.
    static_cast<TTableSettings&>(table) = Settings;
    Params.TextIndexStopWords = Settings.TextIndexStopWords;
    Params.TextIndexSpaceChars = TextToCharSet(Settings.TextIndexSpaceChars);
    Params.TextIndexIncludeChars = TextToCharSet(Settings.TextIndexIncludeChars);

    const int32_t fieldCount = FFieldDefs->Count();
    CheckFieldDefinitionCount(fieldCount, FTableName, this);
    table.FieldDefinitions.clear();
    table.FieldDefinitions.reserve(static_cast<size_t>(fieldCount));
    for (int32_t i = 0; i < fieldCount; ++i)
        table.FieldDefinitions.push_back(EncodeFieldDefinition(*FFieldDefs->Items(i)));

    // One primary index at most, wherever it stands; it goes first.
    int32_t primary = -1;
    // The whole list is searched before anything moves, so a second primary raises with the order
    // of the definitions unchanged.
    for (int32_t i = 0; i < FIndexDefs->Count(); ++i) {
        if (!FIndexDefs->Items(i)->Options().Contains(ixPrimary)) continue;
        if (primary >= 0) DatabaseError(SOnePrimaryIndex, this);
        primary = i;
    }
    // This reorders the dataset's own IndexDefs, and the new order remains after the call: A, B, P
    // with P primary becomes P, A, B.
    if (primary > 0) FIndexDefs->Items(primary)->SetIndex(0);
    const int32_t indexCount = FIndexDefs->Count();
    CheckIndexDefinitionCount(indexCount, primary >= 0, FTableName, this);

    table.IndexDefinitions.assign(TableIndexSlots, TIndexDefinition{});
    // Slot 0 belongs to the primary index. Three definitions with a primary fill slots 0 to 2;
    // without one they fill slots 1 to 3, and slot 0 keeps its empty definition.
    const int32_t firstSlot = primary >= 0 ? 0 : 1;
    for (int32_t i = 0; i < indexCount; ++i) {
        const TVELQORIndexDef& definition = *FIndexDefs->Items(i);
        table.IndexDefinitions[static_cast<size_t>(firstSlot + i)] =
            EncodeIndexDefinition(ValuesOf(definition, definition.Fields()), *FFieldDefs, FTableName, this);
    }
    // Counts the secondary indexes alone: three definitions give 2 with a primary among them and 3
    // without.
    table.NumberOfIndexes = static_cast<uint8_t>(primary >= 0 ? indexCount - 1 : indexCount);
    TIndexOptions noOptions;
    // The text index has a fixed slot of its own and is encoded even when no fields are given for
    // it; it is not part of NumberOfIndexes.
    table.IndexDefinitions[TableTextIndexSlot] =
        EncodeIndexDefinition({TextIndexName, Settings.TextIndexFields, {}, noOptions, icFull, true},
                              *FFieldDefs, FTableName, this);
}

void TVELQORTable::CreateTable(const TVELQORTableSettings& Settings) {
    // With the dataset closed, WithCursor is bound to take a temporary cursor. It is left
    // unopened, since there is no table to open yet.
    CheckInactive();
    DefinitionsFromFields();
    WithCursor(
        dbfTable, false,
        [&](TDataCursor& Cursor) {
            // The temporary cursor takes over the dataset's modes, and a dataset set to read-only
            // must still be able to create its table.
            Cursor.SetReadOnly(false);
            // Numbers follow the order of the definitions, 1 for the first, and replace any they
            // had. This comes before FillCreateParams, which encodes the definitions as they
            // stand.
            for (int32_t i = 0; i < FFieldDefs->Count(); ++i)
                FFieldDefs->Items(i)->SetFieldNo(i + 1);
            TCursorCreateParams params;
            FillCreateParams(Settings, params);
            params.OverwriteExisting = false;
            params.LeaveOpen = false;
            Cursor.CreateTable(params);
        },
        true);
}

void TVELQORTable::AlterTable(const TVELQORTableSettings& Settings, bool SuppressBackups) {
    CheckInactive();
    DefinitionsFromFields();
    WithCursor(
        dbfTable, false,
        [&](TDataCursor& Cursor) {
            // The highest number is found before any is given out, so a new field cannot take one
            // in use: 1, 4, 0, 0 becomes 1, 4, 5, 6.
            int32_t highest = 0;
            for (int32_t i = 0; i < FFieldDefs->Count(); ++i)
                highest = std::max(highest, FFieldDefs->Items(i)->FieldNo());
            for (int32_t i = 0; i < FFieldDefs->Count(); ++i)
                if (FFieldDefs->Items(i)->FieldNo() == 0) FFieldDefs->Items(i)->SetFieldNo(++highest);
            TAlterTableParams params;
            FillCreateParams(Settings, params.Table);
            params.SuppressBackups = SuppressBackups;
            // The hooks live inside the work, so they are gone before WithCursor closes the
            // temporary cursor they were set on.
            TCursorEventHooks hooks(Cursor, this);
            params.SendProgress = hooks.Progress(OnAlterProgress);
            params.SendDataLost = hooks.DataLost(OnDataLost);
            Cursor.AlterTable(params);
            hooks.RaiseRefusedLoss(this, FTableName);
        },
        true);
    // The table's indexes may differ now, so the definitions are marked as out of date. The other
    // index operations here do the same.
    FIndexDefs->SetUpdated(false);
}

// ---- Indexes ----

void TVELQORTable::AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                            const std::string& DescFields, TIndexCompression Compression,
                            bool NoKeyStatistics) {
    // The index names its fields by text, and encoding them needs the table's current field
    // definitions.
    FFieldDefs->Update();
    const std::string& descFields =
        Options.Contains(ixDescending) && DescFields.empty() ? Fields : DescFields;
    // Encoded before the cursor is touched, so a definition that cannot be encoded raises while
    // the table is still as it was.
    TIndexDefinition definition = EncodeIndexDefinition(
        {Name, Fields, descFields, Options, Compression, NoKeyStatistics}, *FFieldDefs, FTableName, this);
    if (FHandle) {
        CheckBrowseMode();
        PositionChanged();
    }
    // Opening and exclusive use apply to a temporary cursor; an open dataset works on its own
    // cursor in the mode it already has.
    WithCursor(
        dbfIndexList, true,
        [&](TDataCursor& Cursor) {
            TCursorEventHooks hooks(Cursor, this);
            hooks.Progress(OnIndexProgress);
            hooks.DataLost(OnDataLost);
            if (Options.Contains(ixPrimary))
                Cursor.AddPrimaryIndex(definition, false);
            else
                Cursor.AddSecondaryIndex(definition, false);
            hooks.RaiseRefusedLoss(this, FTableName);
        },
        true);
    FIndexDefs->SetUpdated(false);
}

void TVELQORTable::DeleteIndex(const std::string& Name) {
    if (FHandle) CheckBrowseMode();
    const bool own = FHandle != nullptr;
    WithCursor(
        dbfIndexList, true, [&](TDataCursor& Cursor) { Cursor.DeleteIndex(Name); }, true);
    FIndexDefs->SetUpdated(false);
    // An open table must not stay ordered by an index that is gone; the empty name takes it back
    // to the primary order. A closed one keeps its setting.
    if (own && CompareTextCI(Name, IndexName()) == 0) SetIndexName({});
}

void TVELQORTable::DeleteAllIndexes() {
    if (FHandle) CheckBrowseMode();
    const bool own = FHandle != nullptr;
    WithCursor(
        dbfIndexList, true, [](TDataCursor& Cursor) { Cursor.DeleteAllIndexes(); }, true);
    FIndexDefs->SetUpdated(false);
    // No name is compared here: whichever index gave the order, an open table returns to the empty
    // name.
    if (own) SetIndexName({});
}

// ---- The table as a whole ----

void TVELQORTable::EmptyTable() {
    const bool own = FHandle != nullptr;
    if (own) {
        CheckBrowseMode();
        PositionChanged();
    }
    WithCursor(
        dbfTable, true, [](TDataCursor& Cursor) { Cursor.EmptyTable(); }, true);
    if (own) {
        // The rows went away beneath the dataset's buffers. Resync comes before the event, so
        // whatever listens reads the emptied table and not the old rows.
        Resync({});
        DataEvent(TDataEvent::deDataSetChange, nullptr);
    }
}

void TVELQORTable::DeleteTable() {
    CheckInactive();
    // The cursor is not opened: it serves to name the table, and the table should not be in use
    // while it is deleted.
    WithCursor(
        dbfTable, false, [](TDataCursor& Cursor) { Cursor.DeleteTable(); }, true);
}

void TVELQORTable::RenameTable(const std::string& NewTableName) {
    CheckInactive();
    std::string renamed;
    WithCursor(
        dbfTable, false,
        [&](TDataCursor& Cursor) {
            Cursor.RenameTable(NewTableName);
            // The new name is set on the cursor and read back, so the dataset takes it in the form
            // the cursor keeps.
            Cursor.SetTableName(NewTableName);
            renamed = Cursor.TableName();
        },
        true);
    // Reached after the temporary cursor is released, and not at all if the rename failed, so the
    // dataset then still names the old table.
    SetTableName(renamed);
}

void TVELQORTable::CopyTable(const std::string& NewDatabaseName, const std::string& NewTableName,
                             bool CopyData) {
    // Copying is allowed on an open table, where the engine's cursor is first brought to the
    // dataset's current record. A temporary cursor is opened here without exclusive use.
    if (FHandle) UpdateCursorPos();
    WithCursor(dbfTable, true, [&](TDataCursor& Cursor) {
        TCursorEventHooks hooks(Cursor, this);
        // The answer tells the engine whether progress should be sent for this call.
        const bool sendProgress = hooks.Progress(OnCopyProgress);
        Cursor.CopyTable(NewDatabaseName, NewTableName, true, sendProgress, CopyData);
    });
}

void TVELQORTable::OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups) {
    CheckInactive();
    WithCursor(
        dbfTable, false,
        [&](TDataCursor& Cursor) {
            TCursorEventHooks hooks(Cursor, this);
            const bool sendProgress = hooks.Progress(OnOptimizeProgress);
            Cursor.OptimizeTable(OptimizeIndexName, SuppressBackups, sendProgress);
        },
        true);
}

// Verifying and repairing are the same engine call, told apart by VerifyOnly; the handlers are
// passed in because each has its own pair.
bool TVELQORTable::RepairWithEvents(bool VerifyOnly, bool ForceIndexRebuild,
                                    const TSteppedProgressEvent& Progress, const TLogEvent& Log) {
    CheckInactive();
    return WithCursor(
        dbfTable, false,
        [&](TDataCursor& Cursor) {
            TCursorEventHooks hooks(Cursor, this);
            const bool sendProgress = hooks.SteppedProgress(Progress);
            const bool sendLog = hooks.Log(Log);
            return Cursor.RepairTable(VerifyOnly, false, sendProgress, sendLog, ForceIndexRebuild, false);
        },
        true);
}

bool TVELQORTable::VerifyTable() {
    // When the handler below runs, WithCursor has already dropped its cursor and restored the
    // flag. The error code also covers a missing table, so Exists decides: a table that is there
    // gives false, while an absent one raises again.
    try {
        return RepairWithEvents(true, false, OnVerifyProgress, OnVerifyLog);
    } catch (const EVELQOREngineError& e) {
        // The engine will not verify a table whose index file is gone (an
        // open would make a new one); such a table is damaged, and a
        // repair makes its index file again.
        if (e.ErrorCode != MissingTableFile || !Exists()) throw;
        // The engine stopped before it could log anything, so the reason is handed to the log
        // handler directly, if there is one.
        if (OnVerifyLog) OnVerifyLog(this, "Index file of table " + FTableName + " is missing");
        return false;
    }
}

bool TVELQORTable::RepairTable(bool ForceIndexRebuild) {
    return RepairWithEvents(false, ForceIndexRebuild, OnRepairProgress, OnRepairLog);
}

void TVELQORTable::UpgradeTable() {
    CheckInactive();
    WithCursor(
        dbfTable, false,
        [&](TDataCursor& Cursor) {
            TCursorEventHooks hooks(Cursor, this);
            const bool sendProgress = hooks.SteppedProgress(OnUpgradeProgress);
            const bool sendLog = hooks.Log(OnUpgradeLog);
            Cursor.UpgradeTable(sendProgress, sendLog);
        },
        true);
}

// ---- Locks and semaphores ----

void TVELQORTable::LockTable() {
    // Locks and semaphores work on the dataset's own cursor. A temporary one would be gone when
    // the call returned, with nothing left to unlock by.
    CheckActive();
    FHandle->LockTable();
}

void TVELQORTable::UnlockTable() {
    CheckActive();
    FHandle->UnlockTable();
}

bool TVELQORTable::TableIsLocked() {
    CheckActive();
    // A dataset that is active without a cursor of its own answers false instead of raising.
    return FHandle && FHandle->TableIsLocked();
}

bool TVELQORTable::RecordIsLocked() {
    CheckActive();
    if (!FHandle) return false;
    // The engine answers for the record its cursor stands on, which may not be the dataset's
    // current one until the two are brought together.
    UpdateCursorPos();
    return FHandle->RecordIsLocked();
}

bool TVELQORTable::LockSemaphore(int32_t Value) {
    CheckActive();
    return FHandle && FHandle->LockSemaphore(Value);
}

bool TVELQORTable::UnlockSemaphore(int32_t Value) {
    CheckActive();
    return FHandle && FHandle->UnlockSemaphore(Value);
}

} // namespace velqor
