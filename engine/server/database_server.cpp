// The database server object.

#include "engine/server/database_server.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "engine/server/admin_thread.h"
#include "engine/server/base_thread.h"
#include "engine/server/connection_listener.h"
#include "engine/server/data_socket.h"
#include "engine/server/memory_folders.h"
#include "engine/server/scheduled_event_thread.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/server/server_timer.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"
#include "engine/support/thread_timer.h"

namespace velqor {

namespace {

// A busy session is waited for this many times, this long each: 30 seconds.
constexpr int32_t kSessionLockTries = 3000;
// At this length the sweep's 100 tries come to about one second for each busy session.
constexpr int32_t kSessionLockSleepMs = 10;
// The sweep waits less for a session in use, then passes over it: it comes
// again soon.
constexpr int32_t kSweepLockTries = 100;
// Dead sessions are looked at this often for locks to give up: the release
// comes at most this late.
constexpr int32_t kDeadReleaseCheckMs = 1000;
// The scheduled events are checked once a minute.
constexpr uint32_t kScheduledEventIntervalMs = 60000;

// A main-port session without its connection.
bool IsDeadMainSession(const TBaseSession& Session) {
    // Used as the filter of the passes over the session table. The passes check Connected() again
    // once they hold the session's lock, as a client may have reconnected in between.
    return Session.IncludeInScans() && !Session.Connected();
}

std::unique_ptr<TDataServer> MakeDatabaseServer(TDataEngine& Engine, const TDataServerSettings& Settings) {
    return std::make_unique<TDatabaseServer>(Engine, Settings);
}

// A short string of the log record: a length byte and at most Room characters.
void PutShortString(uint8_t* At, const std::string& Text, size_t Room) {
    // Longer text is cut without notice: 40 characters with a Room of 30 store the length 30 and
    // the first 30. Room may not exceed 255, the most a length byte can tell, and At needs Room +
    // 1 bytes.
    const size_t length = std::min(Text.size(), Room);
    At[0] = static_cast<uint8_t>(length);
    std::memcpy(At + 1, Text.data(), length);
}

// What a listener that would not start logs: the address and the system's
// reason when it could not listen, else the error as it came.
std::string StartFailureText(const char* Internal, const std::exception& E) {
    const auto* error = dynamic_cast<const EVELQOREngineError*>(&E);
    if (error != nullptr && error->ErrorCode == VELQOR_REMOTECONNECT) return ListenFailureText(*error);
    return std::string(Internal) + " [" + E.what() + "]";
}

std::string ConfigPassword(const std::string& Given) {
    return Given.empty() ? std::string(kDefaultConfigPassword) : Given;
}

} // namespace

TErrorContext ServerErrorContext(const std::string& Remote, const std::string& User,
                                 const std::string& Database) {
    TErrorContext context;
    context.RemoteName = Remote;
    context.UserName = User;
    context.DatabaseName = Database;
    return context;
}

// The engine gets a function, not a server: a TDatabaseServer comes into being when the engine
// calls it with its settings.
void InstallDataServer(TDataEngine& Engine) {
    Engine.SetDataServerFactory(&MakeDatabaseServer);
}

// Engine is kept by reference and has to outlive the server. The listeners are made here but do
// not listen until StartMainServer and StartAdminServer, while the timers are set up before the
// constructor ends.
TDatabaseServer::TDatabaseServer(TDataEngine& Engine, const TDataServerSettings& Settings)
    : FEngine(Engine), FName(Settings.ServerName), FDescription(Settings.ServerDescription),
      FMainAddress(Settings.ServerMainAddress), FMainPort(Settings.ServerMainPort),
      FMainThreadCacheSize(Settings.ServerMainThreadCacheSize), FAdminAddress(Settings.ServerAdminAddress),
      FAdminPort(Settings.ServerAdminPort), FAdminThreadCacheSize(Settings.ServerAdminThreadCacheSize),
      FEncryptedOnly(Settings.ServerEncryptedOnly), FConfiguration(Engine.Hooks(), this) {
    MD5DigestOfText(ConfigPassword(Settings.ServerEncryptionPassword), FEncryptionDigest);
    // File name and password are set before the read that depends on them, and the read comes
    // before the timers, whose first interval is taken from the configuration.
    FConfiguration.SetFileName(TConfiguration::ConfigFileName(Settings.ServerConfigFileName));
    FConfiguration.SetPassword(ConfigPassword(Settings.ServerConfigPassword));
    FConfiguration.ReadFromFile();
    FConfiguration.CheckTemporaryDirectory();
    // Every in-memory table made while the server runs counts for it, and a
    // session's for the session too.
    FEngine.FileRegistry().SetMemoryBudgets([this](const std::string& Name) {
        return IsFolderLockFile(Name, FEngine.LockFileName()) ? nullptr : FSessionMemory.BudgetOf(Name);
    });
    FMainServer = std::make_unique<TConnectionListener>(
        [this](std::shared_ptr<TDataSocket> Socket) { return MakeMainThread(std::move(Socket)); },
        TConnectionListener::TStrangerBounds{kMainStrangers, kMainStrangersPerAddress}, &FEngine);
    FAdminServer = std::make_unique<TConnectionListener>(
        [this](std::shared_ptr<TDataSocket> Socket) { return MakeAdminThread(std::move(Socket)); },
        TConnectionListener::TStrangerBounds{kAdminStrangers, kAdminStrangersPerAddress}, &FEngine);
    // The interval is read once, here; a later change in the configuration reaches the timer
    // through SetDeadSessionInterval.
    FDeadSessionTimer = std::make_unique<TServerTimer>(DeadSessionIntervalMs(), [this] {
        LogHeldBackSummaries();
        RemoveDeadSessions();
    });
    FDeadReleaseTimer =
        std::make_unique<TServerTimer>(kDeadReleaseCheckMs, [this] { ReleaseDeadSessionLocks(); });
    FScheduledEventTimer = std::make_unique<TThreadTimer>();
    FScheduledEventTimer->SetInterval(kScheduledEventIntervalMs);
    FScheduledEventTimer->SetOnTimer([this](TThreadTimer*) { CheckScheduledEvents(); });
    // Enabled last, when both its interval and its handler are in place.
    FScheduledEventTimer->SetEnabled(true);
}

TDatabaseServer::~TDatabaseServer() {
    // Timers first, so that no sweep or check runs while the sessions go;
    // then the runs of events, which may still need the configuration, the
    // log and the listeners; then the listeners, which close and join their
    // connections; then the sessions.
    FScheduledEventTimer.reset();
    FDeadSessionTimer->Stop();
    FDeadReleaseTimer->Stop();
    WaitForEventRuns();
    // The stop routines have already logged the failure before passing it on. It ends here so that
    // the other listener and the sessions are still cleared away.
    try {
        StopMainServer();
    } catch (const std::exception&) {
    }
    try {
        StopAdminServer();
    } catch (const std::exception&) {
    }
    // The sessions are taken out of the table first and then freed one by one, so that a failure
    // in one is logged and the rest still go.
    auto sessions = FSessions.TakeAll();
    for (auto& entry : sessions) {
        try {
            entry.second.reset();
        } catch (const std::exception& e) {
            LogEvent(lcError, leDisconnect,
                     std::string("Internal error removing session [") + e.what() + "]");
        }
    }
    // The callback uses this object and its session memory. It is withdrawn after the sessions are
    // gone, so it still serves them while they are being freed.
    FEngine.FileRegistry().SetMemoryBudgets(nullptr);
    FConfiguration.WriteToFile();
}

std::string TDatabaseServer::ListenerText(const char* Prefix, const std::string& Address,
                                          int32_t Port) const {
    if (Address.empty()) return std::string(Prefix) + "all addresses and port " + std::to_string(Port);
    return std::string(Prefix) + "address " + Address + " and port " + std::to_string(Port);
}

// A call while the server runs does nothing. When the listener cannot start, FStopped stays true,
// so a later call may try again.
void TDatabaseServer::StartMainServer() {
    if (!FStopped) return;
    LogEvent(lcInformation, leServerStart, ListenerText("Starting server on ", FMainAddress, FMainPort));
    try {
        FMainServer->Start(FMainAddress, FMainPort, FMainThreadCacheSize);
        // Set before FStopped is cleared, because GetUpTime reads the start time as soon as it
        // finds the server running.
        FStartTime = TServerSteadyClock::now();
        FStopped = false;
        FEngine.ServerStart();
    } catch (const std::exception& e) {
        LogEvent(lcError, leServerStart, StartFailureText("Internal error starting server", e));
        throw;
    }
}

void TDatabaseServer::StopMainServer() {
    if (FStopped) return;
    LogEvent(lcInformation, leServerStop, ListenerText("Stopping server on ", FMainAddress, FMainPort));
    // Marked stopped before the listener closes its connections: from here GetUpTime gives -1 and
    // a second call returns at once, even when the stop below fails.
    FStopped = true;
    try {
        FMainServer->Stop();
        FEngine.ServerStop();
    } catch (const std::exception& e) {
        LogEvent(lcError, leServerStop, std::string("Internal error stopping server [") + e.what() + "]");
        throw;
    }
}

// The admin port goes by its listener's own state, not by FStopped, so the two ports start and
// stop independently and the up time speaks of the main port alone.
void TDatabaseServer::StartAdminServer() {
    if (FAdminServer->Active()) return;
    LogEvent(lcInformation, leServerStart,
             ListenerText("Starting admin server on ", FAdminAddress, FAdminPort));
    try {
        FAdminServer->Start(FAdminAddress, FAdminPort, FAdminThreadCacheSize);
    } catch (const std::exception& e) {
        LogEvent(lcError, leServerStart, StartFailureText("Internal error starting admin server", e));
        throw;
    }
}

void TDatabaseServer::StopAdminServer() {
    if (!FAdminServer->Active()) return;
    LogEvent(lcInformation, leServerStop,
             ListenerText("Stopping admin server on ", FAdminAddress, FAdminPort));
    try {
        FAdminServer->Stop();
    } catch (const std::exception& e) {
        LogEvent(lcError, leServerStop,
                 std::string("Internal error stopping admin server [") + e.what() + "]");
        throw;
    }
}

void TDatabaseServer::SetDeadSessionInterval(int32_t Milliseconds) {
    FDeadSessionTimer->SetInterval(Milliseconds);
}

double TDatabaseServer::GetUTCDateTime() {
    return ServerUTCNow();
}

// Whole seconds, with the rest cut off: 59.9 seconds give 59. The steady clock keeps the result
// right when the system's time is changed.
int64_t TDatabaseServer::GetUpTime() {
    if (FStopped) return -1;
    return std::chrono::duration_cast<std::chrono::seconds>(TServerSteadyClock::now() - FStartTime).count();
}

int32_t TDatabaseServer::MainPort() const {
    return FMainServer->Port();
}

int32_t TDatabaseServer::AdminPort() const {
    return FAdminServer->Port();
}

// The configuration is asked at each call, so a changed timeout holds from the next call on. It is
// kept in seconds: 180 gives 180000.
int32_t TDatabaseServer::TimeoutMs() const {
    TServerConfigFields fields;
    FConfiguration.GetServer(fields);
    return static_cast<int32_t>(fields.ConnectTimeout) * 1000;
}

int32_t TDatabaseServer::DeadSessionIntervalMs() const {
    TServerConfigFields fields;
    FConfiguration.GetServer(fields);
    return static_cast<int32_t>(fields.DeadInterval) * 1000;
}

// The shorter of the two wins: a timeout of 180000 with a bound of 10000 gives 10000, and a
// timeout of 5000 stays 5000.
int32_t TDatabaseServer::StrangerBoundMs() const {
    return std::min(TimeoutMs(), FStrangerBoundMs.load());
}

void TDatabaseServer::SetStrangerBoundMs(int32_t Milliseconds) {
    FStrangerBoundMs = Milliseconds > 0 ? Milliseconds : kStrangerBoundMs;
}

// The caller need not know which port the socket came in by: the main listener answers false for
// one it does not have, and then the admin listener is asked.
void TDatabaseServer::SetConnectionLoggedIn(const TDataSocket& Socket, bool LoggedIn) {
    if (!FMainServer->SetLoggedIn(Socket, LoggedIn)) FAdminServer->SetLoggedIn(Socket, LoggedIn);
}

// The answer tells the caller whether to write its own entry. A count of entries held back earlier
// is logged first, whatever the answer, so the summary stands before the new entry.
bool TDatabaseServer::AdmitStrangerLog(const std::string& Address) {
    int64_t heldBack = 0;
    const bool admitted = FPeerLogRate.Admit(Address, TPeerLogRate::TClock::now(), heldBack);
    if (heldBack > 0) LogHeldBack(Address, heldBack);
    return admitted;
}

// Run by the dead session timer, so that the count of an address that never calls again still
// reaches the log.
void TDatabaseServer::LogHeldBackSummaries() {
    for (const auto& [address, count] : FPeerLogRate.TakeEnded(TPeerLogRate::TClock::now()))
        LogHeldBack(address, count);
}

void TDatabaseServer::LogHeldBack(const std::string& Address, int64_t Count) {
    TLogEntry entry;
    entry.Category = lcWarning;
    entry.Text = "Refusals before login left out of the log: " + std::to_string(Count);
    entry.ClientAddress = Address;
    LogEvent(entry);
}

size_t TDatabaseServer::MainConnectionCount() const {
    return FMainServer->ConnectionCount();
}

size_t TDatabaseServer::MainStrangerCount() const {
    return FMainServer->StrangerCount();
}

size_t TDatabaseServer::AdminStrangerCount() const {
    return FAdminServer->StrangerCount();
}

size_t TDatabaseServer::MainThreadCount() const {
    return FMainServer->ThreadCount();
}

// The thread object refers back to this server, which is why the destructor stops the listeners
// before it frees anything the threads use.
std::unique_ptr<TBaseThread> TDatabaseServer::MakeMainThread(std::shared_ptr<TDataSocket> Socket) {
    return std::make_unique<TServerThread>(*this, std::move(Socket));
}

std::unique_ptr<TBaseThread> TDatabaseServer::MakeAdminThread(std::shared_ptr<TDataSocket> Socket) {
    return std::make_unique<TAdminThread>(*this, std::move(Socket));
}

// --- The log ---

void TDatabaseServer::LogEvent(TLogCategory Category, TLogEventType EventType, const std::string& Text) {
    TLogEntry entry;
    entry.Category = Category;
    entry.EventType = EventType;
    entry.Text = Text;
    LogEvent(entry);
}

void TDatabaseServer::LogEvent(const TLogEntry& Entry) {
    // Zeroed as a whole, so the unused rest of each short string is zero and holds nothing left
    // over from memory.
    TDataLogRecord record{};
    PutLE(record.data() + 0, std::bit_cast<uint64_t>(ServerLocalNow()));
    record[8] = Entry.Category;
    record[9] = Entry.EventType;
    // The offsets follow from the sizes: the text starts at 10 and takes a length byte and 255
    // characters, so the next field starts at 10 + 256 = 266. Changing a Room moves all fields
    // after it.
    PutShortString(record.data() + 10, Entry.Text, 255);
    PutLE(record.data() + 266, kWireEngineVersion);
    PutLE(record.data() + 274, Entry.ClientVersion);
    // A length byte and 60 characters from 282 end just before 343. In the same way 344 + 31 gives
    // 375 and 377 + 31 gives 408.
    PutShortString(record.data() + 282, Entry.ClientAddress, 60);
    record[343] = Entry.ClientEncrypted ? 1 : 0;
    PutShortString(record.data() + 344, Entry.ClientUser, 30);
    PutLE(record.data() + 375, Entry.ClientRequest);
    PutShortString(record.data() + 377, TDataEngine::TranslateRequestConstant(Entry.ClientRequest), 30);
    PutLE(record.data() + 408, Entry.ClientThread);
    PutLE(record.data() + 412, Entry.ClientSession);
    // Held only for the writing, which keeps records whole and one after another. The time was
    // taken before, so two threads may log in a slightly different order than their times tell.
    std::lock_guard lock(FLogSection);
    FEngine.LogServerEvent(record);
}

// --- Sessions ---

TBaseSession* TDatabaseServer::LockSession(int32_t Handle, const TMayCancel& MayCancel, int32_t MaxTries) {
    // Returns the session locked, and the caller has to unlock or free it. Null means that no such
    // session exists; one that stays busy raises instead.
    if (Handle <= 0) return nullptr;
    for (int32_t tries = 0;; ++tries) {
        bool busy = false;
        TBaseSession* session = FSessions.Find(Handle, true, busy);
        if (!busy) return session;
        if (MayCancel) {
            // Closing the connection that runs a request on it ends that request.
            FSessions.Scan([&](TBaseSession& Found) {
                if (Found.Handle() == Handle && MayCancel(Found)) Found.CancelProgress();
            });
        }
        // The last try does not sleep: MaxTries of 1 gives up at once, and 3000 tries sleep 2999
        // times.
        if (tries + 1 >= MaxTries) {
            TErrorContext context;
            context.SessionID = Handle;
            RaiseEngineError(10243, context);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kSessionLockSleepMs));
    }
}

template <class TSession> TSession& TDatabaseServer::AddSession(TBaseThread& Thread) {
    auto owned = std::make_unique<TSession>(*this);
    TSession& session = *owned;
    // Both values are set before the session enters the table, because from then on other threads
    // may read them without its lock, as LockForReconnect does.
    session.FSessionEncrypted = Thread.ClientEncrypted();
    session.FUniqueIDGiven = PeerKnows(Thread.ClientVersion(), TWireGate::UniqueID);
    // A handle of 0 means the table took no session in. Handles in use are positive, which the
    // checks for Handle <= 0 elsewhere rely on.
    if (FSessions.Add(std::move(owned), true) == 0)
        RaiseEngineError(VELQOR_REMOTEMAXCONNECT, ServerErrorContext(FName));
    session.Connect(Thread);
    return session;
}

// Gives the session only when it is of the kind asked for; a handle of the other port's kind gives
// null like an unknown one. Without Lock nothing keeps another thread from ending the session
// while the caller uses the pointer.
template <class TSession>
TSession* TDatabaseServer::AcquireSession(int32_t Handle, bool Lock, int32_t MaxTries) {
    if (Handle <= 0) return nullptr;
    TBaseSession* session = nullptr;
    if (Lock) {
        session = LockSession(Handle, nullptr, MaxTries);
    } else {
        bool busy = false;
        session = FSessions.Find(Handle, false, busy);
    }
    if (session == nullptr) return nullptr;
    auto* typed = dynamic_cast<TSession*>(session);
    // The caller gets null and could not unlock it, so a session of the wrong kind must be
    // released here or it would stay busy for everyone.
    if (typed == nullptr && Lock) session->Unlock();
    return typed;
}

template <class TSession>
TSession* TDatabaseServer::LockForReconnect(const TBaseThread& Thread, int32_t Handle,
                                            const std::string& UniqueID) {
    // The session's unique ID, encipherment and whether it gave its ID out
    // never change, so they are read unlocked to decide who may cancel.
    const auto byUniqueID = [&](const TBaseSession& Found) {
        return Found.FUniqueIDGiven && Found.FSessionEncrypted == Thread.ClientEncrypted() &&
               SameUniqueID(UniqueID, Found.FUserUniqueID);
    };
    // The client may come back while its old connection still runs a request. When the unique ID
    // matches, that request is cancelled on each try; otherwise the call merely waits, up to 30
    // seconds.
    TBaseSession* found = LockSession(Handle, byUniqueID, kSessionLockTries);
    auto* session = dynamic_cast<TSession*>(found);
    // A session that gave out its unique ID is matched by that ID alone. For the others the
    // client's process and thread have to agree, and an empty process never matches, since two
    // clients that both sent none would look the same. Encipherment must agree in both cases.
    const bool same = session != nullptr &&
                      (session->FUniqueIDGiven ? byUniqueID(*session)
                                               : session->FSessionEncrypted == Thread.ClientEncrypted() &&
                                                     !Thread.ClientProcess().empty() &&
                                                     Thread.ClientProcess() == session->FUserProcess &&
                                                     Thread.ClientThread() == session->FUserThread);
    if (same) return session;
    if (found != nullptr) found->Unlock();
    return nullptr;
}

// The template bodies stand in this source file, so callers in other files link against these
// instances. A new kind of session needs its own lines here.
template TServerSession& TDatabaseServer::AddSession<TServerSession>(TBaseThread&);
template TAdminSession& TDatabaseServer::AddSession<TAdminSession>(TBaseThread&);
template TServerSession* TDatabaseServer::AcquireSession<TServerSession>(int32_t, bool, int32_t);
template TAdminSession* TDatabaseServer::AcquireSession<TAdminSession>(int32_t, bool, int32_t);
template TServerSession* TDatabaseServer::LockForReconnect<TServerSession>(const TBaseThread&, int32_t,
                                                                           const std::string&);
template TAdminSession* TDatabaseServer::LockForReconnect<TAdminSession>(const TBaseThread&, int32_t,
                                                                         const std::string&);

// The new session does not yet count towards the maximum of connections: FHoldsRoom is set only at
// login.
TServerSession& TDatabaseServer::ConnectServerSession(TServerThread& Thread) {
    TServerSession& session = AddSession<TServerSession>(Thread);
    session.DisplayConnect();
    return session;
}

TServerSession* TDatabaseServer::AcquireServerSession(int32_t Handle, bool Lock) {
    return AcquireSession<TServerSession>(Handle, Lock, kSessionLockTries);
}

TReconnectResult TDatabaseServer::ReconnectSession(TBaseThread& Thread, bool AdminPort, int32_t Handle,
                                                   const std::string& UniqueID, std::string& UserName) {
    TBaseSession* session =
        AdminPort ? static_cast<TBaseSession*>(LockForReconnect<TAdminSession>(Thread, Handle, UniqueID))
                  : LockForReconnect<TServerSession>(Thread, Handle, UniqueID);
    // An unknown handle, a session of the other port and a client that does not match all give the
    // same answer.
    if (session == nullptr) return TReconnectResult::NotFound;
    // The old connection lets go first: its end must not detach the new one.
    if (session->Connected()) {
        // The old connection's share of the user's count is given back before the limit is checked
        // below. Otherwise a user allowed one connection could be refused because of the very
        // connection being replaced.
        if (session->LoggedIn()) FConfiguration.DisconnectUser(session->FUserName);
        session->Disconnect(true);
    }
    if (AdminPort) session->Connect(Thread);
    // A session that never logged in has no user to count and skips the check.
    if (session->LoggedIn() && !FConfiguration.CheckUserMaxConnections(session->FUserName)) {
        // Attached, the session is left as a lost connection leaves it.
        if (AdminPort) session->Disconnect(false);
        session->Unlock();
        return TReconnectResult::MaxConnections;
    }
    if (!AdminPort) session->Connect(Thread);
    session->DisplayReconnect();
    // UserName is filled only when the reconnect is accepted, and copied while the session is
    // still locked.
    UserName = session->FUserName;
    session->Unlock();
    return TReconnectResult::Accepted;
}

void TDatabaseServer::LoginServerSession(TServerSession& Session, const std::string& User) {
    Session.FUserName = User;
    Session.FHoldsRoom = true;
    // The handle makes the name differ between sessions of one user: user anna with handle 12
    // gives anna_12.
    Session.DataSession().SetName(User + "_" + std::to_string(Session.Handle()));
    Session.DataSession().SetUserName(User);
    Session.StartMemoryFolder();
    Session.DisplayLogin();
}

// Taken out of the table first, so that no other thread can find the session while it is
// destroyed. Session is a dangling reference afterwards. FailureText has to end with an opening
// bracket, which the log text closes.
void TDatabaseServer::FreeSession(TBaseSession& Session, const char* FailureText, TLogEventType EventType) {
    std::unique_ptr<TBaseSession> owned = FSessions.Remove(Session.Handle());
    try {
        owned.reset();
    } catch (const std::exception& e) {
        LogEvent(lcError, EventType, std::string(FailureText) + e.what() + "]");
    }
}

// Expects the session locked. On return it is either unlocked or freed, so the caller must not
// touch it again. Remove ends the login for good; without it a logged-in session stays behind,
// dead, for a reconnect.
void TDatabaseServer::EndSessionConnection(TBaseSession& Session, bool Remove, bool CloseConnection) {
    const TBaseThread* thread = Session.Thread();
    const std::string user = Session.FUserName;
    const bool admin = !Session.IncludeInScans();
    const char* closedText = admin ? "Admin connection closed" : "Connection closed";
    const char* logoutText = admin ? "Admin logout" : "Logout";
    if (Session.Connected()) {
        if (thread != nullptr) thread->Log(lcInformation, leDisconnect, closedText, user, Session.Handle());
        if (Session.LoggedIn()) FConfiguration.DisconnectUser(user);
        if (Remove && Session.LoggedIn() && thread != nullptr)
            thread->Log(lcInformation, leLogout, logoutText, user, Session.Handle());
    } else if (Remove && Session.LoggedIn()) {
        // A session already dead has no thread to log through, so the entry is built by hand with
        // the user and session filled in.
        TLogEntry entry;
        entry.Category = lcInformation;
        entry.EventType = leLogout;
        entry.Text = logoutText;
        entry.ClientUser = user;
        entry.ClientSession = Session.Handle();
        LogEvent(entry);
    }
    if (Remove) Session.FUserName.clear();
    Session.Disconnect(CloseConnection);
    // A connection lost before login leaves nothing worth a reconnect, so its session goes even
    // when Remove is false.
    if (Remove || !Session.LoggedIn()) {
        FreeSession(Session, "Internal error removing session [", leDisconnect);
        return;
    }
    // Read before the unlock, after which another thread may free the session. The limit on dead
    // sessions is enforced only after the unlock, or this session would be found busy and could
    // not be chosen.
    const bool died = Session.IncludeInScans();
    Session.Unlock();
    if (died) RemoveOldestDeadSession();
}

// The caller holds the session's lock, and the session is gone on return. The last address is
// logged because there is no connection left to ask.
void TDatabaseServer::RemoveDeadSession(TBaseSession& Session) {
    Session.DisplayLogout();
    TLogEntry entry;
    entry.Category = lcWarning;
    entry.EventType = leDeadSession;
    entry.Text = "Dead session removed";
    entry.ClientUser = Session.FUserName;
    entry.ClientAddress = Session.FLastAddress;
    entry.ClientSession = Session.Handle();
    LogEvent(entry);
    // Its user's count went down when its connection went.
    FreeSession(Session, "Internal error removing dead session [", leDeadSession);
}

void TDatabaseServer::RemoveOldestDeadSession() {
    TServerConfigFields fields;
    FConfiguration.GetServer(fields);
    // Only tried, never waited for: a dead session in use is someone
    // else's to end.
    for (;;) {
        int32_t count = 0;
        int32_t oldest = 0;
        TServerSteadyClock::time_point oldestAt{};
        int32_t position = 0;
        for (;;) {
            int32_t busy = 0;
            TBaseSession* session = FSessions.Next(position, true, busy, IsDeadMainSession);
            if (busy != 0) {
                // A busy session may be dead too, so it counts towards the limit, but it is not a
                // candidate since its time is not read without the lock.
                ++count;
                position = busy;
                continue;
            }
            if (session == nullptr) break;
            position = session->Handle();
            // Checked again under the lock, as the client may have reconnected after the filter
            // let the session through.
            if (!session->Connected()) {
                ++count;
                if (oldest == 0 || session->FLastConnectedAt < oldestAt) {
                    oldest = session->Handle();
                    oldestAt = session->FLastConnectedAt;
                }
            }
            session->Unlock();
        }
        // Each round removes one session and counts afresh: with MaxDead at 5 and 7 dead ones, two
        // rounds remove and the third returns. When all that count are busy there is no oldest,
        // and the limit is left to a later call or sweep.
        if (count <= fields.MaxDead || oldest == 0) return;
        bool busy = false;
        // No lock was held since the pass, so the session has to be found again. If it is gone the
        // count is stale and the round starts over; if it is busy, whoever holds it decides.
        TBaseSession* session = FSessions.Find(oldest, true, busy);
        if (session == nullptr) {
            if (busy) return;
            continue;
        }
        // A different time means the client came back and was lost again meanwhile, so this
        // session is no longer the oldest.
        if (session->Connected() || session->FLastConnectedAt != oldestAt) {
            session->Unlock();
            continue;
        }
        RemoveDeadSession(*session);
    }
}

bool TDatabaseServer::DisconnectServerSession(int32_t Handle, const TBaseThread* From) {
    return EndSessionOf(Handle, From, false, true);
}

// Asked from outside, with From null, the removal closes the connection as well. A thread that
// removes its own session keeps its connection open.
bool TDatabaseServer::RemoveServerSession(int32_t Handle, const TBaseThread* From) {
    return EndSessionOf(Handle, From, true, From == nullptr);
}

bool TDatabaseServer::EndSessionOf(int32_t Handle, const TBaseThread* From, bool Remove, bool CloseConnection,
                                   bool Admin) {
    // A session of the other port is never waited for nor cut short: the
    // administrator's own session is busy with the very request that asks.
    bool ofKind = false;
    // IncludeInScans() is true on the main port and false on the admin port, so it differs from
    // Admin exactly when the session is of the kind asked for.
    FSessions.Scan([&](TBaseSession& Found) {
        if (Found.Handle() == Handle) ofKind = Found.IncludeInScans() != Admin;
    });
    if (!ofKind) return false;
    const TMayCancel anyone = [](const TBaseSession&) { return true; };
    // A caller from outside may cut short whatever request holds the session. A thread that ends
    // its own session cancels nothing and just waits for the lock.
    TBaseSession* session = LockSession(Handle, From == nullptr ? anyone : nullptr, kSessionLockTries);
    if (session == nullptr) return false;
    // Checked under the lock, since the session may have moved to another connection during the
    // wait. The end of the old connection must then leave the reconnected session alone.
    if (session->IncludeInScans() == Admin || (From != nullptr && session->Thread() != From)) {
        session->Unlock();
        return false;
    }
    EndSessionConnection(*session, Remove, CloseConnection);
    return true;
}

bool TDatabaseServer::CheckMaxConnections() {
    TServerConfigFields fields;
    FConfiguration.GetServer(fields);
    int32_t count = 0;
    FSessions.Scan([&](TBaseSession& Session) {
        // Dead sessions and connections that have not logged in do not take up room.
        if (Session.IncludeInScans() && Session.Connected() && Session.FHoldsRoom) ++count;
    });
    // Strictly less, because the session asking is not counted yet: with MaxConnect at 100, a
    // count of 99 lets it in and a count of 100 does not.
    return count < static_cast<int32_t>(fields.MaxConnect);
}

bool TDatabaseServer::LoginWithinMaxConnections(TServerSession& Session, const std::string& User) {
    // Check and login form one step under this lock. Without it two logins could both count 99 of
    // 100 and both go in, making 101.
    std::lock_guard<std::mutex> hold(FLoginSection);
    if (!CheckMaxConnections()) return false;
    LoginServerSession(Session, User);
    return true;
}

// Dead sessions are included here; GetConnectedServerSessionCount leaves them out.
int32_t TDatabaseServer::GetServerSessionCount() {
    int32_t count = 0;
    FSessions.Scan([&](TBaseSession& Session) {
        if (Session.IncludeInScans()) ++count;
    });
    return count;
}

int32_t TDatabaseServer::GetConnectedServerSessionCount() {
    int32_t count = 0;
    FSessions.Scan([&](TBaseSession& Session) {
        if (Session.IncludeInScans() && Session.Connected()) ++count;
    });
    return count;
}

// SessionNum counts from 1 in the order of the scan, over main-port sessions alone. The same
// number may mean another session at the next call, and a number out of range gives false with
// Info unchanged.
bool TDatabaseServer::GetServerSessionInfo(int32_t SessionNum, TDataServerSessionInfo& Info) {
    int32_t number = 0;
    bool found = false;
    FSessions.Scan([&](TBaseSession& Session) {
        // The order of the tests matters: number goes up only for a main-port session, and no more
        // once the wanted one is found.
        if (found || !Session.IncludeInScans() || ++number != SessionNum) return;
        found = true;
        Info.SessionID = Session.Handle();
        Info.CreatedOn = Session.FCreated;
        Info.LastConnectedOn = Session.FLastConnected;
        Info.SessionUserName = Session.FUserName;
        Info.SessionUserAddress = Session.FUserAddress;
        Info.IsEncryptedSession = Session.FIsEncrypted;
        Info.LastUserAddress = Session.FLastAddress;
        // Only tried: the engine objects are read under the session's own
        // lock, and a request that holds it is not waited for.
        Info.HeldLocks = "busy";
        if (Session.TryLock()) {
            if (const auto* server = dynamic_cast<const TServerSession*>(&Session))
                Info.HeldLocks = server->HeldLocks();
            Session.Unlock();
        }
    });
    return found;
}

void TDatabaseServer::DeleteMemoryTables(const TServerSession& Session, const std::string& ComputerName) {
    const std::string& own = Session.MemoryFolder();
    if (own.empty()) return;
    // A folder goes only when it is this session's own and also belongs to the session's user on
    // the computer named. Case and trailing backslashes make no difference in the first test.
    FEngine.DeleteMemoryTables([&](const std::string& Folder) {
        return CompareTextCI(StripTrailingBackslashes(Folder), own) == 0 &&
               IsMemoryFolderOfComputer(Folder, Session.FUserName, ComputerName);
    });
}

void TDatabaseServer::RemoveDeadSessions() {
    RemoveDeadAdminSessions();
    TServerConfigFields fields;
    FConfiguration.GetServer(fields);
    // Connected and dead sessions both count here, so the tables go only when no main-port session
    // exists at all. Admin sessions do not keep them.
    const auto include = [](const TBaseSession& Session) { return Session.IncludeInScans(); };
    // No client is left to reach its in-memory tables: they all go, under
    // the writer lock so that no session starts meanwhile.
    if (FSessions.ExclusiveWhenNone(include, [this] { FEngine.DeleteMemoryTables(&IsClientMemoryFolder); }))
        return;
    // Sessions found busy in this sweep: a pass that starts over after a
    // removal tries them once instead of waiting for them again.
    std::set<int32_t> passedOver;
    // A removal starts the pass over with the dead counted anew; the sweep ends after a pass that
    // removed nothing.
    for (bool removed = true; removed;) {
        removed = false;
        int32_t position = 0;
        int32_t deadCount = 0;
        int32_t busyTries = 0;
        for (;;) {
            int32_t busy = 0;
            TBaseSession* session = FSessions.Next(position, true, busy, IsDeadMainSession);
            if (busy != 0) {
                // A session in use stays for the next sweep. The sweep goes on
                // past it: the session may well be waiting for a lock that a
                // dead session further on holds, which only this sweep frees.
                if (++busyTries >= kSweepLockTries || passedOver.contains(busy)) {
                    passedOver.insert(busy);
                    position = busy;
                    busyTries = 0;
                    continue;
                }
                // position is left as it was, so the next turn comes to the same session again.
                std::this_thread::sleep_for(std::chrono::milliseconds(kSessionLockSleepMs));
                continue;
            }
            busyTries = 0;
            if (session == nullptr) break;
            position = session->Handle();
            if (session->Connected()) {
                session->Unlock();
                continue;
            }
            ++deadCount;
            const int64_t age = std::chrono::duration_cast<std::chrono::seconds>(TServerSteadyClock::now() -
                                                                                 session->FLastConnectedAt)
                                    .count();
            // Either limit is enough. With MaxDead at 2, the third dead session met in the pass
            // goes; with DeadExpires at 300, an age of 300 stays and 301 goes. A DeadExpires of 0
            // sets no limit on age.
            if (deadCount > fields.MaxDead || (fields.DeadExpires != 0 && age > fields.DeadExpires)) {
                RemoveDeadSession(*session);
                removed = true;
                break;
            }
            session->Unlock();
        }
    }
}

void TDatabaseServer::ReleaseDeadSessionLocks() {
    TServerConfigFields fields;
    FConfiguration.GetServer(fields);
    int32_t position = 0;
    for (;;) {
        int32_t busy = 0;
        TBaseSession* found = FSessions.Next(position, true, busy, IsDeadMainSession);
        if (busy != 0) {
            // Passed over without waiting: the timer runs this check again a second later.
            position = busy;
            continue;
        }
        if (found == nullptr) return;
        position = found->Handle();
        auto* session = dynamic_cast<TServerSession*>(found);
        const auto age = TServerSteadyClock::now() - found->FLastConnectedAt;
        // The locks are released at most once for each loss of connection. With DeadRelease at 10
        // and a check each second, that comes about 10 to 11 seconds after the loss, unless the
        // session is busy.
        if (session != nullptr && !session->Connected() && !session->ReleasedSinceDisconnect() &&
            age >= std::chrono::seconds(fields.DeadRelease)) {
            // A session that holds nothing keeps its cursors for a reconnect.
            const std::string held = session->HeldLocks();
            // HeldLocks gives a dash when nothing is held. The text is taken before the release
            // because the log entry tells what was given up.
            if (held != "-") {
                session->ReleaseLocks();
                TLogEntry entry;
                entry.Category = lcWarning;
                entry.EventType = leDeadSession;
                entry.Text = "Dead session's locks released [" + held + "]";
                entry.ClientUser = session->FUserName;
                entry.ClientAddress = session->FLastAddress;
                entry.ClientSession = session->Handle();
                LogEvent(entry);
            }
        }
        // Next handed the session over locked, so it is unlocked here whether or not anything was
        // released.
        found->Unlock();
    }
}

} // namespace velqor
