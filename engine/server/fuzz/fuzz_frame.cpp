// Fuzz target: reading a received message (deciphering, header, inflation)
// and walking its items. The first input byte chooses whether the message is
// deciphered; the total-size field is set to the input's length, as the
// receiver has checked it, so that the reader behind that check is reached.

#include <memory>

#include "engine/server/fuzz/fuzz_cipher_world.h"
#include "engine/server/fuzz/fuzz_target.h"
#include "engine/server/wire_frame.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/bytes.h"

namespace velqor::fuzz {

namespace {
struct World : TCipherWorld {
    TWireFramer framer{engine};
};
World& TheWorld() {
    static World world;
    return world;
}
} // namespace

std::vector<std::vector<uint8_t>> Seeds() {
    World& w = TheWorld();
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t level : {0, 1, 6}) {
        for (bool enciphered : {false, true}) {
            std::vector<uint8_t> message;
            TWireFramer::BeginPack(message);
            TWireItemWriter items(message);
            items.PackString(std::string(level * 100u + 5, 'v'));
            items.PackInt32(1234);
            w.framer.EndPack(
                message, REQUEST_OPENCURSOR,
                {TWireSide::Client, level, kWireEngineVersion, enciphered ? w.cipher.get() : nullptr});
            message.insert(message.begin(), enciphered ? 1 : 0);
            seeds.push_back(message);
        }
    }
    return seeds;
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    if (Size < 1 + kWireCipherStart || Size > 1 + size_t(kWireLimitBeforeLogin)) return 0;
    auto& w = fuzz::TheWorld();
    const bool enciphered = Data[0] & 1;
    std::vector<uint8_t> message(Data + 1, Data + Size);
    PutLE(message.data() + 16, static_cast<int32_t>(message.size()));
    fuzz::Refused([&] {
        TUnpackedMessage read;
        w.framer.BeginUnpack(message, enciphered ? w.cipher.get() : nullptr, kWireLimitBeforeLogin, read);
        auto items = read.Items();
        while (!items.AtEnd())
            items.SkipUnpack();
    });
    return 0;
}
