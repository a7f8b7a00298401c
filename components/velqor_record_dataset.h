#pragma once
// TVELQORRecordDataSet: a dataset of exactly one record whose record buffer
// is an engine record buffer lent by the engine (a trigger's or a failing
// cached update's record). Fields read from it and, in the edit state,
// write straight into it; the old-value state reads the engine's buffer of
// the old values. The dataset owns neither buffer nor the cursor.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "components/velqor_base_dataset.h"

namespace velqor {

class TVELQORRecordDataSet : public TVELQORBaseDataSet {
  public:
    TVELQORRecordDataSet();
    ~TVELQORRecordDataSet() override;

    // What the next open or refresh shows: the record RecordNumber of
    // Cursor in RecordBuffer (its old values in OldRecordBuffer, may be
    // nullptr), with the table's stored fields when PhysicalFields, else the
    // cursor's logical ones.
    void SetRecord(TDataCursor* Cursor, int32_t RecordNumber, bool PhysicalFields, uint8_t* RecordBuffer,
                   uint8_t* OldRecordBuffer);

    bool PhysicalFields() const { return FPhysicalFields; }

    bool GetActiveRecordBuffer(TRecordBuffer& Buffer) override;
    bool GetFieldData(const TField* Field, void* Buffer) override;
    void SetFieldData(TField* Field, const void* Buffer) override;
    std::string GetBlobFieldData(const TField* Field) override;
    void CloseBlob(TField* Field) override;
    // The whole value of the BLOB field FieldNo into Buffer (grown when too
    // small; left as it was for an empty value); answers its size.
    int32_t GetBlobFieldData(int32_t FieldNo, std::vector<uint8_t>& Buffer);

    int32_t RecordID() const;
    std::string RecordHash() const;
    int32_t RecordSize() const { return GetRecordSize(); }

  protected:
    virtual void ClearFieldDefinitions();

    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FHandle != nullptr; }
    void InternalInitFieldDefs() override;
    int32_t GetRecordSize() const override;
    TRecordBuffer AllocRecordBuffer() override { return FRecordBuffer; }
    void FreeRecordBuffer(TRecordBuffer& Buffer) override { Buffer = nullptr; }
    void InternalInitRecord(TRecordBuffer) override {}
    TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
    void InternalFirst() override { FPosition = 0; }
    void InternalLast() override { FPosition = 2; }
    int32_t GetRecordCount() override { return 1; }
    int32_t GetRecNo() override { return FRecordNumber; }
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer) override { return TBookmarkFlag::bfCurrent; }
    void SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) override {}
    void GetBookmarkData(TRecordBuffer, uint8_t*) override {}
    void SetBookmarkData(TRecordBuffer, const uint8_t*) override {}
    int32_t BookmarkSize() const override { return 0; }
    void InternalGotoBookmark(const uint8_t*) override {}
    void InternalSetToRecord(TRecordBuffer) override {}
    void InternalPost() override {}
    void InternalAddRecord(TRecordBuffer, bool) override {}
    void InternalDelete() override {}
    bool GetCanModify() override { return true; }
    bool IsIndexField(const TField* Field) const override;
    void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) override;

  private:
    void GetIndexInfo();
    void ClearIndexInfo();

    bool FPhysicalFields = false;
    // 0 before the record, 1 on it, 2 after it.
    int32_t FPosition = 0;
    std::array<uint16_t, 128> FIndexFieldMap{};
    bool FCaseInsIndex = false;
    uint16_t FKeySize = 0;
    int32_t FRecordNumber = 0;
    uint8_t* FRecordBuffer = nullptr;
    uint8_t* FOldRecordBuffer = nullptr;
    int32_t FIndexFieldCount = 0;
};

} // namespace velqor
