/*
 * Forwards the calls on an engine component to the instance behind Instance() and keeps no
 * settings of its own. A setter here therefore changes what the other engine components read back,
 * while limits on values and the refusal of changes on an active engine are applied by the
 * instance. Settings come first, then SetActive(true), and Administration() after that, since it
 * needs an active engine. EngineVersion and the SQL text methods are static and need no instance.
 */
#pragma once
// The engine component: the face of the process's one engine instance.
// Every property and operation reads or writes the instance, so that all
// engine components of a program show the same settings. The first engine
// component alive makes the instance, the last one frees it.
//
// It also gives the fixed, locale-free text forms of SQL literals.

#include <cstdint>
#include <string>
#include <vector>

#include "components/velqor_engine_instance.h"
#include "engine/support/calendar.h"
#include "platform/data/component.h"

namespace velqor {

// The class declares no data members, so settings can't drift apart between two components of one
// program.
class TVELQOREngine : public TComponent {
  public:
    // Joins an instance that is already alive with whatever settings it has by then; they aren't
    // set back to the defaults.
    explicit TVELQOREngine(TComponent* AOwner = nullptr);
    // If the last component goes while the engine is active, the instance stops the engine and
    // then deletes the sessions still in its list.
    ~TVELQOREngine() override;

    // The instance every engine component shares.
    TVELQOREngineInstance& Instance() const;

    // Instance() returns a non-const reference from a const method, so const on the methods here
    // says nothing about whether the shared instance changes.
    bool Active() const { return Instance().Active(); }
    // Asking for the state the engine already has does nothing. Starting can raise, and when the
    // engine's initialization fails the engine is reset before the error reaches the caller.
    void SetActive(bool Value) { Instance().SetActive(Value); }
    // Static, so the version can be read before the first engine component exists.
    static std::string EngineVersion() { return TVELQOREngineInstance::EngineVersion; }
    // Accepts the value and drops it, so an assignment is allowed but EngineVersion() returns the
    // same text afterwards.
    void SetEngineVersion(const std::string&) {}
    TEngineType EngineType() const { return Instance().EngineType(); }
    void SetEngineType(TEngineType Value) { Instance().SetEngineType(Value); }
    std::string EngineSignature() const { return Instance().EngineSignature(); }
    void SetEngineSignature(const std::string& Value) { Instance().SetEngineSignature(Value); }
    bool LargeFileSupport() const { return Instance().LargeFileSupport(); }
    void SetLargeFileSupport(bool Value) { Instance().SetLargeFileSupport(Value); }
    bool FilterRecordCounts() const { return Instance().FilterRecordCounts(); }
    void SetFilterRecordCounts(bool Value) { Instance().SetFilterRecordCounts(Value); }
    std::string LockFileName() const { return Instance().LockFileName(); }
    // The name isn't handed to the engine at once; the instance passes it on when the engine is
    // next started.
    void SetLockFileName(const std::string& Value) { Instance().SetLockFileName(Value); }

    int32_t MaxTableDataBufferSize() const { return Instance().MaxTableDataBufferSize(); }
    // A value below the minimum is raised to it, not refused: after a call with 1000 the getter
    // returns 8192.
    void SetMaxTableDataBufferSize(int32_t Value) { Instance().SetMaxTableDataBufferSize(Value); }
    int32_t MaxTableDataBufferCount() const { return Instance().MaxTableDataBufferCount(); }
    void SetMaxTableDataBufferCount(int32_t Value) { Instance().SetMaxTableDataBufferCount(Value); }
    int32_t MaxTableIndexBufferSize() const { return Instance().MaxTableIndexBufferSize(); }
    // The size limit differs by kind: 32768 at least for index buffers, 8192 for data and blob
    // buffers.
    void SetMaxTableIndexBufferSize(int32_t Value) { Instance().SetMaxTableIndexBufferSize(Value); }
    int32_t MaxTableIndexBufferCount() const { return Instance().MaxTableIndexBufferCount(); }
    // The counts have limits of their own: at least 16 for data, 8 for index and 32 for blob
    // buffers.
    void SetMaxTableIndexBufferCount(int32_t Value) { Instance().SetMaxTableIndexBufferCount(Value); }
    int32_t MaxTableBlobBufferSize() const { return Instance().MaxTableBlobBufferSize(); }
    void SetMaxTableBlobBufferSize(int32_t Value) { Instance().SetMaxTableBlobBufferSize(Value); }
    int32_t MaxTableBlobBufferCount() const { return Instance().MaxTableBlobBufferCount(); }
    void SetMaxTableBlobBufferCount(int32_t Value) { Instance().SetMaxTableBlobBufferCount(Value); }

    // The twelve extension properties, by kind and role.
    std::string TableExtension(TTableExtension Which) const { return Instance().TableExtension(Which); }
    // A value without the leading separator gets one. The call raises when nothing but the
    // separator is left, or when the result equals another extension that it must differ from.
    void SetTableExtension(TTableExtension Which, const std::string& Value) {
        Instance().SetTableExtension(Which, Value);
    }
    // The main role has these short forms; the backup, upgrade and temporary roles are reached
    // through TableExtension with their own TTableExtension value.
    std::string TableDataExtension() const { return TableExtension(teData); }
    void SetTableDataExtension(const std::string& Value) { SetTableExtension(teData, Value); }
    std::string TableIndexExtension() const { return TableExtension(teIndex); }
    void SetTableIndexExtension(const std::string& Value) { SetTableExtension(teIndex, Value); }
    std::string TableBlobExtension() const { return TableExtension(teBlob); }
    void SetTableBlobExtension(const std::string& Value) { SetTableExtension(teBlob, Value); }

    bool CreateTempTablesInDatabase() const { return Instance().CreateTempTablesInDatabase(); }
    void SetCreateTempTablesInDatabase(bool Value) { Instance().SetCreateTempTablesInDatabase(Value); }
    uint8_t TableFilterIndexThreshhold() const { return Instance().TableFilterIndexThreshhold(); }
    // The type would allow 255, but a value above 100 is dropped without an error and the old one
    // stays.
    void SetTableFilterIndexThreshhold(uint8_t Value) { Instance().SetTableFilterIndexThreshhold(Value); }
    uint16_t TableReadLockWaitTime() const { return Instance().TableReadLockWaitTime(); }
    // The lock wait times and retry counts are stored as given, with no limit applied; a change
    // needs an inactive engine.
    void SetTableReadLockWaitTime(uint16_t Value) { Instance().SetTableReadLockWaitTime(Value); }
    uint16_t TableReadLockRetryCount() const { return Instance().TableReadLockRetryCount(); }
    void SetTableReadLockRetryCount(uint16_t Value) { Instance().SetTableReadLockRetryCount(Value); }
    uint16_t TableWriteLockWaitTime() const { return Instance().TableWriteLockWaitTime(); }
    void SetTableWriteLockWaitTime(uint16_t Value) { Instance().SetTableWriteLockWaitTime(Value); }
    uint16_t TableWriteLockRetryCount() const { return Instance().TableWriteLockRetryCount(); }
    void SetTableWriteLockRetryCount(uint16_t Value) { Instance().SetTableWriteLockRetryCount(Value); }
    uint16_t TableTransLockWaitTime() const { return Instance().TableTransLockWaitTime(); }
    void SetTableTransLockWaitTime(uint16_t Value) { Instance().SetTableTransLockWaitTime(Value); }
    uint16_t TableTransLockRetryCount() const { return Instance().TableTransLockRetryCount(); }
    void SetTableTransLockRetryCount(uint16_t Value) { Instance().SetTableTransLockRetryCount(Value); }
    uint16_t TableMaxReadLockCount() const { return Instance().TableMaxReadLockCount(); }
    // Zero is dropped without an error, so the count stays at least 1.
    void SetTableMaxReadLockCount(uint16_t Value) { Instance().SetTableMaxReadLockCount(Value); }

    // The server settings are read as one record but written through separate setters, so that the
    // instance can check each change against an active engine. They reach the engine at its next
    // start.
    const TDataServerSettings& ServerSettings() const { return Instance().ServerSettings(); }
    void SetServerName(const std::string& Value) { Instance().SetServerName(Value); }
    void SetServerDescription(const std::string& Value) { Instance().SetServerDescription(Value); }
    void SetServerMainAddress(const std::string& Value) { Instance().SetServerMainAddress(Value); }
    void SetServerMainPort(int32_t Value) { Instance().SetServerMainPort(Value); }
    void SetServerMainThreadCacheSize(int32_t Value) { Instance().SetServerMainThreadCacheSize(Value); }
    void SetServerAdminAddress(const std::string& Value) { Instance().SetServerAdminAddress(Value); }
    void SetServerAdminPort(int32_t Value) { Instance().SetServerAdminPort(Value); }
    void SetServerAdminThreadCacheSize(int32_t Value) { Instance().SetServerAdminThreadCacheSize(Value); }
    void SetServerEncryptedOnly(bool Value) { Instance().SetServerEncryptedOnly(Value); }
    void SetServerEncryptionPassword(const std::string& Value) {
        Instance().SetServerEncryptionPassword(Value);
    }
    void SetServerConfigFileName(const std::string& Value) { Instance().SetServerConfigFileName(Value); }
    void SetServerConfigPassword(const std::string& Value) { Instance().SetServerConfigPassword(Value); }

    // Sessions.
    int32_t SessionCount() const { return Instance().SessionCount(); }
    // Index runs from 0 to SessionCount() - 1, and one outside that range raises
    // std::out_of_range. Positions move down when an earlier session is removed.
    TVELQORSession* Sessions(int32_t Index) const { return Instance().GetSession(Index); }
    // Returns nullptr when no session matches. An empty name asks for the default session, and
    // names are compared without regard to case.
    TVELQORSession* FindSession(const std::string& SessionName) const {
        return Instance().FindSession(SessionName);
    }
    // Does the same lookup as FindSession but raises when nothing matches, so the result needs no
    // null check.
    TVELQORSession* GetSessionByName(const std::string& SessionName) const {
        return Instance().GetSessionByName(SessionName);
    }
    // The names are a copy made at the time of the call; later changes to the sessions don't show
    // in it.
    std::vector<std::string> GetSessionNames() const { return Instance().GetSessionNames(); }
    // Makes a session when the name is not found, and activates the session in either case.
    TVELQORSession* OpenSession(const std::string& SessionName) const {
        return Instance().OpenSession(SessionName);
    }
    // The first session added to an empty list becomes the default one. A session still listed
    // when the instance goes is deleted by it, so it must be on the heap or be removed before
    // then.
    void AddSession(TVELQORSession* ASession) const { Instance().AddSession(ASession); }
    // Takes the session off the list without deleting it.
    void RemoveSession(TVELQORSession* ASession) const { Instance().RemoveSession(ASession); }
    // Gives the lowest free number, counting from 0, which stays taken until ReleaseSessionNumber
    // gets it back.
    int32_t TakeSessionNumber() const { return Instance().TakeSessionNumber(); }
    // With 0, 1 and 2 taken, releasing 1 makes the next TakeSessionNumber return 1 and not 3.
    void ReleaseSessionNumber(int32_t Number) const { Instance().ReleaseSessionNumber(Number); }

    // Text index and locales.
    void BuildWordList(const std::string& TableName, const std::string& FieldName,
                       const std::string& WordBuffer, TVELQORStringList& WordList,
                       const std::string& SpaceChars, const std::string& IncludeChars, bool Occurrences,
                       bool PartialWords) const {
        // SpaceChars and IncludeChars are plain text at this level; the instance turns them into
        // character sets.
        Instance().BuildWordList(TableName, FieldName, WordBuffer, WordList, SpaceChars, IncludeChars,
                                 Occurrences, PartialWords);
    }
    void GetDefaultTextIndexParams(TLocaleStringList& StopWordsList, std::string& TextSpaceChars,
                                   std::string& TextIncludeChars) const {
        Instance().GetDefaultTextIndexParams(StopWordsList, TextSpaceChars, TextIncludeChars);
    }
    // Judges the number without the engine's locale list, unlike the three calls below, which fill
    // that list first if it is empty.
    bool IsValidLocale(int32_t LocaleID) const { return Instance().IsValidLocale(LocaleID); }
    bool IsValidLocaleConstant(const std::string& LocaleConstant) const {
        return Instance().IsValidLocaleConstant(LocaleConstant);
    }
    int32_t ConvertLocaleConstantToID(const std::string& LocaleConstant) const {
        return Instance().ConvertLocaleConstantToID(LocaleConstant);
    }
    std::string ConvertIDToLocaleConstant(int32_t LocaleID) const {
        return Instance().ConvertIDToLocaleConstant(LocaleID);
    }

    // The server's administration (an active engine).
    IEngineAdministration& Administration() const { return Instance().Administration(); }

    // SQL text forms.
    static std::string QuotedSQLStr(const std::string& Value);
    static std::string DateToAnsiStr(TDateTime Value);
    static std::string TimeToAnsiStr(TDateTime Value, bool MilitaryTime);
    static std::string DateTimeToAnsiStr(TDateTime Value, bool MilitaryTime);
    static TDateTime AnsiStrToDate(const std::string& Value);
    static TDateTime AnsiStrToTime(const std::string& Value);
    static TDateTime AnsiStrToDateTime(const std::string& Value);
    static std::string BooleanToAnsiStr(bool Value);
    static bool AnsiStrToBoolean(const std::string& Value);
    static std::string FloatToAnsiStr(double Value);
    static double AnsiStrToFloat(const std::string& Value);
    // Currency in ten-thousandths.
    static std::string CurrToAnsiStr(int64_t Value);
    // The result counts ten-thousandths as well, so an amount of 1.5 comes back as 15000.
    static int64_t AnsiStrToCurr(const std::string& Value);
};

} // namespace velqor
