#pragma once
// TIndexKey: the key description of one index and the operations on its
// keys: built from a record, compared in the index's order, padded for
// partial searches, stepped to the key value just after or before another,
// and bounded into the key range of a comparison on the first key field.
//
// A key is KeySize bytes: per key field its not-null byte and the value in
// sortable form, then, unless the index is unique, the record ID. Keys
// compare field by field. A string field of a table with a locale compares
// its text through the same locale comparison the expression evaluator
// uses, so that filters and indexes agree on the order. The text index's
// keys are a field number, a word and a record ID.
//
// The key is given the record layout whose stored fields its key fields
// name, and the cursor context (locale, engine, names for failures); both
// outlive it. A key with no index loaded has size 0.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/cursor_context.h"
#include "engine/expr/expression_types.h"
#include "engine/storage/index_definition.h"
#include "engine/support/sort_keys.h"

namespace velqor {

class TPage;
class TRecordLayout;
struct TFieldDefinition;

class TIndexKey {
  public:
    TIndexKey(const TRecordLayout& Layout, const TCursorContext& Context)
        : FLayout(&Layout), FContext(&Context) {}

    // No index: sizes 0, no key fields.
    void Clear();
    // The description of Definition, the index in slot IndexPos (the text
    // index's slot loads no key fields). 8965 for a key larger than the key
    // buffers, or fields that do not fit the key size the definition states.
    void Load(const TIndexDefinition& Definition, uint8_t IndexPos);

    // --- The description ---
    const std::string& IndexName() const { return FIndexName; }
    uint16_t KeySize() const { return FKeySize; }
    uint8_t KeyFieldCount() const { return FKeyFieldCount; }
    // Stored field numbers of the key fields, in key order.
    const std::array<uint16_t, MaxKeyFields>& KeyFields() const { return FKeyFields; }
    bool KeyDescending() const { return FKeyDescending; }
    bool KeyFieldDescending(int32_t Field) const { return FKeyDescendingFields[Field]; }
    // Ascending fields without locale text: one memcmp compares the key.
    bool KeyBytewise() const { return FKeyBytewise; }
    bool KeyCaseInsensitive() const { return FKeyCaseInsensitive; }
    bool KeyUnique() const { return FKeyUnique; }
    uint8_t KeyCompressionType() const { return FKeyCompressionType; }
    // No key counts in the tree's inner entries (always so for the text
    // index).
    bool NoKeyStatistics() const { return FNoKeyStatistics; }
    bool IsTextIndex() const { return FTextIndex; }
    // The stored field of key field Field (from 0); nil past the key fields.
    const TFieldDefinition* KeyFieldDefinition(int32_t Field) const { return FKeyFieldDefinitions[Field]; }
    // Bytes of key field Field in the key: the not-null byte and the value.
    int32_t KeyFieldBytes(int32_t Field) const;
    const TFieldDefinition* FirstKeyField() const {
        return FKeyFieldCount > 0 ? FKeyFieldDefinitions[0] : nullptr;
    }
    int32_t FirstKeyFieldBytes() const { return FKeyFieldCount > 0 ? KeyFieldBytes(0) : 0; }
    // Whether the first key field's text compares by a collation (no byte
    // successor exists there).
    bool FirstKeyFieldCollated() const;

    // --- Keys ---
    // The key of a record buffer (KeySize bytes).
    void GetKeyValues(const uint8_t* RecordBuffer, uint8_t* KeyBuffer);
    // -1, 0 or 1 over the first Length bytes, in the index's order.
    int32_t CompareKeys(const uint8_t* A, const uint8_t* B, int32_t Length) const {
        // The tree searches' common case, inline: one run of sortable bytes.
        if (FKeyBytewise)
            return CompareUnsignedBytes(A, B, static_cast<size_t>(std::clamp<int32_t>(Length, 0, FKeySize)));
        return CompareFieldKeys(A, B, Length);
    }
    // Fill the key from Length on with the lowest (highest) values of the
    // key order, so that a descent lands before (after) every key with that
    // prefix.
    void PadKeyLow(uint8_t* Key, int32_t Length) const { PadKey(Key, Length, false); }
    void PadKeyHigh(uint8_t* Key, int32_t Length) const { PadKey(Key, Length, true); }
    // The key at KeyCounter (from 1) of a leaf page; 8965 when the page has
    // no such key.
    const uint8_t* CurrentKey(TPage& Page, int32_t KeyCounter) const;
    // 9729 naming the index ("Primary" for the unnamed primary index).
    [[noreturn]] void RaiseKeyViolation() const;

    // --- Key ranges of the first key field ---
    // BeginKey enters holding the value key of the first key field; on
    // return BeginKey..EndKey bound, inclusively, the keys whose first field
    // satisfies Operator with the value. A bound with no key beyond it gives
    // an empty range (BeginKey above EndKey).
    void BuildKeyRange(TExpOperator Operator, uint8_t DataType, bool Flag, bool IsNull, uint8_t* EndKey,
                       uint8_t* BeginKey, int32_t PartialLength, int32_t FieldKeySize) const;
    void LowestKey(uint8_t* Key) const;
    void HighestKey(uint8_t* Key) const;
    // False when no key value follows (precedes) Value in the index order.
    bool SuccessorKey(uint8_t* Key, const uint8_t* Value, int32_t Length, uint8_t DataType) const;
    bool PredecessorKey(uint8_t* Key, const uint8_t* Value, int32_t Length, uint8_t DataType) const;
    // One step at Position with carry (borrow) toward the front; false when
    // the carry ran out of the first key field.
    bool IncrementKey(uint8_t* Key, int32_t& Position, int32_t Length) const;
    bool DecrementKey(uint8_t* Key, int32_t& Position, int32_t Length) const;
    // The step of both: Forward to the next key value of the first key
    // field in the index order, else to the previous one.
    bool StepKey(uint8_t* Key, int32_t& Position, bool Forward) const;

  private:
    // CompareKeys field by field: text by the locale, descending fields
    // reversed, and the text index's words.
    int32_t CompareFieldKeys(const uint8_t* A, const uint8_t* B, int32_t Length) const;
    void PadKey(uint8_t* Key, int32_t Length, bool High) const;

    const TRecordLayout* FLayout;
    const TCursorContext* FContext;
    std::string FIndexName;
    uint16_t FKeySize = 0;
    uint8_t FKeyFieldCount = 0;
    std::array<uint16_t, MaxKeyFields> FKeyFields{};
    bool FKeyDescending = false;
    std::array<bool, MaxKeyFields> FKeyDescendingFields{};
    bool FKeyBytewise = false;
    bool FKeyCaseInsensitive = false;
    bool FKeyUnique = false;
    uint8_t FKeyCompressionType = 0;
    bool FNoKeyStatistics = false;
    bool FTextIndex = false;
    std::array<const TFieldDefinition*, MaxKeyFields> FKeyFieldDefinitions{};
    // One field's value while a key is built.
    std::vector<uint8_t> FKeyFieldValue;
};

} // namespace velqor
