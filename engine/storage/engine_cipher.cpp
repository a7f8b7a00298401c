// Cipher hooks: Blowfish in CBC mode with a zero initialisation vector
// unless the host installed its own procedures.

#include <memory>

#include "engine/storage/engine_hooks.h"
#include "engine/support/blowfish.h"

namespace velqor {

namespace {

// Holds only for a context made by the built-in branch of CryptoInit. Each hook is chosen on its
// own, so a host whose CryptoInit makes another kind of context must install the block and reset
// procedures as well.
TBlowfishContext& Blowfish(void* Data) {
    return *static_cast<TBlowfishContext*>(Data);
}

} // namespace

void TEngineHooks::CryptoInit(const void* Key, int32_t KeyLen, std::shared_ptr<void>& OutData,
                              int32_t& OutDataBytes) {
    // Cleared first, so a host procedure that sets nothing leaves no old context behind.
    OutData.reset();
    OutDataBytes = 0;
    if (FCryptoInit) {
        FCryptoInit.Procedure(FCryptoInit.ClientData, Key, KeyLen, OutData, OutDataBytes);
        return;
    }
    auto context = std::make_shared<TBlowfishContext>();
    // A negative length becomes 0; cast directly, it would wrap to a huge size_t.
    BlowfishCryptoInit(*context, Key, KeyLen > 0 ? static_cast<size_t>(KeyLen) : 0);
    OutDataBytes = static_cast<int32_t>(sizeof(TBlowfishContext));
    OutData = std::move(context);
}

void TEngineHooks::EncryptBlock(void* Data, uint8_t* BlockBuffer) {
    if (FEncryptBlock)
        FEncryptBlock.Procedure(FEncryptBlock.ClientData, Data, BlockBuffer);
    else
        BlowfishEncryptBlock(Blowfish(Data), BlockBuffer);
}

void TEngineHooks::DecryptBlock(void* Data, uint8_t* BlockBuffer) {
    if (FDecryptBlock)
        FDecryptBlock.Procedure(FDecryptBlock.ClientData, Data, BlockBuffer);
    else
        BlowfishDecryptBlock(Blowfish(Data), BlockBuffer);
}

void TEngineHooks::CryptoReset(void* Data) {
    if (FCryptoReset)
        FCryptoReset.Procedure(FCryptoReset.ClientData, Data);
    else
        BlowfishCryptoReset(Blowfish(Data));
}

void TEngineHooks::Encrypt(void* Data, uint8_t* Buffer, int32_t BufferSize) {
    try {
        // Whole blocks only: for 20 bytes the offsets are 0 and 8, and bytes 16 to 19 stay as they
        // are.
        for (int32_t offset = 0; offset + 8 <= BufferSize; offset += 8)
            EncryptBlock(Data, Buffer + offset);
    } catch (...) {
        // Without this, the next call on the same context would carry on from a half-finished
        // chain.
        CryptoReset(Data);
        throw;
    }
    CryptoReset(Data);
}

// Takes the same stretches that Encrypt was given: 16 bytes enciphered in one call cannot be
// deciphered as two calls of 8, because the second would start a fresh chain.
void TEngineHooks::Decrypt(void* Data, uint8_t* Buffer, int32_t BufferSize) {
    try {
        for (int32_t offset = 0; offset + 8 <= BufferSize; offset += 8)
            DecryptBlock(Data, Buffer + offset);
    } catch (...) {
        CryptoReset(Data);
        throw;
    }
    CryptoReset(Data);
}

} // namespace velqor
