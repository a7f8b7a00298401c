#pragma once
// A zeroed key buffer of the largest key size on the stack, for a search
// that builds its key, so that seeks and finds allocate nothing.
#include <cstdint>
#include <cstring>

#include "engine/cursor/cursor_limits.h"

namespace velqor {

class TKeyScratch {
  public:
    TKeyScratch() { std::memset(FBytes, 0, sizeof(FBytes)); }
    TKeyScratch(const TKeyScratch&) = delete;
    TKeyScratch& operator=(const TKeyScratch&) = delete;
    uint8_t* data() { return FBytes; }
    const uint8_t* data() const { return FBytes; }

  private:
    alignas(8) uint8_t FBytes[MaxKeyBufferSize];
};

} // namespace velqor
