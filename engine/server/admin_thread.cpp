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

namespace {

constexpr TPortRules kAdminPortRules = {
    "Admin re-connection rejected, encrypted connection required",
    nullptr,
    "Admin re-connection rejected, address is blocked",
    "Admin re-connection rejected, session not found",
    "Admin re-connection rejected, max user connections reached",
    "Admin re-connection accepted",
    true,
};

} // namespace

TAdminThread::TAdminThread(TDatabaseServer& Server, std::shared_ptr<TDataSocket> Socket)
    : TPortThread(Server, std::move(Socket), kAdminPortRules) {}

bool TAdminThread::AddressAdmitted() const {
    return IsLoopbackAddress(ClientAddress()) || FDataServer.Config().CheckIPAddress(ClientAddress());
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

void TAdminThread::HandleConnect() {
    // Set before the first check, so that a refusal, or an exception from unpacking, closes the
    // connection once its reply is sent. It is cleared after ConnectAdminSession has returned, as
    // that call may still fail.
    FCloseAfterSend = true;
    UnpackConnectRequest();
    if (!PeerMajorVersionMatches(FClientVersion))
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
    // The session is held from ConnectAdminSession up to here; its handle has to be read for the
    // reply before it is given back.
    FDataServer.ReleaseSession(session);
}

void TAdminThread::HandleLogin(TAdminSession& Session) {
    TCredentials credentials;
    bool readable = true;
    try {
        credentials = UnpackCredentials(Request(), FDataServer.Engine().Hooks(), FCipher.get());
    } catch (const EVELQOREngineError&) {
        // Credentials that cannot be unpacked count as a failed login. The test of readable stands
        // first below, so LoginUser is not asked about them.
        readable = false;
    }
    TConfiguration& config = FDataServer.Config();
    // A wrong password and a user who may not administer get the same answer.
    if (!readable || !config.LoginUser(credentials.UserName, credentials.Password) ||
        !config.CheckForAdministrator(credentials.UserName))
        return RefuseLogin(VELQOR_REMOTEINVLOGIN, leInvalidLogin, "Invalid admin login",
                           credentials.UserName);
    // Asked after the password and the administrator flag, so that the connection limit is made
    // known just to a user who has passed both.
    if (!config.CheckUserMaxConnections(credentials.UserName))
        return RefuseLogin(VELQOR_REMOTEMAXCONNECT, leMaxConnect,
                           "Admin connection rejected, max user connections reached", credentials.UserName);
    FDataServer.LoginAdminSession(Session, credentials.UserName);
    FUserName = credentials.UserName;
    FLoggedIn = true;
    BeginPack();
    Log(lcInformation, leLogin, "Admin login", credentials.UserName);
}

} // namespace velqor
