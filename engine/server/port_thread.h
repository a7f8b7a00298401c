#pragma once
// What the connections of the two ports share: a request goes to the
// session of the connection (connect, reconnect, ping and logout aside),
// the session lets go of the connection as it ends, a lost connection is
// taken up again by a reconnect, and a logout ends the session. Each port
// gives its session type, its texts and rules, and its own handlers.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/server/base_thread.h"

namespace velqor {

// The texts and rules by which the two ports' reconnections and logouts differ.
struct TPortRules {
    const char* ReconnectEncryptionRequired;
    // Nil: the port does not count its connections.
    const char* ReconnectMaxConnections;
    const char* ReconnectAddressBlocked;
    const char* ReconnectNoSession;
    const char* ReconnectMaxUserConnections;
    const char* ReconnectAccepted;
    // The connection closes after a logout.
    bool CloseAfterLogout;
};

template <class TSession> class TPortThread : public TBaseThread {
  public:
    TPortThread(TDatabaseServer& Server, std::shared_ptr<TDataSocket> Socket, const TPortRules& Rules)
        : TBaseThread(Server, std::move(Socket)), FRules(Rules) {}

  protected:
    void Reset() override;
    void HandleReconnect() override;
    void HandleLogout() override;
    // Serves every request but the connection's own on the session: the
    // login of a session without a user, the port's handlers for one with.
    void Dispatch(uint16_t RequestCode, bool Callback);

    // Whether a client must ask for encipherment, and whether its address may
    // use the port.
    virtual bool EncryptionRequired() const = 0;
    virtual bool AddressAdmitted() const = 0;
    virtual void HandleLogin(TSession& Session) = 0;
    // The requests of a logged-in session; false for a code without a handler.
    virtual bool HandleSessionRequest(TSession& Session, uint16_t RequestCode) = 0;

  private:
    const TPortRules& FRules;
};

class TServerSession;
class TAdminSession;
extern template class TPortThread<TServerSession>;
extern template class TPortThread<TAdminSession>;

} // namespace velqor
