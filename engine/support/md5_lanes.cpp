#include "engine/support/md5_lanes.h"

#include <algorithm>
#include <cstring>

#include "engine/support/bytes.h"
#include "engine/support/md5_constants.h"

namespace velqor {
namespace {

// The vectors never cross a call that is not inlined within this file, so
// GCC's note on their passing convention does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// One word of every lane; the compiler keeps it in vector registers.
using TLanes = uint32_t __attribute__((vector_size(4 * kMD5Lanes)));

using md5::kShift;
using md5::kSine;

template <int N> inline TLanes Rotl(TLanes x) {
    return (x << N) | (x >> (32 - N));
}

template <int I> inline TLanes Round(TLanes b, TLanes c, TLanes d) {
    if constexpr (I < 16)
        return d ^ (b & (c ^ d));
    else if constexpr (I < 32)
        return c ^ (d & (b ^ c));
    else if constexpr (I < 48)
        return b ^ c ^ d;
    else
        return c ^ (b | ~d);
}

template <int I> constexpr int WordOf() {
    if constexpr (I < 16)
        return I;
    else if constexpr (I < 32)
        return (5 * I + 1) % 16;
    else if constexpr (I < 48)
        return (3 * I + 5) % 16;
    else
        return (7 * I) % 16;
}

template <int I> inline void Steps(TLanes& a, TLanes& b, TLanes& c, TLanes& d, const TLanes* x) {
    if constexpr (I < 64) {
        const TLanes next =
            b + Rotl<kShift[I / 16][I % 4]>(a + x[WordOf<I>()] + kSine[I] + Round<I>(b, c, d));
        a = d;
        d = c;
        c = b;
        b = next;
        Steps<I + 1>(a, b, c, d, x);
    }
}

// The 64-byte block Index of a message padded as MD5 pads it.
void PaddedBlock(const uint8_t* Message, size_t Length, size_t Index, uint8_t* Block) {
    const size_t start = Index * 64;
    std::memset(Block, 0, 64);
    if (start < Length) std::memcpy(Block, Message + start, std::min<size_t>(64, Length - start));
    if (Length >= start && Length < start + 64) Block[Length - start] = 0x80;
    const size_t blocks = (Length + 8) / 64 + 1;
    if (Index == blocks - 1) {
        const uint64_t bits = static_cast<uint64_t>(Length) * 8;
        PutLE<uint32_t>(Block + 56, static_cast<uint32_t>(bits));
        PutLE<uint32_t>(Block + 60, static_cast<uint32_t>(bits >> 32));
    }
}

void DigestLanes(const uint8_t* const* Messages, size_t Count, size_t Length, TMD5Digest* Digests) {
    TLanes a{}, b{}, c{}, d{};
    a += 0x67452301;
    b += 0xEFCDAB89;
    c += 0x98BADCFE;
    d += 0x10325476;
    const size_t blocks = (Length + 8) / 64 + 1;
    uint8_t block[64];
    for (size_t n = 0; n < blocks; ++n) {
        // The words laid out lane by lane, then loaded a word of every lane
        // at a time. Lanes past Count repeat the first message: their
        // digests are dropped.
        alignas(32) uint32_t words[16][kMD5Lanes];
        for (size_t lane = 0; lane < kMD5Lanes; ++lane) {
            const uint8_t* message = Messages[lane < Count ? lane : 0];
            const uint8_t* from = block;
            if ((n + 1) * 64 <= Length)
                from = message + n * 64;
            else
                PaddedBlock(message, Length, n, block);
            for (size_t i = 0; i < 16; ++i)
                words[i][lane] = GetLE<uint32_t>(from + 4 * i);
        }
        TLanes x[16];
        std::memcpy(x, words, sizeof x);
        const TLanes a0 = a, b0 = b, c0 = c, d0 = d;
        Steps<0>(a, b, c, d, x);
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    for (size_t lane = 0; lane < Count; ++lane)
        Digests[lane] = {a[lane], b[lane], c[lane], d[lane]};
}

} // namespace

void MD5DigestsOfEqualLengthBuffers(const uint8_t* const* Messages, size_t Count, size_t Length,
                                    TMD5Digest* Digests) {
    for (size_t at = 0; at < Count; at += kMD5Lanes)
        DigestLanes(Messages + at, std::min(kMD5Lanes, Count - at), Length, Digests + at);
}

} // namespace velqor
