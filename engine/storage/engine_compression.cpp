// Compression hooks: zlib streams (RFC 1950), written with libdeflate and
// read with zlib, unless the host installed its own procedures. Every
// failure, the host's included, becomes one engine error: 15001 when
// compressing, 15002 when uncompressing.

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/storage/engine_hooks.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// Sizes travel as 32-bit counts: no buffer may grow beyond them.
constexpr size_t kMaxBufferBytes = static_cast<size_t>(std::numeric_limits<int32_t>::max());

// One compressor per thread, made once per level and kept for the next
// buffer: making one costs its allocation and the clearing of its tables,
// which for the 64 KiB pieces of a copy stream is a large share of the work.
// libdeflate writes the same kind of zlib stream as zlib at the same level,
// in about half the time; zlib inflates it, so builds that only know zlib
// read what this one writes, and this one reads what they wrote.
class TDeflater {
  public:
    TDeflater() = default;
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;
    ~TDeflater() { Free(); }

    bool Compress(const uint8_t* in, int32_t inBytes, uint8_t level, std::vector<uint8_t>& out) {
        if (!Ready(level)) return false;
        const size_t bound = libdeflate_zlib_compress_bound(FCompressor, static_cast<size_t>(inBytes));
        if (bound > kMaxBufferBytes) return false;
        out.resize(bound);
        static const uint8_t empty = 0;
        const size_t written = libdeflate_zlib_compress(FCompressor, inBytes > 0 ? in : &empty,
                                                        static_cast<size_t>(inBytes), out.data(), out.size());
        out.resize(written);
        return written > 0; // 0: the output did not fit, which the bound rules out
    }

  private:
    bool Ready(uint8_t level) {
        if (FCompressor != nullptr && FLevel == level) return true;
        Free();
        FCompressor = libdeflate_alloc_compressor(level);
        FLevel = level;
        return FCompressor != nullptr;
    }
    void Free() {
        libdeflate_free_compressor(FCompressor);
        FCompressor = nullptr;
    }

    libdeflate_compressor* FCompressor = nullptr;
    int FLevel = -1;
};

bool ZlibCompress(const uint8_t* in, int32_t inBytes, uint8_t level, std::vector<uint8_t>& out) {
    if (inBytes < 0 || (inBytes > 0 && in == nullptr) || level > Z_BEST_COMPRESSION) return false;
    thread_local TDeflater deflater;
    return deflater.Compress(in, inBytes, level, out);
}

// The stream carries no size: the output grows until the stream ends, and a
// stream that is damaged, cut short or would inflate past 2 GiB fails.
bool ZlibDecompress(const uint8_t* in, int32_t inBytes, std::vector<uint8_t>& out, size_t maxOut) {
    if (inBytes <= 0 || in == nullptr || maxOut == 0) return false;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(inBytes);

    size_t used = 0;
    // One byte beyond the limit tells a stream that fits from one that does not.
    const size_t limit = std::min(kMaxBufferBytes, maxOut + 1);
    out.resize(std::min(limit, std::max<size_t>(4096, 4 * static_cast<size_t>(inBytes))));
    bool ok = false;
    for (;;) {
        if (used == out.size()) {
            if (out.size() == limit) break;
            // Reserved exactly: growth by doubling would allocate past the limit.
            const size_t grown = std::min(limit, out.size() * 2);
            out.reserve(grown);
            out.resize(grown);
        }
        zs.next_out = out.data() + used;
        zs.avail_out = static_cast<uInt>(out.size() - used);
        int rc = inflate(&zs, Z_NO_FLUSH);
        used = out.size() - zs.avail_out;
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || zs.avail_out != 0) break; // damaged or cut short
    }
    inflateEnd(&zs);
    if (used > maxOut) ok = false;
    out.resize(ok ? used : 0);
    return ok;
}

} // namespace

void TEngineHooks::Compress(const uint8_t* InBuffer, int32_t InBytes, uint8_t Level,
                            std::vector<uint8_t>& OutBuffer) {
    bool ok = false;
    try {
        OutBuffer.clear();
        ok = FCompress ? FCompress.Procedure(FCompress.ClientData, InBuffer, InBytes, Level, OutBuffer)
                       : ZlibCompress(InBuffer, InBytes, Level, OutBuffer);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        OutBuffer.clear();
        RaiseEngineError(VELQOR_COMPRESS, {}, FErrorRecorder);
    }
}

void TEngineHooks::Decompress(const uint8_t* InBuffer, int32_t InBytes, std::vector<uint8_t>& OutBuffer,
                              int32_t MaxOutBytes) {
    const size_t maxOut = MaxOutBytes > 0 ? static_cast<size_t>(MaxOutBytes) : 0;
    bool ok = false;
    try {
        OutBuffer.clear();
        ok = FDecompress ? FDecompress.Procedure(FDecompress.ClientData, InBuffer, InBytes, OutBuffer)
                         : ZlibDecompress(InBuffer, InBytes, OutBuffer, maxOut);
        if (OutBuffer.size() > maxOut) ok = false;
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        OutBuffer.clear();
        RaiseEngineError(VELQOR_UNCOMPRESS, {}, FErrorRecorder);
    }
}

} // namespace velqor
