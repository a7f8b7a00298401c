#include "engine/support/md5_lanes.h"

#include <gtest/gtest.h>

#include <vector>

namespace velqor {
namespace {

// Every length around the padding's edges (55/56 bytes: the length still
// fits the block or spills into another; 64, 119/120, 128: whole blocks),
// and batches shorter than the lanes, exactly the lanes and longer: each
// digest must be the one of its own message, whatever its neighbours hold.
TEST(MD5Lanes, EachDigestIsThatOfItsOwnMessage) {
    for (size_t length : {0U, 1U, 3U, 40U, 55U, 56U, 57U, 63U, 64U, 65U, 119U, 120U, 128U, 200U}) {
        for (size_t count :
             {size_t{1}, size_t{3}, kMD5Lanes - 1, kMD5Lanes, kMD5Lanes + 1, 2 * kMD5Lanes + 5}) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", count " << count);
            std::vector<std::vector<uint8_t>> messages(count, std::vector<uint8_t>(length));
            for (size_t m = 0; m < count; ++m)
                for (size_t i = 0; i < length; ++i)
                    messages[m][i] = static_cast<uint8_t>(i * 31 + m * 7 + 1);
            std::vector<const uint8_t*> pointers;
            for (const auto& message : messages)
                pointers.push_back(message.data());
            std::vector<TMD5Digest> digests(count);
            MD5DigestsOfEqualLengthBuffers(pointers.data(), count, length, digests.data());
            for (size_t m = 0; m < count; ++m) {
                TMD5Digest expected;
                MD5DigestOfBuffer(messages[m].data(), length, expected);
                EXPECT_EQ(digests[m], expected) << "message " << m;
            }
        }
    }
}

TEST(MD5Lanes, KnownDigestsSideBySide) {
    const std::string a = "abc", b = "xyz";
    const uint8_t* messages[] = {reinterpret_cast<const uint8_t*>(a.data()),
                                 reinterpret_cast<const uint8_t*>(b.data())};
    TMD5Digest digests[2];
    MD5DigestsOfEqualLengthBuffers(messages, 2, 3, digests);
    EXPECT_EQ(MD5DigestToHex(digests[0]), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(MD5DigestToHex(digests[1]), "D16FB36F0911F878998C136191AF705E");
}

} // namespace
} // namespace velqor
