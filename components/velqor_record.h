#pragma once
// TVELQORRecord: the record that trigger, error and cached-update events
// receive. It shows one engine record buffer through fields: a handler
// reads values with FieldByName and, while the record is being edited,
// changes them; the changes land in the engine's buffer, which the engine
// then stores.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/velqor_record_dataset.h"

namespace velqor {

class TVELQORRecord {
  public:
    TVELQORRecord();
    ~TVELQORRecord();
    TVELQORRecord(const TVELQORRecord&) = delete;
    TVELQORRecord& operator=(const TVELQORRecord&) = delete;

    // Shows RecordBuffer (and its old values) of Cursor's record
    // RecordNumber: opens the record dataset the first time, refreshes it
    // afterwards.
    void Bind(TDataCursor* Cursor, int32_t RecordNumber, bool PhysicalFields, uint8_t* RecordBuffer,
              uint8_t* OldRecordBuffer);
    void BeginEdit();
    // Posts a modified record, cancels an unmodified one; the values are in
    // the engine's buffer already.
    void EndEdit();
    bool IsEditing() const;

    TField* FieldByName(std::string_view FieldName) const { return FRecordDataSet->FieldByName(FieldName); }
    TField* FindField(std::string_view FieldName) const { return FRecordDataSet->FindField(FieldName); }
    void GetFieldNames(std::vector<std::string>& List) const;
    Variant GetFieldValue(std::string_view FieldName) const;
    void SetFieldValue(std::string_view FieldName, const Variant& Value);
    int32_t GetBlobFieldData(int32_t FieldNo, std::vector<uint8_t>& Buffer) {
        return FRecordDataSet->GetBlobFieldData(FieldNo, Buffer);
    }

    int32_t FieldCount() const { return FRecordDataSet->FieldCount(); }
    TFields& Fields() { return FRecordDataSet->Fields(); }
    bool Modified() const { return FRecordDataSet->Modified(); }
    int32_t RecNo() { return FRecordDataSet->RecNo(); }
    int32_t RecordID() const { return FRecordDataSet->RecordID(); }
    std::string RecordHash() const { return FRecordDataSet->RecordHash(); }
    int32_t RecordSize() const { return FRecordDataSet->RecordSize(); }
    TVELQORRecordDataSet& RecordDataSet() { return *FRecordDataSet; }

  private:
    std::unique_ptr<TVELQORRecordDataSet> FRecordDataSet;
};

} // namespace velqor
