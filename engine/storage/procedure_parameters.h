#pragma once
// The parameters a server procedure takes or gives, owned: one definition
// per parameter, one record buffer with each value at its definition's
// offset (a presence byte, 1 for a value, then the value) and the BLOB
// values apart. A BLOB's 8-byte slot holds the int32 length of its bytes
// and the int32 index, from 0, of its entry in BlobValues. A procedure
// without parameters has no definitions and an empty buffer.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/field_definition.h"

namespace velqor {

struct TProcedureParameters {
    std::vector<TFieldDefinition> Definitions;
    std::vector<uint8_t> RecordBuffer;
    std::vector<std::string> BlobValues;
};

} // namespace velqor
