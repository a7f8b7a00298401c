/*
 * Picks the object that carries out server administration for a session. A remote session gets the
 * one RemoteAdministration returns; any other gets a shared local object whose methods change
 * nothing and raise no error. Callers can therefore use one interface without asking first what
 * kind of session they hold, but must expect empty answers from a local one.
 */
#include "components/session_remote_administration.h"

#include "engine/storage/data_session.h"

namespace velqor {
namespace {

using TNames = std::vector<std::string>;

// Has no fields, so no call can influence a later one and a single object can serve every local
// session.
class TLocalSessionAdministration final : public IRemoteAdministration {
  public:
    // The list is emptied, not left alone, so names from an earlier call cannot pass for an
    // answer. The other name lists here do the same.
    void GetRemoteUserNames(TNames& List) override { List.clear(); }
    // The output arguments keep what the caller put in them, so they need a defined value before
    // the call. This holds for the other getters with reference arguments too, apart from the name
    // lists.
    void GetRemoteUser(const std::string&, std::string&, std::string&, bool&, uint16_t&) override {}
    // Returns normally, so the caller cannot tell from the call that nothing was added.
    void AddRemoteUser(const std::string&, const std::string&, const std::string&, bool, uint16_t) override {}
    void ModifyRemoteUser(const std::string&, const std::string&, const std::string&, bool,
                          uint16_t) override {}
    void ModifyRemoteUserPassword(const std::string&, const std::string&) override {}
    void DeleteRemoteUser(const std::string&) override {}

    void GetRemoteDatabaseNames(TNames& List) override { List.clear(); }
    void GetRemoteDatabase(const std::string&, std::string&, std::string&) override {}
    void AddRemoteDatabase(const std::string&, const std::string&, const std::string&, bool) override {}
    void ModifyRemoteDatabase(const std::string&, const std::string&, const std::string&) override {}
    void DeleteRemoteDatabase(const std::string&) override {}
    void GetRemoteDatabaseUserNames(const std::string&, TNames& List) override { List.clear(); }
    void GetRemoteDatabaseUser(const std::string&, const std::string&, int32_t&) override {}
    void AddRemoteDatabaseUser(const std::string&, const std::string&, int32_t) override {}
    void ModifyRemoteDatabaseUser(const std::string&, const std::string&, int32_t) override {}
    void DeleteRemoteDatabaseUser(const std::string&, const std::string&) override {}

    void GetRemoteProcedureNames(TNames& List) override { List.clear(); }
    void GetRemoteProcedure(const std::string&, std::string&) override {}
    void AddRemoteProcedure(const std::string&, const std::string&) override {}
    void ModifyRemoteProcedure(const std::string&, const std::string&) override {}
    void DeleteRemoteProcedure(const std::string&) override {}
    void GetRemoteProcedureUserNames(const std::string&, TNames& List) override { List.clear(); }
    void GetRemoteProcedureUser(const std::string&, const std::string&, int32_t&) override {}
    void AddRemoteProcedureUser(const std::string&, const std::string&, int32_t) override {}
    void ModifyRemoteProcedureUser(const std::string&, const std::string&, int32_t) override {}
    void DeleteRemoteProcedureUser(const std::string&, const std::string&) override {}

    void GetRemoteEventNames(TNames& List) override { List.clear(); }
    void GetRemoteEvent(const std::string&, TServerEventFields&, double&) override {}
    void AddRemoteEvent(const std::string&, const TServerEventFields&) override {}
    void ModifyRemoteEvent(const std::string&, const TServerEventFields&) override {}
    void DeleteRemoteEvent(const std::string&) override {}

    void GetRemoteConfig(TServerConfigFields&) override {}
    void ModifyRemoteConfig(const TServerConfigFields&) override {}
    // With a count of 0, a loop over the log ends before it asks for a record; GetRemoteLogRecord
    // still answers a default record for any index.
    int32_t GetRemoteLogCount() override { return 0; }
    TDataLogRecord GetRemoteLogRecord(int32_t) override { return TDataLogRecord{}; }

    void StartRemoteServer() override {}
    void StopRemoteServer() override {}
    int64_t GetRemoteUpTime() override { return 0; }
    double GetRemoteMemoryUsage() override { return 0; }
    std::string GetRemoteServerName() override { return {}; }
    std::string GetRemoteServerDescription() override { return {}; }
    std::string GetRemoteMainAddress() override { return {}; }
    int32_t GetRemoteMainPort() override { return 0; }
    int32_t GetRemoteMainThreadCacheSize() override { return 0; }
    std::string GetRemoteAdminAddress() override { return {}; }
    int32_t GetRemoteAdminPort() override { return 0; }
    int32_t GetRemoteAdminThreadCacheSize() override { return 0; }
    // Zero stands for no answer here; the local clock is not read.
    double GetRemoteDateTime() override { return 0; }
    double GetRemoteUTCDateTime() override { return 0; }

    int32_t GetRemoteSessionCount() override { return 0; }
    int32_t GetRemoteConnectedSessionCount() override { return 0; }
    // False is the sign that the info argument was not filled.
    bool GetRemoteSessionInfo(int32_t, TDataServerSessionInfo&) override { return false; }
    bool DisconnectRemoteSession(int32_t) override { return false; }
    bool RemoveRemoteSession(int32_t) override { return false; }
};

} // namespace

IRemoteAdministration& SessionRemoteAdministration(TDataSession& Session) {
    // Built on the first call and kept until the program ends, so the reference stays valid after
    // the session is gone.
    static TLocalSessionAdministration local;
    // The session is asked on each call, so a reference kept from earlier reflects what IsRemote
    // answered then.
    return Session.IsRemote() ? RemoteAdministration(Session) : local;
}

} // namespace velqor
