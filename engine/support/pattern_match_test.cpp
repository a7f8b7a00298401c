/*
 * Checks LikeMatch and WildcardMatch in two ways: by tables of hand-picked cases and by comparison
 * with ReferenceMatch, a plain recursive statement of the rules. The random tests draw short texts
 * and patterns from RandomText over a few characters, so that wildcards, escapes and real matches
 * meet often. One reference serves both matchers: its parameters choose the wildcard characters,
 * the meaning of an escape at the end and the case rule. Further tests cover a caller's own
 * character comparison and patterns with many wildcards, which the recursion could not finish.
 */
#include "engine/support/pattern_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velqor {
namespace {

// One LIKE call and its expected answer. An escape of 0 means that the pattern has no escape
// character.
struct LikeCase {
    const char* text;
    const char* pattern;
    char escape;
    bool matches;
};

TEST(LikeMatch, Table) {
    const LikeCase cases[] = {
        {"ABC", "A%", 0, true},
        {"ABCC", "%C", 0, true}, // the last '%' is retried further on
        {"ABCD", "%C", 0, false},
        {"AC", "A_C", 0, false},
        {"ABC", "A_C", 0, true},
        {"ABC", "___", 0, true},
        {"ABC", "__", 0, false},
        {"AB", "___", 0, false},
        {"10%", "10!%", '!', true},
        {"100", "10!%", '!', false},
        {"a_b", "a!_b", '!', true},
        {"axb", "a!_b", '!', false},
        {"a!b", "a!!b", '!', true},
        {"", "%", 0, true},
        {"", "", 0, true},
        {"A", "", 0, false},
        {"", "A", 0, false},
        {"", "_", 0, false},
        {"", "%_", 0, false},
        {"ABC", "abc", 0, false}, // case is significant
        {"ABC", "ABC", 0, true},
        {"ABCD", "ABC", 0, false},
        {"AB", "A%%", 0, true},
        {"A", "A%%", 0, true}, // a run of '%' also matches the empty rest
        {"", "%%", 0, true},
        {"", "%%%", 0, true},
        {"A", "%%A%%", 0, true},
        {"xAy", "%%A%%", 0, true},
        {"A", "A%!%", '!', false}, // the run ends in a literal '%'
        {"A%", "A%!%", '!', true},
        {"A%", "A%%", '%', true}, // with '%' as escape, "%%" is a literal '%'
        {"A", "A%%", '%', false},
        {"AB", "A%%", '%', false},
        {"AB", "A%", '%', true}, // a '%' that ends the pattern is still a wildcard
        {"A%xyz", "A%%%", '%', true},
        {"ab", "ab!", '!', false}, // a lone escape at the end matches nothing
        {"ab!", "ab!", '!', false},
        {"ab!", "%!", '!', false},
        {"abc", "a__c", '_', false}, // with '_' as escape, "__" is a literal '_'
        {"a_c", "a__c", '_', true},
        {"a_c", "a__", '_', false},
        {"a_", "a__", '_', true},
        {"mississippi", "%iss%ppi", 0, true},
        {"mississippi", "m%issip%", 0, true},
        {"mississippi", "%issx%", 0, false},
        {"aaaaaaaaab", "%a%a%a%a%b", 0, true},
        {"aaaaaaaaaa", "%a%a%a%a%b", 0, false},
        {"abc", "%_", 0, true},
        {"abc", "_%_%_", 0, true},
        {"ab", "_%_%_", 0, false},
        {"\xD3leo", "_leo", 0, true}, // bytes above 127 are characters of their own
        {"\xD3leo", "\xD3%", 0, true},
        {"\xF3leo", "\xD3%", 0, false},
    };
    for (const auto& c : cases) {
        // An escape of 0 is shown as an empty string, since a zero byte would otherwise end up
        // inside the message.
        SCOPED_TRACE(std::string("text '") + c.text + "' pattern '" + c.pattern + "' escape '" +
                     (c.escape ? std::string(1, c.escape) : std::string()) + "'");
        EXPECT_EQ(LikeMatch(c.text, c.pattern, c.escape), c.matches);
    }
}

// Direct recursion over the rules, as a reference for the iterative matcher.
bool ReferenceMatch(std::string_view t, std::string_view p, char anyRun, char anyChar, char escape,
                    bool trailingEscapeIsLiteral, bool ignoreCase) {
    // Comes before the escape rule, so a single '%' left at the end is a wildcard even when '%' is
    // also the escape: "AB" matches "A%" that way.
    if (p.size() == 1 && p[0] == anyRun) return true;
    // Lets a run of wildcards match an empty rest, which the next line would refuse. When the
    // escape is the wildcard itself, "%%" is an escaped pair and must not be taken for a run.
    if (!p.empty() && escape != anyRun && p.find_first_not_of(anyRun) == std::string_view::npos) return true;
    // From here on an empty text matches only an empty pattern: "" against "%_" fails because '_'
    // needs a character. After this line and the next, both t[0] and p[0] exist.
    if (t.empty()) return p.empty();
    if (p.empty()) return false;
    auto same = [&](char a, char b) { return ignoreCase ? AsciiUpperChar(a) == AsciiUpperChar(b) : a == b; };
    auto rec = [&](std::string_view t2, std::string_view p2) {
        return ReferenceMatch(t2, p2, anyRun, anyChar, escape, trailingEscapeIsLiteral, ignoreCase);
    };
    // Tested before the wildcards, so a character that is both escape and wildcard acts as the
    // escape: with '_' as escape, "a__c" matches "a_c" but not "abc".
    if (escape != 0 && p[0] == escape) {
        // The pair uses up two pattern characters and one text character: "!%" takes exactly one
        // '%'.
        if (p.size() >= 2) return same(t[0], p[1]) && rec(t.substr(1), p.substr(2));
        // The matchers differ here: for LIKE an unpaired escape at the end fails, for
        // WildcardMatch it is compared as an ordinary character.
        if (!trailingEscapeIsLiteral) return false;
        return same(t[0], p[0]) && rec(t.substr(1), p.substr(1));
    }
    // Either the wildcard takes nothing and is dropped, or it takes one character and stays. "ab"
    // against "%b" first fails as "ab" against "b", then succeeds as "b" against "%b". One side
    // shrinks each time, so the recursion ends, but the two branches make it exponential in the
    // worst case; keep the inputs short.
    if (p[0] == anyRun) return rec(t, p.substr(1)) || rec(t.substr(1), p);
    // An anyChar of 0 switches the single-character wildcard off.
    if (anyChar != 0 && p[0] == anyChar) return rec(t.substr(1), p.substr(1));
    return same(t[0], p[0]) && rec(t.substr(1), p.substr(1));
}

// A text of 0 to maxLength characters from the alphabet. The alphabet is measured up to its first
// zero byte, so it can't be empty or contain one.
std::string RandomText(std::mt19937& rng, const char* alphabet, size_t maxLength) {
    const size_t alphabetSize = std::char_traits<char>::length(alphabet);
    // The + 1 makes maxLength itself reachable and keeps the divisor above zero.
    std::string s(rng() % (maxLength + 1), ' ');
    for (char& c : s)
        c = alphabet[rng() % alphabetSize];
    return s;
}

TEST(LikeMatch, AgreesWithTheRulesOnRandomPatterns) {
    // A fixed seed, used through plain remainders, gives the same cases on every run, so a failure
    // can be repeated.
    std::mt19937 rng(1234);
    for (int i = 0; i < 20000; ++i) {
        // Index 0 picks the leading zero byte, which means no escape. The other rounds use '!',
        // then '%' and '_', which are wildcards as well.
        const char escape = "\0!%_"[i % 4];
        const std::string text = RandomText(rng, "ab!%_", 8);
        const std::string pattern = RandomText(rng, "ab!%_", 7);
        // The escape is printed as its number because it may be the zero byte.
        SCOPED_TRACE("text '" + text + "' pattern '" + pattern + "' escape " + std::to_string(escape));
        ASSERT_EQ(LikeMatch(text, pattern, escape),
                  ReferenceMatch(text, pattern, '%', '_', escape, false, false));
    }
}

TEST(LikeMatch, LocaleComparisonDecidesCharacterEquality) {
    // A stand-in locale under which 'e' and 0xE9 ('é') are the same character.
    auto compare = [](int32_t, char a, char b) {
        // Maps 0xE9 to 'e' on either side, so the order of the arguments makes no difference to
        // equality.
        auto base = [](char c) { return c == '\xE9' ? 'e' : c; };
        return static_cast<int>(static_cast<unsigned char>(base(a))) - static_cast<unsigned char>(base(b));
    };
    EXPECT_TRUE(LikeMatch(1046, "caf\xE9", "cafe", 0, compare));
    // The literal after a leading '%' must be found through the comparison too: the 'e' of the
    // pattern lands on 0xE9.
    EXPECT_TRUE(LikeMatch(1046, "caf\xE9 bar", "%e b%", 0, compare));
    // The comparison folds only the accent, so 'C' and 'c' stay different.
    EXPECT_FALSE(LikeMatch(1046, "CAFE", "cafe", 0, compare));
    EXPECT_FALSE(LikeMatch(0, "caf\xE9", "cafe", 0, compare)); // locale 0 compares bytes
}

TEST(LikeMatch, ManyWildcardsStayFast) {
    // Recursion over every split would take astronomically long here.
    const std::string text(5000, 'a');
    // Becomes forty times "%a", which can be laid over 5000 equal letters in a vast number of
    // ways.
    std::string pattern;
    for (int i = 0; i < 40; ++i)
        pattern += "%a";
    // The text has no 'b', so no split can succeed and a matcher that tried them all would have to
    // visit each one. No time is measured; such a matcher would just not finish.
    EXPECT_FALSE(LikeMatch(text, pattern + "%b", 0));
    EXPECT_TRUE(LikeMatch(text, pattern + "%", 0));
    EXPECT_FALSE(WildcardMatch(text, "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", false, 0, false));
}

// One WildcardMatch call and its expected answer. With sqlMode the wildcards are '%' and '_';
// without it '*' is the only one.
struct WildcardCase {
    const char* text;
    const char* pattern;
    bool sqlMode;
    char escape;
    bool caseSensitive;
    bool matches;
};

TEST(WildcardMatch, Table) {
    const WildcardCase cases[] = {
        {"192.168.1.5", "192.168.*", false, 0, false, true},
        {"192.168.1.5", "192.168.1.*", false, 0, false, true},
        {"192.169.1.5", "192.168.*", false, 0, false, false},
        {"10.0.0.1", "*", false, 0, false, true},
        {"", "*", false, 0, false, true},
        {"", "", false, 0, false, true},
        {"x", "", false, 0, false, false},
        {"", "**", false, 0, false, true}, // a run of wildcards matches the empty rest
        {"CUSTOMER.DAT", "*.dat", false, 0, false, true},
        {"CUSTOMER.DAT", "*.dat", false, 0, true, false},
        {"customer.dat", "*.dat", false, 0, true, true},
        {"customer.idx", "*.dat", false, 0, false, false},
        {"Jo\xE3o", "jo\xE3o", false, 0, false, true},
        {"JO\xC3O", "jo\xE3o*", false, 0, false, true}, // letters beyond ASCII ignore case too
        {"JO\xC3O", "jo\xE3o", false, 0, true, false},
        {"JOAO", "jo\xE3o", false, 0, false, false}, // accents still count
        {"a%b", "a%b", false, 0, false, true},       // '%' and '_' are plain outside SQL mode
        {"axb", "a_b", false, 0, false, false},
        {"axb", "a_b", true, 0, false, true},
        {"axyb", "a%b", true, 0, false, true},
        {"a*b", "a*b", true, 0, false, true},
        {"axb", "a*b", true, 0, false, false},
        {"a*", "a\\*", false, '\\', false, true},
        {"ab", "a\\*", false, '\\', false, false},
        {"a\\", "a\\", false, '\\', false, true}, // an escape that ends the pattern stands for itself
        {"ADMIN", "adm*", false, 0, false, true},
        {"guest", "adm*", false, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text '") + c.text + "' pattern '" + c.pattern + "'");
        EXPECT_EQ(WildcardMatch(c.text, c.pattern, c.sqlMode, c.escape, c.caseSensitive), c.matches);
    }
}

TEST(WildcardMatch, AgreesWithTheRulesOnRandomPatterns) {
    std::mt19937 rng(99);
    for (int i = 0; i < 20000; ++i) {
        // The three settings cycle with different periods. An even i pairs SQL mode with no escape
        // or '*', an odd i pairs the other mode with '!' or '%'; every third round respects case.
        const bool sqlMode = i % 2 == 0;
        const bool caseSensitive = i % 3 == 0;
        const char escape = "\0!*%"[i % 4];
        // The letters of text and pattern differ in case on purpose: 'a' meets 'A' and 'B' meets
        // 'b', so they are equal only in rounds that ignore case.
        const std::string text = RandomText(rng, "aB!*%_", 8);
        const std::string pattern = RandomText(rng, "Ab!*%_", 7);
        SCOPED_TRACE("text '" + text + "' pattern '" + pattern + "'");
        ASSERT_EQ(WildcardMatch(text, pattern, sqlMode, escape, caseSensitive),
                  ReferenceMatch(text, pattern, sqlMode ? '%' : '*', sqlMode ? '_' : 0, escape, true,
                                 !caseSensitive));
    }
}

} // namespace
} // namespace velqor
