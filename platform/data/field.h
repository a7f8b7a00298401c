#pragma once
// A field of a dataset: one class for every data type, switching on its type.
// Values move between the field and its dataset's record buffers in the
// native layouts (GetData/SetData):
//
//   ftString, ftFixedChar, ftWideString, ftGuid   Size bytes of text + a terminating 0
//   ftSmallint, ftWord, ftBoolean (0 or 1)       2-byte integer
//   ftInteger, ftAutoInc                         4-byte integer
//   ftDate                                       4-byte day number (0001-01-01 is day 1)
//   ftTime                                       4-byte milliseconds since midnight
//   ftFloat, ftCurrency                          8-byte double
//   ftDateTime                                   double: day number x 86,400,000 + milliseconds
//   ftLargeint                                   8-byte integer
//   ftBCD                                        34-byte TBcd
//   ftBytes                                      Size bytes; ftVarBytes a 2-byte length and Size bytes
//
// A text written is read up to its terminator, so its buffer may be shorter
// than the field. BLOB types keep no fixed value in the record: their bytes move through the
// dataset's BLOB calls. Reading a fixed-size value through a field allocates
// nothing.
//
// A write goes through the dataset, which checks its state, validates
// (OnValidate) and announces the change; bad text raises EDatabaseError and
// leaves the value as it was.

#include "engine/support/calendar.h"
#include "platform/data/component.h"
#include "platform/data/field_type.h"
#include "platform/data/small_set.h"
#include "platform/data/variant.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

class TDataSet;
class TField;

// Bytes of the native value of a type in a record buffer (0 for BLOB types,
// which keep their bytes apart).
int32_t NativeDataSize(TFieldType DataType, int32_t Size);

enum class TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

// Provider flags: how a provider uses the field when it writes changes.
enum TProviderFlag { pfInUpdate, pfInWhere, pfInKey, pfHidden };
using TProviderFlags = TSmallSet<TProviderFlag>;

using TFieldNotifyEvent = std::function<void(TField* Sender)>;

class TField : public TComponent {
  public:
    explicit TField(TComponent* AOwner = nullptr);
    ~TField() override;

    // The dataset the field belongs to (it joins that dataset's field list).
    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* ADataSet);

    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(std::string_view Value);
    // The record's field number (from 1) for data fields; below 1 otherwise.
    int32_t FieldNo() const { return FFieldNo; }
    void SetFieldNo(int32_t Value) { FFieldNo = Value; }
    // Position in the dataset's field list.
    int32_t Index() const;
    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind Value);
    bool IsCalculatedOrLookup() const {
        return FFieldKind == TFieldKind::fkCalculated || FFieldKind == TFieldKind::fkLookup;
    }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType Value);
    // Characters of a text, bytes of a byte field, decimals of a BCD.
    int32_t Size() const { return FSize; }
    void SetSize(int32_t Value);
    // Bytes of the native value in a record buffer (0 for BLOB types).
    int32_t DataSize() const;
    bool IsBlob() const { return IsBlobFieldType(FDataType); }
    // Offset of a calculated or lookup value in the calculated area.
    int32_t Offset() const { return FOffset; }
    void SetOffset(int32_t Value) { FOffset = Value; }

    bool Required() const { return FRequired; }
    void SetRequired(bool Value) { FRequired = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    // The label, or the field name while none is set.
    const std::string& DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(std::string_view Value) { FDisplayLabel = Value; }
    const std::string& DisplayName() const { return DisplayLabel(); }
    // A number pattern ("###,##0.00") or a date pattern ("dd/mm/yyyy").
    const std::string& DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(std::string_view Value) { FDisplayFormat = Value; }
    const std::string& Origin() const { return FOrigin; }
    void SetOrigin(std::string_view Value) { FOrigin = Value; }
    TProviderFlags ProviderFlags() const { return FProviderFlags; }
    void SetProviderFlags(TProviderFlags Value) { FProviderFlags = Value; }

    // Lookup fields: KeyFields of this dataset are searched as
    // LookupKeyFields of LookupDataSet, whose LookupResultField is the value.
    TDataSet* LookupDataSet() const { return FLookupDataSet; }
    void SetLookupDataSet(TDataSet* Value);
    const std::string& KeyFields() const { return FKeyFields; }
    void SetKeyFields(std::string_view Value) { FKeyFields = Value; }
    const std::string& LookupKeyFields() const { return FLookupKeyFields; }
    void SetLookupKeyFields(std::string_view Value) { FLookupKeyFields = Value; }
    const std::string& LookupResultField() const { return FLookupResultField; }
    void SetLookupResultField(std::string_view Value) { FLookupResultField = Value; }

    // The native value into Buffer (DataSize() bytes); false for null.
    bool GetData(void* Buffer) const;
    // Writes a native value; nullptr writes null.
    void SetData(const void* Buffer);

    bool IsNull() const;
    void Clear() { SetData(nullptr); }

    // Reads answer "", 0, 0.0, date-time 0 and False for null. A type that
    // cannot be read or written as the asked one raises EDatabaseError
    // ("Cannot access field '%s' as type %s"); so does text that does not
    // read as the field's type. An empty text written clears a non-text field.
    std::string AsString() const;
    void SetAsString(std::string_view Value);
    int32_t AsInteger() const;
    void SetAsInteger(int32_t Value);
    int64_t AsLargeInt() const;
    void SetAsLargeInt(int64_t Value);
    double AsFloat() const;
    void SetAsFloat(double Value);
    int64_t AsCurrency() const;
    void SetAsCurrency(int64_t Value);
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime Value);
    bool AsBoolean() const;
    void SetAsBoolean(bool Value);

    // Null for a null value; otherwise the variant of the field's type.
    Variant Value() const;
    void SetValue(const Variant& Value);
    // The value before the edit in progress, and the value being written.
    Variant OldValue() const;
    Variant NewValue() const;

    // The value in the display format (the value as text without one).
    std::string DisplayText() const;

    // Validates a native value about to be written (nullptr for null): the
    // OnValidate handler sees it as the field's value and may raise.
    void Validate(const void* Buffer);

    // The dataset was opened or closed.
    void Bind(bool Binding);

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;

    // Called by the dataset when the field's value changed.
    void Change();

  private:
    friend class TDataSet;

    [[noreturn]] void AccessError(const char* TypeName) const;
    [[noreturn]] void ConvertError(std::string_view Message, std::string_view Text) const;
    void CheckInactive() const;
    void SetText(std::string_view Text);
    std::string BlobText() const;

    TDataSet* FDataSet = nullptr;
    std::string FFieldName;
    int32_t FFieldNo = 0;
    TFieldKind FFieldKind = TFieldKind::fkData;
    TFieldType FDataType = ftUnknown;
    int32_t FSize = 0;
    int32_t FOffset = 0;
    bool FRequired = false;
    bool FReadOnly = false;
    bool FVisible = true;
    std::string FDisplayLabel;
    std::string FDisplayFormat;
    std::string FOrigin;
    TProviderFlags FProviderFlags{pfInUpdate, pfInWhere};
    TDataSet* FLookupDataSet = nullptr;
    std::string FKeyFields;
    std::string FLookupKeyFields;
    std::string FLookupResultField;
    // While OnValidate runs: the value being validated (nullptr for null).
    bool FValidating = false;
    const void* FValidateBuffer = nullptr;

  protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
};

// The fields of a dataset, in order.
class TFields {
  public:
    explicit TFields(TDataSet* ADataSet) : FDataSet(ADataSet) {}

    int32_t Count() const { return static_cast<int32_t>(FList.size()); }
    TField* operator[](int32_t Index) const { return FList[static_cast<size_t>(Index)]; }
    TField* Fields(int32_t Index) const { return FList[static_cast<size_t>(Index)]; }
    // Names compare without regard to case; nullptr when absent.
    TField* FindField(std::string_view Name) const;
    // The same, raising "Field '%s' not found" for the dataset.
    TField* FieldByName(std::string_view Name) const;
    // The field of a record field number, or nullptr.
    TField* FieldByNumber(int32_t FieldNo) const;
    int32_t IndexOf(const TField* Field) const;

    void Add(TField* Field);
    void Remove(TField* Field);
    // Forgets the fields without freeing them.
    void Clear() { FList.clear(); }

    auto begin() const { return FList.begin(); }
    auto end() const { return FList.end(); }

  private:
    TDataSet* FDataSet;
    std::vector<TField*> FList;
};

} // namespace velqor
