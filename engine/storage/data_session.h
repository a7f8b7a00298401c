#pragma once
// One engine session: the settings that govern locking, flushing and
// progress for everything opened in it, its private directory (where result
// sets and other temporary tables go), the table passwords it knows, and the
// database objects it has open, numbered in a table of 512 handles.
//
// A session is local or remote. The remote side (connecting, requests,
// callbacks of the server) sits behind IRemoteSession; the fields it uses
// are kept here with their defaults.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/attached_object.h"
#include "engine/storage/data_password.h"
#include "engine/storage/data_session_link.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/procedure_parameters.h"
#include "engine/storage/remote_session.h"
#include "engine/support/handle_objects.h"
#include "engine/support/md5.h"

namespace velqor {

class TDataEngine;
class TDataDirectory;
class IDataTableFactory;

class TDataSession : public IDataSessionLink {
  public:
    static constexpr int32_t MaxDataDirectories = 512;

    explicit TDataSession(TDataEngine& Owner);
    // Leaves the engine's list of sessions when listed there.
    virtual ~TDataSession();
    // The engine closes a session it started by freeing it.
    void Close() override { delete this; }
    TDataSession(const TDataSession&) = delete;
    TDataSession& operator=(const TDataSession&) = delete;

    TDataEngine& DataEngine() const { return FDataEngine; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }

    // The private directory, with a trailing separator; the current
    // directory while none is set. An empty value clears it.
    std::string PrivateDirectory() const;
    void SetPrivateDirectory(const std::string& Value);

    // Settings. A change is sent again to the server by a remote session
    // that is logged in.
    uint16_t Progress() const { return FProgress; }
    void SetProgress(uint16_t Value);
    // The percentage of one progress step: 100 div Progress, 100 for 0.
    uint16_t ProgressPercent() const;
    bool ForceBufferFlush() const { return FForceBufferFlush; }
    void SetForceBufferFlush(bool Value);
    bool StrictChangeDetection() const { return FStrictChangeDetection; }
    void SetStrictChangeDetection(bool Value);
    uint8_t LockRetries() const { return FLockRetries; }
    void SetLockRetries(uint8_t Value);
    uint16_t LockWait() const { return FLockWait; }
    void SetLockWait(uint16_t Value);
    // 0 pessimistic, 1 optimistic record locking.
    uint8_t LockProtocol() const { return FLockProtocol; }
    void SetLockProtocol(uint8_t Value);
    // The waits for the database transaction lock and a table's transaction
    // byte follow the engine's settings while no bound is set (-1). A server
    // sets one on its clients' sessions: they then wait as their client asked
    // (LockRetries tries LockWait apart), never longer than the bound.
    int32_t TransLockBoundMs() const { return FTransLockBoundMs; }
    void SetTransLockBoundMs(int32_t Value) { FTransLockBoundMs = Value; }
    // Retries and WaitTime come in as the engine's and leave as this
    // session's.
    void AdjustTransLockTries(uint16_t& Retries, uint16_t& WaitTime) const;

    // Taken only while the session is not connected.
    bool IsRemote() const { return FIsRemote; }
    void SetIsRemote(bool Value);
    bool IsEncrypted() const { return FIsEncrypted; }
    void SetIsEncrypted(bool Value);
    const std::string& EncryptPassword() const { return FEncryptPassword; }
    void SetEncryptPassword(const std::string& Value);

    // A server engine's sessions.
    bool IsServer() const;
    bool InsideEngine() const { return FInsideEngine; }
    void SetInsideEngine(bool Value) { FInsideEngine = Value; }

    // Remote state and settings, used by the remote side.
    uint8_t Compression() const { return FCompression; }
    void SetCompression(uint8_t Value) { FCompression = Value; }
    uint16_t TimeOut() const { return FTimeOut; }
    void SetTimeOut(uint16_t Value) { FTimeOut = Value; }
    // A change restarts the ping of a logged-in remote session.
    bool Ping() const { return FPing; }
    void SetPing(bool Value);
    uint16_t PingInterval() const { return FPingInterval; }
    void SetPingInterval(uint16_t Value);
    int32_t RemoteID() const { return FRemoteID; }
    void SetRemoteID(int32_t Value) { FRemoteID = Value; }
    const std::string& Host() const { return FHost; }
    void SetHost(const std::string& Value) { FHost = Value; }
    const std::string& Address() const { return FAddress; }
    void SetAddress(const std::string& Value) { FAddress = Value; }
    int32_t Port() const { return FPort; }
    void SetPort(int32_t Value) { FPort = Value; }
    const std::string& Service() const { return FService; }
    void SetService(const std::string& Value) { FService = Value; }
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& Value) { FUserName = Value; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& Value) { FPassword = Value; }
    bool Connected() const { return FConnected; }
    void SetConnected(bool Value) { FConnected = Value; }
    bool LoggedIn() const { return FLoggedIn; }
    void SetLoggedIn(bool Value) { FLoggedIn = Value; }
    bool Tracing() const { return FTracing; }
    void SetTracing(bool Value) { FTracing = Value; }
    int64_t RemoteEngineVersion() const { return FRemoteEngineVersion; }
    int32_t RemoteEngineBuildNumber() const { return FRemoteEngineBuildNumber; }
    const std::string& RemoteUniqueID() const { return FRemoteUniqueID; }
    // Taken from the server's connect reply.
    void SetRemoteEngineVersion(int64_t Version, int32_t BuildNumber, const std::string& UniqueID) {
        FRemoteEngineVersion = Version;
        FRemoteEngineBuildNumber = BuildNumber;
        FRemoteUniqueID = UniqueID;
    }
    IRemoteSession& Remote() { return *FRemote; }

    TAttachedObject* CallbackSessionObject() const { return FCallbackSessionObject.get(); }
    void SetCallbackSessionObject(std::unique_ptr<TAttachedObject> Value) {
        FCallbackSessionObject = std::move(Value);
    }
    int32_t SessionLastAutoInc() const { return FSessionLastAutoInc; }
    void SetSessionLastAutoInc(int32_t Value) { FSessionLastAutoInc = Value; }

    // The rights check of a server's session; without one every right is
    // granted.
    void SetCheckRightsCallback(void* ClientData, pCheckRightsCallback Callback) {
        FCheckRightsClientData = ClientData;
        FCheckRightsCallback = Callback;
    }
    void DoCheckRights(TDataDirectory* DataDirectory, TDatabaseRight RightToCheck) {
        if (FCheckRightsCallback != nullptr)
            FCheckRightsCallback(FCheckRightsClientData, DataDirectory, RightToCheck);
    }
    // A server's look-ups for the databases its statements name: the folder
    // of a database name and the rights of the session's user on an open
    // database. Without them a name has no folder and every right is held.
    using pGetPathCallback = std::string (*)(void* ClientData, const std::string& DataDirectoryName);
    using pGetRightsCallback = int32_t (*)(void* ClientData, TDataDirectory* DataDirectory);
    void SetGetPathCallback(void* ClientData, pGetPathCallback Callback) {
        FGetPathClientData = ClientData;
        FGetPathCallback = Callback;
    }
    void SetGetRightsCallback(void* ClientData, pGetRightsCallback Callback) {
        FGetRightsClientData = ClientData;
        FGetRightsCallback = Callback;
    }
    std::string DoGetPath(const std::string& DataDirectoryName) {
        return FGetPathCallback != nullptr ? FGetPathCallback(FGetPathClientData, DataDirectoryName)
                                           : std::string();
    }
    int32_t DoGetRights(TDataDirectory* DataDirectory) {
        return FGetRightsCallback != nullptr ? FGetRightsCallback(FGetRightsClientData, DataDirectory) : -1;
    }

    // Asked when a table needs a password the session does not hold; True
    // makes the engine look through the session's passwords again. A
    // server's session asks its client. Without one: False.
    using pPasswordCallback = bool (*)(void* ClientData);
    void SetPasswordCallback(void* ClientData, pPasswordCallback Callback) {
        FPasswordClientData = ClientData;
        FPasswordCallback = Callback;
    }
    bool AskForPassword() { return FPasswordCallback != nullptr && FPasswordCallback(FPasswordClientData); }

    // The maker of the table objects of this session's databases; none
    // makes the engine's own shared table objects.
    IDataTableFactory* DataTableFactory() const { return FDataTableFactory; }
    void SetDataTableFactory(IDataTableFactory* Value) { FDataTableFactory = Value; }

    // Passwords. Removed password objects wait on a stack and are taken
    // back when their password is added again.
    void AddPassword(const std::string& Value);
    void DeletePassword(const std::string& Value);
    void DeleteAllPasswords();
    bool CheckForPassword(const std::string& Value) const;
    TDataPassword* GetDataPassword(const std::string& Value) const;
    // The first password whose digest matches the one a table header stores.
    TDataPassword* FindPasswordByDigest(const TMD5Digest& Digest) const;
    size_t PasswordCount() const { return FPasswordList.size(); }

    // Databases. An open of a folder (and, with CompareNames, a name) that is
    // open already shares its object and counts one more use; the last
    // close frees it. A folder and the in-memory database never share one.
    TDataDirectory* OpenDataDirectory(const std::string& DataDirectoryName,
                                      const std::string& DataDirectoryPath, bool KeepSharedTablesOpen,
                                      bool NoRemoteCall, bool CompareNames);
    void CloseDataDirectory(TDataDirectory* ExistingDataDirectory, bool NoRemoteCall);
    THandleObjects& DataDirectories() { return FDataDirectories; }
    bool HasOpenDirectories() const;
    void ResetDataDirectories(bool ResetCursors);

    // Server procedures. A remote session runs the server's procedure of the
    // name; Out starts empty and stays so on a local session. A server's
    // session hands the parameters to its engine's procedure callback and
    // copies what the host gives back (nothing when it gives no record).
    void CallRemoteProcedure(const std::string& ProcedureName, const TProcedureParameters& In,
                             TProcedureParameters& Out);
    void ServerProcedure(const std::string& ProcedureName, const TProcedureParameters& In,
                         TProcedureParameters& Out);

  private:
    // The settings changed: a logged-in remote session tells the server.
    void SettingsChanged();
    TDataDirectory* FindDataDirectory(const std::string& Name, const std::string& Path, bool InMemory,
                                      bool ByPath, bool CompareNames);
    TDataDirectory* AddDataDirectory(std::unique_ptr<TDataDirectory> Directory);

    TDataEngine& FDataEngine;
    std::string FName;
    THandleObjects FDataDirectories{MaxDataDirectories, false};
    std::string FPrivateDirectory;
    uint16_t FProgress = 20;
    std::vector<std::unique_ptr<TDataPassword>> FPasswordList;
    std::vector<std::unique_ptr<TDataPassword>> FPasswordStack;
    bool FForceBufferFlush = false;
    bool FStrictChangeDetection = false;
    uint8_t FLockRetries = 15;
    uint16_t FLockWait = 100;
    int32_t FTransLockBoundMs = -1;
    uint8_t FLockProtocol = 0;
    bool FIsRemote = false;
    bool FInsideEngine = false;
    bool FPing = false;
    uint16_t FPingInterval = 60;
    int32_t FRemoteID = 0;
    int64_t FRemoteEngineVersion = 0;
    int32_t FRemoteEngineBuildNumber = 0;
    std::string FRemoteUniqueID;
    bool FIsEncrypted = false;
    std::string FEncryptPassword = "quorumplank";
    uint8_t FCompression = 0;
    bool FConnected = false;
    bool FLoggedIn = false;
    std::string FHost;
    std::string FAddress = "127.0.0.1";
    int32_t FPort = 12005;
    std::string FService;
    std::string FUserName;
    std::string FPassword;
    bool FTracing = false;
    uint16_t FTimeOut = 300;
    std::unique_ptr<TAttachedObject> FCallbackSessionObject;
    int32_t FSessionLastAutoInc = 0;
    IDataTableFactory* FDataTableFactory = nullptr;
    void* FPasswordClientData = nullptr;
    pPasswordCallback FPasswordCallback = nullptr;
    pCheckRightsCallback FCheckRightsCallback = nullptr;
    void* FCheckRightsClientData = nullptr;
    pGetPathCallback FGetPathCallback = nullptr;
    void* FGetPathClientData = nullptr;
    pGetRightsCallback FGetRightsCallback = nullptr;
    void* FGetRightsClientData = nullptr;
    std::unique_ptr<IRemoteSession> FRemote;
};

} // namespace velqor
