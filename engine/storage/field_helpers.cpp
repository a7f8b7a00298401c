/*
 * Derives a field's storage size from its type, turns its value into index key bytes, and checks
 * the texts given as default or limits. DataSize links the first two: SetFieldDataSize computes
 * it, and GetFieldKeySize and FieldValueToKey then rely on it for strings and raw bytes, so it has
 * to be set before keys are built. The comparison functions at the end all reduce to Sign.
 */
#include "engine/storage/field_helpers.h"

#include "engine/support/char_classes.h"
#include "engine/support/os_locale.h"

#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"
#include "engine/support/sort_keys.h"
#include "engine/support/value_validators.h"

#include <cstring>
#include <stdexcept>

namespace velqor {

namespace {

int32_t Sign(bool less, bool greater) {
    return less ? -1 : greater ? 1 : 0;
}

} // namespace

// SubType matters only for strings: a length of 20 gives 21 bytes with the terminator, or 41 as
// fsWideChar.
void SetFieldDataSize(TFieldDefinition& FieldDef) {
    switch (FieldDef.DataType) {
    case dtString:
        FieldDef.DataSize = static_cast<uint16_t>(FieldDef.SubType == fsWideChar ? 2 * FieldDef.Length + 1
                                                                                 : FieldDef.Length + 1);
        break;
    case dtDate:
    case dtInteger:
    case dtTime:
        FieldDef.DataSize = 4;
        break;
    case dtBlob:
    case dtFloat:
    case dtTimeStamp:
    case dtLargeInt:
        FieldDef.DataSize = 8;
        break;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
        FieldDef.DataSize = 2;
        break;
    case dtBCD:
        FieldDef.DataSize = TBcdSize;
        break;
    // Bytes and VarBytes fields arrive here, as does any type not listed; their size is the
    // declared length.
    default:
        FieldDef.DataSize = FieldDef.Length;
        break;
    }
}

void SetFieldDataDecimals(TFieldDefinition& FieldDef) {
    FieldDef.DataDecimals = FieldDef.Decimals;
}

// Recomputes the size on a copy, so the definition being checked stays unchanged.
bool FieldDataSizeContradictsType(const TFieldDefinition& FieldDef) {
    TFieldDefinition computed = FieldDef;
    SetFieldDataSize(computed);
    return computed.DataSize != FieldDef.DataSize;
}

// A BCD value is keyed by its 8-byte currency form and not by its longer stored form.
int32_t GetFieldKeySize(const TFieldDefinition& FieldDef) {
    return FieldDef.DataType == dtBCD ? 8 : FieldDef.DataSize;
}

// Numeric values are re-encoded so that comparing keys byte by byte gives the order of the values.
// Each case must write exactly GetFieldKeySize bytes, or the next part of a key would be
// displaced.
void FieldValueToKey(const TFieldDefinition& FieldDef, const uint8_t* Value, uint8_t* Dest, int32_t LocaleID,
                     bool CaseInsensitive) {
    uint8_t* key = Dest + 1;
    switch (FieldDef.DataType) {
    case dtString: {
        const size_t size = FieldDef.DataSize;
        // With a size of zero, size - 1 below would wrap round to a huge length.
        if (size == 0) return;
        // Bytes after the terminator are not part of the value; zero them
        // so that equal texts give equal keys.
        const size_t length = strnlen(reinterpret_cast<const char*>(Value), size - 1);
        std::memcpy(key, Value, length);
        std::memset(key + length, 0, size - length);
        if (CaseInsensitive) {
            // The copied length is at most size - 1, so the key already ends in a zero here and
            // can be passed on as a terminated string.
            UpperCaseByLocale(LocaleID, reinterpret_cast<char*>(key));
        }
        break;
    }
    case dtDate:
    case dtInteger:
    case dtTime:
        EncodeIntegerKey(GetLE<int32_t>(Value), key);
        break;
    case dtSmallInt:
        EncodeSmallIntKey(GetLE<int16_t>(Value), key);
        break;
    case dtBoolean:
    case dtWord:
        EncodeWordKey(GetLE<uint16_t>(Value), key);
        break;
    case dtFloat:
    case dtTimeStamp:
        EncodeFloatKey(GetDoubleLE(Value), key);
        break;
    case dtBCD: {
        TBcd bcd;
        ReadBcd(Value, bcd);
        EncodeCurrencyKey(BCDValueToCurrency(bcd), key);
        break;
    }
    case dtLargeInt:
        EncodeLargeIntKey(GetLE<int64_t>(Value), key);
        break;
    default:
        std::memcpy(key, Value, FieldDef.DataSize);
        break;
    }
}

// The empty text is accepted before the type is looked at, so even a BLOB field, which refuses
// every other text, may have it.
bool IsValidDefaultValue(std::string_view Value, uint8_t DataType) {
    if (Value.empty()) return true;
    switch (DataType) {
    case dtString:
    case dtBytes:
    case dtVarBytes:
        return true;
    case dtBlob:
        return false;
    case dtDate:
        return SameTextIgnoringAsciiCase(Value, "CURRENT_DATE") || IsDateText(Value);
    case dtTime:
        return SameTextIgnoringAsciiCase(Value, "CURRENT_TIME") || IsTimeText(Value);
    // A timestamp also takes the date-only and time-only keywords, whereas date and time fields
    // accept just their own.
    case dtTimeStamp:
        return SameTextIgnoringAsciiCase(Value, "CURRENT_TIMESTAMP") ||
               SameTextIgnoringAsciiCase(Value, "CURRENT_DATE") ||
               SameTextIgnoringAsciiCase(Value, "CURRENT_TIME") || IsTimeStampText(Value);
    case dtBoolean:
        return IsBooleanText(Value);
    case dtSmallInt:
        return IsSmallIntText(Value);
    case dtInteger:
        return IsIntegerText(Value);
    case dtWord:
        return IsWordText(Value);
    case dtLargeInt:
        return IsLargeIntText(Value);
    case dtFloat:
        return IsFloatText(Value);
    case dtBCD:
        return IsBCDText(Value);
    default:
        return true;
    }
}

// Comparing instead of subtracting keeps extreme values from overflowing.
int32_t CompareIntegers(int32_t Left, int32_t Right) {
    return Sign(Left<Right, Left> Right);
}

int32_t CompareLockOffset(int64_t LockOffset, int64_t Offset) {
    return Sign(LockOffset<Offset, LockOffset> Offset);
}

int32_t CompareBufferNumber(int32_t BufferNumber, int32_t Number) {
    return Sign(BufferNumber<Number, BufferNumber> Number);
}

int32_t CompareTableIDs(std::optional<int32_t> Left, std::optional<int32_t> Right) {
    // With one side absent the values are not read: absent against 1 gives Sign(true, false),
    // which is -1, and two absent sides give 0.
    if (!Left || !Right) return Sign(!Left && Right, Left && !Right);
    return Sign(*Left<*Right, *Left> * Right);
}

} // namespace velqor
