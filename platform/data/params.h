#pragma once
// Parameters of a statement or a stored procedure: a collection of named,
// typed values. Several parameters may carry the same name (a statement that
// names one twice); ParamByName finds the first.

#include "platform/data/collection.h"
#include "platform/data/field_type.h"
#include "platform/data/variant.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velqor {

class TComponent;
class TParams;

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam : public TNamedItem {
  public:
    explicit TParam(TParams* Owner);
    TParam(TParams* Owner, TParamType ParamType);

    TParamType ParamType() const { return FParamType; }
    void SetParamType(TParamType Value) { FParamType = Value; }
    TFieldType DataType() const { return FDataType; }
    // Changing the type clears the value.
    void SetDataType(TFieldType Value);

    // The value; unassigned after creation.
    const Variant& Value() const { return FValue; }
    // Bound := the value is assigned; a parameter without a type takes the
    // type of the value: ftSmallint, ftInteger, ftLargeint, ftWord, ftFloat,
    // ftBCD (currency), ftDateTime, ftBoolean, ftString; ftUnknown for the
    // others.
    void SetValue(const Variant& Value);
    // The value was set.
    bool Bound() const { return FBound; }
    void SetBound(bool Value) { FBound = Value; }
    // Null or unassigned.
    bool IsNull() const { return FValue.IsEmptyOrNull(); }
    // Null: the value unassigned (the type and binding stay).
    void Clear();

    // Typed setters: each sets DataType, then the value.
    void SetAsBoolean(bool Value);
    void SetAsFloat(double Value);
    void SetAsCurrency(int64_t Value);
    void SetAsBCD(int64_t Value);
    void SetAsInteger(int32_t Value);
    void SetAsSmallInt(int32_t Value);
    void SetAsWord(int32_t Value);
    void SetAsLargeInt(int64_t Value);
    void SetAsString(std::string_view Value);
    void SetAsMemo(std::string_view Value);
    void SetAsBlob(std::string_view Value);
    void SetAsDate(TDateTime Value);
    void SetAsTime(TDateTime Value);
    void SetAsDateTime(TDateTime Value);
    // The text as the value, the type unchanged.
    void SetText(std::string_view Value);

    // Typed getters: False, 0 or "" for a null parameter, else the value
    // converted (EVariantError when it does not convert). AsString and Text
    // of an ftBoolean parameter are "True" or "False".
    bool AsBoolean() const;
    double AsFloat() const;
    int64_t AsCurrency() const;
    int64_t AsBCD() const { return AsCurrency(); }
    int32_t AsInteger() const;
    int32_t AsSmallInt() const { return AsInteger(); }
    int32_t AsWord() const { return AsInteger(); }
    int64_t AsLargeInt() const;
    std::string AsString() const;
    std::string AsMemo() const { return AsString(); }
    std::string AsBlob() const { return AsString(); }
    TDateTime AsDate() const { return AsDateTime(); }
    TDateTime AsTime() const { return AsDateTime(); }
    TDateTime AsDateTime() const;
    std::string Text() const { return AsString(); }

    // Type, kind, value, bound and name of Source.
    void Assign(const TParam& Source);
    // The name, or the default item name.
    std::string DisplayName() const override;

  private:
    TParamType FParamType = ptUnknown;
    TFieldType FDataType = ftUnknown;
    Variant FValue;
    bool FBound = false;
};

class TParams : public TCollection {
  public:
    explicit TParams(TComponent* Owner = nullptr) : FOwner(Owner) {}

    TComponent* Owner() const { return FOwner; }
    TParam* Items(int32_t Index) const { return static_cast<TParam*>(Item(Index)); }
    TParam* operator[](int32_t Index) const { return Items(Index); }

    TParam* AddParam();
    TParam* CreateParam(TFieldType FldType, std::string_view ParamName, TParamType ParamType = ptInput);
    // The first parameter of that name (ASCII case ignored), or nullptr.
    TParam* FindParam(std::string_view Value) const;
    // The same; none raises "Parameter '%s' not found" for the owner.
    TParam* ParamByName(std::string_view Value) const;

    // A name list separated by ';' gives an array of the values in list
    // order; a single name the value.
    Variant ParamValues(std::string_view ParamName) const;
    // A name list takes the elements of an array in order; a single name the
    // value.
    void SetParamValues(std::string_view ParamName, const Variant& Value);

    // Each parameter of Source assigns itself to the one here of the same
    // name; none are added or removed.
    void AssignValues(const TParams& Source);
    // All of Source's parameters, replacing these.
    void Assign(const TParams& Source);
    // Same count, and pairwise the same name, type, value, nullness and
    // binding.
    bool IsEqual(const TParams& Other) const;

  private:
    TComponent* FOwner;
};

} // namespace velqor
