// The administration calls of a remote session: each one request, its
// items in the server's order, version gates on the server's version.

#include <string>
#include <vector>

#include "engine/server/remote_data_session.h"
#include "engine/server/wire_admin_items.h"
#include "engine/server/wire_names.h"
#include "engine/storage/data_session.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

constexpr size_t kMaxNameText = 255;
constexpr size_t kMaxLongText = 65536;
// What a server before 4.09, which keeps no maximum, allows a user.
constexpr uint16_t kOldMaxConnections = 100;
// The request of a user's own password, which has no constant.
constexpr uint16_t kModifyUserPasswordRequest = 840;

TWireItemWriter& PackTexts(TWireItemWriter& Writer, std::initializer_list<const std::string*> Texts) {
    for (const std::string* text : Texts)
        Writer.PackString(*text);
    return Writer;
}

} // namespace

void TRemoteDataSession::CallForNames(uint16_t Code, const TItems& Items, std::vector<std::string>& List) {
    List.clear();
    Call(Code, Items, [&](TWireItemReader& r) { List = UnpackNames(r); });
}

std::string TRemoteDataSession::CallForText(uint16_t Code) {
    std::string text;
    Call(Code, {}, [&](TWireItemReader& r) { text = r.UnpackString(kMaxLongText); });
    return text;
}

int32_t TRemoteDataSession::CallForInt32(uint16_t Code, const TItems& Items) {
    int32_t value = 0;
    Call(Code, Items, [&](TWireItemReader& r) { value = r.UnpackInt32(); });
    return value;
}

// --- Users ---

void TRemoteDataSession::GetRemoteUserNames(std::vector<std::string>& List) {
    CallForNames(REQUEST_GETUSERNAMES, {}, List);
}

void TRemoteDataSession::GetRemoteUser(const std::string& UserName, std::string& Password,
                                       std::string& Description, bool& IsAdministrator,
                                       uint16_t& MaxConnections) {
    Call(
        REQUEST_GETUSER, [&](TWireItemWriter& w) { w.PackString(UserName); },
        [&](TWireItemReader& r) {
            Password = r.UnpackString(kMaxNameText);
            Description = r.UnpackString(kMaxLongText);
            IsAdministrator = r.UnpackBool();
            MaxConnections = PeerKnows(FDataSession.RemoteEngineVersion(), TWireGate::MaxConnections)
                                 ? r.UnpackWord()
                                 : kOldMaxConnections;
        });
}

void TRemoteDataSession::AddRemoteUser(const std::string& UserName, const std::string& Password,
                                       const std::string& Description, bool IsAdministrator,
                                       uint16_t MaxConnections) {
    Call(REQUEST_ADDUSER, [&](TWireItemWriter& w) {
        PackTexts(w, {&UserName, &Password, &Description}).PackBool(IsAdministrator);
        if (PeerKnows(FDataSession.RemoteEngineVersion(), TWireGate::MaxConnections))
            w.PackWord(MaxConnections);
    });
}

void TRemoteDataSession::ModifyRemoteUser(const std::string& UserName, const std::string& Password,
                                          const std::string& Description, bool IsAdministrator,
                                          uint16_t MaxConnections) {
    Call(REQUEST_MODIFYUSER, [&](TWireItemWriter& w) {
        PackTexts(w, {&UserName, &Password, &Description}).PackBool(IsAdministrator);
        if (PeerKnows(FDataSession.RemoteEngineVersion(), TWireGate::MaxConnections))
            w.PackWord(MaxConnections);
    });
}

void TRemoteDataSession::ModifyRemoteUserPassword(const std::string& UserName, const std::string& Password) {
    Call(kModifyUserPasswordRequest, [&](TWireItemWriter& w) { PackTexts(w, {&UserName, &Password}); });
}

void TRemoteDataSession::DeleteRemoteUser(const std::string& UserName) {
    Call(REQUEST_DELETEUSER, [&](TWireItemWriter& w) { w.PackString(UserName); });
}

// --- Databases ---

void TRemoteDataSession::GetRemoteDatabaseNames(std::vector<std::string>& List) {
    CallForNames(REQUEST_GETDBNAMES, {}, List);
}

void TRemoteDataSession::GetRemoteDatabase(const std::string& DatabaseName, std::string& Description,
                                           std::string& ServerPath) {
    Call(
        REQUEST_GETDB, [&](TWireItemWriter& w) { w.PackString(DatabaseName); },
        [&](TWireItemReader& r) {
            Description = r.UnpackString(kMaxLongText);
            ServerPath = r.UnpackString(kMaxLongText);
        });
}

void TRemoteDataSession::AddRemoteDatabase(const std::string& DatabaseName, const std::string& Description,
                                           const std::string& ServerPath, bool MustExist) {
    Call(REQUEST_ADDDB, [&](TWireItemWriter& w) {
        PackTexts(w, {&DatabaseName, &Description, &ServerPath});
        // Only asked for when wanted: a request without it creates the
        // folder, as every server and client has always had it.
        if (MustExist) w.PackBool(true);
    });
}

void TRemoteDataSession::ModifyRemoteDatabase(const std::string& DatabaseName, const std::string& Description,
                                              const std::string& ServerPath) {
    Call(REQUEST_MODIFYDB, [&](TWireItemWriter& w) {
        PackTexts(w, {&DatabaseName, &Description, &ServerPath});
    });
}

void TRemoteDataSession::DeleteRemoteDatabase(const std::string& DatabaseName) {
    Call(REQUEST_DELETEDB, [&](TWireItemWriter& w) { w.PackString(DatabaseName); });
}

void TRemoteDataSession::GetRemoteDatabaseUserNames(const std::string& DatabaseName,
                                                    std::vector<std::string>& List) {
    CallForNames(
        REQUEST_GETDBUSERNAMES, [&](TWireItemWriter& w) { w.PackString(DatabaseName); }, List);
}

void TRemoteDataSession::GetRemoteDatabaseUser(const std::string& DatabaseName, const std::string& UserName,
                                               int32_t& Rights) {
    Rights = CallForInt32(REQUEST_GETDBUSER, [&](TWireItemWriter& w) {
        PackTexts(w, {&DatabaseName, &UserName});
    });
}

void TRemoteDataSession::AddRemoteDatabaseUser(const std::string& DatabaseName, const std::string& UserName,
                                               int32_t Rights) {
    Call(REQUEST_ADDDBUSER, [&](TWireItemWriter& w) {
        PackTexts(w, {&DatabaseName, &UserName}).PackInt32(Rights);
    });
}

void TRemoteDataSession::ModifyRemoteDatabaseUser(const std::string& DatabaseName,
                                                  const std::string& UserName, int32_t Rights) {
    Call(REQUEST_MODIFYDBUSER, [&](TWireItemWriter& w) {
        PackTexts(w, {&DatabaseName, &UserName}).PackInt32(Rights);
    });
}

void TRemoteDataSession::DeleteRemoteDatabaseUser(const std::string& DatabaseName,
                                                  const std::string& UserName) {
    Call(REQUEST_DELETEDBUSER, [&](TWireItemWriter& w) { PackTexts(w, {&DatabaseName, &UserName}); });
}

// --- Procedures ---

void TRemoteDataSession::GetRemoteProcedureNames(std::vector<std::string>& List) {
    CallForNames(REQUEST_GETPROCNAMES, {}, List);
}

void TRemoteDataSession::GetRemoteProcedure(const std::string& ProcedureName, std::string& Description) {
    Call(
        REQUEST_GETPROC, [&](TWireItemWriter& w) { w.PackString(ProcedureName); },
        [&](TWireItemReader& r) { Description = r.UnpackString(kMaxLongText); });
}

void TRemoteDataSession::AddRemoteProcedure(const std::string& ProcedureName,
                                            const std::string& Description) {
    Call(REQUEST_ADDPROC, [&](TWireItemWriter& w) { PackTexts(w, {&ProcedureName, &Description}); });
}

void TRemoteDataSession::ModifyRemoteProcedure(const std::string& ProcedureName,
                                               const std::string& Description) {
    Call(REQUEST_MODIFYPROC, [&](TWireItemWriter& w) { PackTexts(w, {&ProcedureName, &Description}); });
}

void TRemoteDataSession::DeleteRemoteProcedure(const std::string& ProcedureName) {
    Call(REQUEST_DELETEPROC, [&](TWireItemWriter& w) { w.PackString(ProcedureName); });
}

void TRemoteDataSession::GetRemoteProcedureUserNames(const std::string& ProcedureName,
                                                     std::vector<std::string>& List) {
    CallForNames(
        REQUEST_GETPROCUSERNAMES, [&](TWireItemWriter& w) { w.PackString(ProcedureName); }, List);
}

void TRemoteDataSession::GetRemoteProcedureUser(const std::string& ProcedureName, const std::string& UserName,
                                                int32_t& Rights) {
    Rights = CallForInt32(REQUEST_GETPROCUSER, [&](TWireItemWriter& w) {
        PackTexts(w, {&ProcedureName, &UserName});
    });
}

void TRemoteDataSession::AddRemoteProcedureUser(const std::string& ProcedureName, const std::string& UserName,
                                                int32_t Rights) {
    Call(REQUEST_ADDPROCUSER, [&](TWireItemWriter& w) {
        PackTexts(w, {&ProcedureName, &UserName}).PackInt32(Rights);
    });
}

void TRemoteDataSession::ModifyRemoteProcedureUser(const std::string& ProcedureName,
                                                   const std::string& UserName, int32_t Rights) {
    Call(REQUEST_MODIFYPROCUSER, [&](TWireItemWriter& w) {
        PackTexts(w, {&ProcedureName, &UserName}).PackInt32(Rights);
    });
}

void TRemoteDataSession::DeleteRemoteProcedureUser(const std::string& ProcedureName,
                                                   const std::string& UserName) {
    Call(REQUEST_DELETEPROCUSER, [&](TWireItemWriter& w) { PackTexts(w, {&ProcedureName, &UserName}); });
}

// --- Events ---

void TRemoteDataSession::GetRemoteEventNames(std::vector<std::string>& List) {
    CallForNames(REQUEST_GETEVENTNAMES, {}, List);
}

void TRemoteDataSession::GetRemoteEvent(const std::string& EventName, TServerEventFields& Fields,
                                        double& LastRun) {
    Call(
        REQUEST_GETEVENT, [&](TWireItemWriter& w) { w.PackString(EventName); },
        [&](TWireItemReader& r) {
            Fields = UnpackEventFields(r);
            LastRun = r.UnpackDouble();
        });
}

void TRemoteDataSession::AddRemoteEvent(const std::string& EventName, const TServerEventFields& Fields) {
    Call(REQUEST_ADDEVENT, [&](TWireItemWriter& w) {
        w.PackString(EventName);
        PackEventFields(w, Fields);
    });
}

void TRemoteDataSession::ModifyRemoteEvent(const std::string& EventName, const TServerEventFields& Fields) {
    Call(REQUEST_MODIFYEVENT, [&](TWireItemWriter& w) {
        w.PackString(EventName);
        PackEventFields(w, Fields);
    });
}

void TRemoteDataSession::DeleteRemoteEvent(const std::string& EventName) {
    Call(REQUEST_DELETEEVENT, [&](TWireItemWriter& w) { w.PackString(EventName); });
}

// --- Settings and log ---

void TRemoteDataSession::GetRemoteConfig(TServerConfigFields& Fields) {
    // The caller's address lists are added to, not replaced.
    Call(REQUEST_GETCONFIG, {}, [&](TWireItemReader& r) { UnpackConfigFields(r, Fields); });
}

void TRemoteDataSession::ModifyRemoteConfig(const TServerConfigFields& Fields) {
    Call(REQUEST_MODIFYCONFIG, [&](TWireItemWriter& w) { PackConfigFields(w, Fields); });
}

int32_t TRemoteDataSession::GetRemoteLogCount() {
    return CallForInt32(REQUEST_GETLOGCOUNT);
}

TDataLogRecord TRemoteDataSession::GetRemoteLogRecord(int32_t Number) {
    TDataLogRecord record{};
    Call(
        REQUEST_GETLOGRECORD, [&](TWireItemWriter& w) { w.PackInt32(Number); },
        [&](TWireItemReader& r) { r.UnpackExact(record.data(), record.size()); });
    return record;
}

// --- The server ---

void TRemoteDataSession::StartRemoteServer() {
    Call(REQUEST_STARTSERVER, {});
}

void TRemoteDataSession::StopRemoteServer() {
    Call(REQUEST_STOPSERVER, {});
}

int64_t TRemoteDataSession::GetRemoteUpTime() {
    int64_t seconds = 0;
    Call(REQUEST_GETUPTIME, {}, [&](TWireItemReader& r) { seconds = r.UnpackInt64(); });
    return seconds;
}

double TRemoteDataSession::GetRemoteMemoryUsage() {
    double usage = 0;
    Call(REQUEST_GETMEMORYUSAGE, {}, [&](TWireItemReader& r) { usage = r.UnpackDouble(); });
    return usage;
}

std::string TRemoteDataSession::GetRemoteServerName() {
    return CallForText(REQUEST_GETSERVERNAME);
}

std::string TRemoteDataSession::GetRemoteServerDescription() {
    return CallForText(REQUEST_GETSERVERDESC);
}

std::string TRemoteDataSession::GetRemoteMainAddress() {
    return CallForText(REQUEST_GETMAINADDRESS);
}

int32_t TRemoteDataSession::GetRemoteMainPort() {
    return CallForInt32(REQUEST_GETMAINPORT);
}

int32_t TRemoteDataSession::GetRemoteMainThreadCacheSize() {
    return CallForInt32(REQUEST_GETMAINTHREADCACHESIZE);
}

std::string TRemoteDataSession::GetRemoteAdminAddress() {
    return CallForText(REQUEST_GETADMINADDRESS);
}

int32_t TRemoteDataSession::GetRemoteAdminPort() {
    return CallForInt32(REQUEST_GETADMINPORT);
}

int32_t TRemoteDataSession::GetRemoteAdminThreadCacheSize() {
    return CallForInt32(REQUEST_GETADMINTHREADCACHESIZE);
}

double TRemoteDataSession::GetRemoteDateTime() {
    double value = 0;
    Call(REQUEST_GETDATETIME, {}, [&](TWireItemReader& r) { value = r.UnpackDouble(); });
    return value;
}

double TRemoteDataSession::GetRemoteUTCDateTime() {
    double value = 0;
    Call(REQUEST_GETUTCDATETIME, {}, [&](TWireItemReader& r) { value = r.UnpackDouble(); });
    return value;
}

// --- Sessions ---

int32_t TRemoteDataSession::GetRemoteSessionCount() {
    return CallForInt32(REQUEST_GETSESSIONS);
}

int32_t TRemoteDataSession::GetRemoteConnectedSessionCount() {
    return CallForInt32(REQUEST_GETCONNECTEDSESSIONS);
}

bool TRemoteDataSession::GetRemoteSessionInfo(int32_t SessionNum, TDataServerSessionInfo& Info) {
    bool found = false;
    Call(
        REQUEST_GETSESSIONINFO, [&](TWireItemWriter& w) { w.PackInt32(SessionNum); },
        [&](TWireItemReader& r) {
            found = r.UnpackBool();
            if (!found) return;
            // Read whole before anything of Info changes.
            TDataServerSessionInfo info;
            info.SessionID = r.UnpackInt32();
            info.CreatedOn = r.UnpackDouble();
            info.LastConnectedOn = r.UnpackDouble();
            info.SessionUserName = r.UnpackString(kMaxNameText);
            info.SessionUserAddress = r.UnpackString(kMaxNameText);
            info.IsEncryptedSession = r.UnpackBool();
            info.LastUserAddress = r.UnpackString(kMaxNameText);
            if (!r.AtEnd()) info.HeldLocks = r.UnpackString(kMaxLongText);
            Info = std::move(info);
        });
    return found;
}

bool TRemoteDataSession::DisconnectRemoteSession(int32_t SessionID) {
    bool done = false;
    Call(
        REQUEST_DISCONNECTSESSION, [&](TWireItemWriter& w) { w.PackInt32(SessionID); },
        [&](TWireItemReader& r) { done = r.UnpackBool(); });
    return done;
}

bool TRemoteDataSession::RemoveRemoteSession(int32_t SessionID) {
    bool done = false;
    Call(
        REQUEST_REMOVESESSION, [&](TWireItemWriter& w) { w.PackInt32(SessionID); },
        [&](TWireItemReader& r) { done = r.UnpackBool(); });
    return done;
}

} // namespace velqor
