#pragma once
// The base of the datasets over an engine cursor: the cursor they read,
// the record buffer their fields see in each state, and how a field
// definition of the engine becomes one of the framework.

#include <cstdint>
#include <string>

#include "components/field_definition_values.h"
#include "platform/data/dataset.h"

namespace velqor {

class TDataCursor;

class TVELQORBaseDataSet : public TDataSet {
  public:
    using TDataSet::TDataSet;

    // The engine cursor the dataset reads (nullptr while it has none).
    TDataCursor* Handle() const { return FHandle; }
    // The maker of fields of DataType; nullptr for ftUnknown.
    TFieldClass FieldClassOf(TFieldType DataType) const;

    // The engine record image the fields read and write in the current
    // state; false when there is none.
    virtual bool GetActiveRecordBuffer(TRecordBuffer& Buffer) = 0;
    // Adds a framework field definition for an engine field (nothing for
    // ftUnknown); an auto-increment field is never required.
    virtual void AddFieldDefinition(const TFieldDefinitionValues& Values);

  protected:
    // The record ID and the MD5 digest (32 upper-case hexadecimal
    // characters) in an engine record buffer's header.
    static int32_t RecordIDOf(const uint8_t* Record);
    static std::string RecordHashOf(const uint8_t* Record);
    // A BCD value is written over a zeroed destination.
    void DataConvert(const TField* Field, const void* Source, void* Dest, bool ToNative) override;

    TDataCursor* FHandle = nullptr;
};

} // namespace velqor
