/*
 * Answers the engine's request for the instance's function list and runs a function called from
 * SQL through the instance's handler. A call turns the engine's argument record into parameters,
 * lets the handler set a variant and passes that variant to the result writer. The writer puts the
 * value in its own engine form at the start of the result buffer and converts it there, in place,
 * to the declared type. A cleared buffer with size 0 stands for no value, whether the handler gave
 * none or the conversion failed.
 */
#include "components/custom_function_bridge.h"

#include <algorithm>
#include <cstring>

#include "components/velqor_engine_instance.h"
#include "components/velqor_params.h"
#include "engine/sql/statement_parameters.h"
#include "engine/storage/field_definition.h"
#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/calendar.h"
#include "engine/support/field_conversion.h"
#include "engine/support/field_types.h"

namespace velqor {
namespace {

// Conversions read and write at least this many bytes of their buffer.
constexpr size_t kConversionRoom = 64;

// ResultSize counts the zero byte too, so 600 characters with ZeroByte give 601.
void AssignText(const std::string& Text, bool ZeroByte, int32_t& ResultSize,
                std::vector<uint8_t>& ResultBuffer) {
    ResultBuffer.assign(Text.begin(), Text.end());
    if (ZeroByte) ResultBuffer.push_back(0);
    ResultSize = static_cast<int32_t>(ResultBuffer.size());
}

// The value in its own engine form at the start of Buffer; answers the
// source type (0 for a value without one) and its size.
uint8_t WriteOwnForm(const Variant& Value, std::vector<uint8_t>& Buffer, size_t& Size) {
    // Size keeps the value's own length while the buffer gets at least 64 zeroed bytes, so a short
    // source such as a 2-byte integer leaves room for a longer result written over it.
    auto room = [&](size_t bytes) {
        Size = bytes;
        Buffer.assign(std::max(bytes, kConversionRoom), 0);
        return Buffer.data();
    };
    switch (Value.Type()) {
    case varSmallint:
        PutLE<int16_t>(room(2), Value.AsSmallint());
        return dtSmallInt;
    case varWord:
        PutLE<uint16_t>(room(2), Value.AsWord());
        return dtWord;
    case varInteger:
        PutLE<int32_t>(room(4), Value.AsInteger());
        return dtInteger;
    case varInt64:
        PutLE<int64_t>(room(8), Value.AsInt64());
        return dtLargeInt;
    case varDouble:
        PutDoubleLE(room(8), Value.AsFloat());
        return dtFloat;
    case varCurrency: {
        TBcd bcd;
        if (!CurrencyToBCDValue(4, bcd, Value.AsCurrency())) return 0;
        WriteBcd(bcd, room(TBcdSize));
        return dtBCD;
    }
    case varDate: {
        // The engine's timestamp counts from day 1, 0001-01-01.
        TTimeStamp stamp;
        if (!TryDateTimeToTimeStamp(Value.AsDateTime(), stamp)) return 0;
        // Noon on 2023-01-25 is day 738545, which gives 738545 x 86,400,000 + 43,200,000 =
        // 63,810,331,200,000 milliseconds.
        PutDoubleLE(room(8), TimeStampToMSecs(stamp));
        return dtTimeStamp;
    }
    case varBoolean:
        PutLE<int16_t>(room(2), Value.AsBoolean() ? 1 : 0);
        return dtBoolean;
    case varString: {
        const std::string text = Value.AsString();
        // The extra byte is already zero from the fill, so the copied text ends in a zero, and
        // Size includes it.
        uint8_t* p = room(text.size() + 1);
        std::memcpy(p, text.data(), text.size());
        return dtString;
    }
    default:
        return 0;
    }
}

} // namespace

void WriteCustomFunctionResult(const Variant& Result, uint8_t ResultDataType, uint8_t ResultSubType,
                               int32_t& ResultSize, std::vector<uint8_t>& ResultBuffer) {
    ResultBuffer.clear();
    ResultSize = 0;
    if (Result.IsEmptyOrNull()) return;
    const bool text = Result.Type() == varString;
    if (ResultDataType == dtBlob) {
        if (text) AssignText(Result.AsString(), ResultSubType == fsMemo, ResultSize, ResultBuffer);
        return;
    }
    // A text for a text result skips the conversion, so its length is not bound by the size of the
    // data type.
    if (ResultDataType == dtString && text)
        return AssignText(Result.AsString(), true, ResultSize, ResultBuffer);

    size_t sourceSize = 0;
    const uint8_t source = WriteOwnForm(Result, ResultBuffer, sourceSize);
    const int32_t destSize = GetDataTypeSize(ResultDataType, ResultSubType);
    if (source == 0 || destSize <= 0) {
        ResultBuffer.clear();
        return;
    }
    // The conversion reads the source and writes the result in the same buffer, which must
    // therefore hold the longer of the two.
    if (ResultBuffer.size() < static_cast<size_t>(destSize))
        ResultBuffer.resize(static_cast<size_t>(destSize), 0);
    // Four decimals match the scale WriteOwnForm gives a currency value.
    const uint8_t decimals = source == dtBCD ? 4 : 0;
    // The source size is capped before the cast: a text of 70,000 characters has size 70,001,
    // which would otherwise wrap to 4,465.
    if (!ConvertFieldValue(source, static_cast<uint16_t>(std::min<size_t>(sourceSize, UINT16_MAX)), decimals,
                           ResultDataType, static_cast<uint16_t>(destSize), ResultDataType == dtBCD ? 4 : 0,
                           ResultBuffer.data())) {
        ResultBuffer.clear();
        return;
    }
    size_t size = static_cast<size_t>(destSize);
    // A text result is as long as the text it became.
    if (ResultDataType == dtString) {
        // The integer 12 as a text becomes "12" and a zero, so size is 3. Without a zero byte the
        // full destSize stays.
        const void* zero = std::memchr(ResultBuffer.data(), 0, size);
        size = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - ResultBuffer.data()) + 1 : size;
    }
    ResultBuffer.resize(size);
    ResultSize = static_cast<int32_t>(size);
}

bool GetCustomFunctionsBridge(void* ClientData, uint16_t& FunctionCount,
                              TFunctionDefinitionSlots& Definitions) {
    auto* instance = static_cast<TVELQOREngineInstance*>(ClientData);
    FunctionCount = instance->Functions().BuildFunctionDefinitions(Definitions);
    return true;
}

bool CustomFunctionBridge(void* ClientData, const std::string& FunctionName, uint16_t InParamCount,
                          const TFieldDefinition* InParamDefinitions, const uint8_t* InRecordBuffer,
                          uint8_t ResultDataType, uint8_t ResultSubType, int32_t& ResultSize,
                          std::vector<uint8_t>& ResultBuffer) {
    ResultBuffer.clear();
    ResultSize = 0;
    auto* instance = static_cast<TVELQOREngineInstance*>(ClientData);
    // A missing handler is no failure: true with size 0 gives the call no value.
    if (!instance->OnCustomFunction()) return true;

    // The engine's own record of the arguments: its size is where the
    // furthest value ends.
    std::vector<const TFieldDefinition*> definitions(InParamCount);
    // A value starts one byte after its Offset, so one at offset 10 with 4 bytes of data ends at
    // 15.
    size_t recordSize = 0;
    for (uint16_t i = 0; i < InParamCount; ++i) {
        definitions[i] = &InParamDefinitions[i];
        recordSize =
            std::max(recordSize, size_t(InParamDefinitions[i].Offset) + 1 + InParamDefinitions[i].DataSize);
    }
    TStatementParameters arguments;
    arguments.ParamCount = InParamCount;
    arguments.ParamDefinitions = definitions.data();
    arguments.RecordBuffer = InRecordBuffer;
    arguments.RecordBufferSize = recordSize;

    TVELQORParams params;
    params.LoadFromDefinitions(arguments);
    // A handler that leaves this unassigned gives the same empty result as one that sets null.
    Variant result;
    instance->OnCustomFunction()(instance, FunctionName, params, result);
    WriteCustomFunctionResult(result, ResultDataType, ResultSubType, ResultSize, ResultBuffer);
    return true;
}

} // namespace velqor
