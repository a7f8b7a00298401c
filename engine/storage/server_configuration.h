#pragma once
// The configuration of a database server as the engine administers it:
// users, databases, procedures, scheduled events and the server settings.
// The server library implements it; the engine reaches it through its server
// object and turns the false answers into engine errors.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velqor {

enum TEventRunType : uint8_t {
    ertOnce = 0,
    ertHourly = 1,
    ertDaily = 2,
    ertWeekly = 3,
    ertMonthly = 4,
    ertMinutes = 5,
};

using TConfigDays = std::array<bool, 7>;    // Sunday first
using TConfigMonths = std::array<bool, 12>; // January first

// The fields of a scheduled event that an administrator sets.
struct TServerEventFields {
    std::string Description;
    uint8_t RunType = ertOnce;
    double StartDate = 0, EndDate = 0, StartTime = 0, EndTime = 0;
    uint16_t Interval = 0;
    TConfigDays Days{};
    uint8_t DayOfMonth = 0;
    uint8_t DayOfWeek = 0;
    TConfigMonths Months{};
    bool operator==(const TServerEventFields&) const = default;
};

// What one main-port session may hold, and the in-memory tables of all
// sessions together (MiB). 0: no bound of its own.
struct TSessionBounds {
    uint16_t MaxCursors = 256;
    uint16_t MaxStatements = 32;
    uint16_t SessionMemoryMB = 32;
    uint16_t ServerMemoryMB = 256;
    bool operator==(const TSessionBounds&) const = default;
};

// The server settings.
struct TServerConfigFields {
    bool DenyNewLogins = false;
    uint16_t MaxConnect = 100;
    uint16_t ConnectTimeout = 300;
    uint16_t DeadInterval = 30;
    uint16_t DeadExpires = 43200;
    uint16_t MaxDead = 64;
    // Seconds a session keeps its locks and its open transactions once its
    // connection is gone; then they are rolled back and released, while the
    // session itself stays for a reconnect until DeadExpires.
    uint16_t DeadRelease = 20;
    // The longest, in seconds, a client's session waits for a transaction
    // lock, whatever lock retries and wait its client asked for.
    uint16_t MaxLockWait = 30;
    std::string TempDirectory;
    std::vector<std::string> AuthAddresses;
    std::vector<std::string> BlockAddresses;
    TSessionBounds Bounds;
    bool operator==(const TServerConfigFields&) const = default;
};

// Every operation answers false for what does not exist (or exists, when
// adding); lists are appended to in sorted order.
class IServerConfiguration {
  public:
    virtual ~IServerConfiguration() = default;

    virtual void GetUserList(std::vector<std::string>& List) const = 0;
    virtual bool GetUser(const std::string& UserName, std::string& UserPassword, std::string& UserDescription,
                         bool& IsAdministrator, uint16_t& MaxConnect) const = 0;
    virtual bool AddUser(const std::string& UserName, const std::string& UserPassword,
                         const std::string& UserDescription, bool IsAdministrator, uint16_t MaxConnect) = 0;
    virtual bool ModifyUser(const std::string& UserName, const std::string& UserPassword,
                            const std::string& UserDescription, bool IsAdministrator,
                            uint16_t MaxConnect) = 0;
    virtual bool ModifyUserPassword(const std::string& UserName, const std::string& UserPassword) = 0;
    virtual bool DeleteUser(const std::string& UserName) = 0;

    virtual void GetAllDatabaseList(std::vector<std::string>& List) const = 0;
    virtual bool GetDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                             std::string& DataPath) const = 0;
    virtual bool AddDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                             const std::string& DataPath, bool& DirectoryError) = 0;
    virtual bool ModifyDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                                const std::string& DataPath, bool& DirectoryError) = 0;
    virtual bool DeleteDatabase(const std::string& DatabaseName) = 0;
    virtual bool GetDatabaseUserList(const std::string& DatabaseName,
                                     std::vector<std::string>& List) const = 0;
    virtual bool GetDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                 int32_t& UserRights) const = 0;
    virtual bool AddDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                 int32_t RightsToAssign) = 0;
    virtual bool ModifyDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                    int32_t RightsToAssign) = 0;
    virtual bool DeleteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser) = 0;

    virtual void GetAllProcedureList(std::vector<std::string>& List) const = 0;
    virtual bool GetProcedure(const std::string& ProcedureName, std::string& ProcedureDescription) const = 0;
    virtual bool AddProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription) = 0;
    virtual bool ModifyProcedure(const std::string& ProcedureName,
                                 const std::string& ProcedureDescription) = 0;
    virtual bool DeleteProcedure(const std::string& ProcedureName) = 0;
    virtual bool GetProcedureUserList(const std::string& ProcedureName,
                                      std::vector<std::string>& List) const = 0;
    virtual bool GetProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                  int32_t& UserRights) const = 0;
    virtual bool AddProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                  int32_t RightsToAssign) = 0;
    virtual bool ModifyProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                     int32_t RightsToAssign) = 0;
    virtual bool DeleteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser) = 0;

    virtual void GetEventList(std::vector<std::string>& List) const = 0;
    virtual bool GetEvent(const std::string& EventName, TServerEventFields& Fields, double& EventLastRun,
                          bool& EventInProgress) const = 0;
    virtual bool AddEvent(const std::string& EventName, const TServerEventFields& Fields) = 0;
    virtual bool ModifyEvent(const std::string& EventName, const TServerEventFields& Fields) = 0;
    virtual bool DeleteEvent(const std::string& EventName) = 0;

    virtual void GetServer(TServerConfigFields& Fields) const = 0;
    virtual void ModifyServer(const TServerConfigFields& Fields) = 0;
};

} // namespace velqor
