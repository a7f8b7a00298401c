/*
 * Compares SameExpressionName with CompareTextCI over pairs that take the byte path and pairs with
 * bytes above 127 that go to the collator.
 */
#include "engine/expr/expression_names.h"

#include "engine/support/os_locale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqor {
namespace {

// The byte path for ASCII names answers as the locale comparison does.
TEST(ExpressionNames, AgreeWithTheLocaleComparison) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"select", "SELECT"},
        {"Sum", "SUM"},
        {"a b", "A B"},
        {"a_b", "A-B"},
        {"x1", "X2"},
        {"abc", "ab"},
        {"$x!", "$X!"},
        {"", ""},
        {"a", ""},
        {"[a]", "[A]"},
        {"\xC9t\xE9", "\xE9T\xC9"},
        {"\xC9", "E"},
        {"caf\xE9", "CAFE"},
        {"na\xEFve", "NA\xCFVE"},
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(a + " | " + b);
        EXPECT_EQ(SameExpressionName(a, b), CompareTextCI(a, b) == 0);
    }
    // Fixed answers, which the comparison of the two functions alone would not give: accented
    // letters match across case, but an accented E is not a plain one.
    EXPECT_TRUE(SameExpressionName("\xC9t\xE9", "\xE9T\xC9"));
    EXPECT_FALSE(SameExpressionName("\xC9", "E"));
}

} // namespace
} // namespace velqor
