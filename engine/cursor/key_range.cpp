// Key ranges of the current index: the begin and end keys that an operator
// and a value of the first key field describe, the first and last keys of
// the index order, and the strict bounds (the key value just after or just
// before a value) stepped in the index's own order, descending fields and
// the locale's character order included.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/support/field_types.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

// A collation step that finds no character comparing differently gives up
// after this many tries instead of walking on for ever.
constexpr int32_t MaxCollationSteps = 256 * 4;

} // namespace

bool TDataCursor::FirstKeyFieldCollated() const {
    const TFieldDefinition* field = FirstKeyField();
    return field != nullptr && field->DataType == dtString && FContext.LocaleID != 0;
}

void TDataCursor::LowestKey(uint8_t* Key) const {
    std::memset(Key, 0, FKeySize);
    PadKeyLow(Key, 0);
}

void TDataCursor::HighestKey(uint8_t* Key) const {
    std::memset(Key, 0, FKeySize);
    PadKeyHigh(Key, 0);
}

// Only the first key field is ever stepped: ranges are built for it alone.
// Forward steps to the next key value in the index order, else to the
// previous one; on a descending field that moves the bytes down.
bool TDataCursor::StepKey(uint8_t* Key, int32_t& Position, bool Forward) const {
    const TFieldDefinition* field = FirstKeyField();
    if (field == nullptr || Position <= 0) return false;
    const bool up = Forward != FKeyDescendingFields[0];
    const bool text = field->DataType == dtString;
    const TLocaleCharMap& map = FContext.Engine->LocaleList().GetLocaleCharMap(FContext.LocaleID);
    // The byte where a step carries over, and the one it leaves behind.
    const uint8_t last = text ? (up ? map[255] : map[0]) : (up ? 255 : 0);
    const uint8_t first = text ? (up ? map[0] : map[255]) : (up ? 0 : 255);
    int32_t p = std::min(Position, FirstKeyFieldBytes() - 1);
    while (p > 0 && Key[p] == last) {
        Key[p] = first;
        --p;
    }
    Position = p;
    // The carry reached the not-null byte: no further value in this field.
    if (p <= 0) return false;
    if (!text) {
        Key[p] = up ? uint8_t(Key[p] + 1) : uint8_t(Key[p] - 1);
        return true;
    }
    // The next (previous) entry of the character map that compares
    // differently under the locale.
    const auto* at = std::find(map.begin(), map.end(), Key[p]);
    const int32_t index = at == map.end() ? 0 : int32_t(at - map.begin());
    const char current[2] = {char(Key[p]), 0};
    for (int32_t i = index + (up ? 1 : -1); i >= 0 && i < 256; i += up ? 1 : -1) {
        const char candidate[2] = {char(map[i]), 0};
        if (CompareTextByLocale(FContext.LocaleID, candidate, current, false, 1) != 0) {
            Key[p] = map[i];
            return true;
        }
    }
    return false;
}

bool TDataCursor::IncrementKey(uint8_t* Key, int32_t& Position, int32_t /*Length*/) const {
    return StepKey(Key, Position, true);
}

bool TDataCursor::DecrementKey(uint8_t* Key, int32_t& Position, int32_t /*Length*/) const {
    return StepKey(Key, Position, false);
}

namespace {

// The shared walk of the two strict bounds: steps until the key lies on the
// wanted side of Value, and gives up when a step no longer changes the key
// or the field has no further value.
template <class TStep, class TBeyond>
bool StepBeyond(uint8_t* Key, int32_t KeySize, int32_t Length, bool Text, bool Collated, TStep Step,
                TBeyond Beyond) {
    std::vector<uint8_t> before(Key, Key + KeySize);
    const int32_t start = Text ? Length - 1 : Length;
    for (int32_t tries = 0; tries < MaxCollationSteps; ++tries) {
        int32_t p = start;
        if (!Step(p)) return false;
        if (std::equal(before.begin(), before.end(), Key)) return false;
        if (!Collated || Beyond()) return true;
        before.assign(Key, Key + KeySize);
    }
    return false;
}

} // namespace

bool TDataCursor::SuccessorKey(uint8_t* Key, const uint8_t* Value, int32_t Length, uint8_t DataType) const {
    const bool text = DataType == dtString;
    return StepBeyond(
        Key, FKeySize, Length, text, text && FContext.LocaleID != 0,
        [&](int32_t& p) { return IncrementKey(Key, p, text ? Length : Length + 1); },
        [&] { return CompareKeys(Key, Value, FKeySize) > 0; });
}

bool TDataCursor::PredecessorKey(uint8_t* Key, const uint8_t* Value, int32_t Length, uint8_t DataType) const {
    const bool text = DataType == dtString;
    return StepBeyond(
        Key, FKeySize, Length, text, text && FContext.LocaleID != 0,
        [&](int32_t& p) { return DecrementKey(Key, p, text ? Length : Length + 1); },
        [&] { return CompareKeys(Key, Value, FKeySize) < 0; });
}

void TDataCursor::BuildKeyRange(TExpOperator Operator, uint8_t DataType, bool Flag, bool IsNull,
                                uint8_t* EndKey, uint8_t* BeginKey, int32_t PartialLength,
                                int32_t FieldKeySize) {
    const int32_t length = PartialLength > 0 ? PartialLength + 1 : FieldKeySize;
    const bool text = DataType == dtString;
    const bool descending = FKeyFieldCount > 0 && FKeyDescendingFields[0];
    bool empty = false;
    if (!text && IsNull && (Operator == eoGE || Operator == eoLE)) Operator = eoEQ;
    switch (Operator) {
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE: {
        if (descending) {
            static constexpr TExpOperator mirrored[] = {eoLT, eoGT, eoLE, eoGE};
            Operator = mirrored[Operator - eoGT];
        }
        std::vector<uint8_t> value(BeginKey, BeginKey + FKeySize);
        if (Operator == eoGT) {
            if (IsNull) {
                if (!descending) BeginKey[0] = 1;
            } else {
                empty = !SuccessorKey(BeginKey, value.data(), length, DataType);
            }
        } else if (Operator == eoLT) {
            if (IsNull) {
                if (descending) BeginKey[0] = 1;
            } else {
                empty = !PredecessorKey(BeginKey, value.data(), length, DataType);
            }
        }
        if (Operator == eoLT || Operator == eoLE) {
            std::memcpy(EndKey, BeginKey, FKeySize);
            LowestKey(BeginKey);
        } else {
            HighestKey(EndKey);
        }
        if (!Flag && !text && (Operator == eoGT || Operator == eoLT || !IsNull)) BeginKey[0] = EndKey[0] = 1;
        break;
    }
    case eoEQ:
    case eoNE:
        std::memcpy(EndKey, BeginKey, FKeySize);
        if (Operator == eoNE && IsNull) BeginKey[0] = EndKey[0] = 1;
        break;
    case eoBETWEEN:
    case eoNOTBETWEEN:
        if (descending) {
            std::vector<uint8_t> swap(BeginKey, BeginKey + FKeySize);
            std::memcpy(BeginKey, EndKey, FKeySize);
            std::memcpy(EndKey, swap.data(), FKeySize);
        }
        break;
    default:
        break;
    }
    const int32_t fill = IsNull ? 1 : PartialLength > 0 ? PartialLength + 1 : FieldKeySize + 1;
    PadKeyLow(BeginKey, fill);
    PadKeyHigh(EndKey, fill);
    if (empty) {
        // No key value lies beyond the bound: a range that holds nothing.
        HighestKey(BeginKey);
        LowestKey(EndKey);
    }
}

} // namespace velqor
