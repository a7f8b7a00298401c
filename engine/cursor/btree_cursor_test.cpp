#include "engine/cursor/btree_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/btree_descent.h"
#include "engine/cursor/definition_checks.h"
#include "engine/cursor/memory_index_pages.h"
#include "engine/cursor/record_layout.h"
#include "engine/cursor/text_index_key.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/test_raised_code.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/native_access.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

using testing::Field;
using testing::Index;
using testing::RaisedCode;
using testing::RandomCaseCount;
using TKey = std::vector<uint8_t>;

enum : uint16_t { fName = 1, fKm };

void AppendNumber(std::vector<uint8_t>& Bytes, int32_t Value) {
    Bytes.resize(Bytes.size() + 4);
    PutLE<int32_t>(Bytes.data() + Bytes.size() - 4, Value);
}

// A page's slots, type and links.
TKey PageBytes(TPage& Page) {
    TKey bytes(Page.Buffer(), Page.Buffer() + Page.NumberOfKeys() * SlotSize(Page.KeySize()));
    for (int32_t value : {int32_t(Page.PageType()), Page.LeftNumber(), Page.RightNumber()})
        AppendNumber(bytes, value);
    return bytes;
}

// Pages whose fetch or allocation fails once a countdown runs out.
class FailingPages : public TMemoryIndexPages {
  public:
    using TMemoryIndexPages::TMemoryIndexPages;
    bool GetIndexPage(int32_t PageNum, TPage*& Page) override {
        Tick();
        return TMemoryIndexPages::GetIndexPage(PageNum, Page);
    }
    void AllocateIndexPage(TPage*& Page) override {
        Tick();
        TMemoryIndexPages::AllocateIndexPage(Page);
    }
    // Calls allowed before one fails; -1 never.
    int32_t callsLeft = -1;

  private:
    void Tick() {
        if (callsLeft == 0) throw std::runtime_error("page");
        if (callsLeft > 0) --callsLeft;
    }
};

// What a change must leave as it was: the root, the pages reachable from
// it (slots, type and links, by number) and the free chain in its order.
struct TTreeImage {
    int32_t Root = 0;
    std::map<int32_t, std::vector<uint8_t>> Live;
    std::vector<int32_t> FreeChain;
};

// One index over (Nome, Km) on small pages in memory, and its tree cursor.
class BTreeCursorTest : public ::testing::Test {
  public:
    BTreeCursorTest() {
        context.Engine = &engine;
        context.TableName = "T09_ARVORE";
        SetNameLength(8);
    }

    // Before MakeTree: longer names give fewer keys a page, a deeper tree.
    void SetNameLength(uint16_t Length) {
        stored = {Field(fName, "Nome", dtString, Length), Field(fKm, "Km", dtInteger, 0)};
        const int32_t size = TDefinitionChecks(context).CheckFieldDefinitions(true, stored, false);
        layout.CopyFieldDefinitions(stored, static_cast<uint16_t>(size), false, TFieldOrigins::None);
    }

    void MakeTree(bool Unique, uint8_t Compression = icNone) {
        int32_t size = Unique ? 0 : 4;
        for (uint16_t f : {fName, fKm})
            size += TDefinitionChecks::KeyFieldBytes(layout.GetPhysicalFieldDefinition(f));
        const TIndexDefinition d =
            Index("ByName", Unique, {fName, fKm}, static_cast<uint16_t>(size), Compression);
        definition = d;
        pages = std::make_unique<FailingPages>(engine, stored, d, 1, 1024);
        tree = std::make_unique<TBTreeCursor>(*pages, layout, context);
        tree->Key().Load(d, 1);
        tree->SetCurrentPage(pages->CreateIndexPage());
    }

    TKey KeyOf(const std::string& Name, int32_t Km, int32_t RecordID) {
        std::vector<uint8_t> record(layout.RecordSize(), 0);
        layout.ClearRecord(record.data());
        layout.PutField(fName, record.data(), reinterpret_cast<const uint8_t*>(Name.c_str()));
        uint8_t bytes[4];
        native::Put<int32_t>(bytes, Km);
        layout.PutField(fKm, record.data(), bytes);
        PutLE<int32_t>(record.data() + RecordIDOffset, RecordID);
        TKey key(tree->KeySize());
        tree->Key().GetKeyValues(record.data(), key.data());
        return key;
    }
    // Record i's key: names repeat, so that keys share their first field.
    TKey KeyOfRecord(int32_t I) { return KeyOf("v" + std::to_string(I % 37), I, I); }

    // Every (key, record number) from the first leaf on, along the leaves.
    std::vector<std::pair<TKey, int32_t>> Walk() {
        std::vector<std::pair<TKey, int32_t>> out;
        tree->WithRestarts([&] {
            out.clear();
            TLeafPosition at;
            auto first = [&](TPage& Page, int32_t&) { return tree->FirstPageKey(Page); };
            if (!tree->Descend(first, at, false)) return false;
            while (at.Page != nullptr) {
                const uint8_t* key = at.Page->GetKey(at.KeyCounter);
                out.emplace_back(TKey(key, key + tree->KeySize()), at.Page->GetRecordNumber(at.KeyCounter));
                if (tree->StepOne(at, true, nullptr) != ksMoved) break;
            }
            return true;
        });
        return out;
    }

    // The walk holds exactly Expected in key order, every key is found, and
    // the root's key counts add up to their number.
    void ExpectTreeHolds(std::vector<int32_t> Expected) {
        std::vector<std::pair<TKey, int32_t>> want;
        for (int32_t i : Expected)
            want.emplace_back(KeyOfRecord(i), i);
        std::sort(want.begin(), want.end(), [&](const auto& A, const auto& B) {
            return tree->CompareKeys(A.first.data(), B.first.data(), tree->KeySize()) < 0;
        });
        EXPECT_EQ(Walk(), want);
        for (const auto& [key, number] : want)
            ASSERT_TRUE(tree->KeyExists(key.data())) << number;
        if (pages->RootPageNumber() != 0) {
            TPage* root = nullptr;
            ASSERT_TRUE(pages->GetIndexPage(pages->RootPageNumber(), root));
            if (IsInnerPage(root->PageType())) {
                EXPECT_EQ(root->TotalLowerKeyCount(), int32_t(want.size()));
            }
            pages->PutIndexPage(root);
        }
        EXPECT_EQ(pages->PagesHeld(), 0);
    }

    // Every page's slots, type and links, then the root and the free chain's
    // head.
    std::vector<TKey> Snapshot() { return Snapshot(*pages); }
    static std::vector<TKey> Snapshot(TMemoryIndexPages& Pages) {
        std::vector<TKey> all;
        for (int32_t n = 1; n <= Pages.PhysicalPagesUsed(); ++n) {
            TPage* page = nullptr;
            Pages.TMemoryIndexPages::GetIndexPage(n, page);
            all.push_back(PageBytes(*page));
            Pages.PutIndexPage(page);
        }
        TKey heads;
        AppendNumber(heads, Pages.RootPageNumber());
        AppendNumber(heads, Pages.NextFreePageNumber());
        all.push_back(heads);
        return all;
    }

    // Levels from the root down to the leaves (0: an empty tree).
    int32_t Depth() {
        int32_t depth = 0;
        for (int32_t n = pages->RootPageNumber(); n != 0; ++depth) {
            TPage* page = nullptr;
            pages->TMemoryIndexPages::GetIndexPage(n, page);
            n = IsInnerPage(page->PageType()) ? page->GetRecordNumber(1) : 0;
            pages->PutIndexPage(page);
        }
        return depth;
    }

    // Pages are read past the failing fetch, so that taking the image fails
    // nothing.
    TTreeImage Image() {
        TTreeImage image;
        image.Root = pages->RootPageNumber();
        std::vector<int32_t> pending;
        if (image.Root != 0) pending.push_back(image.Root);
        while (!pending.empty()) {
            const int32_t n = pending.back();
            pending.pop_back();
            TPage* page = nullptr;
            pages->TMemoryIndexPages::GetIndexPage(n, page);
            EXPECT_TRUE(image.Live.emplace(n, PageBytes(*page)).second) << "page " << n << " reached twice";
            if (IsInnerPage(page->PageType())) {
                for (int32_t k = 1; k <= page->NumberOfKeys(); ++k)
                    pending.push_back(page->GetRecordNumber(k));
            }
            pages->PutIndexPage(page);
        }
        const int32_t end = pages->PhysicalPagesUsed() + 1;
        for (int32_t n = pages->NextFreePageNumber(); n != 0 && n != end;) {
            image.FreeChain.push_back(n);
            if (image.FreeChain.size() > size_t(end)) {
                ADD_FAILURE() << "the free chain loops";
                break;
            }
            TPage* page = nullptr;
            pages->TMemoryIndexPages::GetIndexPage(n, page);
            EXPECT_EQ(page->NumberOfKeys(), 0) << "free page " << n;
            n = page->RightNumber();
            pages->PutIndexPage(page);
        }
        return image;
    }

    TDataEngine engine;
    TCursorContext context;
    TRecordLayout layout{context};
    std::vector<TFieldDefinition> stored;
    TIndexDefinition definition;
    std::unique_ptr<FailingPages> pages;
    std::unique_ptr<TBTreeCursor> tree;
};

// Many keys in random order split leaves and inner pages; deleting them
// again borrows and merges until the tree is empty and every page is free.
TEST_F(BTreeCursorTest, SplitsAndMergesKeepOrderAndCounts) {
    for (uint8_t compression : {uint8_t(icNone), uint8_t(icDuplicateByte)}) {
        SCOPED_TRACE(int(compression));
        MakeTree(false, compression);
        std::vector<int32_t> records(3000);
        for (int32_t i = 0; i < int32_t(records.size()); ++i)
            records[i] = i + 1;
        std::mt19937 random(7);
        std::shuffle(records.begin(), records.end(), random);
        for (int32_t i : records)
            tree->InsertIndexKey(KeyOfRecord(i).data(), i);
        ExpectTreeHolds(records);
        TPage* root = nullptr;
        ASSERT_TRUE(pages->GetIndexPage(pages->RootPageNumber(), root));
        EXPECT_EQ(root->PageType(), ptRoot);
        pages->PutIndexPage(root);

        std::shuffle(records.begin(), records.end(), random);
        const std::vector<int32_t> kept(records.begin() + records.size() / 3, records.end());
        for (size_t n = 0; n < records.size() / 3; ++n)
            tree->DeleteIndexKey(KeyOfRecord(records[n]).data());
        ExpectTreeHolds(kept);
        EXPECT_FALSE(tree->KeyExists(KeyOfRecord(records[0]).data()));

        for (int32_t i : kept)
            tree->DeleteIndexKey(KeyOfRecord(i).data());
        EXPECT_EQ(pages->RootPageNumber(), 0);
        EXPECT_EQ(pages->FreePageCount(), pages->PhysicalPagesUsed());
        EXPECT_EQ(pages->PagesHeld(), 0);
    }
}

// An insert whose split finds no room for new pages fails with 9479 and
// leaves every page, the root and the free chain as they were; so does a
// delete of a key the index does not hold (8965).
TEST_F(BTreeCursorTest, FailedChangesLeaveTheTreeAsItWas) {
    MakeTree(false);
    std::vector<int32_t> records;
    for (int32_t i = 1; i <= 400; ++i) {
        records.push_back(i);
        tree->InsertIndexKey(KeyOfRecord(i).data(), i);
    }
    // A free page or two from deletes, which a split takes first.
    tree->DeleteIndexKey(KeyOfRecord(400).data());
    records.pop_back();
    const int32_t root = pages->RootPageNumber();
    const int32_t freeHead = pages->NextFreePageNumber();
    pages->SetMaxPages(pages->PhysicalPagesUsed());
    // Keys go in until one needs a page the file has no room for.
    int32_t next = 1000;
    uint16_t code = 0;
    std::vector<TKey> before;
    for (; code == 0 && next < 3000; ++next) {
        before = Snapshot();
        code = RaisedCode([&] { tree->InsertIndexKey(KeyOfRecord(next).data(), next); });
    }
    ASSERT_EQ(code, VELQOR_TABLEFULL);
    --next;
    EXPECT_EQ(Snapshot(), before);
    for (int32_t i = 1000; i < next; ++i)
        records.push_back(i);
    EXPECT_EQ(pages->RootPageNumber(), root);
    EXPECT_FALSE(tree->KeyExists(KeyOfRecord(next).data()));
    ExpectTreeHolds(records);

    // The failed insert put back what it changed: taking the keys that did
    // go in out again gives the pages before them.
    for (int32_t i = 1000; i < next; ++i)
        tree->DeleteIndexKey(KeyOfRecord(i).data());
    EXPECT_EQ(pages->NextFreePageNumber(), freeHead);

    before = Snapshot();
    EXPECT_EQ(RaisedCode([&] { tree->DeleteIndexKey(KeyOfRecord(5000).data()); }), VELQOR_INDEXCORRUPT);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(pages->PagesHeld(), 0);
}

// A unique index finds a key of the same field values whatever record it
// names; a non-unique one tells records apart by their ID and keeps both.
TEST_F(BTreeCursorTest, DuplicateKeysOfUniqueAndOtherIndexes) {
    MakeTree(true);
    for (int32_t i = 1; i <= 300; ++i)
        tree->InsertIndexKey(KeyOf("n" + std::to_string(i), i, i).data(), i);
    EXPECT_TRUE(tree->KeyExists(KeyOf("n7", 7, 999).data()));
    EXPECT_FALSE(tree->KeyExists(KeyOf("n7", 8, 7).data()));
    bool empty = true;
    EXPECT_TRUE(tree->SeekKey(KeyOf("n150", 150, 1).data(), empty));
    EXPECT_FALSE(empty);
    EXPECT_EQ(tree->CurrentPage()->GetRecordNumber(tree->KeyCounter()), 150);

    MakeTree(false);
    EXPECT_FALSE(tree->SeekKey(KeyOf("a", 1, 1).data(), empty));
    EXPECT_TRUE(empty);
    for (int32_t id : {5, 3, 9})
        tree->InsertIndexKey(KeyOf("same", 1, id).data(), id * 10);
    EXPECT_FALSE(tree->KeyExists(KeyOf("same", 1, 4).data()));
    std::vector<int32_t> numbers;
    for (const auto& entry : Walk())
        numbers.push_back(entry.second);
    EXPECT_EQ(numbers, (std::vector<int32_t>{30, 50, 90}));
    tree->ModifyIndexKey(KeyOf("same", 1, 5).data(), KeyOf("other", 1, 5).data(), 50);
    numbers.clear();
    for (const auto& entry : Walk())
        numbers.push_back(entry.second);
    EXPECT_EQ(numbers, (std::vector<int32_t>{50, 30, 90}));
}

// A change that fails at any fetch or allocation, after it has changed
// pages (a split taking its new pages, a delete merging inner pages), puts
// back the root, every page reachable from it and the free chain. A page a
// failed split took from the end of the file stays there, on the free
// chain: every page is still either in the tree or free.
// VELQOR_BTREE_FAULT_KEYS sets how many keys go in (4 in 5 come out again),
// each change failed at every page call in turn.
TEST_F(BTreeCursorTest, AChangeFailingAtAnyPageLeavesEveryPageAsItWas) {
    SetNameLength(100);
    MakeTree(false);
    std::vector<int32_t> records(RandomCaseCount("VELQOR_BTREE_FAULT_KEYS", 200));
    for (int32_t i = 0; i < int32_t(records.size()); ++i)
        records[i] = i + 1;
    std::mt19937 random(11);
    std::shuffle(records.begin(), records.end(), random);
    int32_t failures = 0;
    auto change = [&](const std::function<void()>& Change) {
        const TTreeImage before = Image();
        const int32_t used = pages->PhysicalPagesUsed();
        for (int32_t calls = 0;; ++calls) {
            pages->callsLeft = calls;
            bool failed = false;
            try {
                Change();
            } catch (const std::runtime_error&) {
                failed = true;
            }
            pages->callsLeft = -1;
            if (!failed) return;
            ++failures;
            const TTreeImage after = Image();
            ASSERT_EQ(after.Root, before.Root) << calls;
            ASSERT_EQ(after.Live, before.Live) << calls;
            std::vector<int32_t> oldFree;
            for (int32_t n : after.FreeChain) {
                if (n <= used) oldFree.push_back(n);
            }
            ASSERT_EQ(oldFree, before.FreeChain) << calls;
            ASSERT_EQ(after.Live.size() + after.FreeChain.size(), size_t(pages->PhysicalPagesUsed()))
                << calls;
            ASSERT_EQ(pages->PagesHeld(), 0);
        }
    };
    int32_t deepest = 0;
    for (int32_t i : records) {
        ASSERT_NO_FATAL_FAILURE(change([&] { tree->InsertIndexKey(KeyOfRecord(i).data(), i); }));
        deepest = std::max(deepest, Depth());
    }
    ExpectTreeHolds(records);
    std::shuffle(records.begin(), records.end(), random);
    const size_t gone = records.size() * 4 / 5;
    for (size_t n = 0; n < gone; ++n)
        ASSERT_NO_FATAL_FAILURE(change([&] { tree->DeleteIndexKey(KeyOfRecord(records[n]).data()); }));
    ExpectTreeHolds(std::vector<int32_t>(records.begin() + gone, records.end()));
    EXPECT_GE(deepest, 3);
    EXPECT_GT(failures, int32_t(records.size()) * 2);
}

// A descent tries first the entries the last one took; whether it does
// must never show in the pages. Two trees take the same random mix of
// ascending runs, scattered inserts, deletes and key tests; before each
// step the second tests an unrelated key, so that its descents start from
// other entries, and the first sometimes fails a change part-way and makes
// it again. Their pages stay byte for byte the same, and the key tests
// agree: unique and other keys, plain and compressed leaves.
// VELQOR_BTREE_HINT_STEPS sets how many steps run.
TEST_F(BTreeCursorTest, DescentsFromRememberedEntriesChangeTheTreeAsSearchedOnes) {
    const int32_t steps = RandomCaseCount("VELQOR_BTREE_HINT_STEPS", 300);
    for (const auto& [unique, compression] :
         {std::pair{false, uint8_t(icNone)}, std::pair{true, uint8_t(icNone)},
          std::pair{false, uint8_t(icDuplicateByte)}}) {
        SCOPED_TRACE(::testing::Message() << unique << " " << int(compression));
        MakeTree(unique, compression);
        FailingPages otherPages(engine, stored, definition, 1, 1024);
        TBTreeCursor other(otherPages, layout, context);
        other.Key().Load(definition, 1);
        std::mt19937 random(unique ? 23 : 29 + compression);
        std::vector<std::pair<TKey, int32_t>> held;
        int32_t nextRecord = 1;
        // Ascending runs, each name's keys above its earlier ones; other
        // keys scattered after them.
        std::map<std::string, int32_t> runEnd;
        auto stray = [&] {
            return KeyOf("s" + std::to_string(random() % 50), int32_t(random() % 100000),
                         int32_t(random() % 1000));
        };
        auto insert = [&](const TKey& Key) {
            const int32_t record = nextRecord++;
            if (random() % 8 == 0) {
                pages->callsLeft = int32_t(random() % 3);
                try {
                    tree->InsertIndexKey(Key.data(), record);
                    pages->callsLeft = -1;
                    held.emplace_back(Key, record);
                    other.KeyExists(stray().data());
                    other.InsertIndexKey(Key.data(), record);
                    return;
                } catch (const std::runtime_error&) {
                    pages->callsLeft = -1;
                }
            }
            tree->InsertIndexKey(Key.data(), record);
            other.KeyExists(stray().data());
            other.InsertIndexKey(Key.data(), record);
            held.emplace_back(Key, record);
        };
        for (int32_t step = 0; step < steps; ++step) {
            const uint32_t kind = random() % 10;
            if (kind < 5) {
                const std::string name = "r" + std::to_string(random() % 3);
                const int32_t length = 1 + int32_t(random() % 40);
                for (int32_t i = 0; i < length; ++i)
                    insert(KeyOf(name, ++runEnd[name], nextRecord));
            } else if (kind < 7) {
                const TKey key = stray();
                const bool present = tree->KeyExists(key.data());
                other.KeyExists(stray().data());
                ASSERT_EQ(other.KeyExists(key.data()), present);
                if (!present) insert(key);
            } else if (kind < 9 && !held.empty()) {
                const size_t at = random() % held.size();
                tree->DeleteIndexKey(held[at].first.data());
                other.KeyExists(stray().data());
                other.DeleteIndexKey(held[at].first.data());
                held.erase(held.begin() + ptrdiff_t(at));
            } else if (!held.empty()) {
                const TKey& key = held[random() % held.size()].first;
                ASSERT_TRUE(tree->KeyExists(key.data()));
                ASSERT_TRUE(other.KeyExists(key.data()));
            }
            ASSERT_EQ(Snapshot(*pages), Snapshot(otherPages)) << "step " << step;
        }
        EXPECT_GE(Depth(), 3);
        for (const auto& [key, record] : held)
            ASSERT_TRUE(tree->KeyExists(key.data())) << record;
        EXPECT_EQ(pages->PagesHeld(), 0);
        EXPECT_EQ(otherPages.PagesHeld(), 0);
    }
}

// An insert that tests for an equal key on its own descent must refuse
// exactly where a test and then an insert would, and change the pages as
// they would. Two unique trees take the same random keys from a small set
// (so many repeat): the first by InsertNewIndexKey, sometimes failing
// part-way and asked again, the second by KeyExists and InsertIndexKey;
// deletes free keys to be offered again. Answers and pages agree at every
// step, plain and compressed leaves. VELQOR_BTREE_NEW_KEY_STEPS sets how
// many steps run.
TEST_F(BTreeCursorTest, InsertingANewKeyRefusesAndChangesAsATestThenAnInsert) {
    const int32_t steps = RandomCaseCount("VELQOR_BTREE_NEW_KEY_STEPS", 400);
    for (const uint8_t compression : {uint8_t(icNone), uint8_t(icDuplicateByte)}) {
        SCOPED_TRACE(int(compression));
        MakeTree(true, compression);
        TMemoryIndexPages otherPages(engine, stored, definition, 1, 1024);
        TBTreeCursor other(otherPages, layout, context);
        other.Key().Load(definition, 1);
        std::mt19937 random(31 + compression);
        std::vector<TKey> held;
        int32_t nextRecord = 1, refused = 0, failures = 0;
        auto offered = [&] {
            // Ascending runs now and then, so that remembered entries serve.
            const int32_t km = random() % 4 == 0 ? 1000 + nextRecord : int32_t(random() % 100);
            return KeyOf("k" + std::to_string(random() % 4), km, 0);
        };
        for (int32_t step = 0; step < steps; ++step) {
            if (random() % 6 == 0 && !held.empty()) {
                const size_t at = random() % held.size();
                tree->DeleteIndexKey(held[at].data());
                other.DeleteIndexKey(held[at].data());
                held.erase(held.begin() + ptrdiff_t(at));
            } else {
                const TKey key = offered();
                const int32_t record = nextRecord++;
                bool inserted = false, done = false;
                if (random() % 8 == 0) {
                    // A failure part-way leaves the tree as it was.
                    pages->callsLeft = int32_t(random() % 3);
                    try {
                        inserted = tree->InsertNewIndexKey(key.data(), record);
                        done = true;
                    } catch (const std::runtime_error&) {
                        ++failures;
                    }
                    pages->callsLeft = -1;
                }
                if (!done) inserted = tree->InsertNewIndexKey(key.data(), record);
                const bool present = other.KeyExists(key.data());
                ASSERT_EQ(inserted, !present) << "step " << step;
                if (!present) {
                    other.InsertIndexKey(key.data(), record);
                    held.push_back(key);
                } else {
                    ++refused;
                }
            }
            ASSERT_EQ(Snapshot(*pages), Snapshot(otherPages)) << "step " << step;
        }
        for (const TKey& key : held)
            ASSERT_TRUE(tree->KeyExists(key.data()));
        EXPECT_GT(refused, steps / 10);
        EXPECT_GE(Depth(), 2);
        EXPECT_EQ(pages->PagesHeld(), 0);
        EXPECT_EQ(otherPages.PagesHeld(), 0);
        if (steps >= 400) {
            EXPECT_GT(failures, 0);
        }
    }
}

} // namespace
} // namespace velqor
