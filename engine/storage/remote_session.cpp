#include "engine/storage/remote_session.h"

#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_administration.h"

namespace velqor {

namespace {

constexpr uint16_t kCannotConnect = 11280;

// Calls that would need a server raise 11280; ending a connection, the ping settings, the reply
// limit and the callback setters do nothing, so a session can be set up and closed without one.
// What the setters are given is dropped, not kept for later.
class TUnavailableRemoteSession : public IRemoteSession {
  public:
    explicit TUnavailableRemoteSession(TDataSession& Owner) : FDataSession(Owner) {}

    void Connect() override { Refuse(); }
    // Silent rather than refused, since no connection can exist here: raising would turn plain
    // cleanup into an error.
    void Disconnect() override {}
    void Reconnect() override { Refuse(); }
    void HandleReconnect() override { Refuse(); }
    void CheckForConnection(bool) override { Refuse(); }
    void Login() override { Refuse(); }
    void Logout() override {}
    void PingSettingsChanged() override {}
    void RemoveAllRemoteMemoryTables() override { Refuse(); }
    // The host wins when both are set; with neither, the result is empty.
    std::string GetRemoteLocation() const override {
        return FDataSession.Host().empty() ? FDataSession.Address() : FDataSession.Host();
    }
    std::string GetRemoteEngineVersion() const override { return {}; }
    void SetReplyLimit(int32_t) override {}
    void SetLoginCallback(void*, pLoginCallback) override {}
    void SetTimeoutCallback(void*, pTimeoutCallback) override {}
    void SetSendCallback(void*, pSendReceiveCallback) override {}
    void SetReceiveCallback(void*, pSendReceiveCallback) override {}
    void SetTraceCallback(void*, pTraceCallback) override {}
    void SetReconnectCallback(void*, pReconnectCallback) override {}
    void SetPasswordCallback(void*, pRemotePasswordCallback) override {}
    void SetProcedureProgressCallback(void*, pProcedureProgressCallback) override {}

    void SetSessionParams() override { Refuse(); }
    void AddPassword(const std::string&) override { Refuse(); }
    void DeletePassword(const std::string&) override { Refuse(); }
    void DeleteAllPasswords() override { Refuse(); }
    void OpenDataDirectory(const std::string&, bool, int32_t&, bool&) override { Refuse(); }
    void CloseDataDirectory(int32_t) override { Refuse(); }
    void ListTableNames(int32_t, std::vector<std::string>&) override { Refuse(); }
    // No return statement is needed in this and the other bool calls, because Refuse is declared
    // never to return. Output parameters stay as the caller passed them.
    bool DataTableExists(int32_t, const std::string&) override { Refuse(); }
    void StartTransaction(int32_t, const std::vector<std::string>&) override { Refuse(); }
    void CommitTransaction(int32_t, bool, bool) override { Refuse(); }
    void RollbackTransaction(int32_t) override { Refuse(); }
    bool Backup(int32_t, const std::string&, const std::string&, uint8_t, const std::vector<std::string>&,
                bool, bool) override {
        Refuse();
    }
    bool BackupInfo(int32_t, const std::string&, std::string&, double&, std::vector<std::string>&) override {
        Refuse();
    }
    bool Restore(int32_t, const std::string&, const std::vector<std::string>&, bool, bool) override {
        Refuse();
    }
    void CallRemoteProcedure(const std::string&, const TProcedureParameters&,
                             TProcedureParameters&) override {
        Refuse();
    }

  private:
    // The attribute is a promise: were RaiseRemoteUnavailable ever to return, the behaviour would
    // be undefined.
    [[noreturn]] void Refuse() const { RaiseRemoteUnavailable(FDataSession); }

    // Held by reference, so the owning session must outlive this object.
    TDataSession& FDataSession;
};

} // namespace

void RaiseRemoteUnavailable(const TDataSession& Session) {
    TErrorContext context;
    // The same choice as in GetRemoteLocation; change both together, or the error names another
    // server than the session reports.
    context.RemoteName = Session.Host().empty() ? Session.Address() : Session.Host();
    Session.DataEngine().RaiseError(kCannotConnect, context);
}

IRemoteAdministration& RemoteAdministration(TDataSession& Session) {
    IRemoteAdministration* administration = Session.Remote().Administration();
    if (administration == nullptr) RaiseRemoteUnavailable(Session);
    return *administration;
}

std::unique_ptr<IRemoteSession> NewRemoteSession(TDataSession& Owner) {
    if (const TRemoteSessionFactory factory = Owner.DataEngine().RemoteSessionFactory())
        return factory(Owner);
    return std::make_unique<TUnavailableRemoteSession>(Owner);
}

} // namespace velqor
