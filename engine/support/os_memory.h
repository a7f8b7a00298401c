#pragma once
// Memory helpers for buffers that grow in steps.

#include <cstdint>
#include <memory>

namespace velqor {

// NewSize above 0: a smaller buffer is allocated or grown to NewSize with
// the new bytes zero and the old ones kept; a larger one is shrunk (keeping
// its first NewSize bytes) only when AllowShrink. NewSize 0 or less frees
// the buffer. BufferSize follows. Returns false, leaving buffer and size
// unchanged, when the memory cannot be had.
bool ResizeBuffer(int64_t NewSize, std::unique_ptr<uint8_t[]>& Buffer, int64_t& BufferSize, bool AllowShrink);

// N when it is a multiple of M, else the next multiple of M above N. M must
// be above 0; any other M gives N.
int64_t RoundUpToMultiple(int64_t N, int64_t M);

} // namespace velqor
