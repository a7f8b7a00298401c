#pragma once
// One parsed SQL statement, sub-select or set-operation operand: its source
// tables, joins, item lists, conditions, settings and, once run, its
// result. A statement owns one top query; the top query owns its
// sub-queries (the SELECT of INSERT ... SELECT, every IN (SELECT ...)) and
// merge queries (the operands of UNION, INTERSECT and EXCEPT after the
// first). Every query of a tree shares the statement's parser, verifier,
// parameter list and plan.
//
// The grammar (statement_dispatch.cpp, select_grammar.cpp,
// data_change_grammar.cpp, definition_grammar.cpp, table_options_grammar.cpp,
// maintenance_grammar.cpp) fills the model; preparation and execution read
// it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_services.h"
#include "engine/expr/expression_types.h"
#include "engine/sql/canned_run.h"
#include "engine/sql/engine_statement_type.h"
#include "engine/sql/model_property.h"
#include "engine/sql/query_items.h"
#include "engine/sql/record_checks.h"
#include "engine/sql/source_table.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_definition.h"
#include "engine/support/char_set.h"
#include "engine/support/shared_enums.h"

namespace velqor {

class ICursorFilter;
class TDataCursor;
class TDataDirectory;
struct TCreateTableParams;
struct TCursorCreateParams;
struct TLossAnswer;
class TDataSession;
class TExpressionParser;
class TExpressionVerifier;
class TQueryStatement;
class TMergeRowSet;
class TDeferredKeys;

class TDataQuery : public IExpressionQuery, public IEvaluationSubSelect {
  public:
    static constexpr size_t MaxIndexDefinitions = 32; // 0 primary, 1 to 30 secondary, 31 the text index

    explicit TDataQuery(TQueryStatement& Owner);
    ~TDataQuery() override;
    TDataQuery(const TDataQuery&) = delete;
    TDataQuery& operator=(const TDataQuery&) = delete;

    TQueryStatement& QueryStatement() const { return FQueryStatement; }
    TDataDirectory& DataDirectory() const;
    TDataSession& DataSession() const;
    // The engine of the query's database: it answers the custom functions of
    // the query's expressions.
    IExpressionEngine* ExpressionEngine() const;
    TDataQuery* ParentQuery() const { return FParentQuery; }

    // Parses one statement from the parser's current token; the top query
    // is called with nil, sub-queries and merge queries with the query that
    // contains them. Does nothing once the query is open.
    void ParseQuery(IExpressionQuery* CallingQuery) override;
    std::string StatementText() const override { return FStatementText; }
    // A table of LASTAUTOINC() or IDENT_CURRENT(), owned by this query.
    IExpressionObject* AddExtraSourceTable(const std::string& TableName) override;

    // Runs the prepared query; ResultSet receives the cursor of a SELECT.
    // False when the abort-progress callback stopped it.
    bool ExecuteQuery(TDataCursor*& ResultSet);

    // The list owns the query from then on.
    void AddSubQuery(std::unique_ptr<TDataQuery> NewSubQuery);
    void AddMergeQuery(std::unique_ptr<TDataQuery> NewMergeQuery);

    // Raises engine error 11950 with the message (through the statement).
    [[noreturn]] void ExecuteError(const std::string& ErrorMessage) const;
    // Asks the session's rights check for the right this statement type
    // needs on the database (nothing for the transaction statements).
    void CheckRights(TDataDirectory& Database) const;
    // The right this statement type needs; false for none.
    bool NeededRight(TDatabaseRight& Right) const;
    // Refuses Table's alias when another table of the query has it.
    void CheckDuplicateAlias(const TSourceTable& Table) const;
    // The first source table with this alias (ignoring case); an empty alias
    // gives the first table; nil when none.
    TSourceTable* FindSourceTableByAlias(const std::string& Alias) const;
    TSourceTable* MasterSourceTable() const {
        return FSourceTables.empty() ? nullptr : FSourceTables.front().get();
    }

    // Drops the result: the cursor goes with preparation's result handling,
    // the result database is closed through its session.
    void CloseResultTable();
    void ClearFieldDefinitions() { FFieldDefinitions.clear(); }
    void ClearIndexDefinitions();

    const std::vector<std::unique_ptr<TDataQuery>>& SubQueries() const { return FSubQueries; }
    const std::vector<std::unique_ptr<TDataQuery>>& MergeQueries() const { return FMergeQueries; }
    const std::vector<std::unique_ptr<TSourceTable>>& SourceTables() const { return FSourceTables; }
    const std::vector<std::unique_ptr<TSourceTable>>& ExtraTables() const { return FExtraTables; }
    std::vector<TSourceTable*>& LastSmallestTable() { return FLastSmallestTable; }
    const std::vector<std::unique_ptr<TJoinExpression>>& JoinExpressions() const { return FJoinExpressions; }
    const std::vector<std::unique_ptr<TResultField>>& ResultFields() const { return FResultFields; }
    // Items made for aggregates inside select expressions. They stay owned
    // here until preparation moves them to the end of ResultFields.
    std::vector<std::unique_ptr<TResultField>>& HiddenResultFields() { return FHiddenResultFields; }
    const std::vector<std::unique_ptr<TUpdateField>>& UpdateFields() const { return FUpdateFields; }
    const std::vector<std::unique_ptr<TUpdateValue>>& UpdateValues() const { return FUpdateValues; }
    const std::vector<std::unique_ptr<TCreateField>>& CreateFields() const { return FCreateFields; }
    const std::vector<std::unique_ptr<TCreateIndex>>& CreateIndexes() const { return FCreateIndexes; }
    TCreateIndex* CreateTextIndex() const { return FCreateTextIndex.get(); }
    const std::vector<std::unique_ptr<TOrderByField>>& OrderByFields() const { return FOrderByFields; }
    const std::vector<std::unique_ptr<TGroupByField>>& GroupByFields() const { return FGroupByFields; }
    std::vector<std::unique_ptr<TFieldDefinition>>& FieldDefinitions() { return FFieldDefinitions; }
    uint16_t FieldCount() const { return static_cast<uint16_t>(FFieldDefinitions.size()); }
    std::array<std::unique_ptr<TIndexDefinition>, MaxIndexDefinitions>& IndexDefinitions() {
        return FIndexDefinitions;
    }

    TDataCursor* ResultTable() const { return FResultTable; }
    void SetResultTable(TDataCursor* Value) { FResultTable = Value; }
    TDataDirectory* ResultDataDirectory() const { return FResultDataDirectory; }

    // ---- Preparation, WHERE placement, execution and plan ----
    // Prepares the sub-queries, the merge queries, then this query by its
    // type. Every failure is a parse-time error (11949).
    void PrepareQuery();
    // The source table that has the column: by correlation name when one is
    // given, else the earliest in the text; nil when none. FieldNum gets the
    // stored field's number.
    TSourceTable* FindSourceTable(const std::string& Alias, const std::string& FieldName,
                                  uint16_t& FieldNum) const;
    // Binds a column node to its source table (once bound it stays bound)
    // and types it from the stored field; false when no table has it.
    bool BindColumn(TExpToken* FieldToken) const;
    // The verifier's column callback: binds through the query that parsed
    // the column. ClientData is the query.
    static bool ResolveColumn(IExpressionObject* ClientData, TExpToken* FieldToken);
    // The evaluator's column callback: the current record of the column's
    // source table. ClientData is the query.
    static void EvaluateField(IExpressionObject* ClientData, const uint8_t* RecordBuffer,
                              TExpToken* FieldToken);
    // A name for a result column, unique among the columns before it.
    std::string MakeResultName(const TResultField& Field, size_t Position) const;

    // True when the subtree refers to several tables; Alias gets the one
    // table's correlation name (empty for none), or for a comparison of two
    // tables both joined by ";".
    bool TableAliasOf(TExpToken* Node, std::string& Alias) const;
    bool HasCrossTableComparison(TExpToken* Node) const;
    // True when the node left the WHERE tree (it went to the scan condition,
    // or both operands of an AND or OR did). Node may be replaced by one of
    // its operands.
    bool SplitCondition(TExpToken*& Node);
    void SplitWhereExpression();
    // Puts the bounds of one column side by side in the WHERE clause of a
    // query over several tables, so that one filter takes them together.
    void GroupColumnBounds();
    void AddWhereCondition(TExpToken* Node);
    void AddScanCondition(TExpToken* Node);
    void AddTempScanCondition(TExpToken* Node);
    // Drops every source cursor's filters (unless KeepFilters) and the state
    // of one execution.
    void ResetJoinsAndFilters(bool KeepFilters = false);
    void ApplyWhereConditions(bool FirstPass);
    void ApplyTableCondition(bool FirstPass, TExpToken* Node, TSourceTable& Table);
    // Notes the filter (0 for none) a live SELECT placed for a WHERE
    // condition, to be kept for the next execution; Costs tells that the
    // filter's costs chose its plan, which then is not kept.
    void KeepLiveFilter(bool FirstPass, TExpToken* Node, TSourceTable& Table, int32_t Handle, bool Costs);
    // The candidate rows through the driver table; false when none is left.
    bool FirstCandidate();
    bool NextCandidate();
    // True when the candidate passes the scan and temporary scan conditions.
    bool CandidatePasses();

    // Adds a line (word-wrapped at 80 columns) to the statement's plan when
    // one was asked for; no text adds an empty line.
    void AddPlanLine(const std::string& Text = {});
    bool GeneratePlan() const;

    // ---- Joins: the join tree from FROM, JOIN ... ON and WHERE, its order and its plan text ----
    void AddFromListJoins();
    void AddJoinClauses();
    // The table whose columns a JOIN ... ON condition reads besides the
    // target's; nil when none.
    TSourceTable* FindJoinSourceTable(TExpToken* Condition, const TSourceTable& Target);
    void FlipRightOuterJoins();
    void RemoveRedundantJoins();
    // FSourceTables in join order, numbered 1, 2, 3 ...
    void SortSourceTablesByJoinOrder();
    void NumberJoinOrders();
    // Verification and reduction of every join condition, then the WHERE
    // split once more for what the reduction moved there.
    void VerifyAndReduceJoins();
    void VerifyJoinCondition(TExpToken* Condition, bool AllowUnknownTypes);
    // Rule 3 of the WHERE split: a comparison of two tables becomes a join
    // or goes to the scan condition; true when it left the WHERE tree.
    bool SplitJoinComparison(TExpToken*& Node);
    TSourceTable* FindJoiningTable(TJoinType JoinType, const TSourceTable& Table) const;
    bool IsInnerJoinTarget(const TSourceTable& Table) const;
    bool InOuterJoinChain(TJoinType JoinType, const TSourceTable& Table) const;
    TSourceTable* FindJoinRoot(TSourceTable& Table) const;
    bool JoinPathExists(const TSourceTable& From, const TSourceTable& To) const;
    void MakeDriverTable(TJoinType JoinType, TSourceTable& Table);
    void MoveSourceTable(TSourceTable& C, TSourceTable& B, bool Move);
    TOptimizeLevel JoinOptimizeLevel();
    // Each execution: the table whose order reads the fewest rows may
    // become the driver.
    void OptimizeJoinOrder();
    // Filters the driver to the values its inner joins' targets hold, where
    // that saves more record reads than the keys it scans cost
    // (joined_key_filter.cpp).
    void NarrowDriverToJoinedKeys();
    // The tables that may be made the driver without changing the rows.
    std::vector<TSourceTable*> DriverCandidates() const;
    // The joins of a table may run in another order than written.
    bool SiblingJoinsMayMove() const;
    bool JoinConditionsInOrder() const;
    std::string JoinOrderText() const;
    void PlanJoinExecution();
    void PlanOuterJoinCondition(const TExpToken* Condition, const TSourceTable& Table);
    // The joins' filters and plan state of a new execution.
    void ResetJoins();
    // ---- Set operations, IN sub-queries and saved results ----
    // The evaluator asks an IN sub-query for its rows equal to the outer
    // value: a filter on the result, built at the first outer row and
    // re-evaluated at every later one.
    void BuildSubSelectFilter(TExpToken* NextToken) override;
    int32_t SubSelectRecordCount() override;
    // Binds the node that stands for this sub-query's column in the
    // owner's condition: the canned result's column, or the source column
    // behind a live result. False for any other node.
    bool BindSubSelectColumn(TExpToken* FieldToken) const;
    // Combines the merge queries' rows into the canned result table (the
    // last step of its execution).
    void MergeResults();
    // The result (its visible columns, indexes and rows) as a new table.
    void SaveResultToTable(const std::string& NewDataDirectoryName, const std::string& NewTableName,
                           bool SendProgress);

  private:
    TExpToken* BuildSubSelectFilterTokens(TExpToken* NextToken);
    void PlanSubQueryExecution(const TExpToken* Condition, int32_t FilterHandle);
    // Rows matched in memory while they fit the engine's merge buffer,
    // else through a temporary index on the result table.
    bool MergeFitsInMemory() const;
    // Whether a merge query looks rows up (any but UNION ALL).
    bool MergeMatchesRows() const;
    // Points Run at the row set, emptied, when the merge queries' rows
    // leave the merge buffer room for some of the owner's.
    void StartMergeRowFeed(TCannedRun& Run);
    // The keys the owner's rows and the merged ones were stored without,
    // built: before the result is read, positioned on or deleted from.
    void BuildMergeKeys();
    void MergeInMemory(std::vector<uint8_t>& Row);
    void LoadMergeRows(TMergeRowSet& Rows, std::vector<uint8_t>& Row, std::vector<uint8_t>& Image);
    void MergeQueryRowsInMemory(TDataQuery& Merge, TMergeRowSet& Rows, bool Matched,
                                std::vector<uint8_t>& Row, std::vector<uint8_t>& Value,
                                std::vector<uint8_t>& Image);
    void DeleteResultSlot(int32_t Slot, std::vector<uint8_t>& Row);
    void MergeThroughIndex(std::vector<uint8_t>& Row, std::vector<uint8_t>& Found);
    void MergeQueryRows(TDataQuery& Merge, std::vector<uint8_t>& Row, std::vector<uint8_t>& Found);
    void CopyMergedColumns(TDataQuery& Merge, const uint8_t* Source, uint8_t* Row,
                           std::vector<uint8_t>& Value);
    void MarkIntersectRow(uint8_t* Row, uint8_t* Found, bool All);
    void DeleteFirstEqualRow(uint8_t* Row, uint8_t* Found);
    void DeleteUnmarkedRows(std::vector<uint8_t>& Row, bool ClearMarks);
    void RehashResultRows(std::vector<uint8_t>& Row);
    void KeepTopRows(std::vector<uint8_t>& Row);
    void AddMergeIndex(TMergeType MergeType);
    void DropMergeIndex();
    uint16_t IntersectMarkFieldNum() const;

  private:
    // ---- Preparation steps ----
    void PrepareSelect();
    [[noreturn]] void NotAvailableYet(const std::string& What) const;
    void OpenSourceTables();
    void OpenExtraTables();
    void PrepareResultFields();
    void ExpandAllColumns(size_t& Position);
    void TypeResultField(TResultField& Field);
    void ResolveResultField(TResultField& Field, size_t Position);
    void ReplaceAggregateTokens(TExpToken* Node);
    void CheckMergeQueryColumns() const;
    void CheckOrderBy();
    bool IsSingleRowResult() const;
    bool IsSimpleFunctionResult();
    void FindOrderByIndex();
    bool CanBeLiveResult() const;
    void MapLiveResultFields();
    // Verifies a condition with the WHERE resolver; it must be boolean.
    void VerifyCondition(TExpToken* Condition, bool AllowUnknownTypes);
    void MakeLiveResult();

    // ---- Canned results: the table the engine builds and fills ----
    void PrepareCannedResult();
    void CheckGroupBy();
    void CheckDistinct();
    // Finds ORDER BY or GROUP BY items among the result columns; What is
    // "ORDER BY" or "GROUP BY" for the messages.
    void CheckColumnItems(const std::vector<TColumnItem*>& Items, const std::string& What);
    void CheckIntoTableNotRead() const;
    void OpenResultTable();
    void CreateResultTable();
    void AddResultFieldDefinitions();
    void AddResultIndexDefinitions();
    std::unique_ptr<TDataCursor> FCannedResultCursor;

    // ---- Execution ----
    void ExecuteLiveSelect();
    void PlanHeader();
    void PlanFooter();
    void PlanTablesInvolved();
    void PlanLiveResultSetGeneration();
    void PlanWhereHeader();
    void PlanFilter(const TExpToken* Condition, TSourceTable& Table, int32_t FilterHandle);
    void PlanPerRowCondition(const TExpToken* Condition, TSourceTable& Table, TOptimizeLevel Level);
    // Whether a subtree refers to columns in the sense of the scan
    // conditions' one-time check.
    bool ConditionHolds(TExpToken* Condition);
    // The scan conditions' evaluators, prepared again by the first
    // candidate of every reading: the trees may change between readings,
    // but not during one.
    struct TKeptEvaluator {
        const TExpToken* Root = nullptr;
        std::unique_ptr<TExpressionEvaluator> Evaluator;
    };
    TKeptEvaluator FScanEvaluator;
    TKeptEvaluator FTempScanEvaluator;
    TSourceTable* DriverTable() const { return MasterSourceTable(); }

    std::vector<TExpToken*> FLiveExpressionTrees;

    // ---- The filters a live SELECT keeps between executions (kept_filters.cpp) ----
    struct TKeptFilter {
        TExpToken* Condition = nullptr; // a node of the WHERE tree
        TSourceTable* Table = nullptr;
        int32_t Handle = 0; // 0: the condition placed no filter
        const ICursorFilter* Filter = nullptr;
    };
    // Whether the last execution's filters may serve this one.
    bool CanKeepFilters() const;
    // Gives the kept filters this execution's values and evaluates them;
    // false when a condition now gives another filter than the kept one,
    // or a filter is gone, and the filters must be placed afresh.
    bool RebindKeptFilters();
    // Places every WHERE condition's filter afresh and keeps them when
    // their plan does not rest on costs.
    void PlaceLiveFilters();
    // Drops the source cursors' filters and forgets the kept ones.
    void DropKeptFilters();
    std::vector<TKeptFilter> FKeptFilters;
    bool FFiltersKept = false;
    bool FFiltersKeepable = false; // while placing them

    // ---- Data changes and transactions ----
    void PrepareInsert();
    void PrepareUpdate();
    void PrepareDelete();
    // The table an INSERT, UPDATE or DELETE changes: the first one written,
    // wherever join ordering puts it.
    TSourceTable* ChangedTable() const;
    // UPDATE and DELETE: the target's tables, WHERE and scan conditions.
    void PrepareChangedTables();
    // UPDATE and DELETE: the scan condition and the joins verified.
    void VerifyChangeConditions();
    // A server session needs the statement's right on the target database.
    void CheckTargetRights() const;
    void TakeInsertSelectValues();
    void CheckUpdateFields();
    void VerifyUpdateValues(bool ParametersKnown);
    // True when a table of this query is the table the enclosing INSERT,
    // UPDATE or DELETE changes: such a query must be read as a copy.
    bool ReadsChangedTable() const;
    bool IsDataChangeOrTransaction() const;
    // False when the abort-progress callback stopped the rows' walk.
    bool ExecuteDataChange();
    void ExecuteInsertValues();
    bool ExecuteInsertSelect();
    bool ExecuteUpdate();
    bool ExecuteDelete();
    // The WHERE conditions of UPDATE and DELETE placed on their tables.
    void PlaceChangeConditions();
    void ExecuteStartTransaction();
    void ExecuteRollback();
    void ExecuteCommit();
    void CheckExtraTablesOpen() const;

    // ---- Definition and maintenance statements ----
    void OpenTargetTable();
    bool TargetTableExists() const;
    void ClearDefinitionArrays();
    void PrepareCreateTable();
    TCursorCreateParams ReadTargetDefinitions(bool& AutoPrimaryIndex);
    void PrepareCreateIndex();
    void PrepareAlterTable();
    void CopyUnchangedTableSettings(const TCreateTableParams& Table);
    std::vector<TFieldDefinition> AlterFields(const std::vector<TFieldDefinition>& TableFields);
    void AlterPrimaryIndex(TCreateTableParams& Table, const std::vector<TFieldDefinition>& Fields,
                           bool OwnPrimaryIndex);
    TIndexDefinition MakeIndexDefinition(TCreateIndex& Item,
                                         const std::vector<TFieldDefinition>& Fields) const;
    TIndexDefinition MakeTextIndexDefinition(const std::vector<TFieldDefinition>& Fields) const;
    std::vector<TFieldDefinition> PreparedFields() const;
    void SetPreparedFields(const std::vector<TFieldDefinition>& Fields);
    bool IsDefinitionStatement() const;
    void ExecuteDefinition();
    void CreateTargetTable(TDataCursor& Cursor);
    void AlterTargetTable(TDataCursor& Cursor);
    void FillTableParams(TCursorCreateParams& Params) const;
    // The settings a new or altered table takes from the statement.
    void FillTableSettings(TCreateTableParams& Table) const;
    void CreateTargetIndex(TDataCursor& Cursor);
    void DropTargetIndex(TDataCursor& Cursor);
    void ExecuteTableOperation(TDataCursor& Cursor);
    int32_t TransferText(TDataCursor& Cursor);
    std::string TextFilePath() const;
    void RaiseRefusedLoss(const TDataCursor& Cursor, const TLossAnswer& Answer) const;
    uint8_t FIndexCount = 0; // secondary slots of the definition array in use

    // ---- Canned execution: the result table filled row by row ----
    // What a live and a canned SELECT do first: conditions re-verified for
    // the parameters' types, sources refreshed, extra tables checked.
    // KeepFilters leaves the source cursors' filters in place.
    void BeginSelectExecution(bool KeepFilters = false);
    bool ExecuteCannedSelect();
    void PlanCannedResultSetGeneration();
    void PlanScanExpression();
    // Builds every candidate row into Run.Row and hands it to UseRow, with
    // progress reports; false when the progress callback aborted.
    bool ForEachCandidateRow(TCannedRun& Run, const std::function<void()>& UseRow);
    bool RowLimitReached(int32_t Count) const;
    void CopySourceValues(TCannedRun& Run);
    void EvaluateExpressionColumns(TCannedRun& Run);
    // A plain or evaluated value of the column into the candidate row, as
    // the column's calculation keeps it.
    void StoreColumnValue(TCannedRun& Run, size_t Column, uint8_t SourceType, const uint8_t* Value);
    // Writes the row's BLOB values, sets its hash and appends it.
    void AppendResultRow(TCannedRun& Run, uint8_t* Row, const std::vector<TBlobValue>& Blobs);
    bool GenerateRowsResult(TCannedRun& Run);
    // Plain rows, or with Distinct only those not in the result yet.
    bool GenerateRows(TCannedRun& Run, bool Distinct);
    void AddTopRow(TCannedRun& Run, uint8_t* Row, const std::vector<TBlobValue>& Blobs);
    void TrimToTopRows(TCannedRun& Run);
    bool GenerateDistinctResult(TCannedRun& Run);
    bool GenerateGroupedResult(TCannedRun& Run);
    bool GenerateSingleRowResult(TCannedRun& Run);
    bool GenerateSimpleFunctionResult(TCannedRun& Run);
    void GenerateIdentityResult(TCannedRun& Run);
    void AccumulateGroupRow(TCannedRun& Run, uint8_t* GroupRow, std::vector<TBlobValue>& GroupBlobs);
    void FinishAggregates(TCannedRun& Run, uint8_t* GroupRow);
    void EvaluateAggregateExpressions(TCannedRun& Run, uint8_t* GroupRow);
    void ApplyRunningSums(TCannedRun& Run);
    // Averages, deviations, aggregate expressions and HAVING over the
    // stored groups.
    void FinishGroupedRows(TCannedRun& Run);
    // HAVING: aggregates bound to the result columns that compute them.
    void VerifyHaving();
    void ResolveHavingTokens(TExpToken* Node);
    static bool ResolveHavingSourceColumn(IExpressionObject* ClientData, TExpToken* FieldToken);
    static bool ResolveHavingResultColumn(IExpressionObject* ClientData, TExpToken* FieldToken);
    // The ORDER BY line of an order an index of the driver table gives.
    void PlanDriverIndexOrder();
    std::string FHavingText; // as written, for the plan

  public:
    // Groups held in memory before they are written to the result table;
    // 0 chooses by the row size.
    void SetGroupCacheLimit(size_t Rows) { FGroupCacheLimit = Rows; }

  private:
    size_t FGroupCacheLimit = 0;

  private:
    // ---- Grammar ----
    TExpressionParser& Parser() const;
    TExpressionVerifier& Verifier() const;
    // The error context of the parser and verifier: the keywords just read,
    // as written and upper-cased, and " SQL statement".
    void SetErrorContext();
    void ParseEndOfStatement();
    std::string ParseTableName();

    // ---- Grammar shared by the statements ----
    void ParseLocaleOption();
    void ParseEncryptedOption();
    // Parses Query, a sub-query or set operand of this one, with the
    // parser's new nodes stamped as its own.
    void ParseInnerQuery(TDataQuery& Query);

    // ---- Grammar of INSERT, UPDATE, DELETE and the transaction statements ----
    void ParseInsert();
    void ParseInsertSelect(bool Parenthesised);
    void ParseUpdate();
    // The first FROM entry of an UPDATE, which names the target again.
    void ParseUpdateTargetAgain();
    void ParseDelete();
    void ParseUpdateField();
    void ParseUpdateValue(TParseOptions Options);
    void ParseCommitClause();
    void ParseJoinOptimizeOptions();
    // Inside the SELECT of an INSERT, a set operand of it included.
    bool InsideInsertSelect() const;
    void ParseStartTransaction();
    void ParseRollback();
    void ParseCommit();
    // An integer token between Min and Max ("Expected Integer ..." otherwise).
    int64_t ParseIntegerValue(int64_t Min, int64_t Max);

    // ---- Grammar of the definition and maintenance statements ----
    // IF EXISTS, or with Not IF NOT EXISTS: whether it was written.
    bool ParseIfExists(bool Not);
    void ParseCreateTable();
    void ParseCreateIndex();
    void ParseAlterTable();
    void ParseAlterChange();
    void ParseDropIndex();
    void ParseTableStatement();
    void ParseExportImportOptions();
    TCreateField& AddCreateField(bool NewColumn);
    TCreateIndex& AddCreateIndex(int32_t Line, int32_t Column);
    void ParseColumnDefinition(TCreateField& Item, bool TypeRequired);
    void ParseColumnOptions(TCreateField& Item);
    std::string ParseConstraintLiteral(const char* What);
    void ParseIndexModifiers(TCreateIndex& Index);
    void ParseIndexColumns(TCreateIndex& Index, bool AllowEmpty);
    void ParseIndexCompression(TCreateIndex& Index);
    void ParseNoKeyStats(TCreateIndex& Index);
    void ParseConstraintName();
    void ParsePrimaryKeyWords();
    void ParsePrimaryKeyConstraint(TCreateIndex& Index);
    void ParseTableOptions(bool Alter);
    void ParseTextIndexClause();
    std::string ParseConstantText();
    char ParseCharacterConstant(const char* What);
    // Refuses a definition name longer than a stored name can be.
    void CheckDefinitionName(const std::string& Name, int32_t Line, int32_t Column, const char* What) const;

    void ParseSelect();
    void ParseSelectItem();
    void SetAggregateCalculation(TResultField& Item, TExpToken* Function);
    void ExtractAggregates(TExpToken* Node);
    void ParseIntoClause();
    // Where a table name stands decides which words after it end the entry
    // instead of naming its alias.
    enum class TTableEntry : uint8_t {
        SelectFrom,
        Joined,
        ChangeFrom,
        UpdateFrom,
        InsertTarget,
        UpdateTarget
    };
    bool TokenIsAlias(TTableEntry Entry) const;
    void ParseFromClause(TTableEntry Entry);
    // A table of FROM, after JOIN or the target of a data change: its name,
    // alias and EXCLUSIVE.
    TSourceTable& ParseSourceTable(uint16_t OutputOrder, TTableEntry Entry);
    void ParseJoinClauses(int& OpenParentheses, uint16_t& OutputOrder);
    void ParseWhereClause();
    void ParseGroupByClause();
    void ParseHavingClause();
    void ParseOrderByClause();
    void AddAutoOrderBy();
    // A column or a select-list position of GROUP BY or ORDER BY.
    void ParseColumnItem(TColumnItem& Item);
    void ParseSelectOptions();
    void ParseMergeQueries();

    TQueryStatement& FQueryStatement;
    TDataQuery* FParentQuery = nullptr;
    std::vector<std::unique_ptr<TDataQuery>> FSubQueries;
    std::vector<std::unique_ptr<TDataQuery>> FMergeQueries;
    // The rows UNION, INTERSECT and EXCEPT match in memory, kept with the
    // statement so that the next execution finds its memory in place.
    std::unique_ptr<TMergeRowSet> FMergeRows;
    // From the owner's rows to the end of its merge: the appends whose keys
    // wait for the last merged row, and whether FMergeRows already holds
    // the owner's rows as they were stored (or the merge needs none).
    std::unique_ptr<TDeferredKeys> FMergeAppends;
    bool FMergeRowsFed = false;

    std::vector<std::unique_ptr<TOrderByField>> FOrderByFields;
    std::vector<std::unique_ptr<TGroupByField>> FGroupByFields;

    TDataDirectory* FResultDataDirectory = nullptr;
    TDataCursor* FResultTable = nullptr;

    std::vector<std::unique_ptr<TSourceTable>> FSourceTables;
    std::vector<std::unique_ptr<TSourceTable>> FExtraTables;
    std::vector<TSourceTable*> FLastSmallestTable;
    std::vector<std::unique_ptr<TJoinExpression>> FJoinExpressions;
    std::vector<std::unique_ptr<TResultField>> FResultFields;
    std::vector<std::unique_ptr<TResultField>> FHiddenResultFields;
    std::vector<std::unique_ptr<TUpdateField>> FUpdateFields;
    std::vector<std::unique_ptr<TUpdateValue>> FUpdateValues;
    std::vector<std::unique_ptr<TCreateField>> FCreateFields;
    std::vector<std::unique_ptr<TCreateIndex>> FCreateIndexes;
    std::unique_ptr<TCreateIndex> FCreateTextIndex;

    std::vector<std::unique_ptr<TFieldDefinition>> FFieldDefinitions; // fields 1 to FieldCount
    std::array<std::unique_ptr<TIndexDefinition>, MaxIndexDefinitions> FIndexDefinitions;

  public:
    // Identity.
    VELQOR_PROPERTY(bool, IsOpen)
    VELQOR_PROPERTY(TEngineStatementType, QueryType, estNone)
    VELQOR_PROPERTY(bool, NoCaseIndex)      // CREATE NOCASE INDEX
    VELQOR_PROPERTY(bool, UniqueIndex)      // CREATE UNIQUE INDEX
    VELQOR_PROPERTY(bool, UsingParentheses) // the SELECT began with "("
    VELQOR_PROPERTY(double, ExecutionTime)  // seconds
    VELQOR_PROPERTY(bool, WantLiveResult)
    VELQOR_PROPERTY(int32_t, RowsAffected)
    VELQOR_PROPERTY(int32_t, MaxNumOfRows, -1)

    // The result.
    VELQOR_PROPERTY(bool, DistinctResult)
    VELQOR_PROPERTY(bool, HasAggregateCalcs)
    VELQOR_PROPERTY(bool, HasAvgs)
    VELQOR_PROPERTY(bool, HasStdDevs)
    VELQOR_PROPERTY(bool, HasRunSums)
    VELQOR_PROPERTY(bool, HasExpressions)
    VELQOR_PROPERTY(bool, HasBlobExpressions)
    VELQOR_PROPERTY(bool, HasScanExpressions)
    VELQOR_PROPERTY(bool, HasTempScanExpressions)
    VELQOR_PROPERTY(bool, JoinedResult) // a JOIN or a second FROM table
    VELQOR_PROPERTY(bool, NoJoinOptimizations)
    VELQOR_PROPERTY(bool, JoinOptimizeCosts)
    VELQOR_PROPERTY(bool, HasWhereExpression)
    VELQOR_PROPERTY(bool, HasHavingExpression)

    // Ordering.
    VELQOR_PROPERTY(bool, OrderedResult)
    VELQOR_PROPERTY(bool, AutoOrderedResult) // the order a sub-select gets without ORDER BY
    VELQOR_PROPERTY(bool, OrderByExistingIndex)
    VELQOR_PROPERTY(uint8_t, OrderByIndexPos)
    VELQOR_PROPERTY(bool, OrderByContainsExpressions)
    VELQOR_PROPERTY(bool, OrderByCaseInsensitive, false)
    VELQOR_PROPERTY(int32_t, OrderByLine) // where ORDER stands, for messages
    VELQOR_PROPERTY(int32_t, OrderByColumn)

    // Grouping.
    VELQOR_PROPERTY(bool, GroupedResult)
    VELQOR_PROPERTY(bool, SingleRowResult)
    VELQOR_PROPERTY(bool, SimpleFunctionResult)
    VELQOR_PROPERTY(uint8_t, SimpleFunctionIndexPos)
    VELQOR_PROPERTY(bool, HavingResult)

    VELQOR_PROPERTY(bool, LiveResult)
    VELQOR_PROPERTY(bool, InPlaceResult)
    VELQOR_PROPERTY(TSubSelectType, SubSelectType, stNone)
    VELQOR_PROPERTY(TMergeType, MergeType, mtNone)

    // Target and file settings.
    VELQOR_PROPERTY(std::string, ResultTableName)    // SELECT ... INTO, definition statements
    VELQOR_PROPERTY(std::string, NewResultTableName) // RENAME TABLE ... TO
    VELQOR_PROPERTY(bool, ResultExclusive)
    VELQOR_PROPERTY(std::string, ResultIndexName)
    VELQOR_PROPERTY(std::string, ResultFile)
    VELQOR_PROPERTY(char, Delimiter)
    VELQOR_PROPERTY(bool, Headers)
    VELQOR_PROPERTY(std::vector<std::string>, Fields) // COLUMNS of EXPORT and IMPORT
    VELQOR_PROPERTY(std::string, DateFormat, "yyyy-mm-dd")
    VELQOR_PROPERTY(std::string, TimeFormat, "hh:mm:ss.zzz ampm")
    VELQOR_PROPERTY(char, DecSeparator, '.')
    VELQOR_PROPERTY(bool, ForceIndexRebuild)
    VELQOR_PROPERTY(bool, HasBlobFields)

    // Conditions and costs.
    VELQOR_PROPERTY(bool, WhereCostSet)
    VELQOR_PROPERTY(int64_t, TotalWhereCost)
    VELQOR_TREE_PROPERTY(WhereExpressionTokens)
    VELQOR_TREE_PROPERTY(HavingExpressionTokens)
    VELQOR_TREE_PROPERTY(ScanExpressionTokens)
    VELQOR_TREE_PROPERTY(TempScanExpressionTokens)
    // What a canned result of one table checks on each candidate's record.
    TRecordChecks FRecordChecks;
    VELQOR_PROPERTY(int32_t, SubSelectFilterHandle)

    // Table settings of CREATE TABLE, ALTER TABLE and SELECT INTO; each
    // ...Set records that the text gave the setting.
    VELQOR_PROPERTY(bool, Encrypted)
    VELQOR_PROPERTY(std::string, EncryptionPassword)
    VELQOR_PROPERTY(int32_t, LocaleID, 0)
    VELQOR_PROPERTY(int32_t, IndexPageSize, 4096)
    VELQOR_PROPERTY(int32_t, BlobBlockSize, 512)
    VELQOR_PROPERTY(std::string, Description)
    VELQOR_PROPERTY(uint16_t, UserMajorVersion, 1)
    VELQOR_PROPERTY(uint16_t, UserMinorVersion, 0)
    VELQOR_PROPERTY(int32_t, LastAutoInc, -1)
    VELQOR_PROPERTY(bool, NoBackups)
    VELQOR_PROPERTY(int32_t, CommitInterval)
    VELQOR_PROPERTY(bool, CommitFlush)
    VELQOR_PROPERTY(bool, EncryptedSet)
    VELQOR_PROPERTY(bool, LocaleIDSet)
    VELQOR_PROPERTY(bool, IndexPageSizeSet)
    VELQOR_PROPERTY(bool, BlobBlockSizeSet)
    VELQOR_PROPERTY(bool, DescriptionSet)
    VELQOR_PROPERTY(bool, UserMajorVersionSet)
    VELQOR_PROPERTY(bool, UserMinorVersionSet)
    VELQOR_PROPERTY(bool, CommitIntervalSet)
    VELQOR_PROPERTY(int32_t, TopRows, -1) // -1: no TOP
    VELQOR_PROPERTY(int32_t, RangeStart, -1)
    VELQOR_PROPERTY(int32_t, RangeEnd, -1)
    VELQOR_PROPERTY(bool, OnlyIfExists)
    VELQOR_PROPERTY(bool, OnlyIfNotExists)

    // Text index parameters.
    VELQOR_PROPERTY(std::vector<std::string>, StopWords)
    VELQOR_PROPERTY(bool, StopWordsSet)
    VELQOR_PROPERTY(TCharSet, SpaceChars)
    VELQOR_PROPERTY(bool, SpaceCharsSet)
    VELQOR_PROPERTY(TCharSet, IncludeChars)
    VELQOR_PROPERTY(bool, IncludeCharsSet)

    VELQOR_PROPERTY(bool, SelectAllColumns)                      // the select list is one item named "*"
    VELQOR_PROPERTY(std::vector<std::string>, TransactionTables) // START TRANSACTION WITH
    VELQOR_PROPERTY(bool, IdentityOnly)                          // SELECT @@IDENTITY
    VELQOR_PROPERTY(bool, StructureAltered)
    VELQOR_PROPERTY(bool, ContainsNonCalcFields)
    VELQOR_PROPERTY(bool, ContainsCalcFields)
    VELQOR_PROPERTY(int32_t, StatementLine) // where the statement starts, for messages
    VELQOR_PROPERTY(int32_t, StatementColumn)

  private:
    std::string FStatementText; // from the first to the last token of the statement
};

} // namespace velqor
