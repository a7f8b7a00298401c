// The key ranges that a condition on one column describes in the index
// chosen for it, counted by descents or scanned into a set of record slots.
//
// Only what an index answers exactly is served by one: the same records
// must pass whether a condition is answered by its index or by reading the
// records. So <>, NOT IN and NOT BETWEEN are every live record but those of
// the positive ranges, and strict bounds on text compared by a collation
// (where no byte successor exists) are the inclusive range less the equal
// keys.

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter_planning.h"
#include "engine/cursor/index_key.h"
#include "engine/cursor/index_navigation.h"
#include "engine/cursor/key_scratch.h"
#include "engine/expr/exp_token.h"
#include "engine/storage/field_helpers.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

int32_t Saturated(int64_t Value) {
    return static_cast<int32_t>(std::clamp<int64_t>(Value, 0, std::numeric_limits<int32_t>::max()));
}

bool IsNullConstant(const TExpToken* Constant) {
    return Constant == nullptr || Constant->IsNull;
}

bool ServedType(uint8_t DataType, TExpOperator Operator) {
    switch (DataType) {
    case dtString:
    case dtDate:
    case dtTime:
    case dtTimeStamp:
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
    case dtFloat:
    case dtBCD:
        return true;
    case dtBoolean:
        // Booleans only compare for (in)equality.
        return Operator == eoEQ || Operator == eoNE || Operator == eoIN || Operator == eoNOTIN;
    default:
        return false;
    }
}

} // namespace

TExpToken* TFilterPlanning::IndexForOperand(TDataCursor& Cursor, TExpToken* Operand, bool CaseInsensitive,
                                            bool& UpperConstant, uint8_t& IndexPos) {
    UpperConstant = false;
    if (Operand == nullptr) return nullptr;
    TExpToken* field = nullptr;
    bool needCaseInsensitive = CaseInsensitive;
    if (Operand->TokenType == etFIELD) {
        field = Operand;
        UpperConstant = CaseInsensitive;
    } else if (IsCaseFunctionOfField(Operand)) {
        // An upper-cased index holds UPPER(column) itself; LOWER(column)
        // only matches it when case does not count.
        if (Operand->TokenOperator != eoUPPER && !CaseInsensitive) return nullptr;
        field = Operand->GetArgumentExpToken(0);
        needCaseInsensitive = true;
        UpperConstant = CaseInsensitive;
    }
    if (field == nullptr || field->TokenType != etFIELD || field->FieldNumber == 0) return nullptr;
    if (field->DataType != dtString && Operand != field) return nullptr;
    if (!IndexForField(Cursor, field->FieldNumber, needCaseInsensitive, false, IndexPos)) return nullptr;
    return field;
}

bool TFilterPlanning::ConstantServable(const TDataCursor& /*Cursor*/, const TIndexKey& Key,
                                       const TExpToken* Constant, TExpOperator Operator,
                                       int32_t PartialLength) {
    const TFieldDefinition* field = Key.FirstKeyField();
    if (field == nullptr || !ServedType(field->DataType, Operator)) return false;
    if (PartialLength > 0 && (Key.FirstKeyFieldCollated() || field->DataType != dtString)) return false;
    if (PartialLength > 0 && PartialLength > field->DataSize - 1) return false;
    if (Constant == nullptr) return true;
    if (Constant->TokenType != etCONST || Constant->InvalidValue) return false;
    if (Constant->IsNull) return true;
    if (Constant->DataType != field->DataType) return false;
    if (field->DataType == dtString) {
        // A text longer than the column never equals a stored value, but its
        // key would be cut to the column's length.
        const auto* text = reinterpret_cast<const char*>(Constant->Value());
        if (strnlen(text, size_t(Constant->ValueBufferSize())) > size_t(field->DataSize - 1)) return false;
    }
    return true;
}

void TFilterPlanning::MakeValueKey(TDataCursor& Cursor, const TIndexKey& IndexKey, const TExpToken* Constant,
                                   bool UpperConstant, uint8_t* Key) {
    std::memset(Key, 0, MaxKeyBufferSize);
    if (IsNullConstant(Constant)) {
        // The key a NULL column has: its blank value in key form (a zero
        // float, say, is not zero bytes).
        const std::vector<uint8_t> blank(size_t(IndexKey.FirstKeyField()->DataSize) + 1, 0);
        FieldValueToKey(*IndexKey.FirstKeyField(), blank.data(), Key, Cursor.FContext.LocaleID, false);
        return;
    }
    Key[0] = 1;
    FieldValueToKey(*IndexKey.FirstKeyField(), Constant->Value(), Key, Cursor.FContext.LocaleID,
                    UpperConstant);
}

void TFilterPlanning::ComparisonRanges(TDataCursor& Cursor, const TIndexKey& Key, TExpOperator Operator,
                                       int32_t PartialLength, const TExpToken* Constant, bool UpperConstant,
                                       TKeyRangeSet& Set) {
    const TFieldDefinition& field = *Key.FirstKeyField();
    const bool text = field.DataType == dtString;
    const bool isNull = IsNullConstant(Constant);
    if (isNull && ((!text && (Operator == eoGT || Operator == eoLT)) || (text && Operator == eoLT))) return;
    const int32_t fieldKeySize = Key.FirstKeyFieldBytes() - 1;
    const int32_t partial = isNull ? 0 : PartialLength;
    // Built in place at the end of the list, from zeroed keys.
    auto add = [&](TKeyRangeSet::TKeyRangeList& To, TExpOperator Op) {
        auto& [begin, end] = To.emplace_back();
        MakeValueKey(Cursor, Key, Constant, UpperConstant, begin.data());
        Key.BuildKeyRange(Op, field.DataType, false, isNull, end.data(), begin.data(), partial, fieldKeySize);
    };
    switch (Operator) {
    case eoEQ:
        add(Set.Include, eoEQ);
        break;
    case eoNE:
        add(Set.Include, eoEQ);
        Set.Complement = true;
        break;
    case eoGT:
    case eoLT:
        if (!isNull && Key.FirstKeyFieldCollated()) {
            add(Set.Include, Operator == eoGT ? eoGE : eoLE);
            add(Set.Exclude, eoEQ);
        } else {
            add(Set.Include, Operator);
        }
        break;
    case eoGE:
    case eoLE:
        add(Set.Include, Operator);
        break;
    default:
        break;
    }
}

void TFilterPlanning::BetweenRanges(TDataCursor& Cursor, const TIndexKey& Key, TExpOperator Operator,
                                    const TExpToken* Lower, const TExpToken* Upper, bool UpperConstant,
                                    TKeyRangeSet& Set) {
    const TFieldDefinition& field = *Key.FirstKeyField();
    Set.Complement = Operator == eoNOTBETWEEN;
    // A column other than text compares with a NULL bound only when it is
    // NULL too, so one NULL bound holds no record.
    if (field.DataType != dtString && IsNullConstant(Lower) != IsNullConstant(Upper)) return;
    auto& [begin, end] = Set.Include.emplace_back();
    MakeValueKey(Cursor, Key, Lower, UpperConstant, begin.data());
    MakeValueKey(Cursor, Key, Upper, UpperConstant, end.data());
    Key.BuildKeyRange(eoBETWEEN, field.DataType, false, false, end.data(), begin.data(), 0,
                      Key.FirstKeyFieldBytes() - 1);
}

int32_t TFilterPlanning::CountRanges(TDataCursor& Cursor, TBTreeCursor& Tree, const TKeyRangeSet& Set) {
    int64_t count = 0;
    for (const auto& [begin, end] : Set.Include)
        count += TIndexNavigation::CountKeysInRange(Cursor, Tree, begin.data(), end.data());
    for (const auto& [begin, end] : Set.Exclude)
        count -= TIndexNavigation::CountKeysInRange(Cursor, Tree, begin.data(), end.data());
    count = std::max<int64_t>(count, 0);
    if (Set.Complement) count = std::max<int64_t>(int64_t(Cursor.TotalRecordCount()) - count, 0);
    return Saturated(count);
}

void TFilterPlanning::ScanRanges(TDataCursor& Cursor, TBTreeCursor& Tree, const TKeyRangeSet& Set,
                                 TDataBitmap& Bitmap) {
    Bitmap.SetBitCount(Cursor.PhysicalRecordsUsed());
    Bitmap.ClearBits();
    // A scan that runs inside another (a refresh after another process's
    // change) takes a bit set of its own.
    TDataBitmap own;
    const bool nested = Cursor.FParts->RangeScanBitsBusy;
    TDataBitmap& scratch = nested ? own : Cursor.FParts->RangeScanBits;
    Cursor.FParts->RangeScanBitsBusy = true;
    struct TRelease {
        bool& Busy;
        bool Nested;
        ~TRelease() { Busy = Nested; }
    } release{Cursor.FParts->RangeScanBitsBusy, nested};
    scratch.SetBitCount(Bitmap.BitCount());
    for (const auto& [begin, end] : Set.Include) {
        TIndexNavigation::ScanKeyRange(Cursor, Tree, begin.data(), end.data(), scratch);
        Bitmap.OrBits(scratch);
    }
    for (const auto& [begin, end] : Set.Exclude) {
        TIndexNavigation::ScanKeyRange(Cursor, Tree, begin.data(), end.data(), scratch);
        scratch.NotBits();
        Bitmap.AndBits(scratch);
    }
    if (Set.Complement) {
        Bitmap.NotBits();
        LiveRecordBits(Cursor, scratch);
        Bitmap.AndBits(scratch);
    }
}

void TFilterPlanning::LiveRecordBits(TDataCursor& Cursor, TDataBitmap& Bitmap) {
    Bitmap.SetBitCount(Cursor.PhysicalRecordsUsed());
    // Any B-tree index holds one key per live record: the cursor's own, or
    // else the first.
    uint8_t pos = Cursor.FIndexPos;
    if ((pos >= IndexSlotCount || pos == TextIndexPos) && Cursor.FDataTable != nullptr &&
        Cursor.GetIndexDefinition(0).KeySize > 0)
        pos = 0;
    if (pos < IndexSlotCount && pos != TextIndexPos) {
        TBTreeCursor& tree = TIndexTrees::ScanTree(Cursor, pos);
        TKeyScratch low, high;
        tree.Key().LowestKey(low.data());
        tree.Key().HighestKey(high.data());
        TIndexNavigation::ScanKeyRange(Cursor, tree, low.data(), high.data(), Bitmap);
        return;
    }
    Bitmap.SetBits();
    ClearDeletedRecordBits(Cursor, Bitmap);
}

int32_t TFilterPlanning::GetOptimizationCount(TDataCursor& Cursor, TBTreeCursor& Tree, TExpOperator Operator,
                                              TExpToken* /*FieldToken*/, TExpToken* ConstantToken,
                                              int32_t PartialLength) {
    const TIndexKey& key = Tree.Key();
    if (key.NoKeyStatistics() || key.FirstKeyField() == nullptr) return 0;
    TKeyRangeSet set;
    ComparisonRanges(Cursor, key, Operator, PartialLength, ConstantToken, key.KeyCaseInsensitive(), set);
    return CountRanges(Cursor, Tree, set);
}

} // namespace velqor
