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

constexpr TPortRules kMainPortRules = {
    "Re-connection rejected, encrypted connection required",
    "Re-connection rejected, max connections reached",
    "Re-connection rejected, address is blocked",
    "Re-connection rejected, session not found",
    "Connection rejected, max user connections reached",
    "Re-connection accepted",
    false,
};

} // namespace

TServerThread::TServerThread(TDatabaseServer& Server, std::shared_ptr<TDataSocket> Socket)
    : TPortThread(Server, std::move(Socket), kMainPortRules) {}

bool TServerThread::EncryptionRequired() const {
    return FDataServer.EncryptedOnly();
}

bool TServerThread::AddressAdmitted() const {
    return FDataServer.Config().CheckIPAddress(ClientAddress());
}

void TServerThread::HandleReceive(uint16_t RequestCode, bool Callback) {
    try {
        Dispatch(RequestCode, Callback);
    } catch (const std::exception& e) {
        SendException(e, FUserName);
    }
}

void TServerThread::HandleConnect() {
    FCloseAfterSend = true;
    UnpackConnectRequest();
    if (!PeerMajorVersionMatches(FClientVersion))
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
    if (!AddressAdmitted())
        return Refuse(VELQOR_REMOTEADDRESSBLOCK, leAddressBlock, "Connection rejected, address is blocked");
    // Kept open only once a session exists: a failure to make one (memory)
    // answers with its error and closes, as the administration port does.
    TServerSession& session = FDataServer.ConnectServerSession(*this);
    FCloseAfterSend = false;
    FClientUniqueID = session.FUserUniqueID;
    PackConnectReply(session.Handle());
    Log(lcInformation, leConnect, "Connection accepted");
    FDataServer.ReleaseSession(session);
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
    // The server's room is taken at the login, not at the connection: the
    // right password was given, so this is no guess to slow down.
    if (!FDataServer.LoginWithinMaxConnections(Session, credentials.UserName)) {
        config.DisconnectUser(credentials.UserName);
        return Refuse(VELQOR_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max connections reached",
                      credentials.UserName);
    }
    FLoggedIn = true;
    BeginPack();
    Log(lcInformation, leLogin, "Login", credentials.UserName);
}

} // namespace velqor
