#pragma once
// What the expression library asks of the engine object: its custom
// functions (looked up while parsing and verifying, called while
// evaluating) and the extension of a table's data file. The engine object
// implements IExpressionEngine; the parser, the verifier and the evaluator
// are each given the engine they work for by their owner, so that engines
// side by side in one process each answer for their own trees. The storage
// layer reaches the library through this header (and the custom-function
// definitions it includes), never through the evaluator's.

#include "engine/expr/function_definition.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

class IErrorRecorder;

// One parameter of a custom-function call, as the engine turns it into a
// field definition for the host.
struct TCustomFunctionParam {
    uint16_t FieldNum = 0; // from 1
    std::string FieldName; // at most 60 characters
    uint8_t DataType = 0;
    uint8_t SubType = 0;
    int32_t DataSize = 0;
    uint8_t DataDecimals = 0;
    int32_t Offset = 0; // of the presence byte in the parameter record
};

// A call of a custom function. In the parameter record each parameter has a
// presence byte and its value; a text longer than 512 characters and a BLOB
// travel as 8 bytes: an int32 length and the int32 index (from 0) of the
// value in References.
struct TCustomFunctionCall {
    std::string FunctionName; // in upper case
    std::vector<TCustomFunctionParam> Params;
    std::vector<uint8_t> ParamRecord;
    std::vector<std::string_view> References;
    uint8_t ResultType = 0;
    uint8_t ResultSubType = 0;
};

class IExpressionEngine {
  public:
    virtual ~IExpressionEngine() = default;

    // The first registered custom function of that name, compared without
    // regard to case; nil when none.
    virtual pFunctionDefinition GetFunctionDefinitionByName(const std::string& NameOfFunction) = 0;

    // The extension of a table's data file (".dat").
    virtual std::string GetDataExtension() = 0;

    // Runs a custom function. Returns false when it gives no result (the
    // node becomes NULL); an exception from the host's function makes the
    // node NULL too. An engine without a host gives no result.
    virtual bool CallCustomFunction(const TCustomFunctionCall& /*Call*/, std::vector<uint8_t>& /*Result*/) {
        return false;
    }

    // Where the failures raised for this engine are recorded; nil when they
    // only throw.
    virtual IErrorRecorder* ErrorRecorder() { return nullptr; }
};

// What a parser, verifier or evaluator asks of its engine. Without an
// engine (nil) there are no custom functions, a call gives NULL, the
// data-file extension is ".dat" and failures are recorded nowhere.
pFunctionDefinition FindCustomFunction(IExpressionEngine* engine, const std::string& name);
std::string EngineDataExtension(IExpressionEngine* engine);
// False without an engine or when the engine gives no result.
bool CallEngineCustomFunction(IExpressionEngine* engine, const TCustomFunctionCall& call,
                              std::vector<uint8_t>& result);
IErrorRecorder* EngineErrorRecorder(IExpressionEngine* engine);

} // namespace velqor
