// The server administration of the engine object: the operations that pass
// to the server object and its configuration, and the notifications through
// which the server reaches the host.
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

// Connect timeouts shorter than this would drop clients between requests.
constexpr uint16_t kMinConnectTimeout = 60;

// An empty name counts as blank too, because the search then finds no character and returns npos.
// A name such as " a " is not blank, since one other character is enough.
bool IsBlank(const std::string& Name) {
    return Name.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Names that a server database may not take: the engine's own.
bool IsReservedDatabaseName(const std::string& Name) {
    // The comparison ignores case, so "MEMORY" is refused just like "Memory".
    return CompareTextCI(Name, "Memory") == 0 || CompareTextCI(Name, "Remote_Query") == 0;
}

} // namespace

// Every administration method that needs the configuration gets it here. A null result means that
// the engine is not a server or has no server object, and the callers then return quietly instead
// of raising. The pointer comes from FServer, and the callers use it only for the length of one
// call.
IServerConfiguration* TDataEngine::ServerConfiguration() const {
    if (!FIsServer || FServer == nullptr) return nullptr;
    return FServer->Configuration();
}

// --- Users ---

void TDataEngine::GetServerUserNames(std::vector<std::string>& List) {
    // Cleared before the server check, so an engine that is no server returns an empty list and
    // not the caller's old entries.
    List.clear();
    if (IServerConfiguration* config = ServerConfiguration()) config->GetUserList(List);
}

// Without a server the output arguments keep the values they came in with, so a caller cannot tell
// that case from success by the return alone.
void TDataEngine::GetServerUser(const std::string& UserName, std::string& UserPassword,
                                std::string& UserDescription, bool& IsAdministrator,
                                uint16_t& MaxConnections) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    if (!config->GetUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections))
        RaiseError(VELQOR_REMOTENOUSER, FServerName, UserName);
}

// A blank name and a refused add raise different errors. The order relies on RaiseError not
// returning, since otherwise AddUser would still run with the blank name.
void TDataEngine::AddServerUser(const std::string& UserName, const std::string& UserPassword,
                                const std::string& UserDescription, bool IsAdministrator,
                                uint16_t MaxConnections) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    if (IsBlank(UserName)) RaiseError(VELQOR_REMOTEINVUSER, FServerName, UserName);
    if (!config->AddUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections))
        RaiseError(VELQOR_REMOTEDUPUSER, FServerName, UserName);
}

// There is no separate test for a blank name as in AddServerUser. Any name for which the
// configuration returns false is reported as a missing user.
void TDataEngine::ModifyServerUser(const std::string& UserName, const std::string& UserPassword,
                                   const std::string& UserDescription, bool IsAdministrator,
                                   uint16_t MaxConnections) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    if (!config->ModifyUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections))
        RaiseError(VELQOR_REMOTENOUSER, FServerName, UserName);
}

// Passes on only the name and the new password, so a caller need not know the description,
// administrator flag or connection limit that ModifyServerUser asks for.
void TDataEngine::ModifyServerUserPassword(const std::string& UserName, const std::string& UserPassword) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    if (!config->ModifyUserPassword(UserName, UserPassword))
        RaiseError(VELQOR_REMOTENOUSER, FServerName, UserName);
}

void TDataEngine::DeleteServerUser(const std::string& UserName) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    // A false result is raised as an error, so deleting a user that is already gone is not
    // silently accepted.
    if (!config->DeleteUser(UserName)) RaiseError(VELQOR_REMOTENOUSER, FServerName, UserName);
}

// --- Databases ---

void TDataEngine::GetServerDatabaseNames(std::vector<std::string>& List) {
    List.clear();
    if (IServerConfiguration* config = ServerConfiguration()) config->GetAllDatabaseList(List);
}

void TDataEngine::GetServerDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                                    std::string& ServerPath) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    // The empty argument holds the place of the user name, which keeps the database name in its
    // own position in the error.
    if (!config->GetDatabase(DatabaseName, DatabaseDescription, ServerPath))
        RaiseError(VELQOR_REMOTENODB, FServerName, {}, DatabaseName);
}

void TDataEngine::AddServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                                    const std::string& ServerPath) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    // Refused before any folder is looked at.
    if (IsBlank(DatabaseName) || IsReservedDatabaseName(DatabaseName))
        RaiseError(VELQOR_REMOTEINVDB, FServerName, {}, DatabaseName);
    // Starts as false so that a refusal which does not set it is reported as a duplicate name.
    // Only a refusal that sets it becomes the invalid database error.
    bool directoryError = false;
    if (!config->AddDatabase(DatabaseName, DatabaseDescription, ServerPath, directoryError))
        RaiseError(directoryError ? VELQOR_REMOTEINVDB : VELQOR_REMOTEDUPDB, FServerName, {}, DatabaseName);
}

// Uses the same flag as AddServerDatabase to split two kinds of failure, but here a refusal
// without a directory error means that the database does not exist. The blank and reserved name
// tests belong to adding only.
void TDataEngine::ModifyServerDatabase(const std::string& DatabaseName,
                                       const std::string& DatabaseDescription,
                                       const std::string& ServerPath) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    bool directoryError = false;
    if (!config->ModifyDatabase(DatabaseName, DatabaseDescription, ServerPath, directoryError))
        RaiseError(directoryError ? VELQOR_REMOTEINVDB : VELQOR_REMOTENODB, FServerName, {}, DatabaseName);
}

void TDataEngine::DeleteServerDatabase(const std::string& DatabaseName) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    // The result is the only sign of a missing database, as no lookup is made beforehand.
    if (!config->DeleteDatabase(DatabaseName)) RaiseError(VELQOR_REMOTENODB, FServerName, {}, DatabaseName);
}

// An unknown database raises an error, so an empty list from a running server means a database
// without users. An empty list also comes back when there is no server.
void TDataEngine::GetServerDatabaseUserNames(const std::string& DatabaseName,
                                             std::vector<std::string>& List) {
    List.clear();
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    if (!config->GetDatabaseUserList(DatabaseName, List))
        RaiseError(VELQOR_REMOTENODB, FServerName, {}, DatabaseName);
}

namespace {

// The database must exist before its users are looked at.
void RequireDatabase(TDataEngine& Engine, IServerConfiguration& Config, const std::string& ServerName,
                     const std::string& DatabaseName) {
    // GetDatabase serves purely as an existence test here, and both values it fills are thrown
    // away.
    std::string description, path;
    if (!Config.GetDatabase(DatabaseName, description, path))
        Engine.RaiseError(VELQOR_REMOTENODB, ServerName, {}, DatabaseName);
}

// The procedure counterpart of RequireDatabase. It raises 11300, the same code that
// GetServerProcedure uses for a failed lookup, so callers see one error for a missing procedure
// whichever method they used.
void RequireProcedure(TDataEngine& Engine, IServerConfiguration& Config, const std::string& ServerName,
                      const std::string& ProcedureName) {
    std::string description;
    // The six empty arguments skip the positions between the server name and the procedure name,
    // which is the ninth argument of RaiseError. Dropping one would put the name into another
    // field of the error.
    if (!Config.GetProcedure(ProcedureName, description))
        Engine.RaiseError(11300, ServerName, {}, {}, {}, {}, {}, {}, ProcedureName);
}

} // namespace

// The database is checked first, so a false result from the second lookup can be reported as a
// missing user of an existing database. UserRights is left alone when there is no server.
void TDataEngine::GetServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                        int32_t& UserRights) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    RequireDatabase(*this, *config, FServerName, DatabaseName);
    if (!config->GetDatabaseUser(DatabaseName, AuthorizedUser, UserRights))
        RaiseError(VELQOR_REMOTENODBUSER, FServerName, AuthorizedUser, DatabaseName);
}

// Three refusals are told apart by their order: a blank user, then a missing database, then a user
// the database already has. Moving the add ahead of the database check would report a missing
// database as a duplicate user.
void TDataEngine::AddServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                        int32_t RightsToAssign) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    // A blank name is refused before the database is looked for.
    if (IsBlank(AuthorizedUser))
        RaiseError(VELQOR_REMOTEINVDBUSER, FServerName, AuthorizedUser, DatabaseName);
    RequireDatabase(*this, *config, FServerName, DatabaseName);
    if (!config->AddDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign))
        RaiseError(VELQOR_REMOTEDUPDBUSER, FServerName, AuthorizedUser, DatabaseName);
}

// Rights are passed through as given, with no range check at this level. An unknown database and
// an unknown user raise different errors.
void TDataEngine::ModifyServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                           int32_t RightsToAssign) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    RequireDatabase(*this, *config, FServerName, DatabaseName);
    if (!config->ModifyDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign))
        RaiseError(VELQOR_REMOTENODBUSER, FServerName, AuthorizedUser, DatabaseName);
}

void TDataEngine::DeleteServerDatabaseUser(const std::string& DatabaseName,
                                           const std::string& AuthorizedUser) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    // Without this check a missing database would be reported below as a missing user.
    RequireDatabase(*this, *config, FServerName, DatabaseName);
    if (!config->DeleteDatabaseUser(DatabaseName, AuthorizedUser))
        RaiseError(VELQOR_REMOTENODBUSER, FServerName, AuthorizedUser, DatabaseName);
}

// --- Procedures ---

void TDataEngine::GetServerProcedureNames(std::vector<std::string>& List) {
    // As with the other name lists, old entries are removed even when there is no server to ask.
    List.clear();
    if (IServerConfiguration* config = ServerConfiguration()) config->GetAllProcedureList(List);
}

void TDataEngine::GetServerProcedure(const std::string& ProcedureName, std::string& ProcedureDescription) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    // A failed lookup raises 11300, with the name in the procedure position of the error.
    if (!config->GetProcedure(ProcedureName, ProcedureDescription))
        RaiseError(11300, FServerName, {}, {}, {}, {}, {}, {}, ProcedureName);
}

// A blank name raises 11299 before the configuration is called, and a refused add raises 11301.
// The description is not checked here, so an empty one is passed on.
void TDataEngine::AddServerProcedure(const std::string& ProcedureName,
                                     const std::string& ProcedureDescription) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    if (IsBlank(ProcedureName)) RaiseError(11299, FServerName, {}, {}, {}, {}, {}, {}, ProcedureName);
    if (!config->AddProcedure(ProcedureName, ProcedureDescription))
        RaiseError(11301, FServerName, {}, {}, {}, {}, {}, {}, ProcedureName);
}

void TDataEngine::ModifyServerProcedure(const std::string& ProcedureName,
                                        const std::string& ProcedureDescription) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    // A false result is taken to mean that the procedure does not exist, so modifying never falls
    // back to adding it.
    if (!config->ModifyProcedure(ProcedureName, ProcedureDescription))
        RaiseError(11300, FServerName, {}, {}, {}, {}, {}, {}, ProcedureName);
}

void TDataEngine::DeleteServerProcedure(const std::string& ProcedureName) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    if (!config->DeleteProcedure(ProcedureName))
        RaiseError(11300, FServerName, {}, {}, {}, {}, {}, {}, ProcedureName);
}

// The list is emptied first, and then an unknown procedure raises 11300 instead of returning an
// empty list.
void TDataEngine::GetServerProcedureUserNames(const std::string& ProcedureName,
                                              std::vector<std::string>& List) {
    List.clear();
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    if (!config->GetProcedureUserList(ProcedureName, List))
        RaiseError(11300, FServerName, {}, {}, {}, {}, {}, {}, ProcedureName);
}

// RequireProcedure runs first, which leaves 11303 to mean that the procedure exists but the user
// is not assigned to it.
void TDataEngine::GetServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                         int32_t& UserRights) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    RequireProcedure(*this, *config, FServerName, ProcedureName);
    if (!config->GetProcedureUser(ProcedureName, AuthorizedUser, UserRights))
        RaiseError(11303, FServerName, AuthorizedUser, {}, {}, {}, {}, {}, ProcedureName);
}

// Follows the order of AddServerDatabaseUser: 11302 for a blank user, 11300 for a missing
// procedure and 11304 when the add is refused. A call with both a blank user and an unknown
// procedure therefore raises 11302.
void TDataEngine::AddServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                         int32_t RightsToAssign) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    if (IsBlank(AuthorizedUser))
        RaiseError(11302, FServerName, AuthorizedUser, {}, {}, {}, {}, {}, ProcedureName);
    RequireProcedure(*this, *config, FServerName, ProcedureName);
    if (!config->AddProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign))
        RaiseError(11304, FServerName, AuthorizedUser, {}, {}, {}, {}, {}, ProcedureName);
}

// Works only on an existing assignment. A missing procedure raises 11300 and a missing user 11303,
// so neither is created by this call.
void TDataEngine::ModifyServerProcedureUser(const std::string& ProcedureName,
                                            const std::string& AuthorizedUser, int32_t RightsToAssign) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    RequireProcedure(*this, *config, FServerName, ProcedureName);
    if (!config->ModifyProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign))
        RaiseError(11303, FServerName, AuthorizedUser, {}, {}, {}, {}, {}, ProcedureName);
}

void TDataEngine::DeleteServerProcedureUser(const std::string& ProcedureName,
                                            const std::string& AuthorizedUser) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    // Keeps a missing procedure, 11300, apart from a missing user of it, 11303.
    RequireProcedure(*this, *config, FServerName, ProcedureName);
    if (!config->DeleteProcedureUser(ProcedureName, AuthorizedUser))
        RaiseError(11303, FServerName, AuthorizedUser, {}, {}, {}, {}, {}, ProcedureName);
}

// --- Events ---

void TDataEngine::GetServerEventNames(std::vector<std::string>& List) {
    List.clear();
    if (IServerConfiguration* config = ServerConfiguration()) config->GetEventList(List);
}

void TDataEngine::GetServerEvent(const std::string& EventName, TServerEventFields& Fields,
                                 double& EventLastRun) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    // GetEvent requires this argument, but the method has no output for it, so the value is
    // dropped and the caller does not learn whether the event is running.
    bool inProgress = false;
    // Event errors carry the name in the tenth position, one after the procedure name, hence seven
    // empty arguments.
    if (!config->GetEvent(EventName, Fields, EventLastRun, inProgress))
        RaiseError(11306, FServerName, {}, {}, {}, {}, {}, {}, {}, EventName);
}

// A blank name raises 11305 and a refused add 11307. The schedule fields go to the configuration
// unchecked.
void TDataEngine::AddServerEvent(const std::string& EventName, const TServerEventFields& Fields) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    if (IsBlank(EventName)) RaiseError(11305, FServerName, {}, {}, {}, {}, {}, {}, {}, EventName);
    if (!config->AddEvent(EventName, Fields))
        RaiseError(11307, FServerName, {}, {}, {}, {}, {}, {}, {}, EventName);
}

void TDataEngine::ModifyServerEvent(const std::string& EventName, const TServerEventFields& Fields) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    // The name only selects the event and no new name is passed, so this call offers no way to
    // rename one.
    if (!config->ModifyEvent(EventName, Fields))
        RaiseError(11306, FServerName, {}, {}, {}, {}, {}, {}, {}, EventName);
}

void TDataEngine::DeleteServerEvent(const std::string& EventName) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    // Raises the same 11306 as a failed read or change, since all three depend on the event being
    // present.
    if (!config->DeleteEvent(EventName))
        RaiseError(11306, FServerName, {}, {}, {}, {}, {}, {}, {}, EventName);
}

// --- Settings and the server object ---

void TDataEngine::GetServerConfig(TServerConfigFields& Fields) {
    // Without a server Fields is not touched, so callers should set it beforehand if they read it
    // afterwards.
    if (IServerConfiguration* config = ServerConfiguration()) config->GetServer(Fields);
}

// Stores the settings and also applies the dead session interval to the live server object.
// Without a server the whole change is skipped without an error.
void TDataEngine::ModifyServerConfig(const TServerConfigFields& Fields) {
    IServerConfiguration* config = ServerConfiguration();
    if (config == nullptr) return;
    // The caller's settings are const, so the minimum is applied to a copy. The caller does not
    // see that a value was raised.
    TServerConfigFields fields = Fields;
    // A timeout of 15 is stored as 60, while 60 and 300 stay as they are.
    if (fields.ConnectTimeout < kMinConnectTimeout) fields.ConnectTimeout = kMinConnectTimeout;
    config->ModifyServer(fields);
    // The server object takes the interval in units a thousand times smaller, so a DeadInterval of
    // 30 is passed as 30000. FServer cannot be null here, because ServerConfiguration has already
    // returned a configuration from it.
    FServer->SetDeadSessionInterval(static_cast<int32_t>(fields.DeadInterval) * 1000);
}

// The four start and stop methods do nothing when there is no server, so returning normally does
// not prove that a server was started or stopped.
void TDataEngine::StartAdminServer() {
    if (FIsServer && FServer != nullptr) FServer->StartAdminServer();
}

void TDataEngine::StopAdminServer() {
    if (FIsServer && FServer != nullptr) FServer->StopAdminServer();
}

void TDataEngine::StartMainServer() {
    if (FIsServer && FServer != nullptr) FServer->StartMainServer();
}

void TDataEngine::StopMainServer() {
    if (FIsServer && FServer != nullptr) FServer->StopMainServer();
}

// The 0 returned without a server is an ordinary double, so callers that need to know the
// difference must check for a server themselves.
double TDataEngine::GetServerUTCDateTime() {
    return FIsServer && FServer != nullptr ? FServer->GetUTCDateTime() : 0;
}

int64_t TDataEngine::GetServerUpTime() {
    return FIsServer && FServer != nullptr ? FServer->GetUpTime() : 0;
}

double TDataEngine::GetServerMemoryUsage() {
    return FIsServer && FServer != nullptr ? FServer->GetMemoryUsage() : 0;
}

// Asks for all server sessions, while GetServerConnectedSessionCount asks the server for the
// connected ones, so the two numbers may differ.
int32_t TDataEngine::GetServerSessionCount() {
    return FIsServer && FServer != nullptr ? FServer->GetServerSessionCount() : 0;
}

int32_t TDataEngine::GetServerConnectedSessionCount() {
    return FIsServer && FServer != nullptr ? FServer->GetConnectedServerSessionCount() : 0;
}

// False covers both a missing server and a refusal by the server. In the first case the checks
// stop before the call, so Info is not written.
bool TDataEngine::GetServerSessionInfo(int32_t SessionNum, TDataServerSessionInfo& Info) {
    return FIsServer && FServer != nullptr && FServer->GetServerSessionInfo(SessionNum, Info);
}

// Takes a session ID, whereas GetServerSessionInfo takes a session number. The two should not be
// interchanged.
bool TDataEngine::DisconnectServerSession(int32_t SessionID) {
    return FIsServer && FServer != nullptr && FServer->DisconnectServerSession(SessionID);
}

bool TDataEngine::RemoveServerSession(int32_t SessionID) {
    return FIsServer && FServer != nullptr && FServer->RemoveServerSession(SessionID);
}

// --- Notifications ---

void TDataEngine::SetServerStartCallback(void* ClientData, pServerNotifyCallback Callback) {
    // Each setter stores the procedure together with ClientData, which is later handed back as the
    // first argument. The server state is not checked here, so a host can register before the
    // engine becomes a server. What ClientData points to must stay valid for as long as the
    // procedure may be called.
    FServerStart.Set(ClientData, Callback);
}
void TDataEngine::SetServerStopCallback(void* ClientData, pServerNotifyCallback Callback) {
    FServerStop.Set(ClientData, Callback);
}
void TDataEngine::SetServerLogEventCallback(void* ClientData, pServerLogEventCallback Callback) {
    FServerLogEvent.Set(ClientData, Callback);
}
void TDataEngine::SetServerLogCountCallback(void* ClientData, pServerLogCountCallback Callback) {
    FServerLogCount.Set(ClientData, Callback);
}
void TDataEngine::SetServerLogRecordCallback(void* ClientData, pServerLogRecordCallback Callback) {
    FServerLogRecord.Set(ClientData, Callback);
}
void TDataEngine::SetServerConnectCallback(void* ClientData, pServerConnectCallback Callback) {
    FServerConnect.Set(ClientData, Callback);
}
void TDataEngine::SetServerReconnectCallback(void* ClientData, pServerReconnectCallback Callback) {
    FServerReconnect.Set(ClientData, Callback);
}
void TDataEngine::SetServerLoginCallback(void* ClientData, pServerLoginCallback Callback) {
    FServerLogin.Set(ClientData, Callback);
}
void TDataEngine::SetServerLogoutCallback(void* ClientData, pServerLogoutCallback Callback) {
    FServerLogout.Set(ClientData, Callback);
}
void TDataEngine::SetServerDisconnectCallback(void* ClientData, pServerDisconnectCallback Callback) {
    FServerDisconnect.Set(ClientData, Callback);
}
void TDataEngine::SetServerScheduledEventCallback(void* ClientData, pServerScheduledEventCallback Callback) {
    FServerScheduledEvent.Set(ClientData, Callback);
}
void TDataEngine::SetServerProcedureCallback(void* ClientData, pServerProcedureCallback Callback) {
    FServerProcedure.Set(ClientData, Callback);
}

// Needs only the server flag and a registered procedure. Unlike ServerStop it does not look at
// FServer.
void TDataEngine::ServerStart() {
    if (FIsServer && FServerStart) FServerStart.Procedure(FServerStart.ClientData);
}

void TDataEngine::ServerStop() {
    if (FIsServer && FServer != nullptr && FServerStop) FServerStop.Procedure(FServerStop.ClientData);
}

void TDataEngine::LogServerEvent(const TDataLogRecord& LogRecord) {
    if (!FIsServer || !FServerLogEvent) return;
    // The host is given a separate copy, so it reads the same record for the whole call even if
    // the caller's record changes meanwhile.
    const TDataLogRecord copy = LogRecord;
    FServerLogEvent.Procedure(FServerLogEvent.ClientData, copy);
}

// The log is kept by the host, and the engine only asks for its size. Without a procedure, or when
// the host leaves the count alone, the result is 0.
int32_t TDataEngine::GetServerLogCount() {
    int32_t count = 0;
    if (FIsServer && FServerLogCount) FServerLogCount.Procedure(FServerLogCount.ClientData, count);
    return count;
}

TDataLogRecord TDataEngine::GetServerLogRecord(int32_t Number) {
    // Zero-initialised so that a missing procedure, or one that fills only some fields, does not
    // return indeterminate values. The number is passed on without a range check.
    TDataLogRecord record{};
    if (FIsServer && FServerLogRecord)
        FServerLogRecord.Procedure(FServerLogRecord.ClientData, Number, record);
    return record;
}

// Lets the host attach its own value to a connection. The engine does not look inside it, and null
// is returned when no procedure is registered or the host sets nothing.
TServerUserData TDataEngine::ServerConnect(bool IsEncrypted, const std::string& ConnectAddress) {
    TServerUserData userData = nullptr;
    if (FIsServer && FServerConnect)
        FServerConnect.Procedure(FServerConnect.ClientData, IsEncrypted, ConnectAddress, userData);
    return userData;
}

// The user data goes in by value, so the host can use what it attached at connect time but cannot
// replace the caller's value here.
void TDataEngine::ServerReconnect(bool IsEncrypted, const std::string& ConnectAddress,
                                  TServerUserData UserData) {
    if (FIsServer && FServerReconnect)
        FServerReconnect.Procedure(FServerReconnect.ClientData, IsEncrypted, ConnectAddress, UserData);
}

void TDataEngine::ServerLogin(const std::string& UserName, TServerUserData UserData) {
    if (FIsServer && FServerLogin) FServerLogin.Procedure(FServerLogin.ClientData, UserName, UserData);
}

// User data is passed by reference, unlike in login and disconnect, so the host may replace or
// clear the caller's value.
void TDataEngine::ServerLogout(TServerUserData& UserData) {
    if (FIsServer && FServerLogout) FServerLogout.Procedure(FServerLogout.ClientData, UserData);
}

void TDataEngine::ServerDisconnect(TServerUserData UserData, const std::string& LastConnectAddress) {
    if (FIsServer && FServerDisconnect)
        FServerDisconnect.Procedure(FServerDisconnect.ClientData, UserData, LastConnectAddress);
}

// Completed is written only by the host. Without a procedure it keeps the caller's value, so the
// caller must set a meaningful default first.
void TDataEngine::ServerScheduledEvent(const std::string& EventName, bool& Completed) {
    if (FIsServer && FServerScheduledEvent)
        FServerScheduledEvent.Procedure(FServerScheduledEvent.ClientData, EventName, Completed);
}

void TDataEngine::ServerProcedure(TDataSession* DataSession, const std::string& ProcedureName,
                                  uint16_t InParamCount, const TFieldDefinition* InParamDefinitions,
                                  const uint8_t* InRecordBuffer, uint16_t InBlobCount,
                                  const uint8_t* const* InBlobBuffers, uint16_t& OutParamCount,
                                  const TFieldDefinition*& OutParamDefinitions,
                                  const uint8_t*& OutRecordBuffer, uint16_t& OutBlobCount,
                                  const uint8_t* const*& OutBlobBuffers) {
    // The outputs are cleared before the check below, so a caller sees zero counts and null
    // pointers, not stale ones, when no procedure runs or the host sets nothing.
    OutParamCount = 0;
    OutParamDefinitions = nullptr;
    OutRecordBuffer = nullptr;
    OutBlobCount = 0;
    OutBlobBuffers = nullptr;
    if (!FIsServer || !FServerProcedure) return;
    // Marked for the time of the call, also when the host raises.
    struct TInsideEngine {
        TDataSession* Session;
        bool Before;
        // The earlier mark is read from the session before the body changes it. A null session
        // counts as not marked and is skipped in both directions.
        explicit TInsideEngine(TDataSession* Value) : Session(Value), Before(Value && Value->InsideEngine()) {
            if (Session != nullptr) Session->SetInsideEngine(true);
        }
        // Restores the earlier mark instead of clearing it. For a nested call Before is true, so
        // the session stays marked until the outermost call ends, and only then goes back to
        // false.
        ~TInsideEngine() {
            if (Session != nullptr) Session->SetInsideEngine(Before);
        }
    } inside(DataSession);
    // The host sets the output pointers directly, and nothing is copied or freed here. The buffers
    // they point to must therefore outlive this call, until the caller has read them.
    FServerProcedure.Procedure(FServerProcedure.ClientData, DataSession, ProcedureName, InParamCount,
                               InParamDefinitions, InRecordBuffer, InBlobCount, InBlobBuffers, OutParamCount,
                               OutParamDefinitions, OutRecordBuffer, OutBlobCount, OutBlobBuffers);
}

} // namespace velqor
