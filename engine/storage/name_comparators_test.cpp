/*
 * Checks the signs the name comparators return for trimmed names, single characters and locale
 * names, including ties that only case can break.
 */
#include "engine/storage/name_comparators.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/storage/data_locale.h"

namespace velqor {
namespace {

TEST(NameComparators, TableAndFileNamesIgnoreBlanksAndCase) {
    struct Case {
        const char* left;
        const char* right;
        int32_t expected;
    };
    // The last row expects 0xD3 to differ from a plain o: ignoring case does not make the two
    // equal.
    for (const Case& c : {Case{" T07_ABAS ", "t07_abas", 0}, Case{"T04_VEIC", "T07_ABAS", -1},
                          Case{"T10_FORN", "T09_OLEO", 1}, Case{"", "   ", 0}, Case{"\xD3leo", "oleo", 1}}) {
        EXPECT_EQ(CompareTableName(c.left, c.right), c.expected) << c.left << " / " << c.right;
        EXPECT_EQ(CompareBaseFileName(c.left, c.right), c.expected) << c.left << " / " << c.right;
    }
}

TEST(NameComparators, CharactersFollowTheLocaleAndBytesForAnsiStandard) {
    EXPECT_EQ(CompareLocaleChars(0, 'a', 'B'), 1);
    EXPECT_EQ(CompareLocaleChars(1033, 'a', 'B'), -1);
    EXPECT_EQ(CompareLocaleChars(1046, '\xE1', 'b'), -1);
    // Byte order has to be unsigned here: 0xE1 is 225 and follows b, which is 98, while as a
    // signed char it would be -31 and come first.
    EXPECT_EQ(CompareLocaleChars(0, '\xE1', 'b'), 1);
}

TEST(NameComparators, LocaleNamesAreCaseSensitiveOnlyBetweenOtherwiseEqualNames) {
    auto locale = [](const char* name) {
        auto l = std::make_unique<TDataLocale>(nullptr);
        l->SetName(name);
        return l;
    };
    auto phoneBook = locale("German (German Phone Book)");
    auto germany = locale("German (Germany)");
    auto lower = locale("german (germany)");
    auto zulu = locale("Zulu (South Africa)");
    EXPECT_EQ(CompareLocaleNames(*phoneBook, *germany), -1);
    EXPECT_EQ(CompareLocaleNames(*germany, *germany), 0);
    EXPECT_NE(CompareLocaleNames(*germany, *lower), 0);
    // Which spelling comes first is left open; swapping the arguments must flip the sign, or a
    // sorted list could not rely on the order.
    EXPECT_EQ(CompareLocaleNames(*germany, *lower), -CompareLocaleNames(*lower, *germany));
    EXPECT_EQ(CompareLocaleNames(*lower, *zulu), -1);
}

} // namespace
} // namespace velqor
