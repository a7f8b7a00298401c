/*
 * Exercises the list through its public methods: adding and finding in a sorted list, duplicates,
 * prefix lookups, the unsorted mode, and ordering under locale 0 and Brazilian Portuguese. Most
 * tests build a list with ListOf, which adds word by word, and compare its content through
 * Entries. Index is an output everywhere, but for FindPartial it is also the start of the search,
 * so the tests set it again before such calls.
 */
#include "engine/support/locale_string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqor {
namespace {

std::vector<std::string> Entries(const TLocaleStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Strings(i));
    return out;
}

TLocaleStringList ListOf(std::initializer_list<const char*> words, int32_t localeID = 0) {
    TLocaleStringList list;
    // Set before the first Add, because each Add places its word by a binary search under the
    // locale of that moment.
    list.SetLocaleID(localeID);
    for (const char* w : words)
        list.Add(w);
    return list;
}

TEST(LocaleStringList, NewListIsSortedIgnoresDuplicatesAndUsesByteOrder) {
    TLocaleStringList list;
    EXPECT_TRUE(list.Sorted());
    EXPECT_EQ(list.Duplicates(), TDuplicates::dupIgnore);
    EXPECT_EQ(list.LocaleID(), 0);
    EXPECT_EQ(list.Count(), 0);
}

TEST(LocaleStringList, EqualIgnoringCaseIsOneEntryAndKeepsTheFirstSpellingAndObject) {
    TLocaleStringList list;
    EXPECT_EQ(list.AddObject("apple", 7), 0);
    // Find matches the stored entry, so its index comes back and the object 9 is discarded.
    EXPECT_EQ(list.AddObject("APPLE", 9), 0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Strings(0), "apple");
    EXPECT_EQ(list.Objects(0), 7);

    int index = -1;
    EXPECT_TRUE(list.Find("Apple", index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(list.IndexOf("aPPle"), 0);
    EXPECT_EQ(list.IndexOf("pear"), -1);
}

TEST(LocaleStringList, KeepsAscendingOrderAndFindGivesTheInsertPositionOnAMiss) {
    TLocaleStringList list = ListOf({"delta", "Alpha", "charlie", "bravo", "echo"});
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"Alpha", "bravo", "charlie", "delta", "echo"}));

    struct Case {
        const char* s;
        bool found;
        int index;
    };
    // A miss reports where the string would go: "b" is a mere prefix of "bravo" and so precedes it
    // at 1, "cz" falls between "charlie" and "delta" at 3, and "zulu" goes past the end at 5.
    for (const Case& c : {Case{"alpha", true, 0}, Case{"ECHO", true, 4}, Case{"aa", false, 0},
                          Case{"b", false, 1}, Case{"cz", false, 3}, Case{"zulu", false, 5}}) {
        int index = -1;
        EXPECT_EQ(list.Find(c.s, index), c.found) << c.s;
        EXPECT_EQ(index, c.index) << c.s;
    }
}

TEST(LocaleStringList, AcceptedDuplicatesAreAllKeptAndFindLandsOnTheFirst) {
    TLocaleStringList list;
    list.SetDuplicates(TDuplicates::dupAccept);
    list.AddObject("b", 1);
    list.AddObject("a", 2);
    // With duplicates accepted, Find gives the first equal entry and the new one is inserted in
    // front of it. The objects therefore end up as 2, 4, 3, 1, 5, with the three b entries at 1 to
    // 3 and "c" at 4.
    list.AddObject("B", 3);
    list.AddObject("b", 4);
    list.AddObject("c", 5);
    ASSERT_EQ(list.Count(), 5);
    int index = -1;
    EXPECT_TRUE(list.Find("b", index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(list.Strings(index + 3), "c");
}

TEST(LocaleStringList, FindPartialComparesOnlyThePrefixFromTheGivenStart) {
    TLocaleStringList list = ListOf({"abc", "xyz"});
    int index = 0;
    EXPECT_TRUE(list.FindPartial("abX", index, 2));
    EXPECT_EQ(index, 0);
    index = 0;
    EXPECT_FALSE(list.FindPartial("abX", index, 3));
    EXPECT_EQ(index, 1);

    // The index passed in is the lower bound: entries below it are not looked at.
    TLocaleStringList three = ListOf({"abc", "abd", "xyz"});
    // From 2 only "xyz" is left, so the matching entries before it are missed. From 1 the search
    // lands on "abd", although "abc" at 0 shares the prefix too.
    index = 2;
    EXPECT_FALSE(three.FindPartial("abX", index, 2));
    EXPECT_EQ(index, 2);
    index = 1;
    EXPECT_TRUE(three.FindPartial("abX", index, 2));
    EXPECT_EQ(index, 1);
}

TEST(LocaleStringList, PrefixEntriesMatchEveryWordBeginningWithThem) {
    TLocaleStringList list = ListOf({"abc*", "xyz"});
    int index = -1;
    EXPECT_TRUE(list.FindUsingPartials("abcdef", index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(list.FindUsingPartials("ABC", index));
    // Plain Find takes the '*' as an ordinary character, so "abc*" does not match here.
    EXPECT_FALSE(list.Find("abcdef", index));
    EXPECT_TRUE(list.FindUsingPartials("xyz", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.FindUsingPartials("xyzz", index)); // a full entry matches only itself
    EXPECT_FALSE(list.FindUsingPartials("ab", index));

    TLocaleStringList all = ListOf({"*"});
    EXPECT_TRUE(all.FindUsingPartials("anything", index));
}

TEST(LocaleStringList, UnsortedListAppendsAndSortingAgainOrdersIt) {
    TLocaleStringList list;
    list.SetSorted(false);
    list.Add("b");
    list.Add("a");
    list.Add("A");
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"b", "a", "A"}));
    // An unsorted list is scanned from the front ignoring case, so the "a" at 1 is found before
    // the "A" at 2.
    EXPECT_EQ(list.IndexOf("A"), 1);
    list.SetSorted(true);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "A", "b"}));
}

constexpr int32_t kPortugueseBrazil = 1046;

// The accented words are written as two literals because a hex escape takes in every hex digit
// that follows it, and the b, a and c of "baco" are hex digits.
TEST(LocaleStringList, ALocaleOrdersAccentedWordsWithTheirLetters) {
    // Locale 0 compares bytes of upper-cased copies: accented capitals sort last.
    TLocaleStringList bytes = ListOf({"Zebra",
                                      "\xE1"
                                      "baco",
                                      "abelha"});
    EXPECT_EQ(Entries(bytes), (std::vector<std::string>{"abelha", "Zebra",
                                                        "\xE1"
                                                        "baco"}));

    TLocaleStringList portuguese = ListOf({"Zebra",
                                           "\xE1"
                                           "baco",
                                           "abelha"},
                                          kPortugueseBrazil);
    EXPECT_EQ(Entries(portuguese), (std::vector<std::string>{"\xE1"
                                                             "baco",
                                                             "abelha", "Zebra"}));
    int index = -1;
    EXPECT_TRUE(portuguese.Find("ABACO", index)); // accents and case ignored
    EXPECT_EQ(index, 0);
    // The assignment yields index itself, so this both resets the start to 0 and passes the
    // variable that receives the result.
    EXPECT_TRUE(portuguese.FindPartial("abe", index = 0, 3));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(portuguese.Add("ZEBRA"), 2);
    EXPECT_EQ(portuguese.Count(), 3);
}

TEST(LocaleStringList, ChangingTheLocaleReordersOnlyOnSort) {
    TLocaleStringList list = ListOf({"Zebra",
                                     "\xE1"
                                     "baco",
                                     "abelha"});
    list.SetLocaleID(kPortugueseBrazil);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"abelha", "Zebra",
                                                       "\xE1"
                                                       "baco"}));
    int index = -1;
    // This succeeds although the list is not yet in the new order: the first probe, "Zebra" at 1,
    // sends the search left to "abelha" at 0. The same path would miss "abaco", whose entry still
    // sits at 2, so that lookup comes after Sort.
    EXPECT_TRUE(list.Find("abelha", index)); // later comparisons follow the new locale
    list.Sort();
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"\xE1"
                                                       "baco",
                                                       "abelha", "Zebra"}));
    EXPECT_TRUE(list.Find("abaco", index));
    EXPECT_EQ(index, 0);
}

TEST(LocaleStringList, DeleteAndClear) {
    TLocaleStringList list = ListOf({"a", "b", "c"});
    list.Delete(1);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "c"}));
    // Two entries remain after the deletion, so 2 is the first index out of range.
    EXPECT_THROW(list.Delete(2), std::out_of_range);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
} // namespace velqor
