/*
 * Checks the validators at the edges of their ranges and forms, then under changed process
 * settings. Fixed forms must give the same answers whatever the settings are, while the Local
 * forms must follow them. Settings are swapped through a scoped object, so they are restored when
 * a test ends.
 */
#include "engine/support/value_validators.h"

#include "engine/support/test_format_settings.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(ValueValidators, Integers) {
    EXPECT_TRUE(IsWordText("65535"));
    EXPECT_FALSE(IsWordText("65536"));
    EXPECT_FALSE(IsWordText("-1"));
    EXPECT_TRUE(IsSmallIntText("-32768"));
    EXPECT_FALSE(IsSmallIntText("32768"));
    // The lowest int32 is accepted, and one above the highest is refused here but fits the 64-bit
    // check.
    EXPECT_TRUE(IsIntegerText("-2147483648"));
    EXPECT_FALSE(IsIntegerText("2147483648"));
    EXPECT_TRUE(IsLargeIntText("2147483648"));
    EXPECT_FALSE(IsLargeIntText("1.0"));
    EXPECT_FALSE(IsIntegerText(""));
}

TEST(ValueValidators, FixedForms) {
    EXPECT_TRUE(IsBooleanText("false"));
    EXPECT_FALSE(IsBooleanText("1"));
    EXPECT_TRUE(IsFloatText("-1.5E3"));
    EXPECT_FALSE(IsFloatText("12E"));
    EXPECT_FALSE(IsFloatText("1.2.3"));
    EXPECT_TRUE(IsBCDText("12.3456"));
    EXPECT_FALSE(IsBCDText("1e30")); // beyond the currency range
    // 2024 is a leap year, so 29 February exists; the timestamp check below refuses 30 February.
    EXPECT_TRUE(IsDateText("2024-02-29"));
    EXPECT_FALSE(IsDateText("10:30"));
    EXPECT_TRUE(IsTimeText("10:30 PM"));
    EXPECT_FALSE(IsTimeText("2024-02-29"));
    EXPECT_TRUE(IsTimeStampText("2024-02-29"));
    EXPECT_TRUE(IsTimeStampText("10:30"));
    EXPECT_TRUE(IsTimeStampText("2024-02-29 10:30:05.5"));
    EXPECT_FALSE(IsTimeStampText("2024-02-30 10:30"));

    // The process's decimal separator changes none of them.
    ScopedFormatSettings brazil(BrazilianSettings());
    // Under settings where ',' is the decimal separator, '.' must still be the one accepted.
    EXPECT_TRUE(IsFloatText("1.5"));
    EXPECT_FALSE(IsFloatText("1,5"));
    EXPECT_TRUE(IsBCDText("1.5"));
    EXPECT_FALSE(IsBCDText("1,5"));
}

TEST(ValueValidators, LocalFormsFollowTheProcessSettings) {
    // Needs month-first settings in force at the start, since 31 cannot be a month.
    EXPECT_TRUE(IsLocalDateText("12/31/2024"));
    EXPECT_FALSE(IsLocalDateText("31/12/2024"));
    // From here to the end of the test the day comes first, so the same two texts swap results.
    ScopedFormatSettings brazil(BrazilianSettings());
    EXPECT_TRUE(IsLocalDateText("31/12/2024"));
    EXPECT_FALSE(IsLocalDateText("12/31/2024"));
    EXPECT_TRUE(IsLocalDateTimeText("31/12/2024 23:59:59,999"));
    EXPECT_TRUE(IsLocalTimeText("23:59"));
    // Minutes end at 59.
    EXPECT_FALSE(IsLocalTimeText("23:60"));
}

} // namespace
} // namespace velqor
