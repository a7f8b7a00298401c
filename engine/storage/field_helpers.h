#pragma once
// Helpers shared by the engine's use of field definitions: storage sizes by
// type, the size and binary-sortable bytes of a field's value inside an index
// key, the check of default, minimum and maximum texts, and the comparisons
// and binary search behind the engine's sorted lists.

#include "engine/storage/field_definition.h"
#include "engine/support/field_types.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velqor {

// DataSize from DataType, SubType and Length.
void SetFieldDataSize(TFieldDefinition& FieldDef);
void SetFieldDataDecimals(TFieldDefinition& FieldDef);
// Whether the stored DataSize differs from the one SetFieldDataSize gives.
bool FieldDataSizeContradictsType(const TFieldDefinition& FieldDef);

// GetDataTypeSize, the size of a value of a type when no field gives one,
// is in engine/support/field_types.h: the expression parser needs it too.

// Bytes of the field's value inside an index key: 8 for BCD, else DataSize.
int32_t GetFieldKeySize(const TFieldDefinition& FieldDef);

// Writes the field's value (native form, as in a record buffer) in its
// binary-sortable key form at Dest + 1; Dest[0] is the key part's not-null
// byte, which the caller sets. Texts are written with their terminator and
// zero-padded to DataSize, upper-cased under LocaleID when CaseInsensitive.
// Writes GetFieldKeySize bytes.
void FieldValueToKey(const TFieldDefinition& FieldDef, const uint8_t* Value, uint8_t* Dest, int32_t LocaleID,
                     bool CaseInsensitive);

// Whether a default, minimum or maximum text suits a field of DataType (an
// empty text always does).
bool IsValidDefaultValue(std::string_view Value, uint8_t DataType);

// Three-way comparisons: -1, 0 or 1.
int32_t CompareIntegers(int32_t Left, int32_t Right);
int32_t CompareLockOffset(int64_t LockOffset, int64_t Offset);
int32_t CompareBufferNumber(int32_t BufferNumber, int32_t Number);
// Tables by lock-file table ID; a table without an entry (opened exclusively)
// sorts before every table that has one, and two such tables are equal.
int32_t CompareTableIDs(std::optional<int32_t> Left, std::optional<int32_t> Right);

// Binary search over Count sorted elements, Compare(i) giving the order of
// element i against the key. Found: Index is a matching element. Missed:
// Index is the insertion position, after the last element compared when it
// sorted below the key, else at that element.
template <typename CompareAt> bool SortedFind(int32_t Count, CompareAt Compare, int32_t& Index) {
    int32_t low = 0, high = Count - 1;
    Index = 0;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const int32_t c = Compare(mid);
        if (c == 0) {
            Index = mid;
            return true;
        }
        if (c < 0) {
            low = mid + 1;
            Index = mid + 1;
        } else {
            high = mid - 1;
            Index = mid;
        }
    }
    return false;
}

} // namespace velqor
