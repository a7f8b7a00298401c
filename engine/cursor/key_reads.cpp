// The record image of a key: each key field's presence byte and value,
// turned back from their sortable form into the record's.

#include "engine/cursor/key_reads.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/index_key.h"
#include "engine/cursor/text_index_key.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/field_helpers.h"
#include "engine/support/field_types.h"

namespace velqor::KeyReads {

namespace {

// How a key field's sortable bytes turn back into the record's value.
enum class TDecode : uint8_t { None, Copy, Signed, Unsigned };

// None marks a field whose value can't be rebuilt from its key bytes. KeyHoldsFields turns down a
// key with such a field, so RecordFromKey should meet just the other kinds. Case-insensitivity
// matters for text alone; numbers decode the same either way.
TDecode DecodeOf(const TFieldDefinition& Field, bool CaseInsensitive) {
    if (Field.FieldNum == RecordIDFieldNum || Field.FieldNum == RecordHashFieldNum) return TDecode::None;
    switch (Field.DataType) {
    case dtString:
        return CaseInsensitive || Field.SubType == fsWideChar ? TDecode::None : TDecode::Copy;
    case dtInteger:
    case dtDate:
    case dtTime:
    case dtSmallInt:
    case dtLargeInt:
        return TDecode::Signed;
    case dtWord:
    case dtBoolean:
        return TDecode::Unsigned;
    default:
        return TDecode::None;
    }
}

// Looks through the first KeyFieldCount entries and no further, so whatever the list holds past
// them never matches.
bool IsKeyField(const TIndexKey& Key, uint16_t FieldNum) {
    const auto& fields = Key.KeyFields();
    return std::find(fields.begin(), fields.begin() + Key.KeyFieldCount(), FieldNum) !=
           fields.begin() + Key.KeyFieldCount();
}

} // namespace

// Every field of the key must decode, even one the caller didn't ask for: RecordFromKey fills them
// all, and one it couldn't decode would show as present with a zero value.
bool KeyHoldsFields(const TIndexKey& Key, std::span<const uint16_t> Fields) {
    if (Key.KeySize() == 0 || Key.IsTextIndex() || Key.KeyFieldCount() == 0) return false;
    for (int32_t i = 0; i < Key.KeyFieldCount(); ++i) {
        const TFieldDefinition* field = Key.KeyFieldDefinition(i);
        if (field == nullptr || DecodeOf(*field, Key.KeyCaseInsensitive()) == TDecode::None) return false;
    }
    // A non-unique key ends with the record ID.
    return std::all_of(Fields.begin(), Fields.end(), [&](uint16_t f) {
        return IsKeyField(Key, f) || (f == RecordIDFieldNum && !Key.KeyUnique());
    });
}

// Walks the whole expression tree; an absent branch reads nothing and so passes. Unlike
// KeyHoldsFields, it makes no exception for the record ID at the end of a non-unique key.
bool ConditionWithinKey(const TIndexKey& Key, const TExpToken* Condition, const IExpressionObject* Source) {
    if (Condition == nullptr) return true;
    if (Condition->TokenType == etFIELD &&
        (Condition->DataSource == nullptr || Condition->DataSource == Source) &&
        !IsKeyField(Key, Condition->FieldNumber))
        return false;
    if (!ConditionWithinKey(Key, Condition->LeftExpToken, Source) ||
        !ConditionWithinKey(Key, Condition->RightExpToken, Source))
        return false;
    return std::all_of(Condition->ArgumentExpTokens.begin(), Condition->ArgumentExpTokens.end(),
                       [&](const TExpToken* a) { return ConditionWithinKey(Key, a, Source); });
}

void RecordFromKey(const TIndexKey& Key, int32_t RecordSize, const uint8_t* KeyBytes, uint8_t* RecordBuffer) {
    // The NULL case below relies on this: it skips the field and leaves its presence byte and
    // value zero.
    std::memset(RecordBuffer, 0, static_cast<size_t>(RecordSize));
    int32_t at = 0;
    for (int32_t i = 0; i < Key.KeyFieldCount(); ++i) {
        const TFieldDefinition& field = *Key.KeyFieldDefinition(i);
        const uint8_t* part = KeyBytes + at;
        // Moved on before the NULL test, so that a skipped field still leaves the next one at its
        // right offset.
        at += Key.KeyFieldBytes(i);
        uint8_t* presence = RecordBuffer + field.Offset;
        // A NULL keys as a zero presence byte and a zero value, as it is
        // stored.
        if (part[0] == 0) continue;
        *presence = 1;
        const uint8_t* value = part + 1;
        const int32_t size = GetFieldKeySize(field);
        const TDecode decode = DecodeOf(field, Key.KeyCaseInsensitive());
        switch (decode) {
        case TDecode::Copy:
            std::memcpy(presence + 1, value, static_cast<size_t>(size));
            break;
        case TDecode::Signed:
        case TDecode::Unsigned:
            // Big-endian in the key, little-endian in the record; a signed
            // value's sign bit was flipped to sort.
            for (int32_t b = 0; b < size; ++b)
                presence[1 + b] = value[size - 1 - b];
            // After the reversal the top byte lies last, at presence[size]. A four-byte 5 has the
            // key bytes 80 00 00 05, reversed to 05 00 00 80, and the flip gives 05 00 00 00.
            if (decode == TDecode::Signed) presence[size] ^= 0x80;
            break;
        case TDecode::None:
            break;
        }
    }
    // Taken from the key's last four bytes, not from where the fields ended, and only when the
    // fields leave room for it. It is stored like a signed field: 80 00 00 07 becomes 07 00 00 00.
    if (!Key.KeyUnique() && at + 4 <= Key.KeySize()) {
        const uint8_t* id = KeyBytes + Key.KeySize() - 4;
        uint8_t* to = RecordBuffer + RecordIDOffset;
        to[0] = id[3];
        to[1] = id[2];
        to[2] = id[1];
        to[3] = static_cast<uint8_t>(id[0] ^ 0x80);
    }
}

} // namespace velqor::KeyReads
