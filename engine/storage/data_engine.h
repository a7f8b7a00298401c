#pragma once
// The one engine object of the process: the settings every part of the engine
// reads, the limits and lock-byte layout computed when it starts, the last
// failure it recorded, and the server object of a server engine.
//
// The engine stores the settings it is given without checking them; the
// engine component that owns it validates them and refuses changes while the
// engine is active.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/expr/expression_engine.h"
#include "engine/storage/data_locale_list.h"
#include "engine/storage/data_server.h"
#include "engine/storage/data_session_link.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/kept_blocks.h"
#include "engine/storage/lock_regions.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/server_configuration.h"
#include "engine/storage/server_notify_callbacks.h"
#include "engine/support/engine_error.h"
#include "engine/support/md5.h"

namespace velqor {

// The engine is also what the expression parser, verifier and evaluator of
// its cursors and statements ask for custom functions and the data-file
// extension, and the recorder of every failure raised for it.
class TDataEngine : public IExpressionEngine, public IErrorRecorder {
  public:
    // The signature text of a newly created engine. Files stamped with its
    // digest stay readable after the signature is changed.
    static constexpr const char* DefaultSignature = "'VELQOR Engine Signature'";
    // The data cache of each open table file unless the program sets
    // another: 2 MB, SQLite's default page cache. A few dozen kilobytes
    // held less than one report's share of a joined table, whose records
    // then went back to the operating system and were read again for every
    // outer row; buffers are made only as records are read, so a small
    // table still costs only what it holds.
    static constexpr int32_t DefaultMaxDataBufferSize = 2 << 20;
    // The blocks kept from closed tables for their next open (kept_blocks.h):
    // the caches of the few tables a program's statements go back to. A
    // table a report joins to keeps the rows it joins in use, and its cache
    // grows past its budget to some 20 MB while the statement runs: room
    // for that and the tables beside it.
    static constexpr int64_t DefaultKeptBlocksSize = int64_t{64} << 20;
    static const TMD5Digest& DefaultSignatureDigest();

    TDataEngine();
    ~TDataEngine() override;
    TDataEngine(const TDataEngine&) = delete;
    TDataEngine& operator=(const TDataEngine&) = delete;

    // The server implementation a server engine starts with (nullptr: none,
    // and a server engine cannot start). The server library hands it over.
    void SetDataServerFactory(TDataServerFactory Factory) { FServerFactory = Factory; }
    // The maker of the remote branch of this engine's sessions (nullptr:
    // remote calls are refused). Sessions made before it is set keep theirs.
    void SetRemoteSessionFactory(TRemoteSessionFactory Factory) { FRemoteSessionFactory = Factory; }
    TRemoteSessionFactory RemoteSessionFactory() const { return FRemoteSessionFactory; }
    // The maker of the remote branch of its cursors, set with the session's.
    void SetRemoteCursorFactory(TRemoteCursorFactory Factory) { FRemoteCursorFactory = Factory; }
    TRemoteCursorFactory RemoteCursorFactory() const { return FRemoteCursorFactory; }
    // The maker of the remote branch of its statements, set with the session's.
    void SetRemoteStatementFactory(TRemoteStatementFactory Factory) { FRemoteStatementFactory = Factory; }
    TRemoteStatementFactory RemoteStatementFactory() const { return FRemoteStatementFactory; }

    // Starting and stopping.
    void Initialize(const std::string& LockFile, const TDataServerSettings& Server = {});
    void Reset();
    bool Initialized() const { return FInitialized; }

    // Table file versions: 0 to 6 are known.
    static bool ValidVersion(uint8_t VersionByte);
    static std::string VersionToStr(uint8_t VersionByte);

    // The registry of open files: every engine object that opens a file name
    // shares its one file object through it.
    TFileRegistry& FileRegistry() { return FFileRegistry; }
    // Deletes the in-memory files with one of the twelve table-file
    // extensions whose folder (the name up to and with its last separator)
    // SelectsFolder accepts; files in use and failures are passed over.
    // Returns how many went.
    size_t DeleteMemoryTables(const std::function<bool(const std::string& Folder)>& SelectsFolder);

    // Data sessions. A session joins the list when it starts and leaves it
    // when it goes; adding one listed already, or removing one not listed,
    // does nothing.
    void AddDataSession(IDataSessionLink* Session);
    void RemoveDataSession(IDataSessionLink* Session);
    size_t DataSessionCount() const;
    // Sessions started here are owned by the engine until they are closed.
    // Closing a session that was never started here leaves it alone.
    TDataSession* StartDataSession();
    void CloseDataSession(TDataSession* Value);
    // Closes every listed session, the last started first, and empties the
    // list. Reset does this before it frees the engine's files.
    void CloseAllDataSessions();

    // Errors. RaiseError records the failure as the last error and throws
    // EVELQOREngineError; callers pass empty names and zeros for what they do
    // not know.
    [[noreturn]] void
    RaiseError(uint16_t ErrorCode, const std::string& ErrorRemoteName = {},
               const std::string& ErrorUserName = {}, const std::string& ErrorDatabaseName = {},
               const std::string& ErrorTableName = {}, const std::string& ErrorFieldName = {},
               const std::string& ErrorIndexName = {}, const std::string& ErrorMessage = {},
               const std::string& ErrorProcedureName = {}, const std::string& ErrorScheduledEventName = {},
               int32_t ErrorLine = 0, int32_t ErrorColumn = 0, int32_t ErrorSessionID = 0);
    [[noreturn]] void RaiseError(uint16_t ErrorCode, const TErrorContext& Context);
    // Keeps the failure as the last error, without raising.
    void RecordError(uint16_t code, const TErrorContext& context) override;
    IErrorRecorder* ErrorRecorder() override { return this; }
    // Keeps errnoValue pending for this thread's next raise and returns the
    // engine code it stands for. File operations return that code negated.
    uint16_t OSError(int errnoValue);
    // The text of a code filled from the last-error fields, cut to 254 characters.
    std::string GetErrorString(uint16_t ErrorCode) const;
    static uint16_t ConvertExceptionToCode(const std::exception& E) {
        return velqor::ConvertExceptionToCode(E);
    }
    static std::string TranslateErrorConstant(uint16_t Value) {
        return velqor::TranslateErrorConstant(Value);
    }
    static std::string TranslateRequestConstant(uint16_t Value) {
        return velqor::TranslateRequestConstant(Value);
    }

    // The last failure, replaced as a whole by every raise.
    uint16_t LastErrorNumber() const;
    int32_t LastOSErrorNumber() const;
    int32_t LastSocketErrorNumber() const;
    std::string LastErrorRemoteName() const;
    std::string LastErrorUserName() const;
    std::string LastErrorDatabaseName() const;
    std::string LastErrorTableName() const;
    std::string LastErrorFieldName() const;
    std::string LastErrorIndexName() const;
    std::string LastErrorMessage() const;
    std::string LastErrorProcedureName() const;
    std::string LastErrorEventName() const;
    int32_t LastErrorLine() const;
    int32_t LastErrorColumn() const;
    int32_t LastErrorSessionID() const;

    // A random number in [0, Range); the generator is seeded from the clock
    // by Initialize. Range 0 gives 0.
    uint32_t Random(uint32_t Range);

    // Settings.
    bool IsServer() const { return FIsServer; }
    void SetIsServer(bool Value) { FIsServer = Value; }

    // --- Server administration ---
    // On a server engine these pass to the server object and its
    // configuration and raise 11290 to 11307 (with the server's name) for
    // their false answers. On any other engine they do nothing: lists stay
    // empty, outputs as they were, counts and times 0. Lists are emptied
    // before they are filled.
    void GetServerUserNames(std::vector<std::string>& List);
    void GetServerUser(const std::string& UserName, std::string& UserPassword, std::string& UserDescription,
                       bool& IsAdministrator, uint16_t& MaxConnections);
    void AddServerUser(const std::string& UserName, const std::string& UserPassword,
                       const std::string& UserDescription, bool IsAdministrator, uint16_t MaxConnections);
    void ModifyServerUser(const std::string& UserName, const std::string& UserPassword,
                          const std::string& UserDescription, bool IsAdministrator, uint16_t MaxConnections);
    void ModifyServerUserPassword(const std::string& UserName, const std::string& UserPassword);
    void DeleteServerUser(const std::string& UserName);
    void GetServerDatabaseNames(std::vector<std::string>& List);
    void GetServerDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                           std::string& ServerPath);
    void AddServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                           const std::string& ServerPath);
    void ModifyServerDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                              const std::string& ServerPath);
    void DeleteServerDatabase(const std::string& DatabaseName);
    void GetServerDatabaseUserNames(const std::string& DatabaseName, std::vector<std::string>& List);
    void GetServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                               int32_t& UserRights);
    void AddServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                               int32_t RightsToAssign);
    void ModifyServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                  int32_t RightsToAssign);
    void DeleteServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser);
    void GetServerProcedureNames(std::vector<std::string>& List);
    void GetServerProcedure(const std::string& ProcedureName, std::string& ProcedureDescription);
    void AddServerProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription);
    void ModifyServerProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription);
    void DeleteServerProcedure(const std::string& ProcedureName);
    void GetServerProcedureUserNames(const std::string& ProcedureName, std::vector<std::string>& List);
    void GetServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                int32_t& UserRights);
    void AddServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                int32_t RightsToAssign);
    void ModifyServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                   int32_t RightsToAssign);
    void DeleteServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser);
    void GetServerEventNames(std::vector<std::string>& List);
    void GetServerEvent(const std::string& EventName, TServerEventFields& Fields, double& EventLastRun);
    void AddServerEvent(const std::string& EventName, const TServerEventFields& Fields);
    void ModifyServerEvent(const std::string& EventName, const TServerEventFields& Fields);
    void DeleteServerEvent(const std::string& EventName);
    void GetServerConfig(TServerConfigFields& Fields);
    // A connect timeout below 60 seconds is stored as 60; the dead-session
    // timer then runs at the new interval.
    void ModifyServerConfig(const TServerConfigFields& Fields);
    void StartAdminServer();
    void StopAdminServer();
    void StartMainServer();
    void StopMainServer();
    double GetServerUTCDateTime();
    int64_t GetServerUpTime();
    double GetServerMemoryUsage();
    int32_t GetServerSessionCount();
    int32_t GetServerConnectedSessionCount();
    bool GetServerSessionInfo(int32_t SessionNum, TDataServerSessionInfo& Info);
    // Whether there was such a session.
    bool DisconnectServerSession(int32_t SessionID);
    bool RemoveServerSession(int32_t SessionID);

    // --- What the server tells the host ---
    // Each setter stores the pair; a nil procedure switches its
    // notification off. The notifications call the procedure, when the
    // engine is a server engine and one is set, on the thread that caused
    // them; the procedures must be safe to call from several threads.
    void SetServerStartCallback(void* ClientData, pServerNotifyCallback Callback);
    void SetServerStopCallback(void* ClientData, pServerNotifyCallback Callback);
    void SetServerLogEventCallback(void* ClientData, pServerLogEventCallback Callback);
    void SetServerLogCountCallback(void* ClientData, pServerLogCountCallback Callback);
    void SetServerLogRecordCallback(void* ClientData, pServerLogRecordCallback Callback);
    void SetServerConnectCallback(void* ClientData, pServerConnectCallback Callback);
    void SetServerReconnectCallback(void* ClientData, pServerReconnectCallback Callback);
    void SetServerLoginCallback(void* ClientData, pServerLoginCallback Callback);
    void SetServerLogoutCallback(void* ClientData, pServerLogoutCallback Callback);
    void SetServerDisconnectCallback(void* ClientData, pServerDisconnectCallback Callback);
    void SetServerScheduledEventCallback(void* ClientData, pServerScheduledEventCallback Callback);
    void SetServerProcedureCallback(void* ClientData, pServerProcedureCallback Callback);

    void ServerStart();
    // Only while the server object exists.
    void ServerStop();
    void LogServerEvent(const TDataLogRecord& LogRecord);
    int32_t GetServerLogCount();
    // Zeroed, then filled by the host.
    TDataLogRecord GetServerLogRecord(int32_t Number);
    // The host's object for the new session; none without a procedure.
    TServerUserData ServerConnect(bool IsEncrypted, const std::string& ConnectAddress);
    void ServerReconnect(bool IsEncrypted, const std::string& ConnectAddress, TServerUserData UserData);
    void ServerLogin(const std::string& UserName, TServerUserData UserData);
    void ServerLogout(TServerUserData& UserData);
    void ServerDisconnect(TServerUserData UserData, const std::string& LastConnectAddress);
    // The host decides Completed; without a procedure it stays as it was.
    void ServerScheduledEvent(const std::string& EventName, bool& Completed);
    // The outputs start empty; the host's procedure runs with the session
    // marked as inside the engine, so that it may work on its databases.
    void ServerProcedure(TDataSession* DataSession, const std::string& ProcedureName, uint16_t InParamCount,
                         const TFieldDefinition* InParamDefinitions, const uint8_t* InRecordBuffer,
                         uint16_t InBlobCount, const uint8_t* const* InBlobBuffers, uint16_t& OutParamCount,
                         const TFieldDefinition*& OutParamDefinitions, const uint8_t*& OutRecordBuffer,
                         uint16_t& OutBlobCount, const uint8_t* const*& OutBlobBuffers);

    // The server object of a server engine after Initialize, else nil.
    TDataServer* DataServer() const { return FServer.get(); }
    bool IsWindows95() const { return FIsWindows95; }
    void SetIsWindows95(bool Value) { FIsWindows95 = Value; }
    bool LargeFileSupport() const { return FLargeFileSupport; }
    void SetLargeFileSupport(bool Value) { FLargeFileSupport = Value; }

    const std::string& Signature() const { return FSignature; }
    void SetSignature(const std::string& Value);
    const TMD5Digest& SignatureDigest() const { return FSignatureDigest; }

    const std::string& DataExtension() const { return FDataExtension; }
    void SetDataExtension(const std::string& Value) { FDataExtension = Value; }
    const std::string& IndexExtension() const { return FIndexExtension; }
    void SetIndexExtension(const std::string& Value) { FIndexExtension = Value; }
    const std::string& BlobExtension() const { return FBlobExtension; }
    void SetBlobExtension(const std::string& Value) { FBlobExtension = Value; }
    const std::string& DataBackupExtension() const { return FDataBackupExtension; }
    void SetDataBackupExtension(const std::string& Value) { FDataBackupExtension = Value; }
    const std::string& IndexBackupExtension() const { return FIndexBackupExtension; }
    void SetIndexBackupExtension(const std::string& Value) { FIndexBackupExtension = Value; }
    const std::string& BlobBackupExtension() const { return FBlobBackupExtension; }
    void SetBlobBackupExtension(const std::string& Value) { FBlobBackupExtension = Value; }
    const std::string& DataUpgradeExtension() const { return FDataUpgradeExtension; }
    void SetDataUpgradeExtension(const std::string& Value) { FDataUpgradeExtension = Value; }
    const std::string& IndexUpgradeExtension() const { return FIndexUpgradeExtension; }
    void SetIndexUpgradeExtension(const std::string& Value) { FIndexUpgradeExtension = Value; }
    const std::string& BlobUpgradeExtension() const { return FBlobUpgradeExtension; }
    void SetBlobUpgradeExtension(const std::string& Value) { FBlobUpgradeExtension = Value; }
    const std::string& DataTempExtension() const { return FDataTempExtension; }
    void SetDataTempExtension(const std::string& Value) { FDataTempExtension = Value; }
    const std::string& IndexTempExtension() const { return FIndexTempExtension; }
    void SetIndexTempExtension(const std::string& Value) { FIndexTempExtension = Value; }
    const std::string& BlobTempExtension() const { return FBlobTempExtension; }
    void SetBlobTempExtension(const std::string& Value) { FBlobTempExtension = Value; }

    bool TempTablesInDataDirectory() const { return FTempTablesInDataDirectory; }
    void SetTempTablesInDataDirectory(bool Value) { FTempTablesInDataDirectory = Value; }

    int32_t MaxDataBufferSize() const { return FMaxDataBufferSize; }
    // Bytes the blocks kept from closed tables may hold; 0 keeps none.
    int64_t KeptBlocksSize() const { return FKeptBlocks.Limit(); }
    void SetKeptBlocksSize(int64_t Value) { FKeptBlocks.SetLimit(Value); }
    TKeptBlocks& KeptBlocks() { return FKeptBlocks; }
    void SetMaxDataBufferSize(int32_t Value) { FMaxDataBufferSize = Value; }
    int32_t MaxDataBufferCount() const { return FMaxDataBufferCount; }
    void SetMaxDataBufferCount(int32_t Value) { FMaxDataBufferCount = Value; }
    int32_t MaxIndexBufferSize() const { return FMaxIndexBufferSize; }
    void SetMaxIndexBufferSize(int32_t Value) { FMaxIndexBufferSize = Value; }
    int32_t MaxIndexBufferCount() const { return FMaxIndexBufferCount; }
    void SetMaxIndexBufferCount(int32_t Value) { FMaxIndexBufferCount = Value; }
    int32_t MaxBlobBufferSize() const { return FMaxBlobBufferSize; }
    void SetMaxBlobBufferSize(int32_t Value) { FMaxBlobBufferSize = Value; }
    int32_t MaxBlobBufferCount() const { return FMaxBlobBufferCount; }
    void SetMaxBlobBufferCount(int32_t Value) { FMaxBlobBufferCount = Value; }
    // Bytes a UNION, INTERSECT or EXCEPT may hold in memory to match its
    // rows; beyond them the rows meet in the result table's files.
    int64_t MaxMergeBufferSize() const { return FMaxMergeBufferSize; }
    void SetMaxMergeBufferSize(int64_t Value) { FMaxMergeBufferSize = Value; }

    uint8_t FilterIndexThreshhold() const { return FFilterIndexThreshhold; }
    void SetFilterIndexThreshhold(uint8_t Value) { FFilterIndexThreshhold = Value; }

    uint16_t ReadLockWaitTime() const { return FReadLockWaitTime; }
    void SetReadLockWaitTime(uint16_t Value) { FReadLockWaitTime = Value; }
    uint16_t ReadLockRetries() const { return FReadLockRetries; }
    void SetReadLockRetries(uint16_t Value) { FReadLockRetries = Value; }
    uint16_t WriteLockWaitTime() const { return FWriteLockWaitTime; }
    void SetWriteLockWaitTime(uint16_t Value) { FWriteLockWaitTime = Value; }
    uint16_t WriteLockRetries() const { return FWriteLockRetries; }
    void SetWriteLockRetries(uint16_t Value) { FWriteLockRetries = Value; }
    uint16_t TransLockWaitTime() const { return FTransLockWaitTime; }
    void SetTransLockWaitTime(uint16_t Value) { FTransLockWaitTime = Value; }
    uint16_t TransLockRetries() const { return FTransLockRetries; }
    void SetTransLockRetries(uint16_t Value) { FTransLockRetries = Value; }
    uint16_t MaxReadLockCount() const { return FMaxReadLockCount; }
    void SetMaxReadLockCount(uint16_t Value) { FMaxReadLockCount = Value; }

    // Set by Initialize.
    const std::string& LockFileName() const { return FLockFileName; }
    int64_t MaximumFileSize() const { return FMaximumFileSize; }
    int32_t MaximumNumRecords() const { return FMaximumNumRecords; }
    // The lock-byte layout, for the lock code of files and lock files.
    const TLockLayout& LockLayout() const { return FLockLayout; }
    int64_t FileLockByte() const { return FLockLayout.FileLockByte; }
    int64_t RecordLockByte() const { return FLockLayout.RecordLockByte; }
    int64_t FileLockRange() const { return FLockLayout.FileLockRange; }
    int64_t TransLockRange() const { return FLockLayout.TransLockRange; }
    int64_t ReadLockRange() const { return FLockLayout.ReadLockRange; }
    int64_t WriteLockRange() const { return FLockLayout.WriteLockRange; }
    int64_t TransWriteLockRange() const { return FLockLayout.TransWriteLockRange; }
    int64_t RecordLockRange() const { return FLockLayout.RecordLockRange; }
    int64_t TransLockByte() const { return FLockLayout.TransLockByte; }
    int64_t ReadLockByte() const { return FLockLayout.ReadLockByte; }
    int64_t WriteLockByte() const { return FLockLayout.WriteLockByte; }
    int64_t TransWriteLockByte() const { return FLockLayout.TransWriteLockByte; }
    int64_t SemaphoreLockByte() const { return FLockLayout.SemaphoreLockByte; }
    int64_t SemaphoreLockRange() const { return FLockLayout.SemaphoreLockRange; }

    // Locales: "ANSI Standard" (ID 0) and the system's locales, filled by
    // Initialize and freed by Reset.
    void PopulateLocales() { FLocaleList.PopulateLocales(this); }
    TDataLocaleList& LocaleList() { return FLocaleList; }
    const TDataLocaleList& LocaleList() const { return FLocaleList; }

    // The host's procedures, the cipher, compression, the text-index word
    // splitter and the custom function table.
    TEngineHooks& Hooks() { return FHooks; }
    const TEngineHooks& Hooks() const { return FHooks; }
    uint16_t FunctionCount() const { return FHooks.FunctionCount(); }
    pFunctionDefinition GetFunctionDefinitionByName(const std::string& NameOfFunction) override {
        return FHooks.GetFunctionDefinitionByName(NameOfFunction);
    }
    std::string GetDataExtension() override { return FDataExtension; }
    // Runs a custom function of an expression through the host's procedure.
    bool CallCustomFunction(const TCustomFunctionCall& Call, std::vector<uint8_t>& Result) override;

  private:
    void SetLimits();

    // Steps of Initialize and Reset whose objects join later: the file registry.
    void FreePhysicalFiles();
    void FreeMemoryFiles();

    bool FInitialized = false;
    bool FIsServer = false;
    bool FIsWindows95 = false;
    TDataServerFactory FServerFactory = nullptr;
    TRemoteSessionFactory FRemoteSessionFactory = nullptr;
    TRemoteCursorFactory FRemoteCursorFactory = nullptr;
    TRemoteStatementFactory FRemoteStatementFactory = nullptr;
    std::unique_ptr<TDataServer> FServer;
    // The server's name, for the errors of its administration.
    std::string FServerName;
    // The configuration of a server engine's server, else nil.
    IServerConfiguration* ServerConfiguration() const;
    TCallback<pServerNotifyCallback> FServerStart;
    TCallback<pServerNotifyCallback> FServerStop;
    TCallback<pServerLogEventCallback> FServerLogEvent;
    TCallback<pServerLogCountCallback> FServerLogCount;
    TCallback<pServerLogRecordCallback> FServerLogRecord;
    TCallback<pServerConnectCallback> FServerConnect;
    TCallback<pServerReconnectCallback> FServerReconnect;
    TCallback<pServerLoginCallback> FServerLogin;
    TCallback<pServerLogoutCallback> FServerLogout;
    TCallback<pServerDisconnectCallback> FServerDisconnect;
    TCallback<pServerScheduledEventCallback> FServerScheduledEvent;
    TCallback<pServerProcedureCallback> FServerProcedure;

    // Last error. The pending OS and socket numbers are kept per thread by
    // the raising code, so one thread's number never joins another's failure.
    mutable std::mutex FErrorSection;
    uint16_t FLastErrorNumber = 0;
    TErrorContext FLastError;

    TDataLocaleList FLocaleList;

    bool FLargeFileSupport = false;
    int64_t FMaximumFileSize = 0;
    int32_t FMaximumNumRecords = 0;
    std::string FLockFileName = "velqor.lck";
    TLockLayout FLockLayout;

    // The registries of open disk and memory files, each with its section.
    TFileRegistry FFileRegistry{*this};
    TKeptBlocks FKeptBlocks{DefaultKeptBlocksSize};

    std::string FSignature;
    TMD5Digest FSignatureDigest;
    std::string FDataExtension = ".dat";
    std::string FIndexExtension = ".idx";
    std::string FBlobExtension = ".blb";
    std::string FDataBackupExtension = ".dbk";
    std::string FIndexBackupExtension = ".ibk";
    std::string FBlobBackupExtension = ".bbk";
    std::string FDataUpgradeExtension = ".dup";
    std::string FIndexUpgradeExtension = ".iup";
    std::string FBlobUpgradeExtension = ".bup";
    std::string FDataTempExtension = ".dat";
    std::string FIndexTempExtension = ".idx";
    std::string FBlobTempExtension = ".blb";
    bool FTempTablesInDataDirectory = false;
    int32_t FMaxDataBufferSize = DefaultMaxDataBufferSize;
    int32_t FMaxDataBufferCount = 8192;
    int32_t FMaxIndexBufferSize = 65536;
    int32_t FMaxIndexBufferCount = 8192;
    int32_t FMaxBlobBufferSize = 32768;
    int32_t FMaxBlobBufferCount = 8192;
    int64_t FMaxMergeBufferSize = int64_t{64} << 20;
    uint8_t FFilterIndexThreshhold = 1;
    uint16_t FReadLockWaitTime = 3;
    uint16_t FReadLockRetries = 32768;
    uint16_t FWriteLockWaitTime = 3;
    uint16_t FWriteLockRetries = 32768;
    uint16_t FTransLockWaitTime = 3;
    uint16_t FTransLockRetries = 32768;
    uint16_t FMaxReadLockCount = 100;
    TEngineHooks FHooks{this};

    std::vector<IDataSessionLink*> FDataSessionList;
    mutable std::mutex FDataSessionSection;

    std::mutex FRandomSection;
    std::mt19937 FRandom;
};

} // namespace velqor
