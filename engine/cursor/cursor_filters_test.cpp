/*
 * Checks TCursorFilters with exact slot numbers, using a table kept in memory and a filter whose
 * rule each test supplies. The table answers the filters' questions about order, range, key scans
 * and records, while the filter keeps its own bitmap and notes which slots it was put to. Tests
 * that attach filters evaluate them first, then combine their bitmaps, and only then read the
 * count or build the sorted keys. Filter and table share the slots by reference, so a test changes
 * a slot first and then tells the filters which record changed.
 */
#include "engine/cursor/cursor_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/cursor/definition_checks.h"
#include "engine/cursor/index_key.h"
#include "engine/cursor/record_layout.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/index_header.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/native_access.h"

namespace velqor {
namespace {

using testing::Field;
using testing::Index;
using TKey = std::array<uint8_t, MaxKeyBufferSize>;

enum : uint16_t { fQty = 1 };
// The slot the index is loaded into, and the order the table reports until a test changes
// Position.
constexpr uint8_t ByQty = 1;

// A table in memory: slot n holds a quantity, or is deleted. Its one index
// (slot 1, unique) orders the slots by quantity.
class TFakeTable final : public IFilterHost {
  public:
    // Record numbers start at 1, so record n is Slots[n - 1].
    struct TSlot {
        int32_t Qty = 0;
        bool Deleted = false;
    };

    // Each step feeds the next: checking the definitions gives the record size, the layout built
    // with it gives the physical field, and that field gives the key size the index is loaded
    // with.
    TFakeTable() {
        context.Engine = &engine;
        context.TableName = "T69_FILTROS";
        std::vector<TFieldDefinition> stored = {Field(fQty, "Qty", dtInteger, 0)};
        const int32_t size = TDefinitionChecks(context).CheckFieldDefinitions(true, stored, false);
        layout.CopyFieldDefinitions(stored, static_cast<uint16_t>(size), false, TFieldOrigins::None);
        const auto keySize =
            static_cast<uint16_t>(TDefinitionChecks::KeyFieldBytes(layout.GetPhysicalFieldDefinition(fQty)));
        key.Load(Index("ByQty", true, {fQty}, keySize), ByQty);
    }

    // Builds the image from the slot at each call, so a changed slot shows in the next record but
    // not in one taken before.
    std::vector<uint8_t> Record(int32_t Number) {
        const TSlot& slot = Slots.at(Number - 1);
        std::vector<uint8_t> record(layout.RecordSize(), 0);
        layout.ClearRecord(record.data());
        uint8_t bytes[4];
        native::Put<int32_t>(bytes, slot.Qty);
        layout.PutField(fQty, record.data(), bytes);
        // Byte 0 is the deleted mark. It is written last, so it follows the slot whatever
        // ClearRecord left there.
        record[0] = slot.Deleted ? 1 : 0;
        return record;
    }
    // Adds a temporary slot, builds its record, and removes it again, so a bound or search key
    // goes through the same layout and key code as a stored record. The push may move the vector's
    // storage, so hold no reference into Slots across this call.
    TKey KeyOfQty(int32_t Qty) {
        Slots.push_back({Qty, false});
        std::vector<uint8_t> record = Record(static_cast<int32_t>(Slots.size()));
        Slots.pop_back();
        TKey out{};
        key.GetKeyValues(record.data(), out.data());
        return out;
    }
    // Both ends belong to the range, because KeyOrder keeps keys equal to either bound.
    void SetRange(int32_t Low, int32_t High) {
        Ranged = true;
        Begin = KeyOfQty(Low);
        End = KeyOfQty(High);
    }

    // --- IFilterHost ---
    int32_t PhysicalRecordsUsed() const override { return static_cast<int32_t>(Slots.size()); }
    // Leaves out deleted slots, which PhysicalRecordsUsed still counts: ten slots with one deleted
    // give 9 here and 10 there.
    int32_t TotalRecordCount() const override {
        return static_cast<int32_t>(
            std::count_if(Slots.begin(), Slots.end(), [](const TSlot& s) { return !s.Deleted; }));
    }
    bool ReadRecord(int32_t RecordNumber, bool /*ReadAhead*/, std::vector<uint8_t>& Out) override {
        // Only reads through the host interface are counted. A test that calls Record itself does
        // not change the number.
        ++RecordsRead;
        Out = Record(RecordNumber);
        return true;
    }
    void ReadUnlockTable() override {}
    uint8_t IndexPos() const override { return Position; }
    TIndexKey& IndexKey() const override { return key; }
    bool RangeInEffect() const override { return Ranged; }
    // Points into the table's own buffer, so the pointer stays good as long as the table does, but
    // SetRange changes what it points to.
    const uint8_t* RangeBeginKey() const override { return Begin.data(); }
    const uint8_t* RangeEndKey() const override { return End.data(); }
    // One index only: every scan must be of it.
    void ScanKeyRange(uint8_t Index, const uint8_t* BeginKey, const uint8_t* EndKey,
                      TDataBitmap& Bitmap) override {
        EXPECT_EQ(Index, ByQty);
        // Cleared first, so that bits of an earlier scan do not survive in a bitmap used again.
        Bitmap.ClearBits();
        for (int32_t n : KeyOrder(BeginKey, EndKey))
            Bitmap.SetBit(n);
    }
    void ScanKeyRange(uint8_t Index, const uint8_t* BeginKey, const uint8_t* EndKey,
                      std::vector<int32_t>& Numbers) override {
        EXPECT_EQ(Index, ByQty);
        // Unlike the bitmap overload, this one keeps the key order of the numbers.
        Numbers = KeyOrder(BeginKey, EndKey);
    }
    int32_t CountKeysInRange(uint8_t Index, const uint8_t* BeginKey, const uint8_t* EndKey) override {
        EXPECT_EQ(Index, ByQty);
        return static_cast<int32_t>(KeyOrder(BeginKey, EndKey).size());
    }
    bool FilterViewPossible() const override { return false; }
    bool NarrowToCondition(TExpToken* /*Token*/, uint8_t* /*Begin*/, uint8_t* /*End*/) override {
        return false;
    }

    // The live slots whose keys lie from BeginKey to EndKey, in key order.
    std::vector<int32_t> KeyOrder(const uint8_t* BeginKey, const uint8_t* EndKey) {
        std::vector<int32_t> numbers;
        // KeyOfQty lengthens Slots only during its own call, so the bound read at each turn is the
        // real slot count.
        for (int32_t n = 1; n <= PhysicalRecordsUsed(); ++n) {
            if (Slots[n - 1].Deleted) continue;
            const TKey k = KeyOfQty(Slots[n - 1].Qty);
            if (key.CompareKeys(k.data(), BeginKey, key.KeySize()) >= 0 &&
                key.CompareKeys(k.data(), EndKey, key.KeySize()) <= 0)
                numbers.push_back(n);
        }
        // The loop collected slot order. With one integer as the whole key, sorting by quantity
        // gives key order.
        std::sort(numbers.begin(), numbers.end(),
                  [&](int32_t a, int32_t b) { return Slots[a - 1].Qty < Slots[b - 1].Qty; });
        return numbers;
    }

    TDataEngine engine;
    TCursorContext context;
    // Members are built in the order declared: the layout needs the context, and the key needs
    // both.
    TRecordLayout layout{context};
    // Mutable because IndexKey() is const in the interface yet hands out a modifiable reference.
    mutable TIndexKey key{layout, context};
    std::vector<TSlot> Slots;
    // After changing this, a test calls UpdateFiltersInEffect, since the filters are not told of
    // the change otherwise.
    uint8_t Position = ByQty;
    bool Ranged = false;
    TKey Begin{};
    TKey End{};
    int32_t RecordsRead = 0;
};

// A filter of the quantity, evaluated by reading the table; it notes the
// candidates it was started from.
class TQtyFilter final : public ICursorFilter {
  public:
    // Keeps a reference to the table, so the table must outlive the filter; the tests declare it
    // first.
    TQtyFilter(TFakeTable& Table, std::function<bool(int32_t)> Passes, bool UseExisting = false)
        : FTable(Table), FPasses(std::move(Passes)), FUseExisting(UseExisting) {}

    bool IsActive() const override { return Active; }
    bool IsCallbackFilter() const override { return false; }
    TDataBitmap& Bitmap() override { return FBitmap; }
    // Under And, the bits already set are the candidates and can only be cleared; otherwise every
    // slot up to SlotCount is tested. Started from the range 3 to 8 (slots 2, 3, 5, 6, 9, 10), a
    // filter for even quantities leaves 5, 9 and 10.
    void Evaluate(int32_t SlotCount, bool UnderAnd) override {
        StartedUnderAnd = UnderAnd;
        Candidates.clear();
        for (int32_t n = 1; n <= SlotCount; ++n) {
            if (UnderAnd && !FBitmap.BitSet(n)) continue;
            Candidates.push_back(n);
            if (Passing(n))
                FBitmap.SetBit(n);
            else
                FBitmap.ClearBit(n);
        }
    }
    // Judges the slot and ignores the buffer, so the slot must be changed before the call. The bit
    // is updated along with the answer, so a later combination sees the new result.
    bool VerifyRecord(int32_t RecordNumber, const uint8_t* /*RecordBuffer*/) override {
        const bool passes = Passing(RecordNumber);
        if (passes)
            FBitmap.SetBit(RecordNumber);
        else
            FBitmap.ClearBit(RecordNumber);
        return passes;
    }
    void DeleteRecord(int32_t RecordNumber) override { FBitmap.ClearBit(RecordNumber); }
    bool UseExistingBitmaps() const override { return FUseExisting; }

    bool Active = true;
    bool StartedUnderAnd = false;
    std::vector<int32_t> Candidates;

  private:
    // The deleted flag is tested first, so the rule is not asked about a deleted slot's quantity.
    bool Passing(int32_t Number) const {
        const TFakeTable::TSlot& slot = FTable.Slots.at(Number - 1);
        return !slot.Deleted && FPasses(slot.Qty);
    }
    TFakeTable& FTable;
    std::function<bool(int32_t)> FPasses;
    bool FUseExisting;
    TDataBitmap FBitmap;
};

// Starting at 0 makes slot 1 the first that can be found. The result is in slot order, not key
// order.
std::vector<int32_t> BitsOf(const TDataBitmap& Bitmap) {
    std::vector<int32_t> bits;
    int32_t n = 0;
    while (Bitmap.NextBitSet(n))
        bits.push_back(n);
    return bits;
}

// The slots of ten records, quantities 10, 3, 7, 1, 8, 5, 2, 9, 6, 4.
void FillTen(TFakeTable& Table) {
    // The quantities are scrambled so that slot order and key order differ: by key the slots begin
    // 4, 7, 2, 10.
    for (int32_t qty : {10, 3, 7, 1, 8, 5, 2, 9, 6, 4})
        Table.Slots.push_back({qty, false});
}

// Every filter narrows the view: the bit set navigation follows is the
// range's and the active filters' together, counted without deleted slots.
TEST(CursorFiltersTest, CombinesRangeAndActiveFiltersByAnd) {
    struct TCase {
        const char* What;
        bool Range; // quantities 3 to 8
        bool SecondActive;
        bool SecondUsesFirst; // the second starts from the first's results
        int32_t DeletedSlot;  // 0: none
        std::vector<int32_t> Expected;
    };
    const auto even = [](int32_t q) { return q % 2 == 0; };
    const auto aboveFour = [](int32_t q) { return q > 4; };
    // Even quantities lie in slots 1, 5, 7, 9 and 10. Above four keeps 1, 5 and 9 (10, 8, 6), the
    // range then drops slot 1, and deleting slot 5 leaves 1 and 9.
    const TCase cases[] = {
        {"both filters", false, true, false, 0, {1, 5, 9}},
        {"the second starting from the first", false, true, true, 0, {1, 5, 9}},
        {"an inactive filter does not narrow", false, false, false, 0, {1, 5, 7, 9, 10}},
        {"the range narrows too", true, true, false, 0, {5, 9}},
        {"a deleted record passes nothing", false, true, false, 5, {1, 9}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TFakeTable table;
        FillTen(table);
        if (c.DeletedSlot != 0) table.Slots[c.DeletedSlot - 1].Deleted = true;
        if (c.Range) table.SetRange(3, 8);
        TCursorFilters filters(table, table.context);
        TQtyFilter first(table, even);
        TQtyFilter second(table, aboveFour, c.SecondUsesFirst);
        second.Active = c.SecondActive;
        filters.AttachFilter(first);
        filters.AttachFilter(second);
        ASSERT_TRUE(filters.FiltersInEffect());

        filters.EvaluateAllFilters();
        filters.CombineFilterBitmaps();

        EXPECT_EQ(BitsOf(filters.FilterBitmap()), c.Expected);
        EXPECT_EQ(filters.FilterRecordCount(), static_cast<int32_t>(c.Expected.size()));
        if (c.SecondUsesFirst) {
            // Only the first's survivors were put to the second.
            EXPECT_TRUE(second.StartedUnderAnd);
            // Compared with the first filter's own bitmap, so combining must leave that one as
            // evaluated: slots 1, 5, 7, 9, 10.
            EXPECT_EQ(second.Candidates, BitsOf(first.Bitmap()));
        }
        if (c.Range) {
            EXPECT_TRUE(first.StartedUnderAnd);
            // Quantities 3, 7, 8, 5, 6 and 4: the range's records, in slot order because Evaluate
            // walks the slots.
            EXPECT_EQ(first.Candidates, (std::vector<int32_t>{2, 3, 5, 6, 9, 10}));
        }
    }
}

// The bits follow the cursor's own changes of a record and its deletion.
TEST(CursorFiltersTest, BitsFollowChangedAndDeletedRecords) {
    TFakeTable table;
    FillTen(table);
    TCursorFilters filters(table, table.context);
    TQtyFilter even(table, [](int32_t q) { return q % 2 == 0; });
    filters.AttachFilter(even);
    filters.EvaluateAllFilters();
    filters.CombineFilterBitmaps();
    ASSERT_EQ(filters.FilterRecordCount(), 5);

    // Slot 2 (3) becomes 12 and passes; slot 1 (10) becomes 11 and fails.
    table.Slots[1].Qty = 12;
    EXPECT_TRUE(filters.VerifyRangeAndFilters(2, table.Record(2).data()));
    table.Slots[0].Qty = 11;
    filters.UpdateRangeAndFilterBits(1, table.Record(1).data());
    filters.CombineFilterBitmaps();
    // Before the changes the set was 1, 5, 7, 9, 10. Slot 2 joined and slot 1 left, so the count
    // is still five.
    EXPECT_EQ(BitsOf(filters.FilterBitmap()), (std::vector<int32_t>{2, 5, 7, 9, 10}));

    table.Slots[4].Deleted = true;
    // Quantity 8 is still even; the record fails only because it is deleted.
    EXPECT_FALSE(filters.VerifyRangeAndFilters(5, table.Record(5).data()));
    filters.CombineFilterBitmaps();
    EXPECT_EQ(filters.FilterRecordCount(), 4);
    // The count drops at once, without a new combination. The table's slot 7 is not marked
    // deleted, so the combination below also shows that the filter's own bit was cleared.
    filters.DeleteRangeAndFilterBits(7);
    EXPECT_EQ(filters.FilterRecordCount(), 3);
    filters.CombineFilterBitmaps();
    EXPECT_EQ(BitsOf(filters.FilterBitmap()), (std::vector<int32_t>{2, 9, 10}));
}

// When few records pass, their keys are kept sorted for navigation by key
// position; the list follows changes and keeps the position on its entry.
TEST(CursorFiltersTest, KeepsTheKeysOfFewVisibleRecordsInKeyOrder) {
    TFakeTable table;
    FillTen(table);
    table.engine.SetFilterIndexThreshhold(40);
    TCursorFilters filters(table, table.context);
    TQtyFilter chosen(table, [](int32_t q) { return q == 9 || q == 2 || q == 5; });
    filters.AttachFilter(chosen);
    filters.EvaluateAllFilters();
    filters.CombineFilterBitmaps();
    filters.BuildFilterKeys();
    // The entries are 2, 5 and 9, from slots 7, 6 and 8.
    ASSERT_EQ(filters.FilterKeyCount(), 3);
    EXPECT_TRUE(filters.FilterKeysServe(ByQty));
    // Keys sorted for one index say nothing about the order of another.
    EXPECT_FALSE(filters.FilterKeysServe(2));

    struct TFind {
        int32_t Qty;
        bool Found;
        int32_t Position;
    };
    // For a missing key the position is where it would be inserted: 6 falls before 9 at entry 2,
    // and 10 goes past the end at 3.
    for (const TFind& f : {TFind{2, true, 0}, TFind{5, true, 1}, TFind{9, true, 2}, TFind{1, false, 0},
                           TFind{6, false, 2}, TFind{10, false, 3}}) {
        int32_t position = -1;
        EXPECT_EQ(filters.FindFilterKey(table.KeyOfQty(f.Qty).data(), position), f.Found) << f.Qty;
        EXPECT_EQ(position, f.Position) << f.Qty;
    }

    // Standing on 9 (entry 2): 2 leaves the list, 9 moves to entry 1.
    filters.SetFilterKeyPos(2);
    // Taken before the slot changes, because the old image is what leads to the entry for 2.
    const std::vector<uint8_t> old = table.Record(7);
    table.Slots[6].Qty = 3;
    filters.UpdateRangeAndFilterBits(7, table.Record(7).data());
    filters.CombineFilterBitmaps();
    filters.UpdateFilterKey(7, table.Record(7).data(), old.data());
    EXPECT_EQ(filters.FilterKeyCount(), 2);
    EXPECT_EQ(filters.FilterKeyPos(), 1);
    int32_t position = -1;
    EXPECT_TRUE(filters.FindFilterKey(table.KeyOfQty(9).data(), position));
    EXPECT_EQ(position, 1);

    // Above the threshold no keys are kept.
    table.engine.SetFilterIndexThreshhold(10);
    filters.BuildFilterKeys();
    EXPECT_EQ(filters.FilterKeyCount(), 0);
}

// A table without records: nothing to evaluate, nothing visible, and no
// record is read.
TEST(CursorFiltersTest, EmptyTableShowsNothing) {
    TFakeTable table;
    table.engine.SetFilterIndexThreshhold(100);
    TCursorFilters filters(table, table.context);
    TQtyFilter all(table, [](int32_t) { return true; });
    filters.AttachFilter(all);
    filters.EvaluateAllFilters();
    filters.CombineFilterBitmaps();
    filters.BuildFilterKeys();
    EXPECT_TRUE(all.Candidates.empty());
    EXPECT_EQ(filters.FilterRecordCount(), 0);
    EXPECT_EQ(filters.FilterKeyCount(), 0);
    // The filter would throw here, since Passing looks up a slot in an empty vector, so the record
    // number must be turned down before any filter is asked.
    EXPECT_FALSE(filters.VerifyRangeAndFilters(1, nullptr));
    filters.DeleteRangeAndFilterBits(1);
    // Deleting the bits of a record that was not visible must not take the count below zero.
    EXPECT_EQ(filters.FilterRecordCount(), 0);
    EXPECT_EQ(table.RecordsRead, 0);
}

// Physical order navigates through the bit set even without filters: every
// slot, the count the table's.
TEST(CursorFiltersTest, PhysicalOrderWithoutFiltersSeesEverySlot) {
    TFakeTable table;
    FillTen(table);
    table.Slots[3].Deleted = true;
    table.Position = TCursorFilters::PhysicalIndexPos;
    TCursorFilters filters(table, table.context);
    filters.UpdateFiltersInEffect();
    ASSERT_TRUE(filters.FiltersInEffect());
    filters.CombineFilterBitmaps();
    // The deleted slot 4 keeps its bit, while the count comes from the table and leaves it out:
    // ten bits, nine records.
    EXPECT_EQ(filters.FilterBitmap().TotalBitsSet(), 10);
    EXPECT_EQ(filters.FilterRecordCount(), 9);

    table.Position = ByQty;
    filters.UpdateFiltersInEffect();
    // Back in index order with neither range nor filter, nothing is left that needs the bit set.
    EXPECT_FALSE(filters.FiltersInEffect());
}

} // namespace
} // namespace velqor
