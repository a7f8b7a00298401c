#pragma once
// TCursorFilters: the filters of one cursor and what navigation follows of
// them: the list of filters, the combined bit set of the visible record
// slots with their count, the sorted keys kept when few records pass, and
// the filter view (a key range of the cursor's own index that answers the
// filters without bit sets). The bits follow the records the cursor itself
// reads, changes and deletes.
//
// It reaches its cursor through IFilterHost: the record slots, the index
// navigated with its range, and the key-range scans of an index.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cursor/cursor_context.h"
#include "engine/cursor/cursor_filter.h"
#include "engine/cursor/cursor_limits.h"
#include "engine/support/data_bitmap.h"

namespace velqor {

class TExpToken;
class TIndexKey;
struct TFilterState;

// What the filters ask of the cursor that holds them.
class IFilterHost {
  public:
    virtual ~IFilterHost() = default;
    // Record slots in use: bit n of every bit set stands for slot n.
    virtual int32_t PhysicalRecordsUsed() const = 0;
    // Records of the table, the deleted ones left out.
    virtual int32_t TotalRecordCount() const = 0;
    // A copy of slot RecordNumber's record, its first byte the status (0:
    // live); false when it cannot be read. ReadAhead: the reads go on
    // forwards. The reads end with ReadUnlockTable.
    virtual bool ReadRecord(int32_t RecordNumber, bool ReadAhead, std::vector<uint8_t>& Record) = 0;
    virtual void ReadUnlockTable() = 0;
    // The index navigated (255 physical order, 128 none) and its key.
    virtual uint8_t IndexPos() const = 0;
    virtual TIndexKey& IndexKey() const = 0;
    // The cursor's key range on that index (MaxKeyBufferSize bytes each).
    virtual bool RangeInEffect() const = 0;
    virtual const uint8_t* RangeBeginKey() const = 0;
    virtual const uint8_t* RangeEndKey() const = 0;
    // Keys of the B-tree index at IndexPos from BeginKey to EndKey: their
    // record-number bits set, their record numbers in key order, or their
    // count. The cursor stays on its index and position.
    virtual void ScanKeyRange(uint8_t IndexPos, const uint8_t* BeginKey, const uint8_t* EndKey,
                              TDataBitmap& Bitmap) = 0;
    virtual void ScanKeyRange(uint8_t IndexPos, const uint8_t* BeginKey, const uint8_t* EndKey,
                              std::vector<int32_t>& Numbers) = 0;
    virtual int32_t CountKeysInRange(uint8_t IndexPos, const uint8_t* BeginKey, const uint8_t* EndKey) = 0;
    // Whether a filter view may stand on the index: a local, open table and
    // a B-tree index with key statistics.
    virtual bool FilterViewPossible() const = 0;
    // Narrows Begin..End by a condition that a key range of that index
    // answers exactly; false when none does.
    virtual bool NarrowToCondition(TExpToken* Token, uint8_t* Begin, uint8_t* End) = 0;
};

class TCursorFilters {
  public:
    static constexpr uint8_t NoIndexPos = 128;
    static constexpr uint8_t PhysicalIndexPos = 255;

    // The active filters answered by one key range of the index IndexPos
    // (narrowed by the cursor's range): navigation keeps to Begin..End and
    // no bit set is built. Checked: some conditions are not answered by
    // the range; Passing holds the sorted slots of the range's records that
    // pass every filter.
    struct TFilterView {
        bool Active = false;
        bool Checked = false;
        uint8_t IndexPos = NoIndexPos;
        std::array<uint8_t, MaxKeyBufferSize> Begin{};
        std::array<uint8_t, MaxKeyBufferSize> End{};
        std::vector<int32_t> Passing;
    };

    // Host and Context outlive the filters.
    TCursorFilters(IFilterHost& Host, const TCursorContext& Context);
    ~TCursorFilters();
    TCursorFilters(const TCursorFilters&) = delete;
    TCursorFilters& operator=(const TCursorFilters&) = delete;

    // --- The list (filters not owned: their owners attach them) ---
    void AttachFilter(ICursorFilter& Filter);
    void DetachFilter(ICursorFilter& Filter);
    // Before the first filter that starts from the others' results
    // (BeforeUsingExisting), else at the end.
    void InsertFilter(ICursorFilter& Filter, bool BeforeUsingExisting);
    const std::vector<ICursorFilter*>& FilterList() const { return FFilterList; }
    // Counts the changes of the list: a filter attached, inserted or
    // detached. A filter's condition names the same fields for its life.
    uint64_t ListChanges() const { return FListChanges; }
    int32_t FilterCount() const { return static_cast<int32_t>(FFilterList.size()); }
    bool HasActiveCallbackFilter() const;
    // The cursor's own filters, their handles, parser and verifier.
    TFilterState& FilterState();
    TFilterState* FilterStateIfAny() const { return FFilterState.get(); }
    // Seconds the last activation took.
    double FilterExecutionTime() const { return FFilterExecutionTime; }
    void SetFilterExecutionTime(double Value) { FFilterExecutionTime = Value; }

    // --- What navigation follows ---
    // Records visible through range and filters (physical order navigates
    // through it).
    bool FiltersInEffect() const { return FFiltersInEffect; }
    void SetFiltersInEffect(bool Value, int32_t FilterRecordCount);
    TDataBitmap& FilterBitmap() { return FFilterBitmap; }
    const TDataBitmap& FilterBitmap() const { return FFilterBitmap; }
    int32_t FilterRecordCount() const { return FFilterRecordCount; }
    void SetFilterRecordCount(int32_t Value) { FFilterRecordCount = Value; }
    // The open state of a cursor without filters in effect.
    void ClearOpenState();
    // Physical order navigates through the bit set, filters or not.
    void SetFiltersInEffect(bool Value) { FFiltersInEffect = Value; }

    // --- The bit sets ---
    void UpdateFiltersInEffect();
    // The view when the filters allow it, else every active filter's bit set.
    void EvaluateAllFilters();
    // Evaluates one filter into its bit set, starting from the range and,
    // with UseExisting, from the filters before it.
    void EvaluateFilter(ICursorFilter& Filter);
    // Sets the filter's start (the range, and with UseExisting the filters
    // before it) and evaluates it.
    void StartAndEvaluate(ICursorFilter& Filter);
    // Every bit set is numbered by slot, up to the slots in use.
    void EnsureFilterBitCounts();
    void BuildRangeBitmap();
    void CombineFilterBitmaps();
    // Physical order without range or filters shows every slot: while the
    // bits stand as the last combination left them, a refresh only sets the
    // bits of the slots added since (an append's one), which is what the
    // whole refresh gives. False when that does not hold.
    bool ExtendAllSlotsVisible();
    // KnownKey, when given, is the record's key in the current index,
    // known to the caller: it is not built from the record again.
    bool VerifyRangeAndFilters(int32_t RecordNumber, const uint8_t* RecordBuffer,
                               const uint8_t* KnownKey = nullptr);
    void UpdateRangeAndFilterBits(int32_t RecordNumber, const uint8_t* RecordBuffer);
    void DeleteRangeAndFilterBits(int32_t RecordNumber);
    // Whether the record's key lies in the cursor's range.
    bool RecordKeyInRange(const uint8_t* RecordBuffer, const uint8_t* KnownKey = nullptr);

    // --- The keys of the visible records, sorted, when few are visible ---
    void BuildFilterKeys();
    void ClearFilterKeys();
    void UpdateFilterKey(int32_t RecordNumber, const uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer);
    void RemoveFilterKey(const uint8_t* RecordBuffer);
    const std::vector<std::vector<uint8_t>>& FilterKeys() const { return FFilterKeys; }
    int32_t FilterKeyCount() const { return static_cast<int32_t>(FFilterKeys.size()); }
    // The entry of the key list navigation stands on.
    int32_t FilterKeyPos() const { return FFilterKeyPos; }
    void SetFilterKeyPos(int32_t Value) { FFilterKeyPos = Value; }
    // Binary search of the filter-key list: found, or the insertion position.
    bool FindFilterKey(const uint8_t* Key, int32_t& Position) const;
    // Whether navigation on IndexPos goes by the key list.
    bool FilterKeysServe(uint8_t IndexPos) const {
        return FFiltersInEffect && !FFilterKeys.empty() && FFilterKeyIndexPos == IndexPos;
    }

    // --- The filter view (filter_view.cpp) ---
    const TFilterView& FilterView() const { return FFilterView; }
    bool FilterViewActive() const { return FFilterView.Active; }
    void ClearFilterView() { FFilterView = {}; }
    bool FilterViewOn(uint8_t IndexPos) const {
        return FFiltersInEffect && FFilterView.Active && FFilterView.IndexPos == IndexPos;
    }
    // Turns the filter view on when the active filters allow it (true);
    // otherwise off, with nothing evaluated.
    bool SettleFilterView();
    // Whether the record passes every active filter, read from its buffer.
    bool PassesActiveFilters(int32_t RecordNumber, const uint8_t* RecordBuffer);
    // Bits gets the slots visible as the filters were last evaluated: the
    // combined bit set, or the records of the view.
    void CopyVisibleRecords(TDataBitmap& Bits);
    int32_t FilterViewCount();
    bool FilterViewVisible(int32_t RecordNumber, const uint8_t* Key) const;
    bool VerifyFilterView(int32_t RecordNumber, const uint8_t* RecordBuffer,
                          const uint8_t* KnownKey = nullptr);
    void MarkFilterViewRecord(int32_t RecordNumber, bool Passes);
    // Leaves the view for bit sets, before navigating another index.
    void UseFilterBitmaps();
    // The bit sets of every active filter from the range and each other.
    void EvaluateFilterBitmaps();

  private:
    struct TFilterStateDeleter {
        void operator()(TFilterState* State) const;
    };
    // A range in effect on a B-tree index.
    bool Ranged() const;
    TIndexKey& Key() const { return FHost.IndexKey(); }
    bool KeyWithinView(const uint8_t* Key) const;
    void CollectPassingRecords();

    IFilterHost& FHost;
    const TCursorContext& FContext;
    std::vector<ICursorFilter*> FFilterList;
    uint64_t FListChanges = 0;
    std::unique_ptr<TFilterState, TFilterStateDeleter> FFilterState;
    double FFilterExecutionTime = 0;

    bool FFiltersInEffect = false;
    TDataBitmap FFilterBitmap;
    // Every bit of FFilterBitmap up to its count is set, as the combination
    // without range or filters sets them.
    bool FAllSlotsVisible = false;
    int32_t FFilterRecordCount = 0;
    // The range's bits on the index navigated.
    std::unique_ptr<TDataBitmap> FRangeBitmapStore;
    TFilterView FFilterView;
    // Keys of the visible records, sorted, when few are visible, and the
    // entry navigation stands on.
    std::vector<std::vector<uint8_t>> FFilterKeys;
    int32_t FFilterKeyIndexPos = -1;
    int32_t FFilterKeyPos = 0;
};

} // namespace velqor
