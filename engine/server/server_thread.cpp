// The main port's connection: dispatch and the connection requests.

#include "engine/server/server_thread.h"

#include "engine/server/database_server.h"
#include "engine/server/descriptor_headroom.h"
#include "engine/server/server_session.h"
#include "engine/server/wire_credentials.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// Requests that would free what a handler waiting for a callback answer
// uses (the session, a database, a cursor, a statement) or set the
// connection up again: refused while a callback waits.
bool RefusedWhileCallbackWaits(uint16_t RequestCode) {
    switch (RequestCode) {
    case REQUEST_CONNECTPARAMS:
    case REQUEST_RECONNECT:
    case REQUEST_LOGIN:
    case REQUEST_LOGOUT:
    case REQUEST_DELALLMEMTABLES:
    case REQUEST_CLOSEDATADIR:
    case REQUEST_CLOSECURSOR:
    case REQUEST_FREECURSOR:
    case REQUEST_FREESTMT:
        return true;
    default:
        return false;
    }
}

bool MajorVersionIsFour(int64_t Version) {
    return Version / 10000 == 4;
}

} // namespace

void TServerThread::Reset() {
    TBaseThread::Reset();
    // The session must let go of this thread before the thread ends, or it
    // would keep pointing at it: so the wait for a session in use goes on
    // until the session is free or another connection has taken it over
    // (which clears this thread's handle).
    for (int32_t handle = SessionHandle(); handle != 0; handle = SessionHandle()) {
        try {
            FDataServer.DisconnectServerSession(handle, this);
            break;
        } catch (const EVELQOREngineError& e) {
            if (e.ErrorCode != 10243) throw;
            Log(lcWarning, leDisconnect, "Waiting for a busy session to close its connection", FUserName,
                handle);
        }
    }
    SetSessionHandle(0);
}

void TServerThread::HandleReceive(uint16_t RequestCode, bool Callback) {
    try {
        Dispatch(RequestCode, Callback);
    } catch (const std::exception& e) {
        SendException(e, FUserName);
    }
}

void TServerThread::Dispatch(uint16_t RequestCode, bool Callback) {
    if (Callback && RefusedWhileCallbackWaits(RequestCode)) {
        SendInvalidRequest();
        return;
    }
    if (HandleConnectionRequest(RequestCode)) return;
    TServerSession* session = FDataServer.AcquireServerSession(SessionHandle(), !Callback);
    ServeSessionRequest(
        session, RequestCode, Callback, [&] { HandleLogin(*session); },
        [&] { return HandleSessionRequest(*session, RequestCode); });
}

void TServerThread::HandleConnect() {
    FCloseAfterSend = true;
    UnpackConnectRequest();
    FCloseAfterSend = true;
    if (!MajorVersionIsFour(FClientVersion))
        return Refuse(VELQOR_REMOTEVERSION, leVersionMismatch,
                      "Connection rejected, incorrect client version");
    if (FDataServer.EncryptedOnly() && !FClientEncrypted)
        return Refuse(VELQOR_REMOTEENCRYPTREQ, leEncryptionMismatch,
                      "Connection rejected, encrypted connection required");
    if (!FDataServer.CheckMaxConnections())
        return Refuse(VELQOR_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max connections reached");
    // A session that could not open its files would fail later and less clearly.
    if (!HaveDescriptorHeadroom())
        return Refuse(VELQOR_REMOTEMAXCONNECT, leMaxConnect,
                      "Connection rejected, too many operating system files open");
    if (!FDataServer.Config().CheckIPAddress(ClientAddress()))
        return Refuse(VELQOR_REMOTEADDRESSBLOCK, leAddressBlock, "Connection rejected, address is blocked");
    FCloseAfterSend = false;
    TServerSession& session = FDataServer.ConnectServerSession(*this);
    FClientUniqueID = session.FUserUniqueID;
    PackConnectReply(session.Handle());
    Log(lcInformation, leConnect, "Connection accepted");
    FDataServer.ReleaseSession(session);
}

void TServerThread::HandleReconnect() {
    FCloseAfterSend = true;
    std::string uniqueID;
    const int32_t handle = UnpackReconnectRequest(uniqueID);
    FCloseAfterSend = true;
    if (FDataServer.EncryptedOnly() && !FClientEncrypted)
        return Refuse(VELQOR_REMOTEENCRYPTREQ, leEncryptionMismatch,
                      "Re-connection rejected, encrypted connection required", {}, handle);
    if (!FDataServer.CheckMaxConnections())
        return Refuse(VELQOR_REMOTEMAXCONNECT, leMaxConnect,
                      "Re-connection rejected, max connections reached", {}, handle);
    if (!FDataServer.Config().CheckIPAddress(ClientAddress()))
        return Refuse(VELQOR_REMOTEADDRESSBLOCK, leAddressBlock, "Re-connection rejected, address is blocked",
                      {}, handle);
    bool loggedIn = false;
    switch (FDataServer.ReconnectServerSession(*this, handle, uniqueID, loggedIn)) {
    case TReconnectResult::NotFound:
        return RefuseLogin(VELQOR_REMOTECONNECT, leNoSession, "Re-connection rejected, session not found", {},
                           handle);
    case TReconnectResult::MaxConnections:
        return Refuse(VELQOR_REMOTEMAXCONNECT, leMaxConnect,
                      "Connection rejected, max user connections reached", {}, handle);
    case TReconnectResult::Accepted:
        break;
    }
    FCloseAfterSend = false;
    FLoggedIn = loggedIn;
    FClientUniqueID = uniqueID;
    BeginPack();
    Log(lcInformation, leReconnect, "Re-connection accepted");
}

void TServerThread::HandleLogin(TServerSession& Session) {
    TWireItemReader& request = Request();
    // A block enciphered with another key deciphers into no valid names: a
    // client with another encryption password gets the invalid login it
    // gets for a wrong password, with the same pause.
    TCredentials credentials;
    bool readable = true;
    try {
        credentials = UnpackCredentials(request, FDataServer.Engine().Hooks(), FCipher.get());
    } catch (const EVELQOREngineError&) {
        readable = false;
    }
    TConfiguration& config = FDataServer.Config();
    uint16_t refusal = 0;
    TLogEventType eventType = leNone;
    const char* text = nullptr;
    TServerConfigFields fields;
    config.GetServer(fields);
    if (fields.DenyNewLogins) {
        refusal = VELQOR_REMOTENOLOGIN;
        eventType = leLoginDenied;
        text = "Login denied";
    } else if (!readable || !config.LoginUser(credentials.UserName, credentials.Password)) {
        refusal = VELQOR_REMOTEINVLOGIN;
        eventType = leInvalidLogin;
        text = "Invalid login";
    } else if (!config.CheckUserMaxConnections(credentials.UserName)) {
        refusal = VELQOR_REMOTEMAXCONNECT;
        eventType = leMaxConnect;
        text = "Connection rejected, max user connections reached";
    }
    if (refusal != 0) return RefuseLogin(refusal, eventType, text, credentials.UserName);
    FDataServer.LoginServerSession(Session, credentials.UserName);
    FLoggedIn = true;
    BeginPack();
    Log(lcInformation, leLogin, "Login", credentials.UserName);
}

void TServerThread::HandleLogout() {
    FNoReply = true;
    const int32_t handle = SessionHandle();
    if (handle != 0) FDataServer.RemoveServerSession(handle, this);
    SetSessionHandle(0);
    FLoggedIn = false;
}

} // namespace velqor
