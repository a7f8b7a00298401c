// The key description of one index and its keys: built from a record,
// compared in the index's order, padded for partial searches; and its key
// ranges: the begin and end keys that an operator and a value of the first
// key field describe, the first and last keys of the index order, and the
// strict bounds (the key value just after or just before a value) stepped
// in the index's own order, descending fields and the locale's character
// order included.

#include "engine/cursor/index_key.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/cursor_limits.h"
#include "engine/cursor/record_layout.h"
#include "engine/cursor/text_index_key.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/field_helpers.h"
#include "engine/storage/index_page.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"
#include "engine/support/os_locale.h"
#include "engine/support/sort_keys.h"

namespace velqor {

namespace {

// A collation step that finds no character comparing differently gives up
// after this many tries instead of walking on for ever.
constexpr int32_t MaxCollationSteps = 256 * 4;

} // namespace

void TIndexKey::Clear() {
    FIndexName.clear();
    FKeySize = 0;
    // Past the field count no definition is ever set: a reload, at every
    // use of a tree, clears only those it set.
    std::fill_n(FKeyFieldDefinitions.begin(), FKeyFieldCount, nullptr);
    FKeyFieldCount = 0;
    FKeyFields.fill(0);
    FKeyDescending = false;
    FKeyDescendingFields.fill(false);
    FKeyCaseInsensitive = false;
    FKeyUnique = false;
    FKeyCompressionType = 0;
    FNoKeyStatistics = false;
    FTextIndex = false;
    FKeyBytewise = false;
}

void TIndexKey::Load(const TIndexDefinition& Definition, uint8_t IndexPos) {
    const TIndexDefinition& d = Definition;
    // A key longer than the key buffers would be read and written past them.
    if (d.KeySize > MaxKeyBufferSize || d.KeyFieldCount > MaxKeyFields) {
        Clear();
        FContext->RaiseError(VELQOR_INDEXCORRUPT);
    }
    // Every member is set below, the key field arrays whole: a cursor
    // loads its key at each change of index, so the previous description
    // is not cleared first. Only the field definitions the new one does not
    // set are (all of them for the text index, which sets none).
    const int32_t kept = IndexPos == TextIndexPos ? 0 : d.KeyFieldCount;
    if (kept < FKeyFieldCount)
        std::fill(FKeyFieldDefinitions.begin() + kept, FKeyFieldDefinitions.begin() + FKeyFieldCount,
                  nullptr);
    FKeyBytewise = false;
    FIndexName = d.IndexName;
    FKeySize = d.KeySize;
    FKeyFieldCount = d.KeyFieldCount;
    FKeyFields = d.KeyFields;
    FKeyDescending = d.KeyDescending;
    FKeyDescendingFields = d.KeyDescendingFields;
    FKeyCaseInsensitive = d.KeyCaseInsensitive;
    FKeyUnique = d.KeyUnique;
    FKeyCompressionType = d.KeyCompressionType;
    FTextIndex = IndexPos == TextIndexPos;
    FNoKeyStatistics = d.NoKeyStatistics || FTextIndex;
    if (FTextIndex) return;
    int32_t total = 0;
    size_t largest = 0;
    FKeyBytewise = true;
    for (int32_t i = 0; i < FKeyFieldCount; ++i) {
        const TFieldDefinition& field = FLayout->GetPhysicalFieldDefinition(FKeyFields[i]);
        FKeyFieldDefinitions[i] = &field;
        if (FKeyDescendingFields[i] || (FContext->LocaleID != 0 && field.DataType == dtString))
            FKeyBytewise = false;
        total += KeyFieldBytes(i);
        largest = std::max<size_t>(largest, field.DataSize);
    }
    // The fields must fit the key the definition states.
    if (total > FKeySize) FContext->RaiseError(VELQOR_INDEXCORRUPT);
    FKeyFieldValue.assign(largest + 1, 0);
}

int32_t TIndexKey::KeyFieldBytes(int32_t Field) const {
    const TFieldDefinition& f = *FKeyFieldDefinitions[Field];
    if (f.FieldNum == RecordIDFieldNum) return RecordIDKeySize;
    if (f.FieldNum == RecordHashFieldNum) return RecordHashKeySize;
    return 1 + GetFieldKeySize(f);
}

bool TIndexKey::FirstKeyFieldCollated() const {
    const TFieldDefinition* field = FirstKeyField();
    return field != nullptr && field->DataType == dtString && FContext->LocaleID != 0;
}

void TIndexKey::GetKeyValues(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) {
    std::memset(KeyBuffer, 0, FKeySize);
    int32_t at = 0;
    for (int32_t i = 0; i < FKeyFieldCount; ++i) {
        const TFieldDefinition& field = *FKeyFieldDefinitions[i];
        bool blank = true;
        std::fill(FKeyFieldValue.begin(), FKeyFieldValue.end(), 0);
        FLayout->GetPhysicalField(field.FieldNum, RecordBuffer, FKeyFieldValue.data(), blank);
        if (blank) std::fill(FKeyFieldValue.begin(), FKeyFieldValue.end(), 0);
        KeyBuffer[at] = blank ? 0 : 1;
        FieldValueToKey(field, FKeyFieldValue.data(), KeyBuffer + at, FContext->LocaleID,
                        FKeyCaseInsensitive);
        at += KeyFieldBytes(i);
    }
    if (!FKeyUnique && !FTextIndex && at + 4 <= FKeySize)
        EncodeIntegerKey(GetLE<int32_t>(RecordBuffer + RecordIDOffset), KeyBuffer + FKeySize - 4);
}

int32_t TIndexKey::CompareFieldKeys(const uint8_t* A, const uint8_t* B, int32_t Length) const {
    Length = std::min<int32_t>(Length, FKeySize);
    if (FTextIndex) {
        int32_t c = CompareBytes(A, B, static_cast<uint16_t>(std::min(Length, TextWordOffset)), false);
        if (c != 0 || Length <= TextWordOffset) return c;
        const int32_t word = std::min(Length - TextWordOffset, TextWordLength);
        c = CompareTextByLocale(FContext->LocaleID, reinterpret_cast<const char*>(A + TextWordOffset),
                                reinterpret_cast<const char*>(B + TextWordOffset), false, word);
        if (c != 0 || Length <= TextIDOffset) return c;
        return CompareBytes(A + TextIDOffset, B + TextIDOffset, static_cast<uint16_t>(Length - TextIDOffset),
                            false);
    }
    int32_t at = 0;
    for (int32_t i = 0; i < FKeyFieldCount && at < Length; ++i) {
        const TFieldDefinition& field = *FKeyFieldDefinitions[i];
        const int32_t bytes = std::min(KeyFieldBytes(i), Length - at);
        const bool descending = FKeyDescendingFields[i];
        int32_t c = 0;
        if (FContext->LocaleID != 0 && field.DataType == dtString) {
            c = CompareBytes(A + at, B + at, 1, descending);
            if (c == 0 && bytes > 1) {
                c = CompareTextByLocale(FContext->LocaleID, reinterpret_cast<const char*>(A + at + 1),
                                        reinterpret_cast<const char*>(B + at + 1), false, bytes - 1);
                if (descending) c = -c;
            }
        } else {
            c = CompareBytes(A + at, B + at, static_cast<uint16_t>(bytes), descending);
        }
        if (c != 0) return c;
        at += bytes;
    }
    if (at >= Length) return 0;
    return CompareBytes(A + at, B + at, static_cast<uint16_t>(Length - at), false);
}

// Each field's unused bytes take the lowest (High: highest) value of its
// order: the collation's first or last character in text, else 0 or 255,
// reversed for a descending field; the bytes after the fields 0 (255).
void TIndexKey::PadKey(uint8_t* Key, int32_t Length, bool High) const {
    const TLocaleCharMap& map = FContext->Engine->LocaleList().GetLocaleCharMap(FContext->LocaleID);
    if (Length < 0) Length = 0;
    auto fill = [&](bool Text, bool Top) { return Text ? map[Top ? 255 : 0] : uint8_t(Top ? 255 : 0); };
    if (FTextIndex) {
        for (int32_t i = Length; i < FKeySize; ++i)
            Key[i] = fill(i >= TextWordOffset && i < TextIDOffset, High);
        return;
    }
    int32_t at = 0;
    for (int32_t i = 0; i < FKeyFieldCount; ++i) {
        const int32_t bytes = KeyFieldBytes(i);
        const bool top = High != FKeyDescendingFields[i];
        const bool text = FKeyFieldDefinitions[i]->DataType == dtString;
        for (int32_t j = std::max(at, Length); j < at + bytes; ++j)
            Key[j] = fill(text && j > at, top);
        at += bytes;
    }
    for (int32_t j = std::max(at, Length); j < FKeySize; ++j)
        Key[j] = fill(false, High);
}

const uint8_t* TIndexKey::CurrentKey(TPage& Page, int32_t KeyCounter) const {
    if (KeyCounter < 1 || KeyCounter > Page.NumberOfKeys()) FContext->RaiseError(VELQOR_INDEXCORRUPT);
    return Page.GetKey(KeyCounter);
}

void TIndexKey::RaiseKeyViolation() const {
    FContext->RaiseError(VELQOR_KEYVIOL, {}, FIndexName.empty() ? "Primary" : FIndexName);
}

void TIndexKey::LowestKey(uint8_t* Key) const {
    std::memset(Key, 0, FKeySize);
    PadKeyLow(Key, 0);
}

void TIndexKey::HighestKey(uint8_t* Key) const {
    std::memset(Key, 0, FKeySize);
    PadKeyHigh(Key, 0);
}

// Only the first key field is ever stepped: ranges are built for it alone.
// Forward steps to the next key value in the index order, else to the
// previous one; on a descending field that moves the bytes down.
bool TIndexKey::StepKey(uint8_t* Key, int32_t& Position, bool Forward) const {
    const TFieldDefinition* field = FirstKeyField();
    if (field == nullptr || Position <= 0) return false;
    const bool up = Forward != FKeyDescendingFields[0];
    const bool text = field->DataType == dtString;
    const TLocaleCharMap& map = FContext->Engine->LocaleList().GetLocaleCharMap(FContext->LocaleID);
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
        if (CompareTextByLocale(FContext->LocaleID, candidate, current, false, 1) != 0) {
            Key[p] = map[i];
            return true;
        }
    }
    return false;
}

bool TIndexKey::IncrementKey(uint8_t* Key, int32_t& Position, int32_t /*Length*/) const {
    return StepKey(Key, Position, true);
}

bool TIndexKey::DecrementKey(uint8_t* Key, int32_t& Position, int32_t /*Length*/) const {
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

bool TIndexKey::SuccessorKey(uint8_t* Key, const uint8_t* Value, int32_t Length, uint8_t DataType) const {
    const bool text = DataType == dtString;
    return StepBeyond(
        Key, FKeySize, Length, text, text && FContext->LocaleID != 0,
        [&](int32_t& p) { return IncrementKey(Key, p, text ? Length : Length + 1); },
        [&] { return CompareKeys(Key, Value, FKeySize) > 0; });
}

bool TIndexKey::PredecessorKey(uint8_t* Key, const uint8_t* Value, int32_t Length, uint8_t DataType) const {
    const bool text = DataType == dtString;
    return StepBeyond(
        Key, FKeySize, Length, text, text && FContext->LocaleID != 0,
        [&](int32_t& p) { return DecrementKey(Key, p, text ? Length : Length + 1); },
        [&] { return CompareKeys(Key, Value, FKeySize) < 0; });
}

void TIndexKey::BuildKeyRange(TExpOperator Operator, uint8_t DataType, bool Flag, bool IsNull,
                              uint8_t* EndKey, uint8_t* BeginKey, int32_t PartialLength,
                              int32_t FieldKeySize) const {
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
