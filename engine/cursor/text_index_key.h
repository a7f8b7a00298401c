#pragma once
// The layout of a text index key: a 1 and the field number (big-endian),
// the upper-cased word zero-padded, the record's ID as a sortable integer.

#include <cstdint>

namespace velqor {

constexpr int32_t TextWordOffset = 3;
constexpr int32_t TextWordLength = 61;
constexpr int32_t TextIDOffset = TextWordOffset + TextWordLength;
// The record ID in a record buffer's header.
constexpr int32_t RecordIDOffset = 5;

} // namespace velqor
