/*
 * Keeps the open tables, cursors and query statements of one database directory and decides when a
 * table object is reused, refused or freed. Tables sit in a list sorted by name; a request looks
 * the name up there, and a found object that is in use or held by a transaction limits what may be
 * done with it. Cursors and statements are registered as plain pointers, which the destructor
 * deletes. For a local session the constructor opens the locks before it counts the journals, and
 * the destructor settles the journals first and drops the locks last. Listing tables and testing
 * for one on a remote session go through the session's remote side.
 */
#include "engine/storage/data_directory.h"

#include <algorithm>
#include <cstdlib>

#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/name_comparators.h"
#include "engine/support/os_locale.h"
#include "engine/support/os_system.h"
#include "engine/support/path_routines.h"
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

// Raised for a write to a read-only database, for a table that is in use, and when journal
// recovery for a table's name reports true.
constexpr uint16_t kAccessDenied = 11013;
constexpr uint16_t kTableMissing = 11010;

// Opens and closes that count a client use: ordinary cursors, and a query's
// source table that serves as its result set.
bool CountsClientUse(bool IsResultSet, bool IsSourceTable) {
    // Equal flags count: neither set is an ordinary cursor, both set is a source table serving as
    // the result set. A plain source table or a plain result set has one flag set and does not
    // count. Open and close must pass the same flags, or the client count drifts.
    return IsResultSet == IsSourceTable;
}

// Gives the folder depth of a path or mask, so that ListTableNames can compare the two.
size_t SeparatorCount(std::string_view Name) {
    return static_cast<size_t>(std::count_if(Name.begin(), Name.end(), IsPathSeparator));
}

// The file part of a path and its extension (from the last dot), if any.
std::string_view FilePartOf(std::string_view Path) {
    // Searching backwards finds the last separator, and the distance from there to rend() is the
    // length of the path up to and including it. For "db/orders.x" that is 3, which leaves
    // "orders.x". Without a separator the distance is 0 and the whole path is the file part. The
    // result points into Path's characters and must not outlive them.
    const auto it = std::find_if(Path.rbegin(), Path.rend(), IsPathSeparator);
    return Path.substr(static_cast<size_t>(Path.rend() - it));
}

std::string_view ExtensionOf(std::string_view FileName) {
    // The dot belongs to the extension: "a.b.c" gives ".c", and a name without a dot gives an
    // empty view.
    const size_t dot = FileName.rfind(ExtensionSeparator);
    return dot == std::string_view::npos ? std::string_view() : FileName.substr(dot);
}

// Sets a flag for the length of a scope, restoring it also on failure.
class TFlagScope {
  public:
    // The old value is saved before the new one is written, so nested scopes on one flag each put
    // back what they found. The flag is held by reference and must outlive the scope.
    TFlagScope(bool& Flag, bool Value) : FFlag(Flag), FSaved(Flag) { FFlag = Value; }
    ~TFlagScope() { FFlag = FSaved; }
    // A copy would restore the flag a second time, at the end of its own life.
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

  private:
    bool& FFlag;
    bool FSaved;
};

} // namespace

TDataDirectory::TDataDirectory(TDataSession& Owner, const std::string& NewName,
                               const std::string& NewDirectory)
    : FDataSession(Owner), FName(LeftText(NewName, MaxNameLength)), FDirectory(NewDirectory) {
    // A remote session stops here: FLocks stays null and no journals are joined, so code that uses
    // either must be for local sessions or cope with their absence.
    if (FDataSession.IsRemote()) return;
    FLocks = std::make_unique<TDataDirectoryLocks>(*this, DataEngine());
    FLocks->Open();
    // The read-only state is known only after the locks have been opened. A read-only or in-memory
    // database leaves before the journal steps, though it does hold its locks object.
    FReadOnly = FLocks->ReadOnly();
    if (FReadOnly || InMemory()) return;
    // From here on the counted file operations keep their count in the locks object, so that
    // object must outlive their use.
    FCountedJournalIO.SetCount(FLocks.get());
    // The count may be older than the folder's names (a power loss, a
    // writer that died): every opener counts again.
    RecountJournals(*FLocks, BaseJournalIO(), RemoveTrailingBackslash(FDirectory));
    FProcessJournals = JoinProcessJournals(RemoveTrailingBackslash(FDirectory));
}

// Must not let an exception out, so the steps that may fail run in their own try blocks and the
// freeing below happens whatever they did.
TDataDirectory::~TDataDirectory() {
    try {
        Reset(false);
    } catch (...) {
        // The objects are freed all the same.
    }
    // The kept journals would only be replayed again by the next opener,
    // and so would the spare, once no object of the process writes over it
    // any more. Settled through the system's own file operations: the ones
    // set for this object may be gone by now.
    TLeftJournals left;
    // The set of left journals is declared outside this block so that the handler can still close
    // the handles it holds when a step fails.
    try {
        left = LeaveProcessJournals(FProcessJournals);
        if (!InMemory() && !left.Empty()) {
            FCountedJournalIO.SetBase(OSJournalIO());
            // The files are synced before the journals go: once a journal is removed it can no
            // longer be replayed to repair a file whose writes had not reached the disk.
            SyncFiles(FCountedJournalIO, left.UnsyncedFiles);
            RemoveJournals(FCountedJournalIO, std::move(left));
        }
    } catch (...) {
        for (const TKeptJournal& journal : left.Kept)
            if (journal.Handle != kInvalidFileHandle) OSJournalIO().Close(journal.Handle);
        for (const TSpareJournal& journal : left.Fresh)
            if (journal.Handle != kInvalidFileHandle) OSJournalIO().Close(journal.Handle);
        if (left.Spare.Handle != kInvalidFileHandle) OSJournalIO().Close(left.Spare.Handle);
    }
    // Tells the two Remove methods to leave the lists alone. Otherwise an object that unregisters
    // itself while it is deleted would take out its own entry, and the pop_back after it would
    // drop a neighbour that was not deleted yet.
    FFreeing = true;
    while (!FQueryStatementList.empty()) {
        delete FQueryStatementList.back();
        FQueryStatementList.pop_back();
    }
    while (!FDataCursorList.empty()) {
        delete FDataCursorList.back();
        FDataCursorList.pop_back();
    }
    // The transaction's list is emptied before the tables themselves are freed, so no entry of it
    // outlasts its table.
    FTransactionDataTableList.clear();
    while (!FDataTableList.empty())
        FDataTableList.pop_back();
    // The locks go last, so they still exist while statements, cursors and tables are being freed.
    FLocks.reset();
}

TDataEngine& TDataDirectory::DataEngine() const {
    return FDataSession.DataEngine();
}

void TDataDirectory::SetName(const std::string& Value) {
    // Cut to the same length as in the constructor. InMemory judges by this name, so a new name
    // can change its answer.
    FName = LeftText(Value, MaxNameLength);
}

std::string TDataDirectory::ProperDataDirectoryName() const {
    // This is the name that error messages show. Remote and server sessions give the database's
    // name, not its folder; a local one gives the folder without its trailing separator, or
    // "Memory" for an in-memory database with no folder.
    if (IsRemote() || FDataSession.IsServer()) return FName;
    if (FDirectory.empty() && InMemory()) return "Memory";
    return RemoveTrailingBackslash(FDirectory);
}

void TDataDirectory::AdjustTransLockTries(uint16_t& Retries, uint16_t& WaitTime) const {
    FDataSession.AdjustTransLockTries(Retries, WaitTime);
}

bool TDataDirectory::InMemory() const {
    return IsMemoryDatabase(FName);
}

bool TDataDirectory::IsRemote() const {
    return FDataSession.IsRemote();
}

uint16_t TDataDirectory::ProgressPercent() const {
    return FDataSession.ProgressPercent();
}

void TDataDirectory::DecUseCount() {
    // Stops at zero, so a surplus call has no effect.
    if (FUseCount > 0) --FUseCount;
}

void TDataDirectory::Reset(bool ResetCursors) {
    // The scope object puts the flag back even when the rollback or one of the resets below
    // throws.
    TFlagScope resetting(FResetting, true);
    FCallbackDatabaseObject.reset();
    // An open local transaction is rolled back first, while the statements, cursors and tables
    // have not yet been reset.
    if (!IsRemote() && FInTransaction) RollbackTransaction(false);
    for (IQueryStatement* statement : FQueryStatementList)
        statement->Reset();
    // The destructor passes false: it deletes the cursors and tables right afterwards, so
    // resetting them would gain nothing.
    if (!ResetCursors) return;
    for (IDataCursor* cursor : FDataCursorList)
        cursor->Reset();
    for (const auto& table : FDataTableList)
        table->Reset();
}

void TDataDirectory::AddDataCursor(IDataCursor* Cursor) {
    FDataCursorList.push_back(Cursor);
}

void TDataDirectory::RemoveDataCursor(IDataCursor* Cursor) {
    // While the destructor runs it takes the entries off itself; see FFreeing there.
    if (FFreeing) return;
    const auto it = std::find(FDataCursorList.begin(), FDataCursorList.end(), Cursor);
    if (it != FDataCursorList.end()) FDataCursorList.erase(it);
}

void TDataDirectory::AddQueryStatement(IQueryStatement* Statement) {
    FQueryStatementList.push_back(Statement);
}

void TDataDirectory::RemoveQueryStatement(IQueryStatement* Statement) {
    if (FFreeing) return;
    const auto it = std::find(FQueryStatementList.begin(), FQueryStatementList.end(), Statement);
    if (it != FQueryStatementList.end()) FQueryStatementList.erase(it);
}

IDataCursor* TDataDirectory::FindCursorByRemoteID(int32_t ID) const {
    // A linear search that returns the first match, or null when no registered cursor has this ID.
    for (IDataCursor* cursor : FDataCursorList)
        if (cursor->RemoteID() == ID) return cursor;
    return nullptr;
}

void TDataDirectory::CheckCallbacks(void* NewClientData) {
    // The client data is replaced only where a progress callback is set; without one there is
    // nothing to hand it to.
    if (FSteppedProgressCallback != nullptr) FSteppedProgressClientData = NewClientData;
    for (IDataCursor* cursor : FDataCursorList)
        cursor->CheckCallbacks(NewClientData);
    for (IQueryStatement* statement : FQueryStatementList)
        statement->CheckCallbacks(NewClientData);
}

void TDataDirectory::SetSteppedProgressCallback(void* ClientData, pSteppedProgressCallback Callback) {
    FSteppedProgressClientData = ClientData;
    FSteppedProgressCallback = Callback;
}

void TDataDirectory::SetLogCallback(void* ClientData, pLogCallback Callback) {
    FLogClientData = ClientData;
    FLogCallback = Callback;
}

void TDataDirectory::DoSteppedProgress(const std::string& Step, uint16_t PercentDone) {
    if (FSteppedProgressCallback == nullptr) return;
    // A remote step's text is passed on as it came. A local step is a file path and is first
    // turned into a table name and a kind.
    if (IsRemote()) {
        FSteppedProgressCallback(FSteppedProgressClientData, Step, PercentDone);
        return;
    }
    const std::string_view file = FilePartOf(Step);
    const std::string_view extension = ExtensionOf(file);
    const TDataEngine& engine = DataEngine();
    const char* kind = nullptr;
    if (CompareTextCI(extension, engine.DataExtension()) == 0)
        kind = " (data)";
    else if (CompareTextCI(extension, engine.IndexExtension()) == 0)
        kind = " (indexes)";
    else if (CompareTextCI(extension, engine.BlobExtension()) == 0)
        kind = " (BLOBs)";
    // Files of other kinds are not reported. A step naming the data file of orders in some folder
    // reaches the callback as "orders (data)".
    if (kind == nullptr) return;
    const std::string name(file.substr(0, file.size() - extension.size()));
    FSteppedProgressCallback(FSteppedProgressClientData, name + kind, PercentDone);
}

void TDataDirectory::DoLog(const std::string& Message) {
    if (FLogCallback != nullptr) FLogCallback(FLogClientData, Message);
}

void TDataDirectory::RaiseTableError(uint16_t Code, const std::string& TableName) const {
    TErrorContext context;
    context.TableName = TableName;
    // Adds the database's shown name to the error, so that callers need to pass just the code and
    // the table.
    context.DatabaseName = ProperDataDirectoryName();
    DataEngine().RaiseError(Code, context);
}

void TDataDirectory::CheckNotReadOnly(const std::string& TableName) const {
    if (FReadOnly) RaiseTableError(kAccessDenied, TableName);
}

// A binary search over the list, which must stay sorted by CompareTableName. On a hit Index is the
// table's position; on a miss it is the place where the name belongs, and callers insert there
// directly. With names b, d and f, looking for e ends at Index 2.
bool TDataDirectory::FindTablePosition(const std::string& TableName, size_t& Index) const {
    size_t low = 0;
    size_t high = FDataTableList.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const int32_t c = CompareTableName(FDataTableList[middle]->TableName(), TableName);
        if (c == 0) {
            Index = middle;
            return true;
        }
        if (c < 0)
            low = middle + 1;
        else
            high = middle;
    }
    Index = low;
    return false;
}

ptrdiff_t TDataDirectory::TablePosition(const IDataTable* Table) const {
    // Searches by address, not by name, and gives -1 when the table is not in this list.
    for (size_t i = 0; i < FDataTableList.size(); ++i)
        if (FDataTableList[i].get() == Table) return static_cast<ptrdiff_t>(i);
    return -1;
}

void TDataDirectory::InsertDataTable(std::unique_ptr<IDataTable> Table) {
    size_t index = 0;
    // Only the position matters here: for a name not yet listed it is the place that keeps the
    // list sorted.
    FindTablePosition(Table->TableName(), index);
    FDataTableList.insert(FDataTableList.begin() + static_cast<ptrdiff_t>(index), std::move(Table));
}

std::unique_ptr<IDataTable> TDataDirectory::NewDataTable(const std::string& TableName) {
    // A factory set on the session takes precedence over the built-in table class.
    if (IDataTableFactory* factory = FDataSession.DataTableFactory())
        return factory->NewDataTable(*this, TableName);
    return std::make_unique<TDataTable>(*this, TableName);
}

void TDataDirectory::ListTableNames(std::vector<std::string>& TableNameList, bool PartialDirectory) {
    TableNameList.clear();
    const std::string& extension = DataEngine().DataExtension();
    if (IsRemote()) {
        FDataSession.Remote().ListTableNames(FRemoteID, TableNameList);
        return;
    }
    const std::string mask = PartialDirectory
                                 ? RemoveTrailingBackslash(FDirectory) + "*" + PathSeparator + "*" + extension
                                 : FDirectory + "*" + extension;
    TFileRegistry& registry = DataEngine().FileRegistry();
    if (!InMemory()) {
        registry.GetFileNames(false, mask, false, false, TableNameList);
        return;
    }
    // A '*' of the mask matches separators too: only names as deep in
    // folders as the mask itself are tables of this database.
    std::vector<std::string> files;
    registry.GetFileNames(true, mask, true, true, files);
    for (const std::string& file : files)
        if (SeparatorCount(file) == SeparatorCount(mask))
            TableNameList.push_back(TableNameFromFileName(file, extension));
}

void TDataDirectory::CloseKeptOpenFiles(IDataTable& Table) {
    if (!FKeepTablesOpen) return;
    // The flag is lowered for this one call so that CloseTable does not see the setting that keeps
    // files open, and it is raised again even if the close fails.
    TFlagScope keepOpen(FKeepTablesOpen, false);
    Table.CloseTable(true, false);
}

// Returns the listed object for a name, ready to be reused, or null when there is none. With null,
// Index is still set to the insertion place, which CreateDataTable relies on. Raises an error for
// a read-only database or a table in use.
IDataTable* TDataDirectory::FindUnusedTable(const std::string& TableName, size_t& Index) {
    CheckNotReadOnly(TableName);
    if (!FindTablePosition(TableName, Index)) return nullptr;
    IDataTable& table = *FDataTableList[Index];
    // A table held by an open transaction is in use as much as one with a
    // cursor on it: its changes wait in its files' caches.
    if (table.UseCount() > 0 || table.InTransaction()) RaiseTableError(kAccessDenied, TableName);
    CloseKeptOpenFiles(table);
    return &table;
}

// Create, rename and delete call this before they touch the table, so that they do not work on
// files that a journal still concerns.
void TDataDirectory::FinishFileMovesOf(const std::string& TableName) {
    if (RecoverJournalsOf(TableName)) RaiseTableError(kAccessDenied, TableName);
}

IDataTable* TDataDirectory::CreateDataTable(const std::string& NewTableName, const TCreateTableParams& Params,
                                            bool IsTemporary) {
    // Raised before the checks, so a create that is refused counts too.
    ++FTableOpens;
    // A temporary table's name is this session's own.
    if (!IsTemporary) FinishFileMovesOf(NewTableName);
    size_t index = 0;
    if (IDataTable* table = FindUnusedTable(NewTableName, index)) {
        table->SetExclusive(true);
        table->SetTemporary(IsTemporary);
        table->CreateTable(Params);
        return table;
    }
    // The new object stays outside the list until CreateTable has succeeded; if that throws, the
    // object is freed here and the list is unchanged.
    std::unique_ptr<IDataTable> made = NewDataTable(NewTableName);
    made->SetExclusive(true);
    made->SetTemporary(IsTemporary);
    made->CreateTable(Params);
    IDataTable* table = made.get();
    FDataTableList.insert(FDataTableList.begin() + static_cast<ptrdiff_t>(index), std::move(made));
    return table;
}

void TDataDirectory::JoinFullTransaction(IDataTable& Table, bool IsResultSet) {
    // A full transaction takes in tables opened while it runs. A restricted one does not, and
    // result sets stay out of both.
    if (FInTransaction && !FRestrictedTransaction && !IsResultSet) Table.StartTransaction();
}

IDataTable* TDataDirectory::OpenDataTable(const std::string& ExistingTableName,
                                          const std::string& ExistingErrorTableName, bool IsExclusive,
                                          bool IsTemporary, bool IsResultSet, bool IsSourceTable,
                                          bool IsSystemOpen, bool DoHeaderChecks) {
    ++FTableOpens;
    const bool clientUse = CountsClientUse(IsResultSet, IsSourceTable);
    size_t index = 0;
    if (FindTablePosition(ExistingTableName, index)) {
        IDataTable& table = *FDataTableList[index];
        // A system open borrows a listed object as it is: nothing is opened or counted, and the
        // sharing rules below are not applied.
        if (IsSystemOpen) return &table;
        const bool held = table.UseCount() > 0 || table.InTransaction();
        if (held || FKeepTablesOpen) {
            // Open files serve only requests of their own kind: an exclusive
            // request never shares files open shared (another process may
            // hold them too), and an exclusive object serves only the
            // transaction that keeps it.
            const bool exclusive = table.Exclusive() || IsExclusive;
            // A shared request for a shared table passes both tests. An exclusive table is served
            // only while its use count is 0 and a transaction holds it. An exclusive request for a
            // table opened shared fails the second test.
            if ((exclusive && (table.UseCount() > 0 || !table.InTransaction())) ||
                (IsExclusive && !table.Exclusive()))
                RaiseTableError(kAccessDenied, ExistingTableName);
            table.OpenTable(false, DoHeaderChecks);
            if (clientUse) table.IncClientUseCount();
            return &table;
        }
        // Nobody holds this object and its files are not kept open, so it can take on the new
        // request's mode before it is opened again.
        table.SetExclusive(IsExclusive);
        table.SetTemporary(IsTemporary);
        table.OpenTable(false, DoHeaderChecks);
        if (clientUse) table.IncClientUseCount();
        JoinFullTransaction(table, IsResultSet);
        return &table;
    }
    std::unique_ptr<IDataTable> made = NewDataTable(ExistingTableName);
    made->SetErrorTableName(ExistingErrorTableName);
    made->SetExclusive(IsExclusive);
    made->SetTemporary(IsTemporary);
    made->SetReadOnly(FReadOnly);
    // As in CreateDataTable, a failed open throws before the object enters the list.
    made->OpenTable(IsSystemOpen, DoHeaderChecks);
    if (!IsSystemOpen && clientUse) made->IncClientUseCount();
    JoinFullTransaction(*made, IsResultSet);
    IDataTable* table = made.get();
    FDataTableList.insert(FDataTableList.begin() + static_cast<ptrdiff_t>(index), std::move(made));
    return table;
}

void TDataDirectory::CloseDataTable(IDataTable* ExistingDataTable, bool FreeIfTemporary, bool IsResultSet,
                                    bool IsSourceTable, bool IsSystemOpen) {
    const ptrdiff_t position = TablePosition(ExistingDataTable);
    if (position < 0) RaiseTableError(kTableMissing, ExistingDataTable->ProperTableName());
    const size_t index = static_cast<size_t>(position);
    IDataTable& table = *ExistingDataTable;
    if (IsSystemOpen) {
        table.CloseTable(FreeIfTemporary, true);
        // A borrowed table that others still use, or that a transaction holds, stays listed after
        // the system close.
        if (table.UseCount() == 0 && !table.InTransaction()) FreeDataTable(index);
        return;
    }
    if (table.UseCount() > 0) table.CloseTable(FreeIfTemporary, false);
    // Three things keep the object alive: remaining users, a transaction, or the keep-open
    // setting, which spares shared tables but not exclusive ones. When the object is freed its
    // counts go with it, so the client count is lowered only for one that stays.
    if (table.UseCount() == 0 && !table.InTransaction() && (!FKeepTablesOpen || table.Exclusive())) {
        FreeDataTable(index);
        return;
    }
    if (CountsClientUse(IsResultSet, IsSourceTable)) table.DecClientUseCount();
}

void TDataDirectory::CloseUnusedTables() {
    // Runs from the end because freeing an entry moves only those behind it, which have been
    // visited. The test comes before the decrement, so an empty list ends the loop at once.
    for (size_t i = FDataTableList.size(); i-- > 0;) {
        // The list may have become shorter than the position by the time its turn comes.
        if (i >= FDataTableList.size()) continue;
        IDataTable* table = FDataTableList[i].get();
        if (table->UseCount() == 0) CloseDataTable(table, true, false, false, false);
    }
}

void TDataDirectory::RenameDataTable(const std::string& ExistingTableName, TDataDirectory& NewDataDirectory,
                                     const std::string& NewTableName, bool BackupExtensions) {
    FinishFileMovesOf(ExistingTableName);
    // The new name may carry the data extension, which is taken off because recovery goes by table
    // name.
    NewDataDirectory.FinishFileMovesOf(TableNameFromFileName(NewTableName, DataEngine().DataExtension()));
    size_t index = 0;
    IDataTable* table = FindUnusedTable(ExistingTableName, index);
    if (table == nullptr) {
        // A table that is not listed is renamed through a passing object, which is freed at the
        // end of the statement.
        NewDataTable(ExistingTableName)->RenameTable(NewDataDirectory, NewTableName, BackupExtensions);
        return;
    }
    table->RenameTable(NewDataDirectory, NewTableName, BackupExtensions);
    // The object is taken out of its slot first, so FreeDataTable removes an emptied entry while
    // the table itself lives on.
    std::unique_ptr<IDataTable> moved = std::move(FDataTableList[index]);
    FreeDataTable(index);
    // Files moved into another database leave no object behind here.
    if (&NewDataDirectory != this) return;
    // The name must be set before the insert, which sorts by it; leaving the object at its old
    // position would break the binary search.
    moved->SetTableName(NewTableName);
    InsertDataTable(std::move(moved));
}

void TDataDirectory::DeleteDataTable(const std::string& ExistingTableName) {
    FinishFileMovesOf(ExistingTableName);
    size_t index = 0;
    IDataTable* table = FindUnusedTable(ExistingTableName, index);
    if (table == nullptr) {
        NewDataTable(ExistingTableName)->DeleteTable();
        return;
    }
    table->DeleteTable();
    FreeDataTable(index);
}

bool TDataDirectory::DataTableExists(const std::string& SearchTableName, bool OpenOnly, bool IsTemporary) {
    const TDataEngine& engine = DataEngine();
    const std::string& extension = IsTemporary ? engine.DataTempExtension() : engine.DataExtension();
    size_t index = 0;
    // Listed tables are looked up first, by name alone and cut to the longest name allowed. Only
    // then is the server or the file registry asked, and with OpenOnly neither is.
    if (FindTablePosition(LeftText(TableNameFromFileName(SearchTableName, extension), MaxNameLength), index))
        return true;
    if (OpenOnly) return false;
    if (IsRemote()) return FDataSession.Remote().DataTableExists(FRemoteID, SearchTableName);
    const std::string fileName = FDirectory + ForceExtension(SearchTableName, extension, extension);
    return DataEngine().FileRegistry().FileExists(fileName, InMemory(), false);
}

std::string TDataDirectory::GetTempDataTableName() {
    return GetTempDataTableName(static_cast<int32_t>(CurrentThreadID()));
}

std::string TDataDirectory::GetTempDataTableName(int32_t ThreadID) {
    // Widened before the sign is dropped, since the lowest 32-bit value has no positive
    // counterpart in 32 bits: -2147483648 gives the prefix "21474".
    const std::string prefix = std::to_string(std::llabs(static_cast<long long>(ThreadID))).substr(0, 5);
    const std::string& extension = DataEngine().DataExtension();
    // The counter is 16 bits: when every name is taken there is none.
    for (uint32_t counter = 0; counter <= 0xFFFF; ++counter) {
        // Prefix "21474" and counter 0 make "214740" plus the extension. Threads may share their
        // first digits, so the existence check, not the prefix, decides whether a name is free.
        std::string candidate = prefix + std::to_string(counter) + extension;
        if (!DataTableExists(candidate, false, true)) return candidate;
    }
    // An empty name means that all 65,536 candidates were taken, so callers have to test for it.
    return {};
}

} // namespace velqor
