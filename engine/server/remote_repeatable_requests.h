#pragma once
// The requests that may be sent again after a lost reply: those that change
// nothing on the server (reads, positioning, look-ups), so that running one
// twice is the same as running it once. Any other request whose message
// went out whole may have been run, and is never repeated.

#include <cstdint>

namespace velqor {

bool RequestChangesNothing(uint16_t RequestCode);

} // namespace velqor
