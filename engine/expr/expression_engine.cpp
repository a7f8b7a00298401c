/*
 * Puts one null test in front of each request to an engine, so that callers need no branch of
 * their own; with an engine its answer is passed on unchanged, and without one
 * CallEngineCustomFunction leaves result untouched.
 */
#include "engine/expr/expression_engine.h"

namespace velqor {

pFunctionDefinition FindCustomFunction(IExpressionEngine* engine, const std::string& name) {
    return engine != nullptr ? engine->GetFunctionDefinitionByName(name) : nullptr;
}

std::string EngineDataExtension(IExpressionEngine* engine) {
    return engine != nullptr ? engine->GetDataExtension() : ".dat";
}

bool CallEngineCustomFunction(IExpressionEngine* engine, const TCustomFunctionCall& call,
                              std::vector<uint8_t>& result) {
    return engine != nullptr && engine->CallCustomFunction(call, result);
}

IErrorRecorder* EngineErrorRecorder(IExpressionEngine* engine) {
    return engine != nullptr ? engine->ErrorRecorder() : nullptr;
}

} // namespace velqor
