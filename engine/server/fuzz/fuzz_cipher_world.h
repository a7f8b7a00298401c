#pragma once
// An engine and a cipher context keyed once, for the fuzz targets that read
// enciphered data.

#include <cstdint>
#include <memory>

#include "engine/storage/data_engine.h"
#include "engine/storage/engine_hooks.h"

namespace velqor::fuzz {

struct TCipherWorld {
    TDataEngine engine;
    std::shared_ptr<void> cipher;
    TCipherWorld() {
        int32_t bytes = 0;
        engine.Hooks().CryptoInit("quorumplank", 11, cipher, bytes);
    }
};

} // namespace velqor::fuzz
