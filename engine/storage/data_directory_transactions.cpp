// The database's transactions: a full one over every table of the folder
// under the database transaction lock, or a restricted one over a list of
// tables under their transaction bytes. A commit writes the changes of all
// its tables through one journal, so that it reaches the disk whole or not
// at all.

#include <algorithm>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_callbacks.h"
#include "engine/storage/name_comparators.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/write_capture.h"
#include "engine/support/path_routines.h"
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

// The table part of a listed name: no path, no data extension, at most 60
// characters.
std::string ListedTableName(const std::string& Name, const std::string& DataExtension) {
    return LeftText(TrimText(TableNameFromFileName(Name, DataExtension)), TDataDirectory::MaxNameLength);
}

} // namespace

void TDataDirectory::FireTransactionTrigger(uint8_t TriggerType, const std::vector<std::string>& Tables) {
    if (!FSuppressTriggers) DataEngine().Hooks().TransactionTrigger(TriggerType, &FDataSession, this, Tables);
}

std::vector<IDataTable*> TDataDirectory::TransactionTables() const {
    if (FRestrictedTransaction) return FTransactionDataTableList;
    std::vector<IDataTable*> tables;
    for (const auto& table : FDataTableList)
        tables.push_back(table.get());
    return tables;
}

void TDataDirectory::StartTransaction(bool NoRemoteCall, const std::vector<std::string>& TablesList) {
    if (FReadOnly || FInTransaction) return;
    if (IsRemote() && !NoRemoteCall) FDataSession.Remote().StartTransaction(FRemoteID, TablesList);
    if (TablesList.empty())
        StartFullTransaction();
    else
        StartRestrictedTransaction(TablesList);
}

void TDataDirectory::StartFullTransaction() {
    FRestrictedTransaction = false;
    if (!IsRemote()) TransLockRecovered();
    try {
        for (const auto& table : FDataTableList)
            table->StartTransaction();
        FInTransaction = true;
        FireTransactionTrigger(ttStartTransaction, {});
    } catch (...) {
        for (const auto& table : FDataTableList) {
            try {
                table->RollbackTransaction();
            } catch (...) {
                // The start's own failure is the one to report.
            }
        }
        if (!IsRemote()) {
            try {
                FLocks->TransUnlockDataDirectory();
            } catch (...) {
            }
        }
        FInTransaction = false;
        throw;
    }
}

void TDataDirectory::StartRestrictedTransaction(const std::vector<std::string>& TablesList) {
    FRestrictedTransaction = true;
    const std::string& extension = DataEngine().DataExtension();
    std::vector<IDataTable*> openedHere;
    try {
        if (!IsRemote()) RecoverJournals();
        // The transaction holds its tables open, whether a cursor has them
        // or not.
        for (const std::string& listed : TablesList) {
            const std::string name = ListedTableName(listed, extension);
            size_t index = 0;
            if (FindTablePosition(name, index)) continue;
            openedHere.push_back(OpenDataTable(name, "", false, false, false, false, true, true));
        }
        FTransactionDataTableList.clear();
        for (const auto& table : FDataTableList)
            for (const std::string& listed : TablesList)
                if (CompareTableName(table->TableName(), ListedTableName(listed, extension)) == 0) {
                    FTransactionDataTableList.push_back(table.get());
                    break;
                }
        // Exclusive tables (no lock-file entry) first, then by table ID:
        // transaction bytes are always taken in one order.
        std::stable_sort(
            FTransactionDataTableList.begin(), FTransactionDataTableList.end(),
            [](const IDataTable* A, const IDataTable* B) { return A->TableID() < B->TableID(); });
        for (IDataTable* table : FTransactionDataTableList)
            table->StartTransaction();
        FInTransaction = true;
        FireTransactionTrigger(ttStartTransaction, TablesList);
    } catch (...) {
        for (auto it = FTransactionDataTableList.rbegin(); it != FTransactionDataTableList.rend(); ++it) {
            try {
                (*it)->RollbackTransaction();
            } catch (...) {
                // The start's own failure is the one to report.
            }
        }
        FTransactionDataTableList.clear();
        FInTransaction = false;
        FRestrictedTransaction = false;
        for (IDataTable* table : openedHere) {
            try {
                CloseDataTable(table, true, false, false, true);
            } catch (...) {
            }
        }
        throw;
    }
}

void TDataDirectory::CommitTables(const std::vector<IDataTable*>& Tables, bool ForceFlush,
                                  bool ReleaseLocks) {
    TWriteCapture capture;
    std::vector<IDataTable*> begun;
    try {
        for (IDataTable* table : Tables)
            if (table->BeginCommit(capture, ReleaseLocks)) begun.push_back(table);
    } catch (...) {
        for (IDataTable* table : begun)
            table->FinishCommit(false, ReleaseLocks);
        throw;
    }
    bool logged = false;
    try {
        CommitCapture(capture, ForceFlush || FDataSession.ForceBufferFlush(), logged);
    } catch (...) {
        // Once the journal is whole the commit stands: whoever opens the
        // tables next completes it.
        for (IDataTable* table : begun)
            table->FinishCommit(logged, ReleaseLocks);
        throw;
    }
    for (IDataTable* table : begun)
        table->FinishCommit(true, ReleaseLocks);
}

void TDataDirectory::CommitTransaction(bool ForceFlush, bool ReleaseLocks, bool NoRemoteCall) {
    if (FReadOnly || !FInTransaction) return;
    if (IsRemote() && !NoRemoteCall)
        FDataSession.Remote().CommitTransaction(FRemoteID, ReleaseLocks, ForceFlush);
    std::vector<IDataTable*> tables = TransactionTables();
    // Last to first: descending table IDs in a restricted transaction.
    std::reverse(tables.begin(), tables.end());
    const bool full = !FRestrictedTransaction && !IsRemote();
    if (full) FLocks->TransWriteLockDataDirectory();
    try {
        CommitTables(tables, ForceFlush, ReleaseLocks);
    } catch (...) {
        if (full) {
            try {
                FLocks->TransWriteUnlockDataDirectory();
            } catch (...) {
            }
        }
        // A failure once the journal was whole still committed: every table
        // left the transaction, and so does the database.
        const bool committed =
            ReleaseLocks && std::none_of(tables.begin(), tables.end(),
                                         [](const IDataTable* T) { return T->InTransaction(); });
        if (committed) {
            try {
                EndCommit(full);
            } catch (...) {
            }
        }
        throw;
    }
    if (full) FLocks->TransWriteUnlockDataDirectory();
    if (ReleaseLocks) EndCommit(full);
}

void TDataDirectory::EndCommit(bool FullLocal) {
    FJournalsCheckedUnderLock = false;
    FInTransaction = false;
    FRestrictedTransaction = false;
    FTransactionDataTableList.clear();
    if (FullLocal) FLocks->TransUnlockDataDirectory();
    FireTransactionTrigger(ttCommit, {});
    CloseUnusedTables();
}

void TDataDirectory::RollbackTransaction(bool NoRemoteCall) {
    if (FReadOnly || !FInTransaction) return;
    if (IsRemote() && !NoRemoteCall) FDataSession.Remote().RollbackTransaction(FRemoteID);
    std::vector<IDataTable*> tables = TransactionTables();
    std::exception_ptr failure;
    // Every table rolls back, whatever one of them reports.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        try {
            (*it)->RollbackTransaction();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (!FRestrictedTransaction && !IsRemote()) {
        try {
            FLocks->TransUnlockDataDirectory();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    FJournalsCheckedUnderLock = false;
    FInTransaction = false;
    FRestrictedTransaction = false;
    FTransactionDataTableList.clear();
    FireTransactionTrigger(ttRollback, {});
    CloseUnusedTables();
    if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::CheckTransaction() {
    if (FInTransaction) CommitTransaction(true, true, false);
}

} // namespace velqor
