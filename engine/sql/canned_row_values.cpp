// The values of one candidate row of a canned result: plain columns copied
// from the current source records, expression columns evaluated on them,
// each kept as its column's calculation stores it.

#include <algorithm>
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/sql/aggregate_values.h"
#include "engine/sql/data_query.h"
#include "engine/storage/field_definition_format.h"
#include "engine/support/bcd.h"
#include "engine/support/bytes.h"

namespace velqor {

namespace {

std::string ValueText(uint8_t DataType, const uint8_t* Value, size_t Size) {
    const auto* text = reinterpret_cast<const char*>(Value);
    return DataType == dtString ? std::string(text, strnlen(text, Size)) : std::string(text, Size);
}

// Whether a plain column's stored value goes into the result as it is
// stored: the same type and size, and nothing a write would change.
bool StoredAsIs(const TFieldDefinition& Source, const TFieldDefinition& Target) {
    if (Source.DataType != Target.DataType || Source.DataSize != Target.DataSize ||
        Source.DataType == dtBlob || Source.DataSize == 0)
        return false;
    for (const uint16_t number : {Source.FieldNum, Target.FieldNum})
        if (number == RecordIDFieldNum || number == RecordHashFieldNum) return false;
    // A target text with a case rule (0: none) would change the value.
    return Source.DataType != dtString || (Source.SubType == Target.SubType && Target.CharCase == 0);
}

// The stored value (presence byte and bytes) from Record to Row, as a
// write of the value read would leave it.
void CopyStoredValue(const TFieldDefinition& Source, const uint8_t* Record, const TFieldDefinition& Target,
                     uint8_t* Row) {
    const uint8_t* from = Record + Source.Offset;
    uint8_t* to = Row + Target.Offset;
    if (from[0] == 0) {
        to[0] = 0;
        std::memset(to + 1, 0, Target.DataSize);
        return;
    }
    std::memcpy(to + 1, from + 1, Target.DataSize);
    to[0] = 1;
    if (Target.DataType == dtString) {
        // A text ends inside its field, one that is not fixed has no blanks
        // at its end, and an empty one is NULL.
        char* text = reinterpret_cast<char*>(to + 1);
        size_t length = strnlen(text, Target.DataSize - 1u);
        if (Target.SubType != fsFixedChar)
            while (length > 0 && text[length - 1] == ' ')
                --length;
        std::memset(text + length, 0, Target.DataSize - length);
        to[0] = length > 0 ? 1 : 0;
    }
}

} // namespace

void TDataQuery::StoreColumnValue(TCannedRun& Run, size_t Column, uint8_t SourceType, const uint8_t* Value) {
    const TResultField& column = *FResultFields[Column];
    const TFieldDefinition& field = *Run.Fields[Column];
    TRecordLayout& layout = Run.Result.Layout();
    uint8_t* row = Run.Row.data();
    const TResultCalculation calculation = column.CalculationType();
    if (calculation == rcCount) {
        uint8_t count[4];
        PutLE<int32_t>(count, Value != nullptr ? 1 : 0);
        layout.PutPhysicalField(field.FieldNum, row, count);
        return;
    }
    if (Value == nullptr) {
        layout.PutPhysicalField(field.FieldNum, row, nullptr);
        return;
    }
    // The value is rewritten in place: keep the source untouched.
    uint8_t* value = Run.Value.data();
    if (Value != value) {
        const size_t size = SourceType == dtString || SourceType == dtBytes || SourceType == dtVarBytes
                                ? size_t{field.DataSize}
                                : static_cast<size_t>(GetDataTypeSize(SourceType, 0));
        std::memcpy(value, Value, std::min(size, Run.Value.size()));
    }
    if (calculation == rcStdDev) {
        uint8_t sum[TBcdSize];
        std::memcpy(sum, value, sizeof sum);
        PrepareAggregateValue(rcStdDevSum, SourceType, sum);
        uint8_t one[4];
        PutLE<int32_t>(one, 1);
        layout.PutPhysicalField(column.SumNum(), row, sum);
        layout.PutPhysicalField(column.CountNum(), row, one);
    }
    PrepareAggregateValue(calculation, SourceType, value);
    layout.PutPhysicalField(field.FieldNum, row, value);
    if (calculation == rcAvg) {
        uint8_t one[4];
        PutLE<int32_t>(one, 1);
        layout.PutPhysicalField(column.CountNum(), row, one);
    }
}

void TDataQuery::CopySourceValues(TCannedRun& Run) {
    for (size_t i = 0; i < FResultFields.size(); ++i) {
        const TResultField& column = *FResultFields[i];
        if (column.IsExpression() || column.SourceTable() == nullptr) continue;
        if (column.CountAll()) {
            uint8_t one[4];
            PutLE<int32_t>(one, 1);
            StoreColumnValue(Run, i, dtInteger, one);
            continue;
        }
        TSourceTable& table = *column.SourceTable();
        TDataCursor& cursor = *table.DataCursor();
        const TFieldDefinition& source = cursor.Layout().GetPhysicalFieldDefinition(column.FieldNum());
        const uint8_t* record = table.CurRecordBuffer();
        if (source.DataType == dtBlob) {
            // Only a count keeps anything of a BLOB but the BLOB itself.
            const bool blank = record[source.Offset] == 0;
            if (column.CalculationType() == rcCount) {
                StoreColumnValue(Run, i, dtBlob, blank ? nullptr : record);
            } else if (!blank && Run.Fields[i]->DataType == dtBlob) {
                const std::vector<uint8_t> bytes = cursor.ReadWholeBlob(column.FieldNum(), record, true);
                Run.Blobs[i] = std::string(bytes.begin(), bytes.end());
            }
            continue;
        }
        if (column.CalculationType() == rcNone && StoredAsIs(source, *Run.Fields[i])) {
            CopyStoredValue(source, record, *Run.Fields[i], Run.Row.data());
            continue;
        }
        bool blank = true;
        std::fill_n(Run.Value.begin(), std::min<size_t>(source.DataSize + 1u, Run.Value.size()), 0);
        cursor.Layout().GetPhysicalField(column.FieldNum(), record, Run.Value.data(), blank);
        if (!blank && Run.Fields[i]->DataType == dtBlob) {
            Run.Blobs[i] = ValueText(source.DataType, Run.Value.data(), source.DataSize);
            continue;
        }
        StoreColumnValue(Run, i, source.DataType, blank ? nullptr : Run.Value.data());
    }
}

void TDataQuery::EvaluateExpressionColumns(TCannedRun& Run) {
    for (size_t i = 0; i < FResultFields.size(); ++i) {
        const TResultField& column = *FResultFields[i];
        if (!column.IsExpression() || column.IsAggregateExpression()) continue;
        // An aggregate of an expression keeps its argument's value.
        TExpToken* tree = column.ExpressionTokens();
        if (column.CalculationType() != rcNone) tree = tree->GetArgumentExpToken(0);
        if (tree == nullptr) continue;
        auto& evaluator = Run.Evaluators[i];
        if (!evaluator) evaluator = std::make_unique<TExpressionEvaluator>(tree, ExpressionEngine());
        evaluator->Evaluate(nullptr, this, &TDataQuery::EvaluateField, LocaleID());
        if (tree->IsNull) {
            StoreColumnValue(Run, i, tree->DataType, nullptr);
        } else if (Run.Fields[i]->DataType == dtBlob) {
            Run.Blobs[i] =
                ValueText(tree->DataType, tree->Value(),
                          static_cast<size_t>(std::min(tree->DataSize(), tree->ValueBufferSize())));
        } else {
            StoreColumnValue(Run, i, tree->DataType, tree->Value());
        }
    }
}

} // namespace velqor
