#pragma once
// Test support for saves that another process's lock refuses: a forked
// child opens the program's folder with an engine of its own (so that every
// file, and so every lock, is its own and not one it inherited), starts a
// transaction on one table and writes in it, which takes the table's write
// lock where every other process sees it; it holds it until the parent lets
// go, then rolls back and exits. Beside it, the engine's and the session's
// lock waits cut short, so that a save the lock refuses fails in a fraction
// of a second instead of the engine's minute and a half of retries.

#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

namespace quelmaro::testing {

class TLockHolder {
  public:
    // Folder: the program's folder; Table: the table whose lock the child
    // holds; Write: a statement that changes at least one row of it.
    TLockHolder(const std::string& Folder, const std::string& Table, const std::string& Write) {
        if (::pipe(FToParent) != 0 || ::pipe(FToChild) != 0) return;
        FChild = ::fork();
        if (FChild == 0) ::_exit(Hold(Folder, Table, Write));
        if (FChild < 0) return;
        char Answer = 0;
        FHolding = ::read(FToParent[0], &Answer, 1) == 1 && Answer == 'y';
    }
    ~TLockHolder() {
        LetGo();
        for (int Fd : {FToParent[0], FToParent[1], FToChild[0], FToChild[1]})
            if (Fd >= 0) ::close(Fd);
    }
    TLockHolder(const TLockHolder&) = delete;
    TLockHolder& operator=(const TLockHolder&) = delete;

    // Whether the child wrote and holds the lock now.
    bool Holding() const { return FHolding; }

    // Tells the child to roll back and waits for it; answers whether it
    // ended cleanly (a second call answers the first's result).
    bool LetGo() {
        if (FChild <= 0) return FEndedCleanly;
        (void)!::write(FToChild[1], "x", 1);
        int Status = 0;
        FEndedCleanly =
            ::waitpid(FChild, &Status, 0) == FChild && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
        FChild = -1;
        FHolding = false;
        return FEndedCleanly;
    }

  private:
    // The child's part; answers its exit code.
    int Hold(const std::string& Folder, const std::string& Table, const std::string& Write) {
        char Answer = 'n';
        int Result = 1;
        try {
            velqor::TDataEngine Engine;
            Engine.Initialize(velqor::GlobalEngine()->LockFileName());
            velqor::TDataSession Session(Engine);
            velqor::TDataDirectory* Directory =
                Session.OpenDataDirectory("Holder", Folder, false, false, false);
            Directory->StartTransaction(false, {Table});
            // The restricted transaction takes the table's write lock at its
            // first write, not at its start.
            velqor::TQueryStatement Statement(*Directory);
            Statement.PrepareStatement(Write, 1, 1);
            velqor::TDataCursor* Rows = nullptr;
            std::string Plan;
            Statement.ExecuteStatement(Rows, {}, false, Plan, false, false, false);
            if (Statement.RowsAffected() > 0) Answer = 'y';
            (void)!::write(FToParent[1], &Answer, 1);
            char Go = 0;
            (void)!::read(FToChild[0], &Go, 1);
            Directory->RollbackTransaction(false);
            Session.CloseDataDirectory(Directory, false);
            Result = Answer == 'y' ? 0 : 1;
        } catch (const std::exception& Error) {
            std::fprintf(stderr, "lock holder: %s\n", Error.what());
            if (Answer == 'n') (void)!::write(FToParent[1], &Answer, 1);
        }
        return Result;
    }

    int FToParent[2] = {-1, -1};
    int FToChild[2] = {-1, -1};
    pid_t FChild = -1;
    bool FHolding = false;
    bool FEndedCleanly = false;
};

// The engine's table lock retries and the session's record lock retries of
// a connected database cut short for the scope's length, and given back
// after.
class TQuickLockWaits {
  public:
    explicit TQuickLockWaits(velqor::TVELQORDatabase& Database)
        : FEngine(Database.Handle()->DataEngine()), FSession(Database.Handle()->DataSession()),
          FWriteRetries(FEngine.WriteLockRetries()), FWriteWait(FEngine.WriteLockWaitTime()),
          FTransRetries(FEngine.TransLockRetries()), FTransWait(FEngine.TransLockWaitTime()),
          FRecordRetries(FSession.LockRetries()), FRecordWait(FSession.LockWait()) {
        FEngine.SetWriteLockRetries(20);
        FEngine.SetWriteLockWaitTime(5);
        FEngine.SetTransLockRetries(20);
        FEngine.SetTransLockWaitTime(5);
        FSession.SetLockRetries(2);
        FSession.SetLockWait(5);
    }
    ~TQuickLockWaits() {
        FEngine.SetWriteLockRetries(FWriteRetries);
        FEngine.SetWriteLockWaitTime(FWriteWait);
        FEngine.SetTransLockRetries(FTransRetries);
        FEngine.SetTransLockWaitTime(FTransWait);
        FSession.SetLockRetries(FRecordRetries);
        FSession.SetLockWait(FRecordWait);
    }
    TQuickLockWaits(const TQuickLockWaits&) = delete;
    TQuickLockWaits& operator=(const TQuickLockWaits&) = delete;

  private:
    velqor::TDataEngine& FEngine;
    velqor::TDataSession& FSession;
    uint16_t FWriteRetries, FWriteWait, FTransRetries, FTransWait;
    uint8_t FRecordRetries;
    uint16_t FRecordWait;
};

} // namespace quelmaro::testing
