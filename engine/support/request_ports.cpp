// The port of every request code, from the list of request codes.

#include "engine/support/request_ports.h"

#include <algorithm>
#include <iterator>

namespace velqor {

namespace {

struct PortEntry {
    uint16_t code;
    TRequestPorts ports;
};

constexpr PortEntry kPorts[] = {
#define VELQOR_REQUEST(code, name, port) {code, rp##port},
#define VELQOR_REQUEST_UNNAMED(code, port) {code, rp##port},
#include "engine/support/request_codes.inc"
#undef VELQOR_REQUEST
#undef VELQOR_REQUEST_UNNAMED
};

} // namespace

TRequestPorts RequestPorts(uint16_t Code) {
    auto it = std::lower_bound(std::begin(kPorts), std::end(kPorts), Code,
                               [](const PortEntry& e, uint16_t c) { return e.code < c; });
    return (it != std::end(kPorts) && it->code == Code) ? it->ports : rpNone;
}

} // namespace velqor
