/*
 * Lets a test drive a database object and then inspect what it did. The table double tracks opens,
 * closes and transactions in plain public fields, while creating, renaming and deleting act on
 * files through the engine's registry. The factory passes ownership of each table to its caller
 * and counts it. Cursors and statements write into a TestCalls that they only refer to, so it must
 * outlive them.
 */
#pragma once
// Test doubles for a database object: a table object that keeps its counts
// and flags as the shared table does and works on real (empty) files through
// the engine's file registry, the factory that makes it, and a cursor and a
// statement that record what the database asks of them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/table_file_moves.h"

namespace velqor::testing {

// Holds a reference to its directory, which must outlive the table. The fields are public so that
// a test can set failOpen or read the counters directly.
class TestDataTable : public IDataTable {
  public:
    TestDataTable(TDataDirectory& Owner, std::string Name) : directory(Owner), name(std::move(Name)) {}

    std::string TableName() const override { return name; }
    void SetTableName(const std::string& Value) override { name = Value; }
    void SetErrorTableName(const std::string& Value) override { errorName = Value; }
    // The error name wins once it is set, and Raise reports it; setting it back to empty restores
    // the plain name.
    std::string ProperTableName() const override { return errorName.empty() ? name : errorName; }
    uint16_t UseCount() const override { return users; }
    uint16_t ClientUseCount() const override { return clientUses; }
    void IncClientUseCount() override { ++clientUses; }
    void DecClientUseCount() override {
        // The count is unsigned: a decrement at 0 would wrap to 65535.
        if (clientUses > 0) --clientUses;
    }
    bool Exclusive() const override { return exclusive; }
    void SetExclusive(bool Value) override { exclusive = Value; }
    void SetTemporary(bool Value) override { temporary = Value; }
    void SetReadOnly(bool Value) override { readOnly = Value; }
    bool IsOpen() const override { return open; }
    bool InTransaction() const override { return inTransaction; }

    void OpenTable(bool SystemOpen, bool) override {
        // Raised before anything changes, so a refused open leaves the counts and the open flag as
        // they were.
        if (failOpen) Raise(9217);
        // A system open is not counted as a user. Two ordinary opens and one system open leave
        // users at 2 and fileOpens at 1, since only the first finds the table closed.
        if (!SystemOpen) ++users;
        if (open) return;
        open = true;
        ++fileOpens;
    }
    void CloseTable(bool, bool SystemOpen) override {
        if (!open) return;
        if (!SystemOpen && users > 0) --users;
        // The user is already counted out here, but a transaction keeps the table open even at 0
        // users. Ending the transaction does not close it; that takes another CloseTable.
        if (inTransaction || users > 0) return;
        // When the directory keeps tables open, an ordinary close of a shared table stops here
        // with no users left. A system close, or an exclusive table, goes on to close.
        if (directory.KeepTablesOpen() && !SystemOpen && !exclusive) return;
        open = false;
        ++fileCloses;
    }
    void CreateTable(const TCreateTableParams&) override {
        // The file layer refuses to create files that are open here.
        if (open) Raise(11013);
        // Creating also opens the table for one user, so it needs its own CloseTable.
        ++users;
        open = true;
        ++fileOpens;
        TFileRegistry& registry = Registry();
        for (const TTableFileMove& file : Files()) {
            TBaseFile* made = nullptr;
            const int32_t handle = registry.CreateFile(file.From, directory.InMemory(), made, false, false);
            // A negative handle is an error code with its sign turned: -11013 raises 11013.
            if (handle < 0) Raise(static_cast<uint16_t>(-handle));
            // Closed at once: the files stay empty, and the table's being open is only a flag.
            registry.CloseFile(made, directory.InMemory(), handle);
        }
    }
    void RenameTable(TDataDirectory& NewDataDirectory, const std::string& NewTableName,
                     bool BackupExtensions) override {
        // Only the files move. The name field stays as it was until SetTableName changes it.
        const int32_t result =
            MoveTableFiles(Registry(), directory.InMemory(),
                           TableFileMoves(directory.DataEngine(), directory.Directory(), name, temporary,
                                          NewDataDirectory.Directory(), NewTableName, BackupExtensions));
        if (result < 0) Raise(static_cast<uint16_t>(-result));
    }
    void DeleteTable() override {
        for (const TTableFileMove& file : Files())
            if (Registry().FileExists(file.From, directory.InMemory(), false))
                Registry().DeleteFile(file.From, directory.InMemory());
    }
    int32_t TableID() const override { return 0; }
    void StartTransaction() override { inTransaction = true; }
    void CommitTransaction(bool, bool ReleaseLocks) override {
        // Without ReleaseLocks the transaction stays on after the commit.
        if (ReleaseLocks) inTransaction = false;
    }
    void RollbackTransaction() override { inTransaction = false; }
    // Only reports whether a transaction is on. FinishCommit ends it, and only when the write
    // succeeded and the locks are to go.
    bool BeginCommit(TWriteCapture&, bool) override { return inTransaction; }
    void FinishCommit(bool Written, bool ReleaseLocks) override {
        if (Written && ReleaseLocks) inTransaction = false;
    }
    void Reset() override { ++resets; }

    TDataDirectory& directory;
    std::string name;
    std::string errorName;
    uint16_t users = 0;
    uint16_t clientUses = 0;
    bool exclusive = false;
    bool temporary = false;
    bool readOnly = false;
    bool open = false;
    bool inTransaction = false;
    bool failOpen = false;
    int fileOpens = 0;
    int fileCloses = 0;
    int resets = 0;

  private:
    TFileRegistry& Registry() { return directory.DataEngine().FileRegistry(); }
    // The table's own data and index files (no BLOB fields).
    std::vector<TTableFileMove> Files() const {
        // The callers use only the From names, so the destination is left empty.
        std::vector<TTableFileMove> files =
            TableFileMoves(directory.DataEngine(), directory.Directory(), name, temporary, {}, {}, false);
        // Drops the last move, the BLOB file's, which leaves the data and index files.
        files.pop_back();
        return files;
    }
    [[noreturn]] void Raise(uint16_t Code) const {
        TErrorContext context;
        context.TableName = ProperTableName();
        // Must throw, because a noreturn function may not return.
        directory.DataEngine().RaiseError(Code, context);
    }
};

class TestDataTableFactory : public IDataTableFactory {
  public:
    std::unique_ptr<IDataTable> NewDataTable(TDataDirectory& Owner, const std::string& TableName) override {
        auto table = std::make_unique<TestDataTable>(Owner, TableName);
        ++made;
        return table;
    }
    int made = 0;
};

// What the database asked of a cursor or statement, kept beyond its life.
struct TestCalls {
    int resets = 0;
    void* clientData = nullptr;
    bool freed = false;
};

// Serves cursors and statements alike. The destructor sets freed, which is how a test learns that
// the object is gone without touching it.
template <typename Interface> class TestRegistered : public Interface {
  public:
    explicit TestRegistered(TestCalls& Calls, int32_t ID = 0) : calls(Calls), id(ID) {}
    ~TestRegistered() override { calls.freed = true; }
    void Reset() override { ++calls.resets; }
    void CheckCallbacks(void* NewClientData) override { calls.clientData = NewClientData; }
    int32_t RemoteID() const { return id; }

    TestCalls& calls;
    int32_t id;
};

class TestCursor : public TestRegistered<IDataCursor> {
  public:
    using TestRegistered::TestRegistered;
    int32_t RemoteID() const override { return id; }
};

using TestStatement = TestRegistered<IQueryStatement>;

} // namespace velqor::testing
