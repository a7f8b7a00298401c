#include "engine/expr/expression_engine.h"

#include <atomic>

namespace velqor {
namespace {

std::atomic<IExpressionEngine*> gEngine{nullptr};

} // namespace

void SetExpressionEngine(IExpressionEngine* engine) {
    gEngine.store(engine);
}

void RemoveExpressionEngine(IExpressionEngine* engine) {
    IExpressionEngine* expected = engine;
    gEngine.compare_exchange_strong(expected, nullptr);
}

pFunctionDefinition FindCustomFunction(const std::string& name) {
    IExpressionEngine* engine = gEngine.load();
    return engine != nullptr ? engine->GetFunctionDefinitionByName(name) : nullptr;
}

std::string EngineDataExtension() {
    IExpressionEngine* engine = gEngine.load();
    return engine != nullptr ? engine->GetDataExtension() : ".dat";
}

bool CallEngineCustomFunction(const TCustomFunctionCall& call, std::vector<uint8_t>& result) {
    IExpressionEngine* engine = gEngine.load();
    return engine != nullptr && engine->CallCustomFunction(call, result);
}

} // namespace velqor
