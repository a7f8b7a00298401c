#pragma once
// A dataset whose rows live in memory: opened on its field definitions with
// no rows, or filled from any open dataset by copying the structure of its
// fields and its visible rows. It navigates, edits, keeps bookmarks, locates
// and looks up like any dataset. OnFilterRecord hides the rows it refuses
// while Filtered is set and serves FindFirst/FindNext; a filter text is kept
// but has no effect here (no expression evaluator at this layer).
//
// Record buffer: the row image (per field a presence byte and the native
// value; BLOB fields a 4-byte index into the row store's values), the
// calculated fields (presence byte and value each), then an 8-byte record
// information block (int32 position hint, bookmark flag) and the 8-byte
// bookmark (the store's serial number and the row's identity).

#include "platform/data/dataset.h"
#include "platform/data/row_store.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

class TMemoryDataSet : public TDataSet {
  public:
    explicit TMemoryDataSet(TComponent* AOwner = nullptr);
    ~TMemoryDataSet() override;

    // Closes, takes one field definition per field of Source (name, type,
    // size, required), opens and copies Source's visible rows from its first;
    // Source keeps its position. Source must be open.
    void LoadFromDataSet(TDataSet* Source);

    bool GetFieldData(const TField* Field, void* Buffer) override;
    void SetFieldData(TField* Field, const void* Buffer) override;
    std::string GetBlobFieldData(const TField* Field) override;
    void SetBlobFieldData(TField* Field, std::string_view Bytes) override;
    bool GetCurrentRecord(TRecordBuffer Buffer) override;
    bool BookmarkValid(const TBookmark& Bookmark) override;
    int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
    bool Locate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
    Variant Lookup(std::string_view KeyFields, const Variant& KeyValues,
                   std::string_view ResultFields) override;
    // A change of either moves to the first row the filter lets through.
    void SetFiltered(bool Value) override;
    void SetOnFilterRecord(const TFilterRecordEvent& Value) override;

  protected:
    // The rows, for datasets built on this one.
    TRowStore& Rows() { return FRows; }
    // Appends Source's visible rows from its first, field i of Source giving
    // the value of field definition i (same types and sizes); Source keeps
    // its position.
    void AppendRowsFrom(TDataSet* Source);

    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FCursorOpen; }
    void InternalInitFieldDefs() override {}
    int32_t GetRecordSize() const override { return static_cast<int32_t>(FRecordSize); }
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& Buffer) override;
    void InternalInitRecord(TRecordBuffer Buffer) override;
    void ClearCalcFields(TRecordBuffer Buffer) override;
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    void InternalFirst() override { FCurrent = -1; }
    void InternalLast() override { FCurrent = static_cast<int64_t>(FRows.Count()); }
    int32_t GetRecordCount() override;
    int32_t GetRecNo() override;
    void InternalSetRecNo(int32_t Value) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
    void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
    void GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) override;
    void SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) override;
    int32_t BookmarkSize() const override { return 8; }
    void InternalGotoBookmark(const uint8_t* Bookmark) override;
    void InternalSetToRecord(TRecordBuffer Buffer) override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
    void InternalCancel() override { FOldValues = TOldValues::ovCurrent; }
    void InternalDelete() override;
    bool FindRecord(bool Restart, bool GoForward) override;

  private:
    // Where a data field's presence byte and value lie in the row image.
    struct TSlot {
        uint32_t Offset;
        uint32_t Size;
        bool Text;
        bool Blob;
    };
    // Which buffer the old-value state reads.
    enum class TOldValues : uint8_t { ovCurrent, ovEdit, ovInsert };

    size_t InfoOffset() const { return FRecordSize + static_cast<size_t>(CalcFieldsSize()); }
    TRecordBuffer RecordBufferForState() const;
    uint8_t* ValueAddress(TRecordBuffer Record, const TField* Field, size_t& Size) const;
    // Copies row Position into Buffer and answers whether the filter lets it through.
    bool ReadRow(size_t Position, TRecordBuffer Buffer);
    bool Accepted(TRecordBuffer Buffer);
    void FillInfo(TRecordBuffer Buffer, size_t Position);
    uint32_t RowIdOf(TRecordBuffer Buffer) const;
    bool RowPositionOf(TRecordBuffer Buffer, size_t& Position) const;
    void AddRow(TRecordBuffer Buffer, bool Append);
    // The first visible row from Start in steps of Step (+1 or -1) for which Match holds.
    template <class TMatch> bool Scan(int64_t Start, int64_t Step, TMatch Match, size_t& Position);
    bool FindKey(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options,
                 size_t& Position);
    void GoToRow(size_t Position);

    TRowStore FRows;
    std::vector<TSlot> FSlots;
    size_t FRecordSize = 0;
    size_t FBufferSize = 0;
    int64_t FCurrent = -1;
    bool FCursorOpen = false;
    TRecordBuffer FOldBuffer = nullptr;
    TOldValues FOldValues = TOldValues::ovCurrent;
};

} // namespace velqor
