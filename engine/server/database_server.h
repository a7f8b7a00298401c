#pragma once
// The database server: the object a server engine makes in Initialize and
// frees in Reset. It owns the configuration, the main and administration
// listeners, the session table, the timer that sweeps dead sessions and the
// one that starts the scheduled events every minute, with their run
// threads, and it turns log entries into 416-byte records for the host.
//
// It works for the engine it is given, never for a process-wide one, so a
// server engine and client engines can share a process.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "engine/server/configuration.h"
#include "engine/server/login_guard.h"
#include "engine/server/message_budget.h"
#include "engine/server/peer_log_rate.h"
#include "engine/server/server_clock.h"
#include "engine/server/server_log.h"
#include "engine/server/session_memory.h"
#include "engine/server/session_table.h"
#include "engine/server/transaction_gate.h"
#include "engine/storage/data_server.h"
#include "engine/support/engine_error.h"
#include "engine/support/md5.h"

namespace velqor {

class TAdminSession;
class TBaseSession;
class TBaseThread;
class TConnectionListener;
class TDataSocket;
class TDataEngine;
class TScheduledEventThread;
class TServerSession;
class TServerThread;
class TServerTimer;
class TThreadTimer;

// The context of a failure the server reports: its own name as the remote
// name, and the user and database concerned.
TErrorContext ServerErrorContext(const std::string& Remote, const std::string& User = {},
                                 const std::string& Database = {});

// Hands the engine the maker of this server object.
void InstallDataServer(TDataEngine& Engine);

// One entry of the server log with what it concerns.
struct TLogEntry {
    TLogCategory Category = lcInformation;
    TLogEventType EventType = leNone;
    std::string Text;
    int64_t ClientVersion = 0;
    std::string ClientAddress;
    bool ClientEncrypted = false;
    std::string ClientUser;
    uint16_t ClientRequest = 0;
    int32_t ClientThread = 0;
    int32_t ClientSession = 0;
};

// Connections not logged in yet (strangers) that each listener holds, in
// all and from one peer address; past either bound the oldest goes for the
// newcomer. The administration port's are few: an administrator needs few,
// and each costs a thread.
constexpr size_t kMainStrangers = 64;
constexpr size_t kMainStrangersPerAddress = 32;
constexpr size_t kAdminStrangers = 16;
constexpr size_t kAdminStrangersPerAddress = 8;
// How long a stranger has to send each message whole from its first byte,
// and to log in from the first byte of the connection (shorter when the
// connection time-out is).
constexpr int32_t kStrangerBoundMs = 10000;
// The bytes that messages in flight may hold server-wide beyond each
// connection's first 64 KiB.
constexpr int64_t kMessageBudgetBytes = 512LL * 1024 * 1024;

// How long the server's end waits for the runs of scheduled events still
// inside the host's callback.
constexpr std::chrono::milliseconds kEventRunStopWait{5000};

// What a reconnect came to.
enum class TReconnectResult : uint8_t { Accepted, NotFound, MaxConnections };

class TDatabaseServer final : public TDataServer, public IServerLog {
  public:
    TDatabaseServer(TDataEngine& Engine, const TDataServerSettings& Settings);
    ~TDatabaseServer() override;

    // --- The engine's administration ---
    IServerConfiguration* Configuration() override { return &FConfiguration; }
    void StartMainServer() override;
    void StopMainServer() override;
    void StartAdminServer() override;
    void StopAdminServer() override;
    void SetDeadSessionInterval(int32_t Milliseconds) override;
    double GetUTCDateTime() override;
    int64_t GetUpTime() override;
    double GetMemoryUsage() override { return 0; }
    int32_t GetServerSessionCount() override;
    int32_t GetConnectedServerSessionCount() override;
    bool GetServerSessionInfo(int32_t SessionNum, TDataServerSessionInfo& Info) override;
    bool DisconnectServerSession(int32_t SessionID) override {
        return DisconnectServerSession(SessionID, nullptr);
    }
    bool RemoveServerSession(int32_t SessionID) override { return RemoveServerSession(SessionID, nullptr); }

    // --- The log ---
    void LogEvent(TLogCategory Category, TLogEventType EventType, const std::string& Text) override;
    void LogEvent(const TLogEntry& Entry);

    // --- What connections use ---
    TDataEngine& Engine() const { return FEngine; }
    TConfiguration& Config() { return FConfiguration; }
    const std::string& Name() const { return FName; }
    const std::string& Description() const { return FDescription; }
    bool EncryptedOnly() const { return FEncryptedOnly; }
    const TMD5Digest& EncryptionDigest() const { return FEncryptionDigest; }
    // The ports bound while the listeners run, else 0.
    int32_t MainPort() const;
    int32_t AdminPort() const;
    // The connection timeout in milliseconds.
    int32_t TimeoutMs() const;
    // Refused logins and take-overs of both ports, and their pauses.
    TLoginGuard& LoginGuard() { return FLoginGuard; }
    // The bound of a stranger's message and login in milliseconds.
    int32_t StrangerBoundMs() const;
    // Tests shorten the stranger bound; 0 puts the default back.
    void SetStrangerBoundMs(int32_t Milliseconds);
    TMessageBudget& MessageBudget() { return FMessageBudget; }
    TTransactionGate& TransactionGate() { return FTransactionGate; }
    // Tells the listener of Socket whether its connection has logged in.
    void SetConnectionLoggedIn(const TDataSocket& Socket, bool LoggedIn);
    // Whether a record about a stranger at Address may be written now;
    // writes the summary of what was held back before.
    bool AdmitStrangerLog(const std::string& Address);
    // Writes the summaries of the strangers' records held back in the
    // seconds that have ended.
    void LogHeldBackSummaries();
    int32_t DeadSessionIntervalMs() const;

    // --- Main-port sessions ---
    // A new session attached to Thread, locked; raises when the table is full.
    TServerSession& ConnectServerSession(TServerThread& Thread);
    // The main-port session of the handle, its slot lock taken when Lock is
    // set (waiting up to 30 seconds for a busy one, then 10243); nil when
    // there is none.
    TServerSession* AcquireServerSession(int32_t Handle, bool Lock);
    void ReleaseSession(TBaseSession& Session) { Session.Unlock(); }
    // Takes a session of the port over for Thread when it proves to be the
    // client that made it (see LockForReconnect). The old connection is
    // detached first; a logged-in user's connection count moves only as the
    // session detaches and attaches. The main port counts the user before it
    // attaches the session; the administration port attaches it first, so
    // that a refusal leaves it as a lost connection would. UserName: the
    // session's user, empty before a login.
    TReconnectResult ReconnectSession(TBaseThread& Thread, bool AdminPort, int32_t Handle,
                                      const std::string& UniqueID, std::string& UserName);
    // The user's count of connections was raised by the caller.
    void LoginServerSession(TServerSession& Session, const std::string& User);
    // Detaches the session of Handle from its connection (only from From's,
    // when given): a session without a user is freed, a logged-in one stays
    // as a dead session.
    bool DisconnectServerSession(int32_t Handle, const TBaseThread* From);
    // Ends the session of Handle (only when attached to From, when given);
    // From's own connection stays open.
    bool RemoveServerSession(int32_t Handle, const TBaseThread* From);
    // True while the connected, logged-in main sessions are fewer than the
    // configuration's maximum. A connection not logged in takes no room:
    // strangers have bounds of their own, and counting them would let
    // anyone without a password keep every user out.
    bool CheckMaxConnections();
    // Logs Session in as User when CheckMaxConnections still leaves room,
    // the check and the login under one lock so that two logins cannot both
    // take the last room; false, and nothing changed, when it does not.
    bool LoginWithinMaxConnections(TServerSession& Session, const std::string& User);
    // --- Administration sessions (database_server_admin.cpp) ---
    // A new administration session attached to Thread, locked; raises when
    // the table is full.
    TAdminSession& ConnectAdminSession(TBaseThread& Thread);
    // The administration session of the handle, locked when Lock is set;
    // nil when there is none.
    TAdminSession* AcquireAdminSession(int32_t Handle, bool Lock);
    // The user's count of connections was raised by the caller.
    void LoginAdminSession(TAdminSession& Session, const std::string& User);
    // As the main-port twins, for administration sessions.
    bool DisconnectAdminSession(int32_t Handle, const TBaseThread* From);
    bool RemoveAdminSession(int32_t Handle, const TBaseThread* From);
    // Administration sessions left without a connection longer than the
    // dead-session expiry (none when it is 0) go; the main port's sweep
    // does not see them.
    void RemoveDeadAdminSessions();
    // The host's log, under the log's lock.
    int32_t GetLogCount();
    TDataLogRecord GetLogRecord(int32_t Number);
    const std::string& MainAddress() const { return FMainAddress; }
    const std::string& AdminAddress() const { return FAdminAddress; }

    // Deletes the in-memory tables of the session when its client process
    // runs on the computer ComputerName (a literal name); no other session's
    // tables are reached. Failures are passed over.
    void DeleteMemoryTables(const TServerSession& Session, const std::string& ComputerName);
    // The bytes of the sessions' in-memory tables.
    TSessionMemory& SessionMemory() { return FSessionMemory; }
    // The sweep: dead sessions beyond the maximum or past their expiry go;
    // with no main-port session left, every client's in-memory tables go.
    // Sessions with a connection are not waited for: they are not dead.
    void RemoveDeadSessions();
    // Every second: each session dead for longer than the dead-session
    // release gives up its locks and transactions (TServerSession::
    // ReleaseLocks) but stays for a reconnect. A session in use is passed
    // over until the next second.
    void ReleaseDeadSessionLocks();

    // --- Scheduled events ---
    // The minute check: every event that is due and not in progress is
    // marked in progress and started on a run thread of its own; the check
    // does not wait for the runs.
    void CheckScheduledEvents();
    // Starts run Run of an event the caller marked in progress; when no
    // thread can be made, the mark is removed and the failure logged.
    void StartScheduledEvent(const std::string& EventName, uint64_t Run);
    // Whether a run of an event of this name has not ended yet: one of an
    // event since deleted and added again too.
    bool EventRunning(const std::string& EventName);
    // Waits until every run thread started so far has ended, at most the
    // stop's wait in all for runs inside the host's callback; those are left
    // behind and logged.
    void WaitForEventRuns();
    void SetEventRunStopWait(std::chrono::milliseconds Wait);
    // The local date-time the check goes by; nil puts the machine's back.
    void SetLocalClock(TServerLocalClock Clock);
    double LocalNow() const;
    // Called first on every run thread: tests hold a run back there, as a
    // busy system may hold a thread that has not started yet.
    void SetEventRunStarting(std::function<void(const std::string& EventName)> Hook);
    void EventRunStarting(const std::string& EventName) const;

    // --- Test and daemon look-ups ---
    size_t MainConnectionCount() const;
    size_t MainStrangerCount() const;
    size_t AdminStrangerCount() const;
    size_t MainThreadCount() const;

  private:
    // Who may close the connection of a busy session to have it sooner.
    using TMayCancel = std::function<bool(const TBaseSession&)>;
    // The session of the handle locked, waiting for a busy one (closing its
    // connection first when MayCancel allows); nil when there is none.
    TBaseSession* LockSession(int32_t Handle, const TMayCancel& MayCancel, int32_t MaxTries);
    // A new session of TSession connected to the thread; refused with
    // VELQOR_REMOTEMAXCONNECT when the list is full.
    template <class TSession> TSession& AddSession(TBaseThread& Thread);
    // The session of Handle if it is a TSession, locked (at most MaxTries
    // tries) when Lock; null for none or one of the other port.
    template <class TSession> TSession* AcquireSession(int32_t Handle, bool Lock, int32_t MaxTries);
    // The session of Handle if it is a TSession, locked, when Thread's
    // reconnect, which presented UniqueID, proves to come from the client
    // that made it: over the session's own encipherment and, when the
    // session gave its client a unique ID, with that ID whatever version
    // the reconnect claims; only a session made by a client too old for
    // one goes by its process and thread. Null otherwise. Only such a proof
    // may cut a request that runs on the session short.
    template <class TSession>
    TSession* LockForReconnect(const TBaseThread& Thread, int32_t Handle, const std::string& UniqueID);
    // Detaches a locked session; frees it when it has no user or when
    // Remove is set; else unlocks it.
    void EndSessionConnection(TBaseSession& Session, bool Remove, bool CloseConnection);
    // With more dead sessions than the maximum, the one dead longest goes,
    // so that the bound holds as sessions die and not only at the sweep.
    void RemoveOldestDeadSession();
    // Logs a dead session's removal and frees it (its slot lock held).
    void RemoveDeadSession(TBaseSession& Session);
    // Locks the session of Handle (only one attached to From, when given)
    // and ends its connection; false when there is no such session.
    // Admin: the session must be an administration session, else a main-port one.
    bool EndSessionOf(int32_t Handle, const TBaseThread* From, bool Remove, bool CloseConnection,
                      bool Admin = false);
    void FreeSession(TBaseSession& Session, const char* FailureText, TLogEventType EventType);
    void LogHeldBack(const std::string& Address, int64_t Count);
    std::unique_ptr<TBaseThread> MakeMainThread(std::shared_ptr<TDataSocket> Socket);
    std::unique_ptr<TBaseThread> MakeAdminThread(std::shared_ptr<TDataSocket> Socket);
    std::string ListenerText(const char* Prefix, const std::string& Address, int32_t Port) const;

    TDataEngine& FEngine;
    std::string FName;
    std::string FDescription;
    std::string FMainAddress;
    int32_t FMainPort;
    int32_t FMainThreadCacheSize;
    std::string FAdminAddress;
    int32_t FAdminPort;
    int32_t FAdminThreadCacheSize;
    bool FEncryptedOnly;
    TMD5Digest FEncryptionDigest{};
    TConfiguration FConfiguration;
    TLoginGuard FLoginGuard;
    TSessionTable FSessions;
    TSessionMemory FSessionMemory;
    std::mutex FLogSection;
    std::mutex FLoginSection; // a login's room: checked and taken at once
    std::atomic<bool> FStopped{true};
    TServerSteadyClock::time_point FStartTime{};
    std::atomic<int32_t> FStrangerBoundMs{kStrangerBoundMs};
    TMessageBudget FMessageBudget{kMessageBudgetBytes};
    TTransactionGate FTransactionGate;
    TPeerLogRate FPeerLogRate;
    std::unique_ptr<TConnectionListener> FMainServer;
    std::unique_ptr<TConnectionListener> FAdminServer;
    std::unique_ptr<TServerTimer> FDeadSessionTimer;
    std::unique_ptr<TServerTimer> FDeadReleaseTimer;
    std::unique_ptr<TThreadTimer> FScheduledEventTimer;
    mutable std::mutex FClockSection; // guards the two below
    TServerLocalClock FLocalClock;
    std::function<void(const std::string&)> FEventRunStarting;
    // The run threads not yet joined; the finished ones are joined at the
    // next start, all of them before the configuration goes.
    std::mutex FEventRunsSection;
    std::list<std::unique_ptr<TScheduledEventThread>> FEventRuns;
    std::chrono::milliseconds FEventRunStopWait{kEventRunStopWait};
};

} // namespace velqor
