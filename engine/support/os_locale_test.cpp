/*
 * Checks the byte-string comparisons, case mapping and locale ID helpers against literal
 * Windows-1252 bytes and exact results. Tables of rows drive the string comparisons and the case
 * mapping, and a trace names the row that fails. Locale 0 rows take the byte path and the others
 * go through ICU, so the same texts can expect different orders. The collators and case maps are
 * shared by the whole process, so a test may find them already built by an earlier one.
 */
#include "engine/support/os_locale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace velqor {
namespace {

constexpr int32_t kEnglishUS = 1033;
constexpr int32_t kPortugueseBrazil = 1046;

struct CompareCase {
    int32_t locale;
    // Bytes above 0x7F are written as hex escapes, which take in every hex digit that follows: a
    // letter from a to f right after one needs a split literal. Neither text may be null, because
    // the trace appends both to a std::string.
    const char* s1;
    const char* s2;
    bool caseInsensitive;
    int32_t maxLength;
    // The exact result for s1 against s2: -1, 0 or 1, since the helper compares with equality and
    // negates it.
    int expected;
};

void ExpectComparisons(const std::vector<CompareCase>& cases) {
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.locale) + " '" + c.s1 + "' '" + c.s2 +
                     "' ci=" + std::to_string(c.caseInsensitive) + " max=" + std::to_string(c.maxLength));
        EXPECT_EQ(CompareTextByLocale(c.locale, c.s1, c.s2, c.caseInsensitive, c.maxLength), c.expected);
        // The swapped order must give the opposite sign, so a row expecting -1 also demands 1
        // here, and an equal pair must be equal both ways.
        EXPECT_EQ(CompareTextByLocale(c.locale, c.s2, c.s1, c.caseInsensitive, c.maxLength), -c.expected);
    }
}

TEST(LocaleCompare, AnsiStandardComparesBytes) {
    ExpectComparisons({
        {0, "abc", "ABD", true, 0, -1},
        {0, "abc", "ABD", true, 2, 0},
        {0, "abc", "ABD", false, 0, 1}, // 'a' is above 'A' as a byte
        {0, "abc", "abc", false, 0, 0},
        {0, "ab", "abc", false, 0, -1},
        {0, "ab", "abc", false, 2, 0},
        {0, "", "a", false, 0, -1},
        {0, "\xE9", "f", false, 0, 1},               // bytes, not letters: 'é' after 'f'
        {0, "a\xE7\xE3o", "A\xC7\xC3O", true, 0, 0}, // 'ação' and 'AÇÃO'
        {0, "\xDF", "SS", true, 0, 1},               // 'ß' has no one-letter upper case
    });
}

TEST(LocaleCompare, AMaximumLengthStopsAtTheTerminator) {
    // Equal texts with different bytes after their terminators.
    const char a[8] = {'a', 'b', '\0', 'X', 'X', 'X', 'X', 'X'};
    const char b[8] = {'a', 'b', '\0', 'Y', 'Y', 'Y', 'Y', 'Y'};
    for (int32_t locale : {0, kEnglishUS, kPortugueseBrazil})
        for (bool ci : {false, true}) {
            SCOPED_TRACE(std::to_string(locale) + (ci ? " ci" : " cs"));
            // The limit of 8 reaches past the terminator at index 2. Locale 0 must return there,
            // and the collated path must cut both texts to length 2, or the X and Y bytes would
            // decide.
            EXPECT_EQ(CompareTextByLocale(locale, a, b, ci, 8), 0);
        }

    // Heap strings of their exact size: reading past them is an error the
    // sanitizer reports.
    auto exact = [](const char* s) {
        auto p = std::make_unique<char[]>(std::strlen(s) + 1);
        std::memcpy(p.get(), s, std::strlen(s) + 1);
        return p;
    };
    auto shorter = exact("ab");
    auto longer = exact("abcdef");
    for (int32_t locale : {0, kEnglishUS}) {
        // A limit of 100 exceeds both allocations, of 3 and 7 bytes. In locale 0 the terminator of
        // "ab" meets 'c' at index 2 and ends the loop with -1.
        EXPECT_LT(CompareTextByLocale(locale, shorter.get(), longer.get(), false, 100), 0);
        EXPECT_EQ(CompareTextByLocale(locale, shorter.get(), longer.get(), true, 2), 0);
    }
    EXPECT_EQ(CompareTextByLocale(0, nullptr, "", false, 0), 0);
    // Null becomes "" before its length is taken, so the collator compares 0 characters with 1.
    EXPECT_LT(CompareTextByLocale(kEnglishUS, nullptr, "a", false, 0), 0);
}

TEST(LocaleCompare, OtherLocalesCompareLettersIgnoringAccents) {
    std::vector<CompareCase> cases;
    for (int32_t l : {kEnglishUS, kPortugueseBrazil}) {
        std::vector<CompareCase> each = {
            {l, "a", "B", false, 0, -1},            // letters, not bytes
            {l, "\xE9", "f", false, 0, -1},         // 'é' before 'f'
            {l, "caf\xE9", "cafe", false, 0, 0},    // accents ignored
            {l, "a\xE7\xE3o", "acao", false, 0, 0}, // 'ação'
            {l, "a\xE7\xE3o", "acaz", false, 0, -1},
            {l, "Cafe", "cafe", false, 0, 1}, // case counts, lower first
            {l, "Cafe", "cafe", true, 0, 0},
            {l, "MA\xC7\xC3", "ma\xE7\xE3", true, 0, 0}, // 'MAÇÃ' and 'maçã'
            {l, "Troca de \xD3leo", "troca de oleo", true, 0, 0},
            {l, "abcX", "abcY", false, 3, 0},
            {l, "abcX", "abcY", false, 4, -1},
            {l, "a b", "ab", false, 0, -1},   // blanks are not ignored
            {l, "a-b", "ab", false, 0, -1},   // nor punctuation
            {l, "\x80", "\x81", false, 0, 1}, // '€' against an undefined byte
        };
        cases.insert(cases.end(), each.begin(), each.end());
    }
    ExpectComparisons(cases);
}

TEST(LocaleCompare, SingleCharacters) {
    EXPECT_EQ(CompareCharsByLocale(0, '\xE9', 'f'), 1);
    EXPECT_EQ(CompareCharsByLocale(0, 'a', 'a'), 0);
    EXPECT_EQ(CompareCharsByLocale(0, 'A', 'a'), -1);
    EXPECT_EQ(CompareCharsByLocale(kPortugueseBrazil, '\xE9', 'f'), -1);
    EXPECT_EQ(CompareCharsByLocale(kPortugueseBrazil, 'e', '\xE9'), 0);
    // Both locales put these two in opposite orders by different rules: 'A' is the lower byte
    // (0x41 against 0x61), while the collation's case level puts lower case first.
    EXPECT_EQ(CompareCharsByLocale(kEnglishUS, 'a', 'A'), -1);
    // Case decides only between equal letters, so 'z' stays after 'A' although it is lower case.
    EXPECT_EQ(CompareCharsByLocale(kEnglishUS, 'z', 'A'), 1);
}

TEST(LocaleCompare, TextCIIgnoresCaseButNotAccents) {
    EXPECT_EQ(CompareTextCI("T07_ABAS", "t07_abas"), 0);
    EXPECT_EQ(CompareTextCI("\xD3leo", "\xF3LEO"), 0); // 'Óleo' and 'óLEO'
    // CompareTextCI collates at secondary strength, where the accent still counts; at primary
    // strength these two would be equal.
    EXPECT_NE(CompareTextCI("\xD3leo", "oleo"), 0);
    EXPECT_EQ(CompareTextCI("abc", "ABD"), -1);
    EXPECT_EQ(CompareTextCI("b", "A"), 1);
    EXPECT_EQ(CompareTextCI("", ""), 0);
}

TEST(LocaleCase, MapsCharacterByCharacterKeepingTheLength) {
    struct Case {
        int32_t locale;
        const char* text;
        const char* upper;
        const char* lower;
    };
    // 'ÿ' (0xFF) must become 0x9F, which shows that the mapping goes through the characters and
    // not a fixed byte offset. In the Turkish row 'I' also stays when lowered, as its dotless form
    // has no byte in the code page.
    const Case cases[] = {
        // 'ação Çé ß ÿ µ' : 'ß' and 'µ' have no one-letter Windows-1252 upper case.
        {0, "a\xE7\xE3o \xC7\xE9 \xDF \xFF \xB5", "A\xC7\xC3O \xC7\xC9 \xDF \x9F \xB5",
         "a\xE7\xE3o \xE7\xE9 \xDF \xFF \xB5"},
        {kEnglishUS, "a\xE7\xE3o \xC7\xE9 \xDF \xFF \xB5", "A\xC7\xC3O \xC7\xC9 \xDF \x9F \xB5",
         "a\xE7\xE3o \xE7\xE9 \xDF \xFF \xB5"},
        {kPortugueseBrazil, "Troca de \xD3leo  ", "TROCA DE \xD3LEO  ", "troca de \xF3leo  "},
        {kPortugueseBrazil, "\x9A\x9E\x9C x1", "\x8A\x8E\x8C X1", "\x9A\x9E\x9C x1"}, // 'šžœ'
        // Turkish upper-cases 'i' to a dotted capital Windows-1252 lacks.
        {1055, "iI", "iI", "iI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.locale) + " '" + c.text + "'");
        std::string up = c.text, low = c.text;
        UpperCaseByLocale(c.locale, up);
        LowerCaseByLocale(c.locale, low);
        EXPECT_EQ(up, c.upper);
        EXPECT_EQ(low, c.lower);

        std::vector<char> buffer(c.text, c.text + std::strlen(c.text) + 1);
        // For "iI" the buffer holds 'i', 'I', the terminator and 'z'; mapping must stop at the
        // third byte.
        buffer.push_back('z'); // past the terminator: left alone
        UpperCaseByLocale(c.locale, buffer.data());
        EXPECT_STREQ(buffer.data(), c.upper);
        EXPECT_EQ(buffer.back(), 'z');
    }
    UpperCaseByLocale(kEnglishUS, static_cast<char*>(nullptr));
}

TEST(LocaleIDs, ValidityAndLanguageParts) {
    EXPECT_TRUE(IsValidLocaleID(kEnglishUS));
    EXPECT_TRUE(IsValidLocaleID(kPortugueseBrazil));
    EXPECT_TRUE(IsValidLocaleID(0x10407)); // German, phone-book sort
    EXPECT_FALSE(IsValidLocaleID(0));
    EXPECT_FALSE(IsValidLocaleID(-1));
    // Primary language 0x39 with sublanguage 12: the ID must survive the trip to an ICU name and
    // back to count as valid.
    EXPECT_FALSE(IsValidLocaleID(0x3039)); // a sublanguage Hindi does not have

    // (1 << 10) | 0x16 is 1024 + 22 = 1046.
    EXPECT_EQ(MakeLanguageID(0x16, 1), kPortugueseBrazil);
    EXPECT_EQ(PrimaryLanguageOf(kPortugueseBrazil), 0x16);
    EXPECT_EQ(SubLanguageOf(kPortugueseBrazil), 1);
    EXPECT_EQ(MakeLongValue(0x0407, 1), 0x10407);
    // All 32 bits set read as -1 once the unsigned value is cast to int32_t.
    EXPECT_EQ(MakeLongValue(0xFFFF, 0xFFFF), -1);
}

TEST(LocaleCompare, ManyThreadsShareTheCollatorsAndMaps) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Each thread writes only its own element of failures, and the vector keeps its size while
        // they run, so the counters need no lock.
        threads.emplace_back([t, &failures] {
            const int32_t locales[] = {kEnglishUS, kPortugueseBrazil, 0x0816, 0x0C0A};
            for (int i = 0; i < 200; ++i) {
                // The locale changes on every pass, so the thread's remembered maps and collator
                // do not match and the locked cache is consulted again. The offset t starts the
                // four threads on different locales.
                int32_t locale = locales[(t + i) % 4];
                if (CompareTextByLocale(locale, "caf\xE9", "CAFE", true, 0) != 0) ++failures[t];
                if (CompareTextByLocale(locale, "a", "b", false, 0) != -1) ++failures[t];
                std::string s = "\xE7";
                UpperCaseByLocale(locale, s);
                if (s != "\xC7") ++failures[t];
                if (CompareTextCI("x", "X") != 0) ++failures[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Read only after every join, when no thread can still be counting.
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(LocaleIDs, IcuLocalesAndSingleByteText) {
    EXPECT_EQ(IcuLocaleOf(kPortugueseBrazil), "pt_BR");
    EXPECT_EQ(IcuLocaleOf(kEnglishUS), "en_US");
    EXPECT_EQ(IcuLocaleOf(0), "");
    EXPECT_EQ(IcuLocaleOf(0x7F7F), "");
    EXPECT_EQ(Windows1252FromUTF16(u"a\u00E7\u00E3o \u20AC"), "a\xE7\xE3o \x80");
    // The emoji is the surrogate pair D83D DE00: the first half gives '?' and the second is
    // skipped, so four UTF-16 units become three bytes.
    EXPECT_EQ(Windows1252FromUTF16(u"\u0436\U0001F600."), "??."); // one '?' per character
}

} // namespace
} // namespace velqor
