#include "engine/support/md5_lanes.h"

#include <algorithm>
#include <cstring>

#include "engine/support/bytes.h"

namespace velqor {
namespace {

// The vectors never cross a call that is not inlined within this file, so
// GCC's note on their passing convention does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// One word of every lane; the compiler keeps it in vector registers.
using TLanes = uint32_t __attribute__((vector_size(4 * kMD5Lanes)));

constexpr uint32_t kSine[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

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
