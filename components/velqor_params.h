#pragma once
// The parameters of a query: TVELQORParams over the framework's parameter
// collection, TVELQORParam over its parameter.
//
// Several parameters may share one name (a statement that names it twice).
// The first of them is the reference parameter of all: DataType, Value and
// the typed setters act on it, Items answers it, so one value set by name
// serves every occurrence. IsNull and the As... getters read the parameter
// itself.
//
// The collection also cuts statements out of a SQL text (ScanStatement, in
// params_scanner.cpp) and converts the parameters into the values a
// statement takes and back (BuildDefinitions, LoadFromDefinitions, in
// param_hand_over.cpp).

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/statement_parameters.h"
#include "platform/data/params.h"

namespace velqor {

class TField;
class TVELQORParams;
struct TParamHandOver;

class TVELQORParam : public TParam {
  public:
    explicit TVELQORParam(TVELQORParams* Owner);

    // The first parameter of the collection with this one's name (compared
    // ignoring case), else this one.
    TVELQORParam* ParamRef() const;

    TFieldType DataType() const { return ParamRef()->TParam::DataType(); }
    // Stores the type on the reference parameter and clears its value.
    void SetDataType(TFieldType Value);
    const Variant& Value() const { return ParamRef()->TParam::Value(); }
    void SetValue(const Variant& Value);
    void SetName(const std::string& Value) override;

    void SetAsBoolean(bool Value) { ParamRef()->TParam::SetAsBoolean(Value); }
    void SetAsFloat(double Value) { ParamRef()->TParam::SetAsFloat(Value); }
    void SetAsCurrency(int64_t Value) { ParamRef()->TParam::SetAsCurrency(Value); }
    void SetAsBCD(int64_t Value) { ParamRef()->TParam::SetAsBCD(Value); }
    void SetAsInteger(int32_t Value) { ParamRef()->TParam::SetAsInteger(Value); }
    void SetAsSmallInt(int32_t Value) { ParamRef()->TParam::SetAsSmallInt(Value); }
    void SetAsWord(int32_t Value) { ParamRef()->TParam::SetAsWord(Value); }
    void SetAsLargeInt(int64_t Value) { ParamRef()->TParam::SetAsLargeInt(Value); }
    void SetAsString(std::string_view Value) { ParamRef()->TParam::SetAsString(Value); }
    void SetAsMemo(std::string_view Value) { ParamRef()->TParam::SetAsMemo(Value); }
    void SetAsBlob(std::string_view Value) { ParamRef()->TParam::SetAsBlob(Value); }
    void SetAsDate(TDateTime Value) { ParamRef()->TParam::SetAsDate(Value); }
    void SetAsTime(TDateTime Value) { ParamRef()->TParam::SetAsTime(Value); }
    void SetAsDateTime(TDateTime Value) { ParamRef()->TParam::SetAsDateTime(Value); }
    void SetText(std::string_view Value) { ParamRef()->TParam::SetText(Value); }

    // The native layout of the value by DataType: 2 bytes for small
    // integers, words and Booleans (0 or 1); 4 for integers, dates (the day
    // number, 0001-01-01 being 1) and times (milliseconds of the day); 8 for
    // doubles, currencies (as doubles), date-times (day number x 86,400,000
    // + milliseconds, a double) and 64-bit integers; 34 for a BCD
    // (precision 32, 4 decimals); the bytes of byte and BLOB types; text as
    // its single-byte characters and a zero byte. ftUnknown raises "Field
    // '%s' is of an unknown type", the types no parameter carries "Field
    // '%s' is of an unsupported type".
    int32_t GetDataSize() const;
    // GetDataSize() bytes of this parameter's own value into Buffer.
    void GetData(uint8_t* Buffer) const;
    // Reads a value of that layout; text up to its zero byte or Size bytes.
    void SetData(const uint8_t* Buffer, int32_t Size);
    // The bytes as the value (AsBlob, the type kept).
    void SetBlobData(const uint8_t* Buffer, int32_t Size);

    // Type, value (cleared when null), binding and name of Source.
    void Assign(const TParam& Source);
    // The field's value as the value, its name as the name.
    void AssignField(const TField& Field);
    // The type from the field (a fixed-length text field gives ftFixedChar,
    // a memo longer than 512 ftString), then Value; bound.
    void AssignFieldValue(const TField& Field, const Variant& Value);
    // Into a field: its value becomes this one's; into a framework
    // parameter: type, value, binding and name.
    void AssignTo(TField& Dest) const;
    void AssignTo(TParam& Dest) const;

    // DataType := BlobType, the whole stream (from its start) or file as
    // the value.
    void LoadFromStream(std::istream& Stream, TFieldType BlobType);
    void LoadFromFile(const std::string& FileName, TFieldType BlobType);
    // AsString, from the stream's start.
    void SaveToStream(std::ostream& Stream) const;
    void SaveToFile(const std::string& FileName) const;

  private:
    friend class TVELQORParams;
    [[noreturn]] void TypeError(bool Unknown) const;
    // ParamRef's lookup, which it keeps until a name or a member changes.
    TVELQORParam* FindParamRef() const;

    mutable TVELQORParam* FParamRef = nullptr;
    mutable uint64_t FParamRefGeneration = 0;
};

class TVELQORParams : public TParams {
  public:
    explicit TVELQORParams(TComponent* Owner = nullptr) : TParams(Owner) {}

    // The reference parameter of the item at Index.
    TVELQORParam* Items(int32_t Index) const;
    TVELQORParam* operator[](int32_t Index) const { return Items(Index); }
    // The item itself, not its reference parameter.
    TVELQORParam* Own(int32_t Index) const { return static_cast<TVELQORParam*>(Item(Index)); }

    TVELQORParam* AddParam() { return new TVELQORParam(this); }
    TVELQORParam* CreateParam(TFieldType FldType, std::string_view ParamName);
    TVELQORParam* FindParam(std::string_view Value) const;
    // "Parameter '%s' not found" when missing.
    TVELQORParam* ParamByName(std::string_view Value) const;

    // ParamValues and SetParamValues under the component's names.
    Variant GetParamValue(std::string_view ParamName) const { return ParamValues(ParamName); }
    void SetParamValue(std::string_view ParamName, const Variant& Value);
    // Each parameter of Source assigns itself to the first one here of the
    // same name.
    void AssignValues(const TParams& Source);
    // All of Source's parameters, replacing these.
    void Assign(const TParams& Source);
    void AssignTo(TParams& Dest) const;
    // Same count, and pairwise the same variant type, value (compared when
    // the first is assigned), name, type, nullness and binding.
    bool IsEqual(const TParams& Other) const;

    // Cuts the statement that starts at Position (from 1) out of SQL: Text
    // is the statement with every ":name" replaced by "?" and its closing
    // ";" dropped; Position ends on the first character of the next
    // statement (past the end when none). The text is single-byte: positions
    // and columns count bytes, a blank is a byte below 33. LastLine and
    // LastColumn receive where the statement began (Line and Column on
    // entry); Line and Column where the scan stopped. With CreateParams the
    // collection is cleared first and gains one parameter per named
    // reference, in order.
    void ScanStatement(std::string_view SQL, int32_t& Position, std::string& Text, bool CreateParams,
                       int32_t& LastColumn, int32_t& LastLine, int32_t& Column, int32_t& Line);

    // The values as a statement takes them (see TParamHandOver); answers
    // the parameter count.
    uint16_t BuildDefinitions(TParamHandOver& HandOver) const;
    // Replaces the parameters by those the hand-over describes, with their
    // values. A value outside the record buffer raises a database error; a
    // BLOB value missing from BlobValues reads as null.
    void LoadFromDefinitions(const TStatementParameters& HandOver);

  protected:
    void Update(TCollectionItem* Item) override;
    void Notify(TCollectionItem* Item, TCollectionNotification Action) override;

  private:
    friend class TVELQORParam;
    // Bumped by every change that may change a reference parameter.
    uint64_t FGeneration = 1;
};

// Inline: every getter and setter asks it, several times a value, and the
// kept answer almost always stands.
inline TVELQORParam* TVELQORParam::ParamRef() const {
    const auto* params = static_cast<const TVELQORParams*>(Collection());
    if (FParamRef != nullptr && params != nullptr && FParamRefGeneration == params->FGeneration)
        return FParamRef;
    return FindParamRef();
}

} // namespace velqor
