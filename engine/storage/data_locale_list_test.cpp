/*
 * Tests the locale list against the locales that ICU and the system really supply, so it checks
 * order, uniqueness and a few well-known entries instead of a fixed count. The LocaleListTest
 * cases share one list, filled once for the suite, and only read it; tests that need an empty or
 * changing list make their own. The character maps are checked by their properties: each is a
 * permutation of all bytes, with control characters in place and the rest in the locale's order.
 */
#include "engine/storage/data_locale_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "engine/support/os_locale.h"

namespace velqor {
namespace {

constexpr int32_t kEnglishUS = 1033;
constexpr int32_t kPortugueseBrazil = 1046;
constexpr int32_t kGermanGermany = 1031;

class LocaleListTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        list_ = new TDataLocaleList;
        // No engine is needed, as a locale only stores the pointer to its owner.
        list_->PopulateLocales(nullptr);
    }
    static void TearDownTestSuite() {
        delete list_;
        list_ = nullptr;
    }
    static TDataLocaleList* list_;
};

TDataLocaleList* LocaleListTest::list_ = nullptr;

// A map gives the character at a position; this searches the other way, for the position of a
// character. In the identity map 'a' is at 97. A byte that is missing would give 256.
int PositionOf(const TLocaleCharMap& map, uint8_t c) {
    return static_cast<int>(std::find(map.begin(), map.end(), c) - map.begin());
}

TEST_F(LocaleListTest, StartsWithAnsiStandardThenTheSystemLocalesByName) {
    const TDataLocaleList& list = *list_;
    ASSERT_GT(list.Count(), 3);
    EXPECT_EQ(list.Items(0).ID(), 0);
    EXPECT_EQ(list.Items(0).Name(), "ANSI Standard");
    EXPECT_EQ(list.Items(0).ShortName(), "ANSI");

    std::set<int32_t> ids;
    std::set<std::string> names;
    // Starts after ANSI Standard, which is first by rule and not by name.
    for (int i = 1; i < list.Count(); ++i) {
        const TDataLocale& locale = list.Items(i);
        EXPECT_TRUE(ids.insert(locale.ID()).second) << locale.ID();
        EXPECT_TRUE(names.insert(locale.Name()).second) << locale.Name();
        EXPECT_TRUE(TDataLocaleList::IsValidLocale(locale.ID())) << locale.Name();
        EXPECT_FALSE(locale.ShortName().empty());
        // Compares neighbours from the second system locale on, since the first one may well sort
        // before "ANSI Standard".
        if (i > 1) {
            EXPECT_LE(CompareTextCI(list.Items(i - 1).Name(), locale.Name()), 0) << locale.Name();
        }
    }
}

TEST_F(LocaleListTest, NamesAndIDsConvertBothWays) {
    const TDataLocaleList& list = *list_;
    EXPECT_EQ(list.ConvertIDToLocaleConstant(0), "ANSI Standard");
    EXPECT_EQ(list.ConvertLocaleConstantToID("ansi standard"), 0);
    EXPECT_TRUE(list.IsValidLocaleConstant("ANSI STANDARD"));

    EXPECT_EQ(list.ConvertIDToLocaleConstant(kEnglishUS), "English (United States)");
    EXPECT_EQ(list.ConvertIDToLocaleConstant(kPortugueseBrazil), "Portuguese (Brazil)");
    EXPECT_EQ(list.ConvertLocaleConstantToID("portuguese (brazil)"), kPortugueseBrazil);
    EXPECT_EQ(list.ConvertIDToLocaleConstant(kGermanPhoneBookLocaleID), "German (German Phone Book)");
    EXPECT_EQ(list.ConvertLocaleConstantToID("German (German Phone Book)"), kGermanPhoneBookLocaleID);

    EXPECT_FALSE(list.IsValidLocaleConstant("Klingon (Qo'noS)"));
    // The 0 for an unknown name looks like ANSI Standard's ID, which is why the line before asks
    // for validity separately.
    EXPECT_EQ(list.ConvertLocaleConstantToID("Klingon (Qo'noS)"), 0);
    EXPECT_EQ(list.ConvertIDToLocaleConstant(0x7F7F), "");
}

TEST_F(LocaleListTest, LocaleNamesComeInListOrderWithTheirIDs) {
    // The stale entry must be gone afterwards; if names were appended, the size would be one more
    // than the count.
    std::vector<std::pair<std::string, int32_t>> names{{"stale", 1}};
    list_->GetLocaleNames(names);
    ASSERT_EQ(static_cast<int>(names.size()), list_->Count());
    // The extra parentheses protect the commas of the pair from the macro.
    EXPECT_EQ(names[0], (std::pair<std::string, int32_t>{"ANSI Standard", 0}));
    for (int i = 0; i < list_->Count(); ++i)
        EXPECT_EQ(names[i].second, list_->Items(i).ID());
}

TEST(LocaleValidity, AnsiStandardAndInstalledLocalesOnly) {
    EXPECT_TRUE(TDataLocaleList::IsValidLocale(0));
    EXPECT_TRUE(TDataLocaleList::IsValidLocale(kEnglishUS));
    EXPECT_TRUE(TDataLocaleList::IsValidLocale(kPortugueseBrazil));
    EXPECT_FALSE(TDataLocaleList::IsValidLocale(0x7F7F));
    EXPECT_FALSE(TDataLocaleList::IsValidLocale(-1));
}

TEST_F(LocaleListTest, CharMapsOfAnsiStandardAndUnknownIDsAreTheIdentity) {
    const TLocaleCharMap& ansi = list_->GetLocaleCharMap(0);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(ansi[i], i);
    // Compares addresses: an unknown ID gets the very map of the ANSI Standard entry, not an equal
    // copy.
    EXPECT_EQ(&list_->GetLocaleCharMap(0x7F7F), &ansi);

    // Without any entries there is no ANSI Standard to fall back on, so the map comes from
    // IdentityCharMap.
    TDataLocaleList empty;
    EXPECT_EQ(empty.GetLocaleCharMap(kEnglishUS), IdentityCharMap());
}

TEST_F(LocaleListTest, CharMapsFollowTheLocalesOrderOfCharacters) {
    for (int32_t id : {kEnglishUS, kPortugueseBrazil, kGermanGermany}) {
        SCOPED_TRACE(id);
        const TLocaleCharMap& map = list_->GetLocaleCharMap(id);
        // Sorting a copy shows whether every byte occurs exactly once, as it must then read 0 to
        // 255.
        std::vector<uint8_t> sorted(map.begin(), map.end());
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(sorted[i], i) << "a permutation of the bytes";
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(map[i], i) << "control characters stay";
        // The first pair is positions 32 and 33. The step from 31 to 32 is left out because
        // control characters keep their places whatever the locale's order says. Equal characters
        // are allowed, so the test is not strict.
        for (int i = 33; i < 256; ++i)
            EXPECT_LE(CompareCharsByLocale(id, static_cast<char>(map[i - 1]), static_cast<char>(map[i])), 0);
        EXPECT_LT(PositionOf(map, '9'), PositionOf(map, 'a'));
        EXPECT_LT(PositionOf(map, 'a'), PositionOf(map, 'b'));
        // By byte value 'Z' (90) comes before 'y' (121), so this fails if the map was left in byte
        // order.
        EXPECT_LT(PositionOf(map, 'y'), PositionOf(map, 'Z'));
        // Accented letters sort with their base letter, not by their byte.
        EXPECT_LT(PositionOf(map, 0xE7 /* c cedilla */), PositionOf(map, 'd'));
        EXPECT_LT(PositionOf(map, 'c'), PositionOf(map, 0xE7));
        EXPECT_LT(PositionOf(map, 0xE1 /* a acute */), PositionOf(map, 'b'));
    }
}

TEST(DataLocale, CharMapIsBuiltOnceWhenManyThreadsAskAtOnce) {
    TDataLocale locale(nullptr);
    locale.SetID(kPortugueseBrazil);
    // Each thread writes only its own element, so the vector needs no lock. The size is fixed
    // before the threads start.
    std::vector<const TLocaleCharMap*> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] { seen[t] = &locale.GetCharMap(); });
    for (auto& thread : threads)
        thread.join();
    // A second locale, built on one thread, gives the map that every thread should have seen.
    TDataLocale single(nullptr);
    single.SetID(kPortugueseBrazil);
    for (const TLocaleCharMap* map : seen)
        EXPECT_EQ(*map, single.GetCharMap());
}

// Uses its own list, since clearing the shared one would break the other tests.
TEST(DataLocaleList, ClearAndPopulateAgain) {
    TDataLocaleList list;
    list.PopulateLocales(nullptr);
    int count = list.Count();
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // After Clear even ANSI Standard is no longer found.
    EXPECT_EQ(list.ConvertIDToLocaleConstant(0), "");
    list.PopulateLocales(nullptr);
    // The same count again shows that filling replaces the entries and does not add to them.
    EXPECT_EQ(list.Count(), count);
}

} // namespace
} // namespace velqor
