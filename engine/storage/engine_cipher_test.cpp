/*
 * Checks the cipher hooks against a Blowfish context driven by hand, then against a host's own
 * procedures. The context made by CryptoInit is passed to Encrypt and Decrypt, which work on whole
 * 8-byte blocks and reset the chain at the end of each call. The host test counts those resets,
 * including the one after a block procedure throws.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine/storage/engine_hooks.h"
#include "engine/support/blowfish.h"

namespace velqor {
namespace {

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::shared_ptr<void> Context(TEngineHooks& hooks, int32_t* bytes = nullptr) {
    std::shared_ptr<void> data;
    // Starts at -1, a value neither cipher reports, so a size left unset would show.
    int32_t size = -1;
    hooks.CryptoInit(kKey, 16, data, size);
    if (bytes != nullptr) *bytes = size;
    return data;
}

std::vector<uint8_t> Text(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>('A' + i % 26);
    return v;
}

TEST(Cipher, BuiltInIsBlowfishCbcWithAZeroVectorOverWholeBlocks) {
    TEngineHooks hooks;
    int32_t size = 0;
    auto data = Context(hooks, &size);
    EXPECT_EQ(size, 4184);

    std::vector<uint8_t> buffer = Text(20);
    const std::vector<uint8_t> plain = buffer;
    hooks.Encrypt(data.get(), buffer.data(), 20);

    // Not reset between the two blocks, so the second is chained to the first, as within one
    // Encrypt call.
    TBlowfishContext reference;
    BlowfishCryptoInit(reference, kKey, 16);
    std::vector<uint8_t> expected = plain;
    BlowfishEncryptBlock(reference, expected.data());
    BlowfishEncryptBlock(reference, expected.data() + 8);
    EXPECT_EQ(buffer, expected) << "bytes 0 to 15 enciphered, 16 to 19 left as they were";
    EXPECT_TRUE(std::equal(buffer.begin() + 16, buffer.end(), plain.begin() + 16));

    hooks.Decrypt(data.get(), buffer.data(), 20);
    EXPECT_EQ(buffer, plain);
}

TEST(Cipher, EveryCallStartsAFreshChain) {
    TEngineHooks hooks;
    auto data = Context(hooks);
    std::vector<uint8_t> first = Text(16), second = Text(16);
    // Both calls share one context, so equal results show that the first call's chain did not run
    // on into the second.
    hooks.Encrypt(data.get(), first.data(), 16);
    hooks.Encrypt(data.get(), second.data(), 16);
    EXPECT_EQ(first, second);
    EXPECT_NE(std::vector<uint8_t>(first.begin(), first.begin() + 8),
              std::vector<uint8_t>(first.begin() + 8, first.end()));

    // Seven bytes hold no whole block, so the text comes back unchanged.
    std::vector<uint8_t> tiny = Text(7);
    hooks.Encrypt(data.get(), tiny.data(), 7);
    EXPECT_EQ(tiny, Text(7));
}

struct HostCipher {
    int inits = 0, blocks = 0, resets = 0;
    bool failSecondBlock = false;
};

TEST(Cipher, HostProceduresReplaceBlowfishAndTheChainIsResetAlsoAfterAFailure) {
    TEngineHooks hooks;
    HostCipher host;
    hooks.SetCryptoInitCallback(&host, [](void* client, const void* key, int32_t keyLen,
                                          std::shared_ptr<void>& out, int32_t& outBytes) {
        ++static_cast<HostCipher*>(client)->inits;
        // The mask is the key's last byte, 16 for kKey, which is why 'A' becomes 'A' ^ 16 below.
        auto mask = std::make_shared<uint8_t>(static_cast<const uint8_t*>(key)[keyLen - 1]);
        out = mask;
        outBytes = 1;
        return true;
    });
    // XOR undoes itself, so one procedure serves for both directions.
    auto xorBlock = [](void* client, void* data, uint8_t* block) {
        auto* h = static_cast<HostCipher*>(client);
        // Blocks are counted only once failSecondBlock is set, so the earlier calls do not shift
        // which block fails.
        if (h->failSecondBlock && ++h->blocks == 2) throw std::runtime_error("cipher failed");
        for (int i = 0; i < 8; ++i)
            block[i] ^= *static_cast<uint8_t*>(data);
        return true;
    };
    hooks.SetEncryptBlockCallback(&host, xorBlock);
    hooks.SetDecryptBlockCallback(&host, xorBlock);
    hooks.SetCryptoResetCallback(&host, [](void* client, void*) {
        ++static_cast<HostCipher*>(client)->resets;
        return true;
    });

    int32_t size = 0;
    auto data = Context(hooks, &size);
    EXPECT_EQ(host.inits, 1);
    EXPECT_EQ(size, 1);
    std::vector<uint8_t> buffer = Text(16);
    hooks.Encrypt(data.get(), buffer.data(), 16);
    EXPECT_EQ(buffer[0], 'A' ^ 16);
    hooks.Decrypt(data.get(), buffer.data(), 16);
    EXPECT_EQ(buffer, Text(16));
    EXPECT_EQ(host.resets, 2);

    host.failSecondBlock = true;
    // The first block passes and the second throws, so the third is never reached. The reset on
    // the failure path takes the count from 2 to 3.
    EXPECT_THROW(hooks.Encrypt(data.get(), buffer.data(), 24), std::runtime_error);
    EXPECT_EQ(host.resets, 3);

    // A null procedure brings back the built-in initialisation. The host's block procedures are
    // still installed, so only the context's size is checked.
    hooks.SetCryptoInitCallback(nullptr, nullptr);
    Context(hooks, &size);
    EXPECT_EQ(size, 4184);
}

} // namespace
} // namespace velqor
