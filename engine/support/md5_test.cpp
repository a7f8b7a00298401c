/*
 * Checks the digests against the published RFC 1321 values, the byte order of the digest words,
 * and that input fed in pieces gives the same result as one call. The piecewise test takes the
 * one-shot digest as its reference, so it relies on the known values tested before it.
 */
#include "engine/support/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqor {
namespace {

std::string Hex(std::string_view text) {
    TMD5Digest d;
    MD5DigestOfText(text, d);
    return MD5DigestToHex(d);
}

TEST(MD5, ReproducesTheRfc1321TestSuite) {
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    // The last two texts need two blocks: 62 characters leave no room for the length in the first,
    // and 80 characters overrun it.
    for (const auto& c : cases)
        EXPECT_EQ(Hex(c.text), c.digest) << '"' << c.text << '"';
}

TEST(MD5, DigestWordsHoldTheBytesLittleEndian) {
    TMD5Digest d;
    MD5DigestOfText("", d);
    EXPECT_EQ(d.A, 0xD98C1DD4u); // digest bytes d4 1d 8c d9
    EXPECT_EQ(d.D, 0x7E42F8ECu);
    auto bytes = d.Bytes();
    EXPECT_EQ(bytes[0], 0xD4);
    EXPECT_EQ(bytes[15], 0x7E);
    EXPECT_TRUE(SameMD5Digest(TMD5Digest::FromBytes(bytes.data()), d));

    TMD5Digest other;
    MD5DigestOfText("a", other);
    EXPECT_FALSE(SameMD5Digest(d, other));
}

// Lengths around the padding boundaries (55, 56, 63, 64 bytes) and input fed
// in uneven pieces must give the one-shot digest; a million 'a' checks the
// length counter over many blocks.
TEST(MD5, PiecewiseInputMatchesOneShotAcrossBlockBoundaries) {
    std::string data;
    for (int i = 0; i < 300; ++i)
        data += static_cast<char>(i * 7 + 3);
    for (size_t len : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 300}) {
        std::string_view part(data.data(), len);
        TMD5Digest whole;
        MD5DigestOfBuffer(part.data(), part.size(), whole);

        TMD5Context context;
        MD5Init(context);
        // The steps run 1, 4, 13, 3, 10, 31, 20 and so on; the + 1 keeps them above zero, so the
        // loop advances. The seventh piece starts at 62 and thus crosses the first block's end. A
        // length of 0 makes no update at all.
        for (size_t pos = 0, step = 1; pos < len; pos += step, step = step * 3 % 37 + 1)
            MD5Update(context, part.data() + pos, std::min(step, len - pos));
        TMD5Digest pieces;
        MD5Final(context, pieces);
        EXPECT_EQ(MD5DigestToHex(pieces), MD5DigestToHex(whole)) << len;
        // The final step leaves nothing of the message behind.
        EXPECT_EQ(context.State[0] | context.Count[0] | context.Buffer[0], 0u);
    }
    // A million bytes are exactly 15,625 blocks, so the padding fills a block of its own.
    EXPECT_EQ(MD5DigestToHex([] {
                  TMD5Digest d;
                  std::string million(1000000, 'a');
                  MD5DigestOfText(million, d);
                  return d;
              }()),
              "7707D6AE4E027C70EEA2A935C2296F21");
}

TEST(MD5, EmptyBufferWithoutDataPointer) {
    TMD5Digest d;
    // A null pointer is accepted with a count of 0, and the padding alone gives the digest of the
    // empty text.
    MD5DigestOfBuffer(nullptr, 0, d);
    EXPECT_EQ(MD5DigestToHex(d), "D41D8CD98F00B204E9800998ECF8427E");
}

} // namespace
} // namespace velqor
