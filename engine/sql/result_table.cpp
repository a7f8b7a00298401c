// The table a canned SELECT fills: where it lives (a temporary table in the
// session's private folder, or the INTO table), its columns with the hidden
// working columns of averages, deviations and INTERSECT, and the indexes
// that order, group or de-duplicate its rows.

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/definition_checks.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/field_helpers.h"
#include "engine/storage/index_header.h"
#include "engine/support/number_text.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"

namespace velqor {

namespace {

// Hidden and working columns count toward this limit too. The error text in
// AddResultFieldDefinitions spells the number out, so both have to change together.
constexpr size_t kMaxColumns = 1024;
// A longer "table.column" origin is cut to this many characters rather than refused.
constexpr size_t kMaxOriginLength = 100;

// The field number is appended to the name so that several working fields of one kind stay
// distinct: as fifth column, "Sys__Avg__Count" becomes "Sys__Avg__Count5". Being hidden also keeps
// the field out of the row hash, so a changing counter does not make equal rows differ.
TFieldDefinition WorkingField(uint16_t FieldNum, const std::string& Name, uint8_t DataType) {
    TFieldDefinition field;
    field.FieldNum = FieldNum;
    field.FieldName = Name + IntToText(FieldNum);
    field.DataType = DataType;
    field.Hidden = true;
    SetFieldDataSize(field);
    return field;
}

// The entry goes in at KeyFieldCount without a range check, so callers keep the count below the
// key arrays' size. They also leave one place free for the record ID that ends the primary key.
void AppendKeyField(TIndexDefinition& Index, uint16_t FieldNum, bool Descending) {
    Index.KeyFields[Index.KeyFieldCount] = FieldNum;
    Index.KeyDescendingFields[Index.KeyFieldCount] = Descending;
    ++Index.KeyFieldCount;
}

} // namespace

// The order of steps matters. Joins are put in their final form before the conditions are
// verified, and every check here comes before CreateResultTable, which overwrites an INTO table. A
// SELECT refused by a check therefore leaves the existing table as it was.
void TDataQuery::PrepareCannedResult() {
    SetLiveResult(false);
    SetInPlaceResult(false);
    if (JoinedResult()) {
        AddFromListJoins();
        AddJoinClauses();
        FlipRightOuterJoins();
    }
    // The result table orders the rows itself unless TOP may stop reading
    // early along an existing index.
    if (TopRows() < 0)
        SetOrderByExistingIndex(false);
    else
        FindOrderByIndex();
    if (WhereExpressionTokens() != nullptr) {
        VerifyCondition(WhereExpressionTokens(), true);
        SplitWhereExpression();
    }
    VerifyHaving();
    if (JoinedResult()) {
        SortSourceTablesByJoinOrder();
        RemoveRedundantJoins();
    }
    // A single-row result such as "select count(*), max(a) from t" has no groups to check.
    // AddResultIndexDefinitions uses the same test to decide on a GroupBy index, so the two have
    // to agree.
    if (GroupedResult() && !SingleRowResult())
        CheckGroupBy();
    else if (DistinctResult())
        CheckDistinct();
    VerifyCondition(ScanExpressionTokens(), true);
    if (JoinedResult()) VerifyAndReduceJoins();
    CheckIntoTableNotRead();
    OpenResultTable();
    CreateResultTable();
    OpenExtraTables();
}

// The INTO name goes through a temporary TSourceTable so that both sides are compared as a
// resolved directory and table name. Both have to match: a table of the same name in another
// directory may be read. The error points at the table being read, not at the INTO clause.
void TDataQuery::CheckIntoTableNotRead() const {
    if (ResultTableName().empty()) return;
    TSourceTable target(const_cast<TDataQuery&>(*this));
    target.SetTableName(ResultTableName());
    // Replacing the table at preparation would leave nothing to read.
    for (const auto& table : FSourceTables)
        if (CompareTextCI(table->DirectoryName(), target.DirectoryName()) == 0 &&
            CompareTextCI(table->TableName(), target.TableName()) == 0)
            Verifier().GeneralError(table->Line(), table->Column(),
                                    "The INTO table " + target.TableName() +
                                        " cannot also be read by the same SELECT");
}

// Only picks the directory and names the cursor; no table exists until CreateResultTable runs.
// FResultDataDirectory has to be set first because the cursor is built on it.
void TDataQuery::OpenResultTable() {
    TDataSession& session = DataSession();
    std::string tableName;
    if (ResultTableName().empty()) {
        FResultDataDirectory = session.OpenDataDirectory(std::string(), session.PrivateDirectory(),
                                                         DataDirectory().KeepTablesOpen(), false, false);
        tableName = RemoveExtension(FResultDataDirectory->GetTempDataTableName(),
                                    DataDirectory().DataEngine().DataExtension());
    } else {
        TSourceTable target(*this);
        target.SetTableName(ResultTableName());
        // Writing a new table into a server database is creating one there;
        // a definition statement needs the right of its kind.
        TDatabaseRight right = drCreate;
        if (IsDefinitionStatement()) NeededRight(right);
        FResultDataDirectory = target.OpenDatabase(right);
        tableName = target.TableName();
    }
    auto cursor = std::make_unique<TDataCursor>(*FResultDataDirectory);
    cursor->SetTableName(tableName);
    // Errors then speak of a query instead of a generated table name the user never wrote. An INTO
    // table keeps its own name.
    if (ResultTableName().empty()) cursor->SetErrorTableName("query (" + tableName + ")");
    FCannedResultCursor = std::move(cursor);
}

// Both definition lists are rebuilt from nothing, so a repeated preparation does not add to old
// ones. The column limit is checked while they are built, before CreateTable can replace an
// existing INTO table.
void TDataQuery::CreateResultTable() {
    FFieldDefinitions.clear();
    ClearIndexDefinitions();
    AddResultFieldDefinitions();
    AddResultIndexDefinitions();

    TCursorCreateParams params;
    TCreateTableParams& table = params.Table;
    FillTableSettings(table);
    for (const auto& field : FFieldDefinitions)
        table.FieldDefinitions.push_back(*field);
    table.IndexDefinitions.resize(IndexSlotCount);
    for (size_t slot = 0; slot < FIndexDefinitions.size(); ++slot)
        if (FIndexDefinitions[slot]) table.IndexDefinitions[slot] = *FIndexDefinitions[slot];
    // Counts only the index beside the primary one in slot 0: a plain SELECT gives 0, a DISTINCT
    // or grouped one gives 1.
    table.NumberOfIndexes = FIndexDefinitions[1] ? 1 : 0;
    // The page size is worked out from the finished fields and indexes, so this has to follow
    // them.
    table.IndexPageSize = TDefinitionChecks::GetMaxPageSize(table.FieldDefinitions, table.NumberOfIndexes,
                                                            table.IndexDefinitions);
    // The largest block size wins: a query setting of 1024 with sources of 512 and 2048 gives
    // 2048.
    int32_t blobBlockSize = BlobBlockSize();
    for (const auto& source : FSourceTables)
        blobBlockSize = std::max(blobBlockSize, source->DataCursor()->BlobBlockSize());
    table.BlobBlockSize = blobBlockSize;
    table.LastAutoIncID = -1;
    // Replaces an INTO table left by an earlier run, while LeaveOpen lets the same cursor go on to
    // serve as the result.
    params.OverwriteExisting = true;
    params.LeaveOpen = true;

    TDataCursor& cursor = *FCannedResultCursor;
    cursor.SetExclusive(true);
    cursor.SetResultSet(true);
    cursor.SetSuppressTriggers(true);
    // Only a result without INTO is temporary; an INTO table has to outlast the query.
    cursor.SetTemporary(ResultTableName().empty());
    // The session lends an encrypted query's password for the creation only.
    TDataSession& session = DataSession();
    // False when the session already holds the password, so that the removal below does not take
    // away one the session had before. A lent password is removed on both paths, after success and
    // after an exception.
    const bool lendPassword = Encrypted() && !session.CheckForPassword(EncryptionPassword());
    if (lendPassword) session.AddPassword(EncryptionPassword());
    try {
        cursor.CreateTable(params);
    } catch (...) {
        if (lendPassword) session.DeletePassword(EncryptionPassword());
        throw;
    }
    if (lendPassword) session.DeletePassword(EncryptionPassword());
    // Reached only when the creation succeeded, so a failed one is not set as the result table.
    SetResultTable(&cursor);
}

// The selected columns come first, then the working fields in three passes: counts for averages,
// count and sum for deviations, and the INTERSECT mark. With four columns, one an average and one
// a deviation, the average's count is field 5 and the deviation's count and sum are 6 and 7.
void TDataQuery::AddResultFieldDefinitions() {
    if (IdentityOnly()) {
        auto field = std::make_unique<TFieldDefinition>();
        field->FieldNum = 1;
        field->FieldName = "Identity";
        field->DataType = dtInteger;
        SetFieldDataSize(*field);
        FFieldDefinitions.push_back(std::move(field));
        return;
    }
    const bool server = DataSession().IsServer();
    for (const auto& column : FResultFields) {
        auto field = std::make_unique<TFieldDefinition>();
        // A plain column starts as a copy of its source definition, while an expression or
        // aggregate is built from its result type.
        if (!column->IsExpression() && column->CalculationType() == rcNone) {
            *field =
                column->SourceTable()->DataCursor()->Layout().GetPhysicalFieldDefinition(column->FieldNum());
        } else {
            field->DataType = column->ResultDataType();
            field->SubType = column->ResultSubType();
            // A string's data size is one more than its length: size 11 gives Length 10. The byte
            // types below take the size unchanged.
            if (field->DataType == dtString)
                field->Length = static_cast<uint16_t>(column->ResultDataSize() - 1);
            if (field->DataType == dtBytes || field->DataType == dtVarBytes)
                field->Length = column->ResultDataSize();
            if (field->DataType == dtBCD) field->Decimals = column->ResultDataDecimals();
            SetFieldDataSize(*field);
        }
        field->FieldNum = column->ResultNum();
        field->FieldName = column->ResultName();
        field->Offset = 0;
        // Constraints copied from the source must not bind the result: an outer join, for one, can
        // put NULL in a column its own table requires.
        field->Required = false;
        field->CharCase = 0;
        field->Default.clear();
        field->Minimum.clear();
        field->Maximum.clear();
        field->Compression = 0;
        field->ExpressionField = false;
        field->Hidden = column->IsHidden();
        field->FieldOrigin.clear();
        field->FieldDatabaseOrigin.clear();
        if (!column->IsExpression() && column->SourceTable() != nullptr) {
            const TSourceTable& table = *column->SourceTable();
            field->FieldOrigin = (table.TableName() + "." + column->FieldName()).substr(0, kMaxOriginLength);
            field->FieldDatabaseOrigin =
                server ? table.DataDirectory()->Name() : table.DataDirectory()->Directory();
        }
        FFieldDefinitions.push_back(std::move(field));
    }
    // The working fields count toward the table's limit like any column.
    const auto addWorking = [&](const TExpToken* At, const std::string& Name, uint8_t DataType) {
        // Checked before adding: with 1023 fields one more fits, with 1024 the next is refused.
        if (FFieldDefinitions.size() >= kMaxColumns)
            Verifier().GeneralError(At, "Maximum number of columns (1024) exceeded");
        // Field numbers start at 1, so the next is the size plus one. This relies on the selected
        // columns being numbered 1 to n without gaps.
        const auto number = static_cast<uint16_t>(FFieldDefinitions.size() + 1);
        FFieldDefinitions.push_back(std::make_unique<TFieldDefinition>(WorkingField(number, Name, DataType)));
        return number;
    };
    for (const auto& column : FResultFields)
        if (column->CalculationType() == rcAvg)
            column->SetCountNum(addWorking(column->ExpressionTokens(), "Sys__Avg__Count", dtInteger));
    for (const auto& column : FResultFields)
        if (column->CalculationType() == rcStdDev) {
            column->SetCountNum(addWorking(column->ExpressionTokens(), "Sys__StdDev__Count", dtInteger));
            column->SetSumNum(addWorking(column->ExpressionTokens(), "Sys__StdDev__Sum", dtFloat));
        }
    // One mark serves the whole query however many INTERSECTs it has, hence the break. Its number
    // is not kept here, but it is the last field of the table.
    for (const auto& merge : FMergeQueries)
        if (merge->MergeType() == mtIntersect || merge->MergeType() == mtIntersectAll) {
            const TExpToken* at =
                merge->ResultFields().empty() ? nullptr : merge->ResultFields().front()->ExpressionTokens();
            addWorking(at, "Sys__Intersect__Mark", dtBoolean);
            break;
        }
}

// Slot 0 sets the order of the rows: ORDER BY first, else the grouping, else the driver's key.
// Slot 1 finds equal groups or equal rows. Rows with equal sort keys follow their record IDs.
void TDataQuery::AddResultIndexDefinitions() {
    auto primary = std::make_unique<TIndexDefinition>();
    primary->KeyUnique = true;
    primary->KeyCompressionType = icFull;
    if (IdentityOnly()) {
        // This path returns early, so it adds the record ID itself.
        AppendKeyField(*primary, RecordIDFieldNum, false);
        FIndexDefinitions[0] = std::move(primary);
        return;
    }
    if (OrderedResult() && !FOrderByFields.empty()) {
        bool allDescending = true;
        for (const auto& item : FOrderByFields) {
            AppendKeyField(*primary, item->FieldNum(), item->Descending());
            allDescending = allDescending && item->Descending();
        }
        // Set only when every ORDER BY item descends: "order by b desc" sets it, "order by c, a
        // desc" does not. The ascending record ID added later is not counted.
        primary->KeyDescending = allDescending;
        primary->KeyCaseInsensitive = OrderByCaseInsensitive();
    } else if (TSourceTable* driver = DriverTable(); driver != nullptr) {
        // Rows come out in the driver's key order where the key is selected.
        const TIndexDefinition& key = driver->DataCursor()->GetIndexDefinition(0);
        bool allDescending = true;
        // Stops one short of MaxKeyFields to leave room for the record ID. A key field that is not
        // selected is passed over and the next still tried, so key (x, y) with only y selected
        // orders by y. The break keeps a column selected twice from entering the key twice.
        for (uint8_t k = 0; k < key.KeyFieldCount && k < MaxKeyFields - 1; ++k)
            for (const auto& column : FResultFields)
                if (column->SourceTable() == driver && !column->IsExpression() &&
                    column->CalculationType() == rcNone && column->FieldNum() == key.KeyFields[k] &&
                    column->ResultDataType() != dtBlob) {
                    AppendKeyField(*primary, column->ResultNum(), key.KeyDescendingFields[k]);
                    allDescending = allDescending && key.KeyDescendingFields[k];
                    break;
                }
        // allDescending starts out true, so without the count test a key with no matching column
        // would be marked descending.
        primary->KeyDescending = primary->KeyFieldCount > 0 && allDescending;
        primary->KeyCaseInsensitive = key.KeyCaseInsensitive;
    }
    if (GroupedResult() && !SingleRowResult()) {
        auto groupBy = std::make_unique<TIndexDefinition>();
        groupBy->IndexName = "GroupBy";
        groupBy->KeyCompressionType = icFull;
        for (const auto& item : FGroupByFields)
            AppendKeyField(*groupBy, item->FieldNum(), false);
        if (!OrderedResult() || FOrderByFields.empty()) {
            // Grouped rows come out in grouping order.
            *primary = *groupBy;
            primary->IndexName.clear();
            primary->KeyUnique = true;
        }
        FIndexDefinitions[1] = std::move(groupBy);
    } else if (DistinctResult()) {
        auto distinct = std::make_unique<TIndexDefinition>();
        distinct->IndexName = "Distinct";
        distinct->KeyCompressionType = icDuplicateByte;
        // One hash stands for the whole visible row, so the key stays a single field however many
        // columns are selected.
        AppendKeyField(*distinct, RecordHashFieldNum, false);
        FIndexDefinitions[1] = std::move(distinct);
    }
    // The record ID makes every key of the primary index unique.
    AppendKeyField(*primary, RecordIDFieldNum, false);
    FIndexDefinitions[0] = std::move(primary);
}

} // namespace velqor
