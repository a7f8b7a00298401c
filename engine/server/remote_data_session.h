#pragma once
// The client side of a remote session: the connection to a database server
// and its handshake, login and logout, reconnection, the keep-alive ping,
// sending and receiving with progress, time-out and trace reports, the
// answers to the server's password and procedure-progress callbacks, and the
// request lock that lets one remote request run at a time (re-entrant, so
// that a callback's handler may make requests of its own).
//
// Each operation builds its request into a message of its own and keeps it
// until the reply has come: a request is sent again after a reconnection
// only from that copy, and only when the server cannot have run it (the send
// failed before the whole message was out) or when running it twice changes
// nothing; otherwise the outcome is unknown and the caller gets 11276.
//
// Everything read from the server is bounded: a reply's size and its
// inflated body by the session's reply limit, every item by what its
// destination holds.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/remote_sessions.h"
#include "engine/server/wire_frame.h"
#include "engine/server/wire_transfer.h"
#include "engine/storage/engine_callbacks.h"
#include "engine/storage/remote_administration.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/wire_items.h"
#include "engine/support/thread_timer.h"

namespace velqor {

class TDataEngine;
class TDataSocket;

class TRemoteDataSession final : public IRemoteSession, public IRemoteAdministration {
  public:
    using TItems = std::function<void(TWireItemWriter&)>;
    // Serves a callback the server sent (its type; the reply's items follow
    // it); false when the caller does not know the type.
    using TCallbackHandler = std::function<bool(uint16_t CallbackType, TWireItemReader& Items)>;

    explicit TRemoteDataSession(TDataSession& Owner);
    ~TRemoteDataSession() override;

    // --- The connection ---
    void Connect() override;
    void Disconnect() override;
    void Reconnect() override;
    void HandleReconnect() override;
    void CheckForConnection(bool Interactive) override;
    void Login() override;
    void Logout() override;
    void PingSettingsChanged() override;
    void RemoveAllRemoteMemoryTables() override;
    std::string GetRemoteLocation() const override;
    std::string GetRemoteEngineVersion() const override;
    void SetReplyLimit(int32_t Bytes) override { FReplyLimit = Bytes; }
    IRemoteAdministration* Administration() override { return this; }

    void SetLoginCallback(void* ClientData, pLoginCallback Callback) override;
    void SetTimeoutCallback(void* ClientData, pTimeoutCallback Callback) override;
    void SetSendCallback(void* ClientData, pSendReceiveCallback Callback) override;
    void SetReceiveCallback(void* ClientData, pSendReceiveCallback Callback) override;
    void SetTraceCallback(void* ClientData, pTraceCallback Callback) override;
    void SetReconnectCallback(void* ClientData, pReconnectCallback Callback) override;
    void SetPasswordCallback(void* ClientData, pRemotePasswordCallback Callback) override;
    void SetProcedureProgressCallback(void* ClientData, pProcedureProgressCallback Callback) override;

    // --- The session's requests ---
    void SetSessionParams() override;
    void AddPassword(const std::string& Value) override;
    void DeletePassword(const std::string& Value) override;
    void DeleteAllPasswords() override;
    void OpenDataDirectory(const std::string& Name, bool KeepSharedTablesOpen, int32_t& RemoteID,
                           bool& ReadOnly) override;
    void CloseDataDirectory(int32_t RemoteID) override;
    void ListTableNames(int32_t RemoteID, std::vector<std::string>& Names) override;
    bool DataTableExists(int32_t RemoteID, const std::string& SearchTableName) override;
    void StartTransaction(int32_t RemoteID, const std::vector<std::string>& TablesList) override;
    void CommitTransaction(int32_t RemoteID, bool ReleaseLocks, bool ForceFlush) override;
    void RollbackTransaction(int32_t RemoteID) override;
    bool Backup(int32_t RemoteID, const std::string& BackupName, const std::string& BackupDescription,
                uint8_t Compression, const std::vector<std::string>& BackupTables, bool SendProgress,
                bool SendLog) override;
    bool BackupInfo(int32_t RemoteID, const std::string& BackupName, std::string& BackupDescription,
                    double& BackupDateTime, std::vector<std::string>& BackupTables) override;
    bool Restore(int32_t RemoteID, const std::string& BackupName,
                 const std::vector<std::string>& BackupTables, bool SendProgress, bool SendLog) override;
    // 1251: the inputs go out as a parameter block (11950 for values the
    // check refuses, before anything is sent); the outputs come back as one.
    void CallRemoteProcedure(const std::string& ProcedureName, const TProcedureParameters& In,
                             TProcedureParameters& Out) override;

    // --- The administration of the server (remote_data_session_admin.cpp) ---
    void GetRemoteUserNames(std::vector<std::string>& List) override;
    void GetRemoteUser(const std::string& UserName, std::string& Password, std::string& Description,
                       bool& IsAdministrator, uint16_t& MaxConnections) override;
    void AddRemoteUser(const std::string& UserName, const std::string& Password,
                       const std::string& Description, bool IsAdministrator,
                       uint16_t MaxConnections) override;
    void ModifyRemoteUser(const std::string& UserName, const std::string& Password,
                          const std::string& Description, bool IsAdministrator,
                          uint16_t MaxConnections) override;
    void ModifyRemoteUserPassword(const std::string& UserName, const std::string& Password) override;
    void DeleteRemoteUser(const std::string& UserName) override;
    void GetRemoteDatabaseNames(std::vector<std::string>& List) override;
    void GetRemoteDatabase(const std::string& DatabaseName, std::string& Description,
                           std::string& ServerPath) override;
    void AddRemoteDatabase(const std::string& DatabaseName, const std::string& Description,
                           const std::string& ServerPath, bool MustExist = false) override;
    void ModifyRemoteDatabase(const std::string& DatabaseName, const std::string& Description,
                              const std::string& ServerPath) override;
    void DeleteRemoteDatabase(const std::string& DatabaseName) override;
    void GetRemoteDatabaseUserNames(const std::string& DatabaseName, std::vector<std::string>& List) override;
    void GetRemoteDatabaseUser(const std::string& DatabaseName, const std::string& UserName,
                               int32_t& Rights) override;
    void AddRemoteDatabaseUser(const std::string& DatabaseName, const std::string& UserName,
                               int32_t Rights) override;
    void ModifyRemoteDatabaseUser(const std::string& DatabaseName, const std::string& UserName,
                                  int32_t Rights) override;
    void DeleteRemoteDatabaseUser(const std::string& DatabaseName, const std::string& UserName) override;
    void GetRemoteProcedureNames(std::vector<std::string>& List) override;
    void GetRemoteProcedure(const std::string& ProcedureName, std::string& Description) override;
    void AddRemoteProcedure(const std::string& ProcedureName, const std::string& Description) override;
    void ModifyRemoteProcedure(const std::string& ProcedureName, const std::string& Description) override;
    void DeleteRemoteProcedure(const std::string& ProcedureName) override;
    void GetRemoteProcedureUserNames(const std::string& ProcedureName,
                                     std::vector<std::string>& List) override;
    void GetRemoteProcedureUser(const std::string& ProcedureName, const std::string& UserName,
                                int32_t& Rights) override;
    void AddRemoteProcedureUser(const std::string& ProcedureName, const std::string& UserName,
                                int32_t Rights) override;
    void ModifyRemoteProcedureUser(const std::string& ProcedureName, const std::string& UserName,
                                   int32_t Rights) override;
    void DeleteRemoteProcedureUser(const std::string& ProcedureName, const std::string& UserName) override;
    void GetRemoteEventNames(std::vector<std::string>& List) override;
    void GetRemoteEvent(const std::string& EventName, TServerEventFields& Fields, double& LastRun) override;
    void AddRemoteEvent(const std::string& EventName, const TServerEventFields& Fields) override;
    void ModifyRemoteEvent(const std::string& EventName, const TServerEventFields& Fields) override;
    void DeleteRemoteEvent(const std::string& EventName) override;
    void GetRemoteConfig(TServerConfigFields& Fields) override;
    void ModifyRemoteConfig(const TServerConfigFields& Fields) override;
    int32_t GetRemoteLogCount() override;
    TDataLogRecord GetRemoteLogRecord(int32_t Number) override;
    void StartRemoteServer() override;
    void StopRemoteServer() override;
    int64_t GetRemoteUpTime() override;
    double GetRemoteMemoryUsage() override;
    std::string GetRemoteServerName() override;
    std::string GetRemoteServerDescription() override;
    std::string GetRemoteMainAddress() override;
    int32_t GetRemoteMainPort() override;
    int32_t GetRemoteMainThreadCacheSize() override;
    std::string GetRemoteAdminAddress() override;
    int32_t GetRemoteAdminPort() override;
    int32_t GetRemoteAdminThreadCacheSize() override;
    double GetRemoteDateTime() override;
    double GetRemoteUTCDateTime() override;
    int32_t GetRemoteSessionCount() override;
    int32_t GetRemoteConnectedSessionCount() override;
    bool GetRemoteSessionInfo(int32_t SessionNum, TDataServerSessionInfo& Info) override;
    bool DisconnectRemoteSession(int32_t SessionID) override;
    bool RemoveRemoteSession(int32_t SessionID) override;

    // --- The pattern of every remote operation ---
    // One operation under the request lock: the connection checked
    // (reconnecting when asked to), the request sent, callbacks served
    // (types 0 and 7 here, the rest by OnCallback), a server error raised,
    // then ReadReply reads the reply's items. MayRepeat false: the request
    // changes something on the server although its code is one that reads
    // (a read that locks), so a lost reply is never answered by sending it
    // again.
    void Call(uint16_t Code, const TItems& Items, const std::function<void(TWireItemReader&)>& ReadReply = {},
              const TCallbackHandler& OnCallback = {}, bool MayRepeat = true);
    // The same with the reply's items read into the struct TReply.
    template <class TReply>
    TReply Call(uint16_t Code, const TItems& Items, const TCallbackHandler& OnCallback = {},
                bool MayRepeat = true) {
        TReply reply;
        Call(
            Code, Items, [&](TWireItemReader& R) { reply = TReply::Unpack(R, PeerVersion()); }, OnCallback,
            MayRepeat);
        return reply;
    }
    // The items of a request struct, packed for the server's version.
    template <class TRequest> TItems Packed(TRequest Request) const {
        return [this, Request = std::move(Request)](TWireItemWriter& W) { Request.Pack(W, PeerVersion()); };
    }
    // The server's version, which decides the gated items.
    int64_t PeerVersion() const;

    // The request lock; re-entrant for the thread that holds it.
    void StartRemoteRequest() { FSessionLock.lock(); }
    void EndRemoteRequest();

    // A request framed into a message of its own, with its code: an
    // enciphered message's header no longer shows it.
    struct TRequestMessage {
        uint16_t Code = 0;
        std::vector<uint8_t> Bytes;
    };
    TRequestMessage BuildRequest(uint16_t Code, const TItems& Items) const;
    // Sends a message; a failure disconnects and raises 11276.
    void Send(const TRequestMessage& Message);
    // Receives until a reply that is not a callback of type 0 or 7 arrives;
    // returns its result code (11284 with CallbackType set for any other
    // callback). A broken connection disconnects and raises 11276; a time-out
    // asks the time-out callback.
    uint16_t Receive(uint16_t& CallbackType);
    // Send and Receive, with one reconnection when the request may be
    // repeated (see above).
    uint16_t SendReceive(const TRequestMessage& Message, uint16_t& CallbackType, bool MayRepeat = true);
    uint16_t GetResultCode() const { return FResultCode; }
    // The items of the last reply.
    TWireItemReader& Reply() { return FReply; }
    // Raises the server's error when the last reply carries one.
    void CheckForException();

    bool Pinging() const { return FPinging.load(); }

  private:
    TDataEngine& Engine() const;
    // Opens the socket to the server and traces the event.
    void OpenSocket(TTraceEventType EventType);
    void ConnectHandshake();
    void ReconnectHandshake();
    // Sends a message; false when the connection failed, Sent telling how
    // much went.
    bool SendRequest(const TRequestMessage& Message, size_t& Sent);
    TReceiveResult ReceiveReply();
    // Reads exactly Count bytes, each wait up to the time-out.
    bool ReceiveExactly(uint8_t* Buffer, size_t Count);
    // Answers a callback of type 0 or 7; false for any other type.
    bool AnswerCallback(uint16_t CallbackType);
    [[noreturn]] void UnpackException();
    // An administration operation (admin_operations.h): its request's
    // items out and its reply's in, both gated on the server's version.
    template <class TOperation> typename TOperation::Reply Ask(const typename TOperation::Request& Request);
    // Passes a backup's or restore's reports (types 4 and 5) to the database.
    TCallbackHandler BackupReports(int32_t RemoteID);
    // Disconnects and raises 11276, keeping the socket error number.
    [[noreturn]] void RaiseConnectionLost(int32_t SocketError = 0);
    [[noreturn]] void RaiseWithLocation(uint16_t Code, const std::string& UserName = {});
    bool GetLoginInfo(std::string& UserName, std::string& Password);
    void* Cipher() const;
    std::string ProcessText() const;
    void Report(bool Sending, int32_t Bytes, uint16_t Percent);
    void Trace(TTraceEventType EventType, uint32_t ElapsedMs, uint16_t Code = 0, int32_t Size = 0);

    // The ping.
    void StartPing();
    void StopPing();
    void PingTimerEvent();
    void PingThreadExecute();
    void SendPing();

    TDataSession& FDataSession;
    TWireFramer FFramer;
    std::recursive_mutex FSessionLock;
    std::unique_ptr<TDataSocket> FSocket;
    std::shared_ptr<void> FEncryptData;
    bool FInitializingConnection = false;
    bool FReconnectStopAsking = false;
    int32_t FReplyLimit = kWireDefaultLimit;

    // The reply being read.
    std::vector<uint8_t> FReceiveBuffer;
    TUnpackedMessage FUnpacked;
    TWireItemReader FReply{std::span<const uint8_t>()};
    uint16_t FResultCode = 0;

    TCallback<pLoginCallback> FLogin;
    TCallback<pTimeoutCallback> FTimeout;
    TCallback<pSendReceiveCallback> FSend;
    TCallback<pSendReceiveCallback> FReceive;
    TCallback<pTraceCallback> FTrace;
    TCallback<pReconnectCallback> FReconnect;
    TCallback<pRemotePasswordCallback> FPassword;
    TCallback<pProcedureProgressCallback> FProcedureProgress;

    TThreadTimer FPingTimer;
    std::thread FPingThread;
    std::mutex FPingSection;
    std::condition_variable FPingEvent;
    bool FPingSignalled = false;
    bool FPingTerminated = false;
    std::atomic<bool> FPinging{false};
};

} // namespace velqor
