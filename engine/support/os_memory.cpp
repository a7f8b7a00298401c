/*
 * Resizes buffers by copying into a fresh block, so the caller's buffer and size change only once
 * that block exists, and rounds sizes up.
 */
#include "engine/support/os_memory.h"

#include "engine/support/os_errors.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace velqor {

bool ResizeBuffer(int64_t NewSize, std::unique_ptr<uint8_t[]>& Buffer, int64_t& BufferSize,
                  bool AllowShrink) {
    if (NewSize <= 0) {
        Buffer.reset();
        BufferSize = 0;
        return true;
    }
    // A null Buffer counts as empty whatever BufferSize says.
    int64_t oldSize = Buffer ? BufferSize : 0;
    if (NewSize == oldSize || (NewSize < oldSize && !AllowShrink)) return true;
    // The trailing () zeroes the block, so only kept bytes need copying.
    std::unique_ptr<uint8_t[]> resized(new (std::nothrow) uint8_t[static_cast<size_t>(NewSize)]());
    if (!resized) {
        SetLastOSError(ENOMEM);
        return false;
    }
    if (oldSize > 0)
        std::memcpy(resized.get(), Buffer.get(), static_cast<size_t>(NewSize < oldSize ? NewSize : oldSize));
    Buffer = std::move(resized);
    BufferSize = NewSize;
    return true;
}

int64_t RoundUpToMultiple(int64_t N, int64_t M) {
    if (M <= 0) return N;
    int64_t rest = N % M;
    if (rest == 0) return N;
    // rest takes the sign of N: -5 % 4 is -1, and -5 + 1 gives -4.
    return rest > 0 ? N + (M - rest) : N - rest;
}

} // namespace velqor
