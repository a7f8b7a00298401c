#include "engine/storage/pending_support.h"

#include "engine/support/engine_error.h"

#include <zlib.h>

#include <algorithm>

namespace velqor {

void PendingCompress(const uint8_t* in, int32_t inBytes, uint8_t level, std::vector<uint8_t>& out) {
    uLongf size = compressBound(static_cast<uLong>(inBytes));
    out.resize(size);
    if (inBytes < 0 || compress2(out.data(), &size, in, static_cast<uLong>(inBytes), level) != Z_OK)
        RaiseEngineError(VELQOR_COMPRESS);
    out.resize(size);
}

void PendingDecompress(const uint8_t* in, int32_t inBytes, std::vector<uint8_t>& out, int32_t maxOut) {
    uLongf size = static_cast<uLongf>(maxOut);
    out.resize(size);
    if (inBytes < 0 || uncompress(out.data(), &size, in, static_cast<uLong>(inBytes)) != Z_OK)
        RaiseEngineError(VELQOR_UNCOMPRESS);
    out.resize(size);
}

}  // namespace velqor

#include <unistd.h>

namespace velqor {

int32_t PendingCompareTextCI(std::string_view s1, std::string_view s2) {
    auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; };
    const size_t n = std::min(s1.size(), s2.size());
    for (size_t i = 0; i < n; ++i) {
        const int a = fold(static_cast<unsigned char>(s1[i])), b = fold(static_cast<unsigned char>(s2[i]));
        if (a != b) return a < b ? -1 : 1;
    }
    if (s1.size() == s2.size()) return 0;
    return s1.size() < s2.size() ? -1 : 1;
}

uint32_t PendingCurrentThreadID() { return static_cast<uint32_t>(gettid()); }

}  // namespace velqor
