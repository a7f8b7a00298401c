// The administration port's connection: dispatch and the connection requests.

#include "engine/server/admin_thread.h"

#include "engine/server/database_server.h"
#include "engine/server/server_session.h"
#include "engine/server/wire_credentials.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/engine_error.h"

namespace velqor {

bool IsLoopbackAddress(const std::string& Address) {
    return Address == "127.0.0.1" || Address == "::1" || Address == "::ffff:127.0.0.1";
}

bool TAdminThread::AddressAdmitted() const {
    return IsLoopbackAddress(ClientAddress()) || FDataServer.Config().CheckIPAddress(ClientAddress());
}

void TAdminThread::Reset() {
    TBaseThread::Reset();
    // As on the main port: the session lets go of this thread before it ends.
    for (int32_t handle = SessionHandle(); handle != 0; handle = SessionHandle()) {
        try {
            FDataServer.DisconnectAdminSession(handle, this);
            break;
        } catch (const EVELQOREngineError& e) {
            if (e.ErrorCode != 10243) throw;
        }
    }
    SetSessionHandle(0);
}

void TAdminThread::HandleReceive(uint16_t RequestCode, bool Callback) {
    try {
        Dispatch(RequestCode, Callback);
    } catch (const EVELQOREngineError& e) {
        // An error about a user names that user, not the administrator.
        const std::string& named = e.Context().UserName;
        SendException(e, named.empty() ? FUserName : named);
    } catch (const std::exception& e) {
        SendException(e, FUserName);
    }
}

void TAdminThread::Dispatch(uint16_t RequestCode, bool Callback) {
    if (HandleConnectionRequest(RequestCode)) return;
    TAdminSession* session = FDataServer.AcquireAdminSession(SessionHandle(), !Callback);
    ServeSessionRequest(
        session, RequestCode, Callback, [&] { HandleLogin(*session); },
        [&] { return HandleSessionRequest(RequestCode); });
}

void TAdminThread::HandleConnect() {
    FCloseAfterSend = true;
    UnpackConnectRequest();
    if (FClientVersion / 10000 != 4)
        return Refuse(VELQOR_REMOTEVERSION, leVersionMismatch,
                      "Admin connection rejected, incorrect client version");
    if (!FClientEncrypted)
        return Refuse(VELQOR_REMOTEENCRYPTREQ, leEncryptionMismatch,
                      "Admin connection rejected, encrypted connection required");
    if (!AddressAdmitted())
        return Refuse(VELQOR_REMOTEADDRESSBLOCK, leAddressBlock,
                      "Admin connection rejected, address is blocked");
    TAdminSession& session = FDataServer.ConnectAdminSession(*this);
    FCloseAfterSend = false;
    FClientUniqueID = session.FUserUniqueID;
    PackConnectReply(session.Handle());
    Log(lcInformation, leConnect, "Admin connection accepted");
    FDataServer.ReleaseSession(session);
}

void TAdminThread::HandleReconnect() {
    FCloseAfterSend = true;
    std::string uniqueID;
    const int32_t handle = UnpackReconnectRequest(uniqueID);
    if (!FClientEncrypted)
        return Refuse(VELQOR_REMOTEENCRYPTREQ, leEncryptionMismatch,
                      "Admin re-connection rejected, encrypted connection required", {}, handle);
    if (!AddressAdmitted())
        return Refuse(VELQOR_REMOTEADDRESSBLOCK, leAddressBlock,
                      "Admin re-connection rejected, address is blocked", {}, handle);
    switch (FDataServer.ReconnectAdminSession(*this, handle, uniqueID)) {
    case TReconnectResult::NotFound:
        return RefuseLogin(VELQOR_REMOTECONNECT, leNoSession,
                           "Admin re-connection rejected, session not found", {}, handle);
    case TReconnectResult::MaxConnections:
        return Refuse(VELQOR_REMOTEMAXCONNECT, leMaxConnect,
                      "Admin re-connection rejected, max user connections reached", {}, handle);
    case TReconnectResult::Accepted:
        break;
    }
    FCloseAfterSend = false;
    FClientUniqueID = uniqueID;
    TAdminSession* session = FDataServer.AcquireAdminSession(handle, false);
    FUserName = session != nullptr ? session->FUserName : std::string();
    FLoggedIn = !FUserName.empty();
    BeginPack();
    Log(lcInformation, leReconnect, "Admin re-connection accepted", FUserName);
}

void TAdminThread::HandleLogin(TAdminSession& Session) {
    TCredentials credentials;
    bool readable = true;
    try {
        credentials = UnpackCredentials(Request(), FDataServer.Engine().Hooks(), FCipher.get());
    } catch (const EVELQOREngineError&) {
        readable = false;
    }
    TConfiguration& config = FDataServer.Config();
    // A wrong password and a user who may not administer get the same answer.
    if (!readable || !config.LoginUser(credentials.UserName, credentials.Password) ||
        !config.CheckForAdministrator(credentials.UserName))
        return RefuseLogin(VELQOR_REMOTEINVLOGIN, leInvalidLogin, "Invalid admin login",
                           credentials.UserName);
    if (!config.CheckUserMaxConnections(credentials.UserName))
        return RefuseLogin(VELQOR_REMOTEMAXCONNECT, leMaxConnect,
                           "Admin connection rejected, max user connections reached", credentials.UserName);
    FDataServer.LoginAdminSession(Session, credentials.UserName);
    FUserName = credentials.UserName;
    FLoggedIn = true;
    BeginPack();
    Log(lcInformation, leLogin, "Admin login", credentials.UserName);
}

void TAdminThread::HandleLogout() {
    FNoReply = true;
    const int32_t handle = SessionHandle();
    if (handle != 0) FDataServer.RemoveAdminSession(handle, this);
    SetSessionHandle(0);
    FLoggedIn = false;
    FCloseAfterSend = true;
}

} // namespace velqor
