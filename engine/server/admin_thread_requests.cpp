// The administration port's requests of a logged-in administrator. The
// configuration's changes go through the engine's administration, which
// checks names and raises the errors with the names concerned.

#include <functional>
#include <vector>

#include "engine/server/admin_thread.h"
#include "engine/server/database_server.h"
#include "engine/server/server_clock.h"
#include "engine/server/wire_admin_items.h"
#include "engine/server/wire_names.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

constexpr size_t kMaxNameText = 255;
constexpr size_t kMaxDescriptionText = 4096;
constexpr size_t kMaxPathText = 4096;
constexpr uint16_t kOldMaxConnections = 100;

// What an administrative change names as its object in the log: the leading
// items of its request (never the password that follows a user's name).
enum class TChangeObject : uint8_t { None, Name, NameAndUser, Session };

struct TAdminChange {
    uint16_t Code;
    const char* Operation;
    TChangeObject Object;
};

constexpr TAdminChange kAdminChanges[] = {
    {REQUEST_ADDUSER, "add user", TChangeObject::Name},
    {REQUEST_MODIFYUSER, "modify user", TChangeObject::Name},
    {REQUEST_DELETEUSER, "delete user", TChangeObject::Name},
    {REQUEST_ADDDB, "add database", TChangeObject::Name},
    {REQUEST_MODIFYDB, "modify database", TChangeObject::Name},
    {REQUEST_DELETEDB, "delete database", TChangeObject::Name},
    {REQUEST_ADDDBUSER, "add rights to database", TChangeObject::NameAndUser},
    {REQUEST_MODIFYDBUSER, "modify rights to database", TChangeObject::NameAndUser},
    {REQUEST_DELETEDBUSER, "delete rights to database", TChangeObject::NameAndUser},
    {REQUEST_ADDPROC, "add procedure", TChangeObject::Name},
    {REQUEST_MODIFYPROC, "modify procedure", TChangeObject::Name},
    {REQUEST_DELETEPROC, "delete procedure", TChangeObject::Name},
    {REQUEST_ADDPROCUSER, "add rights to procedure", TChangeObject::NameAndUser},
    {REQUEST_MODIFYPROCUSER, "modify rights to procedure", TChangeObject::NameAndUser},
    {REQUEST_DELETEPROCUSER, "delete rights to procedure", TChangeObject::NameAndUser},
    {REQUEST_ADDEVENT, "add event", TChangeObject::Name},
    {REQUEST_MODIFYEVENT, "modify event", TChangeObject::Name},
    {REQUEST_DELETEEVENT, "delete event", TChangeObject::Name},
    {REQUEST_MODIFYCONFIG, "modify settings", TChangeObject::None},
    {REQUEST_STARTSERVER, "start server", TChangeObject::None},
    {REQUEST_STOPSERVER, "stop server", TChangeObject::None},
    {REQUEST_DISCONNECTSESSION, "disconnect session", TChangeObject::Session},
    {REQUEST_REMOVESESSION, "remove session", TChangeObject::Session},
};

const TAdminChange* FindAdminChange(uint16_t RequestCode) {
    for (const TAdminChange& change : kAdminChanges)
        if (change.Code == RequestCode) return &change;
    return nullptr;
}

// The log text of Change, its object read from Request (a copy of the
// request not yet read).
std::string AdminChangeText(const TAdminChange& Change, TWireItemReader Request) {
    std::string text = std::string("Admin change: ") + Change.Operation;
    switch (Change.Object) {
    case TChangeObject::None:
        break;
    case TChangeObject::Name:
        text += " '" + Request.UnpackString(kMaxNameText) + "'";
        break;
    case TChangeObject::NameAndUser: {
        const std::string object = Request.UnpackString(kMaxNameText);
        text += " '" + object + "' of user '" + Request.UnpackString(kMaxNameText) + "'";
        break;
    }
    case TChangeObject::Session:
        text += " " + std::to_string(Request.UnpackInt32());
        break;
    }
    return text;
}

} // namespace

bool TAdminThread::HandleSessionRequest(uint16_t RequestCode) {
    // Every change is logged here, once it has been made, with the
    // administrator and the address of this connection.
    const TAdminChange* change = FindAdminChange(RequestCode);
    const std::string changeText = change != nullptr ? AdminChangeText(*change, Request()) : std::string();
    if (!ServeAdminRequest(RequestCode)) return false;
    if (change != nullptr) Log(lcInformation, leConfiguration, changeText, FUserName);
    return true;
}

bool TAdminThread::ServeAdminRequest(uint16_t RequestCode) {
    TDataEngine& engine = FDataServer.Engine();
    switch (RequestCode) {
    case REQUEST_SESSIONPARAMS:
        // Nothing to set on an administration session.
        BeginPack();
        return true;
    case REQUEST_GETUSERNAMES:
    case REQUEST_ADDUSER:
    case REQUEST_MODIFYUSER:
    case REQUEST_DELETEUSER:
    case REQUEST_GETUSER:
        HandleUserRequest(RequestCode);
        return true;
    case REQUEST_GETDBNAMES:
    case REQUEST_ADDDB:
    case REQUEST_MODIFYDB:
    case REQUEST_DELETEDB:
    case REQUEST_GETDB:
    case REQUEST_GETDBUSERNAMES:
    case REQUEST_ADDDBUSER:
    case REQUEST_MODIFYDBUSER:
    case REQUEST_DELETEDBUSER:
    case REQUEST_GETDBUSER:
        HandleDatabaseRequest(RequestCode);
        return true;
    case REQUEST_GETPROCNAMES:
    case REQUEST_ADDPROC:
    case REQUEST_MODIFYPROC:
    case REQUEST_DELETEPROC:
    case REQUEST_GETPROC:
    case REQUEST_GETPROCUSERNAMES:
    case REQUEST_ADDPROCUSER:
    case REQUEST_MODIFYPROCUSER:
    case REQUEST_DELETEPROCUSER:
    case REQUEST_GETPROCUSER:
        HandleProcedureRequest(RequestCode);
        return true;
    case REQUEST_GETEVENTNAMES:
    case REQUEST_ADDEVENT:
    case REQUEST_MODIFYEVENT:
    case REQUEST_DELETEEVENT:
    case REQUEST_GETEVENT:
        HandleEventRequest(RequestCode);
        return true;
    case REQUEST_MODIFYCONFIG:
        HandleModifyConfig();
        return true;
    case REQUEST_GETCONFIG:
        HandleGetConfig();
        return true;
    case REQUEST_GETLOGCOUNT: {
        const int32_t count = FDataServer.GetLogCount();
        BeginPack().PackInt32(count);
        return true;
    }
    case REQUEST_GETLOGRECORD:
        HandleGetLogRecord();
        return true;
    case REQUEST_GETSERVERNAME:
        BeginPack().PackString(FDataServer.Name());
        return true;
    case REQUEST_GETSERVERDESC:
        BeginPack().PackString(FDataServer.Description());
        return true;
    case REQUEST_STARTSERVER:
        FDataServer.StartMainServer();
        BeginPack();
        return true;
    case REQUEST_STOPSERVER:
        FDataServer.StopMainServer();
        BeginPack();
        return true;
    case REQUEST_GETUPTIME: {
        const int64_t seconds = FDataServer.GetUpTime();
        BeginPack().PackInt64(seconds);
        return true;
    }
    case REQUEST_GETMEMORYUSAGE:
        BeginPack().PackDouble(FDataServer.GetMemoryUsage());
        return true;
    case REQUEST_GETMAINPORT:
        BeginPack().PackInt32(FDataServer.MainPort());
        return true;
    case REQUEST_GETADMINPORT:
        BeginPack().PackInt32(FDataServer.AdminPort());
        return true;
    case REQUEST_GETMAINADDRESS:
        BeginPack().PackString(FDataServer.MainAddress());
        return true;
    case REQUEST_GETADMINADDRESS:
        BeginPack().PackString(FDataServer.AdminAddress());
        return true;
    case REQUEST_GETSESSIONS: {
        const int32_t count = FDataServer.GetServerSessionCount();
        BeginPack().PackInt32(count);
        return true;
    }
    case REQUEST_GETCONNECTEDSESSIONS: {
        const int32_t count = FDataServer.GetConnectedServerSessionCount();
        BeginPack().PackInt32(count);
        return true;
    }
    case REQUEST_GETSESSIONINFO:
        HandleGetSessionInfo();
        return true;
    case REQUEST_DISCONNECTSESSION: {
        const bool done = FDataServer.DisconnectServerSession(Request().UnpackInt32(), nullptr);
        BeginPack().PackBool(done);
        return true;
    }
    case REQUEST_REMOVESESSION: {
        const bool done = FDataServer.RemoveServerSession(Request().UnpackInt32(), nullptr);
        BeginPack().PackBool(done);
        return true;
    }
    case REQUEST_GETDATETIME:
        BeginPack().PackDouble(ServerLocalNow());
        return true;
    case REQUEST_GETUTCDATETIME:
        BeginPack().PackDouble(engine.GetServerUTCDateTime());
        return true;
    default:
        return false;
    }
}

void TAdminThread::HandleUserRequest(uint16_t RequestCode) {
    TDataEngine& engine = FDataServer.Engine();
    TWireItemReader& request = Request();
    const bool withMaxConnections = PeerKnows(FClientVersion, TWireGate::MaxConnections);
    if (RequestCode == REQUEST_GETUSERNAMES) {
        std::vector<std::string> names;
        engine.GetServerUserNames(names);
        TWireItemWriter reply = BeginPack();
        PackNames(reply, names);
        return;
    }
    const std::string user = request.UnpackString(kMaxNameText);
    switch (RequestCode) {
    case REQUEST_ADDUSER:
    case REQUEST_MODIFYUSER: {
        const std::string password = request.UnpackString(kMaxNameText);
        const std::string description = request.UnpackString(kMaxDescriptionText);
        const bool administrator = request.UnpackBool();
        const uint16_t maxConnections = withMaxConnections ? request.UnpackWord() : kOldMaxConnections;
        if (RequestCode == REQUEST_ADDUSER)
            engine.AddServerUser(user, password, description, administrator, maxConnections);
        else
            engine.ModifyServerUser(user, password, description, administrator, maxConnections);
        BeginPack();
        return;
    }
    case REQUEST_DELETEUSER:
        engine.DeleteServerUser(user);
        BeginPack();
        return;
    default: {
        std::string password, description;
        bool administrator = false;
        uint16_t maxConnections = 0;
        engine.GetServerUser(user, password, description, administrator, maxConnections);
        TWireItemWriter reply = BeginPack();
        reply.PackString(password);
        reply.PackString(description);
        reply.PackBool(administrator);
        if (withMaxConnections) reply.PackWord(maxConnections);
        return;
    }
    }
}

void TAdminThread::HandleDatabaseRequest(uint16_t RequestCode) {
    TDataEngine& engine = FDataServer.Engine();
    TWireItemReader& request = Request();
    if (RequestCode == REQUEST_GETDBNAMES) {
        std::vector<std::string> names;
        engine.GetServerDatabaseNames(names);
        TWireItemWriter reply = BeginPack();
        PackNames(reply, names);
        return;
    }
    const std::string database = request.UnpackString(kMaxNameText);
    switch (RequestCode) {
    case REQUEST_ADDDB:
    case REQUEST_MODIFYDB: {
        const std::string description = request.UnpackString(kMaxDescriptionText);
        const std::string path = request.UnpackString(kMaxPathText);
        const bool mustExist = RequestCode == REQUEST_ADDDB && !request.AtEnd() && request.UnpackBool();
        if (mustExist && !path.empty() && !TConfiguration::DatabaseFolderExists(path))
            RaiseEngineError(VELQOR_REMOTEINVDB, ServerErrorContext(FDataServer.Name(), {}, database));
        if (RequestCode == REQUEST_ADDDB)
            engine.AddServerDatabase(database, description, path);
        else
            engine.ModifyServerDatabase(database, description, path);
        BeginPack();
        return;
    }
    case REQUEST_DELETEDB:
        engine.DeleteServerDatabase(database);
        BeginPack();
        return;
    case REQUEST_GETDB: {
        std::string description, path;
        engine.GetServerDatabase(database, description, path);
        TWireItemWriter reply = BeginPack();
        reply.PackString(description);
        reply.PackString(path);
        return;
    }
    case REQUEST_GETDBUSERNAMES: {
        std::vector<std::string> names;
        engine.GetServerDatabaseUserNames(database, names);
        TWireItemWriter reply = BeginPack();
        PackNames(reply, names);
        return;
    }
    default:
        break;
    }
    static const TUserRightsRequests kDatabaseUserRequests{
        REQUEST_ADDDBUSER,
        REQUEST_MODIFYDBUSER,
        REQUEST_DELETEDBUSER,
        &TDataEngine::AddServerDatabaseUser,
        &TDataEngine::ModifyServerDatabaseUser,
        &TDataEngine::DeleteServerDatabaseUser,
        &TDataEngine::GetServerDatabaseUser,
    };
    HandleUserRightsRequest(RequestCode, database, kDatabaseUserRequests, [&](const std::string& User) {
        RaiseEngineError(VELQOR_REMOTEINVDBUSER, ServerErrorContext(FDataServer.Name(), User, database));
    });
}

void TAdminThread::HandleProcedureRequest(uint16_t RequestCode) {
    TDataEngine& engine = FDataServer.Engine();
    TWireItemReader& request = Request();
    if (RequestCode == REQUEST_GETPROCNAMES) {
        std::vector<std::string> names;
        engine.GetServerProcedureNames(names);
        TWireItemWriter reply = BeginPack();
        PackNames(reply, names);
        return;
    }
    const std::string procedure = request.UnpackString(kMaxNameText);
    switch (RequestCode) {
    case REQUEST_ADDPROC:
    case REQUEST_MODIFYPROC: {
        const std::string description = request.UnpackString(kMaxDescriptionText);
        if (RequestCode == REQUEST_ADDPROC)
            engine.AddServerProcedure(procedure, description);
        else
            engine.ModifyServerProcedure(procedure, description);
        BeginPack();
        return;
    }
    case REQUEST_DELETEPROC:
        engine.DeleteServerProcedure(procedure);
        BeginPack();
        return;
    case REQUEST_GETPROC: {
        std::string description;
        engine.GetServerProcedure(procedure, description);
        BeginPack().PackString(description);
        return;
    }
    case REQUEST_GETPROCUSERNAMES: {
        std::vector<std::string> names;
        engine.GetServerProcedureUserNames(procedure, names);
        TWireItemWriter reply = BeginPack();
        PackNames(reply, names);
        return;
    }
    default:
        break;
    }
    static const TUserRightsRequests kProcedureUserRequests{
        REQUEST_ADDPROCUSER,
        REQUEST_MODIFYPROCUSER,
        REQUEST_DELETEPROCUSER,
        &TDataEngine::AddServerProcedureUser,
        &TDataEngine::ModifyServerProcedureUser,
        &TDataEngine::DeleteServerProcedureUser,
        &TDataEngine::GetServerProcedureUser,
    };
    HandleUserRightsRequest(RequestCode, procedure, kProcedureUserRequests, [&](const std::string& User) {
        TErrorContext context = ServerErrorContext(FDataServer.Name(), User);
        context.ProcedureName = procedure;
        RaiseEngineError(11302, context);
    });
}

void TAdminThread::HandleUserRightsRequest(uint16_t RequestCode, const std::string& Object,
                                           const TUserRightsRequests& Requests,
                                           const std::function<void(const std::string&)>& RaiseBlankUser) {
    TDataEngine& engine = FDataServer.Engine();
    TWireItemReader& request = Request();
    const std::string user = request.UnpackString(kMaxNameText);
    if (RequestCode == Requests.AddCode || RequestCode == Requests.ModifyCode) {
        const int32_t rights = request.UnpackInt32();
        if (RequestCode == Requests.AddCode) {
            if (user.empty()) RaiseBlankUser(user);
            (engine.*Requests.Add)(Object, user, rights);
        } else {
            (engine.*Requests.Modify)(Object, user, rights);
        }
        BeginPack();
    } else if (RequestCode == Requests.DeleteCode) {
        (engine.*Requests.Delete)(Object, user);
        BeginPack();
    } else {
        int32_t rights = 0;
        (engine.*Requests.Get)(Object, user, rights);
        BeginPack().PackInt32(rights);
    }
}

void TAdminThread::HandleEventRequest(uint16_t RequestCode) {
    TDataEngine& engine = FDataServer.Engine();
    TWireItemReader& request = Request();
    if (RequestCode == REQUEST_GETEVENTNAMES) {
        std::vector<std::string> names;
        engine.GetServerEventNames(names);
        TWireItemWriter reply = BeginPack();
        PackNames(reply, names);
        return;
    }
    const std::string event = request.UnpackString(kMaxNameText);
    switch (RequestCode) {
    case REQUEST_ADDEVENT:
        engine.AddServerEvent(event, UnpackEventFields(request));
        BeginPack();
        return;
    case REQUEST_MODIFYEVENT:
        engine.ModifyServerEvent(event, UnpackEventFields(request));
        BeginPack();
        return;
    case REQUEST_DELETEEVENT:
        engine.DeleteServerEvent(event);
        BeginPack();
        return;
    default: {
        TServerEventFields fields;
        double lastRun = 0;
        engine.GetServerEvent(event, fields, lastRun);
        TWireItemWriter reply = BeginPack();
        PackEventFields(reply, fields);
        reply.PackDouble(lastRun);
        return;
    }
    }
}

void TAdminThread::HandleModifyConfig() {
    // Settings an older administrator's client does not send stay as they are.
    TServerConfigFields current;
    FDataServer.Config().GetServer(current);
    TServerConfigFields fields;
    fields.DeadRelease = current.DeadRelease;
    fields.MaxLockWait = current.MaxLockWait;
    UnpackConfigFields(Request(), fields);
    // The engine raises a short time-out to its floor and restarts the
    // dead-session timer with the new interval.
    FDataServer.Engine().ModifyServerConfig(fields);
    BeginPack();
}

void TAdminThread::HandleGetConfig() {
    TServerConfigFields fields;
    FDataServer.Config().GetServer(fields);
    TWireItemWriter reply = BeginPack();
    PackConfigFields(reply, fields);
}

void TAdminThread::HandleGetLogRecord() {
    const int32_t number = Request().UnpackInt32();
    const TDataLogRecord record = FDataServer.GetLogRecord(number);
    BeginPack().Pack(record.data(), record.size());
}

void TAdminThread::HandleGetSessionInfo() {
    const int32_t number = Request().UnpackInt32();
    TDataServerSessionInfo info;
    const bool found = FDataServer.GetServerSessionInfo(number, info);
    TWireItemWriter reply = BeginPack();
    reply.PackBool(found);
    if (!found) return;
    reply.PackInt32(info.SessionID);
    reply.PackDouble(info.CreatedOn);
    reply.PackDouble(info.LastConnectedOn);
    reply.PackString(info.SessionUserName);
    reply.PackString(info.SessionUserAddress);
    reply.PackBool(info.IsEncryptedSession);
    reply.PackString(info.LastUserAddress);
    reply.PackString(info.HeldLocks);
}

} // namespace velqor
