#pragma once
// Compressed copy streams for tests: the stream a writer that compresses
// one piece at a time with compress2 makes (the form the backups of older
// builds hold), and a stream read back the way those builds read it, each
// chunk inflated on its own with zlib.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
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

struct TInflatedStream {
    bool Ok = false;              // marker, level and chunks that are whole zlib streams
    uint8_t Level = 0;            // as the stream's head gives it
    std::vector<size_t> Pieces;   // the size of what each chunk inflates to
    std::vector<uint8_t> Content; // the chunks' content, joined
    size_t StreamBytes = 0;       // from the marker to the end of the last chunk read
};

// Reads the compressed stream at the start of `stream` until `contentBytes`
// have come out of it (or to its end): each chunk with zlib's uncompress,
// which accepts only a complete stream that fits in one piece.
inline TInflatedStream InflatePieceByPiece(const uint8_t* stream, size_t size,
                                           size_t contentBytes = std::numeric_limits<size_t>::max()) {
    TInflatedStream result;
    if (size < 17 || std::memcmp(stream, CompressedStreamMarker, 16) != 0) return result;
    result.Level = stream[16];
    size_t at = 17;
    while (result.Content.size() < contentBytes && at < size) {
        if (at + 4 > size) return result;
        const int32_t n = GetLE<int32_t>(stream + at);
        at += 4;
        if (n <= 0 || static_cast<size_t>(n) > size - at) return result;
        std::vector<uint8_t> piece(CopyPieceSize);
        uLongf pieceSize = piece.size();
        if (uncompress(piece.data(), &pieceSize, stream + at, static_cast<uLong>(n)) != Z_OK) return result;
        at += static_cast<size_t>(n);
        result.Pieces.push_back(pieceSize);
        result.Content.insert(result.Content.end(), piece.begin(), piece.begin() + pieceSize);
    }
    result.StreamBytes = at;
    result.Ok = contentBytes == std::numeric_limits<size_t>::max() || result.Content.size() == contentBytes;
    return result;
}

inline TInflatedStream InflatePieceByPiece(const std::vector<uint8_t>& stream) {
    return InflatePieceByPiece(stream.data(), stream.size());
}

// The piece sizes a file of `bytes` is cut into.
inline std::vector<size_t> PieceSizes(size_t bytes) {
    std::vector<size_t> sizes(bytes / CopyPieceSize, CopyPieceSize);
    if (bytes % CopyPieceSize != 0) sizes.push_back(bytes % CopyPieceSize);
    return sizes;
}

} // namespace velqor::testing
