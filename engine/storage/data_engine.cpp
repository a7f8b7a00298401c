/*
 * Brings the engine object to a working state, takes it down again and keeps what its sessions
 * share in between. Initialize works from settings made beforehand: it fills locales, limits, lock
 * layout and custom functions, then creates the server object of a server engine. Reset goes the
 * other way, with server and sessions gone before the files they may still use. Separate mutexes
 * guard the session list, the last error and the random generator, and sessions are closed with
 * the list's mutex free. Failures go out as exceptions through RaiseError and can be read back
 * afterwards from the recorded last error.
 */
#include "engine/storage/data_engine.h"

#include "engine/storage/data_session.h"
#include "engine/storage/field_definition.h"
#include "engine/support/os_errors.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace velqor {

const TMD5Digest& TDataEngine::DefaultSignatureDigest() {
    // The lambda runs once, on the first call. C++ makes that initialization thread-safe, so the
    // returned reference needs no lock.
    static const TMD5Digest digest = [] {
        TMD5Digest d;
        MD5DigestOfText(DefaultSignature, d);
        return d;
    }();
    return digest;
}

TDataEngine::TDataEngine() {
    // Going through SetSignature fills text and digest together, so a new engine has a matching
    // pair from the start.
    SetSignature(DefaultSignature);
}

TDataEngine::~TDataEngine() {
    // Sessions and server are torn down here, while the members they reach through the engine
    // still exist. After an explicit Reset this second one finds the lists already empty.
    Reset();
}

// Rebuilds the parameters as field definitions for the host's procedure; the values themselves
// travel in ParamRecord, located by each definition's Offset. The return value only says whether
// any result bytes came back.
bool TDataEngine::CallCustomFunction(const TCustomFunctionCall& Call, std::vector<uint8_t>& Result) {
    std::vector<TFieldDefinition> definitions(Call.Params.size());
    for (size_t i = 0; i < Call.Params.size(); ++i) {
        const TCustomFunctionParam& p = Call.Params[i];
        TFieldDefinition& d = definitions[i];
        d.FieldNum = p.FieldNum;
        d.FieldName = p.FieldName;
        d.DataType = p.DataType;
        d.SubType = p.SubType;
        d.DataSize = static_cast<uint16_t>(p.DataSize);
        d.DataDecimals = p.DataDecimals;
        d.Offset = static_cast<uint16_t>(p.Offset);
    }
    // Starts at 0, so a procedure that leaves it alone has its result cut to nothing and the call
    // returns false. With a 256-byte buffer, 10 keeps the first 10 bytes, while -1 or 300 leaves
    // all 256.
    int32_t resultSize = 0;
    FHooks.CustomFunction(Call.FunctionName, static_cast<uint16_t>(definitions.size()), definitions.data(),
                          Call.ParamRecord.data(), Call.ResultType, Call.ResultSubType, resultSize, Result);
    // The procedure says how much of its buffer is the value.
    if (resultSize >= 0 && static_cast<size_t>(resultSize) < Result.size()) Result.resize(resultSize);
    return !Result.empty();
}

// The digest is derived here and nowhere else, so FSignature must not be assigned directly or the
// two would disagree.
void TDataEngine::SetSignature(const std::string& Value) {
    FSignature = Value;
    MD5DigestOfText(FSignature, FSignatureDigest);
}

void TDataEngine::Initialize(const std::string& LockFile, const TDataServerSettings& Server) {
    PopulateLocales();
    {
        // Random draws from the same generator under this mutex, so reseeding cannot overlap a
        // draw.
        std::lock_guard lock(FRandomSection);
        FRandom.seed(static_cast<std::mt19937::result_type>(
            std::chrono::system_clock::now().time_since_epoch().count()));
    }
    // Only Windows 9x needs its own case mapping; this is never that system.
    FIsWindows95 = false;
    FLockFileName = LockFile;
    // Reads FLargeFileSupport as it is now. Changing that setting later leaves limits and lock
    // bytes as they are until the next Initialize.
    SetLimits();
    FHooks.LoadFunctionDefinitions();
    // A server object that already exists is kept, so calling Initialize again without Reset does
    // not replace it.
    if (FIsServer && FServer == nullptr) {
        FServerName = Server.ServerName;
        if (FServerFactory != nullptr) FServer = FServerFactory(*this, Server);
        // Reached both when no factory was set and when the factory returned null. The error names
        // the server, or its main address if the name is empty.
        if (FServer == nullptr)
            RaiseError(VELQOR_REMOTEINVREQUEST,
                       Server.ServerName.empty() ? Server.ServerMainAddress : Server.ServerName);
    }
    // Set last: if a step above throws, the engine still reports itself as not initialized.
    FInitialized = true;
}

void TDataEngine::SetLimits() {
    // All locks are byte ranges counted downward from these tops, which lie
    // above the largest file size.
    int64_t fileLockByte = 0;
    // The two modes lock different bytes, so engines sharing table files need the same setting to
    // see each other's locks. In the small mode the top is 4,294,967,295, which leaves 294,967,295
    // bytes above the largest file, more than the 200,000,000 records.
    if (FLargeFileSupport) {
        FMaximumFileSize = 128'000'000'000;
        FMaximumNumRecords = 1'000'000'000;
        fileLockByte = 0x7FFFFFFFFFFFFFFF;
    } else {
        FMaximumFileSize = 4'000'000'000;
        FMaximumNumRecords = 200'000'000;
        fileLockByte = 0xFFFFFFFF;
    }
    FLockLayout = MakeLockLayout(fileLockByte, FMaximumNumRecords);
}

void TDataEngine::Reset() {
    // The server goes first because it works through this engine. The pointer is already null
    // while the server is being destroyed, so DataServer() returns null during that time.
    FServer.reset();
    CloseAllDataSessions();
    FKeptBlocks.Clear();
    FHooks.FreeFunctionDefinitions();
    FreePhysicalFiles();
    FreeMemoryFiles();
    FLocaleList.Clear();
    FInitialized = false;
}

bool TDataEngine::ValidVersion(uint8_t VersionByte) {
    // The bound must equal the number of entries in kVersions below, since VersionToStr indexes
    // that array after this check alone. Byte 4 gives "2.00"; byte 7 gives an empty string.
    return VersionByte < 7;
}

std::string TDataEngine::VersionToStr(uint8_t VersionByte) {
    static constexpr const char* kVersions[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
    return ValidVersion(VersionByte) ? kVersions[VersionByte] : "";
}

void TDataEngine::AddDataSession(IDataSessionLink* Session) {
    std::lock_guard lock(FDataSessionSection);
    if (std::find(FDataSessionList.begin(), FDataSessionList.end(), Session) == FDataSessionList.end())
        FDataSessionList.push_back(Session);
}

void TDataEngine::RemoveDataSession(IDataSessionLink* Session) {
    std::lock_guard lock(FDataSessionSection);
    // Only unlinks the pointer; the session itself is not freed here.
    std::erase(FDataSessionList, Session);
}

size_t TDataEngine::DataSessionCount() const {
    std::lock_guard lock(FDataSessionSection);
    return FDataSessionList.size();
}

TDataSession* TDataEngine::StartDataSession() {
    // The unique_ptr holds the session until it is listed, so it is freed if growing the list
    // throws. After release, the list entry is what lets CloseDataSession find and delete it.
    auto session = std::make_unique<TDataSession>(*this);
    AddDataSession(session.get());
    return session.release();
}

void TDataEngine::CloseDataSession(TDataSession* Value) {
    {
        std::lock_guard lock(FDataSessionSection);
        // Finding and erasing under one lock means that two threads closing the same session
        // cannot both reach the delete. The pointer is only compared here, not followed, so one
        // that has already left the list is harmless.
        const auto it = std::find(FDataSessionList.begin(), FDataSessionList.end(), Value);
        if (it == FDataSessionList.end()) return;
        FDataSessionList.erase(it);
    }
    // The session closes its databases, which reach the engine's other
    // sections: it is freed outside this one.
    delete Value;
}

void TDataEngine::CloseAllDataSessions() {
    // The list is taken whole first: a closing session leaves the list, and
    // must not find the section held.
    std::vector<IDataSessionLink*> sessions;
    {
        std::lock_guard lock(FDataSessionSection);
        // From here DataSessionCount gives 0, and a RemoveDataSession made by a closing session
        // finds nothing to remove. A session added after the swap lands in the new list and is not
        // closed by this call.
        sessions.swap(FDataSessionList);
    }
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
        (*it)->Close();
}

void TDataEngine::FreePhysicalFiles() {
    // The flag picks the registry: false for disk files, true for memory files.
    FFileRegistry.FreeFiles(false);
}

size_t TDataEngine::DeleteMemoryTables(const std::function<bool(const std::string& Folder)>& SelectsFolder) {
    const std::string extensions[] = {FDataExtension,        FIndexExtension,        FBlobExtension,
                                      FDataTempExtension,    FIndexTempExtension,    FBlobTempExtension,
                                      FDataUpgradeExtension, FIndexUpgradeExtension, FBlobUpgradeExtension,
                                      FDataBackupExtension,  FIndexBackupExtension,  FBlobBackupExtension};
    // The names are gathered before anything is deleted, so deletions do not disturb the listing.
    std::vector<std::string> names;
    FFileRegistry.GetFileNames(true, "*", true, true, names);
    size_t deleted = 0;
    for (const std::string& name : names) {
        // Splits after the last path separator: "mem/orders.dat" gives folder "mem/" and file
        // "orders.dat". A name without a separator has an empty folder, which SelectsFolder still
        // gets to judge.
        size_t folderEnd = name.size();
        while (folderEnd > 0 && !IsPathSeparator(name[folderEnd - 1]))
            --folderEnd;
        const std::string file = name.substr(folderEnd);
        // Searched in the file part only, so a dot in a folder name is not taken for an extension.
        // The last one counts: "a.b.dat" gives ".dat".
        const size_t dot = file.rfind(ExtensionSeparator);
        if (dot == std::string::npos) continue;
        const std::string extension = file.substr(dot);
        const bool isTable =
            std::any_of(std::begin(extensions), std::end(extensions),
                        [&](const std::string& e) { return CompareTextCI(e, extension) == 0; });
        // The extension is tested first, so SelectsFolder is not called for files that are not
        // table files.
        if (!isTable || !SelectsFolder(name.substr(0, folderEnd))) continue;
        if (FFileRegistry.DeleteFile(name, true) == 0) ++deleted;
    }
    return deleted;
}

void TDataEngine::FreeMemoryFiles() {
    // Freeing a memory file loses the content of its in-memory table.
    FFileRegistry.FreeFiles(true);
}

void TDataEngine::RaiseError(uint16_t ErrorCode, const std::string& ErrorRemoteName,
                             const std::string& ErrorUserName, const std::string& ErrorDatabaseName,
                             const std::string& ErrorTableName, const std::string& ErrorFieldName,
                             const std::string& ErrorIndexName, const std::string& ErrorMessage,
                             const std::string& ErrorProcedureName,
                             const std::string& ErrorScheduledEventName, int32_t ErrorLine,
                             int32_t ErrorColumn, int32_t ErrorSessionID) {
    // The OS and socket numbers are not set here; the overload called below picks them up from the
    // thread's pending values.
    TErrorContext context;
    context.RemoteName = ErrorRemoteName;
    context.UserName = ErrorUserName;
    context.DatabaseName = ErrorDatabaseName;
    context.TableName = ErrorTableName;
    context.FieldName = ErrorFieldName;
    context.IndexName = ErrorIndexName;
    context.Message = ErrorMessage;
    context.ProcedureName = ErrorProcedureName;
    context.EventName = ErrorScheduledEventName;
    context.Line = ErrorLine;
    context.Column = ErrorColumn;
    context.SessionID = ErrorSessionID;
    RaiseError(ErrorCode, context);
}

void TDataEngine::RaiseError(uint16_t ErrorCode, const TErrorContext& Context) {
    // Takes this thread's pending OS and socket numbers, records the whole
    // context as this engine's last error and throws an exception built from
    // that same context, so the message always matches its own failure.
    RaiseEngineError(ErrorCode, Context, this);
}

void TDataEngine::RecordError(uint16_t code, const TErrorContext& context) {
    // Code and context change under one lock, so GetErrorString cannot see a half-replaced
    // context.
    std::lock_guard lock(FErrorSection);
    FLastErrorNumber = code;
    FLastError = context;
}

uint16_t TDataEngine::OSError(int errnoValue) {
    // Only the pending number changes here; the last error stays as it was until something is
    // raised.
    SetPendingOSError(errnoValue);
    return OSErrorToEngineError(errnoValue);
}

std::string TDataEngine::GetErrorString(uint16_t ErrorCode) const {
    std::lock_guard lock(FErrorSection);
    // The names come from the last failure whatever code is passed, so the text fits best for the
    // code just raised. The velqor:: prefix is needed because this method hides the free function
    // of the same name.
    return velqor::GetErrorString(ErrorCode, FLastError);
}

uint16_t TDataEngine::LastErrorNumber() const {
    std::lock_guard lock(FErrorSection);
    return FLastErrorNumber;
}

// Generates one locked getter per field. Strings are returned by value, since a reference would
// outlive the lock. Each call locks separately, so two getters in a row may describe different
// failures if another thread raises in between.
#define VELQOR_LAST_ERROR_FIELD(Type, Name, Member)                                                          \
    Type TDataEngine::Name() const {                                                                         \
        std::lock_guard lock(FErrorSection);                                                                 \
        return FLastError.Member;                                                                            \
    }
VELQOR_LAST_ERROR_FIELD(int32_t, LastOSErrorNumber, OSErrorNumber)
VELQOR_LAST_ERROR_FIELD(int32_t, LastSocketErrorNumber, SocketErrorNumber)
VELQOR_LAST_ERROR_FIELD(std::string, LastErrorRemoteName, RemoteName)
VELQOR_LAST_ERROR_FIELD(std::string, LastErrorUserName, UserName)
VELQOR_LAST_ERROR_FIELD(std::string, LastErrorDatabaseName, DatabaseName)
VELQOR_LAST_ERROR_FIELD(std::string, LastErrorTableName, TableName)
VELQOR_LAST_ERROR_FIELD(std::string, LastErrorFieldName, FieldName)
VELQOR_LAST_ERROR_FIELD(std::string, LastErrorIndexName, IndexName)
VELQOR_LAST_ERROR_FIELD(std::string, LastErrorMessage, Message)
VELQOR_LAST_ERROR_FIELD(std::string, LastErrorProcedureName, ProcedureName)
VELQOR_LAST_ERROR_FIELD(std::string, LastErrorEventName, EventName)
VELQOR_LAST_ERROR_FIELD(int32_t, LastErrorLine, Line)
VELQOR_LAST_ERROR_FIELD(int32_t, LastErrorColumn, Column)
VELQOR_LAST_ERROR_FIELD(int32_t, LastErrorSessionID, SessionID)
#undef VELQOR_LAST_ERROR_FIELD

uint32_t TDataEngine::Random(uint32_t Range) {
    // Without this, Range - 1 would wrap to 4,294,967,295 and give a number from the whole 32-bit
    // range. The distribution includes both ends, so Range 6 draws 0 to 5.
    if (Range == 0) return 0;
    std::lock_guard lock(FRandomSection);
    return std::uniform_int_distribution<uint32_t>(0, Range - 1)(FRandom);
}

} // namespace velqor
