/*
 * Implements the administration interface as a thin adapter over the engine. Most calls pass their
 * arguments straight on, and errors the engine raises travel back to the caller untouched. Only
 * events, the configuration and session details are converted, because the components keep them in
 * structures of their own. Events go through FieldsOf and EventOf, while the configuration is
 * copied field by field, and written back over a fresh copy of the engine's. The adapter's only
 * state is a reference to the engine.
 */
#include "components/engine_administration.h"

#include "engine/storage/data_engine.h"

namespace velqor {
namespace {

// The engine's own administration, in the components' forms. An engine that
// is not a server answers silently, with its lists empty.
class TEngineAdministration final : public IEngineAdministration {
  public:
    // Keeps a reference and takes no ownership, so the engine must live longer than this object.
    explicit TEngineAdministration(TDataEngine& Engine) : FEngine(Engine) {}

    // The engine fills the caller's list itself; names already in it do not survive, as a list
    // holding "stale" comes back with the server's users alone.
    void GetServerUserNames(std::vector<std::string>& List) override { FEngine.GetServerUserNames(List); }
    // The output parameters go by reference straight to the engine, so whatever it leaves
    // unwritten keeps the caller's value.
    void GetServerUser(const std::string& UserName, std::string& UserPassword, std::string& UserDescription,
                       bool& IsAdministrator, uint16_t& MaxConnections) override {
        FEngine.GetServerUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
    }
    void AddServerUser(const std::string& UserName, const std::string& UserPassword,
                       const std::string& UserDescription, bool IsAdministrator,
                       uint16_t MaxConnections) override {
        FEngine.AddServerUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
    }
    // Takes the whole set of values, not just the changed ones: a caller that wants to alter one
    // of them reads the others with GetServerUser first.
    void ModifyServerUser(const std::string& UserName, const std::string& UserPassword,
                          const std::string& UserDescription, bool IsAdministrator,
                          uint16_t MaxConnections) override {
        FEngine.ModifyServerUser(UserName, UserPassword, UserDescription, IsAdministrator, MaxConnections);
    }
    void ModifyServerUserPassword(const std::string& UserName, const std::string& UserPassword) override {
        FEngine.ModifyServerUserPassword(UserName, UserPassword);
    }
    // Deleting a name the server does not know is an error, not a quiet success: the engine's
    // error 11291 passes through to the caller.
    void DeleteServerUser(const std::string& UserName) override { FEngine.DeleteServerUser(UserName); }

    void GetServerDatabaseNames(std::vector<std::string>& List) override {
        FEngine.GetServerDatabaseNames(List);
    }
    void GetServerDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                           std::string& ServerPath) override {
        FEngine.GetServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
    }
    void AddServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                           const std::string& ServerPath) override {
        FEngine.AddServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
    }
    void ModifyServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                              const std::string& ServerPath) override {
        FEngine.ModifyServerDatabase(DatabaseName, DatabaseDescription, ServerPath);
    }
    void DeleteServerDatabase(const std::string& DatabaseName) override {
        FEngine.DeleteServerDatabase(DatabaseName);
    }
    void GetServerDatabaseUserNames(const std::string& DatabaseName,
                                    std::vector<std::string>& List) override {
        FEngine.GetServerDatabaseUserNames(DatabaseName, List);
    }
    // The rights stay the engine's plain integer here; nothing in this adapter interprets or
    // checks them, on reading or on writing.
    void GetServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                               int32_t& UserRights) override {
        FEngine.GetServerDatabaseUser(DatabaseName, AuthorizedUser, UserRights);
    }
    void AddServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                               int32_t RightsToAssign) override {
        FEngine.AddServerDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign);
    }
    void ModifyServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                  int32_t RightsToAssign) override {
        FEngine.ModifyServerDatabaseUser(DatabaseName, AuthorizedUser, RightsToAssign);
    }
    void DeleteServerDatabaseUser(const std::string& DatabaseName,
                                  const std::string& AuthorizedUser) override {
        FEngine.DeleteServerDatabaseUser(DatabaseName, AuthorizedUser);
    }

    void GetServerProcedureNames(std::vector<std::string>& List) override {
        FEngine.GetServerProcedureNames(List);
    }
    void GetServerProcedure(const std::string& ProcedureName, std::string& ProcedureDescription) override {
        FEngine.GetServerProcedure(ProcedureName, ProcedureDescription);
    }
    void AddServerProcedure(const std::string& ProcedureName,
                            const std::string& ProcedureDescription) override {
        FEngine.AddServerProcedure(ProcedureName, ProcedureDescription);
    }
    void ModifyServerProcedure(const std::string& ProcedureName,
                               const std::string& ProcedureDescription) override {
        FEngine.ModifyServerProcedure(ProcedureName, ProcedureDescription);
    }
    void DeleteServerProcedure(const std::string& ProcedureName) override {
        FEngine.DeleteServerProcedure(ProcedureName);
    }
    void GetServerProcedureUserNames(const std::string& ProcedureName,
                                     std::vector<std::string>& List) override {
        FEngine.GetServerProcedureUserNames(ProcedureName, List);
    }
    void GetServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                int32_t& UserRights) override {
        FEngine.GetServerProcedureUser(ProcedureName, AuthorizedUser, UserRights);
    }
    void AddServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                int32_t RightsToAssign) override {
        FEngine.AddServerProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign);
    }
    void ModifyServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                   int32_t RightsToAssign) override {
        FEngine.ModifyServerProcedureUser(ProcedureName, AuthorizedUser, RightsToAssign);
    }
    void DeleteServerProcedureUser(const std::string& ProcedureName,
                                   const std::string& AuthorizedUser) override {
        FEngine.DeleteServerProcedureUser(ProcedureName, AuthorizedUser);
    }

    void GetServerEventNames(std::vector<std::string>& List) override { FEngine.GetServerEventNames(List); }
    // Event is both input and output. Its present contents seed the engine's form, so a call that
    // writes nothing gives the caller back the same values instead of cleared ones.
    void GetServerEvent(const std::string& EventName, TEngineServerEvent& Event) override {
        TServerEventFields fields = FieldsOf(Event);
        // The last run travels apart from the other fields, since the engine's form as used here
        // does not carry it; it too starts from the caller's value.
        double lastRun = Event.LastRun;
        FEngine.GetServerEvent(EventName, fields, lastRun);
        // Reached only when the engine has not raised, so an error leaves the caller's event as it
        // was.
        Event = EventOf(fields, lastRun);
    }
    // Only what FieldsOf copies is sent: a LastRun set in Event is dropped without notice. The
    // same holds for ModifyServerEvent.
    void AddServerEvent(const std::string& EventName, const TEngineServerEvent& Event) override {
        FEngine.AddServerEvent(EventName, FieldsOf(Event));
    }
    void ModifyServerEvent(const std::string& EventName, const TEngineServerEvent& Event) override {
        FEngine.ModifyServerEvent(EventName, FieldsOf(Event));
    }
    void DeleteServerEvent(const std::string& EventName) override { FEngine.DeleteServerEvent(EventName); }

    void GetServerConfig(TServerConfig& Config) override {
        // The lists are emptied before the server check, so that an engine that is not a server
        // gives empty lists rather than the caller's old addresses. The scalar settings are not
        // reset and keep the caller's values in that case.
        Config.AuthorizedAddresses.clear();
        Config.BlockedAddresses.clear();
        // Without this return the default values of a fresh TServerConfigFields could be copied
        // over the caller's settings.
        if (!FEngine.IsServer()) return;
        TServerConfigFields fields;
        FEngine.GetServerConfig(fields);
        Config.DenyLogins = fields.DenyNewLogins;
        Config.MaxConnections = fields.MaxConnect;
        Config.ConnectTimeout = fields.ConnectTimeout;
        Config.DeadSessionInterval = fields.DeadInterval;
        Config.DeadSessionExpires = fields.DeadExpires;
        Config.MaxDeadSessions = fields.MaxDead;
        Config.TempDirectory = fields.TempDirectory;
        Config.AuthorizedAddresses = fields.AuthAddresses;
        Config.BlockedAddresses = fields.BlockAddresses;
    }
    void ModifyServerConfig(const TServerConfig& Config) override {
        // The settings the components do not show stay as they are.
        TServerConfigFields fields;
        // Must come before the assignments: it brings in the settings that TServerConfig lacks.
        // With DeadRelease at 5 on the server, a change made here writes 5 back; starting from a
        // default structure would overwrite it. The read and the write are two separate calls, so
        // a change made by someone else between them is replaced by the values read here.
        FEngine.GetServerConfig(fields);
        fields.DenyNewLogins = Config.DenyLogins;
        fields.MaxConnect = Config.MaxConnections;
        fields.ConnectTimeout = Config.ConnectTimeout;
        fields.DeadInterval = Config.DeadSessionInterval;
        fields.DeadExpires = Config.DeadSessionExpires;
        fields.MaxDead = Config.MaxDeadSessions;
        fields.TempDirectory = Config.TempDirectory;
        // The lists replace the server's lists whole, they are not merged. To add one address, the
        // caller first reads the configuration and appends to what it got.
        fields.AuthAddresses = Config.AuthorizedAddresses;
        fields.BlockAddresses = Config.BlockedAddresses;
        // The engine may adjust what it is given: a ConnectTimeout of 10 is stored as 60. A caller
        // that needs the values in force reads them again.
        FEngine.ModifyServerConfig(fields);
    }
    int32_t GetServerLogCount() override { return FEngine.GetServerLogCount(); }
    // Number is passed on as it is, without a check against GetServerLogCount or a shift of its
    // base, and the record comes back as raw bytes.
    TLogRecord GetServerLogRecord(int32_t Number) override { return FEngine.GetServerLogRecord(Number); }

    // The administration server and the main server are started and stopped by separate calls; the
    // adapter ties no order between them and keeps no note of which one runs.
    void StartAdminServer() override { FEngine.StartAdminServer(); }
    void StopAdminServer() override { FEngine.StopAdminServer(); }
    void StartMainServer() override { FEngine.StartMainServer(); }
    void StopMainServer() override { FEngine.StopMainServer(); }

    TDateTime GetServerUTCDateTime() override { return FEngine.GetServerUTCDateTime(); }
    int64_t GetServerUpTime() override { return FEngine.GetServerUpTime(); }
    double GetServerMemoryUsage() override { return FEngine.GetServerMemoryUsage(); }
    int32_t GetServerSessionCount() override { return FEngine.GetServerSessionCount(); }
    int32_t GetServerConnectedSessionCount() override { return FEngine.GetServerConnectedSessionCount(); }
    // Copies the engine's session details into the components' structure, whose field names differ
    // in places, such as SessionUserName to UserName.
    bool GetServerSessionInfo(int32_t SessionNum, TServerSessionInfo& Info) override {
        TDataServerSessionInfo info;
        // Leaves before the first assignment, so Info is untouched when the answer is false.
        if (!FEngine.GetServerSessionInfo(SessionNum, info)) return false;
        Info.SessionID = info.SessionID;
        Info.CreatedOn = info.CreatedOn;
        Info.LastConnectedOn = info.LastConnectedOn;
        Info.UserName = info.SessionUserName;
        Info.UserAddress = info.SessionUserAddress;
        Info.Encrypted = info.IsEncryptedSession;
        Info.LastUserAddress = info.LastUserAddress;
        return true;
    }
    // False means the engine did not disconnect a session, as for the unknown number 12345; it is
    // an answer, not an error.
    bool DisconnectServerSession(int32_t SessionID) override {
        return FEngine.DisconnectServerSession(SessionID);
    }
    bool RemoveServerSession(int32_t SessionID) override { return FEngine.RemoveServerSession(SessionID); }

  private:
    // The counterpart of EventOf: a field added to the event must be added to both, or it is lost
    // on one of the two ways. Values are copied without a check of their ranges.
    static TServerEventFields FieldsOf(const TEngineServerEvent& Event) {
        TServerEventFields fields;
        fields.Description = Event.Description;
        fields.RunType = Event.RunType;
        fields.StartDate = Event.StartDate;
        fields.EndDate = Event.EndDate;
        fields.StartTime = Event.StartTime;
        fields.EndTime = Event.EndTime;
        fields.Interval = Event.Interval;
        fields.Days = Event.Days;
        fields.DayOfMonth = Event.DayOfMonth;
        fields.DayOfWeek = Event.DayOfWeek;
        fields.Months = Event.Months;
        return fields;
    }
    // Builds a new event instead of filling one, so each field has to be assigned here; one left
    // out would come back as its default and wipe the value the caller passed to GetServerEvent.
    static TEngineServerEvent EventOf(const TServerEventFields& Fields, double LastRun) {
        TEngineServerEvent event;
        event.Description = Fields.Description;
        event.RunType = Fields.RunType;
        event.StartDate = Fields.StartDate;
        event.EndDate = Fields.EndDate;
        event.StartTime = Fields.StartTime;
        event.EndTime = Fields.EndTime;
        event.Interval = Fields.Interval;
        event.Days = Fields.Days;
        event.DayOfMonth = Fields.DayOfMonth;
        event.DayOfWeek = Fields.DayOfWeek;
        event.Months = Fields.Months;
        event.LastRun = LastRun;
        return event;
    }

    // Not owned. Each call reaches the engine anew and nothing is cached, so an answer reflects
    // the engine at the time of the call.
    TDataEngine& FEngine;
};

} // namespace

// The one way to get an adapter, since its class is local to this source. The caller owns the
// result and must let go of it before the engine is destroyed.
std::unique_ptr<IEngineAdministration> NewEngineAdministration(TDataEngine& Engine) {
    return std::make_unique<TEngineAdministration>(Engine);
}

} // namespace velqor
