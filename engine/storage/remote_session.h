#pragma once
// The remote branch of a session and of its database objects: the
// connection to a database server and the requests a session in
// client/server mode sends instead of doing the work locally. The local
// objects call only this interface. The server library installs the real
// implementation in a client engine (TDataEngine::SetRemoteSessionFactory);
// an engine without one refuses every remote call with error 11280.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/procedure_parameters.h"

namespace velqor {

class IRemoteAdministration;
class TDataSession;

// What the trace callback is handed for each event of a connection.
enum TTraceEventType : uint8_t {
    teConnect = 0,
    teReconnect = 1,
    teDisconnect = 2,
    teRequest = 3,
    teReply = 4
};

struct TDataTraceRecord {
    double DateTime = 0;
    TTraceEventType EventType = teConnect;
    uint32_t ElapsedTime = 0; // milliseconds
    bool RemoteEncryption = false;
    uint8_t RemoteCompression = 0;
    std::string RemoteHost;
    std::string RemoteAddress;
    int32_t RemotePort = 0;
    std::string RemoteService;
    std::string RemoteUser;
    uint16_t RemoteRequestID = 0;
    std::string RemoteRequestName;
    int32_t RemoteRequestSize = 0;
    uint16_t RemoteReplyResultID = 0;
    std::string RemoteReplyResultName;
    int32_t RemoteReplySize = 0;
};

// The callbacks of a remote session, each with the client data it was set
// with. Login: true when a user name and password were given. Time-out:
// StayConnected true keeps waiting for the reply. Reconnect: Continue false
// gives up; StopAsking true gives up at once next time.
using pLoginCallback = bool (*)(void* ClientData, std::string& UserName, std::string& Password);
using pTimeoutCallback = void (*)(void* ClientData, bool& StayConnected);
using pSendReceiveCallback = void (*)(void* ClientData, int32_t NumBytes, uint16_t PercentDone);
using pTraceCallback = void (*)(void* ClientData, const TDataTraceRecord& TraceRecord);
using pReconnectCallback = void (*)(void* ClientData, bool& Continue, bool& StopAsking);
using pRemotePasswordCallback = bool (*)(void* ClientData);
using pProcedureProgressCallback = void (*)(void* ClientData, const std::string& Status, uint16_t PercentDone,
                                            bool& Abort);

class IRemoteSession {
  public:
    virtual ~IRemoteSession() = default;

    // The connection. Connect and Login raise the server's refusal; a login
    // that gets no user name and password ends in a silent abort.
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    virtual void Reconnect() = 0;
    virtual void HandleReconnect() = 0;
    virtual void CheckForConnection(bool Interactive) = 0;
    virtual void Login() = 0;
    virtual void Logout() = 0;
    // The ping follows the session's Ping and PingInterval.
    virtual void PingSettingsChanged() = 0;
    virtual void RemoveAllRemoteMemoryTables() = 0;
    // The host when set, else the address.
    virtual std::string GetRemoteLocation() const = 0;
    // "4.43 Build 1" from the server's connect reply.
    virtual std::string GetRemoteEngineVersion() const = 0;
    // The largest reply the session takes (256 MiB unless set).
    virtual void SetReplyLimit(int32_t Bytes) = 0;
    // The administration calls; nil when the engine has no remote
    // implementation.
    virtual IRemoteAdministration* Administration() { return nullptr; }

    virtual void SetLoginCallback(void* ClientData, pLoginCallback Callback) = 0;
    virtual void SetTimeoutCallback(void* ClientData, pTimeoutCallback Callback) = 0;
    virtual void SetSendCallback(void* ClientData, pSendReceiveCallback Callback) = 0;
    virtual void SetReceiveCallback(void* ClientData, pSendReceiveCallback Callback) = 0;
    virtual void SetTraceCallback(void* ClientData, pTraceCallback Callback) = 0;
    virtual void SetReconnectCallback(void* ClientData, pReconnectCallback Callback) = 0;
    virtual void SetPasswordCallback(void* ClientData, pRemotePasswordCallback Callback) = 0;
    virtual void SetProcedureProgressCallback(void* ClientData, pProcedureProgressCallback Callback) = 0;

    // The session's settings changed while logged in.
    virtual void SetSessionParams() = 0;

    virtual void AddPassword(const std::string& Value) = 0;
    virtual void DeletePassword(const std::string& Value) = 0;
    virtual void DeleteAllPasswords() = 0;

    // Opens a database on the server: its ID there and whether it is
    // read-only.
    virtual void OpenDataDirectory(const std::string& Name, bool KeepSharedTablesOpen, int32_t& RemoteID,
                                   bool& ReadOnly) = 0;
    virtual void CloseDataDirectory(int32_t RemoteID) = 0;
    virtual void ListTableNames(int32_t RemoteID, std::vector<std::string>& Names) = 0;
    virtual bool DataTableExists(int32_t RemoteID, const std::string& SearchTableName) = 0;
    // Transactions of a database on the server; an empty list starts a full
    // transaction.
    virtual void StartTransaction(int32_t RemoteID, const std::vector<std::string>& TablesList) = 0;
    virtual void CommitTransaction(int32_t RemoteID, bool ReleaseLocks, bool ForceFlush) = 0;
    virtual void RollbackTransaction(int32_t RemoteID) = 0;
    // Backups of a database on the server.
    virtual bool Backup(int32_t RemoteID, const std::string& BackupName, const std::string& BackupDescription,
                        uint8_t Compression, const std::vector<std::string>& BackupTables, bool SendProgress,
                        bool SendLog) = 0;
    virtual bool BackupInfo(int32_t RemoteID, const std::string& BackupName, std::string& BackupDescription,
                            double& BackupDateTime, std::vector<std::string>& BackupTables) = 0;
    virtual bool Restore(int32_t RemoteID, const std::string& BackupName,
                         const std::vector<std::string>& BackupTables, bool SendProgress, bool SendLog) = 0;
    // Runs a procedure of the server; Out holds what it gave.
    virtual void CallRemoteProcedure(const std::string& ProcedureName, const TProcedureParameters& In,
                                     TProcedureParameters& Out) = 0;
};

// Raises 11280 naming the session's server: what every remote branch of an
// engine without a remote implementation does.
[[noreturn]] void RaiseRemoteUnavailable(const TDataSession& Session);

// Makes the remote branch of a session of a client engine.
using TRemoteSessionFactory = std::unique_ptr<IRemoteSession> (*)(TDataSession& Owner);

// Makes the remote branch of a cursor of a client engine's session (the
// cursor layer's interface; the server library implements it).
class IRemoteCursor;
using TRemoteCursorFactory = std::unique_ptr<IRemoteCursor> (*)(TDataSession& Session);

// Makes the remote branch of a statement (the SQL layer's interface; the
// server library implements it).
class IRemoteStatement;
class TQueryStatement;
using TRemoteStatementFactory = std::unique_ptr<IRemoteStatement> (*)(TQueryStatement& Owner);

// The branch made by the engine's factory, or one that refuses when the
// engine has none.
std::unique_ptr<IRemoteSession> NewRemoteSession(TDataSession& Owner);

} // namespace velqor
