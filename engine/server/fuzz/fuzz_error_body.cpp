// Fuzz target: the error body. The first input byte chooses the peer's
// version (before or from 4.09); the rest is the body.

#include "engine/server/fuzz/fuzz_target.h"
#include "engine/storage/wire_error_body.h"

namespace velqor::fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t recent : {0, 1}) {
        std::vector<uint8_t> seed = {recent};
        TWireItemWriter items(seed);
        TErrorContext context;
        context.TableName = "T07_ABAS";
        context.Message = "erro";
        context.Line = 2;
        PackErrorBody(items, context, recent ? 40900 : 40800);
        seeds.push_back(seed);
    }
    return seeds;
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    if (Size < 1) return 0;
    TWireItemReader reader(std::span<const uint8_t>(Data + 1, Size - 1));
    fuzz::Refused([&] { UnpackErrorBody(reader, (Data[0] & 1) ? 40900 : 40800); });
    return 0;
}
