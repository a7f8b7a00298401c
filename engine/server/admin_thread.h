#pragma once
// The administration port's connection: an administrator's client connects
// (always enciphered), logs in as a server user with the administrator flag
// and then manages the server's users, databases, procedures, events and
// settings, reads its log, starts and stops the main listener and inspects
// or ends the main port's sessions. Each request code has one handler;
// codes without one get 11308.
//
// The port's own rules: the loopback addresses are always admitted, so that
// a server whose address lists shut everyone out can still be mended from
// its own machine (password and encipherment are still required). Refused
// logins are paced and end the connection at the third as on the main
// port, and a user who may not administer is refused as a wrong password
// is, so that the port tells nobody whether a password was right.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/server/base_thread.h"

namespace velqor {

class TAdminSession;
class TDataEngine;

// Whether Address is the loopback address of IPv4 or IPv6.
bool IsLoopbackAddress(const std::string& Address);

class TAdminThread final : public TBaseThread {
  public:
    using TBaseThread::TBaseThread;

  protected:
    void Reset() override;
    void HandleReceive(uint16_t RequestCode, bool Callback) override;

  private:
    void Dispatch(uint16_t RequestCode, bool Callback);
    void HandleConnect() override;
    void HandleReconnect() override;
    void HandleLogin(TAdminSession& Session);
    void HandleLogout() override;
    // Whether the client's address may use this port.
    bool AddressAdmitted() const;

    // The requests of a logged-in session (admin_thread_requests.cpp);
    // false for a code without a handler. A change is logged once made.
    bool HandleSessionRequest(uint16_t RequestCode);
    bool ServeAdminRequest(uint16_t RequestCode);
    void HandleUserRequest(uint16_t RequestCode);
    void HandleDatabaseRequest(uint16_t RequestCode);
    void HandleProcedureRequest(uint16_t RequestCode);
    // What the requests on a user's rights to a database or to a procedure
    // differ in: their codes and the engine's calls.
    struct TUserRightsRequests {
        uint16_t AddCode;
        uint16_t ModifyCode;
        uint16_t DeleteCode;
        void (TDataEngine::*Add)(const std::string&, const std::string&, int32_t);
        void (TDataEngine::*Modify)(const std::string&, const std::string&, int32_t);
        void (TDataEngine::*Delete)(const std::string&, const std::string&);
        void (TDataEngine::*Get)(const std::string&, const std::string&, int32_t&);
    };
    // Adds, modifies, deletes or (any other code) gets a user's rights to
    // Object; RaiseBlankUser refuses an added user without a name.
    void HandleUserRightsRequest(uint16_t RequestCode, const std::string& Object,
                                 const TUserRightsRequests& Requests,
                                 const std::function<void(const std::string&)>& RaiseBlankUser);
    void HandleEventRequest(uint16_t RequestCode);
    void HandleModifyConfig();
    void HandleGetConfig();
    void HandleGetLogRecord();
    void HandleGetSessionInfo();
};

} // namespace velqor
