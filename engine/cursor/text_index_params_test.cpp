/*
 * Checks that stop words and the two character sets survive in the index file's page chain, and
 * that a damaged chain raises the corruption error instead of yielding parameters. Parameters are
 * set on one cursor, closing it writes them, and a newly opened cursor has to load them from the
 * file. The fixture's helpers pack that round trip and list the chain's page numbers, so that
 * tests can compare page reuse or alter a page directly. Each page fetched by hand is put back
 * once it has been looked at or changed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/table_sizes.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/cursor/text_index_params.h"
#include "engine/storage/data_table.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

using testing::CodeOf;
using testing::NewCursor;
using testing::TableWorld;
using testing::TempFolder;
using TTextParams = TTextIndexParams;

// A new fixture is built for each test, so the same table name can be created again without
// meeting an earlier test's chain.
class TextIndexParamsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        world = std::make_unique<TableWorld>(folder.Path());
    }

    // The parameter copy lives in the cursor, so a cursor from here starts with nothing loaded and
    // its first getter has to go to the index file.
    std::unique_ptr<TDataCursor> Open(const std::string& Name) {
        auto cursor = NewCursor(*world->directory, Name, true);
        cursor->OpenCursor();
        return cursor;
    }

    // Writes the list through a cursor and closes it.
    void Store(const std::string& Name, const std::vector<std::string>& Words) {
        auto cursor = Open(Name);
        TLocaleStringList list;
        for (const std::string& word : Words)
            list.Add(word);
        // Setting only replaces the cursor's copy and marks it dirty; the close below brings it
        // into the pages.
        TTextParams::SetTextIndexParams(*cursor, &list, TextToCharSet(" ,"), TextToCharSet("abc"));
        cursor->CloseCursor();
    }

    static std::vector<std::string> Words(const TLocaleStringList& List) {
        std::vector<std::string> words;
        for (int i = 0; i < List.Count(); ++i)
            words.push_back(List.Strings(i));
        return words;
    }

    // The chain's page numbers, first to last.
    static std::vector<int32_t> Chain(TDataCursor& Cursor) {
        std::vector<int32_t> pages;
        // A root of 0 gives an empty list. The limit of 100 pages ends the walk even if the links
        // form a ring.
        for (int32_t next = TTextParams::TextParamRootPageNumber(Cursor); next > 0 && pages.size() < 100;) {
            pages.push_back(next);
            TPage* page = nullptr;
            EXPECT_TRUE(TStorageAccess::GetTextParamPage(Cursor, next, page));
            next = page->RightNumber();
            TIndexPageAccess::PutIndexPage(Cursor, page);
        }
        return pages;
    }

    // Declared before the world so that it is destroyed after it: the folder outlives the tables
    // kept in it.
    TempFolder folder;
    std::unique_ptr<TableWorld> world;
};

TEST_F(TextIndexParamsTest, ATableWithoutAChainReportsTheDefaultsAndKeepsNone) {
    world->Create("T05_COMB");
    auto cursor = Open("T05_COMB");
    EXPECT_FALSE(TTextParams::TextParamsRead(*cursor));
    // This getter triggers the load, which finds no root page and fills in the 22 default words.
    EXPECT_EQ(TTextParams::TextStopWords(*cursor).Count(), 22);
    EXPECT_TRUE(TTextParams::TextParamsRead(*cursor));
    EXPECT_FALSE(TTextParams::TextParamsDirty(*cursor));
    cursor->CloseCursor();
    cursor = Open("T05_COMB");
    // Loaded defaults are not dirty, so closing wrote no page and the root is still 0.
    EXPECT_EQ(TTextParams::TextParamRootPageNumber(*cursor), 0);
}

TEST_F(TextIndexParamsTest, ParametersSurviveCloseAndOpenAndNoItemIsSplit) {
    world->Create("T05_COMB");
    // No stop words at all: the first page holds n = 0.
    {
        auto cursor = Open("T05_COMB");
        TTextParams::SetTextIndexParams(*cursor, nullptr, TextToCharSet("#"), TextToCharSet("xyz"));
        // A replaced copy counts as loaded: nothing stored is read over it.
        EXPECT_EQ(TTextParams::TextStopWords(*cursor).Count(), 0);
        cursor->CloseCursor();
        cursor = Open("T05_COMB");
        EXPECT_EQ(TTextParams::TextStopWords(*cursor).Count(), 0);
        EXPECT_EQ(TTextParams::TextSpaceChars(*cursor), TextToCharSet("#"));
        EXPECT_EQ(TTextParams::TextIncludeChars(*cursor), TextToCharSet("xyz"));
        TPage* page = nullptr;
        ASSERT_TRUE(
            TStorageAccess::GetTextParamPage(*cursor, TTextParams::TextParamRootPageNumber(*cursor), page));
        // The count is the chain's first item, so it sits at offset 0 of the root page's body.
        EXPECT_EQ(GetLE<int32_t>(page->Buffer()), 0);
        TIndexPageAccess::PutIndexPage(*cursor, page);
    }
    // 300 words of 10 characters fill several 1011-byte bodies: items of 4
    // and 10 bytes, never split (each page takes 72 whole pairs).
    std::vector<std::string> words;
    // Zero padding makes each word 10 characters, such as "palavra007", and makes the order of
    // insertion the sorted order, which the comparison with the list read back relies on.
    for (int i = 0; i < 300; ++i)
        words.push_back("palavra" + std::string(3 - std::to_string(i).size(), '0') + std::to_string(i));
    Store("T05_COMB", words);
    auto cursor = Open("T05_COMB");
    EXPECT_EQ(Words(TTextParams::TextStopWords(*cursor)), words);
    EXPECT_EQ(TTextParams::TextSpaceChars(*cursor), TextToCharSet(" ,"));
    // 4 + 300 x 14 + 2 x 36 bytes: five bodies.
    const std::vector<int32_t> chain = Chain(*cursor);
    // The count and 71 words with their lengths take 998 bytes; the next length ends at 1002, and
    // its 10-byte word would reach 1012, so it opens the second page. The next three pages end at
    // 1008 in the same way, leaving the last 12 words and both sets for the fifth.
    ASSERT_EQ(chain.size(), 5u);
    cursor->CloseCursor();

    // A shorter list reuses the chain's head and leaves the rest linked; a
    // word longer than a body is cut to it; duplicates are kept once.
    Store("T05_COMB", {std::string(1500, 'z'), "um", "UM"});
    cursor = Open("T05_COMB");
    // The new items need three pages: the count, "um" and the long word's length; the 1011 bytes
    // filling a body; then both sets. The last two pages stay linked but are not read, because
    // reading stops after the include set.
    EXPECT_EQ(Chain(*cursor), chain);
    EXPECT_EQ(Words(TTextParams::TextStopWords(*cursor)),
              (std::vector<std::string>{"um", std::string(1011, 'z')}));
}

TEST_F(TextIndexParamsTest, ADamagedChainIsCorruptionAndAWriteTakesOnlyParameterPages) {
    world->Create("T05_COMB");
    // Each word takes 4 + 5 bytes, so 200 of them need two pages, enough for the chain to have a
    // link to damage.
    std::vector<std::string> words(200, "");
    for (int i = 0; i < 200; ++i)
        words[i] = "w" + std::to_string(1000 + i);
    Store("T05_COMB", words);
    // Each change damages the page before the chain's last one.
    using TChange = std::function<void(TDataCursor&, TPage&, const std::vector<int32_t>&)>;
    const auto damage = [&](const std::string& Name, const TChange& Change) {
        auto cursor = Open(Name);
        const std::vector<int32_t> chain = Chain(*cursor);
        TPage* page = nullptr;
        // With two pages this is the head of the chain, whose link the reader must follow to
        // finish.
        EXPECT_TRUE(TStorageAccess::GetTextParamPage(*cursor, chain[chain.size() - 2], page));
        Change(*cursor, *page, chain);
        page->SetIsDirty(true);
        TIndexPageAccess::PutIndexPage(*cursor, page);
        cursor->CloseCursor();
    };
    struct Case {
        const char* Name;
        TChange Change;
    };
    const Case cases[] = {
        {"a page seen twice", [](TDataCursor&, TPage& Page,
                                 const std::vector<int32_t>& Chain) { Page.SetRightNumber(Chain.front()); }},
        {"a page outside the file",
         [](TDataCursor& Cursor, TPage& Page, const std::vector<int32_t>&) {
             // The reader's range check refuses this number before it tries to fetch the page.
             Page.SetRightNumber(TTableSizes::PhysicalPagesUsed(Cursor) + 5);
         }},
        {"a set of 33 bytes", [](TDataCursor& Cursor, TPage&, const std::vector<int32_t>& Chain) {
             // The include set's length: the last 32 but one on the last page.
             TPage* last = nullptr;
             ASSERT_TRUE(TStorageAccess::GetTextParamPage(Cursor, Chain.back(), last));
             // Finds two lengths of 32 lying 36 bytes apart, a length and its set. Here the space
             // set's length is at 797, so the include set's, at 833, becomes 33. The bound keeps
             // both reads inside the body.
             for (int32_t at = 0; at + 40 <= 1011; ++at)
                 if (GetLE<int32_t>(last->Buffer() + at) == 32 &&
                     GetLE<int32_t>(last->Buffer() + at + 36) == 32) {
                     PutLE<int32_t>(last->Buffer() + at + 36, 33);
                     break;
                 }
             last->SetIsDirty(true);
             TIndexPageAccess::PutIndexPage(Cursor, last);
         }}};
    int32_t table = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = "T2" + std::to_string(++table);
        world->Create(name);
        Store(name, words);
        damage(name, c.Change);
        auto cursor = Open(name);
        EXPECT_EQ(CodeOf([&] { TTextParams::GetTextIndexParams(*cursor); }), VELQOR_INDEXCORRUPT);
        EXPECT_FALSE(TTextParams::TextParamsRead(*cursor));
        // The failed load left the copy unread, so a second call reads the chain again and fails
        // again, rather than returning a partial list as loaded.
        EXPECT_EQ(CodeOf([&] { TTextParams::GetTextIndexParams(*cursor); }), VELQOR_INDEXCORRUPT);
    }

    // A chain page that became a tree page is left alone.
    auto cursor = Open("T05_COMB");
    // This table was stored above but never damaged, so its chain is still whole.
    const std::vector<int32_t> chain = Chain(*cursor);
    ASSERT_GE(chain.size(), 2u);
    TPage* page = nullptr;
    ASSERT_TRUE(TStorageAccess::GetTextParamPage(*cursor, chain[1], page));
    page->SetPageType(ptLeaf);
    TIndexPageAccess::PutIndexPage(*cursor, page);
    TLocaleStringList list;
    for (const std::string& word : words)
        list.Add(word);
    TTextParams::SetTextIndexParams(*cursor, &list, TCharSet{}, TCharSet{});
    // Written directly, so the same cursor can inspect the chain. The 200 words need a second
    // page, and the writer must allocate one because the linked page is now a leaf.
    TTextParams::WriteTextIndexParams(*cursor);
    EXPECT_NE(Chain(*cursor)[1], chain[1]);
    ASSERT_TRUE(TStorageAccess::GetTextParamPage(*cursor, chain[1], page));
    EXPECT_EQ(page->PageType(), ptLeaf);
    TIndexPageAccess::PutIndexPage(*cursor, page);
}

TEST_F(TextIndexParamsTest, AnOpenLoadsTheParametersOfTheTableItOpens) {
    world->Create("T05_COMB");
    world->Create("T06_DESP");
    Store("T06_DESP", {"so"});
    auto cursor = Open("T05_COMB");
    EXPECT_EQ(TTextParams::TextStopWords(*cursor).Count(), 22);
    cursor->CloseCursor();
    cursor->SetTableName("T06_DESP");
    cursor->OpenCursor();
    // The same cursor object held the first table's 22 defaults, so this fails if its loaded mark
    // outlives the close and reopening.
    EXPECT_EQ(Words(TTextParams::TextStopWords(*cursor)), std::vector<std::string>{"so"});
}

} // namespace
} // namespace velqor
