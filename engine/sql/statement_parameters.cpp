/*
 * Checks the parameter values a caller hands over and then copies them into the statement's
 * expression nodes. Both steps read the same slot layout, a presence byte at the definition's
 * offset with the value right behind it. The check stops at the first fault and returns its text,
 * with an empty text meaning that all values fit. Binding tests no sizes, offsets or BLOB indexes
 * again, so it must run only after a check that found nothing, on the same unchanged data.
 */
#include "engine/sql/statement_parameters.h"

#include <cstring>

#include "engine/expr/exp_token.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

constexpr uint16_t kBlobSlotSize = 8; // int32 length, int32 index into BlobValues

int32_t ReadInt32(const uint8_t* p) {
    return GetLE<int32_t>(p);
}

// Messages count from 1, so index 0 reads "Parameter 1".
std::string ParamText(uint32_t index) {
    return "Parameter " + std::to_string(index + 1);
}

std::string CheckValue(uint32_t index, const TFieldDefinition& d, const TStatementParameters& p) {
    const int32_t fixed = ParameterValueSize(d.DataType);
    if (fixed < 0) return ParamText(index) + " has the unknown data type " + std::to_string(d.DataType);
    // A type with a fixed width must be given exactly that size, so a BLOB slot must say 8. Text
    // and bytes may choose any size but 0.
    if (fixed > 0 ? d.DataSize != fixed : d.DataSize == 0)
        return ParamText(index) + " has the invalid size " + std::to_string(d.DataSize);
    // The 1 is the presence byte: offset 10 with size 4 needs a buffer of at least 15 bytes. The
    // test comes before the NULL test because binding copies the bytes of NULL values too, BLOBs
    // excepted.
    if (size_t(d.Offset) + 1 + d.DataSize > p.RecordBufferSize)
        return ParamText(index) + " lies outside the parameter buffer";
    const uint8_t* slot = p.RecordBuffer + d.Offset;
    if (slot[0] != 1) return {}; // NULL: the value's bytes are not read
    const uint8_t* value = slot + 1;
    // The search is limited to DataSize, so it cannot run past the slot.
    if (d.DataType == dtString && std::memchr(value, 0, d.DataSize) == nullptr)
        return ParamText(index) + " is a text without its terminating zero";
    if (d.DataType == dtBlob) {
        const int32_t length = ReadInt32(value);
        const int32_t blob = ReadInt32(value + 4);
        if (blob < 0 || size_t(blob) >= p.BlobValues.size())
            return ParamText(index) + " names the missing BLOB value " + std::to_string(blob);
        // A length shorter than the BLOB value passes; binding then takes only that many leading
        // bytes.
        if (length < 0 || size_t(length) > p.BlobValues[size_t(blob)].size())
            return ParamText(index) + " has the invalid BLOB length " + std::to_string(length);
    }
    return {};
}

} // namespace

int32_t ParameterValueSize(uint8_t DataType) {
    switch (DataType) {
    case dtString:
    case dtBytes:
    case dtVarBytes:
        return 0;
    case dtBlob:
        return kBlobSlotSize;
    case dtDate:
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtBCD:
    case dtTime:
    case dtTimeStamp:
    case dtWord:
    case dtLargeInt:
        return GetDataTypeSize(DataType, fsNone);
    default:
        return -1;
    }
}

std::string CheckStatementParameters(const TStatementParameters& p) {
    if (p.ParamCount > TStatementParameters::MaxParamCount)
        return "Too many parameters (" + std::to_string(p.ParamCount) + "), at most " +
               std::to_string(TStatementParameters::MaxParamCount) + " are allowed";
    // Without parameters the pointers may be null, so this test must come before the next one.
    if (p.ParamCount == 0) return {};
    if (p.ParamDefinitions == nullptr || p.RecordBuffer == nullptr) return "Parameter values are missing";
    for (uint32_t i = 0; i < p.ParamCount; ++i) {
        if (p.ParamDefinitions[i] == nullptr) return ParamText(i) + " has no definition";
        std::string fault = CheckValue(i, *p.ParamDefinitions[i], p);
        if (!fault.empty()) return fault;
    }
    return {};
}

void BindStatementParameters(const TStatementParameters& p, const std::vector<TExpToken*>& tokens) {
    for (size_t i = 0; i < p.ParamCount && i < tokens.size(); ++i) {
        const TFieldDefinition& d = *p.ParamDefinitions[i];
        TExpToken& node = *tokens[i];
        const uint8_t* slot = p.RecordBuffer + d.Offset;
        node.DataType = d.DataType;
        node.SubType = d.SubType;
        node.IsNull = slot[0] != 1;
        if (d.DataType != dtBlob) {
            node.SetDataSize(d.DataSize);
            node.DataDecimals = d.DataDecimals;
            std::memcpy(node.Value(), slot + 1, d.DataSize);
            continue;
        }
        node.DataDecimals = 0;
        // The check skips the length and index of a NULL BLOB, so they must not be read here. A
        // memo still gets size 1 for its terminating zero.
        if (node.IsNull) {
            node.SetDataSize(d.SubType == fsMemo ? 1 : 0);
            node.Value()[0] = 0;
            continue;
        }
        // The length stands after the presence byte and the index 4 bytes further on, at slot + 5.
        // Length 5 and index 0 take the first 5 bytes of BlobValues[0]; a memo then gets size 6.
        const int32_t length = ReadInt32(slot + 1);
        const std::string_view bytes = p.BlobValues[size_t(ReadInt32(slot + 5))].substr(0, size_t(length));
        // A memo binds as a text with its terminating zero.
        node.SetDataSize(d.SubType == fsMemo ? length + 1 : length);
        std::memcpy(node.Value(), bytes.data(), bytes.size());
        if (d.SubType == fsMemo) node.Value()[length] = 0;
    }
}

} // namespace velqor
