// The driver narrowed to the keys its inner joins can meet. Where the
// driver joins a table by one integer column equal to the target's, and
// the target's filters leave few rows, the driver's records whose column
// holds none of those rows' values cannot make a row: a filter
// "column IN (values)" on the driver's index drops them before their
// records are read, as bits met with the driver's other filters. The
// driver reads in the same order, so the rows come out as before, fewer
// records read. The filter is placed only where its keys cost less than
// the reads it saves.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/record_layout.h"
#include "engine/expr/condition_rewriting.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/expression_tree.h"
#include "engine/sql/condition_shapes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_table.h"
#include "engine/support/number_text.h"

namespace velqor {

namespace {

// More values make the IN list itself a cost; joins over such targets are
// left as they are.
constexpr int32_t kMostJoinedValues = 1024;
// A key scanned into a bit set costs about this share of a record read
// (as the join order's estimate counts it).
constexpr double kScannedKeyCost = 0.1;

bool IsIntegerType(uint8_t DataType) {
    return DataType == dtInteger || DataType == dtSmallInt || DataType == dtWord || DataType == dtLargeInt;
}

// The stored field a column token of Table reads, when it reads it as it
// is stored: an integer of the token's own type.
const TFieldDefinition* StoredIntegerField(const TExpToken* Column, const TSourceTable& Table) {
    if (Column == nullptr || Column->TokenType != etFIELD || SourceTableOf(Column) != &Table) return nullptr;
    const TDataCursor* cursor = Table.DataCursor();
    if (cursor == nullptr) return nullptr;
    const TRecordLayout& layout = cursor->Layout();
    const uint16_t number = Column->FieldNumber;
    if (number < 1 || number > layout.PhysicalFieldCount()) return nullptr;
    const TFieldDefinition& field = layout.GetPhysicalFieldDefinition(number);
    if (field.FieldNum != number || !IsIntegerType(field.DataType) || field.DataType != Column->DataType ||
        field.DataSize > 8)
        return nullptr;
    return &field;
}

// The distinct values of Field in the records the target's filters pass;
// false when they are more than kMostJoinedValues, or when one is NULL:
// the join reads a NULL as the key range of the NULL keys, which the
// driver's NULLs then meet.
bool PassingValues(TDataCursor& Target, const TFieldDefinition& Field,
                   std::vector<std::vector<uint8_t>>& Values) {
    std::vector<uint8_t> row(Target.RecordSize());
    std::vector<uint8_t> value(Field.DataSize);
    Target.SetToBegin();
    while (Target.GetNextRecord(row.data()) == TDataCursor::NavOk) {
        if (row[0] != 0) continue;
        bool null = false;
        Target.Layout().GetPhysicalField(Field.FieldNum, row.data(), value.data(), null);
        if (null) return false;
        Values.push_back(value);
        if (static_cast<int32_t>(Values.size()) > 4 * kMostJoinedValues) return false;
    }
    Target.SetToBegin();
    std::sort(Values.begin(), Values.end());
    Values.erase(std::unique(Values.begin(), Values.end()), Values.end());
    return static_cast<int32_t>(Values.size()) <= kMostJoinedValues;
}

// The value as the statement would write it, for the plan.
std::string IntegerText(uint8_t DataType, const uint8_t* Bytes) {
    switch (DataType) {
    case dtSmallInt: {
        int16_t value = 0;
        std::memcpy(&value, Bytes, sizeof value);
        return std::to_string(value);
    }
    case dtWord: {
        uint16_t value = 0;
        std::memcpy(&value, Bytes, sizeof value);
        return std::to_string(value);
    }
    case dtInteger: {
        int32_t value = 0;
        std::memcpy(&value, Bytes, sizeof value);
        return std::to_string(value);
    }
    default: {
        int64_t value = 0;
        std::memcpy(&value, Bytes, sizeof value);
        return std::to_string(value);
    }
    }
}

// Column IN (Values), Column a copy of the driver's column token.
TExpTokenPtr InListCondition(const TExpToken& Column, const TFieldDefinition& Field,
                             const std::vector<std::vector<uint8_t>>& Values) {
    TExpTokenPtr list(new TExpToken);
    list->TokenType = etEXTBINARY;
    list->TokenOperator = eoIN;
    list->TokenLiteral = "IN";
    list->DataType = dtBoolean;
    list->SetDataSize(2);
    TExpToken* column = CloneExpression(&Column);
    column->UpperExpToken = list.get();
    list->ArgumentExpTokens.push_back(column);
    for (const auto& value : Values) {
        auto* constant = new TExpToken;
        constant->TokenType = etCONST;
        constant->DataType = Field.DataType;
        constant->SetDataSize(static_cast<int32_t>(Field.DataSize));
        std::memcpy(constant->Value(), value.data(), value.size());
        constant->TokenLiteral = IntegerText(Field.DataType, value.data());
        constant->UpperExpToken = list.get();
        list->ArgumentExpTokens.push_back(constant);
    }
    return list;
}

} // namespace

void TDataQuery::NarrowDriverToJoinedKeys() {
    if (NoJoinOptimizations() || LiveResult() || QueryType() != estSelect) return;
    TSourceTable& driver = *DriverTable();
    TDataCursor& cursor = *driver.DataCursor();
    if (cursor.IsRemote()) return;
    for (const auto& join : driver.Joins()) {
        TSourceTable& target = *join->TargetTable();
        const TExpToken* condition = join->JoinTokens();
        if (join->JoinType() != jtInner || target.JoinScanTokens() != nullptr || condition == nullptr ||
            condition->TokenType != etBINARY || condition->TokenOperator != eoEQ ||
            target.DataCursor() == nullptr || target.DataCursor()->IsRemote())
            continue;
        const TExpToken* driverColumn = condition->LeftExpToken;
        const TExpToken* targetColumn = condition->RightExpToken;
        if (SourceTableOf(driverColumn) != &driver) std::swap(driverColumn, targetColumn);
        const TFieldDefinition* driverField = StoredIntegerField(driverColumn, driver);
        const TFieldDefinition* targetField = StoredIntegerField(targetColumn, target);
        if (driverField == nullptr || targetField == nullptr ||
            driverField->DataType != targetField->DataType || driverField->DataSize != targetField->DataSize)
            continue;
        TDataCursor& targetCursor = *target.DataCursor();
        const int32_t rows = cursor.RecordCount();
        const int32_t total = cursor.TotalRecordCount();
        // Only a target its filters narrowed can narrow the driver.
        if (rows <= 0 || total <= 0 || targetCursor.FilterCount() == 0 ||
            targetCursor.RecordCount() > kMostJoinedValues || targetCursor.RecordCount() >= rows)
            continue;
        // The driver's records meet the target's as its filters share them
        // out; where even that many keys cost more than the reads they save,
        // the keys are not counted.
        const double share =
            static_cast<double>(targetCursor.RecordCount()) / std::max(targetCursor.TotalRecordCount(), 1);
        if (total * share * kScannedKeyCost >= rows * (1 - share)) continue;
        std::vector<std::vector<uint8_t>> values;
        if (!PassingValues(targetCursor, *targetField, values) || values.empty()) continue;
        TExpTokenPtr list = InListCondition(*driverColumn, *driverField, values);
        TExpTokenPtr tree(BuildOptimizableExpression(list.get(), LocaleID(), &TDataQuery::EvaluateField, this,
                                                     false, false, ExpressionEngine()));
        if (!tree || cursor.GetExpressionOptimizeLevel(tree.get(), true) != olFull) continue;
        // The driver's rows holding the values, as a share of its records,
        // against the keys scanned to find them.
        const double keys = tree->OptimizeCount;
        const double kept = rows * std::min(1.0, keys / total);
        if (keys * kScannedKeyCost >= rows - kept) continue;
        int32_t handle = 0;
        cursor.AddFilter(nullptr, nullptr, tree.release(), true, nullptr, false, false, false, false, handle);
        cursor.ActivateFilter(handle, false);
        if (GeneratePlan()) {
            AddPlanLine("The expression:");
            AddPlanLine();
            AddPlanLine(ExpressionToText(list.get()));
            AddPlanLine();
            AddPlanLine("holds the values of the " + target.TableName() + " table (" + target.AliasName() +
                        ") that its filters pass and will be applied to the " + driver.TableName() +
                        " table (" + driver.AliasName() + ") before any joins, leaving " +
                        IntToText(cursor.RecordCount()) + " rows");
            AddPlanLine();
        }
    }
}

} // namespace velqor
