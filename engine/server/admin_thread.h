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
#include <string>

#include "engine/server/port_thread.h"

namespace velqor {

// Whether Address is the loopback address of IPv4 or IPv6.
bool IsLoopbackAddress(const std::string& Address);

class TAdminThread final : public TPortThread<TAdminSession> {
  public:
    TAdminThread(TDatabaseServer& Server, std::shared_ptr<TDataSocket> Socket);

  protected:
    void HandleReceive(uint16_t RequestCode, bool Callback) override;

  private:
    void HandleConnect() override;
    bool EncryptionRequired() const override { return true; }
    // The loopback addresses and those the configuration admits.
    bool AddressAdmitted() const override;
    void HandleLogin(TAdminSession& Session) override;
    // The requests of a logged-in session (admin_thread_requests.cpp).
    bool HandleSessionRequest(TAdminSession& Session, uint16_t RequestCode) override;
    friend class TAdminPortRequests;
};

} // namespace velqor
