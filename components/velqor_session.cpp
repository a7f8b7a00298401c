/*
 * Wraps one engine session in a component that can be set up before that session exists. FHandle
 * is the pivot: it is null while inactive, Start fills it and copies the stored fields into the
 * new engine session, and Stop empties it again. Setters write the fields and either pass the
 * value on to a running session or refuse the change while one runs. OpenDatabase and
 * CloseDatabase count the users of the databases in FDatabases, and Stop closes or frees those
 * before the engine session goes. For a remote session, Start also connects and logs in, with the
 * connection's callbacks routed to the component's events.
 */
#include "components/velqor_session.h"

#include <algorithm>
#include <memory>

#include "components/component_messages.h"
#include "components/session_remote_administration.h"
#include "components/velqor_database.h"
#include "components/velqor_engine_instance.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_session.h"
#include "engine/support/os_files.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"
#include "platform/data/database_errors.h"
#include "platform/data/exception_handler.h"

namespace velqor {
namespace {

TVELQOREngineInstance& Instance() {
    return TVELQOREngineInstance::Global();
}

// The owner's components of the session kind, but Self.
bool OwnerHasOtherSession(const TComponent* Owner, const TComponent* Self, bool AutoNamedOnly) {
    // Self may be null, which counts every session of the owner; the constructor needs that, as
    // its object does not exist yet. With AutoNamedOnly false, sessions with hand-set names count
    // too.
    if (Owner == nullptr) return false;
    for (int32_t i = 0; i < Owner->ComponentCount(); ++i) {
        auto* session = dynamic_cast<TVELQORSession*>(Owner->Components(i));
        if (session != nullptr && session != Self && (!AutoNamedOnly || session->AutoSessionName()))
            return true;
    }
    return false;
}

// Called from the base initializer, so a refusal is raised before the component is constructed and
// before it is registered with the engine instance.
TComponent* CheckedSessionOwner(TComponent* AOwner) {
    if (OwnerHasOtherSession(AOwner, nullptr, true)) DatabaseError(SAutoSessionExists);
    return AOwner;
}

bool SameName(const std::string& A, const std::string& B) {
    return CompareTextCI(A, B) == 0;
}

// A name that is a folder path rather than a database name.
bool IsFolderPath(const std::string& Name) {
    return IsQualifiedTableName(Name) && !IsMemoryDatabase(Name);
}

} // namespace

TVELQORSession::TVELQORSession(TComponent* AOwner)
    : TComponent(CheckedSessionOwner(AOwner)), FPrivateDir(TempDirectoryPath()) {
    Instance().AddSession(this);
}

// An exception must not leave a destructor, or the program ends. Stop closes databases and runs
// OnShutdown, either of which may raise, so errors go to HandleException and the unregistering
// below still happens.
TVELQORSession::~TVELQORSession() {
    try {
        SetActive(false);
    } catch (...) {
        HandleException(this);
    }
    // Without an automatic name FSessionNumber is -1 and there is no number to give back.
    if (FAutoSessionName) Instance().ReleaseSessionNumber(FSessionNumber);
    Instance().RemoveSession(this);
    // The bound databases hear of the going while the list is still here.
    BeforeDestruction();
}

std::string TVELQORSession::EngineVersion() {
    return TVELQOREngineInstance::EngineVersion;
}

void TVELQORSession::CheckInactive() const {
    if (Active()) DatabaseError(SSessionActive);
}

void TVELQORSession::CheckActive() const {
    if (!Active()) DatabaseError(SSessionInactive);
}

// Asking for the current state does nothing, so Start and Stop run on changes only. A failed Start
// raises to the caller.
void TVELQORSession::SetActive(bool Value) {
    if (Value == Active()) return;
    if (Value)
        Start();
    else
        Stop();
}

// Inactive sessions are started here, with every effect that has: events, the default session, and
// a login if remote. Code that only wants to look should test Active() first.
TDataSession* TVELQORSession::Handle() {
    if (!Active()) SetActive(true);
    return FHandle;
}

void TVELQORSession::Start() {
    // The engine must be up first, because the data session is requested from its handle further
    // down.
    Instance().SetActive(true);
    // Active() is still false here, so the handler can set the session name or the connection
    // settings, which are refused later. That is why the name is tested after the event.
    if (OnStartup) OnStartup(this);
    if (FSessionName.empty()) DatabaseError(SSessionNameMissing);
    // The default session skips this, and the comparison with this keeps a session from starting
    // itself again without end.
    if (!FDefault) {
        TVELQORSession* defaultSession = Instance().FindSession("");
        if (defaultSession != nullptr && defaultSession != this) defaultSession->SetActive(true);
    }
    // From this line Active() is true, so a failure in the settings or the remote login has to be
    // undone through Stop, which also fires OnShutdown, before the error goes on to the caller.
    FHandle = Instance().Handle().StartDataSession();
    try {
        // The engine's name is longer than SessionName. An automatic name "Session1_1" with number
        // 0 becomes "Session1_1_0"; a hand-set "Orders", whose number is -1, becomes "Orders_-1".
        FHandle->SetName(FSessionName + "_" + std::to_string(FSessionNumber));
        FHandle->SetPrivateDirectory(FPrivateDir);
        FHandle->SetStrictChangeDetection(FStrictChangeDetection);
        FHandle->SetForceBufferFlush(FForceBufferFlush);
        FHandle->SetLockRetries(FLockRetryCount);
        FHandle->SetLockWait(FLockWaitTime);
        FHandle->SetLockProtocol(FLockProtocol);
        FHandle->SetProgress(FProgressSteps);
        FHandle->SetInsideEngine(true);
        if (FSessionType == stRemote)
            StartRemote();
        else
            FHandle->SetIsRemote(false);
    } catch (...) {
        Stop();
        throw;
    }
}

// The connection's settings go to the engine session, which then connects
// to its server and logs in; the server's answers are the remote side's.
void TVELQORSession::StartRemote() {
    FHandle->SetIsEncrypted(FRemoteEncryption);
    FHandle->SetEncryptPassword(FRemoteEncryptionPassword);
    FHandle->SetCompression(FRemoteCompression);
    FHandle->SetHost(FRemoteHost);
    FHandle->SetAddress(FRemoteAddress);
    FHandle->SetPort(FRemotePort);
    FHandle->SetService(FRemoteService);
    FHandle->SetTracing(FRemoteTrace);
    FHandle->SetUserName(FRemoteUser);
    FHandle->SetPassword(FRemotePassword);
    FHandle->SetTimeOut(FRemoteTimeout);
    FHandle->SetPing(FRemotePing);
    FHandle->SetPingInterval(FRemotePingInterval);
    // Stop reads this flag to decide on the logout and the clearing of callbacks. It is set before
    // Connect, so a failed connect or login is cleaned up by the same path.
    FHandle->SetIsRemote(true);
    IRemoteSession& remote = FHandle->Remote();
    remote.Connect();
    // Registered before the login, so progress, trace and timeout calls made during it already
    // reach the events.
    RegisterRemoteBridges(true);
    // The login event is asked only while logging in.
    remote.SetLoginCallback(this, [](void* Data, std::string& UserName, std::string& Password) {
        auto& self = *static_cast<TVELQORSession*>(Data);
        bool proceed = true;
        if (!self.OnRemoteLogin) return false;
        self.OnRemoteLogin(&self, UserName, Password, proceed);
        return proceed;
    });
    try {
        remote.Login();
    } catch (...) {
        remote.SetLoginCallback(nullptr, nullptr);
        throw;
    }
    remote.SetLoginCallback(nullptr, nullptr);
    remote.SetSessionParams();
}

namespace {

// The bridges from the remote side's callbacks to the session's events.
TVELQORSession& SessionOf(void* Data) {
    // Data is the pointer RegisterRemoteBridges stored as a TVELQORSession*. A cast from void*
    // makes no adjustment, so registering a pointer to a base class instead could break this.
    return *static_cast<TVELQORSession*>(Data);
}
// Each bridge tests its event first, since calling an empty std::function throws.
void SendProgressBridge(void* Data, int32_t NumBytes, uint16_t Percent) {
    TVELQORSession& session = SessionOf(Data);
    if (session.OnRemoteSendProgress) session.OnRemoteSendProgress(&session, NumBytes, Percent);
}
void ReceiveProgressBridge(void* Data, int32_t NumBytes, uint16_t Percent) {
    TVELQORSession& session = SessionOf(Data);
    if (session.OnRemoteReceiveProgress) session.OnRemoteReceiveProgress(&session, NumBytes, Percent);
}
void TraceBridge(void* Data, const TDataTraceRecord& Record) {
    TVELQORSession& session = SessionOf(Data);
    if (session.OnRemoteTrace) session.OnRemoteTrace(&session, Record);
}
// With no handler StayConnected is left untouched, so the value the caller put in it is the
// answer. The reconnect and procedure bridges treat their reference arguments the same way.
void TimeoutBridge(void* Data, bool& StayConnected) {
    TVELQORSession& session = SessionOf(Data);
    if (session.OnRemoteTimeout) session.OnRemoteTimeout(&session, StayConnected);
}
void ReconnectBridge(void* Data, bool& Continue, bool& StopAsking) {
    TVELQORSession& session = SessionOf(Data);
    if (session.OnRemoteReconnect) session.OnRemoteReconnect(&session, Continue, StopAsking);
}
void ProcedureProgressBridge(void* Data, const std::string& Status, uint16_t Percent, bool& Abort) {
    TVELQORSession& session = SessionOf(Data);
    if (session.OnRemoteProcedureProgress)
        session.OnRemoteProcedureProgress(&session, Status, Percent, Abort);
}
// A table on the server that needs a password asks OnPassword.
bool PasswordBridge(void* Data) {
    return SessionOf(Data).GetPassword();
}

} // namespace

// Valid only while FHandle is set and remote. Clearing matters because the callbacks hold a bare
// pointer to this component; a new callback added here is cleared by Stop without further work.
void TVELQORSession::RegisterRemoteBridges(bool Register) {
    IRemoteSession& remote = FHandle->Remote();
    void* data = Register ? this : nullptr;
    remote.SetSendCallback(data, Register ? &SendProgressBridge : nullptr);
    remote.SetReceiveCallback(data, Register ? &ReceiveProgressBridge : nullptr);
    remote.SetTraceCallback(data, Register ? &TraceBridge : nullptr);
    remote.SetTimeoutCallback(data, Register ? &TimeoutBridge : nullptr);
    remote.SetReconnectCallback(data, Register ? &ReconnectBridge : nullptr);
    remote.SetProcedureProgressCallback(data, Register ? &ProcedureProgressBridge : nullptr);
    remote.SetPasswordCallback(data, Register ? &PasswordBridge : nullptr);
}

// Databases go first, while the engine session they work on is still open, and FHandle is emptied
// only after that. It serves an ordinary close, the destructor and a failed Start alike.
void TVELQORSession::Stop() {
    for (size_t i = FDatabases.size(); i-- > 0;) {
        // Deleting or closing one database can take others off the list. With three entries, if
        // handling index 2 removes two of them, the size is 1, so index 1 is skipped and index 0
        // is still handled.
        if (i >= FDatabases.size()) continue;
        TVELQORDatabase* database = FDatabases[i];
        if (database->AcquiredHandle()) continue;
        // Temporary databases are made by OpenDatabase and freed here whatever their user count,
        // so pointers to them must not outlive the session's stop. Other databases belong to
        // someone else and are only closed.
        if (database->Temporary())
            delete database;
        else
            database->Close();
    }
    if (FAcquiredHandle) {
        FAcquiredHandle = false;
    } else if (FHandle != nullptr) {
        if (FHandle->IsRemote()) {
            // A logout never fails: a server out of reach drops the session.
            FHandle->Remote().Logout();
            // Comes after the logout, so events still work during it, and before the engine
            // session is closed.
            RegisterRemoteBridges(false);
        }
        Instance().Handle().CloseDataSession(FHandle);
    }
    FHandle = nullptr;
    // The handler sees an inactive session: FHandle is already null, so reading Handle() in it
    // would start the session again.
    if (OnShutdown) OnShutdown(this);
}

// The fields are written directly, not through the setters: SetSessionName would refuse an active
// session, and the other setters would send the engine its own values back. The caller's engine
// session is not owned here.
void TVELQORSession::AcquireHandle(TDataSession& Session) {
    FHandle = &Session;
    FAcquiredHandle = true;
    FSessionName = Session.Name();
    FPrivateDir = Session.PrivateDirectory();
    FStrictChangeDetection = Session.StrictChangeDetection();
    FForceBufferFlush = Session.ForceBufferFlush();
    FLockRetryCount = Session.LockRetries();
    FLockWaitTime = Session.LockWait();
    FLockProtocol = static_cast<TLockProtocol>(Session.LockProtocol());
    FProgressSteps = Session.Progress();
}

// --- Names ---

void TVELQORSession::SetSessionName(const std::string& Value) {
    // Setting the present name again passes even on an active or auto-named session, because this
    // test precedes the checks.
    if (Value == FSessionName) return;
    if (FAutoSessionName && !FUpdatingAutoSessionName) DatabaseError(SAutoSessionActive);
    CheckInactive();
    // An empty name is accepted and skips the duplicate search; Start is what refuses it.
    if (!Value.empty()) {
        TVELQORSession* other = Instance().FindSession(Value);
        if (other != nullptr && other != this) DatabaseErrorFmt(SDuplicateSessionName, {Value});
    }
    FSessionName = Value;
}

void TVELQORSession::SetAutoSessionName(bool Value) {
    if (Value == FAutoSessionName) return;
    if (Value) {
        CheckInactive();
        // Stricter than the constructor: any other session of the owner stands in the way, not
        // just an auto-named one.
        if (OwnerHasOtherSession(Owner(), this, false)) DatabaseError(SAutoSessionExclusive);
        FSessionNumber = Instance().TakeSessionNumber();
        // If the made name is refused, for instance as a duplicate, the number goes back.
        // FAutoSessionName is set last, so a failed attempt leaves the property off.
        try {
            MakeAutoSessionName();
        } catch (...) {
            Instance().ReleaseSessionNumber(FSessionNumber);
            FSessionNumber = -1;
            throw;
        }
        FAutoSessionName = true;
    } else {
        // The name made earlier stays in FSessionName and can now be changed by hand. Unlike
        // turning it on, this also works on an active session.
        Instance().ReleaseSessionNumber(FSessionNumber);
        FSessionNumber = -1;
        FAutoSessionName = false;
    }
}

// The flag lets SetSessionName accept this one change while automatic naming is on, and it is
// reset on both ways out. Numbers count from 0 but names from 1: number 2 on Session1 gives
// "Session1_3".
void TVELQORSession::MakeAutoSessionName() {
    FUpdatingAutoSessionName = true;
    try {
        SetSessionName(Name() + "_" + std::to_string(FSessionNumber + 1));
    } catch (...) {
        FUpdatingAutoSessionName = false;
        throw;
    }
    FUpdatingAutoSessionName = false;
    if (Owner() == nullptr) return;
    // An auto-named session is the only session of its owner, so the owner's databases are all
    // pointed at the new name.
    for (int32_t i = 0; i < Owner()->ComponentCount(); ++i) {
        auto* database = dynamic_cast<TVELQORDatabase*>(Owner()->Components(i));
        if (database != nullptr && !SameName(database->SessionName(), FSessionName))
            database->SetSessionName(FSessionName);
    }
}

// --- Settings ---

namespace {

// Stores Value; a running engine session gets it at once.
template <class T, class Apply>
void ChangeSetting(T& Field, const T& Value, TDataSession* Handle, Apply HandOn) {
    // An unchanged value is not sent again. With no engine session the value just waits in the
    // field until Start or StartRemote hands it over.
    if (Field == Value) return;
    Field = Value;
    if (Handle != nullptr) HandOn(*Handle);
}

} // namespace

void TVELQORSession::SetPrivateDir(const std::string& Value) {
    ChangeSetting(FPrivateDir, Value, FHandle, [&](TDataSession& s) { s.SetPrivateDirectory(Value); });
}

void TVELQORSession::SetProgressSteps(uint16_t Value) {
    if (Value > 100) return;
    ChangeSetting(FProgressSteps, Value, FHandle, [&](TDataSession& s) { s.SetProgress(Value); });
}

void TVELQORSession::SetForceBufferFlush(bool Value) {
    ChangeSetting(FForceBufferFlush, Value, FHandle, [&](TDataSession& s) { s.SetForceBufferFlush(Value); });
}

void TVELQORSession::SetStrictChangeDetection(bool Value) {
    ChangeSetting(FStrictChangeDetection, Value, FHandle,
                  [&](TDataSession& s) { s.SetStrictChangeDetection(Value); });
}

void TVELQORSession::SetLockRetryCount(uint8_t Value) {
    ChangeSetting(FLockRetryCount, Value, FHandle, [&](TDataSession& s) { s.SetLockRetries(Value); });
}

void TVELQORSession::SetLockWaitTime(uint16_t Value) {
    ChangeSetting(FLockWaitTime, Value, FHandle, [&](TDataSession& s) { s.SetLockWait(Value); });
}

void TVELQORSession::SetLockProtocol(TLockProtocol Value) {
    ChangeSetting(FLockProtocol, Value, FHandle, [&](TDataSession& s) { s.SetLockProtocol(Value); });
}

void TVELQORSession::SetRemoteCompression(uint8_t Value) {
    ChangeSetting(FRemoteCompression, Value, FHandle, [&](TDataSession& s) { s.SetCompression(Value); });
}

void TVELQORSession::SetRemoteTrace(bool Value) {
    ChangeSetting(FRemoteTrace, Value, FHandle, [&](TDataSession& s) { s.SetTracing(Value); });
}

void TVELQORSession::SetRemoteTimeout(uint16_t Value) {
    // The raised value is what is compared, stored and sent: 10 becomes 60, and a second 10 then
    // changes nothing.
    const uint16_t timeout = std::max<uint16_t>(Value, 60);
    ChangeSetting(FRemoteTimeout, timeout, FHandle, [&](TDataSession& s) { s.SetTimeOut(timeout); });
}

void TVELQORSession::SetRemotePing(bool Value) {
    ChangeSetting(FRemotePing, Value, FHandle, [&](TDataSession& s) { s.SetPing(Value); });
}

void TVELQORSession::SetRemotePingInterval(uint16_t Value) {
    const uint16_t interval = std::max<uint16_t>(Value, 30);
    ChangeSetting(FRemotePingInterval, interval, FHandle,
                  [&](TDataSession& s) { s.SetPingInterval(interval); });
}

namespace {

// Stores Value when it differs; only on an inactive session.
template <class T> void ChangeConnectionSetting(const TVELQORSession& Session, T& Field, const T& Value) {
    // The comparison comes first, so assigning the present value to an active session raises
    // nothing.
    if (Field == Value) return;
    if (Session.Active()) DatabaseError(SSessionActive);
    Field = Value;
}

} // namespace

void TVELQORSession::SetSessionType(TSessionType Value) {
    ChangeConnectionSetting(*this, FSessionType, Value);
}

void TVELQORSession::SetRemoteEncryption(bool Value) {
    ChangeConnectionSetting(*this, FRemoteEncryption, Value);
}

void TVELQORSession::SetRemoteEncryptionPassword(const std::string& Value) {
    ChangeConnectionSetting(*this, FRemoteEncryptionPassword, Value);
}

void TVELQORSession::SetRemoteHost(const std::string& Value) {
    ChangeConnectionSetting(*this, FRemoteHost, Value);
}

void TVELQORSession::SetRemoteAddress(const std::string& Value) {
    ChangeConnectionSetting(*this, FRemoteAddress, Value);
}

void TVELQORSession::SetRemotePort(int32_t Value) {
    ChangeConnectionSetting(*this, FRemotePort, Value);
}

void TVELQORSession::SetRemoteService(const std::string& Value) {
    ChangeConnectionSetting(*this, FRemoteService, Value);
}

void TVELQORSession::SetRemoteUser(const std::string& Value) {
    ChangeConnectionSetting(*this, FRemoteUser, Value);
}

void TVELQORSession::SetRemotePassword(const std::string& Value) {
    ChangeConnectionSetting(*this, FRemotePassword, Value);
}

// --- Passwords ---

void TVELQORSession::AddPassword(const std::string& Password) {
    // These methods refuse an inactive session instead of starting it. The passwords live in the
    // engine session and no field keeps them, so they have to be added again after a restart.
    CheckActive();
    FHandle->AddPassword(Password);
}

void TVELQORSession::RemovePassword(const std::string& Password) {
    CheckActive();
    FHandle->DeletePassword(Password);
}

void TVELQORSession::RemoveAllPasswords() {
    CheckActive();
    FHandle->DeleteAllPasswords();
}

// The answer starts as false, so a handler has to set it to true, normally after calling
// AddPassword.
bool TVELQORSession::GetPassword() {
    if (OnPassword) {
        bool continueAsking = false;
        OnPassword(this, continueAsking);
        return continueAsking;
    }
    // A server engine asks nobody; no password dialog is installed.
    return false;
}

// --- Databases ---

void TVELQORSession::AddDatabase(TVELQORDatabase* Database) {
    // Binding the same database twice leaves one entry, so DatabaseCount and the loops over the
    // list see it once.
    if (std::find(FDatabases.begin(), FDatabases.end(), Database) == FDatabases.end())
        FDatabases.push_back(Database);
}

void TVELQORSession::RemoveDatabase(TVELQORDatabase* Database) {
    std::erase(FDatabases, Database);
}

// Databases that have no name and are not temporary are passed over, so a search for an empty name
// does not land on one that is not set up yet. The search neither starts the session nor counts a
// user.
TVELQORDatabase* TVELQORSession::FindDatabase(const std::string& DatabaseName) const {
    for (TVELQORDatabase* database : FDatabases) {
        if ((!database->DatabaseName().empty() || database->Temporary()) &&
            SameName(database->DatabaseName(), SlashesToBackslashes(DatabaseName)))
            return database;
    }
    return nullptr;
}

// Each successful call needs a matching CloseDatabase. The lookup compares names alone, without
// the test for unnamed databases that FindDatabase makes.
TVELQORDatabase* TVELQORSession::OpenDatabase(const std::string& DatabaseName) {
    SetActive(true);
    const std::string name = SlashesToBackslashes(DatabaseName);
    TVELQORDatabase* database = nullptr;
    for (TVELQORDatabase* candidate : FDatabases) {
        if (SameName(candidate->DatabaseName(), name)) {
            database = candidate;
            break;
        }
    }
    bool made = false;
    if (database == nullptr) {
        database = new TVELQORDatabase(this);
        made = true;
        try {
            database->SetTemporary(true);
            database->SetDatabaseName(name);
            // A remote session passes the name on as the server's database name. A local one uses
            // it as a directory only if it is a folder path; a memory database's name is not.
            if (FSessionType == stRemote)
                database->SetRemoteDatabase(name);
            else if (IsFolderPath(name))
                database->SetDirectory(name);
            // With KeepConnections on, the default, a temporary database outlives its last user
            // and is found again by the next call for that name. DropConnections or Stop frees it.
            database->SetKeepConnection(FKeepConnections);
        } catch (...) {
            delete database;
            throw;
        }
    }
    try {
        database->Open();
    } catch (...) {
        // Only a database made in this call is freed; one found in the list belongs to others and
        // stays.
        if (made) delete database;
        throw;
    }
    // Counted after Open succeeded, so a failed open leaves no user to take back.
    database->IncRefCount();
    return database;
}

void TVELQORSession::CloseDatabase(TVELQORDatabase* Database) {
    // A close without a matching open is ignored, so the count does not go below zero. After two
    // opens, the first close brings it from 2 to 1 and stops; the second reaches 0 and goes on to
    // the KeepConnection test.
    if (Database->RefCount() <= 0) return;
    Database->DecRefCount();
    if (Database->RefCount() != 0 || Database->KeepConnection()) return;
    if (Database->Temporary()) {
        // A database already being destroyed may arrive here, and deleting it again would free it
        // twice. Callers must not use the pointer after this method, as it may be gone.
        if (!Database->Destroying()) delete Database;
    } else {
        Database->Close();
    }
}

void TVELQORSession::DropConnections() {
    // KeepConnection is not looked at, so this is the way to free kept temporary databases without
    // stopping the session. The index is tested again because each delete can shorten the list.
    for (size_t i = FDatabases.size(); i-- > 0;) {
        if (i >= FDatabases.size()) continue;
        TVELQORDatabase* database = FDatabases[i];
        if (database->Temporary() && database->RefCount() == 0) delete database;
    }
}

std::vector<std::string> TVELQORSession::GetDatabaseNames() const {
    std::vector<std::string> names;
    for (TVELQORDatabase* database : FDatabases)
        if (!database->Temporary()) names.push_back(database->DatabaseName());
    // Sorted without regard to case, in line with how names are compared elsewhere. A database
    // with no name contributes an empty string.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return CompareTextCI(a, b) < 0; });
    return names;
}

std::vector<std::string> TVELQORSession::GetTableNames(const std::string& DatabaseName) {
    std::vector<std::string> names;
    // Opening starts the session if needed and may make a temporary database. The user counted
    // here is taken back on both ways out, though with KeepConnections on that database stays open
    // afterwards.
    TVELQORDatabase* database = OpenDatabase(DatabaseName);
    try {
        if (database->Connected()) database->Handle()->ListTableNames(names, false);
    } catch (...) {
        CloseDatabase(database);
        throw;
    }
    CloseDatabase(database);
    return names;
}

void TVELQORSession::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // Drops a component that is going away, so the list keeps no dangling pointer. The listed
    // pointers are cast up for the comparison, which needs no type query on a component that may
    // be partly destroyed.
    if (Operation == TOperation::opRemove)
        std::erase_if(FDatabases,
                      [&](TVELQORDatabase* d) { return static_cast<TComponent*>(d) == AComponent; });
}

// --- Remote identity ---

std::string TVELQORSession::CurrentRemoteUser() const {
    // These getters answer an inactive session with an empty string or 0 and do not start it,
    // unlike Handle().
    return FHandle != nullptr ? FHandle->UserName() : std::string();
}

int32_t TVELQORSession::CurrentRemoteID() const {
    return FHandle != nullptr ? FHandle->RemoteID() : 0;
}

IRemoteAdministration& TVELQORSession::RemoteAdministration() {
    // Guards the dereference of FHandle in the next statement.
    CheckActive();
    return SessionRemoteAdministration(*FHandle);
}

std::string TVELQORSession::GetRemoteEngineVersion() {
    CheckActive();
    return FHandle->IsRemote() ? FHandle->Remote().GetRemoteEngineVersion() : std::string();
}

std::string TVELQORSession::CurrentServerUser() const {
    // Start marks its engine sessions as inside the engine, so those report their user; an
    // acquired one answers by its own flag, and an empty string means inactive or not inside.
    return FHandle != nullptr && FHandle->InsideEngine() ? FHandle->UserName() : std::string();
}

std::string TVELQORSession::CurrentServerUserAddress() const {
    return FHandle != nullptr && FHandle->InsideEngine() ? FHandle->Address() : std::string();
}

} // namespace velqor
