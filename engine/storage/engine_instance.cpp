/*
 * Allows one engine instance at a time: the constructor claims a global atomic pointer before
 * building the engine, and GetDataEngine reaches the engine through that pointer.
 */
#include "engine/storage/engine_instance.h"

#include <atomic>
#include <stdexcept>

namespace velqor {
namespace {

std::atomic<TEngineInstance*> gInstance{nullptr};

} // namespace

TEngineInstance::TEngineInstance() {
    TEngineInstance* none = nullptr;
    if (!gInstance.compare_exchange_strong(none, this))
        throw std::logic_error("An engine instance already exists");
    try {
        FHandle = std::make_unique<TDataEngine>();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the claim must be released here or
        // no later instance could be created.
        gInstance.store(nullptr);
        throw;
    }
}

TEngineInstance::~TEngineInstance() {
    FHandle.reset();
    gInstance.store(nullptr);
}

TEngineInstance* GlobalEngineInstance() {
    return gInstance.load();
}

TDataEngine& GetDataEngine() {
    TEngineInstance* instance = gInstance.load();
    if (instance == nullptr) throw std::logic_error("No engine instance exists");
    return instance->Handle();
}

} // namespace velqor
