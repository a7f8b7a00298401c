#pragma once
// TFilter: one filter of a cursor, an expression over the record's fields or
// a callback of the client, evaluated as a whole into a bit set of record
// slots. The parts of the condition that an index serves are answered by
// key-range scans of that index, NOT, AND and OR combine bit sets, and the
// rest is answered by reading the records (only the survivors of what came
// before it under an AND).

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/cursor/compiled_filter.h"
#include "engine/cursor/condition_host.h"
#include "engine/cursor/cursor_context.h"
#include "engine/cursor/cursor_filter.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/support/handle_objects.h"

namespace velqor {

class TDataCursor;

class TFilter final : public THandleObject, public ICursorFilter {
  public:
    // NextToken is the condition tree (nil for a callback filter); with
    // FreeTokens the filter frees it. The level and the rewriting of the
    // tree are settled here for a local cursor. Host and Context (the
    // filtered cursor's) outlive the filter.
    TFilter(IConditionHost& Host, const TCursorContext& Context, std::string Expression, TExpToken* NextToken,
            bool FreeTokens, bool UseExisting, bool CalculateCosts, void* ClientFilterData,
            TFilterFunction CallbackFilterFunction);
    ~TFilter() override;
    TFilter(const TFilter&) = delete;
    TFilter& operator=(const TFilter&) = delete;

    // --- ICursorFilter ---
    bool IsActive() const override { return FIsActive; }
    bool IsCallbackFilter() const override { return FIsCallbackFilter; }
    TDataBitmap& Bitmap() override { return FFilterBitmap; }
    void Evaluate(int32_t SlotCount, bool UnderAnd) override;
    bool VerifyRecord(int32_t RecordToVerify, const uint8_t* RecordBuffer) override;
    void DeleteRecord(int32_t RecordDeleted) override;
    // Whether the record passes, its bit left as it is.
    bool Passes(int32_t RecordNumber, const uint8_t* RecordBuffer);
    bool UseExistingBitmaps() const override { return FUseExistingBitmaps; }
    TOptimizeLevel OptimizeLevel() const override { return FOptimizeLevel; }
    const TExpToken* Condition() const override { return FIsCallbackFilter ? nullptr : FFilterTokens; }

    void Activate() { FIsActive = true; }
    void Deactivate() { FIsActive = false; }
    // Bitmap holds the candidates; UnderAnd: only they can pass.
    void Update(bool UnderAnd);
    void UpdateRecord(int32_t RecordToUpdate, const uint8_t* RecordBuffer) {
        VerifyRecord(RecordToUpdate, RecordBuffer);
    }
    // The constants that come from an outer record take its new values.
    void ResetFilterExpression(const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                               pEvaluateFieldCallback FieldCallback, int32_t LocaleID);

    const std::string& FilterExpr() const { return FFilterExpr; }
    TExpToken* FilterTokens() const { return FFilterTokens; }
    bool Rewritten() const { return FRewritten; }
    int32_t RemoteID() const { return FRemoteID; }
    // A remote cursor's filter: the server's handle of its twin and the
    // level the server settled.
    void SetRemote(int32_t RemoteID, TOptimizeLevel Level) {
        FRemoteID = RemoteID;
        FOptimizeLevel = Level;
    }

  private:
    void EvaluateTokens(TDataBitmap& Bitmap, TExpToken* Token, TExpOperator UpperOperator);
    // Key-range scans of the index at IndexPos; the cursor stays on its own.
    void CompareBitmap(TDataBitmap& Bitmap, uint8_t IndexPos, TExpOperator Operator, int32_t PartialLength,
                       TExpToken* Constant, bool UpperConstant);
    void BetweenBitmap(TDataBitmap& Bitmap, uint8_t IndexPos, TExpOperator Operator, TExpToken* Upper,
                       TExpToken* Lower, bool UpperConstant);
    void InBitmap(TDataBitmap& Bitmap, uint8_t IndexPos, TExpToken* Token, bool UpperConstant);
    // Fill(key, set) gathers the ranges of a node in the index of key, which
    // are then scanned into Bitmap; the filter's set is filled again each
    // time.
    template <class TFill> void ScanRangeSet(TDataBitmap& Bitmap, uint8_t IndexPos, TFill Fill);
    void ScanNode(TDataBitmap& Bitmap, TExpToken* Token, TExpOperator UpperOperator);
    // The one key range of an index-served comparison or BETWEEN, with the
    // index that serves it; false for any other node or set of ranges.
    bool SingleRange(TExpToken* Token, TKeyRangeSet& Set, uint8_t& IndexPos);
    // An AND of two such ranges on one index, answered by one scan of the
    // range where they meet; false when the AND is not of that kind.
    bool AndRangesBitmap(TDataBitmap& Bitmap, TExpToken* Token);
    void RefreshConstants(TExpToken* Token, const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                          pEvaluateFieldCallback FieldCallback, int32_t LocaleID);
    TExpressionEvaluator& EvaluatorOf(TExpToken* Token);
    // The record test of the condition under Token, compiled at first use.
    TCompiledFilter& ConditionOf(TExpToken* Token);
    // Points the column nodes of TEXTSEARCH and TEXTOCCURS at the host's
    // text source.
    void BindTextColumns(TExpToken* Token);

    IConditionHost& FHost;
    const TCursorContext& FContext;
    bool FFreeFilterTokens = false;
    std::string FFilterExpr;
    TExpToken* FFilterTokens = nullptr;
    void* FClientData = nullptr;
    TFilterFunction FCallbackFunction = nullptr;
    TDataBitmap FFilterBitmap;
    TKeyRangeSet FRangeSet;
    bool FRangeSetBusy = false;
    bool FIsActive = false;
    bool FIsCallbackFilter = false;
    TOptimizeLevel FOptimizeLevel = olNone;
    bool FUseExistingBitmaps = false;
    int32_t FRemoteID = 0;
    bool FRewritten = false;
    // One prepared evaluator per node evaluated without a record, one
    // compiled test per node that is read record by record.
    std::unordered_map<TExpToken*, std::unique_ptr<TExpressionEvaluator>> FEvaluators;
    std::unordered_map<TExpToken*, std::unique_ptr<TCompiledFilter>> FConditions;
};

// Bits gets the slots of the records the cursor's filters in effect let
// through (within the range, when one is set), as they were last
// evaluated: for a reader that puts the filters aside and tests their
// records itself.
void CopyFilteredRecords(TDataCursor& Cursor, TDataBitmap& Bits);

} // namespace velqor
