#pragma once
// The state a client builds up on the server, which outlives its connection:
// a main-port session (TServerSession, with the engine session that does the
// client's database work) or an administration session (TAdminSession).
//
// A session sits in the server's session table under its handle. Its slot
// lock is held by whoever works on it (a request, the sweep, a take-over);
// the connection attached to it is kept under a small lock of its own, so
// that another thread may close that connection (CancelProgress) while a
// request holds the slot lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "engine/server/server_clock.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/memory_budget.h"
#include "engine/storage/server_configuration.h"
#include "engine/storage/server_notify_callbacks.h"

namespace velqor {

class TBaseThread;
class TDataCursor;
class TDataDirectory;
class TDataSession;
class TDataSocket;
class TDatabaseServer;
class TQueryStatement;

// 128 random bits from the system's generator as braced GUID text.
std::string NewSessionUniqueID();
// Compares two unique IDs in a time that does not depend on where they differ.
bool SameUniqueID(const std::string& A, const std::string& B);

class TBaseSession {
  public:
    explicit TBaseSession(TDatabaseServer& Server);
    virtual ~TBaseSession() = default;
    TBaseSession(const TBaseSession&) = delete;
    TBaseSession& operator=(const TBaseSession&) = delete;

    int32_t Handle() const { return FHandle; }
    void SetHandle(int32_t Value) { FHandle = Value; }

    // The slot lock: one try, never waits.
    bool TryLock() { return !FLocked.exchange(true, std::memory_order_acquire); }
    void Unlock() { FLocked.store(false, std::memory_order_release); }

    // Attaches the connection of Thread (the caller holds the slot lock).
    virtual void Connect(TBaseThread& Thread);
    // Detaches the attached connection, closing it unless Close is false.
    virtual void Disconnect(bool Close = true);
    // Closes the attached connection, so that a request running on it fails
    // at its next socket call; any thread may call it.
    void CancelProgress();

    bool Connected() const { return FThread.load() != nullptr; }
    const TBaseThread* Thread() const { return FThread.load(); }
    TBaseThread* Thread() { return FThread.load(); }
    bool LoggedIn() const { return !FUserName.empty(); }

    virtual void DisplayConnect() {}
    virtual void DisplayReconnect() {}
    virtual void DisplayLogin() {}
    virtual void DisplayLogout() {}
    virtual void DisplayDisconnect() {}
    // Whether the sweep, the counts and the session list see the session.
    virtual bool IncludeInScans() const { return false; }

    TDatabaseServer& Server() const { return FServer; }

    double FCreated = 0;
    double FLastConnected = 0;
    // When a connection last attached or detached, for the dead-session expiry.
    TServerSteadyClock::time_point FLastConnectedAt{};
    std::string FUserName;
    std::string FUserAddress;
    std::string FLastAddress;
    const std::string FUserUniqueID;
    std::string FUserProcess;
    int32_t FUserThread = 0;
    // The current connection's encipherment (cleared on disconnect) and the
    // one the session was made with, which a reconnect must use again.
    bool FIsEncrypted = false;
    bool FSessionEncrypted = false;
    // Whether the client that made the session was given its unique ID
    // (clients from 4.38): then only that ID takes the session over. Set
    // before the session joins the table, never changed.
    bool FUniqueIDGiven = false;
    // Set by the login, read by other connections' counts of the room
    // taken (the user name is the session's own).
    std::atomic<bool> FHoldsRoom{false};

  private:
    TDatabaseServer& FServer;
    int32_t FHandle = 0;
    std::atomic<bool> FLocked{false};
    std::mutex FAttachSection;
    std::atomic<TBaseThread*> FThread{nullptr};
    std::shared_ptr<TDataSocket> FSocket;
};

class TServerSession final : public TBaseSession {
  public:
    explicit TServerSession(TDatabaseServer& Server);
    ~TServerSession() override;

    void Connect(TBaseThread& Thread) override;
    void Disconnect(bool Close = true) override;
    void DisplayConnect() override;
    void DisplayReconnect() override;
    void DisplayLogin() override;
    void DisplayLogout() override;
    void DisplayDisconnect() override;
    bool IncludeInScans() const override { return true; }

    TDataSession& DataSession() const { return *FDataSession; }
    // The open database of the engine session with that handle, or nil.
    // Raises the release's error while the database is marked (below).
    TDataDirectory* FindDataDirectory(int32_t Handle) const;

    // Gives up what the session holds once its client is gone: statements
    // and cursors go (with their record, table and semaphore locks) and
    // every open transaction rolls back, which frees the transaction locks.
    // The databases stay open; each whose transaction went is marked, so
    // that the client, back on a reconnect, hears of it instead of carrying
    // on as if its changes still stood.
    void ReleaseLocks();
    // Whether a release ever ran on the session, and whether the session
    // holds what one would give up: it has been without its connection
    // since before the last release ran, or never released.
    bool LocksReleased() const { return FLastRelease != TServerSteadyClock::time_point{}; }
    bool ReleasedSinceDisconnect() const { return FLastRelease >= FLastConnectedAt; }
    // Whether the database of Handle is marked; Forget takes the mark away
    // (the client ends the transaction itself or closes the database).
    bool TransactionEnded(int32_t Handle) const { return FEndedTransactions.contains(Handle); }
    void ForgetEndedTransaction(int32_t Handle) { FEndedTransactions.erase(Handle); }
    // The error a client meets on what the release took from it.
    [[noreturn]] void RaiseLocksReleased() const;
    // What the session holds, for the administrator: "transaction DB" (with
    // the tables of a restricted one in brackets), "table DB.TABLE" for each
    // table lock, "records DB.TABLE (n)" and "semaphores DB.TABLE (n)",
    // joined by "; "; "-" for nothing. The caller holds the session's slot
    // lock.
    std::string HeldLocks() const;

    // The session waits for transaction locks as its client asked, within
    // the server's maximum lock wait.
    void BoundLockWaits();

    // Raises 11288 when the user lacks the right on the database.
    void CheckRight(TDataDirectory& Database, uint8_t Right) const;

    // The session's cursors by handle (1 to kMaxSessionCursors). A handle
    // freed is given out again only after every other free one, so that a
    // client's stale handle meets no new cursor soon. 11308 when full or
    // when the session holds as many as the settings allow.
    static constexpr int32_t kMaxSessionCursors = 4096;
    int32_t AddDataCursor(std::unique_ptr<TDataCursor> Cursor);
    // Nil for a handle that names no cursor the session owns (a statement's
    // result is not the client's to free).
    std::unique_ptr<TDataCursor> RemoveDataCursor(int32_t Handle);
    // Nil for a handle that names no cursor of this session.
    TDataCursor* FindDataCursor(int32_t Handle) const;
    // Each cursor of the session on the database is freed, before the
    // database itself goes; a statement's result is only forgotten.
    void FreeDataCursors(const TDataDirectory* Database);

    // A statement's result cursor, which the statement owns, under a handle
    // of the session's cursors; Replace points the handle at the cursor the
    // statement holds now, Forget gives the handle up.
    int32_t AddResultCursor(TDataCursor& Cursor);
    bool IsResultCursor(int32_t Handle) const;
    void ReplaceResultCursor(int32_t Handle, TDataCursor& Cursor);
    void ForgetResultCursor(int32_t Handle);

    // The session's statements by handle (1 to kMaxSessionStatements), each
    // with the handle of its result cursor (0: none yet). 11308 when full or
    // when the session holds as many as the settings allow.
    static constexpr int32_t kMaxSessionStatements = 2048;
    struct TSessionStatement {
        std::unique_ptr<TQueryStatement> Statement;
        int32_t ResultHandle = 0;
        // The prepared text, for the log.
        std::string SQLText;
        // Set while a request runs the statement, so that a request served
        // in the wait for a callback answer cannot run it again.
        bool Busy = false;
    };
    int32_t AddQueryStatement(std::unique_ptr<TQueryStatement> Statement);
    // Nil for a handle that names no statement of this session.
    TSessionStatement* FindQueryStatement(int32_t Handle);
    // Frees the statement after its result leaves the session's cursors;
    // false for a handle that names none.
    bool FreeQueryStatement(int32_t Handle);
    // Each statement of the session on the database (all for nil) is freed,
    // before the database itself goes.
    void FreeQueryStatements(const TDataDirectory* Database);

    // The folder of the in-memory database of this session: its process
    // text made safe and the session's number, under a folder of its user.
    // Given at the login, with the budget of its tables' bytes; its tables
    // go with the session.
    const std::string& MemoryFolder() const { return FMemoryFolder; }
    void StartMemoryFolder();

    // What the session may hold, as the settings were when it was made.
    const TSessionBounds& Bounds() const { return FBounds; }

  private:
    static std::string GetPathCallback(void* ClientData, const std::string& DataDirectoryName);
    static int32_t GetRightsCallback(void* ClientData, TDataDirectory* DataDirectory);
    // A table needs a password the session lacks: asks the client (callback
    // type 0), whose True makes the engine look again.
    static bool PasswordCallback(void* ClientData);
    static bool CheckRightsCallback(void* ClientData, TDataDirectory* DataDirectory,
                                    TDatabaseRight RightToCheck);

    TDataSession* FDataSession = nullptr;
    TServerUserData FUserData = nullptr;
    // A slot holds a cursor the session owns or a statement's result.
    struct TCursorSlot {
        std::unique_ptr<TDataCursor> Owned;
        TDataCursor* Result = nullptr;
        TDataCursor* Cursor() const { return Owned != nullptr ? Owned.get() : Result; }
    };
    int32_t TakeCursorSlot();
    void EndMemoryFolder();

    std::array<TCursorSlot, kMaxSessionCursors> FDataCursors;
    int32_t FNextCursorSlot = 0;
    std::array<TSessionStatement, kMaxSessionStatements> FStatements;
    int32_t FNextStatementSlot = 0;
    TServerSteadyClock::time_point FLastRelease{};
    std::set<int32_t> FEndedTransactions;
    TSessionBounds FBounds;
    std::string FMemoryFolder;
    std::shared_ptr<TMemoryBudget> FMemoryBudget;
};

class TAdminSession final : public TBaseSession {
  public:
    using TBaseSession::TBaseSession;
};

} // namespace velqor
