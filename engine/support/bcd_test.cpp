/*
 * Checks the BCD conversions from three sides: the exact stored bytes, round trips through ReadBcd
 * and WriteBcd, and hand-built records that the writer itself would not produce. Amounts are raw
 * currency integers with four implied decimals, so 125000 stands for 12.5.
 */
#include "engine/support/bcd.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace velqor {
namespace {

// Goes through WriteBcd so that comparisons cover the stored byte order, not the struct's memory.
std::vector<uint8_t> Stored(const TBcd& bcd) {
    std::vector<uint8_t> bytes(TBcdSize);
    WriteBcd(bcd, bytes.data());
    return bytes;
}

TEST(Bcd, LayoutAtPrecision32) {
    TBcd bcd;
    ASSERT_TRUE(CurrencyToBCDValue(2, bcd, 125000)); // 12.5 with 2 decimals
    std::vector<uint8_t> expected(TBcdSize, 0);
    expected[0] = 32; // precision
    expected[1] = 2;  // decimals
    // 32 digits, 28 zeros and then 1 2 5 0, in the first 16 bytes of Fraction.
    expected[2 + 14] = 0x12;
    // 125000 divided by 100 is 1250, whose last digits 5 and 0 share byte 15 of Fraction.
    expected[2 + 15] = 0x50;
    EXPECT_EQ(Stored(bcd), expected);

    ASSERT_TRUE(CurrencyToBCDValue(4, bcd, -1)); // -0.0001
    expected.assign(TBcdSize, 0);
    expected[0] = 32;
    // 0x80 for the sign combined with 4 decimals.
    expected[1] = 0x84;
    expected[2 + 15] = 0x01;
    EXPECT_EQ(Stored(bcd), expected);

    ASSERT_TRUE(CurrencyToBCDValue(0, bcd, -4000)); // -0.4 rounds to 0: no sign
    expected.assign(TBcdSize, 0);
    expected[0] = 32;
    EXPECT_EQ(Stored(bcd), expected);
}

TEST(Bcd, CurrencyRoundTripsAtEveryScale) {
    std::mt19937_64 rng(11);
    // The extremes matter here: INT64_MIN has no positive counterpart, and both ends use all 19
    // digits.
    std::vector<int64_t> values = {0, 1, -1, 9999, -10000, INT64_MAX, INT64_MIN, 123456789};
    for (int i = 0; i < 500; ++i)
        values.push_back(static_cast<int64_t>(rng()));
    for (int64_t c : values) {
        // Scales of 4 or more drop no digits, so the amount must come back exactly. At 13 decimals
        // last is 22, which leaves 23 nibbles for at most 19 digits.
        for (uint8_t d : {4, 5, 8, 13}) {
            TBcd bcd;
            ASSERT_TRUE(CurrencyToBCDValue(d, bcd, c)) << c << " at " << int(d);
            EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, d);
            TBcd read;
            // The temporary vector lives until the end of this statement, so its pointer stays
            // valid during the copy.
            ReadBcd(Stored(bcd).data(), read);
            int64_t back;
            ASSERT_TRUE(TryBCDToCurrency(read, back));
            EXPECT_EQ(back, c) << " at " << int(d);
        }
    }
}

TEST(Bcd, FewerDecimalsRoundAwayFromZero) {
    TBcd bcd;
    ASSERT_TRUE(CurrencyToBCDValue(2, bcd, 123450)); // 12.345
    EXPECT_EQ(BCDValueToCurrency(bcd), 123500);
    ASSERT_TRUE(CurrencyToBCDValue(2, bcd, -123450));
    EXPECT_EQ(BCDValueToCurrency(bcd), -123500);
    ASSERT_TRUE(CurrencyToBCDValue(0, bcd, 15000));
    EXPECT_EQ(BCDValueToCurrency(bcd), 20000);
    // Rounding past the top of the currency range is refused, record cleared.
    EXPECT_FALSE(CurrencyToBCDValue(0, bcd, INT64_MAX));
    // The record held the value 2 from the call before, so a precision of 0 shows that the failed
    // call cleared it.
    EXPECT_EQ(bcd.Precision, 0);
}

TEST(Bcd, DecimalsThatLeaveNoRoomForTheIntegerPartAreRefused) {
    TBcd bcd;
    // 922337203685477.5807 has 15 integer digits: 17 decimals still fit, 18 not.
    EXPECT_TRUE(CurrencyToBCDValue(17, bcd, INT64_MAX));
    EXPECT_EQ(BCDValueToCurrency(bcd), INT64_MAX);
    EXPECT_FALSE(CurrencyToBCDValue(18, bcd, INT64_MAX));
    EXPECT_EQ(bcd.Precision, 0);
    // The four digits of 5000 land in nibbles 0 to 3, with 28 zeros after them.
    EXPECT_TRUE(CurrencyToBCDValue(32, bcd, 5000)); // 0.5 with 32 decimals
    EXPECT_EQ(BCDValueToCurrency(bcd), 5000);
    // More decimals than digits is refused even for zero, which has no digits to place.
    EXPECT_FALSE(CurrencyToBCDValue(33, bcd, 0));
}

TEST(Bcd, ReadingOtherPrecisionsAndMalformedRecords) {
    TBcd bcd;
    EXPECT_EQ(BCDValueToCurrency(bcd), 0); // precision 0
    bcd.Precision = 3;
    bcd.SignSpecialPlaces = 0x81;
    bcd.Fraction[0] = 0x12;
    bcd.Fraction[1] = 0x30; // digits 1 2 3: -12.3
    EXPECT_EQ(BCDValueToCurrency(bcd), -123000);
    // Six decimals on three digits implies leading zeros that are not stored.
    bcd.SignSpecialPlaces = 6; // 0.000123 rounds to 0.0001
    EXPECT_EQ(BCDValueToCurrency(bcd), 1);

    int64_t c;
    bcd.Fraction[0] = 0x1A; // a nibble above 9
    EXPECT_FALSE(TryBCDToCurrency(bcd, c));
    EXPECT_EQ(BCDValueToCurrency(bcd), 0);
    bcd.Fraction[0] = 0x12;
    // One more than the 64 nibbles of Fraction.
    bcd.Precision = 65;
    EXPECT_FALSE(TryBCDToCurrency(bcd, c));
    // Twenty nines with no decimals: beyond the currency range.
    bcd = TBcd{};
    bcd.Precision = 20;
    for (int i = 0; i < 10; ++i)
        bcd.Fraction[i] = 0x99;
    EXPECT_FALSE(TryBCDToCurrency(bcd, c));
    bcd.SignSpecialPlaces = 10; // 9999999999.9999999999 rounds to 10000000000
    ASSERT_TRUE(TryBCDToCurrency(bcd, c));
    EXPECT_EQ(c, 100000000000000LL);
}

} // namespace
} // namespace velqor
