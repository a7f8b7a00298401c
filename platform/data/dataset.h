#pragma once
// The dataset: a set of records seen one at a time through its fields, with
// the states, navigation, editing, bookmarks, calculated and lookup fields,
// events and data-source notices that every dataset shares. A descendant
// supplies the records through the protected hooks (record buffers, fetching,
// positioning, posting, field data).
//
// Buffers: one active record buffer (the current record, or the one being
// inserted), one the next fetch reads into, one for calculations and one
// temporary buffer for searches. A fetch that fails leaves the active record
// as it was.
//
// Navigation: First and Last make the first or last record current; Last
// sets Eof. Next on the last record, and Prior on the first, set Eof or Bof
// without moving. An empty dataset has Bof and Eof both set. Every move
// clears Bof and Eof first, so Prior after Last moves back one record.
//
// States: an operation that needs browse mode first posts a modified record
// or cancels an unmodified one. Modified turns True only by a field write.

#include "engine/support/database_error.h"
#include "platform/data/component.h"
#include "platform/data/field.h"
#include "platform/data/provider_support.h"
#include "platform/data/small_set.h"
#include "platform/data/variant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

class TDataSource;
class TFieldDefs;

enum class TDataSetState : uint8_t {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

// What the data sources and their links hear.
enum class TDataEvent : uint8_t {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
};

enum class TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum class TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
// Where a record buffer stands: on a record, before the first, after the
// last, or a record being inserted.
enum class TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum class TDataAction : uint8_t { daFail, daAbort, daRetry };
enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSmallSet<TLocateOption>;
enum TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSmallSet<TFilterOption>;
enum TResyncModeFlag { rmExact, rmCenter };
using TResyncMode = TSmallSet<TResyncModeFlag>;

using TRecordBuffer = uint8_t*;
using TBookmark = std::vector<uint8_t>;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet* DataSet, const EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;

// Makes the field objects of a dataset; the one field class serves every type.
using TFieldClass = TField* (*)(TComponent* Owner);

class TDataSet : public TComponent, public IProviderSupport {
  public:
    explicit TDataSet(TComponent* AOwner = nullptr);
    ~TDataSet() override;

    // Opening and closing.
    void Open();
    void Close();
    // Open, and done opening.
    bool Active() const { return FState != TDataSetState::dsInactive && FState != TDataSetState::dsOpening; }
    void SetActive(bool Value);
    TDataSetState State() const { return FState; }

    // Fields. Without fields of its own a dataset makes one per field
    // definition when it opens (default fields) and frees them when it
    // closes; fields made beforehand (persistent fields) stay.
    TFields& Fields() { return FFields; }
    const TFields& Fields() const { return FFields; }
    int32_t FieldCount() const { return FFields.Count(); }
    TFieldDefs& FieldDefs() { return *FFieldDefs; }
    bool DefaultFields() const { return FDefaultFields; }
    TField* FindField(std::string_view FieldName) const { return FFields.FindField(FieldName); }
    // Raises "Field '%s' not found".
    TField* FieldByName(std::string_view FieldName) const { return FFields.FieldByName(FieldName); }
    // The fields named in a list separated by ';' (each must exist).
    void GetFieldList(std::vector<TField*>& List, std::string_view FieldNames) const;
    // Values of the named fields: one name gives its value, several an array.
    Variant FieldValues(std::string_view FieldNames) const;

    // Navigation.
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int32_t MoveBy(int32_t Distance);
    bool Bof() const { return FBOF; }
    bool Eof() const { return FEOF; }
    bool IsEmpty() const;
    int32_t RecNo() { return GetRecNo(); }
    void SetRecNo(int32_t Value) { InternalSetRecNo(Value); }
    int32_t RecordCount() { return GetRecordCount(); }

    // Editing.
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void Refresh();
    void Resync(TResyncMode Mode);
    // Posts a modified record or cancels an unmodified one.
    void CheckBrowseMode();
    // Lets the data links write their pending edits into the fields.
    void UpdateRecord();
    bool Modified() const { return FModified; }
    bool CanModify() { return GetCanModify(); }

    // Bookmarks: a bookmark of a deleted record or of another dataset is not
    // valid; going to one raises EDatabaseError and leaves the position.
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& Bookmark);
    virtual bool BookmarkValid(const TBookmark& Bookmark);
    // 0 for the same position, -1 when the first comes before the second.
    virtual int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);

    // Filtering: the dataset stores these; descendants act on them.
    const std::string& Filter() const { return FFilterText; }
    virtual void SetFilter(std::string_view Value);
    bool Filtered() const { return FFiltered; }
    virtual void SetFiltered(bool Value);
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    virtual void SetFilterOptions(TFilterOptions Value);
    const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
    virtual void SetOnFilterRecord(const TFilterRecordEvent& Value);

    // Searching.
    virtual bool Locate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options);
    virtual Variant Lookup(std::string_view KeyFields, const Variant& KeyValues,
                           std::string_view ResultFields);
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool Found() const { return FFound; }

    // Data sources hear nothing while controls are disabled; enabling them
    // again tells them once what changed meanwhile.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // Calculated fields.
    bool AutoCalcFields() const { return FAutoCalcFields; }
    void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
    int32_t CalcFieldsSize() const { return FCalcFieldsSize; }

    // Field data in the native layout (see field.h) from the buffer the state
    // selects; false for null.
    virtual bool GetFieldData(const TField* Field, void* Buffer) = 0;
    virtual void SetFieldData(TField* Field, const void* Buffer) = 0;
    // BLOB values as bytes.
    virtual std::string GetBlobFieldData(const TField* Field);
    virtual void SetBlobFieldData(TField* Field, std::string_view Bytes);
    virtual void CloseBlob(TField* Field);
    // Positions the cursor on the active record and answers whether one is there.
    virtual bool GetCurrentRecord(TRecordBuffer Buffer);

    // The data source of the master this dataset follows, if any.
    virtual TDataSource* GetDataSource() const { return nullptr; }
    // Whether a chain of master sources from this dataset reaches Source.
    bool IsLinkedTo(const TDataSource* Source) const;

    // Called by the fields and the data sources.
    void DataEvent(TDataEvent Event, const void* Info);
    // A state for reading fields from another buffer; answers the state it replaced.
    TDataSetState SetTempState(TDataSetState Value);
    void RestoreState(TDataSetState Value);

    // Events.
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

    // Provider support: the answers of a dataset that runs no SQL.
    int32_t PSExecuteStatement(std::string_view SQL, TParams* Params,
                               TDataSet** ResultSet = nullptr) override;
    std::string PSGetQuoteChar() override { return "\""; }
    void PSEndTransaction(bool Commit) override;
    void PSStartTransaction() override {}
    bool PSInTransaction() override { return false; }
    bool PSIsSQLBased() override { return false; }
    bool PSIsSQLSupported() override { return false; }
    void PSReset() override;
    EUpdateError PSGetUpdateException(const std::exception& E, const EUpdateError* Prev) override;
    bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override;
    void PSSetCommandText(std::string_view) override {}
    std::string PSGetTableName() override { return {}; }
    std::string PSGetKeyFields() override { return {}; }

  protected:
    // The hooks a descendant implements or extends, by role.
    virtual void OpenCursor(bool InfoQuery);
    virtual void CloseCursor();
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalHandleException();
    virtual void InitFieldDefs();
    virtual void InternalInitFieldDefs() = 0;
    virtual int32_t GetRecordSize() const = 0;
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
    virtual void InitRecord(TRecordBuffer Buffer);
    virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
    virtual void ClearCalcFields(TRecordBuffer Buffer);
    virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
    // Fetch the next or prior record into Buffer (the buffer count is one).
    virtual TGetResult GetNextRecord(TRecordBuffer Buffer);
    virtual TGetResult GetPriorRecord(TRecordBuffer Buffer);
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual int32_t GetRecordCount();
    virtual int32_t GetRecNo();
    virtual void InternalSetRecNo(int32_t Value);
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
    virtual void GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) = 0;
    virtual void SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) = 0;
    virtual int32_t BookmarkSize() const = 0;
    virtual void InternalGotoBookmark(const uint8_t* Bookmark) = 0;
    virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;
    virtual void InternalEdit() {}
    virtual void InternalPost();
    virtual void InternalAddRecord(TRecordBuffer Buffer, bool Append) = 0;
    virtual void InternalCancel() {}
    virtual void InternalDelete() = 0;
    virtual void InternalRefresh() {}
    virtual void DoBeforeClose();
    virtual void DoBeforeDelete();
    virtual void DoOnNewRecord();
    virtual bool GetCanModify() { return true; }
    virtual bool IsIndexField(const TField* Field) const;
    virtual bool IsSequenced() { return true; }
    virtual void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value);
    virtual Variant GetStateFieldValue(TDataSetState State, const TField* Field);
    virtual void SetBlockReadSize(int32_t Value);
    virtual TFieldClass GetFieldClass(TFieldType FieldType) const;
    // Moves a value between its display form and its native form; this
    // layer's two forms are the same.
    virtual void DataConvert(const TField* Field, const void* Source, void* Dest, bool ToNative);
    virtual bool FindRecord(bool Restart, bool GoForward);

    // Fields from the field definitions, and their binding.
    virtual void CreateFields();
    virtual void DestroyFields();
    virtual void BindFields(bool Binding);

    // The Before/After hooks around the events.
    virtual void DoAfterClose();
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeScroll();
    virtual void DoAfterScroll();

    // Computes the calculated and lookup fields of Buffer.
    void GetCalcFields(TRecordBuffer Buffer);
    // The values of the named fields of Buffer (see FieldValues), read as a
    // calculation reads them.
    Variant BufferFieldValues(TRecordBuffer Buffer, std::string_view FieldNames);
    virtual void CalculateFields(TRecordBuffer Buffer);

    // Buffers for the descendant's state-dependent reads.
    TRecordBuffer ActiveBuffer() const { return FActiveBuffer; }
    TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
    TRecordBuffer TempBuffer() const { return FTempBuffer; }
    TRecordBuffer FilterBuffer() const { return FFilterBuffer; }
    // Runs Work in a passing State; Buffer (when given) is the record the
    // fields read there: the calculation buffer in dsCalcFields, the filter
    // buffer in dsFilter. The state and buffers come back however Work ends.
    // A template, so that the per-record callers (filters, calculations,
    // searches) wrap no callable on the heap.
    template <class TWork> void InTempState(TDataSetState State, TRecordBuffer Buffer, TWork&& Work) {
        const TTempState saved = EnterTempState(State, Buffer);
        try {
            Work();
        } catch (...) {
            LeaveTempState(saved);
            throw;
        }
        LeaveTempState(saved);
    }
    // Whether the active buffer holds a record (false for an empty dataset).
    bool HasActiveRecord() const { return FHasRecord; }

    void CheckActive() const;
    void CheckInactive() const;
    // Puts the descendant's cursor on the active record.
    void UpdateCursorPos();
    // Raises "Dataset not in edit or insert mode" outside those states.
    void CheckEditing() const;
    // Runs Operation; on an EDatabaseError the handler chooses to fail, abort or retry.
    void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);
    // Raises "Field '%s' must have a value" for an empty required data field.
    void CheckRequiredFields();
    // What SetFieldData does around the write itself: the state and
    // read-only checks and the validation before, the change notice after.
    void BeginFieldWrite(TField* Field, const void* Buffer);
    void EndFieldWrite(TField* Field);
    // Opening: field definitions, default fields when the dataset has none,
    // binding. Closing: unbinding, and freeing default fields.
    void OpenFields();
    void CloseFields();
    void SetModified(bool Value) { FModified = Value; }
    void SetState(TDataSetState Value);
    void SetFound(bool Value) { FFound = Value; }
    void SetDefaultFields(bool Value) { FDefaultFields = Value; }

  private:
    friend class TField;
    friend class TDataSource;

    // What InTempState puts back.
    struct TTempState {
        TDataSetState State;
        TRecordBuffer CalcBuffer;
        TRecordBuffer FilterBuffer;
    };
    TTempState EnterTempState(TDataSetState State, TRecordBuffer Buffer);
    void LeaveTempState(const TTempState& Saved);

    void AllocateBuffers();
    void FreeBuffers();
    // Reads the first record into the active buffer; no events.
    void FetchFirst();
    void BeginInsertAppend(bool Append);
    void AddDataSource(TDataSource* Source);
    void RemoveDataSource(TDataSource* Source);
    void NotifyDataSources(TDataEvent Event, const void* Info);
    static void Fire(const TDataSetNotifyEvent& Event, TDataSet* Sender) {
        if (Event) Event(Sender);
    }

    TDataSetState FState = TDataSetState::dsInactive;
    TFields FFields;
    std::unique_ptr<TFieldDefs> FFieldDefs;
    bool FDefaultFields = false;
    bool FBOF = true;
    bool FEOF = true;
    bool FHasRecord = false;
    bool FModified = false;
    bool FFound = false;
    bool FAutoCalcFields = true;
    bool FFiltered = false;
    std::string FFilterText;
    TFilterOptions FFilterOptions;
    TFilterRecordEvent FOnFilterRecord;
    int32_t FCalcFieldsSize = 0;
    bool FHasCalcFields = false;
    int32_t FBlockReadSize = 0;
    int32_t FDisableCount = 0;
    TDataSetState FDisableState = TDataSetState::dsInactive;
    bool FHeldDataEvent = false;
    // Closed while controls were disabled: its fields may be new ones now.
    bool FClosedWhileDisabled = false;
    TRecordBuffer FActiveBuffer = nullptr;
    TRecordBuffer FFetchBuffer = nullptr;
    TRecordBuffer FCalcBuffer = nullptr;
    TRecordBuffer FTempBuffer = nullptr;
    TRecordBuffer FFilterBuffer = nullptr;
    std::vector<TDataSource*> FDataSources;
};

} // namespace velqor
