// The filter optimiser: for every node of a condition, whether an index of
// the table serves it (the optimise level), an estimate of the records it
// selects and of the bytes that costs, the index chosen for a column, and
// the reordering of AND chains that puts the cheapest condition first.
//
// Costs are bytes: reading records costs their stored length each, reading
// keys the key size plus an allowance for the page structure. Counts come
// from the lower key counts of the B-tree (two descents per range).

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter_planning.h"
#include "engine/cursor/index_key.h"
#include "engine/cursor/text_index_words.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/storage/data_table.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

// Sums of counts can pass the range of the 32-bit count fields: two sides of 2,000,000,000 records
// each add up to 4,000,000,000 and come back as 2,147,483,647. A negative sum becomes 0.
int32_t Saturated(int64_t Value) {
    return static_cast<int32_t>(std::clamp<int64_t>(Value, 0, std::numeric_limits<int32_t>::max()));
}

// Relies on the comparison operators standing together in TExpOperator from eoEQ to eoLE; an
// operator inserted between them would be taken for a comparison here.
bool IsComparison(TExpOperator Operator) {
    return Operator >= eoEQ && Operator <= eoLE;
}

bool IsLogical(const TExpToken* Token, TExpOperator Operator) {
    return (Token->TokenType == etBINARY || Token->TokenType == etCOMPARE) &&
           Token->TokenOperator == Operator;
}

bool IsAndNode(const TExpToken* Token) {
    return Token != nullptr && IsLogical(Token, eoAND);
}

} // namespace

// One served side is enough to narrow an AND, so olFull with olNone still gives olPartial. The
// same rule joins the levels of several filters in FilterOptimizeLevel.
TOptimizeLevel TDataCursor::EvaluateAndOptimizeLevels(TOptimizeLevel LeftLevel, TOptimizeLevel RightLevel) {
    if (LeftLevel == olFull && RightLevel == olFull) return olFull;
    if (LeftLevel == olNone && RightLevel == olNone) return olNone;
    return olPartial;
}

// Unlike under AND, one unserved side spoils the whole: its records may lie anywhere in the table,
// so the other side's index saves no reading.
TOptimizeLevel TFilterPlanning::EvaluateOrOptimizeLevels(TOptimizeLevel LeftLevel,
                                                         TOptimizeLevel RightLevel) {
    if (LeftLevel == olNone || RightLevel == olNone) return olNone;
    if (LeftLevel == olFull && RightLevel == olFull) return olFull;
    return olPartial;
}

bool TFilterPlanning::IndexForField(TDataCursor& Cursor, uint16_t FieldNum, bool IsCaseInsensitive,
                                    bool AnyIndex, uint8_t& IndexPos) {
    if (Cursor.FDataTable == nullptr) return false;
    int32_t best = -1;
    uint16_t bestSize = 0;
    // The bound is inclusive because slot 0 comes on top of the counted indexes: a count of 6
    // searches slots 0 to 6.
    const int32_t last = std::min<int32_t>(Cursor.Table().IndexCount(), IndexSlotCount - 2);
    for (int32_t pos = 0; pos <= last; ++pos) {
        const TIndexDefinition& d = Cursor.GetIndexDefinition(static_cast<uint8_t>(pos));
        if (d.KeySize == 0 || d.KeyFieldCount == 0) continue;
        // A key field names a column by its physical position, while the caller passes a field
        // number, so the definition has to be fetched before the two can be compared.
        const TFieldDefinition& first = Cursor.FLayout.GetPhysicalFieldDefinition(d.KeyFields[0]);
        if (first.FieldNum != FieldNum) continue;
        // Case matters only for text keys; an integer column accepts an index of either kind.
        // AnyIndex waives the rule for text too.
        if (!AnyIndex && d.KeyCaseInsensitive != IsCaseInsensitive && first.DataType == dtString) continue;
        // The strict comparison keeps the earlier slot when two keys have the same size.
        if (best < 0 || d.KeySize < bestSize) {
            best = pos;
            bestSize = d.KeySize;
        }
    }
    if (best < 0) return false;
    IndexPos = static_cast<uint8_t>(best);
    return true;
}

// For 100 keys of 20 bytes the keys take 2000 bytes; the allowance adds 800 without key
// compression (2800 in all) and 600 with it (2600). The product is widened to 64 bits before
// multiplying, so large counts do not overflow.
int64_t TFilterPlanning::IndexCost(const TIndexKey& Key, int32_t Count) {
    const int64_t bytes = int64_t(Count) * Key.KeySize();
    return bytes + static_cast<int64_t>(double(bytes) * (Key.KeyCompressionType() != 0 ? 0.3 : 0.4));
}

// The left operand must already be known to be a text search token, as ComparisonLevel checks; it
// is used here without a null test. FieldNum and Words are written only when the result is true.
bool TFilterPlanning::TextSearchOperands(const TDataCursor& Cursor, const TExpToken* Token,
                                         uint16_t& FieldNum, std::string& Words) {
    const TExpToken* search = Token->LeftExpToken;
    const TExpToken* right = Token->RightExpToken;
    if (Token->TokenOperator != eoEQ || right == nullptr || right->TokenType != etCONST || right->IsNull ||
        right->DataType != dtBoolean || search->ArgumentCount() < 2)
        return false;
    // The constant counts as TRUE when a byte of its value is not zero, whatever its stored size.
    const bool isTrue =
        std::any_of(right->Value(), right->Value() + right->DataSize(), [](uint8_t b) { return b != 0; });
    const TExpToken* words = search->GetArgumentExpToken(0);
    const TExpToken* column = search->GetArgumentExpToken(1);
    if (!isTrue || words == nullptr || words->TokenType != etCONST || words->IsNull || column == nullptr ||
        column->TokenType != etFIELD)
        return false;
    // The column token carries a field number, but the text index is asked by physical position,
    // so the position is looked up first.
    for (uint16_t pos = 1; pos <= Cursor.FLayout.PhysicalFieldCount(); ++pos) {
        if (Cursor.FLayout.GetPhysicalFieldDefinition(pos).FieldNum != column->FieldNumber) continue;
        if (!TTextIndexWords::IsTextIndexedField(Cursor, pos)) return false;
        FieldNum = pos;
        const auto* text = reinterpret_cast<const char*>(words->Value());
        // The words end at the first zero byte or at the end of the value's buffer, so a constant
        // that fills its buffer needs no terminator.
        Words.assign(text, ::strnlen(text, size_t(words->ValueBufferSize())));
        return true;
    }
    return false;
}

// Returns the level without storing it in the token; GetExpressionOptimizeLevel does that. Only a
// constant on the right is considered, so the operands' order matters. The count and cost are
// written only for a served comparison.
TOptimizeLevel TFilterPlanning::ComparisonLevel(TDataCursor& Cursor, TExpToken* Token, bool CalculateCosts) {
    TExpToken* left = Token->LeftExpToken;
    TExpToken* right = Token->RightExpToken;
    if (left != nullptr && IsTextSearchToken(left)) {
        uint16_t field = 0;
        std::string words;
        if (!TextSearchOperands(Cursor, Token, field, words)) return olNone;
        if (CalculateCosts) {
            // Costing a text search runs it, so the count is the number of records found rather
            // than an estimate.
            TDataBitmap found;
            Cursor.TextSearchBitmap(field, words, found);
            Token->OptimizeCount = found.TotalBitsSet();
            // Priced by the cursor's own key, as the order of rewritten
            // conditions has always been.
            Token->OptimizeCost = IndexCost(Cursor.FTree.Key(), Token->OptimizeCount);
        }
        return olFull;
    }
    if (left == nullptr || right == nullptr || right->TokenType != etCONST) return olNone;
    bool upper = false;
    uint8_t pos = 0;
    if (IndexForOperand(Cursor, left, Token->CaseInsensitive, upper, pos) == nullptr) return olNone;
    TBTreeCursor& tree = TIndexTrees::ScanTree(Cursor, pos);
    const int32_t partial = Token->TokenType == etCOMPARE ? Token->PartialLength : 0;
    if (!ConstantServable(Cursor, tree.Key(), right, Token->TokenOperator, partial)) return olNone;
    // A not-equal on a prefix, such as Nome <> 'a*', is only partly answered by the index. Its
    // price therefore includes reading the counted records: 50 keys of 20 bytes cost 1400
    // uncompressed, and 50 records of 100 bytes bring that to 6400.
    const bool partialNE = partial > 0 && Token->TokenOperator == eoNE;
    if (CalculateCosts) {
        const int32_t count = GetOptimizationCount(Cursor, tree, Token->TokenOperator, left, right, partial);
        Token->OptimizeCount = count;
        Token->OptimizeCost = IndexCost(tree.Key(), count);
        if (partialNE) Token->OptimizeCost += int64_t(count) * Cursor.FLayout.PhysicalRecordSize();
    }
    return partialNE ? olPartial : olFull;
}

TOptimizeLevel TFilterPlanning::PredicateLevel(TDataCursor& Cursor, TExpToken* Token, bool CalculateCosts) {
    const TExpOperator op = Token->TokenOperator;
    const bool in = op == eoIN || op == eoNOTIN;
    const bool between = op == eoBETWEEN || op == eoNOTBETWEEN;
    if (!in && !between) return olNone;
    // Argument 0 is the column; BETWEEN needs two bounds after it, IN at least one value.
    if (Token->ArgumentCount() < (between ? 3 : 2)) return olNone;
    bool upper = false;
    uint8_t pos = 0;
    if (IndexForOperand(Cursor, Token->GetArgumentExpToken(0), Token->CaseInsensitive, upper, pos) == nullptr)
        return olNone;
    TBTreeCursor& tree = TIndexTrees::ScanTree(Cursor, pos);
    // A single value that the index cannot answer exactly leaves the whole predicate unserved.
    for (int32_t i = 1; i < Token->ArgumentCount(); ++i) {
        const TExpToken* value = Token->GetArgumentExpToken(i);
        if (value == nullptr || !ConstantServable(Cursor, tree.Key(), value, in ? eoEQ : eoGE, 0))
            return olNone;
    }
    if (CalculateCosts) {
        TExpToken* column = Token->GetArgumentExpToken(0);
        int64_t count = 0;
        // The parts are added without removing overlap: IN (1, 1, 2) counts the records of 1
        // twice. NOT IN adds the not-equal counts, so in a table of 200 where 1 and 2 have 10
        // records each it gives 190 + 190 = 380.
        if (in) {
            for (int32_t i = 1; i < Token->ArgumentCount(); ++i)
                count += GetOptimizationCount(Cursor, tree, op == eoIN ? eoEQ : eoNE, column,
                                              Token->GetArgumentExpToken(i), 0);
        } else {
            // Both bounds must hold, so BETWEEN cannot select more than its tighter side: with 150
            // records above the lower bound and 90 below the upper one the estimate is 90.
            count =
                std::min(GetOptimizationCount(Cursor, tree, eoGE, column, Token->GetArgumentExpToken(1), 0),
                         GetOptimizationCount(Cursor, tree, eoLE, column, Token->GetArgumentExpToken(2), 0));
        }
        Token->OptimizeCount = Saturated(count);
        Token->OptimizeCost = IndexCost(tree.Key(), Token->OptimizeCount);
    }
    return olFull;
}

// Both operands must be present, which the caller checks. They are rated first, then possibly
// demoted, and only then combined, so two indexed sides can end as olPartial.
void TFilterPlanning::AndLevel(TDataCursor& Cursor, TExpToken* Token, bool CalculateCosts) {
    TExpToken* l = Token->LeftExpToken;
    TExpToken* r = Token->RightExpToken;
    Cursor.GetExpressionOptimizeLevel(l, CalculateCosts);
    Cursor.GetExpressionOptimizeLevel(r, CalculateCosts);
    if (CalculateCosts) {
        const int64_t recordSize = Cursor.FLayout.PhysicalRecordSize();
        // Reading the cheaper side's records may beat the other side's index.
        auto demote = [&](TExpToken* Cheap, TExpToken* Dear) {
            // If the cheap side selects 1 record of 100 bytes and the other side's index scan
            // costs 2800, reading that record wins: the dear side becomes olNone with count 1 and
            // cost 100.
            if (int64_t(Cheap->OptimizeCount) * recordSize < Dear->OptimizeCost) {
                Dear->OptimizeLevel = olNone;
                Dear->OptimizeCount = Cheap->OptimizeCount;
                Dear->OptimizeCost = int64_t(Cheap->OptimizeCount) * recordSize;
            }
        };
        if (l->OptimizeCost < r->OptimizeCost) {
            demote(l, r);
        } else if (r->OptimizeCost < l->OptimizeCost) {
            demote(r, l);
        }
        Token->OptimizeCount = std::min(l->OptimizeCount, r->OptimizeCount);
        // Two unserved sides each carry the price of reading the whole table, say 20000 bytes;
        // equal costs are taken once instead of adding up to 40000.
        Token->OptimizeCost =
            l->OptimizeCost == r->OptimizeCost ? l->OptimizeCost : l->OptimizeCost + r->OptimizeCost;
    }
    Token->OptimizeLevel = TDataCursor::EvaluateAndOptimizeLevels(l->OptimizeLevel, r->OptimizeLevel);
}

// Stores its results in every node it visits, and RewriteExpression later reads them, so this must
// run first. Without CalculateCosts the count and cost fields keep their old contents and must not
// be compared.
TOptimizeLevel TDataCursor::GetExpressionOptimizeLevel(TExpToken* NextToken, bool CalculateCosts) {
    if (NextToken == nullptr) return olNone;
    TExpToken& t = *NextToken;
    const int32_t used = PhysicalRecordsUsed();
    auto allRecords = [&] {
        if (!CalculateCosts) return;
        t.OptimizeCount = used;
        t.OptimizeCost = int64_t(used) * FLayout.PhysicalRecordSize();
    };
    // The price of reading everything is the starting point; the branches below replace it where
    // an index does better, and a node that leaves the switch early keeps it.
    allRecords();
    // A condition without columns, such as 1 = 1, has the same answer for every record, so no
    // record is needed to decide it.
    if (!ReferencesFields(&t)) {
        t.OptimizeLevel = olFull;
        return olFull;
    }
    t.OptimizeLevel = olNone;
    if (!IsRemote()) {
        switch (t.TokenType) {
        case etUNARY:
            if (t.TokenOperator == eoNOT) {
                const TOptimizeLevel operand = GetExpressionOptimizeLevel(t.LeftExpToken, CalculateCosts);
                // Even a fully served operand leaves NOT at olPartial, and the cost adds reading
                // the counted records to the operand's own.
                t.OptimizeLevel = operand == olNone ? olNone : olPartial;
                if (CalculateCosts && t.LeftExpToken != nullptr) {
                    t.OptimizeCount = t.LeftExpToken->OptimizeCount;
                    t.OptimizeCost = t.LeftExpToken->OptimizeCost +
                                     int64_t(t.OptimizeCount) * FLayout.PhysicalRecordSize();
                }
            } else if ((t.TokenOperator == eoMINUS || t.TokenOperator == eoPLUS) &&
                       t.LeftExpToken != nullptr) {
                t.OptimizeLevel = GetExpressionOptimizeLevel(t.LeftExpToken, CalculateCosts);
                if (CalculateCosts) {
                    t.OptimizeCount = t.LeftExpToken->OptimizeCount;
                    t.OptimizeCost = t.LeftExpToken->OptimizeCost;
                }
            }
            break;
        case etBINARY:
        case etCOMPARE:
            if (t.LeftExpToken == nullptr || t.RightExpToken == nullptr) break;
            if (t.TokenOperator == eoAND) {
                TFilterPlanning::AndLevel(*this, &t, CalculateCosts);
            } else if (t.TokenOperator == eoOR) {
                TExpToken* l = t.LeftExpToken;
                TExpToken* r = t.RightExpToken;
                t.OptimizeLevel =
                    TFilterPlanning::EvaluateOrOptimizeLevels(GetExpressionOptimizeLevel(l, CalculateCosts),
                                                              GetExpressionOptimizeLevel(r, CalculateCosts));
                // With an unserved side the OR keeps the price of reading all records.
                if (CalculateCosts && t.OptimizeLevel != olNone) {
                    // Records that pass both sides are counted twice, so the sum can exceed the
                    // table: 120 and 130 give 250 in a table of 200.
                    t.OptimizeCount = Saturated(int64_t(l->OptimizeCount) + r->OptimizeCount);
                    t.OptimizeCost = l->OptimizeCost + r->OptimizeCost;
                }
            } else if (IsComparison(t.TokenOperator)) {
                t.OptimizeLevel = TFilterPlanning::ComparisonLevel(*this, &t, CalculateCosts);
                if (t.OptimizeLevel == olNone) allRecords();
            }
            break;
        case etEXTBINARY:
            t.OptimizeLevel = TFilterPlanning::PredicateLevel(*this, &t, CalculateCosts);
            if (t.OptimizeLevel == olNone) allRecords();
            break;
        default:
            break;
        }
    }
    return t.OptimizeLevel;
}

TOptimizeLevel TDataCursor::FilterOptimizeLevel() const {
    if (FilterList().empty()) return olNone;
    TOptimizeLevel level = olNone;
    bool first = true;
    for (const ICursorFilter* filter : FilterList()) {
        const TOptimizeLevel own = filter->OptimizeLevel();
        // The first filter sets the level by itself; combining it with the initial olNone would
        // turn a single olFull filter into olPartial.
        level = first ? own : EvaluateAndOptimizeLevels(level, own);
        first = false;
    }
    return level;
}

// Returns one of its two arguments. A full tie goes to the left one, so equally good conditions
// stay in their written order.
TExpToken* TFilterPlanning::CompareCosts(TExpToken* LeftToken, TExpToken* RightToken, bool UseCosts) {
    const TOptimizeLevel l = LeftToken->OptimizeLevel, r = RightToken->OptimizeLevel;
    if (UseCosts && LeftToken->OptimizeCost != RightToken->OptimizeCost) {
        // A cheaper side that reads records loses to an indexed one.
        const bool rightCheaper = RightToken->OptimizeCost < LeftToken->OptimizeCost;
        // A right side costing 100 but rated olNone does not displace a left side costing 2800
        // rated olFull; rated olPartial, it would.
        return rightCheaper && (r != olNone || l == olNone) ? RightToken : LeftToken;
    }
    if ((l == olNone && r != olNone) || (l == olPartial && r == olFull)) return RightToken;
    return LeftToken;
}

// Descends through AND nodes only and returns the best condition below NextToken; an OR or NOT is
// weighed as a unit. On the way it sets the parent links and levels of the nodes it passes, which
// the exchange of subtrees needs.
TExpToken* TFilterPlanning::GetSmallestCost(TDataCursor& Cursor, TExpToken* UpperToken, TExpToken* NextToken,
                                            bool UseCosts) {
    if (IsAndNode(NextToken) && NextToken->LeftExpToken != nullptr && NextToken->RightExpToken != nullptr) {
        for (TExpToken* child : {NextToken->LeftExpToken, NextToken->RightExpToken}) {
            child->UpperExpToken = NextToken;
            child->Level = NextToken->Level + 1;
        }
        TExpToken* l = GetSmallestCost(Cursor, NextToken, NextToken->LeftExpToken, UseCosts);
        TExpToken* r = GetSmallestCost(Cursor, NextToken, NextToken->RightExpToken, UseCosts);
        return CompareCosts(l, r, UseCosts);
    }
    NextToken->UpperExpToken = UpperToken;
    return NextToken;
}

// Brings the best condition to the left of this AND, then does the same within each side. It stops
// at the first node that is not an AND, so chains below an OR or NOT keep their order.
bool TFilterPlanning::RewriteExpression(TDataCursor& Cursor, TExpToken* NextToken, bool UseCosts) {
    if (NextToken == nullptr) return false;
    NextToken->Level = 1;
    if (!IsAndNode(NextToken) || NextToken->LeftExpToken == nullptr || NextToken->RightExpToken == nullptr)
        return false;
    TExpToken* l = GetSmallestCost(Cursor, NextToken, NextToken->LeftExpToken, UseCosts);
    TExpToken* r = GetSmallestCost(Cursor, NextToken, NextToken->RightExpToken, UseCosts);
    bool rewritten = false;
    if (CompareCosts(l, r, UseCosts) == l) {
        // In (X AND l) AND r with l the best, the exchange gives (X AND r) AND l and the swap then
        // gives l AND (X AND r).
        if (l->Level > r->Level) {
            ExchangeSubtrees(l, r);
            SwapOperands(NextToken);
            rewritten = true;
        }
    } else {
        rewritten = true;
        // Obs > 1 AND (Obs < 4 AND Km = 3) needs only the exchange to put Km = 3 in front. When r
        // lies no deeper, swapping the sides is enough, and the recursion below brings r forward
        // within its side.
        if (r->Level > l->Level)
            ExchangeSubtrees(l, r);
        else
            SwapOperands(NextToken);
    }
    // Both calls are made before their results are joined; inside the || a change on the left
    // would skip the right side.
    const bool left = RewriteExpression(Cursor, NextToken->LeftExpToken, UseCosts);
    const bool right = RewriteExpression(Cursor, NextToken->RightExpToken, UseCosts);
    return rewritten || left || right;
}

} // namespace velqor
