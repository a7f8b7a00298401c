#include "components/engine_administration.h"

namespace velqor {
namespace {

// An engine that is not a server: every operation is silent.
class TNoServerAdministration : public IEngineAdministration {
  public:
    void GetServerUserNames(std::vector<std::string>& List) override { List.clear(); }
    void GetServerUser(const std::string&, std::string&, std::string&, bool&, uint16_t&) override {}
    void AddServerUser(const std::string&, const std::string&, const std::string&, bool, uint16_t) override {}
    void ModifyServerUser(const std::string&, const std::string&, const std::string&, bool,
                          uint16_t) override {}
    void ModifyServerUserPassword(const std::string&, const std::string&) override {}
    void DeleteServerUser(const std::string&) override {}

    void GetServerDatabaseNames(std::vector<std::string>& List) override { List.clear(); }
    void GetServerDatabase(const std::string&, std::string&, std::string&) override {}
    void AddServerDatabase(const std::string&, const std::string&, const std::string&) override {}
    void ModifyServerDatabase(const std::string&, const std::string&, const std::string&) override {}
    void DeleteServerDatabase(const std::string&) override {}
    void GetServerDatabaseUserNames(const std::string&, std::vector<std::string>& List) override {
        List.clear();
    }
    void GetServerDatabaseUser(const std::string&, const std::string&, int32_t&) override {}
    void AddServerDatabaseUser(const std::string&, const std::string&, int32_t) override {}
    void ModifyServerDatabaseUser(const std::string&, const std::string&, int32_t) override {}
    void DeleteServerDatabaseUser(const std::string&, const std::string&) override {}

    void GetServerProcedureNames(std::vector<std::string>& List) override { List.clear(); }
    void GetServerProcedure(const std::string&, std::string&) override {}
    void AddServerProcedure(const std::string&, const std::string&) override {}
    void ModifyServerProcedure(const std::string&, const std::string&) override {}
    void DeleteServerProcedure(const std::string&) override {}
    void GetServerProcedureUserNames(const std::string&, std::vector<std::string>& List) override {
        List.clear();
    }
    void GetServerProcedureUser(const std::string&, const std::string&, int32_t&) override {}
    void AddServerProcedureUser(const std::string&, const std::string&, int32_t) override {}
    void ModifyServerProcedureUser(const std::string&, const std::string&, int32_t) override {}
    void DeleteServerProcedureUser(const std::string&, const std::string&) override {}

    void GetServerEventNames(std::vector<std::string>& List) override { List.clear(); }
    void GetServerEvent(const std::string&, TEngineServerEvent&) override {}
    void AddServerEvent(const std::string&, const TEngineServerEvent&) override {}
    void ModifyServerEvent(const std::string&, const TEngineServerEvent&) override {}
    void DeleteServerEvent(const std::string&) override {}

    void GetServerConfig(TServerConfig& Config) override {
        Config.AuthorizedAddresses.clear();
        Config.BlockedAddresses.clear();
    }
    void ModifyServerConfig(const TServerConfig&) override {}
    int32_t GetServerLogCount() override { return 0; }
    TLogRecord GetServerLogRecord(int32_t) override { return TLogRecord{}; }

    void StartAdminServer() override {}
    void StopAdminServer() override {}
    void StartMainServer() override {}
    void StopMainServer() override {}

    TDateTime GetServerUTCDateTime() override { return 0; }
    int64_t GetServerUpTime() override { return 0; }
    double GetServerMemoryUsage() override { return 0; }
    int32_t GetServerSessionCount() override { return 0; }
    int32_t GetServerConnectedSessionCount() override { return 0; }
    bool GetServerSessionInfo(int32_t, TServerSessionInfo&) override { return false; }
    bool DisconnectServerSession(int32_t) override { return false; }
    bool RemoveServerSession(int32_t) override { return false; }
};

} // namespace

std::unique_ptr<IEngineAdministration> NewEngineAdministration(TDataEngine&) {
    return std::make_unique<TNoServerAdministration>();
}

} // namespace velqor
