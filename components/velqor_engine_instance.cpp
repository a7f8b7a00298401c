/*
 * Holds the engine's settings, the list of sessions and the switch between inactive and active,
 * and passes settings down to the data engine reached through Handle(). Most setters go through
 * Change, which refuses a new value on an active engine, and then tell the engine; the lock file
 * name and the server settings wait until SetActive starts it. FSection is held while the engine
 * starts or stops and while locales are filled in, FSessionSection while the session list or the
 * session numbers are used. Stopping deactivates sessions before the engine is reset, and the
 * destructor stops the engine before it deletes sessions.
 */
#include "components/velqor_engine_instance.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "components/component_messages.h"
#include "components/custom_function_bridge.h"
#include "components/velqor_session.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/text_index_defaults.h"
#include "engine/support/char_set.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"
#include "platform/data/database_errors.h"

namespace velqor {
namespace {

// The entries stand in the order of TTableExtension, whose values index this table and the next
// one. Each row is one role and holds data, index and blob in that order, which RoleOf depends on.
// The texts name the setting in error messages.
constexpr const char* kExtensionNames[TableExtensionCount] = {
    "TableDataExtension",        "TableIndexExtension",        "TableBlobExtension",
    "TableDataBackupExtension",  "TableIndexBackupExtension",  "TableBlobBackupExtension",
    "TableDataUpgradeExtension", "TableIndexUpgradeExtension", "TableBlobUpgradeExtension",
    "TableDataTempExtension",    "TableIndexTempExtension",    "TableBlobTempExtension",
};

// The last three, for temporary tables, repeat the main extensions; MustDiffer allows that
// pairing.
constexpr const char* kDefaultExtensions[TableExtensionCount] = {
    ".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk", ".dup", ".iup", ".bup", ".dat", ".idx", ".blb",
};

// Hands one extension setting to the engine.
void SetEngineExtension(TDataEngine& Engine, size_t Which, const std::string& Value) {
    // The engine has a separate setter for each extension. The default branch serves the temporary
    // blob extension, so a value added to the enumeration would end up there unless it gets its
    // own case.
    switch (Which) {
    case teData:
        return Engine.SetDataExtension(Value);
    case teIndex:
        return Engine.SetIndexExtension(Value);
    case teBlob:
        return Engine.SetBlobExtension(Value);
    case teDataBackup:
        return Engine.SetDataBackupExtension(Value);
    case teIndexBackup:
        return Engine.SetIndexBackupExtension(Value);
    case teBlobBackup:
        return Engine.SetBlobBackupExtension(Value);
    case teDataUpgrade:
        return Engine.SetDataUpgradeExtension(Value);
    case teIndexUpgrade:
        return Engine.SetIndexUpgradeExtension(Value);
    case teBlobUpgrade:
        return Engine.SetBlobUpgradeExtension(Value);
    case teDataTemp:
        return Engine.SetDataTempExtension(Value);
    case teIndexTemp:
        return Engine.SetIndexTempExtension(Value);
    default:
        return Engine.SetBlobTempExtension(Value);
    }
}

// The role of an extension: 0 main, 1 backup, 2 upgrade, 3 temporary.
size_t RoleOf(size_t Which) {
    // Three kinds make up a role: the blob backup entry has index 5, and 5 / 3 gives 1, backup.
    return Which / 3;
}

// Whether two extensions of a table must differ: the kinds of one role
// name files that live side by side, and a backup or upgrade copy must not
// take a main file's name.
bool MustDiffer(size_t A, size_t B) {
    // Data (0) and data backup (3) have roles 0 and 1 and must differ. Data backup (3) and data
    // upgrade (6) have roles 1 and 2 and may be the same, and so may data (0) and temporary data
    // (9), roles 0 and 3.
    const size_t roleA = RoleOf(A);
    const size_t roleB = RoleOf(B);
    if (roleA == roleB) return true;
    const bool copyA = roleA == 1 || roleA == 2;
    const bool copyB = roleB == 1 || roleB == 2;
    // Both directions are tested, so the order of the two arguments doesn't matter.
    return (copyA && roleB == 0) || (copyB && roleA == 0);
}

bool SameExtension(const std::string& A, const std::string& B) {
    // The sizes are compared first because std::equal reads as many characters from B as A has.
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
               auto lower = [](char c) {
                   // Folds the letters A to Z and nothing else, so ".DAT" equals ".dat" under any
                   // locale, while other characters must match exactly.
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(a) == lower(b);
           });
}

bool SameName(const std::string& A, const std::string& B) {
    return CompareTextCI(A, B) == 0;
}

} // namespace

// The administration object is made together with the instance, long before a start;
// Administration() keeps callers away from it until the engine is active.
TVELQOREngineInstance::TVELQOREngineInstance() : FAdministration(NewEngineAdministration(Handle())) {
    // This callback is registered once and stays, whereas the one for calling custom functions
    // comes and goes with SetOnCustomFunction.
    Handle().Hooks().SetGetCustomFunctionsCallback(this, &GetCustomFunctionsBridge);
    SetDefaults();
}

TVELQOREngineInstance::~TVELQOREngineInstance() {
    // An exception that left a destructor would end the program, so an error while stopping is
    // dropped here.
    try {
        SetActive(false);
    } catch (...) {
        // Freeing goes on: the engine resets itself when it goes.
    }
    // Also deletes the sessions that DeactivateSessions passed over because of their acquired
    // handle.
    FreeSessions();
}

TVELQOREngineInstance& TVELQOREngineInstance::Global() {
    // The cast gives null both when there is no global instance and when it is of another class,
    // so one test covers both cases.
    auto* instance = dynamic_cast<TVELQOREngineInstance*>(GlobalEngineInstance());
    if (instance == nullptr) throw std::logic_error("No engine instance of the components exists");
    return *instance;
}

void TVELQOREngineInstance::SetDefaults() {
    // Checked before anything is cleared, so a call on an active engine raises and changes
    // nothing. This one check also stands in for those in Change, since the fields below are
    // written directly.
    CheckInactive();
    FFunctions.Clear();
    SetOnCustomFunction(nullptr);
    // The loop includes ttAfterDelete and needs the trigger types between the two names to be
    // numbered without gaps.
    for (uint8_t type = ttBeforeInsert; type <= ttAfterDelete; ++type)
        SetRecordTrigger(static_cast<TTriggerType>(type), nullptr);
    SetOnInsertError(nullptr);
    SetOnUpdateError(nullptr);
    SetOnDeleteError(nullptr);
    FEngineType = etClient;
    FEngineSignature = TDataEngine::DefaultSignature;
    FLargeFileSupport = false;
    FFilterRecordCounts = true;
    FLockFileName = "velqor.lck";
    FMaxTableDataBufferSize = TDataEngine::DefaultMaxDataBufferSize;
    FMaxTableDataBufferCount = 8192;
    FMaxTableIndexBufferSize = 65536;
    FMaxTableIndexBufferCount = 8192;
    FMaxTableBlobBufferSize = 32768;
    FMaxTableBlobBufferCount = 8192;
    for (size_t i = 0; i < TableExtensionCount; ++i)
        FExtensions[i] = kDefaultExtensions[i];
    FCreateTempTablesInDatabase = false;
    FTableFilterIndexThreshhold = 1;
    FTableReadLockWaitTime = 3;
    // 32768 fits the unsigned 16-bit type of the retry counts; a signed one would stop at 32767.
    FTableReadLockRetryCount = 32768;
    FTableWriteLockWaitTime = 3;
    FTableWriteLockRetryCount = 32768;
    FTableTransLockWaitTime = 3;
    FTableTransLockRetryCount = 32768;
    FTableMaxReadLockCount = 100;
    // Starting from a fresh record returns the fields not named below, such as the two addresses
    // and ServerEncryptedOnly, to the record's own defaults.
    FServer = TDataServerSettings{};
    FServer.ServerName = "DODURI";
    FServer.ServerDescription = "VELQOR Database Server";
    FServer.ServerMainPort = 12005;
    FServer.ServerMainThreadCacheSize = 10;
    FServer.ServerAdminPort = 12006;
    FServer.ServerAdminThreadCacheSize = 1;
    FServer.ServerEncryptionPassword = "quorumplank";
    FServer.ServerConfigFileName = "doduri.scf";
    FServer.ServerConfigPassword = "quorumplank";
    // The writes above reached the fields alone. Without this call the getters would show the
    // defaults while the engine kept its earlier settings.
    HandSettingsToEngine();
}

void TVELQOREngineInstance::HandSettingsToEngine() {
    // Nothing is checked or limited here, so the caller must have made sure that the engine is
    // inactive and the fields hold valid values. FLockFileName and FServer are left out because
    // Initialize receives them. A new engine setting needs a line here as well as in its setter.
    TDataEngine& engine = Handle();
    engine.SetIsServer(FEngineType == etServer);
    engine.SetSignature(FEngineSignature);
    engine.SetLargeFileSupport(FLargeFileSupport);
    engine.SetMaxDataBufferSize(FMaxTableDataBufferSize);
    engine.SetMaxDataBufferCount(FMaxTableDataBufferCount);
    engine.SetMaxIndexBufferSize(FMaxTableIndexBufferSize);
    engine.SetMaxIndexBufferCount(FMaxTableIndexBufferCount);
    engine.SetMaxBlobBufferSize(FMaxTableBlobBufferSize);
    engine.SetMaxBlobBufferCount(FMaxTableBlobBufferCount);
    for (size_t i = 0; i < TableExtensionCount; ++i)
        SetEngineExtension(engine, i, FExtensions[i]);
    engine.SetTempTablesInDataDirectory(FCreateTempTablesInDatabase);
    engine.SetFilterIndexThreshhold(FTableFilterIndexThreshhold);
    engine.SetReadLockWaitTime(FTableReadLockWaitTime);
    engine.SetReadLockRetries(FTableReadLockRetryCount);
    engine.SetWriteLockWaitTime(FTableWriteLockWaitTime);
    engine.SetWriteLockRetries(FTableWriteLockRetryCount);
    engine.SetTransLockWaitTime(FTableTransLockWaitTime);
    engine.SetTransLockRetries(FTableTransLockRetryCount);
    engine.SetMaxReadLockCount(FTableMaxReadLockCount);
}

bool TVELQOREngineInstance::Active() {
    // A call from another thread waits here until a running start or stop is finished, so it
    // doesn't see a half-done change.
    std::lock_guard lock(FSection);
    return Handle().Initialized();
}

void TVELQOREngineInstance::SetActive(bool Value) {
    // Held to the end of the method, so the OnStartup and OnShutdown handlers run under the lock
    // and must not wait for another thread that needs it.
    std::lock_guard lock(FSection);
    TDataEngine& engine = Handle();
    // A second start or stop ends here and fires no event.
    if (Value == engine.Initialized()) return;
    if (Value) {
        // Runs while the engine is still inactive. If the handler raises, Initialize has not been
        // called and there is nothing to reset.
        if (OnStartup) OnStartup(this);
        try {
            engine.Initialize(FLockFileName, FServer);
        } catch (...) {
            // What the failed start prepared (the locales) goes again.
            engine.Reset();
            throw;
        }
        // The servers start after Initialize has succeeded, the administration server before the
        // main one.
        FAdministration->StartAdminServer();
        FAdministration->StartMainServer();
    } else {
        // The sessions are switched off while the engine they work on is still initialized; after
        // Reset it would be too late for an orderly close.
        DeactivateSessions();
        engine.Reset();
        // Fires last, when the engine is already reset.
        if (OnShutdown) OnShutdown(this);
    }
}

void TVELQOREngineInstance::CheckActive() {
    if (!Active()) DatabaseError(SEngineNotActive);
}

void TVELQOREngineInstance::SetOnCustomFunction(TCustomFunctionEvent Value) {
    FOnCustomFunction = std::move(Value);
    // The bridge is registered while there is a handler to call. An empty handler takes out both
    // the object and the function.
    if (FOnCustomFunction)
        Handle().Hooks().SetCustomFunctionCallback(this, &CustomFunctionBridge);
    else
        Handle().Hooks().SetCustomFunctionCallback(nullptr, nullptr);
}

void TVELQOREngineInstance::CheckInactive() {
    if (Active()) DatabaseError(SEngineActive);
}

template <class T> bool TVELQOREngineInstance::Change(T& Field, const T& Value) {
    // Equality is tested before activity, so assigning the value a setting already has is allowed
    // on an active engine. A different value raises there and leaves Field untouched. The result
    // tells the caller whether the data engine needs the new value.
    if (Field == Value) return false;
    CheckInactive();
    Field = Value;
    return true;
}

void TVELQOREngineInstance::SetEngineType(TEngineType Value) {
    // The data engine knows a yes or no for being a server, not the type itself.
    if (Change(FEngineType, Value)) Handle().SetIsServer(Value == etServer);
}

void TVELQOREngineInstance::SetEngineSignature(const std::string& Value) {
    if (Change(FEngineSignature, Value)) Handle().SetSignature(Value);
}

void TVELQOREngineInstance::SetLargeFileSupport(bool Value) {
    if (Change(FLargeFileSupport, Value)) Handle().SetLargeFileSupport(Value);
}

void TVELQOREngineInstance::SetLockFileName(const std::string& Value) {
    // Nothing is forwarded; SetActive hands the name to Initialize at the next start.
    Change(FLockFileName, Value);
}

void TVELQOREngineInstance::SetMaxTableDataBufferSize(int32_t Value) {
    // The limit is applied before the comparison: with 8192 stored, a request for 100 becomes 8192
    // and counts as no change. The engine gets the field and not Value, which may lie below the
    // limit.
    if (Change(FMaxTableDataBufferSize, std::max(Value, 8192)))
        Handle().SetMaxDataBufferSize(FMaxTableDataBufferSize);
}

void TVELQOREngineInstance::SetMaxTableDataBufferCount(int32_t Value) {
    if (Change(FMaxTableDataBufferCount, std::max(Value, 16)))
        Handle().SetMaxDataBufferCount(FMaxTableDataBufferCount);
}

void TVELQOREngineInstance::SetMaxTableIndexBufferSize(int32_t Value) {
    // The smallest index buffer size allowed is half the default of 65536.
    if (Change(FMaxTableIndexBufferSize, std::max(Value, 32768)))
        Handle().SetMaxIndexBufferSize(FMaxTableIndexBufferSize);
}

void TVELQOREngineInstance::SetMaxTableIndexBufferCount(int32_t Value) {
    if (Change(FMaxTableIndexBufferCount, std::max(Value, 8)))
        Handle().SetMaxIndexBufferCount(FMaxTableIndexBufferCount);
}

void TVELQOREngineInstance::SetMaxTableBlobBufferSize(int32_t Value) {
    if (Change(FMaxTableBlobBufferSize, std::max(Value, 8192)))
        Handle().SetMaxBlobBufferSize(FMaxTableBlobBufferSize);
}

void TVELQOREngineInstance::SetMaxTableBlobBufferCount(int32_t Value) {
    // Zero and negative counts are raised to 32 as well.
    if (Change(FMaxTableBlobBufferCount, std::max(Value, 32)))
        Handle().SetMaxBlobBufferCount(FMaxTableBlobBufferCount);
}

const char* TVELQOREngineInstance::TableExtensionName(TTableExtension Which) {
    return kExtensionNames[Which];
}

void TVELQOREngineInstance::SetTableExtension(TTableExtension Which, const std::string& Value) {
    std::string& field = FExtensions[Which];
    if (field == Value) return;
    CheckInactive();
    // The work is done on a copy, so a refused value leaves the stored extension as it was.
    std::string extension = Value;
    // "dat" becomes ".dat" when the separator is a dot. An empty value becomes the separator alone
    // and fails the length test that follows, as a bare separator does.
    if (extension.empty() || extension[0] != ExtensionSeparator) extension.insert(0, 1, ExtensionSeparator);
    if (extension.size() == 1) DatabaseErrorFmt(SEmptyExtension, {kExtensionNames[Which]});
    for (size_t other = 0; other < TableExtensionCount; ++other) {
        // An extension isn't compared with itself, or a change of case from ".dat" to ".DAT" would
        // count as a clash.
        if (other == Which || !MustDiffer(Which, other)) continue;
        // With the defaults in place, ".DAT" for the data backup is refused because of the main
        // ".dat", while ".dbk" for temporary data passes.
        if (!SameExtension(extension, FExtensions[other])) continue;
        const std::string_view setting = kExtensionNames[Which];
        const std::string_view otherSetting = kExtensionNames[other];
        DatabaseErrorFmt(SClashingExtension, {setting, extension, otherSetting});
    }
    // The reference points into FExtensions, so this stores the setting. It is reached when no
    // clash was found.
    field = extension;
    SetEngineExtension(Handle(), Which, field);
}

void TVELQOREngineInstance::SetCreateTempTablesInDatabase(bool Value) {
    if (Change(FCreateTempTablesInDatabase, Value)) Handle().SetTempTablesInDataDirectory(Value);
}

void TVELQOREngineInstance::SetTableFilterIndexThreshhold(uint8_t Value) {
    if (Value == FTableFilterIndexThreshhold) return;
    CheckInactive();
    // A value above 100 is ignored without an error. The activity check stands before this test,
    // so on an active engine such a value raises instead.
    if (Value > 100) return;
    FTableFilterIndexThreshhold = Value;
    Handle().SetFilterIndexThreshhold(Value);
}

void TVELQOREngineInstance::SetTableReadLockWaitTime(uint16_t Value) {
    if (Change(FTableReadLockWaitTime, Value)) Handle().SetReadLockWaitTime(Value);
}

void TVELQOREngineInstance::SetTableReadLockRetryCount(uint16_t Value) {
    if (Change(FTableReadLockRetryCount, Value)) Handle().SetReadLockRetries(Value);
}

void TVELQOREngineInstance::SetTableWriteLockWaitTime(uint16_t Value) {
    if (Change(FTableWriteLockWaitTime, Value)) Handle().SetWriteLockWaitTime(Value);
}

void TVELQOREngineInstance::SetTableWriteLockRetryCount(uint16_t Value) {
    if (Change(FTableWriteLockRetryCount, Value)) Handle().SetWriteLockRetries(Value);
}

void TVELQOREngineInstance::SetTableTransLockWaitTime(uint16_t Value) {
    if (Change(FTableTransLockWaitTime, Value)) Handle().SetTransLockWaitTime(Value);
}

void TVELQOREngineInstance::SetTableTransLockRetryCount(uint16_t Value) {
    if (Change(FTableTransLockRetryCount, Value)) Handle().SetTransLockRetries(Value);
}

void TVELQOREngineInstance::SetTableMaxReadLockCount(uint16_t Value) {
    if (Value == FTableMaxReadLockCount) return;
    CheckInactive();
    // Zero is ignored in the same way, after the activity check.
    if (Value == 0) return;
    FTableMaxReadLockCount = Value;
    Handle().SetMaxReadLockCount(Value);
}

void TVELQOREngineInstance::SetServerName(const std::string& Value) {
    // This and the other server setters change FServer alone; the engine receives the whole record
    // from SetActive at its next start.
    Change(FServer.ServerName, Value);
}

void TVELQOREngineInstance::SetServerDescription(const std::string& Value) {
    Change(FServer.ServerDescription, Value);
}

void TVELQOREngineInstance::SetServerMainAddress(const std::string& Value) {
    Change(FServer.ServerMainAddress, Value);
}

void TVELQOREngineInstance::SetServerMainPort(int32_t Value) {
    Change(FServer.ServerMainPort, Value);
}

void TVELQOREngineInstance::SetServerMainThreadCacheSize(int32_t Value) {
    Change(FServer.ServerMainThreadCacheSize, Value);
}

void TVELQOREngineInstance::SetServerAdminAddress(const std::string& Value) {
    Change(FServer.ServerAdminAddress, Value);
}

void TVELQOREngineInstance::SetServerAdminPort(int32_t Value) {
    Change(FServer.ServerAdminPort, Value);
}

void TVELQOREngineInstance::SetServerAdminThreadCacheSize(int32_t Value) {
    Change(FServer.ServerAdminThreadCacheSize, Value);
}

void TVELQOREngineInstance::SetServerEncryptedOnly(bool Value) {
    Change(FServer.ServerEncryptedOnly, Value);
}

void TVELQOREngineInstance::SetServerEncryptionPassword(const std::string& Value) {
    Change(FServer.ServerEncryptionPassword, Value);
}

void TVELQOREngineInstance::SetServerConfigFileName(const std::string& Value) {
    Change(FServer.ServerConfigFileName, Value);
}

void TVELQOREngineInstance::SetServerConfigPassword(const std::string& Value) {
    Change(FServer.ServerConfigPassword, Value);
}

// --- Sessions ---

void TVELQOREngineInstance::AddSession(TVELQORSession* ASession) {
    std::lock_guard lock(FSessionSection);
    // The first session in an empty list becomes the default, which FindSession returns for an
    // empty name.
    if (FSessions.empty()) ASession->SetDefault(true);
    FSessions.push_back(ASession);
}

void TVELQOREngineInstance::RemoveSession(TVELQORSession* ASession) {
    std::lock_guard lock(FSessionSection);
    // Takes the pointer out but doesn't delete the session. One that isn't listed changes nothing,
    // so a second removal does no harm.
    std::erase(FSessions, ASession);
}

int32_t TVELQOREngineInstance::SessionCount() {
    std::lock_guard lock(FSessionSection);
    return static_cast<int32_t>(FSessions.size());
}

TVELQORSession* TVELQOREngineInstance::GetSession(int32_t Index) {
    std::lock_guard lock(FSessionSection);
    // A negative index turns into a huge unsigned number, so at() raises std::out_of_range for -1
    // just as for an index past the end.
    return FSessions.at(static_cast<size_t>(Index));
}

TVELQORSession* TVELQOREngineInstance::FindSession(const std::string& SessionName) {
    std::lock_guard lock(FSessionSection);
    for (TVELQORSession* session : FSessions) {
        // The first match in the order of adding wins. An empty name is never compared with
        // session names; it looks for the default flag instead.
        if (SessionName.empty() ? session->Default() : SameName(session->SessionName(), SessionName))
            return session;
    }
    return nullptr;
}

TVELQORSession* TVELQOREngineInstance::GetSessionByName(const std::string& SessionName) {
    TVELQORSession* session = FindSession(SessionName);
    // FindSession has released the lock by now; this adds the error for a name that has no
    // session.
    if (session == nullptr) DatabaseErrorFmt(SInvalidSessionName, {SessionName});
    return session;
}

std::vector<std::string> TVELQOREngineInstance::GetSessionNames() {
    std::lock_guard lock(FSessionSection);
    std::vector<std::string> names;
    for (TVELQORSession* session : FSessions)
        names.push_back(session->SessionName());
    // The names were copied under the lock, so the caller may use them even after sessions have
    // been removed.
    return names;
}

TVELQORSession* TVELQOREngineInstance::OpenSession(const std::string& SessionName) {
    TVELQORSession* session = FindSession(SessionName);
    if (session == nullptr) {
        // The new session has no owner component. The unique_ptr holds it until it has its name,
        // so that it is freed if SetSessionName raises.
        auto made = std::make_unique<TVELQORSession>(nullptr);
        made->SetSessionName(SessionName);
        session = made.release();
    }
    // Done for a found session as well as for a new one, so the caller gets a session that has
    // been told to open.
    session->SetActive(true);
    return session;
}

int32_t TVELQOREngineInstance::TakeSessionNumber() {
    std::lock_guard lock(FSessionSection);
    // Looks for the first entry that is false, meaning a free number. With true, false, true it
    // gives 1 and marks it taken; with true, true it gives 2 and the list grows to three entries.
    auto free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
    // Worked out before push_back, which may move the entries and make the iterator invalid.
    const auto number = static_cast<int32_t>(free - FSessionNumbers.begin());
    if (free == FSessionNumbers.end())
        FSessionNumbers.push_back(true);
    else
        *free = true;
    return number;
}

void TVELQOREngineInstance::ReleaseSessionNumber(int32_t Number) {
    std::lock_guard lock(FSessionSection);
    // A number that was never given out is ignored, and releasing one twice has no further effect.
    // The list keeps its length, so the numbers above stay valid.
    if (Number >= 0 && static_cast<size_t>(Number) < FSessionNumbers.size())
        FSessionNumbers[static_cast<size_t>(Number)] = false;
}

void TVELQOREngineInstance::DeactivateSessions() {
    std::lock_guard lock(FSessionSection);
    // Goes from the last session to the first, so that a session dropping out during its own
    // deactivation doesn't shift those still to be visited. With three sessions, i is 2, 1 and 0.
    for (size_t i = FSessions.size(); i-- > 0;) {
        // The list may have become shorter by more than one entry since the last step, so the
        // index is tested again before use.
        if (i >= FSessions.size()) continue;
        TVELQORSession* session = FSessions[i];
        // A session with an acquired handle is left as it is.
        if (!session->AcquiredHandle()) session->SetActive(false);
    }
}

void TVELQOREngineInstance::FreeSessions() {
    for (;;) {
        TVELQORSession* session = nullptr;
        {
            // The lock covers picking the session and taking it off the list, but ends before the
            // delete, so the session's destructor runs without it.
            std::lock_guard lock(FSessionSection);
            if (FSessions.empty()) return;
            session = FSessions.back();
            // A session leaves the list as it goes; one that would not is
            // taken off here so that the loop ends.
            FSessions.pop_back();
        }
        // RemoveSession finds nothing to erase if it is called for this session now, since the
        // entry is already gone.
        delete session;
    }
}

// --- Text index and locales ---

void TVELQOREngineInstance::BuildWordList(const std::string& TableName, const std::string& FieldName,
                                          const std::string& WordBuffer, TVELQORStringList& WordList,
                                          const std::string& SpaceChars, const std::string& IncludeChars,
                                          bool Occurrences, bool PartialWords) {
    // The text goes over as bytes with an explicit length, so a zero byte inside it doesn't cut it
    // short. The pointer belongs to WordBuffer and is good for the length of this call.
    Handle().Hooks().BuildWordList(TableName, FieldName, reinterpret_cast<const uint8_t*>(WordBuffer.data()),
                                   static_cast<int32_t>(WordBuffer.size()), WordList,
                                   TextToCharSet(SpaceChars), TextToCharSet(IncludeChars), Occurrences,
                                   PartialWords);
}

void TVELQOREngineInstance::GetDefaultTextIndexParams(TLocaleStringList& StopWordsList,
                                                      std::string& TextSpaceChars,
                                                      std::string& TextIncludeChars) {
    TCharSet spaceChars;
    TCharSet includeChars;
    // The namespace is spelled out because the plain name would find this method and not the free
    // function. That function fills character sets, which are then turned into text for the
    // caller.
    velqor::GetDefaultTextIndexParams(StopWordsList, spaceChars, includeChars);
    TextSpaceChars = CharSetToText(spaceChars);
    TextIncludeChars = CharSetToText(includeChars);
}

TDataLocaleList& TVELQOREngineInstance::Locales() {
    std::lock_guard lock(FSection);
    TDataLocaleList& locales = Handle().LocaleList();
    // The list is filled on first use, and again when a reset of the engine has emptied it. This
    // works on an inactive engine too.
    if (locales.Count() == 0) Handle().PopulateLocales();
    return locales;
}

bool TVELQOREngineInstance::IsValidLocale(int32_t LocaleID) {
    // Uses a static check, so it neither takes the lock nor fills the locale list.
    return TDataLocaleList::IsValidLocale(LocaleID);
}

bool TVELQOREngineInstance::IsValidLocaleConstant(const std::string& LocaleConstant) {
    // Like the other lookups below, it goes through Locales() so that the list is filled before
    // the search.
    return Locales().IsValidLocaleConstant(LocaleConstant);
}

int32_t TVELQOREngineInstance::ConvertLocaleConstantToID(const std::string& LocaleConstant) {
    return Locales().ConvertLocaleConstantToID(LocaleConstant);
}

std::string TVELQOREngineInstance::ConvertIDToLocaleConstant(int32_t LocaleID) {
    return Locales().ConvertIDToLocaleConstant(LocaleID);
}

void TVELQOREngineInstance::GetLocaleNames(std::vector<std::pair<std::string, int32_t>>& List) {
    Locales().GetLocaleNames(List);
}

IEngineAdministration& TVELQOREngineInstance::Administration() {
    // Raises on an inactive engine, although the object itself has existed since the constructor.
    CheckActive();
    return *FAdministration;
}

} // namespace velqor
