#pragma once
// The 768-byte image of a field definition, as the data file stores it and
// as whole definitions travel between engines.

#include <cstdint>
#include <span>

#include "engine/storage/field_helpers.h"

namespace velqor {

constexpr int32_t FieldDefinitionSize = 768;
constexpr int32_t MaxFieldCount = 1024;
constexpr int32_t MaxBlobFieldCount = 256;
constexpr size_t MaxFieldNameLength = 60;

// The record ID and record hash pseudo-fields.
constexpr uint16_t RecordIDFieldNum = 65535;
constexpr uint16_t RecordHashFieldNum = 65534;

enum class TDefinitionMembers : uint8_t {
    Stored, // the members a data file keeps; the others are zero
    All,    // every member (the expression reference is never carried)
};

void DecodeFieldDefinition(std::span<const uint8_t, FieldDefinitionSize> Bytes, TFieldDefinition& Definition,
                           TDefinitionMembers Members);
// Every byte is written; texts are cut to their capacity.
void EncodeFieldDefinition(const TFieldDefinition& Definition, std::span<uint8_t, FieldDefinitionSize> Bytes,
                           TDefinitionMembers Members);

// The pseudo-definitions naming the record header's ID and hash as fields.
TFieldDefinition MakeRecordIDField();
TFieldDefinition MakeRecordHashField();

} // namespace velqor
