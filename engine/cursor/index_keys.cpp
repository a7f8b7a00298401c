// The current index's key description, and keys: built from a record,
// compared in the index's order, padded for partial searches.
//
// Keys compare field by field. A string field of a table with a locale
// compares its text through the same locale comparison the expression
// evaluator uses, so that filters and indexes agree on the order.

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/text_index_key.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/field_helpers.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"
#include "engine/support/os_locale.h"
#include "engine/support/sort_keys.h"

namespace velqor {

void TDataCursor::SelectIndex(uint8_t NewIndexPos) {
    if (NewIndexPos == FIndexPos) return;
    FIndexPos = NewIndexPos;
    LoadKeyDefinition();
    if (NewIndexPos == PhysicalIndexPos) FFiltersInEffect = true;
}

void TDataCursor::LoadKeyDefinition() {
    FIndexName.clear();
    FKeySize = 0;
    FKeyFieldCount = 0;
    FKeyFields.fill(0);
    FKeyDescending = false;
    FKeyDescendingFields.fill(false);
    FKeyCaseInsensitive = false;
    FKeyUnique = false;
    FKeyCompressionType = 0;
    FNoKeyStatistics = false;
    FKeyFieldDefinitions.fill(nullptr);
    FKeyBytewise = false;
    if (FIndexPos >= IndexSlotCount) return;
    const TIndexDefinition& d = GetIndexDefinition(FIndexPos);
    // A key longer than the key buffers would be read and written past them.
    if (d.KeySize > MaxKeyBufferSize || d.KeyFieldCount > MaxKeyFields) RaiseError(VELQOR_INDEXCORRUPT);
    FIndexName = d.IndexName;
    FKeySize = d.KeySize;
    FKeyFieldCount = d.KeyFieldCount;
    FKeyFields = d.KeyFields;
    FKeyDescending = d.KeyDescending;
    FKeyDescendingFields = d.KeyDescendingFields;
    FKeyCaseInsensitive = d.KeyCaseInsensitive;
    FKeyUnique = d.KeyUnique;
    FKeyCompressionType = d.KeyCompressionType;
    FNoKeyStatistics = d.NoKeyStatistics || FIndexPos == TextIndexPos;
    if (IsTextIndex()) return;
    int32_t total = 0;
    size_t largest = 0;
    FKeyBytewise = true;
    for (int32_t i = 0; i < FKeyFieldCount; ++i) {
        const TFieldDefinition& field = FLayout.GetPhysicalFieldDefinition(FKeyFields[i]);
        FKeyFieldDefinitions[i] = &field;
        if (FKeyDescendingFields[i] || (FContext.LocaleID != 0 && field.DataType == dtString))
            FKeyBytewise = false;
        total += KeyFieldBytes(i);
        largest = std::max<size_t>(largest, field.DataSize);
    }
    // The fields must fit the key the definition states.
    if (total > FKeySize) RaiseError(VELQOR_INDEXCORRUPT);
    FKeyFieldValue.assign(largest + 1, 0);
}

int32_t TDataCursor::KeyFieldBytes(int32_t Field) const {
    const TFieldDefinition& f = *FKeyFieldDefinitions[Field];
    if (f.FieldNum == RecordIDFieldNum) return RecordIDKeySize;
    if (f.FieldNum == RecordHashFieldNum) return RecordHashKeySize;
    return 1 + GetFieldKeySize(f);
}

void TDataCursor::GetKeyValues(const uint8_t* RecordBuffer, uint8_t* KeyBuffer) {
    std::memset(KeyBuffer, 0, FKeySize);
    int32_t at = 0;
    for (int32_t i = 0; i < FKeyFieldCount; ++i) {
        const TFieldDefinition& field = *FKeyFieldDefinitions[i];
        bool blank = true;
        std::fill(FKeyFieldValue.begin(), FKeyFieldValue.end(), 0);
        FLayout.GetPhysicalField(field.FieldNum, RecordBuffer, FKeyFieldValue.data(), blank);
        if (blank) std::fill(FKeyFieldValue.begin(), FKeyFieldValue.end(), 0);
        KeyBuffer[at] = blank ? 0 : 1;
        FieldValueToKey(field, FKeyFieldValue.data(), KeyBuffer + at, FContext.LocaleID, FKeyCaseInsensitive);
        at += KeyFieldBytes(i);
    }
    if (!FKeyUnique && !IsTextIndex() && at + 4 <= FKeySize)
        EncodeIntegerKey(GetLE<int32_t>(RecordBuffer + RecordIDOffset), KeyBuffer + FKeySize - 4);
}

int32_t TDataCursor::CompareKeys(const uint8_t* A, const uint8_t* B, int32_t Length) const {
    Length = std::min<int32_t>(Length, FKeySize);
    if (IsTextIndex()) {
        int32_t c = CompareBytes(A, B, static_cast<uint16_t>(std::min(Length, TextWordOffset)), false);
        if (c != 0 || Length <= TextWordOffset) return c;
        const int32_t word = std::min(Length - TextWordOffset, TextWordLength);
        c = CompareTextByLocale(FContext.LocaleID, reinterpret_cast<const char*>(A + TextWordOffset),
                                reinterpret_cast<const char*>(B + TextWordOffset), false, word);
        if (c != 0 || Length <= TextIDOffset) return c;
        return CompareBytes(A + TextIDOffset, B + TextIDOffset, static_cast<uint16_t>(Length - TextIDOffset),
                            false);
    }
    // Keys are sortable bytes: without locale text or descending fields the
    // whole key compares as one run.
    if (FKeyBytewise) return CompareBytes(A, B, static_cast<uint16_t>(std::max(Length, 0)), false);
    int32_t at = 0;
    for (int32_t i = 0; i < FKeyFieldCount && at < Length; ++i) {
        const TFieldDefinition& field = *FKeyFieldDefinitions[i];
        const int32_t bytes = std::min(KeyFieldBytes(i), Length - at);
        const bool descending = FKeyDescendingFields[i];
        int32_t c = 0;
        if (FContext.LocaleID != 0 && field.DataType == dtString) {
            c = CompareBytes(A + at, B + at, 1, descending);
            if (c == 0 && bytes > 1) {
                c = CompareTextByLocale(FContext.LocaleID, reinterpret_cast<const char*>(A + at + 1),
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

void TDataCursor::PadKeyLow(uint8_t* Key, int32_t Length) const {
    PadKey(Key, Length, false);
}

void TDataCursor::PadKeyHigh(uint8_t* Key, int32_t Length) const {
    PadKey(Key, Length, true);
}

// Each field's unused bytes take the lowest (High: highest) value of its
// order: the collation's first or last character in text, else 0 or 255,
// reversed for a descending field; the bytes after the fields 0 (255).
void TDataCursor::PadKey(uint8_t* Key, int32_t Length, bool High) const {
    const TLocaleCharMap& map = FContext.Engine->LocaleList().GetLocaleCharMap(FContext.LocaleID);
    if (Length < 0) Length = 0;
    auto fill = [&](bool Text, bool Top) { return Text ? map[Top ? 255 : 0] : uint8_t(Top ? 255 : 0); };
    if (IsTextIndex()) {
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

const uint8_t* TDataCursor::CurrentKey() const {
    TPage& page = *FCurrentPage;
    if (FCurKeyCounter < 1 || FCurKeyCounter > page.NumberOfKeys()) RaiseError(VELQOR_INDEXCORRUPT);
    return page.GetKey(FCurKeyCounter);
}

void TDataCursor::RaiseKeyViolation() const {
    FContext.RaiseError(VELQOR_KEYVIOL, {}, FIndexName.empty() ? "Primary" : FIndexName);
}

} // namespace velqor
