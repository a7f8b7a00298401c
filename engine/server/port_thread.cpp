#include "engine/server/port_thread.h"

#include <type_traits>

#include "engine/server/database_server.h"
#include "engine/server/server_session.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

constexpr uint16_t kSessionBusy = 10243;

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

template <class TSession> constexpr bool kAdminPort = std::is_same_v<TSession, TAdminSession>;

} // namespace

template <class TSession> void TPortThread<TSession>::Reset() {
    TBaseThread::Reset();
    // The session must let go of this thread before the thread ends, or it
    // would keep pointing at it: so the wait for a session in use goes on
    // until the session is free or another connection has taken it over
    // (which clears this thread's handle).
    for (int32_t handle = SessionHandle(); handle != 0; handle = SessionHandle()) {
        try {
            if constexpr (kAdminPort<TSession>)
                FDataServer.DisconnectAdminSession(handle, this);
            else
                FDataServer.DisconnectServerSession(handle, this);
            break;
        } catch (const EVELQOREngineError& e) {
            if (e.ErrorCode != kSessionBusy) throw;
            Log(lcWarning, leDisconnect, "Waiting for a busy session to close its connection", FUserName,
                handle);
        }
    }
    SetSessionHandle(0);
}

template <class TSession> void TPortThread<TSession>::Dispatch(uint16_t RequestCode, bool Callback) {
    if (Callback && RefusedWhileCallbackWaits(RequestCode)) {
        SendInvalidRequest();
        return;
    }
    if (HandleConnectionRequest(RequestCode)) return;
    TSession* session;
    if constexpr (kAdminPort<TSession>)
        session = FDataServer.AcquireAdminSession(SessionHandle(), !Callback);
    else
        session = FDataServer.AcquireServerSession(SessionHandle(), !Callback);
    ServeSessionRequest(
        session, RequestCode, Callback, [&] { HandleLogin(*session); },
        [&] { return HandleSessionRequest(*session, RequestCode); });
}

template <class TSession> void TPortThread<TSession>::HandleReconnect() {
    FCloseAfterSend = true;
    std::string uniqueID;
    const int32_t handle = UnpackReconnectRequest(uniqueID);
    if (EncryptionRequired() && !FClientEncrypted)
        return Refuse(VELQOR_REMOTEENCRYPTREQ, leEncryptionMismatch, FRules.ReconnectEncryptionRequired, {},
                      handle);
    if (FRules.ReconnectMaxConnections != nullptr && !FDataServer.CheckMaxConnections())
        return Refuse(VELQOR_REMOTEMAXCONNECT, leMaxConnect, FRules.ReconnectMaxConnections, {}, handle);
    if (!AddressAdmitted())
        return Refuse(VELQOR_REMOTEADDRESSBLOCK, leAddressBlock, FRules.ReconnectAddressBlocked, {}, handle);
    std::string userName;
    switch (FDataServer.ReconnectSession(*this, kAdminPort<TSession>, handle, uniqueID, userName)) {
    case TReconnectResult::NotFound:
        return RefuseLogin(VELQOR_REMOTECONNECT, leNoSession, FRules.ReconnectNoSession, {}, handle);
    case TReconnectResult::MaxConnections:
        return Refuse(VELQOR_REMOTEMAXCONNECT, leMaxConnect, FRules.ReconnectMaxUserConnections, {}, handle);
    case TReconnectResult::Accepted:
        break;
    }
    FCloseAfterSend = false;
    FClientUniqueID = uniqueID;
    FUserName = userName;
    FLoggedIn = !userName.empty();
    BeginPack();
    Log(lcInformation, leReconnect, FRules.ReconnectAccepted, FUserName);
}

template <class TSession> void TPortThread<TSession>::HandleLogout() {
    FNoReply = true;
    const int32_t handle = SessionHandle();
    if (handle != 0) {
        if constexpr (kAdminPort<TSession>)
            FDataServer.RemoveAdminSession(handle, this);
        else
            FDataServer.RemoveServerSession(handle, this);
    }
    SetSessionHandle(0);
    FLoggedIn = false;
    if (FRules.CloseAfterLogout) FCloseAfterSend = true;
}

template class TPortThread<TServerSession>;
template class TPortThread<TAdminSession>;

} // namespace velqor
