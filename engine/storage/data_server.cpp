/*
 * Holds one process-wide factory pointer in an atomic, so setting it on one thread while another
 * reads it is no data race.
 */
#include "engine/storage/data_server.h"

#include <atomic>

namespace velqor {
namespace {

std::atomic<TDataServerFactory> gFactory{nullptr};

} // namespace

void SetDataServerFactory(TDataServerFactory factory) {
    gFactory.store(factory);
}

std::unique_ptr<TDataServer> CreateDataServer(const TDataServerSettings& settings) {
    TDataServerFactory factory = gFactory.load();
    return factory != nullptr ? factory(settings) : nullptr;
}

} // namespace velqor
