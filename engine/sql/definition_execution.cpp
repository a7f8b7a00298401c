// Execution of the definition and maintenance statements: each ends in one
// table operation of the target's cursor, prepared with its flags and with
// the cursor's reports forwarded to the statement's callbacks. IF EXISTS
// and IF NOT EXISTS make a statement that has nothing to act on do nothing,
// silently. The cursor is closed again however the operation ends.

#include "engine/cursor/data_cursor.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/client_file_paths.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_own_files.h"
#include "engine/storage/index_header.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"

namespace velqor {

// The statement's answer to a loss. Values of a column the statement drops
// or converts are given up as asked; whole rows (key violations, failed
// validity checks) only when the statement's data-lost callback agrees.
// Otherwise the operation stops with the table as it was, and the
// statement fails instead of reporting success.
struct TLossAnswer {
    TQueryStatement& Statement;
    bool Refused = false;
    uint8_t Cause = 0;
    std::string ContextInfo = {};
};

namespace {

TQueryStatement& StatementOf(void* ClientData) {
    return static_cast<TDataQuery*>(ClientData)->QueryStatement();
}

bool ForwardProgress(void* ClientData, uint16_t PercentDone) {
    StatementOf(ClientData).DoProgress(PercentDone);
    return true;
}

bool ForwardSteppedProgress(void* ClientData, const std::string& Step, uint16_t PercentDone) {
    StatementOf(ClientData).DoSteppedProgress(Step, PercentDone);
    return true;
}

bool ForwardLog(void* ClientData, const std::string& LogMessage) {
    StatementOf(ClientData).DoLog(LogMessage);
    return true;
}

bool ForwardDataLost(void* ClientData, uint8_t Cause, const std::string& ContextInfo, bool& Continue,
                     bool& StopAsking) {
    // The alter's causes for the values of a dropped or converted column.
    constexpr uint8_t kFieldDeletion = 3;
    constexpr uint8_t kFieldConversion = 4;
    auto& answer = *static_cast<TLossAnswer*>(ClientData);
    Continue = Cause == kFieldDeletion || Cause == kFieldConversion;
    answer.Statement.DoDataLost(Cause, ContextInfo, Continue, StopAsking);
    if (!Continue && !answer.Refused) {
        answer.Refused = true;
        answer.Cause = Cause;
        answer.ContextInfo = ContextInfo;
    }
    return true;
}

// The loss answer lives only while its operation runs.
class TDataLostHook {
  public:
    TDataLostHook(TDataCursor& Cursor, TLossAnswer& Answer) : FCursor(Cursor) {
        FCursor.SetDataLostCallback(&Answer, ForwardDataLost);
    }
    ~TDataLostHook() { FCursor.SetDataLostCallback(nullptr, nullptr); }
    TDataLostHook(const TDataLostHook&) = delete;
    TDataLostHook& operator=(const TDataLostHook&) = delete;

  private:
    TDataCursor& FCursor;
};

// Closes the cursor on every way out of an operation; a failure to close
// after a failed operation must not hide the operation's own error.
class TCursorCloser {
  public:
    explicit TCursorCloser(TDataCursor& Cursor) : FCursor(Cursor) {}
    ~TCursorCloser() {
        try {
            FCursor.CloseCursor();
        } catch (...) {
        }
    }
    void Close() { FCursor.CloseCursor(); }
    TCursorCloser(const TCursorCloser&) = delete;
    TCursorCloser& operator=(const TCursorCloser&) = delete;

  private:
    TDataCursor& FCursor;
};

} // namespace

bool TDataQuery::IsDefinitionStatement() const {
    return QueryType() >= estCreateTable && QueryType() <= estDropIndex;
}

void TDataQuery::ExecuteDefinition() {
    // A statement that was only parsed has no target cursor.
    if (FResultTable == nullptr) ExecuteError("The statement has not been prepared");
    TDataCursor& cursor = *FResultTable;
    cursor.SetTemporary(false);
    cursor.SetResultSet(false);
    cursor.SetExclusive(true);
    switch (QueryType()) {
    case estCreateTable:
        cursor.SetSystemOpen(false);
        if (!(OnlyIfNotExists() && TargetTableExists())) CreateTargetTable(cursor);
        break;
    case estAlterTable:
        cursor.SetSystemOpen(false);
        if (StructureAltered() && !(OnlyIfExists() && !TargetTableExists())) AlterTargetTable(cursor);
        break;
    case estCreateIndex:
        cursor.SetSystemOpen(false);
        CreateTargetIndex(cursor);
        break;
    case estDropIndex:
        DropTargetIndex(cursor);
        break;
    default:
        if (OnlyIfExists() && !TargetTableExists()) break;
        ExecuteTableOperation(cursor);
        break;
    }
}

void TDataQuery::CreateTargetTable(TDataCursor& Cursor) {
    TCursorCreateParams params;
    FillTableParams(params);
    if (StopWordsSet() || SpaceCharsSet() || IncludeCharsSet()) params.TextIndexStopWords = StopWords();
    params.OverwriteExisting = false;
    params.LeaveOpen = false;
    Cursor.CreateTable(params);
}

void TDataQuery::AlterTargetTable(TDataCursor& Cursor) {
    TAlterTableParams params;
    FillTableParams(params.Table);
    if (StopWordsSet() || SpaceCharsSet() || IncludeCharsSet()) {
        params.Table.TextIndexStopWords = StopWords();
    } else {
        params.Table.TextIndexSpaceChars = {};
        params.Table.TextIndexIncludeChars = {};
    }
    params.SuppressBackups = NoBackups();
    params.SendProgress = false;
    params.SendDataLost = false;
    Cursor.SetProgressCallback(this, ForwardProgress);
    TLossAnswer answer{FQueryStatement};
    {
        TDataLostHook hook(Cursor, answer);
        Cursor.AlterTable(params);
    }
    RaiseRefusedLoss(Cursor, answer);
}

// The table settings and the prepared definition arrays, as CREATE TABLE
// and ALTER TABLE hand them to the cursor.
void TDataQuery::FillTableParams(TCursorCreateParams& Params) const {
    TCreateTableParams& table = Params.Table;
    FillTableSettings(table);
    table.IndexPageSize = IndexPageSize();
    table.BlobBlockSize = BlobBlockSize();
    table.LastAutoIncID = LastAutoInc();
    table.FieldDefinitions = PreparedFields();
    table.NumberOfIndexes = FIndexCount;
    table.IndexDefinitions.resize(IndexSlotCount);
    for (size_t slot = 0; slot < FIndexDefinitions.size(); ++slot)
        if (FIndexDefinitions[slot]) table.IndexDefinitions[slot] = *FIndexDefinitions[slot];
    Params.TextIndexSpaceChars = SpaceChars();
    Params.TextIndexIncludeChars = IncludeChars();
}

void TDataQuery::FillTableSettings(TCreateTableParams& Table) const {
    Table.LocaleID = LocaleID();
    Table.UserMajorVersion = UserMajorVersion();
    Table.UserMinorVersion = UserMinorVersion();
    Table.Encrypted = Encrypted();
    Table.Password = EncryptionPassword();
    Table.Description = Description();
}

void TDataQuery::CreateTargetIndex(TDataCursor& Cursor) {
    TIndexDefinition index = *FIndexDefinitions[FIndexCount];
    {
        Cursor.SetExclusive(false);
        Cursor.OpenCursor();
        TCursorCloser closer(Cursor);
        if (OnlyIfNotExists() && Cursor.IndexExists(index.IndexName)) return;
        closer.Close();
    }
    Cursor.SetExclusive(true);
    Cursor.OpenCursor();
    TCursorCloser closer(Cursor);
    Cursor.SetProgressCallback(this, ForwardProgress);
    TLossAnswer answer{FQueryStatement};
    {
        TDataLostHook hook(Cursor, answer);
        Cursor.AddSecondaryIndex(index, false);
    }
    closer.Close();
    RaiseRefusedLoss(Cursor, answer);
}

// A key violation is the cursor's own error; any other loss names its
// cause's context.
void TDataQuery::RaiseRefusedLoss(const TDataCursor& Cursor, const TLossAnswer& Answer) const {
    if (!Answer.Refused) return;
    if (Answer.Cause == TDataCursor::DataLostKeyViolation)
        Cursor.Context().RaiseError(VELQOR_KEYVIOL, {}, Answer.ContextInfo);
    ExecuteError("Rows of the table " + Cursor.TableName() + " would be lost (" + Answer.ContextInfo +
                 "), so the table was left as it was");
}

void TDataQuery::DropTargetIndex(TDataCursor& Cursor) {
    Cursor.OpenCursor();
    TCursorCloser closer(Cursor);
    // Dropping the primary index gives the table back its automatic one.
    const bool primary = ResultIndexName().empty() || CompareTextCI(ResultIndexName(), "PRIMARY") == 0;
    if (primary) {
        if (OnlyIfExists() && Cursor.AutoPrimaryIndex()) return;
        Cursor.DeleteIndex({});
    } else {
        if (OnlyIfExists() && !Cursor.IndexExists(ResultIndexName())) return;
        Cursor.DeleteIndex(ResultIndexName());
    }
    closer.Close();
}

void TDataQuery::ExecuteTableOperation(TDataCursor& Cursor) {
    switch (QueryType()) {
    case estEmptyTable: {
        Cursor.OpenCursor();
        TCursorCloser closer(Cursor);
        SetRowsAffected(Cursor.RecordCount());
        Cursor.EmptyTable();
        closer.Close();
        break;
    }
    case estOptimizeTable:
        Cursor.SetProgressCallback(this, ForwardProgress);
        SetRowsAffected(Cursor.OptimizeTable(ResultIndexName(), NoBackups(), false));
        break;
    case estExportTable:
    case estImportTable:
        SetRowsAffected(TransferText(Cursor));
        break;
    case estVerifyTable:
    case estRepairTable:
        Cursor.SetSteppedProgressCallback(this, ForwardSteppedProgress);
        Cursor.SetLogCallback(this, ForwardLog);
        Cursor.RepairTable(QueryType() == estVerifyTable, false, false, false,
                           QueryType() == estRepairTable && ForceIndexRebuild(), false);
        break;
    case estUpgradeTable:
        Cursor.SetSteppedProgressCallback(this, ForwardSteppedProgress);
        Cursor.SetLogCallback(this, ForwardLog);
        // The upgrade reports its steps and log lines only when told to; the
        // statement's forwarders are its only listeners.
        Cursor.UpgradeTable(true, true);
        break;
    case estDropTable:
        Cursor.DeleteTable();
        break;
    case estRenameTable:
        // A folder in the new name would move the table's files out of its
        // database.
        if (IsQualifiedTableName(NewResultTableName()))
            ExecuteError("The new name " + NewResultTableName() + " of the table " + Cursor.TableName() +
                         " cannot name a folder");
        Cursor.RenameTable(NewResultTableName());
        break;
    default:
        break;
    }
}

// EXPORT and IMPORT: the COLUMNS named, else every field in field order.
int32_t TDataQuery::TransferText(TDataCursor& Cursor) {
    const std::string file = TextFilePath();
    // A table's file, the lock file or a journal written over while its
    // table is closed would be lost.
    if (QueryType() == estExportTable && IsEngineOwnFileName(Cursor.DataDirectory().DataEngine(), file))
        ExecuteError("The file " + ResultFile() +
                     " is one of the database's own files and cannot take an export");
    Cursor.SetExclusive(ResultExclusive());
    Cursor.OpenCursor();
    TCursorCloser closer(Cursor);
    std::vector<TFieldDefinition> fields;
    if (Fields().empty()) {
        for (uint16_t pos = 1; pos <= Cursor.FieldCount(); ++pos)
            fields.push_back(Cursor.Layout().GetFieldDefinitionByPos(pos));
    } else {
        for (const std::string& name : Fields())
            fields.push_back(Cursor.Layout().GetFieldDefinitionByPos(Cursor.LogicalFieldPosition(name)));
    }
    std::vector<const TFieldDefinition*> pointers;
    for (const TFieldDefinition& field : fields)
        pointers.push_back(&field);
    Cursor.SetProgressCallback(this, ForwardProgress);
    const auto count = static_cast<uint16_t>(pointers.size());
    const int32_t rows = QueryType() == estExportTable
                             ? Cursor.ExportTable(file, Delimiter(), count, pointers, DateFormat(),
                                                  TimeFormat(), DecSeparator(), Headers(), false)
                             : Cursor.ImportTable(file, Delimiter(), count, pointers, DateFormat(),
                                                  TimeFormat(), DecSeparator(), Headers(), false);
    closer.Close();
    return rows;
}

// A server's clients reach only the files of the database they work in:
// the name must stay inside its folder, through no link.
std::string TDataQuery::TextFilePath() const {
    const std::string& file = ResultFile();
    if (!DataSession().IsServer()) return file;
    std::string path;
    if (!ResolveClientFile(*FResultDataDirectory, file, path))
        ExecuteError("The file " + file + " must lie inside the folder of the database");
    return path;
}

} // namespace velqor
