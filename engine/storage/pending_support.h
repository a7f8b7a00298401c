#pragma once
// Stand-ins for routines that are still being written elsewhere in the tree.
// Each one is replaced by the real routine as soon as that lands; nothing
// outside the file layer may use them.

#include <cstdint>
#include <vector>

namespace velqor {

// zlib at the level, until the engine's compression hooks land. Raise 15001
// and 15002 on failure, as the hooks do.
void PendingCompress(const uint8_t* in, int32_t inBytes, uint8_t level, std::vector<uint8_t>& out);
// At most maxOut bytes come out; more is a failure.
void PendingDecompress(const uint8_t* in, int32_t inBytes, std::vector<uint8_t>& out, int32_t maxOut);

}  // namespace velqor
