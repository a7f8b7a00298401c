#pragma once
// TVELQORTable: the dataset over one table of a database. It opens an
// engine cursor on the table by name, keeps the table's field and index
// definitions, orders the rows by an index (by name or by its fields),
// finds records by key, restricts the rows to a key range and follows a
// master dataset through its data source.
//
// Operations that may run on a closed table use a temporary cursor, freed
// whatever happens, and hold the database through a reference flag only
// while they run.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/dataset_cursor_events.h"
#include "components/velqor_db_dataset.h"
#include "components/velqor_field_defs.h"
#include "components/velqor_index_defs.h"
#include "engine/storage/table_settings.h"
#include "platform/data/master_data_link.h"

namespace velqor {

struct TCursorCreateParams;

// The settings of a table being created or altered, with the component's
// defaults, and its text index given as texts.
struct TVELQORTableSettings : TTableSettings {
    TVELQORTableSettings() {
        IndexPageSize = 4096;
        BlobBlockSize = 512;
    }
    // The text index's fields, separated by ';'.
    std::string TextIndexFields;
    // None: the engine's default stop words.
    std::optional<std::vector<std::string>> TextIndexStopWords;
    // Empty: the engine's defaults.
    std::string TextIndexSpaceChars;
    std::string TextIndexIncludeChars;
};

class TVELQORTable : public TVELQORDBDataSet {
  public:
    explicit TVELQORTable(TComponent* AOwner = nullptr);
    ~TVELQORTable() override;

    static std::string EngineVersion();

    const std::string& TableName() const { return FTableName; }
    // A path to a table splits: its folder becomes DatabaseName.
    void SetTableName(const std::string& Value);
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    bool StoreDefs() const { return FStoreDefs; }
    void SetStoreDefs(bool Value) { FStoreDefs = Value; }

    // The table's own definitions (the framework's are TDataSet::FieldDefs).
    TVELQORFieldDefs& FieldDefs() { return *FFieldDefs; }
    TVELQORIndexDefs& IndexDefs() { return *FIndexDefs; }

    // The ordering index by name (empty: the primary) or by its fields.
    std::string IndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
    void SetIndexName(const std::string& Value) { SetIndex(Value, false); }
    std::string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::string(); }
    void SetIndexFieldNames(const std::string& Value) { SetIndex(Value, !Value.empty()); }
    std::vector<std::string> GetIndexNames();
    int32_t IndexFieldCount() const { return FIndexFieldCount; }
    // The field of the current index's Index-th key field.
    TField* IndexFields(int32_t Index);
    void SetIndexFields(int32_t Index, TField* Value);

    // Open, or present in the database.
    bool Exists();

    // Key editing: the lookup key (SetKey, EditKey) and the range ends.
    // Set forms clear the key first. Post keeps the values written, Cancel
    // restores the key as it was.
    void SetKey() { BeginKeyEdit(kiLookup, true); }
    void EditKey() { BeginKeyEdit(kiLookup, false); }
    void SetRangeStart() { BeginKeyEdit(kiRangeStart, true); }
    void SetRangeEnd() { BeginKeyEdit(kiRangeEnd, true); }
    void EditRangeStart() { BeginKeyEdit(kiRangeStart, false); }
    void EditRangeEnd() { BeginKeyEdit(kiRangeEnd, false); }
    void Post();
    void Cancel();
    // Key fields the search uses; only while a key is edited.
    int32_t KeyFieldCount();
    void SetKeyFieldCount(int32_t Value);

    bool FindKey(const std::vector<Variant>& KeyValues);
    void FindNearest(const std::vector<Variant>& KeyValues);
    bool GotoKey();
    void GotoNearest();
    void SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues);
    void ApplyRange();
    void CancelRange();
    bool Ranged() const;

    TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
    void SetMasterSource(TDataSource* Value) { FMasterLink.SetDataSource(Value); }
    std::string MasterFields() const { return FMasterLink.FieldNames(); }
    void SetMasterFields(const std::string& Value) { FMasterLink.SetFieldNames(Value); }
    TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }

    // Moves to the record current in Table, an open table of the same file.
    void GotoCurrent(TVELQORTable& Table);

    // The table's settings, open or closed.
    int32_t IndexPageSize();
    int32_t BlobBlockSize();
    std::string VersionNum();
    uint16_t UserMajorVersion();
    uint16_t UserMinorVersion();
    int32_t LocaleID();
    std::string Description();
    double LastUpdated();
    int32_t LastAutoIncValue();
    bool Encrypted();
    std::string Password();
    // Of an open table.
    int32_t PhysicalRecordCount();
    int64_t TableSize();
    std::string FullTableName();

    // ---- Table maintenance (velqor_table_maintenance.cpp) ----
    // Structure operations build the engine's definitions from FieldDefs
    // and IndexDefs (when FieldDefs is empty, from the fields, else from
    // the framework's definitions). Operations that need a closed table
    // raise "Cannot perform this operation on an open dataset" on an open
    // one; those that need an open one raise the closed-dataset error.
    // The others work on the table's own cursor when it is open, else on
    // a temporary one; cursors, flags and callbacks are given back however
    // an operation ends.

    // A definition with ixPrimary is moved first; a second one raises
    // "Only one primary index allowed per table". Without one, the table
    // gets the automatic primary index.
    void CreateTable(const TVELQORTableSettings& Settings = {});
    // Existing fields keep their FieldNo; new ones (FieldNo 0) get the
    // numbers after the highest, written back into FieldDefs.
    void AlterTable(const TVELQORTableSettings& Settings, bool SuppressBackups = false);
    // With ixDescending and no DescFields, every key field is descending.
    void AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                  const std::string& DescFields = {}, TIndexCompression Compression = icNone,
                  bool NoKeyStatistics = false);
    void DeleteIndex(const std::string& Name);
    void DeleteAllIndexes();
    void EmptyTable();
    void DeleteTable();
    void RenameTable(const std::string& NewTableName);
    void CopyTable(const std::string& NewDatabaseName, const std::string& NewTableName, bool CopyData = true);
    void OptimizeTable(const std::string& OptimizeIndexName = {}, bool SuppressBackups = false);
    // The engine's verdict: true when nothing is wrong (or was mended).
    bool VerifyTable();
    bool RepairTable(bool ForceIndexRebuild = false);
    void UpgradeTable();
    void LockTable();
    void UnlockTable();
    bool TableIsLocked();
    bool RecordIsLocked();
    bool LockSemaphore(int32_t Value);
    bool UnlockSemaphore(int32_t Value);

    // --- Provider support (velqor_provider_support.cpp) ---
    // The framework's answer, else the fields of the first unique index
    // whose fields all are fields of the dataset.
    std::string PSGetKeyFields() override;
    std::string PSGetTableName() override { return FTableName; }
    // A non-empty text names the table.
    void PSSetCommandText(std::string_view CommandText) override;

  protected:
    TDataCursor* CreateHandle() override;
    void PrepareCursor() override;
    bool GetCanModify() override;
    void InternalInitFieldDefs() override;
    void ClearFieldDefinitions() override;
    void AddFieldDefinition(const TFieldDefinitionValues& Values) override;
    void DoOnNewRecord() override;
    void SetFieldData(TField* Field, const void* Buffer) override;

    // ---- Streams and the filter state ----
    // A closed table runs the stream and text operations on a temporary
    // shared cursor.
    void WithStreamCursor(const std::function<void(TDataCursor& Cursor)>& Work) override;
    // The master link is put aside and brought back with the filters; the
    // range comes back applied.
    void SaveFilterState() override;
    void RestoreFilterState() override;
    void CancelRangeForFilterState() override { CancelRange(); }

  private:
    TDataSource* FSaveMasterSource = nullptr;
    std::string FSaveMasterFields;

    TDataCursor* OpenTableCursor();
    // A cursor on the table with its name and modes, opened when Open.
    std::unique_ptr<TDataCursor> OpenTemporaryCursor(bool Open, bool Exclusive);
    // Runs Work on the dataset's cursor or, without one, on a temporary
    // cursor (opened when Open, exclusive when Exclusive), holding Flag
    // meanwhile; the temporary cursor is closed and the flag given back
    // however Work ends.
    template <class TWork> auto WithCursor(int32_t Flag, bool Open, TWork Work, bool Exclusive = false);
    void ReadIndexDefs();
    void SetIndex(const std::string& Value, bool FieldsIndex);
    std::string ResolveIndexName(const std::string& Value, bool FieldsIndex);
    void BeginKeyEdit(int32_t Index, bool Clear);
    void SetKeyFields(int32_t Index, const std::vector<Variant>& Values);
    void SetRangeFromMaster();
    bool ApplyRangeInternal();
    void ApplyMasterRange();
    bool MasterActive() const { return FMasterLink.Active() && !FMasterLink.Fields().empty(); }
    void MasterChanged();
    // The key of a key buffer's record image for the current index.
    const uint8_t* KeyValuesOf(int32_t Index, std::vector<uint8_t>& Key);
    // Table maintenance helpers.
    void DefinitionsFromFields();
    void FillCreateParams(const TVELQORTableSettings& Settings, TCursorCreateParams& Params);
    bool RepairWithEvents(bool VerifyOnly, bool ForceIndexRebuild, const TSteppedProgressEvent& Progress,
                          const TLogEvent& Log);

    std::unique_ptr<TVELQORFieldDefs> FFieldDefs;
    std::unique_ptr<TVELQORIndexDefs> FIndexDefs;
    TMasterDataLink FMasterLink;
    bool FStoreDefs = false;
    bool FAddingTableDef = false;
    bool FClearingTableDef = false;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FFieldsIndex = false;
    std::string FTableName;
    std::string FIndexName;
    // Key images for searches and ranges, sized once.
    std::vector<uint8_t> FFindKey;
    std::vector<uint8_t> FRangeStartKey;
    std::vector<uint8_t> FRangeEndKey;
};

} // namespace velqor
