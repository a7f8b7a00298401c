#pragma once
// The engine instance of the components: the one object behind every engine
// component of the process. It owns the process's TDataEngine (through the
// engine's own instance base, so that GetDataEngine finds it), keeps every
// engine setting with its default and hands it to the engine, starts and
// stops the engine, and keeps the list of session components with the pool
// of automatic session numbers.
//
// Settings change only while the engine is inactive. The engine stores what
// it is given unchecked; the checks and adjustments are made here.
//
// Two sections, never held together: the settings section around reading
// Active and the whole start or stop, and the session section around the
// session list and numbers.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/engine_administration.h"
#include "components/sql_statement_type.h"
#include "components/velqor_functions.h"
#include "engine/storage/engine_callbacks.h"
#include "engine/storage/engine_instance.h"
#include "engine/support/critical_section.h"
#include "engine/support/locale_string_list.h"

namespace velqor {

class TVELQORSession;
class TVELQORDatabase;
class TVELQORRecord;
class TVELQOREngineInstance;
class TVELQORParams;
class Variant;

enum TEngineType : uint8_t { etClient, etServer };

// The word list BuildWordList fills.
class TVELQORStringList : public TLocaleStringList {};

// The events of the instance receive it as Sender.
using TEngineNotifyEvent = std::function<void(TVELQOREngineInstance* Sender)>;
// A custom function called by the engine: the arguments arrive as
// parameters; an unassigned or null Result gives NULL.
using TCustomFunctionEvent =
    std::function<void(TVELQOREngineInstance* Sender, const std::string& FunctionName,
                       TVELQORParams& FunctionParams, Variant& Result)>;

// The platform's answer of an error handler: fail, abort or retry.
enum class TDataAction : uint8_t;

// The record triggers and the record error events: the record concerned
// arrives as a TVELQORRecord bound to the engine's record buffer.
using TTriggerEvent = std::function<void(TVELQOREngineInstance* Sender, TVELQORSession* TriggerSession,
                                         TVELQORDatabase* TriggerDatabase, const std::string& TableName,
                                         TVELQORRecord* CurrentRecord)>;
using TErrorEvent =
    std::function<void(TVELQOREngineInstance* Sender, TVELQORSession* ErrorSession,
                       TVELQORDatabase* ErrorDatabase, const std::string& TableName,
                       TVELQORRecord* CurrentRecord, const std::exception& E, TDataAction& Action)>;

// The transaction triggers and the SQL trigger: the engine's session and
// database arrive as components made for them on first use.
using TStartTransactionTriggerEvent =
    std::function<void(TVELQOREngineInstance* Sender, TVELQORSession* TriggerSession,
                       TVELQORDatabase* TriggerDatabase, const std::vector<std::string>& Tables)>;
using TEndTransactionTriggerEvent = std::function<void(
    TVELQOREngineInstance* Sender, TVELQORSession* TriggerSession, TVELQORDatabase* TriggerDatabase)>;
using TSQLTriggerEvent = std::function<void(
    TVELQOREngineInstance* Sender, TVELQORSession* TriggerSession, TVELQORDatabase* TriggerDatabase,
    TSQLStatementType StatementType, const std::string& SQL, double ExecutionTime, int32_t RowsAffected)>;

// The file kinds of a table (data, index, BLOB) in each of the four roles
// of its files: main, backup copy, upgrade copy, temporary table.
enum TTableExtension : uint8_t {
    teData,
    teIndex,
    teBlob,
    teDataBackup,
    teIndexBackup,
    teBlobBackup,
    teDataUpgrade,
    teIndexUpgrade,
    teBlobUpgrade,
    teDataTemp,
    teIndexTemp,
    teBlobTemp,
};
inline constexpr size_t TableExtensionCount = teBlobTemp + 1;

class TVELQOREngineInstance : public TEngineInstance {
  public:
    static constexpr const char* EngineVersion = "4.43 Build 1";

    // Creates the engine, then SetDefaults. A second instance in the process
    // is refused with std::logic_error.
    TVELQOREngineInstance();
    // Stops the engine and frees every session component.
    ~TVELQOREngineInstance() override;

    // The instance of the process: the engine's instance, which must be one
    // of these. Without one (or with an engine instance of another kind)
    // this throws std::logic_error.
    static TVELQOREngineInstance& Global();

    // Every setting back to its default, handed to the engine, and the
    // cleared events (all but OnStartup and OnShutdown, which stay).
    void SetDefaults();

    bool Active();
    // Starting fires OnStartup and initialises the engine (a failure leaves
    // it inactive); stopping deactivates the sessions, resets the engine and
    // fires OnShutdown.
    void SetActive(bool Value);
    void CheckActive();
    void CheckInactive();

    TEngineType EngineType() const { return FEngineType; }
    void SetEngineType(TEngineType Value);
    const std::string& EngineSignature() const { return FEngineSignature; }
    void SetEngineSignature(const std::string& Value);
    bool LargeFileSupport() const { return FLargeFileSupport; }
    void SetLargeFileSupport(bool Value);
    // Read by the datasets; not handed to the engine.
    bool FilterRecordCounts() const { return FFilterRecordCounts; }
    void SetFilterRecordCounts(bool Value) { FFilterRecordCounts = Value; }
    const std::string& LockFileName() const { return FLockFileName; }
    void SetLockFileName(const std::string& Value);

    // Values below the minimum (8192, 16; 32768, 8; 8192, 32) become it.
    int32_t MaxTableDataBufferSize() const { return FMaxTableDataBufferSize; }
    void SetMaxTableDataBufferSize(int32_t Value);
    int32_t MaxTableDataBufferCount() const { return FMaxTableDataBufferCount; }
    void SetMaxTableDataBufferCount(int32_t Value);
    int32_t MaxTableIndexBufferSize() const { return FMaxTableIndexBufferSize; }
    void SetMaxTableIndexBufferSize(int32_t Value);
    int32_t MaxTableIndexBufferCount() const { return FMaxTableIndexBufferCount; }
    void SetMaxTableIndexBufferCount(int32_t Value);
    int32_t MaxTableBlobBufferSize() const { return FMaxTableBlobBufferSize; }
    void SetMaxTableBlobBufferSize(int32_t Value);
    int32_t MaxTableBlobBufferCount() const { return FMaxTableBlobBufferCount; }
    void SetMaxTableBlobBufferCount(int32_t Value);

    // A value without a leading "." gets one. Refused with a database error
    // naming the setting, the old value kept: an empty value or "." alone,
    // and a value that would give two files of one table one name (two
    // kinds of one role alike, or a backup or upgrade extension equal to a
    // main one). Temporary extensions may equal the main ones.
    const std::string& TableExtension(TTableExtension Which) const { return FExtensions[Which]; }
    void SetTableExtension(TTableExtension Which, const std::string& Value);
    // The setting's name, for messages ("TableIndexExtension").
    static const char* TableExtensionName(TTableExtension Which);

    bool CreateTempTablesInDatabase() const { return FCreateTempTablesInDatabase; }
    void SetCreateTempTablesInDatabase(bool Value);
    // A value above 100 is not stored.
    uint8_t TableFilterIndexThreshhold() const { return FTableFilterIndexThreshhold; }
    void SetTableFilterIndexThreshhold(uint8_t Value);
    uint16_t TableReadLockWaitTime() const { return FTableReadLockWaitTime; }
    void SetTableReadLockWaitTime(uint16_t Value);
    uint16_t TableReadLockRetryCount() const { return FTableReadLockRetryCount; }
    void SetTableReadLockRetryCount(uint16_t Value);
    uint16_t TableWriteLockWaitTime() const { return FTableWriteLockWaitTime; }
    void SetTableWriteLockWaitTime(uint16_t Value);
    uint16_t TableWriteLockRetryCount() const { return FTableWriteLockRetryCount; }
    void SetTableWriteLockRetryCount(uint16_t Value);
    uint16_t TableTransLockWaitTime() const { return FTableTransLockWaitTime; }
    void SetTableTransLockWaitTime(uint16_t Value);
    uint16_t TableTransLockRetryCount() const { return FTableTransLockRetryCount; }
    void SetTableTransLockRetryCount(uint16_t Value);
    // 0 is not stored.
    uint16_t TableMaxReadLockCount() const { return FTableMaxReadLockCount; }
    void SetTableMaxReadLockCount(uint16_t Value);

    // Handed to the engine at its next start.
    const TDataServerSettings& ServerSettings() const { return FServer; }
    void SetServerName(const std::string& Value);
    void SetServerDescription(const std::string& Value);
    void SetServerMainAddress(const std::string& Value);
    void SetServerMainPort(int32_t Value);
    void SetServerMainThreadCacheSize(int32_t Value);
    void SetServerAdminAddress(const std::string& Value);
    void SetServerAdminPort(int32_t Value);
    void SetServerAdminThreadCacheSize(int32_t Value);
    void SetServerEncryptedOnly(bool Value);
    void SetServerEncryptionPassword(const std::string& Value);
    void SetServerConfigFileName(const std::string& Value);
    void SetServerConfigPassword(const std::string& Value);

    TEngineNotifyEvent OnStartup;
    TEngineNotifyEvent OnShutdown;

    // The custom functions handed to the engine when it starts; changed
    // only while the engine is inactive.
    TVELQORFunctions& Functions() { return FFunctions; }
    void SetFunctions(const TVELQORFunctions& Value) { FFunctions.Assign(Value); }
    // Assigning the event registers the engine's custom-function bridge,
    // clearing it takes the bridge away, so that the engine evaluates no
    // custom function without a handler.
    const TCustomFunctionEvent& OnCustomFunction() const { return FOnCustomFunction; }
    void SetOnCustomFunction(TCustomFunctionEvent Value);

    // --- Trigger events (velqor_bridges.cpp, velqor_record_bridges.cpp) ---
    // Record triggers and error events: a before trigger may change the
    // record the engine stores; an error handler answers daFail (the engine
    // raises), daAbort (the change ends silently) or daRetry. A trigger
    // handler's failure reaches the engine's caller as engine error 11314
    // naming the table.
    const TTriggerEvent& RecordTrigger(TTriggerType Type) const { return FRecordTriggers.at(Type); }
    void SetRecordTrigger(TTriggerType Type, TTriggerEvent Value);
    const TTriggerEvent& BeforeInsertTrigger() const { return RecordTrigger(ttBeforeInsert); }
    void SetBeforeInsertTrigger(TTriggerEvent Value) { SetRecordTrigger(ttBeforeInsert, std::move(Value)); }
    const TTriggerEvent& AfterInsertTrigger() const { return RecordTrigger(ttAfterInsert); }
    void SetAfterInsertTrigger(TTriggerEvent Value) { SetRecordTrigger(ttAfterInsert, std::move(Value)); }
    const TTriggerEvent& BeforeUpdateTrigger() const { return RecordTrigger(ttBeforeUpdate); }
    void SetBeforeUpdateTrigger(TTriggerEvent Value) { SetRecordTrigger(ttBeforeUpdate, std::move(Value)); }
    const TTriggerEvent& AfterUpdateTrigger() const { return RecordTrigger(ttAfterUpdate); }
    void SetAfterUpdateTrigger(TTriggerEvent Value) { SetRecordTrigger(ttAfterUpdate, std::move(Value)); }
    const TTriggerEvent& BeforeDeleteTrigger() const { return RecordTrigger(ttBeforeDelete); }
    void SetBeforeDeleteTrigger(TTriggerEvent Value) { SetRecordTrigger(ttBeforeDelete, std::move(Value)); }
    const TTriggerEvent& AfterDeleteTrigger() const { return RecordTrigger(ttAfterDelete); }
    void SetAfterDeleteTrigger(TTriggerEvent Value) { SetRecordTrigger(ttAfterDelete, std::move(Value)); }
    bool HasRecordTriggers() const;
    // By the engine's error type: 0 insert, 1 update, 3 delete.
    const TErrorEvent& RecordError(uint8_t ErrorType) const;
    const TErrorEvent& OnInsertError() const { return FOnInsertError; }
    void SetOnInsertError(TErrorEvent Value) { SetRecordError(FOnInsertError, std::move(Value)); }
    const TErrorEvent& OnUpdateError() const { return FOnUpdateError; }
    void SetOnUpdateError(TErrorEvent Value) { SetRecordError(FOnUpdateError, std::move(Value)); }
    const TErrorEvent& OnDeleteError() const { return FOnDeleteError; }
    void SetOnDeleteError(TErrorEvent Value) { SetRecordError(FOnDeleteError, std::move(Value)); }
    bool HasErrorEvents() const;

    // Assigning an event registers the engine's bridge of its kind;
    // clearing the last event of the kind takes the bridge away again, so
    // that without handlers the engine calls nothing. A handler's exception
    // reaches the engine's caller as engine error 11315 (transaction
    // triggers) or 11316 (SQL trigger); an engine error passes unchanged.
    const TStartTransactionTriggerEvent& StartTransactionTrigger() const { return FStartTransactionTrigger; }
    void SetStartTransactionTrigger(TStartTransactionTriggerEvent Value);
    const TEndTransactionTriggerEvent& CommitTrigger() const { return FCommitTrigger; }
    void SetCommitTrigger(TEndTransactionTriggerEvent Value);
    const TEndTransactionTriggerEvent& RollbackTrigger() const { return FRollbackTrigger; }
    void SetRollbackTrigger(TEndTransactionTriggerEvent Value);
    const TSQLTriggerEvent& SQLTrigger() const { return FSQLTrigger; }
    void SetSQLTrigger(TSQLTriggerEvent Value);

    // Sessions. The first session added becomes the default one.
    void AddSession(TVELQORSession* ASession);
    void RemoveSession(TVELQORSession* ASession);
    int32_t SessionCount();
    TVELQORSession* GetSession(int32_t Index);
    // An empty name gives the default session; names compare ignoring case.
    TVELQORSession* FindSession(const std::string& SessionName);
    // FindSession that raises "Session name '%s' is not valid" for none.
    TVELQORSession* GetSessionByName(const std::string& SessionName);
    std::vector<std::string> GetSessionNames();
    // Finds the session or makes one without owner; then starts it.
    TVELQORSession* OpenSession(const std::string& SessionName);
    // The lowest free number from 0, now taken; negative numbers are not
    // released.
    int32_t TakeSessionNumber();
    void ReleaseSessionNumber(int32_t Number);
    // Stops every session, the last first, but those wrapping a session the
    // engine made.
    void DeactivateSessions();
    // Frees every session, the last first.
    void FreeSessions();

    // Text index.
    void BuildWordList(const std::string& TableName, const std::string& FieldName,
                       const std::string& WordBuffer, TVELQORStringList& WordList,
                       const std::string& SpaceChars, const std::string& IncludeChars, bool Occurrences,
                       bool PartialWords);
    void GetDefaultTextIndexParams(TLocaleStringList& StopWordsList, std::string& TextSpaceChars,
                                   std::string& TextIncludeChars);

    // Locales, whether the engine is active or not.
    bool IsValidLocale(int32_t LocaleID);
    bool IsValidLocaleConstant(const std::string& LocaleConstant);
    int32_t ConvertLocaleConstantToID(const std::string& LocaleConstant);
    std::string ConvertIDToLocaleConstant(int32_t LocaleID);
    void GetLocaleNames(std::vector<std::pair<std::string, int32_t>>& List);

    // The server's administration; each operation requires an active
    // engine.
    IEngineAdministration& Administration();

  private:
    // Compares, checks the engine is inactive, then stores.
    template <class T> bool Change(T& Field, const T& Value);
    void HandSettingsToEngine();
    // The engine's locale list, filled for the look-ups of an inactive
    // engine too.
    TDataLocaleList& Locales();

    TCriticalSection FSection;
    TVELQORFunctions FFunctions{this};
    TCustomFunctionEvent FOnCustomFunction;
    // Trigger events (velqor_bridges.cpp, velqor_record_bridges.cpp).
    void SetRecordError(TErrorEvent& Event, TErrorEvent Value);
    std::array<TTriggerEvent, ttAfterDelete + 1> FRecordTriggers;
    TErrorEvent FOnInsertError;
    TErrorEvent FOnUpdateError;
    TErrorEvent FOnDeleteError;
    void RegisterTransactionTrigger();
    TStartTransactionTriggerEvent FStartTransactionTrigger;
    TEndTransactionTriggerEvent FCommitTrigger;
    TEndTransactionTriggerEvent FRollbackTrigger;
    TSQLTriggerEvent FSQLTrigger;
    TEngineType FEngineType = etClient;
    std::string FEngineSignature;
    std::vector<TVELQORSession*> FSessions;
    TCriticalSection FSessionSection;
    std::vector<bool> FSessionNumbers;
    bool FLargeFileSupport = false;
    bool FFilterRecordCounts = true;
    std::string FLockFileName;
    int32_t FMaxTableDataBufferSize = 0;
    int32_t FMaxTableDataBufferCount = 0;
    int32_t FMaxTableIndexBufferSize = 0;
    int32_t FMaxTableIndexBufferCount = 0;
    int32_t FMaxTableBlobBufferSize = 0;
    int32_t FMaxTableBlobBufferCount = 0;
    std::array<std::string, TableExtensionCount> FExtensions;
    bool FCreateTempTablesInDatabase = false;
    uint8_t FTableFilterIndexThreshhold = 1;
    uint16_t FTableReadLockWaitTime = 0;
    uint16_t FTableReadLockRetryCount = 0;
    uint16_t FTableWriteLockWaitTime = 0;
    uint16_t FTableWriteLockRetryCount = 0;
    uint16_t FTableTransLockWaitTime = 0;
    uint16_t FTableTransLockRetryCount = 0;
    uint16_t FTableMaxReadLockCount = 0;
    TDataServerSettings FServer;
    std::unique_ptr<IEngineAdministration> FAdministration;
};

} // namespace velqor
