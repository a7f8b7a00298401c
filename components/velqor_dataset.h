#pragma once
// TVELQORDataSet: a dataset over one engine cursor. The framework's record
// buffers hold the engine's record image itself, so that fields read and
// write their values in place through the cursor's record layout; the
// dataset maps navigation, bookmarks and edits onto cursor calls and reads
// the index in use. Its descendants make the cursor (CreateHandle).
//
// Record buffer: the engine record image (RecordSize bytes), the
// calculated fields (a presence byte and the value each), an 8-byte
// information block (int32 record number, bookmark flag), then the
// bookmark. The bookmark area is as large as the largest bookmark, so that
// switching the index keeps the buffers.
//
// Key buffers (used by the table): six of RecordSize + 8 bytes: Modified
// (byte 0), FieldCount (int32 at 4), then a record image holding the key
// values. 0 is the lookup key, 1 and 2 the range being edited, 3 and 4 the
// range in effect, 5 a save slot while a key is edited.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/velqor_base_dataset.h"
#include "components/velqor_events.h"
#include "platform/data/provider_support.h"

namespace velqor {

class TCursorEventHooks;

enum TFilterOptimizeLevel : uint8_t { foNone, foPartial, foFull };

// Applies one change of a provider itself: setting UpdateAction to
// uaApplied tells the provider it needs to write nothing.
using TUpdateRecordEvent =
    std::function<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;

class TVELQORDataSet : public TVELQORBaseDataSet {
  public:
    static constexpr int32_t KeyBufferCount = 6;
    static constexpr int32_t KeyBufferHead = 8;
    enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
    // FIndexFieldMap entries of the record ID and record hash pseudo-fields.
    static constexpr uint16_t RecordIDFieldNo = 65535;
    static constexpr uint16_t RecordHashFieldNo = 65534;

    explicit TVELQORDataSet(TComponent* AOwner = nullptr);
    ~TVELQORDataSet() override;

    bool GetActiveRecordBuffer(TRecordBuffer& Buffer) override;

    bool GetFieldData(const TField* Field, void* Buffer) override;
    void SetFieldData(TField* Field, const void* Buffer) override;
    std::string GetBlobFieldData(const TField* Field) override;
    void SetBlobFieldData(TField* Field, std::string_view Bytes) override;
    void CloseBlob(TField* Field) override;
    bool GetCurrentRecord(TRecordBuffer Buffer) override;
    int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
    bool BookmarkValid(const TBookmark& Bookmark) override;

    // Writes an exclusive table's buffers outside a transaction, then asks
    // the system to write its files.
    void FlushBuffers();
    // The engine record ID and MD5 digest (32 upper-case hexadecimal
    // characters) of the current record.
    int32_t RecordID();
    void SetRecordID(int32_t Value);
    std::string RecordHash();
    TFilterOptimizeLevel FilterOptimizeLevel();
    // The cursor's visible records (0 without a cursor).
    virtual int32_t FilterRecordCount();
    uint16_t KeySize() const { return FKeySize; }

    bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
    void SetAutoDisplayLabels(bool Value);
    bool CopyOnAppend() const { return FCopyOnAppend; }
    void SetCopyOnAppend(bool Value) { FCopyOnAppend = Value; }
    int32_t RemoteReadSize() const { return FRemoteReadSize; }
    void SetRemoteReadSize(int32_t Value);
    int32_t LocalReadSize() const { return FLocalReadSize; }
    void SetLocalReadSize(int32_t Value);

    // ---- Filters, searches, callbacks, streams and cached updates ----
    // Filter and OnFilterRecord are engine filters on the cursor, built only
    // while the dataset is open and filtered (or a search needs them).
    void SetFilter(std::string_view Value) override;
    void SetFilterOptions(TFilterOptions Value) override;
    void SetFiltered(bool Value) override;
    void SetOnFilterRecord(const TFilterRecordEvent& Value) override;
    // Seconds the engine took to build the filters in effect.
    double FilterExecutionTime() const { return FFilterExecutionTime; }
    // KeyFields: names separated by ';', at most 128, no BLOB field.
    bool Locate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
    // The value of ResultFields of the record found; null when none. The
    // position does not move.
    Variant Lookup(std::string_view KeyFields, const Variant& KeyValues,
                   std::string_view ResultFields) override;

    // Delimited text and table streams, run on the dataset's cursor (or
    // the cursor StreamCursor gives). A field list of names (nullptr: every
    // field) chooses the columns; an import skips a name the table lacks,
    // an export raises for it.
    void ImportTable(const std::string& FileToImport, char Delimiter = ',', bool ReadHeaders = false,
                     const std::vector<std::string>* FieldsToImport = nullptr,
                     const std::string& DateFormat = "yyyy-mm-dd", const std::string& TimeFormat = "hh:nn:ss",
                     char DecSeparator = '.');
    void ExportTable(const std::string& ExportToFile, char Delimiter = ',', bool WriteHeaders = false,
                     const std::vector<std::string>* FieldsToExport = nullptr,
                     const std::string& DateFormat = "yyyy-mm-dd", const std::string& TimeFormat = "hh:nn:ss",
                     char DecSeparator = '.');
    // The whole of Stream is appended to the table's records.
    void LoadFromStream(const std::vector<uint8_t>& Stream);
    // Stream becomes the visible records.
    void SaveToStream(std::vector<uint8_t>& Stream);

    // Changes go to a private copy of the records until applied (written to
    // the table, each failure offered to OnCachedUpdateError) or cancelled;
    // either way the filters and range in effect before come back.
    void BeginCachedUpdates();
    void ApplyCachedUpdates();
    void CancelCachedUpdates();
    bool CachingUpdates() const { return FCachingUpdates; }

    TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
    TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
    TProgressEvent OnIndexProgress, OnCopyProgress, OnOptimizeProgress, OnAlterProgress;
    TProgressEvent OnImportProgress, OnExportProgress, OnLoadFromStreamProgress, OnSaveToStreamProgress;
    TDataLostEvent OnDataLost;
    TCachedUpdateErrorEvent OnCachedUpdateError;

    // --- Provider support (velqor_provider_support.cpp) ---
    bool PSIsSQLSupported() override { return true; }
    // The framework's reset, then the cursor rereads its table.
    void PSReset() override;
    // An engine error becomes an update error with its message and code.
    EUpdateError PSGetUpdateException(const std::exception& E, const EUpdateError* Prev) override;
    // Asks OnUpdateRecord, when assigned, with the delta; applied when
    // the handler answers uaApplied.
    bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override;
    TUpdateRecordEvent OnUpdateRecord;

  protected:
    // ---- Filters, searches, streams and cached updates ----
    // Runs Work on the cursor the stream and text operations use: here the
    // open dataset's own.
    virtual void WithStreamCursor(const std::function<void(TDataCursor& Cursor)>& Work);
    bool FindRecord(bool Restart, bool GoForward) override;
    // Shows the record a search put the cursor on; false when the cursor
    // has no current record after all.
    bool ResyncFound();
    bool LocateRecord(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options);
    // The filters take effect without filtering the view (a search).
    void SetInternalFiltered(bool Value);
    void ActivateFilters();
    void DeactivateFilters();
    // Puts the filter state and the key buffers aside and clears them
    // without engine calls; ClearFilterState drops the filters and the
    // range through their setters; RestoreFilterState brings back what was
    // put aside, the range to be applied again.
    virtual void SaveFilterState();
    virtual void ClearFilterState();
    virtual void RestoreFilterState();
    // Cancels the range in effect (tables).
    virtual void CancelRangeForFilterState() {}

    // The cursor the dataset opens on (nullptr: none here).
    virtual TDataCursor* CreateHandle() { return nullptr; }
    virtual void DestroyHandle();
    virtual void ClearFieldDefinitions();
    // The framework's definitions from Cursor's fields that are not hidden.
    void ReadFieldDefinitions(TDataCursor& Cursor);
    // After the cursor is open and the buffers laid out.
    virtual void PrepareCursor() {}
    virtual void SetDisplayLabels();
    virtual void SetFieldOrigins();
    void GetIndexInfo();
    // Orders the rows by the index of that name (empty: the primary).
    void SwitchToIndex(const std::string& IndexName);
    // Resets a range in effect and clears the range key buffers; answers
    // whether there was one.
    bool ResetRangeInternal();

    void OpenCursor(bool InfoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FHandle != nullptr; }
    void InternalInitFieldDefs() override;
    int32_t GetRecordSize() const override { return FRecordSize; }
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& Buffer) override;
    void InitRecord(TRecordBuffer Buffer) override;
    void InternalInitRecord(TRecordBuffer Buffer) override;
    void ClearCalcFields(TRecordBuffer Buffer) override;
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    void InternalFirst() override;
    void InternalLast() override;
    int32_t GetRecordCount() override;
    int32_t GetRecNo() override;
    void InternalSetRecNo(int32_t Value) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
    void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
    void GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) override;
    void SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) override;
    int32_t BookmarkSize() const override { return FBookmarkSize; }
    void InternalGotoBookmark(const uint8_t* Bookmark) override;
    void InternalSetToRecord(TRecordBuffer Buffer) override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
    void InternalCancel() override;
    void InternalDelete() override;
    void InternalRefresh() override;
    void DoBeforeDelete() override;
    void DoOnNewRecord() override;
    bool GetCanModify() override { return FCanModify; }
    bool IsIndexField(const TField* Field) const override;
    bool IsSequenced() override;
    void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) override;
    void SetBlockReadSize(int32_t Value) override;

    // The cursor left the record it last read (a search, a range, a
    // bookmark, a change): the next move puts it back first.
    void PositionChanged() { FCursorSlot = 0; }
    // Key buffer access. Only tables' keys and ranges and the filter state
    // put aside use them, so each is made, cleared, on first use.
    uint8_t* KeyBuffer(int32_t Index);
    uint8_t* KeyRecord(int32_t Index) { return KeyBuffer(Index) + KeyBufferHead; }
    static bool KeyModified(const uint8_t* Key) { return Key[0] != 0; }
    static int32_t KeyFieldCountOf(const uint8_t* Key);
    static void PutKeyFieldCount(uint8_t* Key, int32_t Count);
    // Zero-fills a key buffer and clears its record image.
    void ClearKeyBuffer(int32_t Index);
    void CopyKeyBuffer(int32_t From, int32_t To);
    size_t KeyBufferSize() const { return static_cast<size_t>(FRecordSize) + KeyBufferHead; }

    std::array<uint16_t, 128> FIndexFieldMap{};
    int32_t FIndexFieldCount = 0;
    bool FCaseInsIndex = false;
    uint16_t FKeySize = 0;
    // The key buffer being edited (its head), or nullptr.
    uint8_t* FKeyBuffer = nullptr;

  private:
    uint8_t* InfoOf(TRecordBuffer Buffer) const { return Buffer + FRecInfoOfs; }
    int32_t RecordNumberOf(TRecordBuffer Buffer) const;
    void SetRecordNumberOf(TRecordBuffer Buffer, int32_t Value) const;
    void ComputeLayout();
    // The record a calculated or lookup field's slot lies in; nullptr when
    // the state reads none.
    TRecordBuffer CalcFieldBuffer();
    void FreeKeyBuffers();
    void NotifyExpressionFields();

    int32_t FRecordSize = 0;
    int32_t FBookmarkSize = 0;
    int32_t FRecInfoOfs = 0;
    int32_t FBookmarkOfs = 0;
    int32_t FRecBufSize = 0;
    bool FCanModify = false;
    bool FAutoDisplayLabels = false;
    bool FCopyOnAppend = false;
    int32_t FRemoteReadSize = 1;
    int32_t FLocalReadSize = 1;
    // The slot of the record the cursor last read into a buffer; 0 when it
    // has moved since.
    int32_t FCursorSlot = 0;
    std::vector<uint8_t> FOldRecordBuffer;
    std::array<std::vector<uint8_t>, KeyBufferCount> FKeyBuffers;
    std::array<std::vector<uint8_t>, KeyBufferCount> FSaveKeyBuffers;

    // ---- Filters, searches, callbacks, streams and cached updates ----
    static bool FilterRecordBridge(void* ClientData, TDataCursor& Cursor, int32_t RecordSize,
                                   const uint8_t* RecordBuffer, int32_t RecordNum);
    static bool CacheErrorBridge(void* ClientData, int32_t RecordNumber, uint16_t RecordSize,
                                 uint8_t* RecordBuffer, uint8_t* OldRecordBuffer, const std::exception& E,
                                 uint8_t OperationType, bool Retrying, uint8_t& Response);
    int32_t AddExprFilter(std::string_view Text, TFilterOptions Options);
    // The filter text and options set; an open, filtered dataset gets the
    // new filter and moves to its first record.
    void ChangeExprFilter(std::string_view Text, TFilterOptions Options);
    int32_t AddFuncFilter();
    // Drops the filter of Handle and puts NewHandle there, active when the
    // dataset is filtered.
    void ReplaceFilter(int32_t& Handle, int32_t NewHandle);
    // Runs Work on the stream cursor, its hooks released afterwards; an
    // open dataset then finds its record again (and resynchronises).
    void RunStreamOperation(bool Resynchronise,
                            const std::function<void(TDataCursor& Cursor, TCursorEventHooks& Hooks)>& Work);
    // The real cursor back in place of the cached copy.
    void EndCachedUpdates();

    // The key fields of the last Locate or Lookup, kept for their storage.
    std::vector<TField*> FLocateFields;
    int32_t FExprFilter = 0;
    int32_t FFuncFilter = 0;
    bool FInternalFiltered = false;
    double FFilterExecutionTime = 0;
    bool FSaveFiltered = false;
    bool FSaveInternalFiltered = false;
    std::string FSaveFilterText;
    TFilterOptions FSaveFilterOptions;
    int32_t FSaveExprFilter = 0;
    int32_t FSaveFuncFilter = 0;
    double FSaveFilterExecutionTime = 0;
    TFilterRecordEvent FSaveOnFilterRecord;
    bool FCachingUpdates = false;
    // The real cursor while the dataset reads the cached copy.
    TDataCursor* FCachedHandle = nullptr;
    std::unique_ptr<TVELQORRecord> FCacheCallbackRecordObject;
};

} // namespace velqor
