// Fuzz target: server callback messages and the answers of request 780.
// The first input byte chooses the peer's version and the record size; the
// rest is the body, read as a callback and again as an answer.

#include "engine/server/fuzz/fuzz_target.h"
#include "engine/server/server_callbacks.h"
#include "engine/storage/wire_versions.h"

namespace velqor::fuzz {

namespace {
constexpr int64_t kPeers[] = {41800, 41900, 44000, kWireEngineVersion};
}

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (uint16_t type = 0; type < 9; ++type) {
        std::vector<uint8_t> seed = {uint8_t(3 | (8 << 2))};
        TWireItemWriter items(seed);
        TServerCallback callback;
        callback.Type = type;
        callback.Record.assign(8, 1);
        callback.OldRecord.assign(8, 2);
        callback.Text = "texto";
        PackServerCallback(items, callback, kWireEngineVersion);
        seeds.push_back(seed);
    }
    return seeds;
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    if (Size < 1) return 0;
    const int64_t peer = fuzz::kPeers[Data[0] & 3];
    const size_t recordSize = Data[0] >> 2;
    const std::span<const uint8_t> body(Data + 1, Size - 1);
    TWireItemReader asCallback(body);
    fuzz::Refused([&] { UnpackServerCallback(asCallback, peer, recordSize); });
    for (uint16_t type = 0; type < 9; ++type) {
        TWireItemReader asAnswer(body);
        fuzz::Refused([&] { UnpackCallbackAnswer(asAnswer, type); });
    }
    return 0;
}
