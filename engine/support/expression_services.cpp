/*
 * Answers lookups through one process-wide engine pointer, with a null definition or ".dat" while
 * none is set.
 */
#include "engine/support/expression_services.h"

#include <atomic>

namespace velqor {
namespace {

std::atomic<IExpressionEngine*> gEngine{nullptr};

}  // namespace

void SetExpressionEngine(IExpressionEngine* engine) { gEngine.store(engine); }

pFunctionDefinition FindCustomFunction(const std::string& name) {
    // Loaded once, so that the null check and the call use the same pointer.
    IExpressionEngine* engine = gEngine.load();
    return engine != nullptr ? engine->GetFunctionDefinitionByName(name) : nullptr;
}

std::string EngineDataExtension() {
    IExpressionEngine* engine = gEngine.load();
    return engine != nullptr ? engine->DataExtension() : ".dat";
}

}  // namespace velqor
