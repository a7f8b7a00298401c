// The counted B-tree against a reference model: random inserts and deletes
// over many index settings, checked after every batch through the repair
// check, the leaf chain, sequence numbers, ranges and range scans.
//
// VELQOR_BTREE_SEEDS and VELQOR_BTREE_OPS set how much runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/index_bulk_load.h"
#include "engine/cursor/index_navigation.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/key_runs.h"
#include "engine/cursor/table_checks.h"
#include "engine/cursor/table_sizes.h"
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

// The reference: keys in the index's order with their record numbers.
class Model {
  public:
    // The model compares through the cursor, so that both sort alike under any setting. The cursor
    // is held by reference and must outlive the model.
    explicit Model(TDataCursor& Cursor) : FCursor(Cursor) {}

    // Index of the first key not below Key, or Size() when there is none. The binary search relies
    // on FEntries being sorted. With keys 10, 20 and 30, Key 20 gives 1, 25 gives 2 and 35 gives
    // 3.
    size_t LowerBound(const TKey& Key) const {
        return static_cast<size_t>(std::partition_point(FEntries.begin(), FEntries.end(),
                                                        [&](const auto& e) {
                                                            return FCursor.CompareKeys(e.first.data(),
                                                                                       Key.data(),
                                                                                       FCursor.KeySize()) < 0;
                                                        }) -
                                   FEntries.begin());
    }
    // Index of the last key not above Key, -1 when none.
    int64_t Floor(const TKey& Key) const {
        // Counts the keys up to and including Key, then takes one off. With keys 10, 20 and 30,
        // Key 25 gives 1 and Key 5 gives -1.
        return std::partition_point(FEntries.begin(), FEntries.end(),
                                    [&](const auto& e) {
                                        return FCursor.CompareKeys(e.first.data(), Key.data(),
                                                                   FCursor.KeySize()) <= 0;
                                    }) -
               FEntries.begin() - 1;
    }
    bool Contains(const TKey& Key) const {
        const size_t at = LowerBound(Key);
        // LowerBound may return Size(), so the index is tested before the entry is read.
        return at < FEntries.size() &&
               FCursor.CompareKeys(FEntries[at].first.data(), Key.data(), FCursor.KeySize()) == 0;
    }
    // Keeps the order by inserting at the lower bound. It does not refuse an equal key; the tests
    // ask Contains first.
    void Insert(const TKey& Key, int32_t Number) {
        FEntries.insert(FEntries.begin() + static_cast<ptrdiff_t>(LowerBound(Key)), {Key, Number});
    }
    void Erase(size_t At) { FEntries.erase(FEntries.begin() + static_cast<ptrdiff_t>(At)); }
    size_t Size() const { return FEntries.size(); }
    const std::pair<TKey, int32_t>& operator[](size_t i) const { return FEntries[i]; }
    const std::vector<std::pair<TKey, int32_t>>& Entries() const { return FEntries; }

  private:
    TDataCursor& FCursor;
    std::vector<std::pair<TKey, int32_t>> FEntries;
};

// Record numbers are drawn from 1 to this value, and the worlds that take such keys have at least
// as many slots.
constexpr int32_t kSlots = 500;

// Random field values with shared prefixes, cases, accents and NULLs.
class KeyMaker {
  public:
    // The seed fixes the sequence of draws, so a failing run can be repeated.
    KeyMaker(TreeWorld& World, uint16_t TextLength, uint32_t Seed)
        : FWorld(World), FLength(TextLength), FRandom(Seed) {}

    TKey Next() {
        std::optional<std::string> text;
        // One key in eight has a NULL text.
        if (Pick(8) != 0) {
            // With a length of 8 the prefix is 0 to 5 characters and the tail adds 1 or 2, so
            // texts of up to 7 characters come out. Long shared prefixes make keys differ only
            // near their end.
            const int32_t prefix =
                static_cast<int32_t>(Pick(static_cast<uint32_t>(std::max(1, FLength - 2))));
            std::string value(static_cast<size_t>(prefix), 'p');
            static const char letters[] = {'a', 'A', 'b', 'B', 'c', '\xe9', 'e', 'z'};
            const uint32_t tail = 1 + Pick(2);
            for (uint32_t i = 0; i < tail; ++i)
                value.push_back(letters[Pick(sizeof letters)]);
            // Matters only for lengths below 2, where even an empty prefix with a tail of two is
            // too long.
            value.resize(std::min<size_t>(value.size(), FLength));
            text = value;
        }
        // The number ranges from -5 to 14, and the ID goes up with each call, so two keys with the
        // same text and number still get different IDs.
        return FWorld.Key(text, static_cast<int32_t>(Pick(20)) - 5, ++FID);
    }
    // Yields 0 to Below - 1. Below must be at least 1, since 0 would wrap round to the largest
    // value; callers with a model test its size first.
    uint32_t Pick(uint32_t Below) { return std::uniform_int_distribution<uint32_t>(0, Below - 1)(FRandom); }

  private:
    TreeWorld& FWorld;
    int32_t FLength;
    std::mt19937 FRandom;
    int32_t FID = 0;
};

// Copies the bytes, so the result can be compared after the cursor has moved on.
TKey CurrentKeyOf(TDataCursor& Cursor) {
    return TKey(Cursor.CurrentKey(), Cursor.CurrentKey() + Cursor.KeySize());
}

// The whole tree against the model.
void CheckTree(TreeWorld& World, const Model& Model, KeyMaker& Keys) {
    // A failed ASSERT only leaves this function, so the tests call it inside
    // ASSERT_NO_FATAL_FAILURE to stop as well. It ends with the range cleared, ready for further
    // changes to the tree.
    TDataCursor& cursor = *World.cursor;
    const auto contents = World.Contents();
    ASSERT_EQ(contents, Model.Entries());
    const int32_t root = TIndexPageAccess::RootPageNumber(cursor);
    // An emptied tree must give up its root page, not keep an empty one.
    ASSERT_EQ(root == 0, Model.Size() == 0);
    if (root != 0) {
        ASSERT_TRUE(TTableChecks::VerifyIndexPage(cursor, root, nullptr, static_cast<int32_t>(Model.Size())));
    }
    cursor.CalcRangeSequenceNumbers();

    // Every key's sequence number is its rank, both ways of reaching it.
    for (size_t i = 0; i < Model.Size(); i += 1 + Model.Size() / 40) {
        // The keys are sampled: with 240 of them the step is 7 and 35 are tried. Ranks count from
        // 1 while the model counts from 0, hence i + 1.
        ASSERT_TRUE(cursor.FindKey(Model[i].first.data(), false, false)) << i;
        ASSERT_EQ(TIndexTrees::SequenceNumber(cursor), static_cast<int32_t>(i + 1));
        ASSERT_EQ(cursor.PhysicalRecordNumber(), Model[i].second);
        ASSERT_TRUE(TIndexNavigation::GotoSequenceNumber(cursor, static_cast<int32_t>(i + 1))) << i;
        ASSERT_EQ(CurrentKeyOf(cursor), Model[i].first);
        ASSERT_TRUE(TTableChecks::VerifyKey(cursor, Model[i].first.data(), Model[i].second));
    }

    // Walks both ways.
    if (Model.Size() > 0) {
        cursor.GotoFirst();
        size_t i = 0;
        for (;; ++i) {
            // Stops a walk that yields more keys than the model holds before Model[i] reads past
            // its end.
            ASSERT_LT(i, Model.Size());
            ASSERT_EQ(CurrentKeyOf(cursor), Model[i].first);
            ASSERT_EQ(cursor.RecordNumber(), static_cast<int32_t>(i + 1));
            cursor.MoveBy(1);
            // EOF is tested after the move and before i goes up, so i still names the last key
            // when the loop ends, and i + 1 is the number of keys seen.
            if (cursor.IsEOF()) break;
        }
        ASSERT_EQ(i + 1, Model.Size());
        TIndexNavigation::GotoLast(cursor);
        // With five keys the cursor goes back two from index 4 and must stand on index 2.
        cursor.MoveBy(-static_cast<int32_t>(Model.Size() / 2));
        ASSERT_EQ(CurrentKeyOf(cursor), Model[Model.Size() - 1 - Model.Size() / 2].first);
    }

    // Ranges between random bounds.
    for (int32_t r = 0; r < 6; ++r) {
        // About half the bounds are keys in the tree and the rest are mostly new ones, so ranges
        // begin and end both on keys and between them.
        TKey begin =
            Model.Size() > 0 && Keys.Pick(2) == 0 ? Model[Keys.Pick(Model.Size())].first : Keys.Next();
        TKey end = Model.Size() > 0 && Keys.Pick(2) == 0 ? Model[Keys.Pick(Model.Size())].first : Keys.Next();
        // The sixth round keeps its bounds as drawn, so a range whose begin lies above its end can
        // come up as well. It must count 0.
        if (r < 5 && cursor.CompareKeys(begin.data(), end.data(), cursor.KeySize()) > 0)
            std::swap(begin, end);
        // For lo 2 and hi 4 the range holds 3 keys. When no key lies between the bounds, hi is lo
        // - 1 and the count is 0.
        const int64_t lo = static_cast<int64_t>(Model.LowerBound(begin));
        const int64_t hi = Model.Floor(end);
        const bool ordered = cursor.CompareKeys(begin.data(), end.data(), cursor.KeySize()) <= 0;
        const int64_t count = ordered ? std::max<int64_t>(0, hi - lo + 1) : 0;
        // Both bounds are set before the range is activated, and the range counts are worked out
        // before RecordCount is compared.
        TIndexNavigation::SetBeginKey(cursor, begin.data());
        TIndexNavigation::SetEndKey(cursor, end.data());
        TIndexNavigation::ActivateRange(cursor);
        cursor.CalcRangeSequenceNumbers();
        ASSERT_EQ(cursor.RecordCount(), count);
        TDataBitmap bitmap;
        TIndexNavigation::ScanKeyRange(cursor, begin.data(), end.data(), bitmap);
        // A set, because different keys may carry the same record number. The bitmap then has
        // fewer bits than the range has keys.
        std::set<int32_t> expected;
        for (int64_t i = lo; ordered && i <= hi; ++i)
            expected.insert(Model[static_cast<size_t>(i)].second);
        ASSERT_EQ(bitmap.TotalBitsSet(), static_cast<int32_t>(expected.size()));
        for (int32_t number : expected)
            ASSERT_TRUE(bitmap.BitSet(number));
        if (count > 0) {
            // Sequence numbers still count from the start of the tree, while RecordNumber, checked
            // below, counts from the start of the range.
            ASSERT_EQ(TIndexNavigation::BeginSequenceNumber(cursor), lo + 1);
            ASSERT_EQ(TIndexNavigation::EndSequenceNumber(cursor), hi + 1);
            cursor.GotoFirst();
            ASSERT_EQ(CurrentKeyOf(cursor), Model[static_cast<size_t>(lo)].first);
            TIndexNavigation::GotoLast(cursor);
            ASSERT_EQ(CurrentKeyOf(cursor), Model[static_cast<size_t>(hi)].first);
            ASSERT_EQ(cursor.RecordNumber(), count);
            // A near seek before the range lands on its first key.
            cursor.FindKey(World.Key(std::nullopt, -100, 0).data(), true, false);
            // In a descending index this low key need not sort before begin, so the landing place
            // is checked only when it does.
            if (cursor.CompareKeys(World.Key(std::nullopt, -100, 0).data(), begin.data(), cursor.KeySize()) <
                0) {
                ASSERT_EQ(CurrentKeyOf(cursor), Model[static_cast<size_t>(lo)].first);
            }
        }
        // Without this the next round, or the caller's next check, would see only the keys of this
        // range.
        TIndexNavigation::ClearRange(cursor);
        cursor.CalcRangeSequenceNumbers();
    }
}

class BTreeModelTest : public ::testing::TestWithParam<TreeSettings> {};

TEST_P(BTreeModelTest, RandomInsertsAndDeletesKeepTheTreeEqualToTheModel) {
    const TreeSettings& settings = GetParam();
    const int32_t seeds = EnvCount("VELQOR_BTREE_SEEDS", 2);
    const int32_t ops = EnvCount("VELQOR_BTREE_OPS", 240);
    for (int32_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TempFolder folder;
        // An index holds no more keys than its table has records.
        TreeWorld world(folder.Path(), settings, std::max(kSlots, ops));
        TDataCursor& cursor = *world.cursor;
        Model model(cursor);
        KeyMaker keys(world, settings.TextLength, static_cast<uint32_t>(seed));
        int32_t depth = 0;
        // With 240 operations there are eight batches of 30, each followed by a full check. The
        // lower limit of 1 keeps the outer loop moving when there are fewer than 8 operations.
        const int32_t batch = std::max(1, ops / 8);
        for (int32_t done = 0; done < ops; done += batch) {
            // Grow for the first half, shrink to nothing at the end.
            const bool growing = done < ops / 2;
            for (int32_t i = 0; i < batch; ++i) {
                // An empty model forces an insert, as there is nothing to delete and Pick can't
                // take 0. Otherwise 8 draws in 10 insert while growing, and 2 in 10 while
                // shrinking.
                const bool insert = model.Size() == 0 || keys.Pick(10) < (growing ? 8u : 2u);
                if (insert) {
                    const TKey key = keys.Next();
                    const bool duplicate = model.Contains(key);
                    // Asked before each insert, so KeyExists is tried on new keys and on repeated
                    // ones. A repeated key uses up its turn without a change.
                    ASSERT_EQ(cursor.Tree().KeyExists(key.data()), duplicate);
                    if (duplicate) continue;
                    const int32_t number = 1 + static_cast<int32_t>(keys.Pick(kSlots));
                    cursor.Tree().InsertIndexKey(key.data(), number);
                    model.Insert(key, number);
                } else {
                    const size_t at = keys.Pick(static_cast<uint32_t>(model.Size()));
                    // The tree goes first: the key bytes belong to the model entry that Erase
                    // removes.
                    cursor.Tree().DeleteIndexKey(model[at].first.data());
                    model.Erase(at);
                }
            }
            depth = std::max(depth, world.Depth());
            ASSERT_NO_FATAL_FAILURE(CheckTree(world, model, keys));
        }
        // Takes the middle key each time, so the tree shrinks from the inside and not just at one
        // end.
        while (model.Size() > 0) {
            cursor.Tree().DeleteIndexKey(model[model.Size() / 2].first.data());
            model.Erase(model.Size() / 2);
        }
        // Here the model is empty, so this checks that no root page and no keys remain.
        ASSERT_NO_FATAL_FAILURE(CheckTree(world, model, keys));
        // Long keys leave room for few on a page, so this many operations must build at least five
        // levels. A shallower tree would mean the deep splits and merges went untried.
        if (settings.TextLength >= 300 && ops >= 200) {
            EXPECT_GE(depth, 5);
        }
    }
}

// A tree written bottom-up holds and answers exactly what the same keys
// inserted one by one do, and takes inserts and deletes afterwards. Sizes
// sit around the leaf and inner page capacities; VELQOR_BULK_LOAD_SIZES adds
// random sizes.
TEST_P(BTreeModelTest, ABulkLoadedTreeAnswersAsTheInsertedOne) {
    const TreeSettings& settings = GetParam();
    int32_t leafKeys = 0;
    int32_t innerKeys = 0;
    {
        // This world serves only to ask a page for its capacities. They depend on the page type,
        // so the type is set before each question.
        TempFolder folder;
        TreeWorld world(folder.Path(), settings, 1);
        auto page = TIndexPageAccess::CreateIndexPage(*world.cursor);
        page->Initialize(world.cursor->IndexPos());
        page->SetPageType(ptLeaf);
        leafKeys = page->MaximumKeys();
        page->SetPageType(ptInner);
        innerKeys = page->MaximumKeys();
    }
    const int32_t most = 4000;
    std::vector<int32_t> sizes = {0, 1, 2, 3, leafKeys - 1, leafKeys, leafKeys + 1, 2 * leafKeys + 1};
    // One key under, at and over each capacity. If a leaf held 10 keys and an inner page 20, this
    // would add 199 to 201, 209 to 211, and 3999, 4000 and 4000 again, the last cut to the limit.
    for (int32_t pages : {innerKeys, innerKeys + 1, innerKeys * innerKeys})
        for (int32_t delta : {-1, 0, 1})
            sizes.push_back(std::min(most, leafKeys * pages + delta));
    // A fixed seed, so the extra sizes stay the same from run to run.
    std::mt19937 random(7);
    for (int32_t i = EnvCount("VELQOR_BULK_LOAD_SIZES", 2); i > 0; --i)
        sizes.push_back(std::uniform_int_distribution<int32_t>(1, most)(random));
    for (int32_t size : sizes) {
        if (size < 0) continue;
        SCOPED_TRACE("keys " + std::to_string(size));
        TempFolder insertedFolder;
        TempFolder loadedFolder;
        // As in a table, no more keys than record slots: counts above the
        // slots are damage. The 60 changes below may add as many keys.
        const int32_t slots = std::max(kSlots, size + 60);
        TreeWorld inserted(insertedFolder.Path(), settings, slots);
        TreeWorld loaded(loadedFolder.Path(), settings, slots);
        // The model sorts with the inserted tree's cursor but is also held against the loaded
        // tree. That works because both worlds have the same settings.
        Model model(*inserted.cursor);
        KeyMaker keys(inserted, settings.TextLength, static_cast<uint32_t>(size + 1));
        // Unique indexes see repeated keys, which stay out as duplicates.
        for (int32_t tries = 0; static_cast<int32_t>(model.Size()) < size && tries < 4 * size + 10; ++tries) {
            // Short unique keys can run out of new values, so the number of tries is limited and
            // the model may end up with fewer keys than size.
            const TKey key = keys.Next();
            if (model.Contains(key)) continue;
            const int32_t number = 1 + static_cast<int32_t>(keys.Pick(kSlots));
            inserted.cursor->Tree().InsertIndexKey(key.data(), number);
            model.Insert(key, number);
        }
        {
            // The model hands over its keys in index order, as the load needs them. The block ends
            // the loader's life before the tree is checked.
            TIndexBulkLoad load(loaded.cursor->Tree());
            for (const auto& [key, number] : model.Entries()) {
                // The loader must tell a new key from the last one added, and know it as the last
                // once it is in.
                ASSERT_FALSE(load.LastKeyEquals(key.data()));
                load.Add(key.data(), number);
                ASSERT_TRUE(load.LastKeyEquals(key.data()));
            }
            // A key out of order or repeated is refused.
            if (model.Size() > 0) {
                // With a single key this repeats it; with more, the first key comes after later
                // ones. The checks after Finish also show that the refused key left no trace.
                EXPECT_EQ(CodeOf([&] { load.Add(model[0].first.data(), 1); }), VELQOR_INDEXCORRUPT);
            }
            load.Finish();
        }
        ASSERT_NO_FATAL_FAILURE(CheckTree(loaded, model, keys));
        ASSERT_NO_FATAL_FAILURE(CheckTree(inserted, model, keys));
        // Loading bottom-up may not cost more levels or pages than inserting one by one.
        EXPECT_LE(loaded.Depth(), inserted.Depth());
        EXPECT_LE(TTableSizes::PhysicalPagesUsed(*loaded.cursor),
                  TTableSizes::PhysicalPagesUsed(*inserted.cursor));
        // No page left over on the free chain.
        EXPECT_EQ(TIndexPageAccess::NextFreePageNumber(*loaded.cursor),
                  TTableSizes::PhysicalPagesUsed(*loaded.cursor) + 1);

        // Changes afterwards keep it equal to the model.
        for (int32_t i = 0; i < 60; ++i) {
            // Only the loaded tree changes from here on. The inserted one stays as it was, though
            // its cursor still does the comparing for the model.
            if (model.Size() > 0 && keys.Pick(2) == 0) {
                const size_t at = keys.Pick(static_cast<uint32_t>(model.Size()));
                loaded.cursor->Tree().DeleteIndexKey(model[at].first.data());
                model.Erase(at);
            } else {
                const TKey key = keys.Next();
                if (model.Contains(key)) continue;
                // Each added key points at record 1, which is allowed since only keys have to
                // differ.
                loaded.cursor->Tree().InsertIndexKey(key.data(), 1);
                model.Insert(key, 1);
            }
        }
        ASSERT_NO_FATAL_FAILURE(CheckTree(loaded, model, keys));
    }
}

// Keys gathered over several runs come back as a stable sort gives them:
// in the index's order (descending, case-insensitive and locale keys
// included), equal keys in the order they came, and a stop ends the walk.
TEST_P(BTreeModelTest, KeyRunsSpilledToAFileMergeIntoTheStableSortedOrder) {
    const TreeSettings& settings = GetParam();
    TempFolder folder;
    TreeWorld world(folder.Path(), settings, kSlots);
    KeyMaker keys(world, settings.TextLength, 11);
    const int32_t count = 4500; // a batch holds 1024: five runs
    // About a quarter of the keys repeat an earlier one. Slots rise in the order of adding, so
    // among equal keys the slots show whether that order survived.
    std::vector<std::pair<TKey, int32_t>> added;
    for (int32_t slot = 1; slot <= count; ++slot)
        added.emplace_back(
            added.size() > 0 && keys.Pick(4) == 0 ? added[keys.Pick(added.size())].first : keys.Next(), slot);
    std::vector<std::pair<TKey, int32_t>> expected = added;
    TDataCursor& cursor = *world.cursor;
    std::stable_sort(expected.begin(), expected.end(), [&](const auto& A, const auto& B) {
        return cursor.CompareKeys(A.first.data(), B.first.data(), cursor.KeySize()) < 0;
    });
    // The first pass drains everything. The second stops at 1500, beyond what one batch of 1024
    // holds.
    for (const size_t stopAfter : {expected.size(), size_t{1500}}) {
        TKeyRuns runs(cursor, 1);
        for (const auto& [key, slot] : added)
            runs.Add(key.data(), slot);
        std::vector<std::pair<TKey, int32_t>> drained;
        runs.Drain([&](const uint8_t* Key, int32_t Slot) {
            drained.emplace_back(TKey(Key, Key + cursor.KeySize()), Slot);
            // The key is stored before the answer is given, so the one that ends the walk is
            // counted and exactly stopAfter keys arrive.
            return drained.size() < stopAfter;
        });
        ASSERT_EQ(drained.size(), stopAfter);
        // Compares keys together with slots, and only as many as were drained, so a stopped walk
        // must match the beginning of the sorted order.
        EXPECT_TRUE(std::equal(drained.begin(), drained.end(), expected.begin()));
    }
}

// Each row runs all three tests above. The row's name becomes part of the test name, so it must be
// unique and made of letters, digits or underscores. Only the two rows of length 330 reach the
// check for five levels.
INSTANTIATE_TEST_SUITE_P(
    Settings, BTreeModelTest,
    ::testing::Values(TreeSettings{"UniqueShort", 8, true, icNone},
                      TreeSettings{"DuplicateBytes", 8, false, icDuplicateByte},
                      TreeSettings{"TrailingBytesDescending", 20, false, icTrailingByte, true},
                      TreeSettings{"FullCaseInsensitive", 12, true, icFull, false, true},
                      TreeSettings{"MiddleKeysFull", 100, false, icFull},
                      TreeSettings{"LargestKeysNonUnique", 330, false, icNone},
                      TreeSettings{"LargestKeysUniqueFull", 330, true, icFull},
                      TreeSettings{"Locale1046", 10, false, icFull, false, false, 1046},
                      TreeSettings{"Locale1046DescendingCase", 10, true, icDuplicateByte, true, true, 1046},
                      TreeSettings{"BigPages", 12, false, icFull, false, false, 0, 4096}),
    [](const ::testing::TestParamInfo<TreeSettings>& Info) { return Info.param.Name; });

} // namespace
} // namespace velqor
