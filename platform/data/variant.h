#pragma once
// Variant: one value of any of the types data access moves around: the
// value of a field or parameter, a key for Locate, a row of Lookup.
//
// A variant is unassigned (varEmpty) until given a value, or null, or holds
// one of: 16-, 32- and 64-bit integers, a word, a double, a currency (int64
// ten-thousandths), a date-time, a Boolean, a single-byte (Windows-1252)
// string, a byte array, or an array of variants.
//
// The As... conversions follow the user's format settings (decimal
// separator, date order). An unassigned variant reads as 0, 0.0, False, ""
// or no bytes; a null one, an array, a value out of the target's range and
// text that does not read as the target raise EVariantError, an
// EDatabaseError, with a message that names the problem.

#include "engine/support/calendar.h"
#include "engine/support/database_error.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

enum TVarType : uint8_t {
    varEmpty,
    varNull,
    varSmallint,
    varInteger,
    varInt64,
    varWord,
    varDouble,
    varCurrency,
    varDate,
    varBoolean,
    varString,
    varBytes,
    varArray,
};

// "Empty", "Null", "Smallint", "Integer", "Int64", "Word", "Double",
// "Currency", "Date", "Boolean", "String", "Array of Byte", "Array of Variant".
const char* VarTypeName(TVarType Type);

class EVariantError : public EDatabaseError {
  public:
    using EDatabaseError::EDatabaseError;
};

class Variant {
  public:
    Variant() = default;
    Variant(int16_t V) : FType(varSmallint), FInt(V) {}
    Variant(int32_t V) : FType(varInteger), FInt(V) {}
    Variant(int64_t V) : FType(varInt64), FInt(V) {}
    Variant(uint16_t V) : FType(varWord), FInt(V) {}
    Variant(double V) : FType(varDouble), FFloat(V) {}
    Variant(bool V) : FType(varBoolean), FInt(V ? 1 : 0) {}
    Variant(const char* V) : FType(varString), FText(V) {}
    Variant(std::string_view V) : FType(varString), FText(V) {}
    Variant(std::string V) : FType(varString), FText(std::move(V)) {}
    // Any other pointer would silently become a Boolean.
    Variant(const void*) = delete;

    static Variant Null();
    static Variant FromCurrency(int64_t C);
    static Variant FromDateTime(TDateTime D);
    static Variant FromBytes(std::vector<uint8_t> Bytes);
    static Variant FromBytes(const uint8_t* Data, size_t Size);
    static Variant FromArray(std::vector<Variant> Elements);

    TVarType Type() const { return FType; }
    bool IsEmpty() const { return FType == varEmpty; }
    bool IsNull() const { return FType == varNull; }
    bool IsEmptyOrNull() const { return FType == varEmpty || FType == varNull; }
    bool IsArray() const { return FType == varArray; }
    // Integer types, double and currency (not dates or Booleans).
    bool IsNumeric() const;

    // Integers from a double, currency or date are rounded to the nearest
    // (halves to even); text must read as a number.
    int16_t AsSmallint() const;
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    uint16_t AsWord() const;
    double AsFloat() const;
    // Ten-thousandths; a double is rounded at the fourth decimal.
    int64_t AsCurrency() const;
    TDateTime AsDateTime() const;
    // Numbers: not zero. Text: "True" or "False" in any letter case, or a
    // number.
    bool AsBoolean() const;
    // Numbers with the user's decimal separator, dates in the user's short
    // date format (and long time format when there is a time of day),
    // Booleans as "True" or "False", a byte array as its bytes.
    std::string AsString() const;
    // A byte array, or the bytes of a string.
    std::vector<uint8_t> AsBytes() const;

    // The elements of an array; anything else raises EVariantError.
    const std::vector<Variant>& Elements() const;
    int32_t ElementCount() const { return FType == varArray ? static_cast<int32_t>(FItems.size()) : 0; }
    // Index runs from 0; outside the array raises EVariantError.
    const Variant& operator[](int32_t Index) const;

    // Same value: unassigned equals unassigned, null equals null; numbers
    // (integers, double, currency) compare by value across their types;
    // dates with dates, Booleans with Booleans, strings and byte arrays byte
    // for byte, arrays element by element. Values of other pairs of types
    // are not equal.
    bool operator==(const Variant& Other) const;

  private:
    [[noreturn]] void CastError(TVarType Target) const;
    [[noreturn]] void OverflowError(TVarType Target) const;
    int64_t RangedInteger(TVarType Target, int64_t Low, int64_t High) const;

    TVarType FType = varEmpty;
    union {
        int64_t FInt = 0; // integers, word, currency, Boolean (0 or 1)
        double FFloat;    // double, date-time
    };
    std::string FText; // string, byte array
    std::vector<Variant> FItems;
};

// An array of the given values.
Variant VarArrayOf(std::initializer_list<Variant> Elements);

// The variant as text, "" for null and unassigned.
std::string VarToStr(const Variant& V);

} // namespace velqor
