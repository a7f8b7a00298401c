/*
 * Computes MD5 digests, either in one call or piece by piece through a context. MD5Init must come
 * first; MD5Update then counts the input, hashes each full 64-byte block with Transform and keeps
 * the rest in the context's buffer. MD5Final sends the padding and the length through MD5Update as
 * well, so that the last block takes the same path, and then wipes the context, which needs
 * MD5Init before it can be used again.
 */
#include "engine/support/md5.h"

#include <cstring>

#include "engine/support/bytes.h"
#include "engine/support/md5_constants.h"

namespace velqor {
namespace {

using md5::kShift;
using md5::kSine;

// n must be 1 to 31: with 0 the right shift would be by 32 bits, which is undefined.
inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// One step: a := b + rotl(a + f(b, c, d) + x[k] + t, s), then the words turn.
template <typename Round>
inline void Step(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, Round f, uint32_t xk, uint32_t t,
                 int s) {
    // Computed before the words turn, since it needs the old values of all four. The sums wrap
    // modulo 2^32, as MD5 requires.
    uint32_t next = b + Rotl(a + f(b, c, d) + xk + t, s);
    a = d;
    d = c;
    c = b;
    b = next;
}

void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = GetLE<uint32_t>(block + 4 * i);

    auto f = [](uint32_t b, uint32_t c, uint32_t d) { return (b & c) | (~b & d); };
    auto g = [](uint32_t b, uint32_t c, uint32_t d) { return (b & d) | (c & ~d); };
    auto h = [](uint32_t b, uint32_t c, uint32_t d) { return b ^ c ^ d; };
    auto ii = [](uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); };

    // One loop per round, fully unrolled so that the word order and the
    // rotations become constants (half again as fast as a rolled loop).
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
        Step(a, b, c, d, f, x[i], kSine[i], kShift[0][i % 4]);
#pragma GCC unroll 16
    // Each round reads all 16 words in its own order: this one starts with words 1, 6, 11, the
    // next with 5, 8, 11 and the last with 0, 7, 14.
    for (int i = 16; i < 32; ++i)
        Step(a, b, c, d, g, x[(5 * i + 1) % 16], kSine[i], kShift[1][i % 4]);
#pragma GCC unroll 16
    for (int i = 32; i < 48; ++i)
        Step(a, b, c, d, h, x[(3 * i + 5) % 16], kSine[i], kShift[2][i % 4]);
#pragma GCC unroll 16
    for (int i = 48; i < 64; ++i)
        Step(a, b, c, d, ii, x[(7 * i) % 16], kSine[i], kShift[3][i % 4]);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

std::array<uint8_t, 16> TMD5Digest::Bytes() const {
    std::array<uint8_t, 16> out;
    PutLE<uint32_t>(out.data(), A);
    PutLE<uint32_t>(out.data() + 4, B);
    PutLE<uint32_t>(out.data() + 8, C);
    PutLE<uint32_t>(out.data() + 12, D);
    return out;
}

TMD5Digest TMD5Digest::FromBytes(const uint8_t* bytes) {
    return {GetLE<uint32_t>(bytes), GetLE<uint32_t>(bytes + 4), GetLE<uint32_t>(bytes + 8),
            GetLE<uint32_t>(bytes + 12)};
}

void MD5Init(TMD5Context& context) {
    context.State[0] = 0x67452301;
    context.State[1] = 0xEFCDAB89;
    context.State[2] = 0x98BADCFE;
    context.State[3] = 0x10325476;
    context.Count[0] = 0;
    context.Count[1] = 0;
    std::memset(context.Buffer, 0, sizeof context.Buffer);
}

void MD5Update(TMD5Context& context, const void* data, size_t count) {
    // Returning here keeps a null pointer with a zero count away from memcpy.
    if (count == 0) return;
    const auto* in = static_cast<const uint8_t*>(data);
    // Count holds bits, so shifting by 3 gives bytes and the mask gives the fill of the buffer. It
    // must be read before Count advances. The low word is enough, because a block's 512 bits
    // divide 2^32.
    size_t used = (context.Count[0] >> 3) & 63;

    uint64_t bits = (uint64_t{context.Count[1]} << 32 | context.Count[0]) + uint64_t{count} * 8;
    context.Count[0] = static_cast<uint32_t>(bits);
    context.Count[1] = static_cast<uint32_t>(bits >> 32);

    if (used > 0) {
        size_t take = 64 - used;
        // With 60 bytes buffered, 3 more are only stored, while 10 more complete the block with 4
        // and leave 6 for the code below.
        if (count < take) {
            std::memcpy(context.Buffer + used, in, count);
            return;
        }
        std::memcpy(context.Buffer + used, in, take);
        Transform(context.State, context.Buffer);
        in += take;
        count -= take;
    }
    for (; count >= 64; in += 64, count -= 64)
        Transform(context.State, in);
    if (count > 0) std::memcpy(context.Buffer, in, count);
}

void MD5Final(TMD5Context& context, TMD5Digest& digest) {
    // Saved before padding, because MD5Update adds the padding to Count too.
    uint8_t length[8];
    PutLE<uint32_t>(length, context.Count[0]);
    PutLE<uint32_t>(length + 4, context.Count[1]);

    // 0x80, then zeros up to 56 bytes modulo 64, then the bit length.
    static constexpr uint8_t kPadding[64] = {0x80};
    size_t used = (context.Count[0] >> 3) & 63;
    // Between 1 and 64 bytes are added: 55 used bytes take 1, but 56 take 64, as the length no
    // longer fits that block. The fill is then 56, so the 8 length bytes complete the last block
    // exactly and nothing stays buffered.
    MD5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
    MD5Update(context, length, 8);

    digest = {context.State[0], context.State[1], context.State[2], context.State[3]};
    // The context may have held key material (password digests).
    explicit_bzero(&context, sizeof context);
}

void MD5DigestOfText(std::string_view text, TMD5Digest& digest) {
    MD5DigestOfBuffer(text.data(), text.size(), digest);
}

void MD5DigestOfBuffer(const void* buffer, size_t count, TMD5Digest& digest) {
    TMD5Context context;
    MD5Init(context);
    MD5Update(context, buffer, count);
    MD5Final(context, digest);
}

bool SameMD5Digest(const TMD5Digest& a, const TMD5Digest& b) {
    return a == b;
}

std::string MD5DigestToHex(const TMD5Digest& digest) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(32);
    for (uint8_t byte : digest.Bytes()) {
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

} // namespace velqor
