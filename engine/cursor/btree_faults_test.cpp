// Inserts and deletes that fail at any page fetch or allocation leave the
// tree as it was; damaged trees give 8965 and never hang; the cases at the
// edges of the tree's shape.
//
// VELQOR_BTREE_FAULT_OPS sets how many changes are failed at every step.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/cursor/index_navigation.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/table_checks.h"
#include "engine/cursor/test_btree_world.h"
#include "engine/support/os_locale.h"

namespace velqor {
namespace {

using testing::CodeOf;
using testing::EnvCount;
using testing::TempFolder;
using testing::TreeSettings;
using testing::TreeWorld;

using TKey = std::vector<uint8_t>;
using TEntries = std::vector<std::pair<TKey, int32_t>>;

// A cursor whose FailAt-th page fetch or allocation throws.
class FaultyCursor : public TDataCursor {
  public:
    using TDataCursor::TDataCursor;
    bool GetIndexPage(uint8_t IndexPos, int32_t PageNum, TPage*& Page) override {
        Tick();
        return TDataCursor::GetIndexPage(IndexPos, PageNum, Page);
    }
    void AllocateIndexPage(uint8_t IndexPos, TPage*& Page) override {
        Tick();
        TDataCursor::AllocateIndexPage(IndexPos, Page);
    }
    int32_t FailAt = 0;
    int32_t Calls = 0;

  private:
    void Tick() {
        if (FailAt > 0 && ++Calls == FailAt) throw std::runtime_error("injected page failure");
    }
};

constexpr int32_t kSlots = 200;

TreeWorld::CursorMaker Faulty() {
    return [](TDataDirectory& Directory) { return std::make_unique<FaultyCursor>(Directory); };
}

void ExpectTree(TreeWorld& World, const TEntries& Entries) {
    ASSERT_EQ(World.Contents(), Entries);
    const int32_t root = TIndexPageAccess::RootPageNumber(*World.cursor);
    ASSERT_EQ(root == 0, Entries.empty());
    if (root != 0) {
        ASSERT_TRUE(TTableChecks::VerifyIndexPage(*World.cursor, root, nullptr,
                                                  static_cast<int32_t>(Entries.size())));
    }
}

// Runs Change failing at every page fetch or allocation in turn, the tree
// as before after each failure, then lets it through; Failures counts the
// failed runs.
void FailAtEveryPage(TreeWorld& World, const std::function<void()>& Change, int32_t& Failures,
                     const std::string& What) {
    auto& cursor = static_cast<FaultyCursor&>(*World.cursor);
    const TEntries before = World.Contents();
    for (int32_t k = 1;; ++k) {
        cursor.FailAt = k;
        cursor.Calls = 0;
        bool failed = false;
        try {
            Change();
        } catch (const std::runtime_error&) {
            failed = true;
        }
        cursor.FailAt = 0;
        if (!failed) return;
        ++Failures;
        ASSERT_NO_FATAL_FAILURE(ExpectTree(World, before)) << What << "failing at " << k;
    }
}

class BTreeFaultTest : public ::testing::TestWithParam<TreeSettings> {};

TEST_P(BTreeFaultTest, AChangeFailingAtAnyPageLeavesTheTreeAsItWas) {
    const int32_t ops = EnvCount("VELQOR_BTREE_FAULT_OPS", 60);
    TempFolder folder;
    // An index holds no more keys than its table has records.
    TreeWorld world(folder.Path(), GetParam(), kSlots + ops, Faulty());
    auto& cursor = static_cast<FaultyCursor&>(*world.cursor);
    std::mt19937 random(7);
    std::vector<TKey> live;
    int32_t failures = 0;
    for (int32_t op = 0; op < ops; ++op) {
        // Grow, then shrink to nothing: splits up to the root, then merges
        // and the root's shrinking.
        const bool insert = live.empty() || (op < ops * 2 / 3 ? random() % 5 != 0 : random() % 5 == 0);
        const TKey key =
            insert ? world.Key("k" + std::to_string(random() % 100000), int32_t(random() % 9), op + 1)
                   : live[random() % live.size()];
        const int32_t number = 1 + int32_t(random() % kSlots);
        ASSERT_NO_FATAL_FAILURE(FailAtEveryPage(
            world,
            [&] {
                if (insert)
                    cursor.Tree().InsertIndexKey(key.data(), number);
                else
                    cursor.Tree().DeleteIndexKey(key.data());
            },
            failures, "op " + std::to_string(op) + " "));
        if (insert)
            live.push_back(key);
        else
            live.erase(std::find(live.begin(), live.end(), key));
        ASSERT_EQ(world.Contents().size(), live.size());
        ASSERT_NO_FATAL_FAILURE(ExpectTree(world, world.Contents()));
    }
    while (!live.empty()) {
        cursor.Tree().DeleteIndexKey(live.back().data());
        live.pop_back();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTree(world, {}));
    EXPECT_GT(failures, ops);
}

INSTANTIATE_TEST_SUITE_P(Settings, BTreeFaultTest,
                         ::testing::Values(TreeSettings{"MiddleKeys", 100, false, icNone},
                                           TreeSettings{"LargestKeysFull", 330, false, icFull},
                                           TreeSettings{"UniqueDuplicateBytes", 60, true, icDuplicateByte}),
                         [](const ::testing::TestParamInfo<TreeSettings>& Info) { return Info.param.Name; });

// The page images a change keeps are reused by the next change, in the same
// transaction and the next: many changes of the same pages each go back to
// what they were just before, whatever earlier changes (a split up to the
// root that needed more images) left in the images. Rolling the transaction
// back afterwards still gives the tree of its start.
TEST(BTreePageImagesTest, EachChangeOfTheSamePagesUndoesToItsOwnBefore) {
    const int32_t rounds = EnvCount("VELQOR_BTREE_FAULT_OPS", 60);
    TempFolder folder;
    // An index holds no more keys than its table has records.
    TreeWorld world(folder.Path(), TreeSettings{"SamePages", 100, false, icNone}, kSlots + rounds, Faulty());
    auto& cursor = static_cast<FaultyCursor&>(*world.cursor);
    TDataDirectory& directory = *world.world->directory;
    // Three levels before the transactions: the first changes that fail
    // find images left by splits up to the root.
    int32_t id = 0;
    while (world.Depth() < 3) {
        ++id;
        cursor.Tree().InsertIndexKey(world.Key("k" + std::to_string(id * 7919 % 1000), 0, id).data(),
                                     1 + id % kSlots);
    }
    int32_t failures = 0;
    const auto change = [&](const std::function<void()>& Change) {
        FailAtEveryPage(world, Change, failures, "");
    };
    // Keys next to each other: the same leaf and path change round after
    // round, splitting and, on the way back, emptying and merging.
    std::vector<TKey> added;
    directory.StartTransaction(true);
    for (int32_t r = 0; r < rounds; ++r) {
        added.push_back(world.Key("m", r % 3, 100000 + r));
        ASSERT_NO_FATAL_FAILURE(
            change([&] { cursor.Tree().InsertIndexKey(added.back().data(), 1 + r % kSlots); }));
    }
    directory.CommitTransaction(false, true, true);
    const TEntries committed = world.Contents();
    directory.StartTransaction(true);
    for (const TKey& key : added)
        ASSERT_NO_FATAL_FAILURE(change([&] { cursor.Tree().DeleteIndexKey(key.data()); }));
    ASSERT_EQ(world.Contents().size(), committed.size() - added.size());
    ASSERT_NO_FATAL_FAILURE(ExpectTree(world, world.Contents()));
    directory.RollbackTransaction(true);
    cursor.CloseCursor();
    cursor.OpenCursor();
    cursor.SelectIndex(1);
    ASSERT_NO_FATAL_FAILURE(ExpectTree(world, committed));
    EXPECT_GT(failures, 2 * rounds);
}

// A tree of several leaves for damage to be done to.
class BTreeDamageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world =
            std::make_unique<TreeWorld>(folder.Path(), TreeSettings{"Damage", 100, false, icNone}, kSlots);
        for (int32_t i = 0; i < 60; ++i) {
            const TKey key = world->Key("k" + std::to_string(1000 + i), 0, i + 1);
            world->cursor->Tree().InsertIndexKey(key.data(), i + 1);
            keys.push_back(key);
        }
        world->cursor->CalcRangeSequenceNumbers();
        leaves = Leaves();
        ASSERT_GE(leaves.size(), 4u);
    }

    std::vector<int32_t> Leaves() {
        std::vector<int32_t> result;
        int32_t number = TIndexPageAccess::RootPageNumber(*world->cursor);
        TPage* page = nullptr;
        while (true) {
            EXPECT_TRUE(TIndexPageAccess::GetIndexPage(*world->cursor, number, page));
            if (IsLeafPage(page->PageType())) break;
            number = page->GetRecordNumber(1);
            TIndexPageAccess::PutIndexPage(*world->cursor, page);
        }
        while (page != nullptr) {
            result.push_back(page->Number());
            const int32_t next = page->RightNumber();
            TIndexPageAccess::PutIndexPage(*world->cursor, page);
            page = nullptr;
            if (next != 0) {
                EXPECT_TRUE(TIndexPageAccess::GetIndexPage(*world->cursor, next, page));
            }
        }
        return result;
    }

    template <class TEdit> void Damage(int32_t PageNum, TEdit Edit) {
        TPage* page = nullptr;
        ASSERT_TRUE(TIndexPageAccess::GetIndexPage(*world->cursor, PageNum, page));
        Edit(*page);
        TIndexPageAccess::PutIndexPage(*world->cursor, page);
    }

    TempFolder folder;
    std::unique_ptr<TreeWorld> world;
    std::vector<TKey> keys;
    std::vector<int32_t> leaves;
};

TEST_F(BTreeDamageTest, ALoopingLeafChainEndsAsDamage) {
    TDataCursor& cursor = *world->cursor;
    Damage(leaves.back(), [&](TPage& Page) { Page.SetRightNumber(leaves.front()); });
    TDataBitmap bitmap;
    EXPECT_EQ(CodeOf([&] {
                  TIndexNavigation::ScanKeyRange(cursor, keys.front().data(),
                                                 std::vector<uint8_t>(cursor.KeySize(), 255).data(), bitmap);
              }),
              VELQOR_INDEXCORRUPT);
    cursor.GotoFirst();
    EXPECT_EQ(CodeOf([&] { cursor.MoveBy(1000000); }), VELQOR_INDEXCORRUPT);
}

TEST_F(BTreeDamageTest, AnEmptyNeighbourLeafIsDamageNotAnotherRound) {
    TDataCursor& cursor = *world->cursor;
    Damage(leaves[1], [](TPage& Page) { Page.SetNumberOfKeys(0); });
    cursor.GotoFirst();
    EXPECT_EQ(CodeOf([&] { cursor.MoveBy(100); }), VELQOR_INDEXCORRUPT);
    TIndexNavigation::GotoLast(cursor);
    EXPECT_EQ(CodeOf([&] { cursor.MoveBy(-100); }), VELQOR_INDEXCORRUPT);
}

TEST_F(BTreeDamageTest, ARootOfTheWrongTypeIsDamageToSearchesAndChanges) {
    TDataCursor& cursor = *world->cursor;
    Damage(TIndexPageAccess::RootPageNumber(cursor), [](TPage& Page) { Page.SetPageType(ptLeaf); });
    EXPECT_EQ(CodeOf([&] { cursor.FindKey(keys[3].data(), true, false); }), VELQOR_INDEXCORRUPT);
    EXPECT_EQ(CodeOf([&] { cursor.Tree().InsertIndexKey(world->Key("x", 0, 999).data(), 1); }),
              VELQOR_INDEXCORRUPT);
    EXPECT_EQ(CodeOf([&] { cursor.Tree().DeleteIndexKey(keys[3].data()); }), VELQOR_INDEXCORRUPT);
}

TEST_F(BTreeDamageTest, ARecordNumberOutsideTheSlotsNeverReachesABitSetOrARead) {
    TDataCursor& cursor = *world->cursor;
    Damage(leaves[1], [](TPage& Page) { Page.SetRecordNumber(1, 1 << 30); });
    EXPECT_FALSE(
        TTableChecks::VerifyIndexPage(cursor, TIndexPageAccess::RootPageNumber(cursor), nullptr, 60));
    TDataBitmap bitmap;
    EXPECT_EQ(CodeOf([&] {
                  TIndexNavigation::ScanKeyRange(cursor, keys.front().data(), keys.back().data(), bitmap);
              }),
              VELQOR_INDEXCORRUPT);
    cursor.GotoFirst();
    cursor.MoveBy(static_cast<int32_t>(world->Contents().size()) - 1);
    // Somewhere on the way the damaged key's record is asked for.
    bool raised = false;
    cursor.GotoFirst();
    for (size_t i = 0; i < keys.size() && !raised; ++i) {
        raised = CodeOf([&] { cursor.PhysicalRecordNumber(); }) == VELQOR_INDEXCORRUPT;
        cursor.MoveBy(1);
    }
    EXPECT_TRUE(raised);
}

TEST_F(BTreeDamageTest, DamagedNumbersAheadOfAForwardReadAreDamageNotReads) {
    // Reads in index order ask early for the records of the keys ahead:
    // numbers that cannot be records must be damage when a read reaches
    // them, and never a look at memory outside the cache.
    TDataCursor& cursor = *world->cursor;
    Damage(leaves[0], [](TPage& Page) {
        Page.SetRecordNumber(3, 1 << 30);
        Page.SetRecordNumber(5, -7);
    });
    std::vector<uint8_t> record(cursor.RecordSize());
    bool raised = false;
    for (int32_t round = 0; round < 2; ++round) {
        const int start = CodeOf([&] { cursor.SetToBegin(); });
        ASSERT_TRUE(start == 0 || start == VELQOR_INDEXCORRUPT) << start;
        for (size_t i = 0; i < keys.size(); ++i) {
            const int code = CodeOf([&] { cursor.GetNextRecord(record.data()); });
            ASSERT_TRUE(code == 0 || code == VELQOR_INDEXCORRUPT) << i << ": " << code;
            raised = raised || code == VELQOR_INDEXCORRUPT;
        }
    }
    EXPECT_TRUE(raised);
}

TEST_F(BTreeDamageTest, DamagedCountsKeepSearchesInsideTheirPage) {
    TDataCursor& cursor = *world->cursor;
    Damage(TIndexPageAccess::RootPageNumber(cursor), [](TPage& Page) {
        Page.SetLowerKeyCount(1, -1000000);
        Page.SetLowerKeyCount(2, 1 << 30);
    });
    EXPECT_FALSE(
        TTableChecks::VerifyIndexPage(cursor, TIndexPageAccess::RootPageNumber(cursor), nullptr, 60));
    // Counts that cannot be are damage; nothing else may come out.
    for (int32_t value : {1, 5, 30, 60, 1000}) {
        const uint16_t code = CodeOf([&] { TIndexNavigation::GotoSequenceNumber(cursor, value); });
        EXPECT_TRUE(code == 0 || code == VELQOR_INDEXCORRUPT) << value << ": " << code;
    }
}

// The root's counts as a damaged index file may hold them: each fits 32
// bits, their sum does not. Every descent that adds them, and an insert that
// would count one up, raises 8965; none overflows.
TEST_F(BTreeDamageTest, CountsInTheIndexFileThatOverflowTheirSumAreDamage) {
    TDataCursor& cursor = *world->cursor;
    const int32_t root = TIndexPageAccess::RootPageNumber(cursor);
    const int32_t keySize = cursor.KeySize();
    cursor.CloseCursor();
    {
        std::fstream file(folder.Path() + "/T09_ARVORE.idx", std::ios::binary | std::ios::in | std::ios::out);
        ASSERT_TRUE(file.is_open());
        uint8_t count[4];
        PutLE<int32_t>(count, INT32_MAX);
        // Page n starts at 25088 + (n - 1) x 1024; an inner entry is the key,
        // the child page and the count below it.
        for (int32_t slot = 1; slot <= 2; ++slot) {
            file.seekp(25088 + (root - 1) * 1024 + 13 + (slot - 1) * (keySize + 8) + keySize + 4);
            file.write(reinterpret_cast<const char*>(count), sizeof count);
        }
        ASSERT_TRUE(file.good());
    }
    cursor.OpenCursor();
    cursor.SelectIndex(1);
    cursor.CalcRangeSequenceNumbers();
    ASSERT_GT(cursor.RecordCount(), 0);
    const TKey first = world->Key("k0999", 0, 999);
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"last", [&] { TIndexNavigation::GotoLast(cursor); }},
        {"find the last key", [&] { cursor.FindKey(keys.back().data(), false, false); }},
        {"range",
         [&] {
             TIndexNavigation::SetBeginKey(cursor, keys[50].data());
             TIndexNavigation::SetEndKey(cursor, keys[55].data());
             TIndexNavigation::ActivateRange(cursor);
             cursor.CalcRangeSequenceNumbers();
         }},
        {"insert under the first count", [&] { cursor.Tree().InsertIndexKey(first.data(), 100); }},
    };
    for (const auto& [name, call] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CodeOf(call), VELQOR_INDEXCORRUPT);
    }
}

// --- The shape at its edges ---

TEST(BTreeShapeTest, TheFirstKeyMakesARootLeafAndTheLastLeavesAnEmptyTree) {
    TempFolder folder;
    TreeWorld world(folder.Path(), TreeSettings{"Edges", 8, true, icNone}, 10);
    TDataCursor& cursor = *world.cursor;
    const TKey key = world.Key("abc", 1, 1);
    cursor.Tree().InsertIndexKey(key.data(), 3);
    const int32_t root = TIndexPageAccess::RootPageNumber(cursor);
    TPage* page = nullptr;
    ASSERT_TRUE(TIndexPageAccess::GetIndexPage(cursor, root, page));
    EXPECT_EQ(page->PageType(), ptRootLeaf);
    EXPECT_EQ(page->NumberOfKeys(), 1);
    TIndexPageAccess::PutIndexPage(cursor, page);
    cursor.Tree().DeleteIndexKey(key.data());
    EXPECT_EQ(TIndexPageAccess::RootPageNumber(cursor), 0);
    EXPECT_EQ(TIndexPageAccess::NextFreePageNumber(cursor), root);
    // The freed page is the next one taken.
    cursor.Tree().InsertIndexKey(key.data(), 3);
    EXPECT_EQ(TIndexPageAccess::RootPageNumber(cursor), root);
}

TEST(BTreeShapeTest, ASevenKeyLeafSplitsFourAndThree) {
    TempFolder folder;
    // 1 + 156 + 5 = 162-byte keys: six to a 1024-byte leaf.
    TreeWorld world(folder.Path(), TreeSettings{"Seven", 155, true, icNone}, 10);
    TDataCursor& cursor = *world.cursor;
    for (int32_t i = 0; i < 7; ++i)
        cursor.Tree().InsertIndexKey(world.Key("k" + std::to_string(i), 0, i + 1).data(), i + 1);
    TPage* root = nullptr;
    ASSERT_TRUE(TIndexPageAccess::GetIndexPage(cursor, TIndexPageAccess::RootPageNumber(cursor), root));
    ASSERT_EQ(root->PageType(), ptRoot);
    ASSERT_EQ(root->NumberOfKeys(), 2);
    EXPECT_EQ(root->GetLowerKeyCount(1), 4);
    EXPECT_EQ(root->GetLowerKeyCount(2), 3);
    TIndexPageAccess::PutIndexPage(cursor, root);
    // A key below all others becomes the first key on every level.
    const TKey smallest = world.Key(std::nullopt, 0, 99);
    cursor.Tree().InsertIndexKey(smallest.data(), 9);
    ASSERT_TRUE(TIndexPageAccess::GetIndexPage(cursor, TIndexPageAccess::RootPageNumber(cursor), root));
    EXPECT_EQ(TKey(root->GetKey(1), root->GetKey(1) + cursor.KeySize()), smallest);
    TIndexPageAccess::PutIndexPage(cursor, root);
}

TEST(BTreeShapeTest, KeysAndViolationsOfUniqueIndexes) {
    TempFolder folder;
    TreeWorld world(folder.Path(), TreeSettings{"Unique", 8, true, icNone, false, true}, 10);
    TDataCursor& cursor = *world.cursor;
    const TKey lower = world.Key("abc", 1, 1);
    const TKey upper = world.Key("ABC", 1, 2);
    EXPECT_EQ(cursor.CompareKeys(lower.data(), upper.data(), cursor.KeySize()), 0);
    cursor.Tree().InsertIndexKey(lower.data(), 1);
    EXPECT_TRUE(cursor.Tree().KeyExists(upper.data()));
    try {
        cursor.Tree().Key().RaiseKeyViolation();
        FAIL();
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.ErrorCode, VELQOR_KEYVIOL);
        EXPECT_EQ(e.ErrorIndexName, "ByName");
    }
    cursor.SelectIndex(0);
    EXPECT_EQ(CodeOf([&] { cursor.Tree().Key().RaiseKeyViolation(); }), VELQOR_KEYVIOL);
    cursor.SelectIndex(1);
    // A key not in the index: 8965, and the tree keeps its key.
    EXPECT_EQ(CodeOf([&] { cursor.Tree().DeleteIndexKey(world.Key("abd", 1, 3).data()); }),
              VELQOR_INDEXCORRUPT);
    EXPECT_TRUE(cursor.Tree().KeyExists(lower.data()));
}

TEST(BTreeShapeTest, SeeksAtTheEnds) {
    TempFolder folder;
    TreeWorld world(folder.Path(), TreeSettings{"Ends", 8, false, icNone, true}, 10);
    TDataCursor& cursor = *world.cursor;
    cursor.CalcRangeSequenceNumbers();
    EXPECT_FALSE(cursor.FindKey(world.Key("a", 0, 1).data(), true, false));
    EXPECT_TRUE(cursor.IsBOF() && cursor.IsEOF());
    for (int32_t i = 0; i < 5; ++i)
        cursor.Tree().InsertIndexKey(world.Key("m" + std::to_string(i), 0, i + 1).data(), i + 1);
    const TKey nullKey = world.Key(std::nullopt, 0, 9);
    cursor.Tree().InsertIndexKey(nullKey.data(), 9);
    cursor.CalcRangeSequenceNumbers();
    // Descending: NULL after every value; "m4" first.
    TIndexNavigation::GotoLast(cursor);
    EXPECT_EQ(TKey(cursor.CurrentKey(), cursor.CurrentKey() + cursor.KeySize()), nullKey);
    cursor.GotoFirst();
    EXPECT_EQ(cursor.PhysicalRecordNumber(), 5);
    // Past the last key: on the last with EOF.
    EXPECT_FALSE(cursor.FindKey(world.Key(std::nullopt, 5, 100).data(), true, false));
    EXPECT_TRUE(cursor.IsEOF());
    EXPECT_EQ(cursor.PhysicalRecordNumber(), 9);
    // By number: 0 sets BOF, beyond the last EOF.
    EXPECT_FALSE(TIndexNavigation::GotoSequenceNumber(cursor, 0));
    EXPECT_TRUE(cursor.IsBOF());
    EXPECT_FALSE(TIndexNavigation::GotoSequenceNumber(cursor, 7));
    EXPECT_TRUE(cursor.IsEOF());
    // An exact find ignores the record ID of a non-unique key.
    EXPECT_TRUE(cursor.FindExactKey(world.Key("m2", 0, 12345).data()));
    EXPECT_EQ(cursor.PhysicalRecordNumber(), 3);
    // A range whose begin lies above its end is empty.
    TIndexNavigation::SetBeginKey(cursor, world.Key("a", 0, 0).data());
    TIndexNavigation::SetEndKey(cursor, world.Key("z", 0, 0).data());
    TIndexNavigation::ActivateRange(cursor);
    cursor.CalcRangeSequenceNumbers();
    EXPECT_EQ(TIndexNavigation::BeginSequenceNumber(cursor), 0);
    EXPECT_EQ(TIndexNavigation::EndSequenceNumber(cursor), 0);
}

TEST(BTreeShapeTest, KeyOrderIsTheEvaluatorsOrderForStrings) {
    const std::vector<std::string> texts = {"abc",   "ABC",   "Ábaco", "abacate", "b",   "\xe9tico",
                                            "etico", "Zebra", "zebra", "a b",     "a-b", "ab"};
    for (int32_t locale : {0, 1046}) {
        SCOPED_TRACE(locale);
        TempFolder folder;
        TreeWorld world(folder.Path(), TreeSettings{"Order", 10, true, icNone, false, false, locale}, 1);
        TDataCursor& cursor = *world.cursor;
        // The string field's part of the key: presence byte and 11 bytes.
        const int32_t length = 12;
        for (const std::string& a : texts) {
            for (const std::string& b : texts) {
                const int32_t keys =
                    cursor.CompareKeys(world.Key(a, 0, 1).data(), world.Key(b, 0, 1).data(), length);
                EXPECT_EQ(keys, CompareTextByLocale(locale, a.c_str(), b.c_str(), false, 0)) << a << " " << b;
            }
        }
    }
}

} // namespace
} // namespace velqor
