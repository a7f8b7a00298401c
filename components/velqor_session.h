#pragma once
// The session component: one engine session (TDataSession) with its
// settings, the database components bound to it and its table passwords.
//
// Starting a session starts the engine and, first, the default session;
// the engine session then gets the component's settings. The lock,
// progress and flush settings pass to a running session at once; the
// connection settings change only while it is inactive. A remote session
// reaches its server through the engine session's remote side: starting it
// connects and logs in, stopping it logs out. The remote side is made by
// the factory of the engine the instance wraps, which the process installs
// (this library does not link the server's); without it a remote start
// fails with 11280.
//
// The session made first in the process (GlobalSession, "Default") is the
// default one: a database or dataset with an empty session name uses it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/data/component.h"

namespace velqor {

class IRemoteAdministration;
class TDataSession;
class TVELQORDatabase;
struct TDataTraceRecord;

enum TLockProtocol : uint8_t { lpPessimistic, lpOptimistic };
enum TSessionType : uint8_t { stLocal, stRemote };

class TVELQORSession;
using TSessionNotifyEvent = std::function<void(TVELQORSession* Sender)>;
using TPasswordEvent = std::function<void(TVELQORSession* Sender, bool& Continue)>;
// The events of a remote session's connection.
using TLoginEvent =
    std::function<void(TVELQORSession* Sender, std::string& UserName, std::string& Password, bool& Continue)>;
using TTimeoutEvent = std::function<void(TVELQORSession* Sender, bool& StayConnected)>;
using TSendReceiveProgressEvent =
    std::function<void(TVELQORSession* Sender, int32_t NumBytes, uint16_t PercentDone)>;
using TTraceEvent = std::function<void(TVELQORSession* Sender, const TDataTraceRecord& TraceRecord)>;
using TReconnectEvent = std::function<void(TVELQORSession* Sender, bool& Continue, bool& StopAsking)>;
using TProcedureProgressEvent =
    std::function<void(TVELQORSession* Sender, const std::string& Status, uint16_t PercentDone, bool& Abort)>;

class TVELQORSession : public TComponent {
  public:
    // Another session of the owner with AutoSessionName raises "This
    // auto-session already exists".
    explicit TVELQORSession(TComponent* AOwner = nullptr);
    ~TVELQORSession() override;

    static std::string EngineVersion();

    bool Active() const { return FHandle != nullptr; }
    void SetActive(bool Value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    // The engine session; reading it starts an inactive session.
    TDataSession* Handle();
    // Whether the session wraps an engine session the engine made itself.
    bool AcquiredHandle() const { return FAcquiredHandle; }
    // Wraps an engine session the engine made: its settings become this
    // session's; stopping only unlinks it.
    void AcquireHandle(TDataSession& Session);

    // Set by the engine instance for the first session it registers.
    bool Default() const { return FDefault; }
    void SetDefault(bool Value) { FDefault = Value; }

    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::string& Value);
    // The name made from the component's Name and a session number:
    // "Session1_1" for Session1 with number 0. Only session of its owner.
    bool AutoSessionName() const { return FAutoSessionName; }
    void SetAutoSessionName(bool Value);
    int32_t SessionNumber() const { return FSessionNumber; }

    bool KeepConnections() const { return FKeepConnections; }
    void SetKeepConnections(bool Value) { FKeepConnections = Value; }

    // Handed to a running engine session at once.
    const std::string& PrivateDir() const { return FPrivateDir; }
    void SetPrivateDir(const std::string& Value);
    // A value above 100 is ignored.
    uint16_t ProgressSteps() const { return FProgressSteps; }
    void SetProgressSteps(uint16_t Value);
    bool ForceBufferFlush() const { return FForceBufferFlush; }
    void SetForceBufferFlush(bool Value);
    bool StrictChangeDetection() const { return FStrictChangeDetection; }
    void SetStrictChangeDetection(bool Value);
    uint8_t LockRetryCount() const { return FLockRetryCount; }
    void SetLockRetryCount(uint8_t Value);
    uint16_t LockWaitTime() const { return FLockWaitTime; }
    void SetLockWaitTime(uint16_t Value);
    TLockProtocol LockProtocol() const { return FLockProtocol; }
    void SetLockProtocol(TLockProtocol Value);
    uint8_t RemoteCompression() const { return FRemoteCompression; }
    void SetRemoteCompression(uint8_t Value);
    bool RemoteTrace() const { return FRemoteTrace; }
    void SetRemoteTrace(bool Value);
    // At least 60 seconds.
    uint16_t RemoteTimeout() const { return FRemoteTimeout; }
    void SetRemoteTimeout(uint16_t Value);
    bool RemotePing() const { return FRemotePing; }
    void SetRemotePing(bool Value);
    // At least 30 seconds.
    uint16_t RemotePingInterval() const { return FRemotePingInterval; }
    void SetRemotePingInterval(uint16_t Value);

    // Changed only while inactive.
    TSessionType SessionType() const { return FSessionType; }
    void SetSessionType(TSessionType Value);
    bool RemoteEncryption() const { return FRemoteEncryption; }
    void SetRemoteEncryption(bool Value);
    const std::string& RemoteEncryptionPassword() const { return FRemoteEncryptionPassword; }
    void SetRemoteEncryptionPassword(const std::string& Value);
    const std::string& RemoteHost() const { return FRemoteHost; }
    void SetRemoteHost(const std::string& Value);
    const std::string& RemoteAddress() const { return FRemoteAddress; }
    void SetRemoteAddress(const std::string& Value);
    int32_t RemotePort() const { return FRemotePort; }
    void SetRemotePort(int32_t Value);
    const std::string& RemoteService() const { return FRemoteService; }
    void SetRemoteService(const std::string& Value);
    const std::string& RemoteUser() const { return FRemoteUser; }
    void SetRemoteUser(const std::string& Value);
    const std::string& RemotePassword() const { return FRemotePassword; }
    void SetRemotePassword(const std::string& Value);

    TSessionNotifyEvent OnStartup;
    TSessionNotifyEvent OnShutdown;
    TPasswordEvent OnPassword;
    // A remote session's connection. Without OnRemoteLogin a login that
    // lacks its user name or password is abandoned.
    TLoginEvent OnRemoteLogin;
    TTimeoutEvent OnRemoteTimeout;
    TSendReceiveProgressEvent OnRemoteSendProgress;
    TSendReceiveProgressEvent OnRemoteReceiveProgress;
    TTraceEvent OnRemoteTrace;
    TReconnectEvent OnRemoteReconnect;
    TProcedureProgressEvent OnRemoteProcedureProgress;

    // Table passwords of an active session.
    void AddPassword(const std::string& Password);
    void RemovePassword(const std::string& Password);
    void RemoveAllPasswords();
    // Asked when a table needs a password the session does not hold; True
    // lets the engine look again. Without OnPassword: False.
    bool GetPassword();

    // Databases bound to the session.
    int32_t DatabaseCount() const { return static_cast<int32_t>(FDatabases.size()); }
    TVELQORDatabase* Databases(int32_t Index) const { return FDatabases.at(static_cast<size_t>(Index)); }
    // The first bound database that has a name or is temporary and whose
    // name equals DatabaseName ignoring case.
    TVELQORDatabase* FindDatabase(const std::string& DatabaseName) const;
    // Starts the session, finds the database or makes a temporary one for
    // the name, connects it and counts one more user of it.
    TVELQORDatabase* OpenDatabase(const std::string& DatabaseName);
    // One user less; at the last, without KeepConnection, a temporary
    // database is freed and any other closed.
    void CloseDatabase(TVELQORDatabase* Database);
    // Frees every temporary database that no user holds.
    void DropConnections();
    // The names of the databases that are not temporary, sorted.
    std::vector<std::string> GetDatabaseNames() const;
    std::vector<std::string> GetTableNames(const std::string& DatabaseName);
    // Used by the database components as they bind and unbind.
    void AddDatabase(TVELQORDatabase* Database);
    void RemoveDatabase(TVELQORDatabase* Database);

    std::string CurrentRemoteUser() const;
    int32_t CurrentRemoteID() const;
    // The administration of the session's server (users, databases,
    // procedures, events, settings, log, listener, sessions), in the engine's
    // terms; an active session is needed. A local session has no server:
    // its calls change nothing and empty the name lists they are given.
    IRemoteAdministration& RemoteAdministration();
    // "4.43 Build 1" from the server's connect reply; empty for a local session.
    std::string GetRemoteEngineVersion();
    std::string CurrentServerUser() const;
    std::string CurrentServerUserAddress() const;

  protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

  private:
    void CheckInactive() const;
    void CheckActive() const;
    void Start();
    void Stop();
    void StartRemote();
    // Points the remote side's callbacks at this component's events, or
    // (Register false) at nothing.
    void RegisterRemoteBridges(bool Register);
    void MakeAutoSessionName();

    TDataSession* FHandle = nullptr;
    bool FAcquiredHandle = false;
    std::vector<TVELQORDatabase*> FDatabases;
    bool FKeepConnections = true;
    bool FDefault = false;
    bool FAutoSessionName = false;
    bool FUpdatingAutoSessionName = false;
    std::string FSessionName;
    int32_t FSessionNumber = -1;
    std::string FPrivateDir;
    uint16_t FProgressSteps = 20;
    bool FForceBufferFlush = false;
    bool FStrictChangeDetection = false;
    uint8_t FLockRetryCount = 15;
    uint16_t FLockWaitTime = 100;
    TLockProtocol FLockProtocol = lpPessimistic;
    TSessionType FSessionType = stLocal;
    bool FRemoteEncryption = false;
    std::string FRemoteEncryptionPassword = "quorumplank";
    uint8_t FRemoteCompression = 0;
    std::string FRemoteHost;
    std::string FRemoteAddress = "127.0.0.1";
    int32_t FRemotePort = 12005;
    std::string FRemoteService;
    bool FRemoteTrace = false;
    std::string FRemoteUser;
    std::string FRemotePassword;
    uint16_t FRemoteTimeout = 300;
    bool FRemotePing = false;
    uint16_t FRemotePingInterval = 60;
};

} // namespace velqor
