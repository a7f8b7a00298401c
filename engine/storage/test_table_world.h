#pragma once
// Test support for the shared table object: an engine, a session and one
// database folder of their own (so that a forked child opens every file
// anew), a small two-field table, and records appended through the cache.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/table_record.h"
#include "engine/storage/test_lock_folder.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor::testing {

class TableWorld {
  public:
    explicit TableWorld(const std::string& Folder, const std::string& Name = "Frota") {
        engine.Initialize("velqor.lck");
        UseQuickLockRetries(engine);
        session.SetLockRetries(1);
        session.SetLockWait(1);
        directory = session.OpenDataDirectory(Name, Folder, false, false, false);
    }
    ~TableWorld() { session.CloseDataDirectory(directory, false); }
    TableWorld(const TableWorld&) = delete;
    TableWorld& operator=(const TableWorld&) = delete;

    // A table with a string and an integer field and the automatic primary
    // index, created and closed.
    void Create(const std::string& Name) {
        TCreateTableParams params;
        params.IndexPageSize = 1024;
        params.BlobBlockSize = 512;
        params.FieldDefinitions = {Field(1, "Placa", dtString, 10, 25), Field(2, "Km", dtInteger, 0, 37)};
        IDataTable* made = directory->CreateDataTable(Name, params, false);
        directory->CloseDataTable(made, true, false, false, false);
    }

    TDataTable& Open(const std::string& Name, bool Exclusive = false) {
        return static_cast<TDataTable&>(
            *directory->OpenDataTable(Name, "", Exclusive, false, false, false, false, true));
    }

    void Close(TDataTable& Table) { directory->CloseDataTable(&Table, true, false, false, false); }

    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;
};

// Appends a record with ID Id at the end of the table, in the cache.
inline void AppendRecord(TDataTable& Table, int32_t Id) {
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(Table.GetRecord(nullptr, Table.DataFile().GetNextFreeRecordNumber(), false, 0, buffer));
    static_cast<TRecord*>(buffer)->SetID(Id);
    Table.PutRecord(buffer);
    Table.DataFile().IncRecordCount();
}

// Creates table Name with Count records, IDs 1 to Count, written.
inline void CreateWithRecords(TableWorld& World, const std::string& Name, int32_t Count) {
    World.Create(Name);
    TDataTable& table = World.Open(Name);
    table.WriteLockTable();
    for (int32_t id = 1; id <= Count; ++id)
        AppendRecord(table, id);
    table.FlushBuffers(false, false, false, false, false);
    table.WriteUnlockTable();
    World.Close(table);
}

// The engine code of what Fn raised, 0 when it returned.
inline int CodeOf(const std::function<void()>& Fn) {
    try {
        Fn();
        return 0;
    } catch (const EVELQOREngineError& e) {
        return e.ErrorCode;
    }
}

// Runs Fn in a forked child that builds its own engine and files; its
// result is the child's exit status (-1 when the child did not exit).
inline int InChildProcess(const std::function<int()>& Fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int result = 99;
        try {
            result = Fn();
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A forked child that does something (takes a lock, opens a table) and
// holds it until Release: the test meanwhile sees what another process
// holding it causes.
class TChildHolding {
  public:
    explicit TChildHolding(const std::function<void()>& Take) {
        if (::pipe(FReady) != 0 || ::pipe(FRelease) != 0) return;
        FChild = ::fork();
        if (FChild == 0) {
            char c = 0;
            try {
                Take();
            } catch (...) {
                c = 1;
            }
            (void)!::write(FReady[1], &c, 1);
            (void)!::read(FRelease[0], &c, 1);
            ::_exit(0);
        }
        char c = 1;
        FHolding = FChild > 0 && ::read(FReady[0], &c, 1) == 1 && c == 0;
    }
    ~TChildHolding() { Release(); }
    TChildHolding(const TChildHolding&) = delete;
    TChildHolding& operator=(const TChildHolding&) = delete;

    // The child took what it was to hold.
    bool Holding() const { return FHolding; }
    void Release() {
        if (FChild <= 0) return;
        const char c = 0;
        (void)!::write(FRelease[1], &c, 1);
        ::waitpid(FChild, nullptr, 0);
        FChild = -1;
        for (int fd : {FReady[0], FReady[1], FRelease[0], FRelease[1]})
            ::close(fd);
    }

  private:
    int FReady[2] = {-1, -1};
    int FRelease[2] = {-1, -1};
    pid_t FChild = -1;
    bool FHolding = false;
};

} // namespace velqor::testing
