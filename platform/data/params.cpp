/*
 * Holds named, typed parameter values and the collection that finds, copies and compares them. The
 * typed setters fix the data type first and then hand the value to SetValue, which also records
 * whether the parameter is bound. The getters convert the stored variant on demand and read Null
 * as zero, false or empty text. The collection looks names up without regard to ASCII case and can
 * read or write several values at once through a list of names separated by ';'.
 */
#include "platform/data/params.h"

#include "engine/support/char_classes.h"
#include "platform/data/database_errors.h"

#include <vector>

namespace velqor {
namespace {

// Used only while a parameter has no type yet. A currency variant becomes ftBCD, so ftCurrency has
// to be set explicitly. Types not listed give ftUnknown, which lets a later value decide.
TFieldType DataTypeOfVariant(TVarType Type) {
    switch (Type) {
    case varSmallint:
        return ftSmallint;
    case varInteger:
        return ftInteger;
    case varInt64:
        return ftLargeint;
    case varWord:
        return ftWord;
    case varDouble:
        return ftFloat;
    case varCurrency:
        return ftBCD;
    case varDate:
        return ftDateTime;
    case varBoolean:
        return ftBoolean;
    case varString:
        return ftString;
    default:
        return ftUnknown;
    }
}

// The names of a list separated by ';' (blanks around them dropped).
std::vector<std::string_view> SplitNames(std::string_view list) {
    // The views point into the caller's text, which must outlive the result. Empty names are
    // dropped: "A; ;B;" gives A and B.
    std::vector<std::string_view> names;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view name = list.substr(start, end - start);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        if (!name.empty()) names.push_back(name);
        start = end + 1;
    }
    return names;
}

} // namespace

TParam::TParam(TParams* Owner) : TNamedItem(Owner) {}

TParam::TParam(TParams* Owner, TParamType ParamType) : TNamedItem(Owner), FParamType(ParamType) {}

// Changing the type resets the value to Null, so set the type before the value.
void TParam::SetDataType(TFieldType Value) {
    FDataType = Value;
    Clear();
}

void TParam::SetValue(const Variant& Value) {
    // A Null value counts as bound; only an empty variant unbinds the parameter.
    FBound = !Value.IsEmpty();
    // The first value with a known type decides; later values of another type leave FDataType
    // alone.
    if (FDataType == ftUnknown) FDataType = DataTypeOfVariant(Value.Type());
    FValue = Value;
}

// Bypasses SetValue, so the data type and the bound state stay as they were.
void TParam::Clear() {
    FValue = Variant::Null();
}

void TParam::SetAsBoolean(bool Value) {
    // The type is set first here and in the setters below; otherwise SetValue would infer one from
    // the variant or keep the previous type.
    FDataType = ftBoolean;
    SetValue(Value);
}

void TParam::SetAsFloat(double Value) {
    FDataType = ftFloat;
    SetValue(Value);
}

void TParam::SetAsCurrency(int64_t Value) {
    FDataType = ftCurrency;
    SetValue(Variant::FromCurrency(Value));
}

// Stores the same variant as SetAsCurrency; only the data type tells the two apart.
void TParam::SetAsBCD(int64_t Value) {
    FDataType = ftBCD;
    SetValue(Variant::FromCurrency(Value));
}

void TParam::SetAsInteger(int32_t Value) {
    FDataType = ftInteger;
    SetValue(Value);
}

void TParam::SetAsSmallInt(int32_t Value) {
    FDataType = ftSmallint;
    SetValue(Value);
}

void TParam::SetAsWord(int32_t Value) {
    FDataType = ftWord;
    SetValue(Value);
}

void TParam::SetAsLargeInt(int64_t Value) {
    FDataType = ftLargeint;
    SetValue(Value);
}

void TParam::SetAsString(std::string_view Value) {
    FDataType = ftString;
    SetValue(Value);
}

void TParam::SetAsMemo(std::string_view Value) {
    FDataType = ftMemo;
    SetValue(Value);
}

void TParam::SetAsBlob(std::string_view Value) {
    FDataType = ftBlob;
    SetValue(Value);
}

// The date, time and date-time setters store the value unaltered and differ only in the data type.
void TParam::SetAsDate(TDateTime Value) {
    FDataType = ftDate;
    SetValue(Variant::FromDateTime(Value));
}

void TParam::SetAsTime(TDateTime Value) {
    FDataType = ftTime;
    SetValue(Variant::FromDateTime(Value));
}

void TParam::SetAsDateTime(TDateTime Value) {
    FDataType = ftDateTime;
    SetValue(Variant::FromDateTime(Value));
}

// Unlike SetAsString this keeps a type already set: an ftInteger parameter stays ftInteger while
// holding text. Only an untyped one takes its type from the value.
void TParam::SetText(std::string_view Value) {
    SetValue(Value);
}

bool TParam::AsBoolean() const {
    return !IsNull() && FValue.AsBoolean();
}

double TParam::AsFloat() const {
    return IsNull() ? 0 : FValue.AsFloat();
}

int64_t TParam::AsCurrency() const {
    return IsNull() ? 0 : FValue.AsCurrency();
}

int32_t TParam::AsInteger() const {
    return IsNull() ? 0 : FValue.AsInteger();
}

int64_t TParam::AsLargeInt() const {
    return IsNull() ? 0 : FValue.AsInt64();
}

std::string TParam::AsString() const {
    if (IsNull()) return {};
    // The declared type decides here, not the variant's, so a boolean parameter reads as True or
    // False whatever form its value was given in.
    if (FDataType == ftBoolean) return FValue.AsBoolean() ? "True" : "False";
    return FValue.AsString();
}

TDateTime TParam::AsDateTime() const {
    return IsNull() ? 0 : FValue.AsDateTime();
}

void TParam::Assign(const TParam& Source) {
    if (&Source == this) return;
    // Fields are copied directly: SetDataType would clear the value, and SetValue would work out
    // the bound state anew.
    FDataType = Source.FDataType;
    FParamType = Source.FParamType;
    FValue = Source.FValue;
    FBound = Source.FBound;
    SetName(Source.Name());
}

std::string TParam::DisplayName() const {
    return Name().empty() ? TCollectionItem::DisplayName() : Name();
}

TParam* TParams::AddParam() {
    return new TParam(this);
}

TParam* TParams::CreateParam(TFieldType FldType, std::string_view ParamName, TParamType ParamType) {
    TParam* param = new TParam(this, ParamType);
    param->SetName(std::string(ParamName));
    // Leaves the value at Null, so the caller gives the value afterwards.
    param->SetDataType(FldType);
    return param;
}

// With duplicate names the one earliest in the collection wins.
TParam* TParams::FindParam(std::string_view Value) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (SameTextIgnoringAsciiCase(Items(i)->Name(), Value)) return Items(i);
    return nullptr;
}

// Raises instead of returning null, so the callers below use the result unchecked.
TParam* TParams::ParamByName(std::string_view Value) const {
    TParam* param = FindParam(Value);
    if (!param) DatabaseErrorFmt("Parameter '%s' not found", {Value}, FOwner);
    return param;
}

Variant TParams::ParamValues(std::string_view ParamName) const {
    // Without ';' the name is used as given, blanks included, and the plain value is returned. Any
    // ';' gives an array, so "A;" yields one element.
    if (ParamName.find(';') == std::string_view::npos) return ParamByName(ParamName)->Value();
    std::vector<Variant> values;
    for (std::string_view name : SplitNames(ParamName))
        values.push_back(ParamByName(name)->Value());
    return Variant::FromArray(std::move(values));
}

void TParams::SetParamValues(std::string_view ParamName, const Variant& Value) {
    if (ParamName.find(';') == std::string_view::npos) {
        ParamByName(ParamName)->SetValue(Value);
        return;
    }
    const std::vector<std::string_view> names = SplitNames(ParamName);
    // Every name and element is checked before any value changes.
    std::vector<TParam*> params;
    for (std::string_view name : names)
        params.push_back(ParamByName(name));
    // Surplus elements are ignored: two names with three values use the first two, while one
    // element for two names raises.
    if (static_cast<size_t>(Value.ElementCount()) < params.size())
        DatabaseError("Parameter values do not match the parameter names", FOwner);
    for (size_t i = 0; i < params.size(); ++i)
        params[i]->SetValue(Value[static_cast<int32_t>(i)]);
}

void TParams::AssignValues(const TParams& Source) {
    for (int32_t i = 0; i < Source.Count(); ++i) {
        const TParam* from = Source.Items(i);
        // Assign copies the type, parameter kind, bound state and spelling of the name along with
        // the value. Names found on one side only are skipped, so parameters here that Source
        // lacks keep their state.
        if (TParam* to = FindParam(from->Name())) to->Assign(*from);
    }
}

void TParams::Assign(const TParams& Source) {
    // Without this check, Clear would empty the source before it is copied.
    if (&Source == this) return;
    Updating([&] {
        Clear();
        for (int32_t i = 0; i < Source.Count(); ++i)
            AddParam()->Assign(*Source.Items(i));
    });
}

// Parameters are compared by position, so the same ones in another order are unequal, and names
// must agree in case, unlike in FindParam. Variant types are compared apart from the values, so
// equal numbers held in different types still differ. The parameter kind is not compared.
bool TParams::IsEqual(const TParams& Other) const {
    if (Count() != Other.Count()) return false;
    for (int32_t i = 0; i < Count(); ++i) {
        const TParam* a = Items(i);
        const TParam* b = Other.Items(i);
        if (a->Value().Type() != b->Value().Type() || !(a->Value() == b->Value()) || a->Name() != b->Name() ||
            a->DataType() != b->DataType() || a->IsNull() != b->IsNull() || a->Bound() != b->Bound())
            return false;
    }
    return true;
}

} // namespace velqor
