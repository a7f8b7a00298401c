#pragma once
// What a database object needs of the shared table object, the one object
// per database and table name that all cursors of the table share: its
// names, its use counts and flags, and opening, closing, creating, renaming
// and deleting its files. The database keeps these objects in a sorted list
// and makes new ones through the session's table factory.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/field_definition.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/table_settings.h"

namespace velqor {

class TDataDirectory;
class TWriteCapture;

// The definition of a table being created: its settings, fields and indexes.
struct TCreateTableParams : TTableSettings {
    std::vector<TFieldDefinition> FieldDefinitions;
    // Position 0 the primary index, 1 .. NumberOfIndexes the secondary
    // indexes, 31 the text index.
    uint8_t NumberOfIndexes = 0;
    std::vector<TIndexDefinition> IndexDefinitions;
    bool UseTemporaryFlag = false;
    bool IsResultSet = false;
};

class IDataTable {
  public:
    virtual ~IDataTable() = default;

    // No path and no data extension.
    virtual std::string TableName() const = 0;
    virtual void SetTableName(const std::string& Value) = 0;
    virtual void SetErrorTableName(const std::string& Value) = 0;
    // The name for error messages: the error table name when set.
    virtual std::string ProperTableName() const = 0;

    // Users: cursors and internal opens. Client uses: client cursors.
    virtual uint16_t UseCount() const = 0;
    virtual uint16_t ClientUseCount() const = 0;
    virtual void IncClientUseCount() = 0;
    // Never below 0.
    virtual void DecClientUseCount() = 0;

    virtual bool Exclusive() const = 0;
    virtual void SetExclusive(bool Value) = 0;
    virtual void SetTemporary(bool Value) = 0;
    virtual void SetReadOnly(bool Value) = 0;
    // Its files are open.
    virtual bool IsOpen() const = 0;
    // The table takes part in the database's open transaction, which keeps
    // it open until the commit or rollback.
    virtual bool InTransaction() const = 0;
    // The locks this table object holds for its session, for an
    // administrator to see: the whole table, records and semaphores (those
    // a transaction keeps until its end included).
    struct THeldLocks {
        bool Table = false;
        int32_t Records = 0;
        int32_t Semaphores = 0;
    };
    virtual THeldLocks HeldLocks() const { return {}; }

    // Counts one user unless SystemOpen; opens the files when closed. A
    // failure leaves the object as it was.
    virtual void OpenTable(bool SystemOpen, bool DoHeaderChecks) = 0;
    // Drops one user unless SystemOpen; closes the files when no user and no
    // transaction holds them, unless the database keeps shared tables open.
    virtual void CloseTable(bool FreeIfTemporary, bool SystemOpen) = 0;
    // Creates the files and counts one user; a failure leaves no file.
    virtual void CreateTable(const TCreateTableParams& Params) = 0;
    // Moves the closed table's files to NewTableName in NewDataDirectory:
    // all of them or none.
    virtual void RenameTable(TDataDirectory& NewDataDirectory, const std::string& NewTableName,
                             bool BackupExtensions) = 0;
    virtual void DeleteTable() = 0;
    // The table's ID in the folder's lock file; 0 without an entry
    // (exclusive tables).
    virtual int32_t TableID() const = 0;
    // Joins the database's transaction.
    virtual void StartTransaction() = 0;
    virtual void CommitTransaction(bool ForceFlush, bool ReleaseLocks) = 0;
    virtual void RollbackTransaction() = 0;
    // A commit in two steps, so that the database can write several tables
    // through one journal: BeginCommit takes what the table needs (its
    // write lock in a restricted transaction) and writes its changes into
    // Capture, true when it takes part; FinishCommit follows with whether
    // the writes reached the journal, and releases.
    virtual bool BeginCommit(TWriteCapture& Capture, bool ReleaseLocks) = 0;
    virtual void FinishCommit(bool Written, bool ReleaseLocks) = 0;
    virtual void Reset() = 0;
};

// Makes the table objects of a database.
class IDataTableFactory {
  public:
    virtual std::unique_ptr<IDataTable> NewDataTable(TDataDirectory& Owner, const std::string& TableName) = 0;

  protected:
    ~IDataTableFactory() = default;
};

} // namespace velqor
