#pragma once
// Reads that take a record's fields from its index key instead of the
// record: where every field a reader needs is a field of the key and the
// key holds each of its fields' exact value, the record image made from the
// key gives that reader what the stored record would.
//
// A key field holds the exact value of an integer of any width, a date, a
// time, a boolean and a text compared with its case (the text's own bytes).
// A case-insensitive text (upper-cased), a BCD (a currency), a float or a
// timestamp (-0 keys as +0), a wide text and the pseudo fields do not.

#include <cstdint>
#include <span>

#include "engine/expr/exp_token.h"

namespace velqor {

class TIndexKey;

namespace KeyReads {

// Whether Key holds the exact value of each of its fields and each of
// Fields (stored field numbers) is one of them, or the record ID that a
// non-unique key ends with.
bool KeyHoldsFields(const TIndexKey& Key, std::span<const uint16_t> Fields);

// Whether Condition reads no field outside Key's fields. Fields of another
// source than Source (an outer table of a join) are not this table's; a
// nil source is.
bool ConditionWithinKey(const TIndexKey& Key, const TExpToken* Condition, const IExpressionObject* Source);

// Makes RecordBuffer (RecordSize bytes) the live record whose key is
// KeyBytes: the key's fields, the record ID that a non-unique key ends
// with, every other byte zero. Only for a key KeyHoldsFields accepts.
void RecordFromKey(const TIndexKey& Key, int32_t RecordSize, const uint8_t* KeyBytes, uint8_t* RecordBuffer);

} // namespace KeyReads

} // namespace velqor
