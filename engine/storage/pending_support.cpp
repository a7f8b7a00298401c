/*
 * Packs and unpacks byte blocks with zlib, sizing the caller's vector for the largest result, then
 * cutting it to the count zlib reports.
 */
#include "engine/storage/pending_support.h"

#include "engine/support/engine_error.h"

#include <zlib.h>

namespace velqor {

void PendingCompress(const uint8_t* in, int32_t inBytes, uint8_t level, std::vector<uint8_t>& out) {
    uLongf size = compressBound(static_cast<uLong>(inBytes));
    out.resize(size);
    if (inBytes < 0 || compress2(out.data(), &size, in, static_cast<uLong>(inBytes), level) != Z_OK)
        RaiseEngineError(VELQOR_COMPRESS);
    out.resize(size);
}

void PendingDecompress(const uint8_t* in, int32_t inBytes, std::vector<uint8_t>& out, int32_t maxOut) {
    // Goes in as the room and comes back as the count: with maxOut 100, data that unpacks to 101
    // bytes raises the error.
    uLongf size = static_cast<uLongf>(maxOut);
    out.resize(size);
    if (inBytes < 0 || uncompress(out.data(), &size, in, static_cast<uLong>(inBytes)) != Z_OK)
        RaiseEngineError(VELQOR_UNCOMPRESS);
    out.resize(size);
}

}  // namespace velqor
