#pragma once
// The parts of a TDataCursor that only the cursor's own code sees: the tree
// of its current index over the table's index pages, the trees of other
// indexes, its filters with what they ask of the cursor, and its open BLOB
// values; and the cursor's short members that reach into them. The cursor's
// public face (data_cursor.h) names none of these types.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/btree_cursor.h"
#include "engine/cursor/cached_updates.h"
#include "engine/cursor/condition_host.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/data_cursor_parts.h"
#include "engine/cursor/index_key.h"
#include "engine/cursor/key_range_set.h"
#include "engine/cursor/maintenance_state.h"
#include "engine/cursor/open_blobs.h"
#include "engine/cursor/text_index_params.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/support/handle_objects.h"

namespace velqor {

struct TRecordChangeBuffers;
class TRecordUndo;
class TKeyRuns;

// One index's pages, served over the table's index file: those of the
// index at IndexPos, or by default those of the current index.
class TDataCursorParts::TTablePages : public IIndexPages {
  public:
    static constexpr int16_t CurrentIndex = -1;
    explicit TTablePages(TDataCursor& Cursor, int16_t IndexPos = CurrentIndex)
        : FCursor(Cursor), FIndexPos(IndexPos) {}
    bool GetIndexPage(int32_t PageNum, TPage*& Page) override;
    void PutIndexPage(TPage* Page) override;
    std::unique_ptr<TPage> CreateIndexPage() const override;
    void AllocateIndexPage(TPage*& Page) override;
    void ReleaseIndexPage(TPage* Page) override;
    int32_t RootPageNumber() const override;
    void SetRootPageNumber(int32_t Value) override;
    int32_t NextFreePageNumber() const override;
    void SetNextFreePageNumber(int32_t Value) override;
    int32_t PhysicalPagesUsed() const override;
    int32_t PageBodySize() const override;
    void CheckRoomForPages(int32_t Pages) override;
    bool PagesShared() const override;
    void PrepareRestart() override;

  private:
    uint8_t IndexPos() const { return FIndexPos == CurrentIndex ? FCursor.FIndexPos : uint8_t(FIndexPos); }
    TDataCursor& FCursor;
    int16_t FIndexPos;
};
// One index's own pages and tree (IndexTree), made on first use.
struct TDataCursorParts::TIndexTree {
    TIndexTree(TDataCursor& Cursor, uint8_t IndexPos)
        : Pages(Cursor, IndexPos), Tree(Pages, Cursor.FLayout, Cursor.FContext) {}
    TTablePages Pages;
    TBTreeCursor Tree;
    // What the tree's key description was loaded from: the index file's
    // definitions, the layout's stored fields and the locale as they stood.
    uint64_t LoadedDefinitions = 0;
    uint64_t LoadedStoredFields = 0;
    int32_t LoadedLocale = 0;
};

// TEXTSEARCH and TEXTOCCURS of a filter's records, answered by the cursor:
// the data source of their column nodes.
class TCursorTextSource final : public IExpressionObject, public IEvaluationDataSource {
  public:
    explicit TCursorTextSource(TDataCursor& Cursor) : FCursor(Cursor) {}
    bool IsSourceTable() const override { return false; }
    std::string TableName() const override { return FCursor.TableName(); }
    bool TextSearch(uint16_t FieldNumber, const std::string& FieldName, std::string_view SearchWords,
                    const uint8_t* Value, int32_t ValueSize) override {
        return FCursor.TextSearch(FieldNumber, FieldName, SearchWords, Value, ValueSize);
    }
    int32_t TextOccurs(uint16_t FieldNumber, const std::string& FieldName, std::string_view SearchWords,
                       const uint8_t* Value, int32_t ValueSize) override {
        return FCursor.TextOccurs(FieldNumber, FieldName, SearchWords, Value, ValueSize);
    }
    int32_t LastAutoIncID() override { return FCursor.LastAutoIncID(); }

  private:
    TDataCursor& FCursor;
};

// What the filters read of the cursor, and what a filter's condition
// asks of it (filter_host.cpp).
class TDataCursorParts::TFilterHost final : public IFilterHost, public IConditionHost {
  public:
    explicit TFilterHost(TDataCursor& Cursor) : FCursor(Cursor) {}
    // --- IConditionHost ---
    bool IsRemote() const override;
    TRecordLayout& Layout() override;
    TOptimizeLevel GetExpressionOptimizeLevel(TExpToken* NextToken, bool CalculateCosts) override;
    bool RewriteExpression(TExpToken* NextToken, bool UseCosts) override;
    void ScanRecords(TDataBitmap& Bitmap, TCompiledFilter* Condition, TFilterFunction Callback,
                     void* ClientData, bool UnderAnd) override;
    bool EvaluateRecordFilter(const uint8_t* RecordBuffer, int32_t RecordNumber, TFilterFunction Callback,
                              void* ClientData, TCompiledFilter* Condition, TDataBitmap* Bitmap) override;
    void LiveRecordBits(TDataBitmap& Bitmap) override;
    TExpToken* IndexForOperand(TExpToken* Operand, bool CaseInsensitive, bool& UpperConstant,
                               uint8_t& IndexPos) override;
    TBTreeCursor& IndexTree(uint8_t IndexPos) override;
    void ComparisonRanges(const TIndexKey& Key, TExpOperator Operator, int32_t PartialLength,
                          const TExpToken* Constant, bool UpperConstant, TKeyRangeSet& Set) override;
    void BetweenRanges(const TIndexKey& Key, TExpOperator Operator, const TExpToken* Lower,
                       const TExpToken* Upper, bool UpperConstant, TKeyRangeSet& Set) override;
    void ScanRanges(TBTreeCursor& Tree, const TKeyRangeSet& Set, TDataBitmap& Bitmap) override;
    bool TextSearchOperands(const TExpToken* Token, uint16_t& FieldNum, std::string& Words) const override;
    void TextSearchBitmap(uint16_t FieldNum, std::string_view SearchWords, TDataBitmap& Bitmap) override;
    IExpressionObject& TextSource() override { return FTextSource; }
    // --- IFilterHost ---
    int32_t PhysicalRecordsUsed() const override;
    int32_t TotalRecordCount() const override;
    bool ReadRecord(int32_t RecordNumber, bool ReadAhead, std::vector<uint8_t>& Record) override;
    void ReadUnlockTable() override;
    uint8_t IndexPos() const override;
    TIndexKey& IndexKey() const override;
    bool RangeInEffect() const override;
    const uint8_t* RangeBeginKey() const override;
    const uint8_t* RangeEndKey() const override;
    void ScanKeyRange(uint8_t IndexPos, const uint8_t* BeginKey, const uint8_t* EndKey,
                      TDataBitmap& Bitmap) override;
    void ScanKeyRange(uint8_t IndexPos, const uint8_t* BeginKey, const uint8_t* EndKey,
                      std::vector<int32_t>& Numbers) override;
    int32_t CountKeysInRange(uint8_t IndexPos, const uint8_t* BeginKey, const uint8_t* EndKey) override;
    bool FilterViewPossible() const override;
    bool NarrowToCondition(TExpToken* Token, uint8_t* Begin, uint8_t* End) override;

  private:
    TDataCursor& FCursor;
    TCursorTextSource FTextSource{FCursor};
};

// Lets the record layout read BLOB values for expression fields.
class TDataCursorParts::TBlobValueReader : public IBlobValueReader {
  public:
    explicit TBlobValueReader(TDataCursor& Cursor) : FCursor(Cursor) {}
    void ReadBlobValue(const TFieldDefinition& Field, const uint8_t* RecordBuffer,
                       std::string& Value) override;

  private:
    TDataCursor& FCursor;
};

// The hooks the cursor's caller sets, each procedure with its client data
// (passed first); nil procedures are not called.
struct TDataCursorParts::TCallbacks {
    void* SteppedProgressData = nullptr;
    TDataCursor::TSteppedProgressCallback SteppedProgress = nullptr;
    void* ProgressData = nullptr;
    TDataCursor::TProgressCallback Progress = nullptr;
    void* LogData = nullptr;
    TDataCursor::TLogCallback Log = nullptr;
    void* DataLostData = nullptr;
    TDataCursor::TDataLostCallback DataLost = nullptr;
};

struct TCursorParts {
    // Made and freed where the record change's buffers are complete
    // (data_cursor.cpp).
    explicit TCursorParts(TDataCursor& Cursor);
    ~TCursorParts();
    TTablePages TablePages;
    // The current index's key description and the position in its tree.
    TBTreeCursor Tree;
    // One index's own pages and tree (IndexTree), made on first use.
    std::array<std::unique_ptr<TIndexTree>, IndexSlotCount> IndexTrees;
    TFilterHost FilterHost;
    TCursorFilters Filters;
    // The open BLOB values, freed with the cursor.
    TOpenBlobs Blobs;
    TBlobValueReader BlobValueReader;
    TCallbacks Callbacks;
    // What a verify, repair or alter holds while it runs.
    TMaintenanceState Maintenance;
    // A change of this cursor's own skipped its refresh (RefreshFilter
    // false): its counts and position lag behind the table until the next
    // refresh, which Refresh makes even when no one else changed anything.
    bool OwnChangesUnrefreshed = false;
    // A key seek or a step (FindKey, FindExactKey, GotoFirst, MoveBy) moved
    // the position without reading its record: the current record is one
    // the cursor has left, and a refresh goes back to the position's own key
    // or slot instead. Reading the current record clears it, and so does a
    // switch of the index, after which the page copy is another index's.
    bool RecordBehindPosition = false;

    // The cursor's copy of the text index's parameters.
    TTextIndexParams TextParams;

    // A remote cursor's view as the server's last reply reported it, and
    // its position: the bookmark of the current record, as long as the
    // largest key with the record ID a non-unique index appends.
    int32_t RemoteRecordCount = 0;
    int32_t RemoteRecordNumber = 0;
    std::array<uint8_t, MaxKeyBufferSize> RemoteBookmark{};

    // The bits of one key range while ScanRanges joins them: kept between
    // scans so that a filter evaluated per row allocates no bit set.
    TDataBitmap RangeScanBits;
    bool RangeScanBitsBusy = false;

    // Cached updates: whether changes are the copy's own, the private copy
    // this cursor made, and on a copy what its changes go back with.
    TCachedUpdates Cached;

    // Record changes (record_change.h).
    // The new image an append or a modify builds before it is stored.
    std::unique_ptr<TRecord> ScratchRecord;
    // The record an edit under the pessimistic protocol holds locked.
    int32_t EditLockedRecord = 0;
    // The undo list of the record change in progress (nil outside one),
    // which BLOB writes and text-index word keys keep their changes in.
    TRecordUndo* ChangeUndo = nullptr;
    // Kept between changes and lent to each (see lent_object.h): the undo
    // list and key buffers of a record change.
    std::unique_ptr<TRecordChangeBuffers> SpareChangeBuffers;
    // Set by a text-index build: the word keys gathered for insertion in
    // key order.
    TKeyRuns* WordKeyRuns = nullptr;
    // Appends write the record alone until BuildDeferredKeys.
    bool KeysDeferred = false;
};

// The trees of the cursor's indexes besides the current one's.
struct TDataCursorParts::TIndexTrees {
    // The tree of the index at IndexPos with its key description loaded,
    // for changing its keys while the cursor stays on its own index and
    // position; the cursor keeps it between uses.
    static TBTreeCursor& IndexTree(TDataCursor& Cursor, uint8_t IndexPos);
    // The tree a scan or count of the index at IndexPos reads: the current
    // tree when the cursor stands on that index (a scan leaves its position
    // alone), else IndexTree. Never a switch of the cursor's index.
    static TBTreeCursor& ScanTree(TDataCursor& Cursor, uint8_t IndexPos);
    static TPage* CurrentPage(const TDataCursor& Cursor);
    static int32_t SequenceNumber(const TDataCursor& Cursor);
};

// The key bounds navigation keeps to: the range's, narrowed by the filters'
// key range while the filter view is on.
struct TDataCursorParts::TViewBounds {
    static bool IsTextIndex(const TDataCursor& Cursor) { return Cursor.FIndexPos == TextIndexPos; }
    // The filters' view (cursor_filters.h; its narrowing by the optimiser
    // in filter_view.cpp).
    static bool FilterViewOn(const TDataCursor& Cursor);
    static bool FilterViewVisible(const TDataCursor& Cursor, int32_t RecordNumber, const uint8_t* Key);
    static bool ViewBounded(const TDataCursor& Cursor);
    static const uint8_t* LowBound(const TDataCursor& Cursor);
    static const uint8_t* HighBound(const TDataCursor& Cursor);
    static bool KeyWithinBounds(const TDataCursor& Cursor, const uint8_t* Key);
};

// --- The current index's tree ---
inline TBTreeCursor& TDataCursor::Tree() {
    return FTree;
}
inline TBTreeCursor& TIndexTrees::ScanTree(TDataCursor& Cursor, uint8_t IndexPos) {
    return IndexPos == Cursor.FIndexPos ? Cursor.FTree : TIndexTrees::IndexTree(Cursor, IndexPos);
}
inline TPage* TIndexTrees::CurrentPage(const TDataCursor& Cursor) {
    return Cursor.FTree.CurrentPage();
}
inline int32_t TIndexTrees::SequenceNumber(const TDataCursor& Cursor) {
    return Cursor.FTree.SequenceNumber();
}
inline const uint8_t* TDataCursor::CurrentKey() const {
    return FTree.Key().CurrentKey(*FTree.CurrentPage(), FTree.KeyCounter());
}

// --- The filters ---
inline TCursorFilters& TDataCursor::Filters() {
    return FFilters;
}
inline bool TViewBounds::FilterViewOn(const TDataCursor& Cursor) {
    return Cursor.FFilters.FilterViewOn(Cursor.FIndexPos);
}
inline bool TViewBounds::FilterViewVisible(const TDataCursor& Cursor, int32_t RecordNumber,
                                           const uint8_t* Key) {
    return Cursor.FFilters.FilterViewVisible(RecordNumber, Key);
}

// --- The key bounds navigation keeps to: the range's, narrowed by the
// filters' key range while the filter view is on ---
inline bool TViewBounds::ViewBounded(const TDataCursor& Cursor) {
    return Cursor.FRangeInEffect || TViewBounds::FilterViewOn(Cursor);
}
inline const uint8_t* TViewBounds::LowBound(const TDataCursor& Cursor) {
    return TViewBounds::FilterViewOn(Cursor) ? Cursor.FFilters.FilterView().Begin.data()
                                             : Cursor.FBeginBuffer.data();
}
inline const uint8_t* TViewBounds::HighBound(const TDataCursor& Cursor) {
    return TViewBounds::FilterViewOn(Cursor) ? Cursor.FFilters.FilterView().End.data()
                                             : Cursor.FEndBuffer.data();
}
inline bool TViewBounds::KeyWithinBounds(const TDataCursor& Cursor, const uint8_t* Key) {
    const uint16_t size = Cursor.FTree.KeySize();
    return Cursor.FTree.CompareKeys(Key, TViewBounds::LowBound(Cursor), size) >= 0 &&
           Cursor.FTree.CompareKeys(Key, TViewBounds::HighBound(Cursor), size) <= 0;
}

} // namespace velqor
