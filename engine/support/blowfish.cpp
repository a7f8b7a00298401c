/*
 * Implements the Blowfish key schedule and CBC chaining over single 8-byte blocks.
 * BlowfishCryptoInit must run first: it fills P and S, which Encipher and Decipher read, and sets
 * the IV. Encrypting and decrypting both advance the one Chain in the context, so call
 * BlowfishCryptoReset before switching direction or starting a new unit.
 */
#include "engine/support/blowfish.h"

#include <cstring>

#include "engine/support/bytes.h"

namespace velqor {
namespace {

// The first 18 words seed P and the next 1024 seed the four S-boxes, so the order of the included
// words matters.
constexpr uint32_t kPiWords[18 + 4 * 256] = {
#include "engine/support/blowfish_pi.inc"
};

inline uint32_t F(const TBlowfishContext& c, uint32_t x) {
    return ((c.S[0][x >> 24] + c.S[1][(x >> 16) & 0xFF]) ^ c.S[2][(x >> 8) & 0xFF]) + c.S[3][x & 0xFF];
}

void Encipher(const TBlowfishContext& c, uint32_t& left, uint32_t& right) {
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= c.P[i];
        r ^= F(c, l);
        r ^= c.P[i + 1];
        l ^= F(c, r);
    }
    // The halves leave crossed over, which lets Decipher run the same rounds with P in reverse
    // order.
    left = r ^ c.P[17];
    right = l ^ c.P[16];
}

void Decipher(const TBlowfishContext& c, uint32_t& left, uint32_t& right) {
    uint32_t l = left, r = right;
    for (int i = 17; i > 1; i -= 2) {
        l ^= c.P[i];
        r ^= F(c, l);
        r ^= c.P[i - 1];
        l ^= F(c, r);
    }
    left = r ^ c.P[0];
    right = l ^ c.P[1];
}

} // namespace

void BlowfishCryptoInit(TBlowfishContext& context, const void* key, size_t keyLength, const uint8_t* iv) {
    std::memcpy(context.P, kPiWords, sizeof context.P);
    std::memcpy(context.S, kPiWords + 18, sizeof context.S);

    const auto* k = static_cast<const uint8_t*>(key);
    if (keyLength > 0) {
        size_t pos = 0;
        for (uint32_t& p : context.P) {
            uint32_t word = 0;
            for (int i = 0; i < 4; ++i) {
                // The key wraps byte by byte, not word by word: AB CD EF yields ABCDEFAB, then
                // CDEFABCD.
                word = (word << 8) | k[pos];
                pos = (pos + 1) % keyLength;
            }
            p ^= word;
        }
    }

    // The output of one encryption is the input of the next, and it uses the entries already
    // replaced. P must therefore be finished before S, and the boxes filled in order.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        Encipher(context, l, r);
        context.P[i] = l;
        context.P[i + 1] = r;
    }
    for (auto& box : context.S) {
        for (int i = 0; i < 256; i += 2) {
            Encipher(context, l, r);
            box[i] = l;
            box[i + 1] = r;
        }
    }

    context.IV[0] = iv != nullptr ? GetBE<uint32_t>(iv) : 0;
    context.IV[1] = iv != nullptr ? GetBE<uint32_t>(iv + 4) : 0;
    BlowfishCryptoReset(context);
}

void BlowfishEncryptBlock(TBlowfishContext& context, uint8_t* block) {
    uint32_t l = GetBE<uint32_t>(block) ^ context.Chain[0];
    uint32_t r = GetBE<uint32_t>(block + 4) ^ context.Chain[1];
    Encipher(context, l, r);
    context.Chain[0] = l;
    context.Chain[1] = r;
    PutBE<uint32_t>(block, l);
    PutBE<uint32_t>(block + 4, r);
}

void BlowfishDecryptBlock(TBlowfishContext& context, uint8_t* block) {
    // The block is overwritten in place, so its ciphertext is kept first: it becomes the chain for
    // the next block.
    uint32_t cipherLeft = GetBE<uint32_t>(block);
    uint32_t cipherRight = GetBE<uint32_t>(block + 4);
    uint32_t l = cipherLeft, r = cipherRight;
    Decipher(context, l, r);
    PutBE<uint32_t>(block, l ^ context.Chain[0]);
    PutBE<uint32_t>(block + 4, r ^ context.Chain[1]);
    context.Chain[0] = cipherLeft;
    context.Chain[1] = cipherRight;
}

void BlowfishCryptoReset(TBlowfishContext& context) {
    context.Chain[0] = context.IV[0];
    context.Chain[1] = context.IV[1];
}

} // namespace velqor
