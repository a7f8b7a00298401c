#pragma once
// Which of the server's two ports serves each request code: the main port
// (data requests) and the administration port. A code neither serves, or a
// code a port does not serve, is answered 11308 there.

#include <cstdint>

namespace velqor {

enum TRequestPorts : uint8_t {
    rpNone = 0,
    rpMain = 1,
    rpAdmin = 2,
    rpBoth = rpMain | rpAdmin,
};

// The ports whose dispatcher has a handler for the code.
TRequestPorts RequestPorts(uint16_t Code);

inline bool MainPortServes(uint16_t Code) {
    return (RequestPorts(Code) & rpMain) != 0;
}
inline bool AdminPortServes(uint16_t Code) {
    return (RequestPorts(Code) & rpAdmin) != 0;
}

} // namespace velqor
