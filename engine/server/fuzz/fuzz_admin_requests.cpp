// Fuzz target: the readers of the administration requests and replies, as
// the server's handlers and the client's calls use them. The first input
// byte chooses the operation and whether its request or its reply is read,
// the second the peer's version; the rest is the body.

#include <functional>
#include <vector>

#include "engine/server/admin_operations.h"
#include "engine/server/fuzz/fuzz_target.h"

namespace velqor::fuzz {

namespace {

int64_t VersionFrom(uint8_t Bits) {
    return (Bits & 1) != 0 ? 40800 : kWireEngineVersion;
}

using TReader = std::function<void(TWireItemReader&, int64_t)>;
using TPacker = std::function<void(TWireItemWriter&, int64_t)>;

// Readers and sample bodies, a request and a reply for each operation.
struct TShape {
    TReader Read;
    TPacker Sample;
};

template <class TItems> TShape ShapeOf() {
    return {[](TWireItemReader& R, int64_t Version) { TItems::Unpack(R, Version); },
            [](TWireItemWriter& W, int64_t Version) { TItems{}.Pack(W, Version); }};
}

const std::vector<TShape>& Shapes() {
    static const std::vector<TShape> shapes = {
#define ADMIN_OPERATION(Tag, Code, Entity, Verb, RequestItems, ReplyItems, ...)                              \
    ShapeOf<RequestItems>(), ShapeOf<ReplyItems>(),
#include "engine/server/admin_operations.inc"
#undef ADMIN_OPERATION
    };
    return shapes;
}

// The first input byte of an operation's request.
uint8_t RequestIndexOf(uint16_t Code) {
    size_t index = 0;
    while (kAdminOperations[index].Code != Code)
        ++index;
    return static_cast<uint8_t>(2 * index);
}

} // namespace

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (size_t index = 0; index < Shapes().size(); ++index) {
        std::vector<uint8_t> input = {static_cast<uint8_t>(index), 0};
        TWireItemWriter w(input);
        Shapes()[index].Sample(w, kWireEngineVersion);
        seeds.push_back(std::move(input));
    }
    // A few with contents: address lists, a user for an old peer.
    std::vector<uint8_t> config = {RequestIndexOf(REQUEST_MODIFYCONFIG), 0};
    TWireItemWriter configItems(config);
    TConfigItems settings;
    settings.Fields.AuthAddresses = {"*", "10.*"};
    settings.Fields.BlockAddresses = {"10.0.0.9"};
    settings.Pack(configItems, kWireEngineVersion);
    seeds.push_back(config);
    std::vector<uint8_t> user = {RequestIndexOf(REQUEST_ADDUSER), 1};
    TWireItemWriter userItems(user);
    TUserRequest{"ana", "segredo", "Frota", true, 3}.Pack(userItems, 40800);
    seeds.push_back(user);
    return seeds;
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    if (Size < 2) return 0;
    const auto& shapes = fuzz::Shapes();
    const fuzz::TShape& shape = shapes[Data[0] % shapes.size()];
    TWireItemReader items(std::span<const uint8_t>(Data + 2, Size - 2));
    fuzz::Refused([&] { shape.Read(items, fuzz::VersionFrom(Data[1])); });
    return 0;
}
