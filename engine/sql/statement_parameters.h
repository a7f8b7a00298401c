#pragma once
// The values of a statement's "?" parameters as its caller hands them over:
// a count, one field definition per value (type, subtype, size, decimals and
// the offset of its presence byte) and one record buffer holding, at each
// offset, a presence byte (1 value, anything else NULL) and the value in the
// engine's native form. A BLOB value is 8 bytes: an int32 length and the
// int32 index, from 0, of its bytes in BlobValues; the bytes stay the
// caller's. Value i goes to the i-th "?" of the text.
//
// A database server passes what a client sent, so every definition is
// checked against the buffer before anything is copied.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/field_definition.h"

namespace velqor {

class TExpToken;

struct TStatementParameters {
    static constexpr uint32_t MaxParamCount = 1024;

    uint32_t ParamCount = 0;
    const TFieldDefinition* const* ParamDefinitions = nullptr; // ParamCount entries
    const uint8_t* RecordBuffer = nullptr;
    size_t RecordBufferSize = 0;
    std::span<const std::string_view> BlobValues;
};

// The size a parameter value of the type occupies in the record buffer: a
// BLOB's slot, a fixed type's width; 0 for the types whose size the
// definition chooses (text and bytes), -1 for an unknown type.
int32_t ParameterValueSize(uint8_t DataType);

// What is wrong with the hand-over, or "" when every value can be bound.
std::string CheckStatementParameters(const TStatementParameters& Params);

// Copies value i into ParamTokens[i] for every i below both counts; surplus
// values are ignored and surplus nodes keep their values. The hand-over
// must have passed CheckStatementParameters.
void BindStatementParameters(const TStatementParameters& Params, const std::vector<TExpToken*>& ParamTokens);

} // namespace velqor
