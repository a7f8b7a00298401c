// A filter's evaluation into its bit set, node by node: index-served
// comparisons by key-range scans over the whole index, the logical
// operators by combining bit sets, everything else by reading records.

#include "engine/cursor/filter.h"

#include "engine/cursor/btree_cursor.h"
#include "engine/cursor/index_key.h"
#include "engine/cursor/record_layout.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_tree_tools.h"

namespace velqor {

namespace {

// Relies on the comparison operators standing together in TExpOperator from eoEQ to eoLE; an
// operator inserted between them would count as a comparison here.
bool IsComparison(TExpOperator Operator) {
    return Operator >= eoEQ && Operator <= eoLE;
}

} // namespace

TFilter::TFilter(IConditionHost& Host, const TCursorContext& Context, std::string Expression,
                 TExpToken* NextToken, bool FreeTokens, bool UseExisting, bool CalculateCosts,
                 void* ClientFilterData, TFilterFunction CallbackFilterFunction)
    : FHost(Host), FContext(Context), FClientData(ClientFilterData),
      FCallbackFunction(CallbackFilterFunction), FUseExistingBitmaps(UseExisting) {
    // A callback filter has no tree, so FFilterTokens stays null and FFreeFilterTokens false, and
    // the destructor has nothing to free.
    if (NextToken == nullptr) {
        FIsCallbackFilter = true;
        return;
    }
    FFreeFilterTokens = FreeTokens;
    FFilterExpr = std::move(Expression);
    FFilterTokens = NextToken;
    // For a remote host the tree is kept but neither bound nor rewritten, and the level stays
    // olNone until SetRemote supplies the server's.
    if (Host.IsRemote()) return;
    BindTextColumns(FFilterTokens);
    FOptimizeLevel = Host.GetExpressionOptimizeLevel(FFilterTokens, CalculateCosts);
    FRewritten = Host.RewriteExpression(FFilterTokens, CalculateCosts);
    // The level read before the rewriting describes the old shape of the tree, so it is asked for
    // again once the tree has changed.
    if (FRewritten) FOptimizeLevel = Host.GetExpressionOptimizeLevel(FFilterTokens, CalculateCosts);
}

// Walks operands and function arguments alike, so a text function nested inside another call is
// reached too. The column is argument 1, and it is bound only when it is a plain field node.
void TFilter::BindTextColumns(TExpToken* Token) {
    if (Token == nullptr) return;
    if (Token->TokenType == etFUNC &&
        (Token->TokenOperator == eoTEXTSEARCH || Token->TokenOperator == eoTEXTOCCURS) &&
        Token->ArgumentCount() >= 2)
        if (TExpToken* column = Token->GetArgumentExpToken(1);
            column != nullptr && column->TokenType == etFIELD)
            column->DataSource = &FHost.TextSource();
    BindTextColumns(Token->LeftExpToken);
    BindTextColumns(Token->RightExpToken);
    for (TExpToken* argument : Token->ArgumentExpTokens)
        BindTextColumns(argument);
}

TFilter::~TFilter() {
    // Tests and evaluators are built on nodes of the tree, so they go first; left to the members'
    // own destruction they would outlive the nodes freed below.
    FConditions.clear();
    FEvaluators.clear();
    if (FFreeFilterTokens) FreeExpression(FFilterTokens);
}

// Keyed by the node's address and kept as long as the filter, so a node must stay in place once it
// has been evaluated.
TExpressionEvaluator& TFilter::EvaluatorOf(TExpToken* Token) {
    std::unique_ptr<TExpressionEvaluator>& evaluator = FEvaluators[Token];
    if (!evaluator) evaluator = std::make_unique<TExpressionEvaluator>(Token, FContext.ExpressionEngine());
    return *evaluator;
}

TCompiledFilter& TFilter::ConditionOf(TExpToken* Token) {
    std::unique_ptr<TCompiledFilter>& condition = FConditions[Token];
    if (!condition)
        condition = std::make_unique<TCompiledFilter>(Token, FHost.Layout(), FContext.ExpressionEngine());
    return *condition;
}

void TFilter::Evaluate(int32_t /*SlotCount*/, bool UnderAnd) {
    Update(UnderAnd);
}

// The bit set is both input and output: it brings the candidates and leaves with the result. A
// callback can't be served by an index, so it is run over the records.
void TFilter::Update(bool UnderAnd) {
    if (FIsCallbackFilter) {
        FOptimizeLevel = olNone;
        FHost.ScanRecords(FFilterBitmap, nullptr, FCallbackFunction, FClientData, UnderAnd);
        return;
    }
    EvaluateTokens(FFilterBitmap, FFilterTokens, UnderAnd ? eoAND : eoNOTDEFINED);
}

bool TFilter::VerifyRecord(int32_t RecordToVerify, const uint8_t* RecordBuffer) {
    // The bit is set before the test, and the host gets the bit set along with the record. Passes
    // hands over null instead, which is why it changes no bit.
    FFilterBitmap.SetBit(RecordToVerify);
    return FHost.EvaluateRecordFilter(RecordBuffer, RecordToVerify, FCallbackFunction, FClientData,
                                      FIsCallbackFilter ? nullptr : &ConditionOf(FFilterTokens),
                                      &FFilterBitmap);
}

bool TFilter::Passes(int32_t RecordNumber, const uint8_t* RecordBuffer) {
    return FHost.EvaluateRecordFilter(RecordBuffer, RecordNumber, FCallbackFunction, FClientData,
                                      FIsCallbackFilter ? nullptr : &ConditionOf(FFilterTokens), nullptr);
}

void TFilter::DeleteRecord(int32_t RecordDeleted) {
    FFilterBitmap.ClearBit(RecordDeleted);
}

void TFilter::ScanNode(TDataBitmap& Bitmap, TExpToken* Token, TExpOperator UpperOperator) {
    FHost.ScanRecords(Bitmap, &ConditionOf(Token), nullptr, nullptr, UpperOperator == eoAND);
}

// Bitmap brings the candidates and takes the node's result. UpperOperator tells whether the
// candidates limit the answer: under eoAND a scan need look only at them, under other operators it
// may not rely on them. A result can hold bits outside the candidates, so the AND branch cuts its
// operands' results itself.
void TFilter::EvaluateTokens(TDataBitmap& Bitmap, TExpToken* Token, TExpOperator UpperOperator) {
    if (Token == nullptr) return;
    if (Token->OptimizeLevel == olNone) return ScanNode(Bitmap, Token, UpperOperator);
    if (Bitmap.BitCount() == 0) return;
    IConditionHost& host = FHost;
    // Without a field the condition has one answer for the whole table, so it is evaluated once
    // with no record. False empties the set; true keeps the candidates under an AND and otherwise
    // lets every live record through.
    if (!ReferencesFields(Token)) {
        if (!EvaluatorOf(Token).IsTrue(nullptr, &host.Layout(), &TRecordLayout::FieldCallback,
                                       FContext.LocaleID)) {
            Bitmap.ClearBits();
        } else if (UpperOperator != eoAND) {
            host.LiveRecordBits(Bitmap);
        }
        return;
    }
    switch (Token->TokenType) {
    case etUNARY:
        if (Token->TokenOperator == eoNOT) {
            TDataBitmap operand;
            operand.Assign(Bitmap);
            EvaluateTokens(operand, Token->LeftExpToken, eoNOT);
            // Inverting also sets the bits of slots that hold no live record, so the result is cut
            // to the live ones. With slots 1 to 4, slot 3 free and the operand true for 1, the
            // inverse is 2, 3, 4 and the result 2, 4.
            operand.NotBits();
            host.LiveRecordBits(Bitmap);
            Bitmap.AndBits(operand);
        } else if (Token->TokenOperator == eoMINUS || Token->TokenOperator == eoPLUS) {
            TDataBitmap operand;
            operand.Assign(Bitmap);
            EvaluateTokens(operand, Token->LeftExpToken, UpperOperator);
            Bitmap.Assign(operand);
        }
        return;
    case etBINARY:
    case etCOMPARE:
        if (Token->TokenOperator == eoAND) {
            // When this returns false Bitmap is still untouched, so the general path below can
            // start from it.
            if (AndRangesBitmap(Bitmap, Token)) return;
            TDataBitmap left, right;
            left.Assign(Bitmap);
            EvaluateTokens(left, Token->LeftExpToken, eoAND);
            // An operand such as NOT answers for all live records, so its result is cut back to
            // the candidates. With candidates 1, 2, 5 and a left result of 2, 4, 5, the right side
            // starts from 2, 5 and has only those left to test.
            left.AndBits(Bitmap);
            right.Assign(left);
            EvaluateTokens(right, Token->RightExpToken, eoAND);
            right.AndBits(left);
            Bitmap.Assign(right);
        } else if (Token->TokenOperator == eoOR) {
            TDataBitmap left, right;
            left.Assign(Bitmap);
            EvaluateTokens(left, Token->LeftExpToken, eoOR);
            right.Assign(left);
            // The right side must not start from the left's result: an AND there keeps only bits
            // it was given. If the left passes record 1 and such an AND is true for record 2,
            // starting from 1 would lose 2.
            right.SetBits();
            EvaluateTokens(right, Token->RightExpToken, eoOR);
            right.OrBits(left);
            Bitmap.Assign(right);
        } else if (IsComparison(Token->TokenOperator)) {
            if (IsTextSearchToken(Token->LeftExpToken)) {
                uint16_t field = 0;
                std::string words;
                if (!host.TextSearchOperands(Token, field, words))
                    return ScanNode(Bitmap, Token, UpperOperator);
                return host.TextSearchBitmap(field, words, Bitmap);
            }
            bool upper = false;
            uint8_t pos = 0;
            // No index for the operand means the records are read instead. Otherwise the call
            // fills in the index position and the flag that is handed on with the constant.
            if (host.IndexForOperand(Token->LeftExpToken, Token->CaseInsensitive, upper, pos) == nullptr)
                return ScanNode(Bitmap, Token, UpperOperator);
            CompareBitmap(Bitmap, pos, Token->TokenOperator,
                          Token->TokenType == etCOMPARE ? Token->PartialLength : 0, Token->RightExpToken,
                          upper);
        }
        return;
    case etEXTBINARY: {
        const TExpOperator op = Token->TokenOperator;
        if (op == eoIN || op == eoNOTIN || op == eoBETWEEN || op == eoNOTBETWEEN) {
            bool upper = false;
            uint8_t pos = 0;
            if (host.IndexForOperand(Token->GetArgumentExpToken(0), Token->CaseInsensitive, upper, pos) ==
                nullptr)
                return ScanNode(Bitmap, Token, UpperOperator);
            if (op == eoIN || op == eoNOTIN)
                InBitmap(Bitmap, pos, Token, upper);
            else
                BetweenBitmap(Bitmap, pos, op, Token->GetArgumentExpToken(2), Token->GetArgumentExpToken(1),
                              upper);
        } else if (op == eoLIKE || op == eoNOTLIKE) {
            // LIKE reads records even when the node's level is not olNone.
            ScanNode(Bitmap, Token, UpperOperator);
        }
        return;
    }
    default:
        return;
    }
}

bool TFilter::SingleRange(TExpToken* Token, TKeyRangeSet& Set, uint8_t& IndexPos) {
    // Stricter than EvaluateTokens, which tries an index for any level but olNone: here the node
    // must be olFull, since no record is read afterwards to check the answer.
    if (Token == nullptr || Token->OptimizeLevel != olFull || !ReferencesFields(Token)) return false;
    IConditionHost& host = FHost;
    const TExpOperator op = Token->TokenOperator;
    bool upper = false;
    if ((Token->TokenType == etBINARY || Token->TokenType == etCOMPARE) && IsComparison(op)) {
        if (IsTextSearchToken(Token->LeftExpToken) ||
            host.IndexForOperand(Token->LeftExpToken, Token->CaseInsensitive, upper, IndexPos) == nullptr)
            return false;
        host.ComparisonRanges(host.IndexTree(IndexPos).Key(), op,
                              Token->TokenType == etCOMPARE ? Token->PartialLength : 0, Token->RightExpToken,
                              upper, Set);
    } else if (Token->TokenType == etEXTBINARY && op == eoBETWEEN) {
        if (host.IndexForOperand(Token->GetArgumentExpToken(0), Token->CaseInsensitive, upper, IndexPos) ==
            nullptr)
            return false;
        host.BetweenRanges(host.IndexTree(IndexPos).Key(), op, Token->GetArgumentExpToken(1),
                           Token->GetArgumentExpToken(2), upper, Set);
    } else {
        return false;
    }
    // Two ranges, an exclusion or a complement can't be narrowed by moving one begin and one end.
    // Set may be partly filled when this is false, so the caller must drop it.
    return Set.Include.size() == 1 && Set.Exclude.empty() && !Set.Complement;
}

bool TFilter::AndRangesBitmap(TDataBitmap& Bitmap, TExpToken* Token) {
    IConditionHost& host = FHost;
    TKeyRangeSet left, right;
    uint8_t leftIndex = 0, rightIndex = 0;
    if (!SingleRange(Token->LeftExpToken, left, leftIndex) ||
        !SingleRange(Token->RightExpToken, right, rightIndex) || leftIndex != rightIndex)
        return false;
    // Each record has one key in the index: it lies in both ranges exactly
    // when it lies where they meet, so one scan answers both sides.
    TBTreeCursor& tree = host.IndexTree(leftIndex);
    auto& [begin, end] = left.Include.front();
    const auto& [rightBegin, rightEnd] = right.Include.front();
    // The later begin and the earlier end bound the common part: 10 to 50 and 20 to 90 meet in 20
    // to 50. The left set is narrowed in place and then scanned.
    if (tree.CompareKeys(rightBegin.data(), begin.data(), tree.KeySize()) > 0) begin = rightBegin;
    if (tree.CompareKeys(rightEnd.data(), end.data(), tree.KeySize()) < 0) end = rightEnd;
    TDataBitmap candidates;
    // The scan writes its answer into Bitmap, so the candidates are saved first and applied
    // afterwards.
    candidates.Assign(Bitmap);
    host.ScanRanges(tree, left, Bitmap);
    Bitmap.AndBits(candidates);
    return true;
}

// Reuses one range set from node to node. Fill must run after the tree is chosen, because the
// ranges are built for that index's key.
template <class TFill> void TFilter::ScanRangeSet(TDataBitmap& Bitmap, uint8_t IndexPos, TFill Fill) {
    TBTreeCursor& tree = FHost.IndexTree(IndexPos);
    // A scan that runs inside another (a refresh after another process's
    // change) takes a set of its own.
    if (FRangeSetBusy) {
        TKeyRangeSet own;
        Fill(tree.Key(), own);
        FHost.ScanRanges(tree, own, Bitmap);
        return;
    }
    FRangeSetBusy = true;
    // The flag is released by a destructor, so an exception from Fill or the scan can't leave the
    // shared set marked busy.
    struct TRelease {
        bool& Busy;
        ~TRelease() { Busy = false; }
    } release{FRangeSetBusy};
    // Fill adds to the set, so the ranges of the previous node have to go first.
    FRangeSet.Clear();
    Fill(tree.Key(), FRangeSet);
    FHost.ScanRanges(tree, FRangeSet, Bitmap);
}

void TFilter::CompareBitmap(TDataBitmap& Bitmap, uint8_t IndexPos, TExpOperator Operator,
                            int32_t PartialLength, TExpToken* Constant, bool UpperConstant) {
    ScanRangeSet(Bitmap, IndexPos, [&](const TIndexKey& Key, TKeyRangeSet& Set) {
        FHost.ComparisonRanges(Key, Operator, PartialLength, Constant, UpperConstant, Set);
    });
}

// Takes Upper before Lower, while BetweenRanges wants Lower first; two swapped arguments of the
// same type would compile unnoticed.
void TFilter::BetweenBitmap(TDataBitmap& Bitmap, uint8_t IndexPos, TExpOperator Operator, TExpToken* Upper,
                            TExpToken* Lower, bool UpperConstant) {
    ScanRangeSet(Bitmap, IndexPos, [&](const TIndexKey& Key, TKeyRangeSet& Set) {
        FHost.BetweenRanges(Key, Operator, Lower, Upper, UpperConstant, Set);
    });
}

void TFilter::InBitmap(TDataBitmap& Bitmap, uint8_t IndexPos, TExpToken* Token, bool UpperConstant) {
    ScanRangeSet(Bitmap, IndexPos, [&](const TIndexKey& Key, TKeyRangeSet& Set) {
        // Argument 0 is the tested operand, so the list starts at 1: x IN (3, 7) has three
        // arguments and gathers two equality ranges in one set. NOT IN gathers the same ranges and
        // marks the set as a complement.
        for (int32_t i = 1; i < Token->ArgumentCount(); ++i)
            FHost.ComparisonRanges(Key, eoEQ, 0, Token->GetArgumentExpToken(i), UpperConstant, Set);
        Set.Complement = Token->TokenOperator == eoNOTIN;
    });
}

void TFilter::ResetFilterExpression(const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                                    pEvaluateFieldCallback FieldCallback, int32_t LocaleID) {
    // Changes only the constants in the tree. The bit set still holds the old answer until Update
    // runs again. A callback filter has a null tree, so nothing happens.
    RefreshConstants(FFilterTokens, RecordBuffer, ClientData, FieldCallback, LocaleID);
}

void TFilter::RefreshConstants(TExpToken* Token, const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                               pEvaluateFieldCallback FieldCallback, int32_t LocaleID) {
    if (Token == nullptr) return;
    switch (Token->TokenType) {
    case etUNARY:
        RefreshConstants(Token->LeftExpToken, RecordBuffer, ClientData, FieldCallback, LocaleID);
        break;
    case etBINARY:
    case etCOMPARE: // a rewritten text comparison holds constants of outer rows too
        RefreshConstants(Token->LeftExpToken, RecordBuffer, ClientData, FieldCallback, LocaleID);
        RefreshConstants(Token->RightExpToken, RecordBuffer, ClientData, FieldCallback, LocaleID);
        break;
    // These nodes keep their operands in the argument list, not in the left and right links.
    case etEXTBINARY:
    case etFUNC:
        for (TExpToken* argument : Token->ArgumentExpTokens)
            RefreshConstants(argument, RecordBuffer, ClientData, FieldCallback, LocaleID);
        break;
    case etCONST:
        // Only a constant with a ParamExpToken is refreshed: that expression is evaluated against
        // the outer record, and its result is converted to the constant's own type. Other
        // constants keep their value.
        if (Token->ParamExpToken != nullptr) {
            TExpToken& value = *Token->ParamExpToken;
            EvaluateExpression(&value, RecordBuffer, ClientData, FieldCallback, LocaleID,
                               FContext.ExpressionEngine());
            // The new text replaces the old one whole, whatever their lengths.
            if (Token->DataType == dtString && value.DataType == dtString)
                Token->SetDataSize(value.DataSize());
            AssignConvertedValue(*Token, value);
        }
        break;
    default:
        break;
    }
}

} // namespace velqor
