#pragma once
// The calls with which a remote session administers a database server:
// users, databases, procedures and their users' rights, scheduled events,
// the server's settings and log, its main listener and its sessions. Most
// are served only on the administration port, to an administrator; the
// lists of databases and procedures, the own rights, the server's name,
// description and clock also on the main port. A refusal of the server
// arrives as its engine error.
//
// Name lists are emptied before they are filled, except the address lists
// of GetRemoteConfig, which are appended to.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/data_server.h"
#include "engine/storage/server_configuration.h"
#include "engine/storage/server_notify_callbacks.h"

namespace velqor {

class TDataSession;

class IRemoteAdministration {
  public:
    virtual ~IRemoteAdministration() = default;

    // --- Users ---
    virtual void GetRemoteUserNames(std::vector<std::string>& List) = 0;
    // A server before 4.09 keeps no maximum: 100.
    virtual void GetRemoteUser(const std::string& UserName, std::string& Password, std::string& Description,
                               bool& IsAdministrator, uint16_t& MaxConnections) = 0;
    virtual void AddRemoteUser(const std::string& UserName, const std::string& Password,
                               const std::string& Description, bool IsAdministrator,
                               uint16_t MaxConnections) = 0;
    virtual void ModifyRemoteUser(const std::string& UserName, const std::string& Password,
                                  const std::string& Description, bool IsAdministrator,
                                  uint16_t MaxConnections) = 0;
    // The logged-in user's own password (main port).
    virtual void ModifyRemoteUserPassword(const std::string& UserName, const std::string& Password) = 0;
    virtual void DeleteRemoteUser(const std::string& UserName) = 0;

    // --- Databases and their users ---
    virtual void GetRemoteDatabaseNames(std::vector<std::string>& List) = 0;
    virtual void GetRemoteDatabase(const std::string& DatabaseName, std::string& Description,
                                   std::string& ServerPath) = 0;
    // MustExist: the server refuses a folder that does not exist (11293)
    // instead of creating it.
    virtual void AddRemoteDatabase(const std::string& DatabaseName, const std::string& Description,
                                   const std::string& ServerPath, bool MustExist = false) = 0;
    virtual void ModifyRemoteDatabase(const std::string& DatabaseName, const std::string& Description,
                                      const std::string& ServerPath) = 0;
    virtual void DeleteRemoteDatabase(const std::string& DatabaseName) = 0;
    virtual void GetRemoteDatabaseUserNames(const std::string& DatabaseName,
                                            std::vector<std::string>& List) = 0;
    virtual void GetRemoteDatabaseUser(const std::string& DatabaseName, const std::string& UserName,
                                       int32_t& Rights) = 0;
    virtual void AddRemoteDatabaseUser(const std::string& DatabaseName, const std::string& UserName,
                                       int32_t Rights) = 0;
    virtual void ModifyRemoteDatabaseUser(const std::string& DatabaseName, const std::string& UserName,
                                          int32_t Rights) = 0;
    virtual void DeleteRemoteDatabaseUser(const std::string& DatabaseName, const std::string& UserName) = 0;

    // --- Procedures and their users ---
    virtual void GetRemoteProcedureNames(std::vector<std::string>& List) = 0;
    virtual void GetRemoteProcedure(const std::string& ProcedureName, std::string& Description) = 0;
    virtual void AddRemoteProcedure(const std::string& ProcedureName, const std::string& Description) = 0;
    virtual void ModifyRemoteProcedure(const std::string& ProcedureName, const std::string& Description) = 0;
    virtual void DeleteRemoteProcedure(const std::string& ProcedureName) = 0;
    virtual void GetRemoteProcedureUserNames(const std::string& ProcedureName,
                                             std::vector<std::string>& List) = 0;
    virtual void GetRemoteProcedureUser(const std::string& ProcedureName, const std::string& UserName,
                                        int32_t& Rights) = 0;
    virtual void AddRemoteProcedureUser(const std::string& ProcedureName, const std::string& UserName,
                                        int32_t Rights) = 0;
    virtual void ModifyRemoteProcedureUser(const std::string& ProcedureName, const std::string& UserName,
                                           int32_t Rights) = 0;
    virtual void DeleteRemoteProcedureUser(const std::string& ProcedureName, const std::string& UserName) = 0;

    // --- Scheduled events ---
    virtual void GetRemoteEventNames(std::vector<std::string>& List) = 0;
    virtual void GetRemoteEvent(const std::string& EventName, TServerEventFields& Fields,
                                double& LastRun) = 0;
    virtual void AddRemoteEvent(const std::string& EventName, const TServerEventFields& Fields) = 0;
    virtual void ModifyRemoteEvent(const std::string& EventName, const TServerEventFields& Fields) = 0;
    virtual void DeleteRemoteEvent(const std::string& EventName) = 0;

    // --- Settings and log ---
    // The address lists of Fields are appended to.
    virtual void GetRemoteConfig(TServerConfigFields& Fields) = 0;
    virtual void ModifyRemoteConfig(const TServerConfigFields& Fields) = 0;
    virtual int32_t GetRemoteLogCount() = 0;
    virtual TDataLogRecord GetRemoteLogRecord(int32_t Number) = 0;

    // --- The server ---
    virtual void StartRemoteServer() = 0;
    virtual void StopRemoteServer() = 0;
    virtual int64_t GetRemoteUpTime() = 0;
    virtual double GetRemoteMemoryUsage() = 0;
    virtual std::string GetRemoteServerName() = 0;
    virtual std::string GetRemoteServerDescription() = 0;
    virtual std::string GetRemoteMainAddress() = 0;
    virtual int32_t GetRemoteMainPort() = 0;
    virtual int32_t GetRemoteMainThreadCacheSize() = 0;
    virtual std::string GetRemoteAdminAddress() = 0;
    virtual int32_t GetRemoteAdminPort() = 0;
    virtual int32_t GetRemoteAdminThreadCacheSize() = 0;
    virtual double GetRemoteDateTime() = 0;
    virtual double GetRemoteUTCDateTime() = 0;

    // --- The main port's sessions ---
    virtual int32_t GetRemoteSessionCount() = 0;
    virtual int32_t GetRemoteConnectedSessionCount() = 0;
    // SessionNum counts from 1; false past the last, Info left as it was.
    virtual bool GetRemoteSessionInfo(int32_t SessionNum, TDataServerSessionInfo& Info) = 0;
    virtual bool DisconnectRemoteSession(int32_t SessionID) = 0;
    virtual bool RemoveRemoteSession(int32_t SessionID) = 0;
};

// The administration calls of a remote session; 11280 naming its server when
// the engine has no remote implementation.
IRemoteAdministration& RemoteAdministration(TDataSession& Session);

} // namespace velqor
