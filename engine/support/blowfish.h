#pragma once
// Blowfish block cipher in CBC mode: the default cipher of encrypted tables,
// encrypted connections and the server's configuration file.
//
// A block's 8 bytes are two big-endian 32-bit halves. Each block operation
// works in place and moves the chain on; BlowfishCryptoReset sets the chain
// back to the IV so that the next unit starts afresh.

#include <cstddef>
#include <cstdint>

namespace velqor {

struct TBlowfishContext {
    uint32_t IV[2];    // initial chain value, as the block's two halves
    uint32_t Chain[2]; // CBC chain value
    uint32_t S[4][256];
    uint32_t P[18];
};
static_assert(sizeof(TBlowfishContext) == 4184);

// Standard tables, key schedule from the key bytes taken cyclically, and
// IV and chain from the 8 IV bytes (zero when iv is null). An empty key
// leaves the standard P-array unchanged before the schedule runs.
void BlowfishCryptoInit(TBlowfishContext& context, const void* key, size_t keyLength,
                        const uint8_t* iv = nullptr);
// CBC: B := E(B xor C); C := B.
void BlowfishEncryptBlock(TBlowfishContext& context, uint8_t* block);
// CBC: T := B; B := D(B) xor C; C := T.
void BlowfishDecryptBlock(TBlowfishContext& context, uint8_t* block);
// Chain := IV.
void BlowfishCryptoReset(TBlowfishContext& context);

} // namespace velqor
