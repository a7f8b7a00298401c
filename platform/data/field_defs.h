#pragma once
// Field definitions: what a dataset knows of each of its columns before any
// field object exists (name, number, type, size, attributes).

#include "platform/data/def_collection.h"
#include "platform/data/field_type.h"
#include "platform/data/small_set.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velqor {

enum TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TSmallSet<TFieldAttribute>;

class TFieldDefs;

class TFieldDef : public TNamedItem {
  public:
    explicit TFieldDef(TFieldDefs* Owner);

    int32_t FieldNo() const { return FFieldNo; }
    void SetFieldNo(int32_t Value) { FFieldNo = Value; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType Value);
    // Characters of a string, bytes of a bytes field, decimals of a BCD
    // field; 0 for the other types.
    int32_t Size() const { return FSize; }
    void SetSize(int32_t Value);
    int32_t Precision() const { return FPrecision; }
    void SetPrecision(int32_t Value);
    TFieldAttributes Attributes() const { return FAttributes; }
    void SetAttributes(TFieldAttributes Value);
    bool Required() const { return FAttributes.Contains(faRequired); }
    void SetRequired(bool Value);
    // A calculated field whose value the dataset keeps in its rows.
    bool InternalCalcField() const { return FInternalCalcField; }
    void SetInternalCalcField(bool Value);

    // Name, number, type, size, precision, attributes and the internal
    // calculation flag of Source.
    void Assign(const TFieldDef& Source);

  private:
    int32_t FFieldNo = 0;
    TFieldType FDataType = ftUnknown;
    int32_t FSize = 0;
    int32_t FPrecision = 0;
    TFieldAttributes FAttributes;
    bool FInternalCalcField = false;
};

class TFieldDefs : public TDefCollection {
  public:
    using TDefCollection::TDefCollection;

    TFieldDef* Items(int32_t Index) const { return static_cast<TFieldDef*>(Item(Index)); }
    TFieldDef* operator[](int32_t Index) const { return Items(Index); }
    TFieldDef* AddFieldDef();
    // A new definition; field number = its position (from 1). An empty name
    // raises "Field name missing", a name in use "Duplicate field name '%s'".
    TFieldDef* Add(std::string_view Name, TFieldType DataType, int32_t Size = 0, bool Required = false);
    // The definition of that name; none raises "Field '%s' not found".
    TFieldDef* Find(std::string_view Name) const;
    // Every definition of Source, replacing these.
    void Assign(const TFieldDefs& Source);
};

} // namespace velqor
