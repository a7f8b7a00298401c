/*
 * Checks the cipher against known answers for single blocks, key lengths and a CBC run, then
 * checks how the chain behaves between calls. The single-block helpers build a new context per
 * call, so no chain carries over from one case to the next. The CBC tests share one context across
 * blocks and depend on BlowfishCryptoReset between encrypting and decrypting.
 */
#include "engine/support/blowfish.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace velqor {
namespace {

// Reads two digits per byte; an unpaired digit at the end is ignored.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes upper-case digits, because the results are compared as text with upper-case constants.
std::string ToHex(const uint8_t* bytes, size_t count) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

// With a zero IV the first block of a run is the plain block cipher, so the
// published single-block vectors apply directly.
std::string EncryptOne(const std::vector<uint8_t>& key, const std::string& plainHex) {
    TBlowfishContext context;
    // Leaving out the iv argument gives a null IV and so a chain of zeros, which makes the XOR
    // before Encipher do nothing.
    BlowfishCryptoInit(context, key.data(), key.size());
    auto block = FromHex(plainHex);
    BlowfishEncryptBlock(context, block.data());
    return ToHex(block.data(), 8);
}

// The counterpart of EncryptOne. The zero chain is XORed in after Decipher, so this too returns
// the plain block result.
std::string DecryptOne(const std::vector<uint8_t>& key, const std::string& cipherHex) {
    TBlowfishContext context;
    BlowfishCryptoInit(context, key.data(), key.size());
    auto block = FromHex(cipherHex);
    BlowfishDecryptBlock(context, block.data());
    return ToHex(block.data(), 8);
}

// Eric Young's single-block vectors: key, plain, cipher.
TEST(Blowfish, ReproducesThePublishedBlockVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
        {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
        {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
        {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
        {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
        {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
        {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
        {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
        {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
        {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
        {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
        {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
        {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
        {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
        {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
        {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
        {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
        {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
        {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
        {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
        {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
        {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
        {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
        {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
        {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
    };
    // Both directions run for each vector, so an error in Decipher shows even when Encipher is
    // right.
    for (const auto& c : cases) {
        // Names the key in a failure message, since the cases share the same two checks.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(EncryptOne(FromHex(c.key), c.plain), c.cipher);
        EXPECT_EQ(DecryptOne(FromHex(c.key), c.cipher), c.plain);
    }
}

// Keys of 1 to 24 bytes (prefixes of one key): lengths that are not a
// multiple of 4 are used cyclically byte by byte.
TEST(Blowfish, KeysOfAnyLengthAreUsedCyclically) {
    // 24 bytes, one for each entry of expected; extending the key needs a further entry there.
    const auto longKey = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const char* expected[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
        "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
        "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
        "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    // Starts at 1 because the prefix of len bytes is matched with expected[len - 1]. An empty
    // prefix would have no entry.
    for (size_t len = 1; len <= longKey.size(); ++len) {
        std::vector<uint8_t> key(longKey.begin(), longKey.begin() + len);
        EXPECT_EQ(EncryptOne(key, "FEDCBA9876543210"), expected[len - 1]) << len;
    }
    // A key repeated to fill its cycle schedules exactly as the short key.
    EXPECT_EQ(EncryptOne(FromHex("ABCDEF"), "0011223344556677"),
              EncryptOne(FromHex("ABCDEFABCDEFABCDEFABCDEF"), "0011223344556677"));
}

// Eric Young's CBC vector: a 16-byte key, an IV, and the 29-byte text
// "7654321 Now is the time for " with its terminating zero, padded with zeros.
TEST(Blowfish, ChainsBlocksAsCbc) {
    // Here the IV is not zero, so the first block depends on it as well as on the key.
    auto key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
    auto iv = FromHex("FEDCBA9876543210");
    // The array starts as zeros, which supplies the three padding bytes after the 29 copied ones
    // and makes exactly four blocks.
    uint8_t data[32] = {};
    // The count of 29 is the 28 characters and the terminator, which the string comparison at the
    // end needs.
    std::memcpy(data, "7654321 Now is the time for ", 29);

    TBlowfishContext context;
    BlowfishCryptoInit(context, key.data(), key.size(), iv.data());
    // The calls must go in ascending order, since each block is XORed with the ciphertext of the
    // one before.
    for (int i = 0; i < 32; i += 8)
        BlowfishEncryptBlock(context, data + i);
    EXPECT_EQ(ToHex(data, 32), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");

    // After encryption the chain holds the last ciphertext block. Decryption needs the IV there,
    // or the first 8 bytes would come out wrong.
    BlowfishCryptoReset(context);
    for (int i = 0; i < 32; i += 8)
        BlowfishDecryptBlock(context, data + i);
    // The comparison stops at the decrypted terminator, so the padding after it is not looked at.
    EXPECT_STREQ(reinterpret_cast<const char*>(data), "7654321 Now is the time for ");
}

TEST(Blowfish, ChainMakesEqualBlocksDifferAndResetRestartsIt) {
    // The bytes run 00, 11, 22 up to FF, giving 16 different key bytes.
    uint8_t key[16];
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<uint8_t>(i * 17);
    TBlowfishContext context;
    BlowfishCryptoInit(context, key, sizeof key);

    uint8_t run[16];
    // Both blocks get the same content, so a difference in their ciphertext can come only from the
    // chain.
    std::memset(run, 0x5A, sizeof run);
    BlowfishEncryptBlock(context, run);
    BlowfishEncryptBlock(context, run + 8);
    // The second block was XORed with the first ciphertext, the first with the zero IV.
    EXPECT_NE(std::memcmp(run, run + 8, 8), 0);

    uint8_t again[8];
    std::memset(again, 0x5A, sizeof again);
    // Without this the chain would still hold the second ciphertext block, and the result would
    // not match the start of the run.
    BlowfishCryptoReset(context);
    BlowfishEncryptBlock(context, again);
    EXPECT_EQ(std::memcmp(run, again, 8), 0);

    // Without a reset, decryption of the run fails to return the text:
    // both sides must start every unit from the IV.
    BlowfishCryptoReset(context);
    // The first block is undone with the IV as chain, the second with the first block's
    // ciphertext, which the call saves before it overwrites the block.
    BlowfishDecryptBlock(context, run);
    BlowfishDecryptBlock(context, run + 8);
    for (uint8_t b : run)
        EXPECT_EQ(b, 0x5A);
}

TEST(Blowfish, EmptyKeyDoesNotFault) {
    TBlowfishContext context;
    // A length of 0 skips the key loop, so the null pointer is not read and no remainder by zero
    // is taken. The schedule still runs on the standard tables.
    BlowfishCryptoInit(context, nullptr, 0);
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BlowfishEncryptBlock(context, block);
    // The round trip needs the chain back at its starting value even for a single block.
    BlowfishCryptoReset(context);
    BlowfishDecryptBlock(context, block);
    EXPECT_EQ(ToHex(block, 8), "0102030405060708");
}

} // namespace
} // namespace velqor
