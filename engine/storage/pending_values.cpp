// TEMPORARY ADAPTER: see pending_values.h.
#include "engine/storage/pending_values.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "engine/support/char_classes.h"

namespace velqor::pending {

void SetFieldDataSize(TFieldDefinition& FieldDef) {
    switch (FieldDef.DataType) {
    case dtString:
        // A wide string of Length 20 takes 41 bytes, any other string of that length 21.
        FieldDef.DataSize = static_cast<uint16_t>(
            FieldDef.SubType == fsWideChar ? 2 * FieldDef.Length + 1 : FieldDef.Length + 1);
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
        FieldDef.DataSize = 34;
        break;
    default:
        FieldDef.DataSize = FieldDef.Length;
        break;
    }
}

void SetFieldDataDecimals(TFieldDefinition& FieldDef) { FieldDef.DataDecimals = FieldDef.Decimals; }

// Apart from BCD, whose key takes 8 bytes against 34 in the record, this returns the stored
// DataSize, so SetFieldDataSize must have run first.
int32_t GetFieldKeySize(const TFieldDefinition& FieldDef) {
    return FieldDef.DataType == dtBCD ? 8 : FieldDef.DataSize;
}

namespace {

template <typename T>
bool IsIntegerText(std::string_view s) {
    // from_chars takes no leading blank or plus sign and reports a value outside T, so "40000"
    // fails as int16_t but passes as uint16_t. The test of end refuses text left over, as in
    // "12x".
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

// Only the integer, boolean and BLOB rules; every other typed text passes.
bool IsValidDefaultValue(std::string_view Value, uint8_t DataType) {
    // An empty text means no default, so it passes for every type, BLOB included.
    if (Value.empty()) return true;
    switch (DataType) {
    case dtBlob:
        return false;
    case dtBoolean:
        return SameTextIgnoringAsciiCase(Value, "TRUE") || SameTextIgnoringAsciiCase(Value, "FALSE");
    case dtSmallInt:
        return IsIntegerText<int16_t>(Value);
    case dtInteger:
        return IsIntegerText<int32_t>(Value);
    case dtWord:
        return IsIntegerText<uint16_t>(Value);
    case dtLargeInt:
        return IsIntegerText<int64_t>(Value);
    default:
        return true;
    }
}

// Stops at the first difference or at 254, so two equal keys of 300 bytes still give 254.
int32_t CommonPrefixLength(const uint8_t* A, const uint8_t* B, uint16_t Count) {
    const int32_t limit = std::min<int32_t>(Count, 254);
    int32_t n = 0;
    while (n < limit && A[n] == B[n]) ++n;
    return n;
}

// P points at the last byte and the count runs downwards, so the Count bytes ending at P must be
// readable. For the bytes 5, 0, 0 with P on the last one and Count 3, the result is 2.
int32_t TrailingZeroCount(const uint8_t* P, uint16_t Count) {
    const int32_t limit = std::min<int32_t>(Count, 254);
    int32_t n = 0;
    while (n < limit && *(P - n) == 0) ++n;
    return n;
}

}  // namespace velqor::pending
