/*
 * Checks the item writer and reader against each other and against fixed bytes. Random items are
 * written by type, then read back with the originals telling which read to call and what to
 * expect. A literal byte sequence pins the layout, which a round trip alone could not do, since
 * matching mistakes on both sides would cancel out. The remaining tests feed hand-built bodies
 * with wrong lengths or counts to the reader and look at the error code, the destination and the
 * position.
 */
#include "engine/storage/wire_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "engine/storage/test_raised_code.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::RaisedCode;

// One item of a random body, with how it was written.
using Item = std::variant<uint8_t, uint16_t, int32_t, int64_t, double, std::string, std::vector<uint8_t>>;

// Draws one of the seven alternatives evenly, then a value for it. Strings and raw data may come
// out empty, which exercises items that are a bare length prefix.
Item RandomItem(std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 6);
    std::uniform_int_distribution<int> byte(0, 255);
    switch (kind(rng)) {
    case 0:
        return static_cast<uint8_t>(byte(rng));
    case 1:
        return static_cast<uint16_t>(rng());
    case 2:
        return static_cast<int32_t>(rng());
    case 3:
        // One draw gives 32 bits, so two are joined; the shift is done on an unsigned value to
        // stay clear of signed overflow.
        return static_cast<int64_t>((uint64_t(rng()) << 32) | rng());
    case 4:
        // The range yields finite numbers only. A NaN would fail the later equality check even
        // when read back bit for bit.
        return std::uniform_real_distribution<double>(-1e9, 1e9)(rng);
    case 5: {
        std::string text(std::uniform_int_distribution<size_t>(0, 40)(rng), '\0');
        // Any byte value may occur, zero included, so a reader that stopped at a terminator
        // instead of using the length would be caught.
        for (char& c : text)
            c = static_cast<char>(byte(rng));
        return text;
    }
    default: {
        std::vector<uint8_t> data(std::uniform_int_distribution<size_t>(0, 300)(rng));
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(byte(rng));
        return data;
    }
    }
}

void Write(TWireItemWriter& w, const Item& item) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The choice has to be made at compile time: visit instantiates this lambda for each
            // alternative, and a call such as PackWord with a string would not compile in an
            // ordinary if.
            if constexpr (std::is_same_v<T, uint8_t>)
                w.PackByte(v);
            else if constexpr (std::is_same_v<T, uint16_t>)
                w.PackWord(v);
            else if constexpr (std::is_same_v<T, int32_t>)
                w.PackInt32(v);
            else if constexpr (std::is_same_v<T, int64_t>)
                w.PackInt64(v);
            else if constexpr (std::is_same_v<T, double>)
                w.PackDouble(v);
            else if constexpr (std::is_same_v<T, std::string>)
                w.PackString(v);
            else
                w.Pack(v);
        },
        item);
}

// The body does not say what type an item has, so the original supplies it. For strings and raw
// data its size is also the limit, which checks that an item exactly as long as its limit is
// accepted.
Item Read(TWireItemReader& r, const Item& like) {
    return std::visit(
        [&](const auto& v) -> Item {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, uint8_t>)
                return r.UnpackByte();
            else if constexpr (std::is_same_v<T, uint16_t>)
                return r.UnpackWord();
            else if constexpr (std::is_same_v<T, int32_t>)
                return r.UnpackInt32();
            else if constexpr (std::is_same_v<T, int64_t>)
                return r.UnpackInt64();
            else if constexpr (std::is_same_v<T, double>)
                return r.UnpackDouble();
            else if constexpr (std::is_same_v<T, std::string>)
                return r.UnpackString(v.size());
            else
                return r.UnpackBytes(v.size());
        },
        like);
}

TEST(WireItems, RandomBodiesReadBackItemByItemToTheirLogicalEnd) {
    const int cases = testing::RandomCaseCount("VELQOR_WIRE_CASES", 300);
    // The fixed seed repeats the same sequence of draws on each run, so a reported case number can
    // be reproduced.
    std::mt19937 rng(7001);
    for (int c = 0; c < cases; ++c) {
        std::vector<Item> items(std::uniform_int_distribution<size_t>(0, 12)(rng));
        for (Item& item : items)
            item = RandomItem(rng);
        std::vector<uint8_t> body = {0xEE}; // a byte before the body stays the caller's
        TWireItemWriter writer(body);
        for (const Item& item : items)
            Write(writer, item);
        ASSERT_EQ(body[0], 0xEE);

        // Skips the caller's leading byte; otherwise 0xEE would be read as the first byte of a
        // length.
        TWireItemReader reader{std::span<const uint8_t>(body).subspan(1)};
        for (const Item& item : items)
            ASSERT_EQ(Read(reader, item), item) << "case " << c;
        EXPECT_TRUE(reader.AtEnd());
        // With nothing left there is no room for a length prefix, so even a skip must raise.
        EXPECT_EQ(RaisedCode([&] { reader.SkipUnpack(); }), VELQOR_UNCOMPRESS);
    }
}

// The empty string gives just four zero bytes, and 44300 is 0xAD0C, so its item is the length 8
// followed by 0C AD and six zeros. The four items take 4 + 6 + 6 + 12 = 28 bytes.
TEST(WireItems, LayoutIsLengthThenLittleEndianBytes) {
    std::vector<uint8_t> body;
    TWireItemWriter w(body);
    w.PackString("");
    w.PackWord(0x1234);
    w.PackString("ab");
    w.PackInt64(44300);
    const std::vector<uint8_t> expected = {0,   0,   0, 0, 2, 0, 0,    0,    0x34, 0x12, 2, 0, 0, 0,
                                           'a', 'b', 8, 0, 0, 0, 0x0C, 0xAD, 0,    0,    0, 0, 0, 0};
    EXPECT_EQ(body, expected);
}

// A body holding one item of the given length and bytes.
std::vector<uint8_t> OneItem(int32_t length, std::vector<uint8_t> bytes) {
    // The stated length is independent of the bytes that follow, so a body can claim more than it
    // holds.
    std::vector<uint8_t> body(4);
    PutLE(body.data(), length);
    body.insert(body.end(), bytes.begin(), bytes.end());
    return body;
}

TEST(WireItems, EveryReadRefusesWhatItsDestinationCannotHold) {
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        std::function<void(TWireItemReader&)> read;
    };
    // Each body is meant to break one rule. "length past the end" states 5 with 4 bytes present
    // under a limit of 100, so the end of the body is what stops it, while the two count cases are
    // well-formed int32 items that fail on their value.
    const std::vector<Case> cases = {
        {"empty body", {}, [](TWireItemReader& r) { r.UnpackByte(); }},
        {"length cut short", {1, 0, 0}, [](TWireItemReader& r) { r.UnpackByte(); }},
        {"negative length", OneItem(-1, {1, 2, 3, 4}), [](TWireItemReader& r) { r.SkipUnpack(); }},
        {"most negative length", OneItem(INT32_MIN, {}), [](TWireItemReader& r) { r.UnpackString(100); }},
        {"length past the end", OneItem(5, {1, 2, 3, 4}), [](TWireItemReader& r) { r.UnpackBytes(100); }},
        {"huge length", OneItem(INT32_MAX, {1}), [](TWireItemReader& r) { r.SkipUnpack(); }},
        {"int32 of 3 bytes", OneItem(3, {1, 2, 3}), [](TWireItemReader& r) { r.UnpackInt32(); }},
        {"int32 of 8 bytes", OneItem(8, std::vector<uint8_t>(8)),
         [](TWireItemReader& r) { r.UnpackInt32(); }},
        {"word of 1 byte", OneItem(1, {1}), [](TWireItemReader& r) { r.UnpackWord(); }},
        {"byte of 0 bytes", OneItem(0, {}), [](TWireItemReader& r) { r.UnpackByte(); }},
        {"double of 4 bytes", OneItem(4, {1, 2, 3, 4}), [](TWireItemReader& r) { r.UnpackDouble(); }},
        {"record one short", OneItem(15, std::vector<uint8_t>(15)),
         [](TWireItemReader& r) {
             // Together with the 17-byte case below, this shows that the size is both the lower
             // and the upper bound.
             uint8_t record[16];
             r.UnpackExact(record, sizeof record);
         }},
        {"record one long", OneItem(17, std::vector<uint8_t>(17)),
         [](TWireItemReader& r) {
             uint8_t record[16];
             r.UnpackExact(record, sizeof record);
         }},
        {"string over its limit", OneItem(4, {'a', 'b', 'c', 'd'}),
         [](TWireItemReader& r) { r.UnpackString(3); }},
        {"data over its limit", OneItem(4, {1, 2, 3, 4}), [](TWireItemReader& r) { r.UnpackBytes(3); }},
        {"negative count", OneItem(4, {0xFF, 0xFF, 0xFF, 0xFF}),
         [](TWireItemReader& r) { r.UnpackCount(10); }},
        {"count over its limit", OneItem(4, {11, 0, 0, 0}), [](TWireItemReader& r) { r.UnpackCount(10); }},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since EXPECT_EQ carries on with the remaining
        // cases.
        SCOPED_TRACE(c.what);
        TWireItemReader reader(c.body);
        EXPECT_EQ(RaisedCode([&] { c.read(reader); }), VELQOR_UNCOMPRESS);
    }
}

TEST(WireItems, ARefusedReadLeavesTheDestinationAndPositionAlone) {
    std::vector<uint8_t> body = OneItem(3, {1, 2, 3});
    TWireItemReader reader(body);
    int32_t value = 77;
    // The item holds 3 bytes and the destination needs 4, so the read raises before anything is
    // copied.
    EXPECT_EQ(RaisedCode([&] { reader.UnpackExact(&value, sizeof value); }), VELQOR_UNCOMPRESS);
    EXPECT_EQ(value, 77);
    // All 7 bytes, prefix included, are still unread, so the next line can take the same item as a
    // string.
    EXPECT_EQ(reader.RemainingSize(), body.size());
    EXPECT_EQ(reader.UnpackString(3), "\x01\x02\x03");
}

} // namespace
} // namespace velqor
