#pragma once
// TVELQORQuery: the dataset that runs SQL text against a database. The text
// may hold several statements separated by ";": each is cut out in turn
// (its ":name" parameters turned into "?"), prepared as its own engine
// statement and run with the values of Params; the result cursor of the
// last one becomes the dataset's cursor.
//
// A query opened or run without Prepare holds its statement only while it
// is open: closing it frees the statement and the statement's result
// table with it. Prepare keeps the statement (and the database) until
// UnPrepare.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/param_hand_over.h"
#include "components/sql_statement_type.h"
#include "components/velqor_db_dataset.h"
#include "components/velqor_params.h"
#include "platform/data/master_data_link.h"
#include "platform/data/string_list.h"

namespace velqor {

class TQueryStatement;
class TVELQORQuery;

enum TAbortAction : uint8_t { aaContinue, aaRetry, aaAbort };

// The link to the master whose fields give the query's parameters: a new
// master record, or the master opening or closing, reopens an open query.
// Its source refuses a master that follows the query.
class TVELQORQueryDataLink : public TMasterDataLink {
  public:
    explicit TVELQORQueryDataLink(TVELQORQuery* Query);

  protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void RecordChanged(TField* Field) override;

  private:
    TVELQORQuery* FQuery;
};

class TVELQORQuery : public TVELQORDBDataSet {
  public:
    using TNotifyEvent = std::function<void(TVELQORQuery* Sender)>;
    using TAbortProgressEvent = std::function<void(TVELQORQuery* Sender, uint16_t PercentDone, bool& Abort)>;
    using TProgressEvent = std::function<void(TVELQORQuery* Sender, uint16_t PercentDone)>;
    using TSteppedProgressEvent =
        std::function<void(TVELQORQuery* Sender, const std::string& Step, uint16_t PercentDone)>;
    using TLogEvent = std::function<void(TVELQORQuery* Sender, const std::string& LogMessage)>;
    using TDataLostEvent =
        std::function<void(TVELQORQuery* Sender, uint8_t Cause, const std::string& ContextInfo,
                           bool& Continue, bool& StopAsking)>;
    using TAbortErrorEvent =
        std::function<void(TVELQORQuery* Sender, const std::exception& E, TAbortAction& Action)>;

    explicit TVELQORQuery(TComponent* AOwner = nullptr);
    ~TVELQORQuery() override;

    static std::string EngineVersion();

    // The SQL text. A change closes and unprepares the query and scans the
    // first statement again, rebuilding Params (when ParamCheck is set)
    // with the values of the parameters whose names remain.
    TStringList& SQL() { return FSQL; }
    const TStringList& SQL() const { return FSQL; }
    // Replaces the text when it differs (one change notification).
    void SetSQL(const TStringList& Value);
    void SetSQL(std::string_view Text);

    TVELQORParams& Params() { return *FParams; }
    const TVELQORParams& Params() const { return *FParams; }
    // Copies the values by name; the list stays.
    void SetParams(const TParams& Value) { FParams->AssignValues(Value); }
    TVELQORParam* ParamByName(std::string_view Value) const { return FParams->ParamByName(Value); }
    int32_t ParamCount() const { return FParams->Count(); }
    bool ParamCheck() const { return FParamCheck; }
    void SetParamCheck(bool Value) { FParamCheck = Value; }

    // Prepare pins the statement (reference flag 1) until UnPrepare.
    void Prepare();
    void UnPrepare();
    bool Prepared() const { return FPrepared; }
    void SetPrepared(bool Value);

    // Runs the whole text; a SELECT left prepared opens the query on its
    // result, anything else leaves it closed with RowsAffected set.
    void ExecSQL();

    // The current statement with every parameter read as "?".
    const std::string& Text() const { return FText; }
    TQueryStatement* StmtHandle() const { return FStmtHandle.get(); }
    bool GeneratePlan() const { return FGeneratePlan; }
    void SetGeneratePlan(bool Value) { FGeneratePlan = Value; }
    // The plan of the last statement run (GeneratePlan).
    const TStringList& Plan() const { return FPlan; }
    TSQLStatementType SQLStatementType() const;
    std::string TableName() const;
    int32_t LocaleID() const;
    bool ResultIsLive() const;
    int32_t RowsAffected() const { return FRowsAffected; }
    double ExecutionTime() const { return FExecutionTime; }

    bool RequestLive() const { return FRequestLive; }
    void SetRequestLive(bool Value) { FRequestLive = Value; }
    int32_t MaxRowCount() const { return FMaxRowCount; }
    void SetMaxRowCount(int32_t Value);
    bool ReadOnly() const { return FReadOnly; }
    // Needs a closed query.
    void SetReadOnly(bool Value);

    // The master whose fields of the parameters' names give their values.
    TDataSource* DataSource() const { return FDataLink.DataSource(); }
    // Raises "Circular data links are not allowed" for a source that is, or
    // follows, this query.
    void SetDataSource(TDataSource* Value);
    TDataSource* GetDataSource() const override { return FDataLink.DataSource(); }
    // Master fields named by parameters, and this query's fields of the
    // same names.
    void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields);

    // Copies the result to a new table; nothing without a result.
    void SaveToTable(const std::string& NewDatabaseName, const std::string& NewTableName);

    // The dataset's streams and text files, on an open query only.
    void ImportTable(const std::string& FileName) override;
    void ExportTable(const std::string& FileName) override;
    void LoadFromStream(std::vector<uint8_t>& Stream) override;
    void SaveToStream(std::vector<uint8_t>& Stream) override;

    // Clearing the last flag also unprepares.
    bool SetDBFlag(int32_t Flag, bool Value) override;
    void Disconnect() override;

    TAbortProgressEvent OnQueryProgress;
    TProgressEvent OnSaveProgress;
    TNotifyEvent OnGetParams;
    TNotifyEvent BeforeExecute;
    TNotifyEvent AfterExecute;
    TAbortErrorEvent OnQueryError;
    // The statement kinds that report progress, log lines or data losses.
    TProgressEvent OnAlterProgress, OnOptimizeProgress, OnExportProgress, OnImportProgress, OnIndexProgress;
    TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
    TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
    TDataLostEvent OnDataLost;

  protected:
    TDataCursor* CreateHandle() override;
    bool GetCanModify() override;

    // The change notification of SQL.
    void QueryChanged();
    // Cuts the statement at the scan position into Text; CreateParams
    // rebuilds Params, keeping the values of same-named parameters.
    void ScanNextStatement(bool CreateParams);
    void SetPreparedState(bool Value);
    void CreateStatement(const std::string& SQLText);
    // "No SQL statement available" for an empty text.
    TDataCursor* ExecuteSQL();
    // Runs the statements from the current one to the end of the text;
    // answers the last result cursor (nullptr for none).
    TDataCursor* ExecuteStatements();

  private:
    friend class TVELQORQueryDataLink;

    void SetParamsFromMaster();
    void RefreshParams();
    void ConnectCallbacks(bool& SendProgress, bool& SendDataLost, bool& SendLog, bool& ScriptTransaction);
    void DisconnectCallbacks();
    void RollbackScript(bool ScriptTransaction);
    void RestorePosition();
    void ResetPosition();
    // Unprepares without the closed-dataset check (the dataset closing).
    void FreeStatement();

    static bool AbortProgressBridge(void* ClientData, uint16_t PercentDone, bool& Abort);
    static bool ProgressBridge(void* ClientData, uint16_t PercentDone);
    static bool SteppedProgressBridge(void* ClientData, const std::string& Step, uint16_t PercentDone);
    static bool LogBridge(void* ClientData, const std::string& Message);
    static bool DataLostBridge(void* ClientData, uint8_t Cause, const std::string& ContextInfo,
                               bool& Continue, bool& StopAsking);
    static bool SaveProgressBridge(void* ClientData, uint16_t PercentDone);

    std::unique_ptr<TQueryStatement> FStmtHandle;
    TStringList FPlan;
    TStringList FSQL;
    // FSQL's text, kept in step with it.
    std::string FSQLText;
    bool FGeneratePlan = false;
    bool FPrepared = false;
    std::unique_ptr<TVELQORParams> FParams;
    std::string FText;
    int32_t FSQLTextPos = 1;
    int32_t FSQLTextLine = 1;
    int32_t FSQLTextColumn = 1;
    int32_t FSQLLastTextLine = 1;
    int32_t FSQLLastTextColumn = 1;
    int32_t FSaveSQLTextPos = 1;
    int32_t FSaveSQLTextLine = 1;
    int32_t FSaveSQLTextColumn = 1;
    int32_t FSaveSQLLastTextLine = 1;
    int32_t FSaveSQLLastTextColumn = 1;
    TVELQORQueryDataLink FDataLink{this};
    bool FRequestLive = false;
    int32_t FMaxRowCount = -1;
    int32_t FRowsAffected = 0;
    double FExecutionTime = 0;
    bool FParamCheck = true;
    bool FReadOnly = false;
    bool FUseExistingHandle = false;
    TDataCursor* FExistingHandle = nullptr;
    // The statement's callbacks as they run: the progress events by kind.
    const TProgressEvent* FProgressEvent = nullptr;
    const TSteppedProgressEvent* FSteppedProgressEvent = nullptr;
    const TLogEvent* FLogEvent = nullptr;
    // Reused by every execution.
    TParamHandOver FHandOver;
    std::string FPlanText;
};

} // namespace velqor
