#pragma once
// MD5 digests of several messages of one length at once: the same steps run
// side by side on the words of every message, so that a batch of short rows
// costs about what one row costs alone. Each digest equals
// MD5DigestOfBuffer of its message.

#include <cstddef>
#include <cstdint>

#include "engine/support/md5.h"

namespace velqor {

// How many messages one pass takes; a longer batch is taken in passes.
inline constexpr size_t kMD5Lanes = 8;

// Digests[i] = MD5 of the Length bytes at Messages[i], for i < Count.
void MD5DigestsOfEqualLengthBuffers(const uint8_t* const* Messages, size_t Count, size_t Length,
                                    TMD5Digest* Digests);

} // namespace velqor
