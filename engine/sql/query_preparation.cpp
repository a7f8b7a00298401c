// Preparation of a parsed query: its tables opened, its columns typed and
// named, and a SELECT set up as a live result (the table's own cursor seen
// through the WHERE filters and a mapping of the select list). Results the
// engine would have to build as tables of their own are refused for now.

#include "engine/cursor/data_cursor.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/index_header.h"
#include "engine/support/os_locale.h"

namespace velqor {

// Recurses through the nested queries first, so each sub-query and merge query, however deep, is
// prepared before the statement that holds it.
void TDataQuery::PrepareQuery() {
    for (const auto& query : FSubQueries)
        query->PrepareQuery();
    for (const auto& query : FMergeQueries)
        query->PrepareQuery();
    switch (QueryType()) {
    case estSelect:
        PrepareSelect();
        break;
    case estInsert:
        PrepareInsert();
        break;
    case estUpdate:
        PrepareUpdate();
        break;
    case estDelete:
        PrepareDelete();
        break;
    // These touch no table, so there is nothing to open or type.
    case estStartTransaction:
    case estRollback:
    case estCommit:
        break;
    case estCreateTable:
        PrepareCreateTable();
        break;
    case estAlterTable:
        PrepareAlterTable();
        break;
    case estCreateIndex:
        PrepareCreateIndex();
        break;
    case estEmptyTable:
    case estOptimizeTable:
    case estExportTable:
    case estImportTable:
    case estVerifyTable:
    case estRepairTable:
    case estUpgradeTable:
    case estDropTable:
    case estRenameTable:
    case estDropIndex:
        OpenTargetTable();
        break;
    default:
        NotAvailableYet("This statement cannot be prepared");
    }
}

void TDataQuery::NotAvailableYet(const std::string& What) const {
    Verifier().GeneralError(StatementLine(), StatementColumn(), What);
}

// The order of steps matters: tables are opened before columns are typed against them, and the
// grouping flags and the ORDER BY index are settled before CanBeLiveResult, which reads them to
// choose between a live and a canned result.
void TDataQuery::PrepareSelect() {
    // This case opens no source table and skips the live or canned choice: its result table is
    // made at once.
    if (IdentityOnly()) {
        OpenResultTable();
        CreateResultTable();
        return;
    }
    if (DistinctResult() && GroupedResult()) SetDistinctResult(false);
    OpenSourceTables();
    PrepareResultFields();
    if (FGroupByFields.empty()) {
        if (HasHavingExpression())
            Verifier().GeneralError(HavingExpressionTokens(),
                                    "A GROUP BY clause must exist in order to use the HAVING clause");
        SetSingleRowResult(IsSingleRowResult());
        // Aggregates without GROUP BY, as in SELECT SUM(A), MAX(B), form one group over all rows.
        // Marking the result as grouped also keeps CanBeLiveResult from accepting it.
        if (SingleRowResult()) SetGroupedResult(true);
    }
    SetSimpleFunctionResult(IsSimpleFunctionResult());
    if (OrderedResult()) CheckOrderBy();
    FindOrderByIndex();
    if (CanBeLiveResult())
        MakeLiveResult();
    else
        PrepareCannedResult();
}

// Numbers the tables from 1 in list order as they open. The locale can be taken from the master
// table only after this loop, when its cursor exists, and only if the statement set none itself.
void TDataQuery::OpenSourceTables() {
    uint16_t order = 1;
    for (const auto& table : FSourceTables) {
        table->SetJoinOrder(order++);
        table->Open(WantLiveResult());
    }
    if (!LocaleIDSet() && MasterSourceTable() != nullptr)
        SetLocaleID(MasterSourceTable()->DataCursor()->LocaleID());
    for (const auto& table : FSourceTables)
        table->InitializeCurRecordBuffer();
}

// Unlike the source tables, these are opened with false whatever the statement wants, as they
// never supply the live cursor.
void TDataQuery::OpenExtraTables() {
    for (const auto& table : FExtraTables) {
        table->Open(false);
        table->InitializeCurRecordBuffer();
    }
}

bool TDataQuery::IsSingleRowResult() const {
    return ContainsCalcFields() && !ContainsNonCalcFields();
}

// True for one table and one column without sub-queries, where the column is COUNT(*) or the MIN
// or MAX of a stored field for which an index is available. COUNT(*) returns before the index
// lookup, so the index position is set for MIN and MAX only.
bool TDataQuery::IsSimpleFunctionResult() {
    if (!FSubQueries.empty() || FSourceTables.size() != 1 || FResultFields.size() != 1) return false;
    const TResultField& field = *FResultFields.front();
    if (field.CountAll()) return true;
    if ((field.CalculationType() != rcMin && field.CalculationType() != rcMax) || field.IsExpression())
        return false;
    TDataCursor::TKeyFields fields{};
    fields[0] = field.FieldNum();
    uint8_t position = 0;
    if (!MasterSourceTable()->DataCursor()->IndexAvailableForFields(1, fields, false, false, position))
        return false;
    SetSimpleFunctionIndexPos(position);
    return true;
}

// Describes the ORDER BY as an index definition and looks for a table index that matches it. The
// three properties are reset first, so each early return means "no index" and nothing stays from
// an earlier preparation. For SELECT Name, City ... ORDER BY City DESC, Name the items have
// positions 2 and 1, giving the key City, Name with descending flags true, false.
void TDataQuery::FindOrderByIndex() {
    SetOrderByContainsExpressions(false);
    SetOrderByIndexPos(0);
    SetOrderByExistingIndex(false);
    if (!OrderedResult() || FOrderByFields.empty()) return;
    TSourceTable* driver = DriverTable();
    TIndexDefinition wanted;
    bool allDescending = true;
    size_t count = 0;
    for (const auto& item : FOrderByFields) {
        // FieldNum is a select-list position from 1, hence the - 1 below; 0 or a position past the
        // list ends the search, as do more items than a key can hold.
        if (count >= MaxKeyFields || item->FieldNum() < 1 || item->FieldNum() > FResultFields.size()) return;
        const TResultField& column = *FResultFields[item->FieldNum() - 1];
        if (column.IsExpression()) {
            SetOrderByContainsExpressions(true);
            return;
        }
        // An index of the driver table can order only by that table's stored values, not by
        // another table's column or an aggregate.
        if (column.SourceTable() != driver || column.CalculationType() != rcNone) return;
        wanted.KeyFields[count] = column.FieldNum();
        wanted.KeyDescendingFields[count] = item->Descending();
        allDescending = allDescending && item->Descending();
        ++count;
    }
    // Tested after the loop, so that an expression among the items is still recorded for a query
    // with merges.
    if (!FMergeQueries.empty()) return;
    wanted.KeyFieldCount = static_cast<uint8_t>(count);
    // Descending as a whole only when every item is: a single descending
    // item among ascending ones does not reverse the index.
    wanted.KeyDescending = allDescending;
    wanted.KeyCaseInsensitive = OrderByCaseInsensitive();
    TDataCursor& cursor = *driver->DataCursor();
    const bool partial = AutoOrderedResult();
    // The bound is inclusive: with an IndexCount of 2, positions 0, 1 and 2 are tried. The lowest
    // match wins. Since 0 is a valid position as well as the reset value, OrderByExistingIndex
    // tells whether one was found.
    for (uint8_t position = 0; position <= cursor.IndexCount() && position < IndexSlotCount - 1; ++position) {
        if (cursor.CompareIndexDefinitions(wanted, cursor.GetIndexDefinition(position), partial, true)) {
            SetOrderByExistingIndex(true);
            SetOrderByIndexPos(position);
            return;
        }
    }
}

// A live result is one table's own cursor with filters and a mapping, so whatever needs rows
// joined, merged, grouped, deduplicated or sorted is refused here and goes to PrepareCannedResult.
bool TDataQuery::CanBeLiveResult() const {
    if (!WantLiveResult() || !ResultTableName().empty() || DistinctResult() || JoinedResult() ||
        FSourceTables.size() != 1 || GroupedResult() || HasHavingExpression())
        return false;
    if (OrderedResult() && (!OrderByExistingIndex() || OrderByContainsExpressions())) return false;
    // TopRows is negative when no limit applies, so even TOP 0 rules out a live result.
    if (HasBlobExpressions() || TopRows() >= 0 || !FMergeQueries.empty() || !FSubQueries.empty())
        return false;
    switch (SubSelectType()) {
    case stNone:
        return true;
    case stSubSelect:
        for (const auto& field : FResultFields)
            if (field->IsExpression()) return false;
        // An UPDATE or DELETE must not decide by rows it has just changed.
        return !ReadsChangedTable();
    case stInsertSelect:
        // Rows inserted must not be read again.
        return !ReadsChangedTable();
    default:
        return false;
    }
}

// Accepts null for a missing condition. The same tree can pass through here twice: at preparation,
// when parameters may have no type yet, and again at each execution of a statement with
// parameters.
void TDataQuery::VerifyCondition(TExpToken* Condition, bool AllowUnknownTypes) {
    if (Condition == nullptr) return;
    TExpressionVerifier& verifier = Verifier();
    verifier.SetFieldCallback(this, &TDataQuery::ResolveColumn);
    verifier.VerifyExpression(Condition, true, AllowUnknownTypes);
    verifier.CheckBooleanTypes(Condition, AllowUnknownTypes);
}

// Only sets the cursor up; the filters are placed at execution. The condition is verified as a
// whole before it is split, and the mapping comes before the record buffer, whose size depends on
// it.
void TDataQuery::MakeLiveResult() {
    SetInPlaceResult(true);
    SetLiveResult(true);
    if (WhereExpressionTokens() != nullptr) {
        VerifyCondition(WhereExpressionTokens(), true);
        SplitWhereExpression();
    }
    TDataCursor& cursor = *DriverTable()->DataCursor();
    if (SubSelectType() == stNone && MergeType() == mtNone) {
        // The result is the table's own cursor: closing it, or resetting
        // the statement, gives the client use back (the cursor closes as a
        // result set of a source table).
        cursor.SetResultSet(true);
        if (cursor.SourceTable() && cursor.DataTable() != nullptr) cursor.DataTable()->IncClientUseCount();
    }
    OpenExtraTables();
    MapLiveResultFields();
    // The mapped record is longer by its expression columns.
    DriverTable()->InitializeCurRecordBuffer();
    SetResultTable(&cursor);
    // A sub-select or a merged query reads in physical order, even if an ORDER BY index was found.
    // Other live results, INSERT ... SELECT included, use that index, or position 0 when there is
    // none.
    const bool physical = SubSelectType() == stSubSelect || MergeType() != mtNone;
    cursor.SetIndexPos(physical ? TDataCursor::PhysicalIndexPos : OrderByIndexPos());
}

// Builds two parallel lists with one entry per result column: a field definition and an expression
// tree, null for a stored column. The trees remain owned by the result fields, so the pointers are
// good only as long as those live.
void TDataQuery::MapLiveResultFields() {
    TDataCursor& cursor = *DriverTable()->DataCursor();
    const bool server = DataSession().IsServer();
    std::vector<TFieldDefinition> fields;
    FLiveExpressionTrees.clear();
    for (const auto& column : FResultFields) {
        TFieldDefinition field;
        if (column->IsExpression()) {
            field.FieldNum = column->ResultNum();
            field.DataType = column->ResultDataType();
            field.SubType = column->ResultSubType();
            // A string's data size counts one byte more than its length: size 21 gives length 20.
            // Byte types below use the size unchanged.
            if (field.DataType == dtString)
                field.Length = static_cast<uint16_t>(column->ResultDataSize() - 1);
            if (field.DataType == dtBytes || field.DataType == dtVarBytes)
                field.Length = column->ResultDataSize();
            if (field.DataType == dtBCD) field.Decimals = column->ResultDataDecimals();
            field.ExpressionField = true;
            FLiveExpressionTrees.push_back(column->ExpressionTokens());
        } else {
            TSourceTable& table = *column->SourceTable();
            field = table.DataCursor()->Layout().GetPhysicalFieldDefinition(column->FieldNum());
            // Must run before the result name replaces FieldName below: for Name AS Client in
            // table Customer the origin is Customer.Name, while the column is called Client.
            field.FieldOrigin = table.TableName() + "." + field.FieldName;
            field.OriginFieldNum = column->FieldNum();
            field.FieldDatabaseOrigin =
                server ? table.DataDirectory()->Name() : table.DataDirectory()->Directory();
            // The record ID keeps its special number, by which it is recognized; other columns are
            // renumbered to their place in the result.
            if (column->FieldNum() != RecordIDFieldNum) field.FieldNum = column->ResultNum();
            FLiveExpressionTrees.push_back(nullptr);
        }
        field.FieldName = column->ResultName();
        fields.push_back(std::move(field));
    }
    cursor.SetFieldMapping(std::move(fields), FLiveExpressionTrees);
}

} // namespace velqor
