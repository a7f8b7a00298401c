#include "engine/support/quoting.h"

#include <gtest/gtest.h>

#include <random>

namespace velqor {
namespace {

TEST(QuoteTextLiteral, Table) {
    const std::pair<std::string, const char*> cases[] = {
        {"ab", "'ab'"},
        {"it's", "'it''s'"},
        {"", "''"},
        {"'", "''''"},
        {"a\r\nb", "'a'+#13+#10+'b'"},
        {"\tx", "''+#9+'x'"}, // a leading control character starts with an empty literal
        {"x\n", "'x'+#10"},
        {std::string("a\0b", 3), "'a'+#0+'b'"},
        {"\xE7\xE3o", "'\xE7\xE3o'"}, // bytes above 127 stay inside the quotes
    };
    for (const auto& [text, literal] : cases)
        EXPECT_EQ(QuoteTextLiteral(text), literal);
}

TEST(UndoubleQuotes, Table) {
    struct Case {
        char quote;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {'\'', "it''s", "it's"},
        {'\'', "'''", "''"}, // three in a row become two
        {'\'', "''''", "''"},
        {'\'', "a\"\"b", "a\"\"b"}, // only single quotes for a single quote
        {'"', "a\"\"b''", "a\"b''"},
        {'`', "a\"\"b''c", "a\"b'c"}, // any other character undoubles both kinds
        {'`', "'\"", "'\""},          // two different quotes are no pair
        {'\'', "", ""},
        {'\'', "'", "'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UndoubleQuotes(c.quote, c.text), c.expected) << c.text;
}

TEST(Quoting, LiteralRoundTrip) {
    // The body of a literal without control characters reads back as the text.
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        std::string text(rng() % 12, ' ');
        for (char& c : text)
            c = "ab'\" \xE9"[rng() % 6];
        const std::string literal = QuoteTextLiteral(text);
        ASSERT_GE(literal.size(), 2u);
        ASSERT_EQ(literal.front(), '\'');
        ASSERT_EQ(literal.back(), '\'');
        EXPECT_EQ(UndoubleQuotes('\'', literal.substr(1, literal.size() - 2)), text) << literal;
    }
}

} // namespace
} // namespace velqor
