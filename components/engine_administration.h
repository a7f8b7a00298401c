/*
 * Declares the interface through which the components administer a server, with the structures it
 * exchanges and the factory that binds it to an engine. Users, databases, procedures and events
 * follow one pattern: list the names, read one entry by name, then add, modify or delete it.
 * Databases and procedures have a second level, the users authorized for them and their rights.
 * Reading calls fill references supplied by the caller, so a caller should give these a known
 * value beforehand.
 */
#pragma once
// The administration of a server engine, in the engine's own terms: rights
// as integers, a scheduled event's day of month and day of week counted
// from 1, the server's 416-byte log record. The engine instance checks that
// the engine is active and converts to and from the components' forms.
//
// It passes to the engine's server administration: on a server engine its
// server's, with the engine's errors; on any other engine every call
// changes nothing, leaves lists empty and outputs alone, with counts and
// times 0 and Boolean results false.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/support/calendar.h"

namespace velqor {

class TDataEngine;

using TLogRecord = std::array<uint8_t, 416>;

// A scheduled event of the server as the engine keeps it.
struct TEngineServerEvent {
    std::string Description;
    uint8_t RunType = 0; // 0 once, 1 hourly, 2 daily, 3 weekly, 4 monthly, 5 every n minutes
    TDateTime StartDate = 0;
    TDateTime EndDate = 0;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    uint16_t Interval = 0;
    // The index counts from 0 while DayOfWeek counts from 1: Saturday is Days[6] but DayOfWeek 7.
    std::array<bool, 7> Days{};    // Sunday first
    // With 31 it names the day itself; from 32 on it needs DayOfWeek to say which weekday is
    // meant.
    uint8_t DayOfMonth = 0;        // 1 to 31 a day, 32 to 36 an occurrence of DayOfWeek, 0 none
    uint8_t DayOfWeek = 0;         // 1 Sunday to 7 Saturday
    // Indexed from 0, so December is Months[11]. A fresh event has no month chosen.
    std::array<bool, 12> Months{}; // January first
    // Filled by GetServerEvent only; adding or modifying an event does not send it.
    TDateTime LastRun = 0;
};

// The part of the server's settings that the components show. The defaults are not the server's
// values: passing a fresh object to ModifyServerConfig would write false, zeros and empty lists
// over them, so fill it with GetServerConfig, change what is needed and pass it back.
struct TServerConfig {
    bool DenyLogins = false;
    uint16_t MaxConnections = 0;
    // The server holds this to a floor: 10 is stored as 60.
    uint16_t ConnectTimeout = 0;
    uint16_t DeadSessionInterval = 0;
    uint16_t DeadSessionExpires = 0;
    uint16_t MaxDeadSessions = 0;
    std::string TempDirectory;
    std::vector<std::string> AuthorizedAddresses;
    std::vector<std::string> BlockedAddresses;
};

// Describes one session of the server. GetServerSessionInfo sets every field when it answers true
// and none when it answers false.
struct TServerSessionInfo {
    // The identifier that DisconnectServerSession and RemoveServerSession take, as opposed to the
    // SessionNum used to ask for this structure.
    int32_t SessionID = 0;
    TDateTime CreatedOn = 0;
    TDateTime LastConnectedOn = 0;
    std::string UserName;
    std::string UserAddress;
    bool Encrypted = false;
    std::string LastUserAddress;
};

// The abstract side of the adapter, which lets the components use server administration without
// including the storage engine's header; here TDataEngine is only declared.
class IEngineAdministration {
  public:
    // Virtual because the factory returns a pointer to this base: destroying it must run the
    // destructor of the class behind it.
    virtual ~IEngineAdministration() = default;

    // Replaces the contents of List, it does not append to them.
    virtual void GetServerUserNames(std::vector<std::string>& List) = 0;
    virtual void GetServerUser(const std::string& UserName, std::string& UserPassword,
                               std::string& UserDescription, bool& IsAdministrator,
                               uint16_t& MaxConnections) = 0;
    virtual void AddServerUser(const std::string& UserName, const std::string& UserPassword,
                               const std::string& UserDescription, bool IsAdministrator,
                               uint16_t MaxConnections) = 0;
    virtual void ModifyServerUser(const std::string& UserName, const std::string& UserPassword,
                                  const std::string& UserDescription, bool IsAdministrator,
                                  uint16_t MaxConnections) = 0;
    // Changes the password alone, where ModifyServerUser needs the description, the administrator
    // flag and the connection limit as well.
    virtual void ModifyServerUserPassword(const std::string& UserName, const std::string& UserPassword) = 0;
    virtual void DeleteServerUser(const std::string& UserName) = 0;

    virtual void GetServerDatabaseNames(std::vector<std::string>& List) = 0;
    virtual void GetServerDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                                   std::string& ServerPath) = 0;
    virtual void AddServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                                   const std::string& ServerPath) = 0;
    virtual void ModifyServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                                      const std::string& ServerPath) = 0;
    virtual void DeleteServerDatabase(const std::string& DatabaseName) = 0;
    virtual void GetServerDatabaseUserNames(const std::string& DatabaseName,
                                            std::vector<std::string>& List) = 0;
    // The output is the only answer: there is no Boolean result, so on an engine that is not a
    // server UserRights merely keeps the value it had.
    virtual void GetServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                       int32_t& UserRights) = 0;
    virtual void AddServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                       int32_t RightsToAssign) = 0;
    virtual void ModifyServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                          int32_t RightsToAssign) = 0;
    virtual void DeleteServerDatabaseUser(const std::string& DatabaseName,
                                          const std::string& AuthorizedUser) = 0;

    virtual void GetServerProcedureNames(std::vector<std::string>& List) = 0;
    virtual void GetServerProcedure(const std::string& ProcedureName, std::string& ProcedureDescription) = 0;
    virtual void AddServerProcedure(const std::string& ProcedureName,
                                    const std::string& ProcedureDescription) = 0;
    virtual void ModifyServerProcedure(const std::string& ProcedureName,
                                       const std::string& ProcedureDescription) = 0;
    virtual void DeleteServerProcedure(const std::string& ProcedureName) = 0;
    virtual void GetServerProcedureUserNames(const std::string& ProcedureName,
                                             std::vector<std::string>& List) = 0;
    virtual void GetServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                        int32_t& UserRights) = 0;
    virtual void AddServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                        int32_t RightsToAssign) = 0;
    virtual void ModifyServerProcedureUser(const std::string& ProcedureName,
                                           const std::string& AuthorizedUser, int32_t RightsToAssign) = 0;
    virtual void DeleteServerProcedureUser(const std::string& ProcedureName,
                                           const std::string& AuthorizedUser) = 0;

    virtual void GetServerEventNames(std::vector<std::string>& List) = 0;
    // Event keeps its contents when the engine supplies none, so pass a fresh one to tell an
    // answer from leftovers.
    virtual void GetServerEvent(const std::string& EventName, TEngineServerEvent& Event) = 0;
    virtual void AddServerEvent(const std::string& EventName, const TEngineServerEvent& Event) = 0;
    virtual void ModifyServerEvent(const std::string& EventName, const TEngineServerEvent& Event) = 0;
    virtual void DeleteServerEvent(const std::string& EventName) = 0;

    virtual void GetServerConfig(TServerConfig& Config) = 0;
    // Settings that TServerConfig does not have keep their values on the server.
    virtual void ModifyServerConfig(const TServerConfig& Config) = 0;
    virtual int32_t GetServerLogCount() = 0;
    // Returns the record by value, so the caller's copy does not change with the server's log.
    virtual TLogRecord GetServerLogRecord(int32_t Number) = 0;

    virtual void StartAdminServer() = 0;
    virtual void StopAdminServer() = 0;
    virtual void StartMainServer() = 0;
    virtual void StopMainServer() = 0;

    virtual TDateTime GetServerUTCDateTime() = 0;
    virtual int64_t GetServerUpTime() = 0;
    virtual double GetServerMemoryUsage() = 0;
    virtual int32_t GetServerSessionCount() = 0;
    virtual int32_t GetServerConnectedSessionCount() = 0;
    // False leaves Info unchanged, so test the result before using it. A server without sessions
    // answers false for number 1.
    virtual bool GetServerSessionInfo(int32_t SessionNum, TServerSessionInfo& Info) = 0;
    virtual bool DisconnectServerSession(int32_t SessionID) = 0;
    virtual bool RemoveServerSession(int32_t SessionID) = 0;
};

// The administration of the engine.
std::unique_ptr<IEngineAdministration> NewEngineAdministration(TDataEngine& Engine);

} // namespace velqor
