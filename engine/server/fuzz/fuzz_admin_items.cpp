// Fuzz target: the readers of the administration requests' shared items (a
// scheduled event's fields, the server settings with their address lists).
// The first input byte chooses the reader; the rest is the body.

#include "engine/server/fuzz/fuzz_target.h"
#include "engine/server/wire_admin_items.h"

namespace velqor::fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    std::vector<uint8_t> event = {0};
    TWireItemWriter eventItems(event);
    TServerEventFields fields;
    fields.Description = "Fecho";
    fields.Days[1] = true;
    fields.Months[11] = true;
    PackEventFields(eventItems, fields);
    seeds.push_back(event);
    std::vector<uint8_t> config = {1};
    TWireItemWriter configItems(config);
    TServerConfigFields settings;
    settings.AuthAddresses = {"*", "10.*"};
    settings.BlockAddresses = {"10.0.0.9"};
    PackConfigFields(configItems, settings);
    seeds.push_back(config);
    return seeds;
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    if (Size < 1) return 0;
    TWireItemReader items(std::span<const uint8_t>(Data + 1, Size - 1));
    if ((Data[0] & 1) == 0) {
        fuzz::Refused([&] { UnpackEventFields(items); });
    } else {
        TServerConfigFields fields;
        fuzz::Refused([&] { UnpackConfigFields(items, fields); });
    }
    return 0;
}
