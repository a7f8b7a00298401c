#pragma once
// A compressed copy stream as a writer that compresses one piece at a time
// with compress2 makes it: the form every backup written so far holds, for
// tests that compare what the copy writes today with it.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/storage/copy_stream.h"
#include "engine/support/bytes.h"

namespace velqor::testing {

inline std::vector<uint8_t> OnePieceAtATime(const std::vector<uint8_t>& data, uint8_t level) {
    std::vector<uint8_t> stream(CompressedStreamMarker, CompressedStreamMarker + 16);
    stream.push_back(level);
    for (size_t at = 0; at < data.size(); at += CopyPieceSize) {
        const size_t n = std::min<size_t>(CopyPieceSize, data.size() - at);
        std::vector<uint8_t> packed(compressBound(n));
        uLongf packedSize = packed.size();
        if (compress2(packed.data(), &packedSize, &data[at], n, level) != Z_OK) return {};
        uint8_t size[4];
        PutLE<int32_t>(size, static_cast<int32_t>(packedSize));
        stream.insert(stream.end(), size, size + 4);
        stream.insert(stream.end(), packed.begin(), packed.begin() + packedSize);
    }
    return stream;
}

} // namespace velqor::testing
