// Fuzz target: the login's credential block, deciphered with the server's
// key.

#include <memory>

#include "engine/server/fuzz/fuzz_cipher_world.h"
#include "engine/server/fuzz/fuzz_target.h"
#include "engine/server/wire_credentials.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_hooks.h"

namespace velqor::fuzz {

namespace {
// The world is built on the first call and then kept, so the key setup in TCipherWorld's
// constructor runs once, and Seeds and every later input share one engine and cipher context.
TCipherWorld& TheWorld() {
    static TCipherWorld world;
    return world;
}
} // namespace

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    // User names of 0, 3 and 13 letters vary the block's length, the empty name being the edge
    // case.
    for (const char* user : {"", "ana", "administrador"}) {
        std::vector<uint8_t> seed;
        TWireItemWriter writer(seed);
        // Packing uses the same context the target unpacks with; a different key here would leave
        // the seeds undecipherable there.
        PackCredentials(writer, TheWorld().engine.Hooks(), TheWorld().cipher.get(), {user, "senha"});
        seeds.push_back(seed);
    }
    return seeds;
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    auto& w = fuzz::TheWorld();
    TWireItemReader reader(std::span<const uint8_t>(Data, Size));
    fuzz::Refused([&] { UnpackCredentials(reader, w.engine.Hooks(), w.cipher.get()); });
    return 0;
}
