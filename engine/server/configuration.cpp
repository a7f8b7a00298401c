#include "engine/server/configuration.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/storage/engine_hooks.h"
#include "engine/support/os_file_names.h"
#include "engine/support/os_files.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"
#include "engine/support/pattern_match.h"

namespace velqor {

namespace {

using TLock = std::lock_guard<std::recursive_mutex>;

constexpr const char* kDefaultAdminName = "Admin";
constexpr const char* kDefaultAdminFullName = "Server Administrator";
constexpr const char* kDefaultAdminPassword = "QtRovel";
constexpr const char* kDefaultAdminDescription =
    "Default Administrator - For security reasons please remove after establishing existing users and "
    "administrators";

// The least bytes one item of each list takes in the body, so that a count
// can be checked against the bytes left before anything is made for it.
constexpr size_t kMinTextBytes = 4;
constexpr size_t kMinUserBytes = 4 * 4 + 1;
constexpr size_t kMinDatabaseBytes = 3 * 4;
constexpr size_t kMinProcedureBytes = 2 * 4;
constexpr size_t kMinEventBytes = 4 + 4 + 1 + 4 * 8 + 4 + 7 + 1 + 1 + 12 + 8;
// A compressed body is never much longer than its inflated limit.
constexpr int64_t kMaxConfigFileBytes = 8 + kMaxConfigBodyBytes + kMaxConfigBodyBytes / 8;

std::runtime_error FileError(const std::string& What, const std::string& FileName) {
    return std::runtime_error(What + " " + FileName + " (" + std::strerror(errno) + ")");
}

// The folder a file name lies in, "." for a bare name.
std::string FolderOf(const std::string& FileName) {
    const size_t slash = FileName.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : FileName.substr(0, slash);
}

std::vector<uint8_t> ReadWholeFile(const std::string& FileName) {
    const TFileHandle handle = OpenFileHandle(FileName, true, false, false, false);
    if (handle == kInvalidFileHandle) throw FileError("cannot open", FileName);
    std::vector<uint8_t> bytes;
    const int64_t size = FileHandleSize(handle);
    bool ok = size >= 0 && size <= kMaxConfigFileBytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = size == 0 || ReadFileHandleAt(handle, bytes.data(), static_cast<int32_t>(size), 0) ==
                              static_cast<int32_t>(size);
    }
    CloseFileHandle(handle);
    if (!ok) throw FileError("cannot read", FileName);
    return bytes;
}

// Creates FileName with Bytes and makes them durable; removes it again on
// failure. Only the server's own user may read it: it holds every user's
// password, enciphered with a key that may be the well-known default.
void WriteDurableFile(const std::string& FileName, const std::vector<uint8_t>& Bytes) {
    const TFileHandle handle = CreateFileHandle(FileName, false, false);
    if (handle == kInvalidFileHandle) throw FileError("cannot create", FileName);
    const bool ok = fchmod(handle, S_IRUSR | S_IWUSR) == 0 &&
                    WriteFileHandle(handle, Bytes.data(), static_cast<int32_t>(Bytes.size())) ==
                        static_cast<int32_t>(Bytes.size()) &&
                    FlushFileHandle(handle);
    const int error = errno;
    CloseFileHandle(handle);
    if (!ok) {
        DeleteFileByName(FileName);
        errno = error;
        throw FileError("cannot write", FileName);
    }
}

// Local date-time as days since 1899-12-30.
double NowAsDateTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const double millis = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    const double unixLocal = static_cast<double>(seconds + local.tm_gmtoff) + millis / 1000.0;
    return unixLocal / 86400.0 + 25569.0;
}

// A database folder as entered, made absolute against the working folder.
std::string ExpandPath(const std::string& Path) {
    std::string path = SlashesToBackslashes(Path);
    if (path.empty() || path[0] != '/') {
        std::string current = CurrentDirectoryPath();
        path = current + (current.empty() || current.back() == '/' ? "" : "/") + path;
    }
    return std::filesystem::path(path).lexically_normal().string();
}

// The folder exists, or was created with its missing parents.
bool ForceFolder(const std::string& Folder) {
    std::string utf8;
    if (Folder.empty() || !Windows1252ToUTF8(Folder, utf8)) return false;
    std::error_code error;
    if (std::filesystem::is_directory(utf8, error)) return true;
    std::filesystem::create_directories(utf8, error);
    return std::filesystem::is_directory(utf8, error);
}

int64_t ReadVersion(const std::vector<uint8_t>& Bytes) {
    uint64_t version = 0;
    for (int i = 0; i < 8; ++i)
        version |= uint64_t(Bytes[static_cast<size_t>(i)]) << (8 * i);
    return static_cast<int64_t>(version);
}

} // namespace

TConfiguration::TConfiguration(TEngineHooks& Hooks, IServerLog* Log) : FHooks(Hooks), FLog(Log) {
    SetPassword(kDefaultConfigPassword);
    FTemporaryDirectory = TempDirectoryPath();
}

TConfiguration::~TConfiguration() = default;

std::string TConfiguration::ConfigFileName(const std::string& GivenName) {
    if (GivenName.empty()) return kDefaultConfigFileName;
    return ForceExtension(GivenName, ".scf", ".scf");
}

std::string TConfiguration::PreviousCopyName(const std::string& FileName) {
    return ForceExtension(FileName, ".scf", ".scb");
}

void TConfiguration::SetFileName(const std::string& Value) {
    TLock lock(FSection);
    FFileName = Value;
}

std::string TConfiguration::FileName() const {
    TLock lock(FSection);
    return FFileName;
}

void TConfiguration::SetPassword(const std::string& Value) {
    TLock lock(FSection);
    if (FData && CompareTextCI(Value, FPassword) == 0) return;
    FPassword = Value;
    MD5DigestOfText(FPassword, FDigest);
    const auto key = FDigest.Bytes();
    FHooks.CryptoInit(key.data(), static_cast<int32_t>(key.size()), FData, FDataSize);
}

std::string TConfiguration::Password() const {
    TLock lock(FSection);
    return FPassword;
}

bool TConfiguration::IsDirty() const {
    TLock lock(FSection);
    return FIsDirty;
}

void TConfiguration::Log(const std::string& Text) {
    if (FLog != nullptr) FLog->LogEvent(lcError, leConfiguration, Text);
}

void TConfiguration::Clear() {
    FAuthorizedAddresses.clear();
    FBlockedAddresses.clear();
    FDenyLogins = false;
    FMaxConnections = 100;
    FTimeout = 300;
    FDeadSessionInterval = 30;
    FDeadSessionExpires = 43200;
    FMaxDeadSessions = 64;
    const TServerConfigFields defaults;
    FDeadRelease = defaults.DeadRelease;
    FMaxLockWait = defaults.MaxLockWait;
    FTemporaryDirectory = TempDirectoryPath();
    FSessionBounds = {};
    FUsers.clear();
    FDatabases.clear();
    FProcedures.clear();
    FEvents.clear();
}

void TConfiguration::SetDefault() {
    TLock lock(FSection);
    FAuthorizedAddresses.push_back("*");
    TConfigUser admin;
    admin.FFullName = kDefaultAdminFullName;
    admin.FPassword = kDefaultAdminPassword;
    admin.FDescription = kDefaultAdminDescription;
    admin.FAdministrator = true;
    admin.FMaxConnections = kDefaultUserMaxConnections;
    FUsers.emplace(kDefaultAdminName, admin);
}

bool TConfiguration::DatabaseFolderExists(const std::string& DataPath) {
    std::string utf8;
    std::error_code error;
    return Windows1252ToUTF8(ExpandPath(DataPath), utf8) && std::filesystem::is_directory(utf8, error);
}

void TConfiguration::CheckTemporaryDirectory() {
    TLock lock(FSection);
    if (!ForceFolder(FTemporaryDirectory)) FTemporaryDirectory = TempDirectoryPath();
}

// --- The file ---

void TConfiguration::ReadFromFile() {
    TLock lock(FSection);
    Clear();
    FReadError.clear();
    if (!FileExistsByName(FFileName)) {
        SetDefault();
    } else {
        try {
            std::vector<uint8_t> bytes = ReadWholeFile(FFileName);
            if (bytes.size() < 8) throw TConfigBufferError("it is too short to hold a configuration");
            const int64_t version = ReadVersion(bytes);
            if (version < kConfigOldestVersion || version > kConfigVersion)
                throw TConfigBufferError("its version " + std::to_string(version) + " is not known");
            uint8_t* body = bytes.data() + 8;
            const auto bodySize = static_cast<int32_t>(bytes.size() - 8);
            FHooks.Decrypt(FData.get(), body, bodySize);
            std::vector<uint8_t> plain;
            try {
                FHooks.Decompress(body, bodySize, plain, kMaxConfigBodyBytes);
            } catch (const std::exception&) {
                throw TConfigBufferError("it does not decipher with the configuration password (a wrong "
                                         "ServerConfigPassword, or the file is damaged)");
            }
            ReadBody(plain.data(), plain.size(), version);
        } catch (const std::exception& E) {
            // Nothing of a damaged file is kept: a half-read configuration
            // could hold a user without the databases meant for it.
            Log(kConfigCorruptedText);
            Clear();
            SetDefault();
            FReadError = E.what();
            if (FReadError.empty()) FReadError = "it cannot be read";
        }
    }
    FIsDirty = false;
}

std::string TConfiguration::ReadError() const {
    TLock lock(FSection);
    return FReadError;
}

void TConfiguration::ReadBody(const uint8_t* Data, size_t Size, int64_t Version) {
    TConfigReader reader(Data, Size);
    for (auto* list : {&FAuthorizedAddresses, &FBlockedAddresses}) {
        const int32_t count = reader.ReadCount(kMinTextBytes);
        for (int32_t i = 0; i < count; ++i)
            list->push_back(reader.ReadString());
    }
    FDenyLogins = reader.ReadBool();
    FMaxConnections = reader.ReadWord();
    FTimeout = reader.ReadWord();
    FDeadSessionInterval = reader.ReadWord();
    FDeadSessionExpires = reader.ReadWord();
    FMaxDeadSessions = reader.ReadWord();
    FTemporaryDirectory = reader.ReadString();

    int32_t count = reader.ReadCount(kMinUserBytes);
    for (int32_t i = 0; i < count; ++i) {
        std::string name = reader.ReadString();
        TConfigUser user;
        user.ReadFromBuffer(reader, Version);
        FUsers.emplace(std::move(name), std::move(user));
    }
    count = reader.ReadCount(kMinDatabaseBytes);
    for (int32_t i = 0; i < count; ++i) {
        std::string name = reader.ReadString();
        TConfigDatabase database;
        database.ReadFromBuffer(reader, Version);
        FDatabases.emplace(std::move(name), std::move(database));
    }
    if (Version >= kConfigProcedures) {
        count = reader.ReadCount(kMinProcedureBytes);
        for (int32_t i = 0; i < count; ++i) {
            std::string name = reader.ReadString();
            TConfigProcedure procedure;
            procedure.ReadFromBuffer(reader, Version);
            FProcedures.emplace(std::move(name), std::move(procedure));
        }
    }
    count = reader.ReadCount(kMinEventBytes);
    for (int32_t i = 0; i < count; ++i) {
        std::string name = reader.ReadString();
        TConfigEvent event;
        event.ReadFromBuffer(reader, Version);
        FEvents.emplace(std::move(name), std::move(event));
    }
    // The settings of dead sessions' locks and of lock waits follow the
    // events, then the session bounds; a file written before them ends there
    // and keeps the defaults.
    if (reader.Left() != 0) {
        FDeadRelease = reader.ReadWord();
        FMaxLockWait = reader.ReadWord();
    }
    if (reader.Left() != 0) {
        FSessionBounds.MaxCursors = reader.ReadWord();
        FSessionBounds.MaxStatements = reader.ReadWord();
        FSessionBounds.SessionMemoryMB = reader.ReadWord();
        FSessionBounds.ServerMemoryMB = reader.ReadWord();
    }
    if (reader.Left() != 0) throw TConfigBufferError("the configuration body goes on after its end");
}

std::vector<uint8_t> TConfiguration::BuildBody() const {
    const int64_t version = FEngineVersion;
    TConfigWriter writer;
    for (const auto* list : {&FAuthorizedAddresses, &FBlockedAddresses}) {
        writer.WriteInt32(static_cast<int32_t>(list->size()));
        for (const std::string& address : *list)
            writer.WriteString(address);
    }
    writer.WriteBool(FDenyLogins);
    writer.WriteWord(FMaxConnections);
    writer.WriteWord(FTimeout);
    writer.WriteWord(FDeadSessionInterval);
    writer.WriteWord(FDeadSessionExpires);
    writer.WriteWord(FMaxDeadSessions);
    writer.WriteString(FTemporaryDirectory);
    writer.WriteInt32(static_cast<int32_t>(FUsers.size()));
    for (const auto& [name, user] : FUsers) {
        writer.WriteString(name);
        user.WriteToBuffer(writer, version);
    }
    writer.WriteInt32(static_cast<int32_t>(FDatabases.size()));
    for (const auto& [name, database] : FDatabases) {
        writer.WriteString(name);
        database.WriteToBuffer(writer, version);
    }
    writer.WriteInt32(static_cast<int32_t>(FProcedures.size()));
    for (const auto& [name, procedure] : FProcedures) {
        writer.WriteString(name);
        procedure.WriteToBuffer(writer, version);
    }
    writer.WriteInt32(static_cast<int32_t>(FEvents.size()));
    for (const auto& [name, event] : FEvents) {
        writer.WriteString(name);
        event.WriteToBuffer(writer, version);
    }
    writer.WriteWord(FDeadRelease);
    writer.WriteWord(FMaxLockWait);
    writer.WriteWord(FSessionBounds.MaxCursors);
    writer.WriteWord(FSessionBounds.MaxStatements);
    writer.WriteWord(FSessionBounds.SessionMemoryMB);
    writer.WriteWord(FSessionBounds.ServerMemoryMB);
    return std::move(writer.Bytes());
}

std::vector<uint8_t> TConfiguration::BuildFile() const {
    const std::vector<uint8_t> body = BuildBody();
    if (body.size() > static_cast<size_t>(kMaxConfigBodyBytes))
        throw std::runtime_error("the configuration is larger than its file may hold");
    std::vector<uint8_t> compressed;
    FHooks.Compress(body.data(), static_cast<int32_t>(body.size()), 9, compressed);
    std::vector<uint8_t> file(8 + compressed.size());
    const auto version = static_cast<uint64_t>(FEngineVersion);
    for (int i = 0; i < 8; ++i)
        file[static_cast<size_t>(i)] = uint8_t(version >> (8 * i));
    std::memcpy(file.data() + 8, compressed.data(), compressed.size());
    FHooks.Encrypt(FData.get(), file.data() + 8, static_cast<int32_t>(compressed.size()));
    return file;
}

void TConfiguration::ReplaceFile(const std::vector<uint8_t>& FileBytes) {
    const std::string folder = FolderOf(FFileName);
    if (FileExistsByName(FFileName)) {
        const std::string previous = PreviousCopyName(FFileName);
        WriteDurableFile(previous + ".tmp", ReadWholeFile(FFileName));
        if (!ReplaceFileByName(previous + ".tmp", previous)) throw FileError("cannot replace", previous);
    }
    const std::string temporary = FFileName + ".tmp";
    WriteDurableFile(temporary, FileBytes);
    if (!ReplaceFileByName(temporary, FFileName)) {
        const int error = errno;
        DeleteFileByName(temporary);
        errno = error;
        throw FileError("cannot replace", FFileName);
    }
    if (!SyncFolder(folder)) throw FileError("cannot sync the folder of", FFileName);
}

bool TConfiguration::WriteToFile() {
    TLock lock(FSection);
    if (!FIsDirty) return true;
    try {
        // Whatever the file holds is the administrator's: a configuration
        // made up in its place never replaces it.
        if (!FReadError.empty())
            throw std::runtime_error("the file " + FFileName +
                                     " could not be read and is left as it is: " + FReadError);
        ReplaceFile(BuildFile());
        FIsDirty = false;
        return true;
    } catch (const std::exception& E) {
        Log(std::string("Server could not save configuration file to disk - ") + E.what());
        return false;
    }
}

void TConfiguration::Changed() {
    FIsDirty = true;
    WriteToFile();
}

// --- Clients ---

bool TConfiguration::CheckIPAddress(const std::string& RemoteIPAddress) const {
    TLock lock(FSection);
    const auto matches = [&](const std::vector<std::string>& patterns) {
        for (const std::string& pattern : patterns)
            if (WildcardMatch(RemoteIPAddress, pattern, false, 0, false)) return true;
        return false;
    };
    return matches(FAuthorizedAddresses) && !matches(FBlockedAddresses);
}

bool TConfiguration::LoginUser(const std::string& UserToLogin, const std::string& PasswordToUse) const {
    TLock lock(FSection);
    const auto found = FUsers.find(UserToLogin);
    return found != FUsers.end() && found->second.FPassword == PasswordToUse;
}

bool TConfiguration::CheckUserMaxConnections(const std::string& UserName) {
    TLock lock(FSection);
    const auto found = FUsers.find(UserName);
    if (found == FUsers.end()) return false;
    TConfigUser& user = found->second;
    if (user.FCurConnections + 1 > user.FMaxConnections) return false;
    ++user.FCurConnections;
    return true;
}

void TConfiguration::DisconnectUser(const std::string& UserName) {
    TLock lock(FSection);
    const auto found = FUsers.find(UserName);
    if (found != FUsers.end() && found->second.FCurConnections > 0) --found->second.FCurConnections;
}

bool TConfiguration::CheckForAdministrator(const std::string& UserName) const {
    TLock lock(FSection);
    const auto found = FUsers.find(UserName);
    return found != FUsers.end() && found->second.FAdministrator;
}

bool TConfiguration::CheckForDatabase(const std::string& UserName, const std::string& DatabaseName,
                                      std::string& DataPath) const {
    TLock lock(FSection);
    const auto found = FDatabases.find(DatabaseName);
    if (found == FDatabases.end()) return false;
    if (!CheckForAdministrator(UserName) && (found->second.Authorize(UserName) & 1) == 0) return false;
    // A database without a folder would be the server's own working folder,
    // where its configuration and log are: no client works there.
    if (found->second.FPath.find_first_not_of(' ') == std::string::npos) return false;
    DataPath = ExpandPath(found->second.FPath);
    return true;
}

int32_t TConfiguration::GetDatabaseRights(const std::string& UserName,
                                          const std::string& DatabaseName) const {
    TLock lock(FSection);
    if (CheckForAdministrator(UserName)) return GetAdminRights();
    const auto found = FDatabases.find(DatabaseName);
    return found == FDatabases.end() ? 0 : found->second.Authorize(UserName);
}

bool TConfiguration::CheckForProcedure(const std::string& UserName, const std::string& ProcedureName) const {
    TLock lock(FSection);
    const auto found = FProcedures.find(ProcedureName);
    if (found == FProcedures.end()) return false;
    return CheckForAdministrator(UserName) || (found->second.Authorize(UserName) & 1) != 0;
}

// --- Lists ---

namespace {

template <class T> void AppendNames(const TConfigList<T>& Items, std::vector<std::string>& List) {
    for (const auto& item : Items)
        List.push_back(item.first);
}

} // namespace

void TConfiguration::GetUserList(std::vector<std::string>& List) const {
    TLock lock(FSection);
    AppendNames(FUsers, List);
}

void TConfiguration::GetAllDatabaseList(std::vector<std::string>& List) const {
    TLock lock(FSection);
    AppendNames(FDatabases, List);
}

void TConfiguration::GetAllProcedureList(std::vector<std::string>& List) const {
    TLock lock(FSection);
    AppendNames(FProcedures, List);
}

void TConfiguration::GetEventList(std::vector<std::string>& List) const {
    TLock lock(FSection);
    AppendNames(FEvents, List);
}

void TConfiguration::GetDatabaseList(const std::string& UserName, bool CheckForAdmin,
                                     std::vector<std::string>& List) const {
    TLock lock(FSection);
    const bool admin = CheckForAdministrator(UserName);
    for (const auto& [name, database] : FDatabases)
        if (!CheckForAdmin || admin || (database.Authorize(UserName) & 1) != 0) List.push_back(name);
}

void TConfiguration::GetProcedureList(const std::string& UserName, bool CheckForAdmin,
                                      std::vector<std::string>& List) const {
    TLock lock(FSection);
    const bool admin = CheckForAdministrator(UserName);
    for (const auto& [name, procedure] : FProcedures)
        if (!CheckForAdmin || admin || (procedure.Authorize(UserName) & 1) != 0) List.push_back(name);
}

bool TConfiguration::GetDatabaseUserList(const std::string& DatabaseName,
                                         std::vector<std::string>& List) const {
    TLock lock(FSection);
    const auto found = FDatabases.find(DatabaseName);
    if (found == FDatabases.end()) return false;
    AppendNames(found->second.FAuthorizedUsers, List);
    return true;
}

bool TConfiguration::GetProcedureUserList(const std::string& ProcedureName,
                                          std::vector<std::string>& List) const {
    TLock lock(FSection);
    const auto found = FProcedures.find(ProcedureName);
    if (found == FProcedures.end()) return false;
    AppendNames(found->second.FAuthorizedUsers, List);
    return true;
}

// --- Users ---

bool TConfiguration::AddUser(const std::string& UserName, const std::string& UserPassword,
                             const std::string& UserDescription, bool IsAdministrator, uint16_t MaxConnect) {
    TLock lock(FSection);
    if (FUsers.count(UserName) != 0) return false;
    TConfigUser user;
    user.FPassword = UserPassword;
    user.FDescription = UserDescription;
    user.FAdministrator = IsAdministrator;
    user.FMaxConnections = MaxConnect;
    FUsers.emplace(UserName, std::move(user));
    Changed();
    return true;
}

bool TConfiguration::ModifyUser(const std::string& UserName, const std::string& UserPassword,
                                const std::string& UserDescription, bool IsAdministrator,
                                uint16_t MaxConnect) {
    TLock lock(FSection);
    const auto found = FUsers.find(UserName);
    if (found == FUsers.end()) return false;
    TConfigUser& user = found->second;
    user.FPassword = UserPassword;
    user.FDescription = UserDescription;
    user.FAdministrator = IsAdministrator;
    user.FMaxConnections = MaxConnect;
    Changed();
    return true;
}

bool TConfiguration::ModifyUserPassword(const std::string& UserName, const std::string& UserPassword) {
    TLock lock(FSection);
    const auto found = FUsers.find(UserName);
    if (found == FUsers.end()) return false;
    found->second.FPassword = UserPassword;
    Changed();
    return true;
}

bool TConfiguration::DeleteUser(const std::string& UserName) {
    TLock lock(FSection);
    if (FUsers.erase(UserName) == 0) return false;
    Changed();
    return true;
}

bool TConfiguration::GetUser(const std::string& UserName, std::string& UserPassword,
                             std::string& UserDescription, bool& IsAdministrator,
                             uint16_t& MaxConnect) const {
    TLock lock(FSection);
    const auto found = FUsers.find(UserName);
    if (found == FUsers.end()) return false;
    UserPassword = found->second.FPassword;
    UserDescription = found->second.FDescription;
    IsAdministrator = found->second.FAdministrator;
    MaxConnect = found->second.FMaxConnections;
    return true;
}

// --- Databases ---

bool TConfiguration::AddDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                                 const std::string& DataPath, bool& DirectoryError) {
    TLock lock(FSection);
    DirectoryError = false;
    if (FDatabases.count(DatabaseName) != 0) return false;
    if (!DataPath.empty() && !ForceFolder(ExpandPath(DataPath))) {
        DirectoryError = true;
        return false;
    }
    TConfigDatabase database;
    database.FDescription = DatabaseDescription;
    database.FPath = SlashesToBackslashes(DataPath);
    FDatabases.emplace(DatabaseName, std::move(database));
    Changed();
    return true;
}

bool TConfiguration::ModifyDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                                    const std::string& DataPath, bool& DirectoryError) {
    TLock lock(FSection);
    DirectoryError = false;
    const auto found = FDatabases.find(DatabaseName);
    if (found == FDatabases.end()) return false;
    if (!DataPath.empty() && !ForceFolder(ExpandPath(DataPath))) {
        DirectoryError = true;
        return false;
    }
    found->second.FDescription = DatabaseDescription;
    found->second.FPath = SlashesToBackslashes(DataPath);
    Changed();
    return true;
}

bool TConfiguration::DeleteDatabase(const std::string& DatabaseName) {
    TLock lock(FSection);
    if (FDatabases.erase(DatabaseName) == 0) return false;
    Changed();
    return true;
}

bool TConfiguration::GetDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                                 std::string& DataPath) const {
    TLock lock(FSection);
    const auto found = FDatabases.find(DatabaseName);
    if (found == FDatabases.end()) return false;
    DatabaseDescription = found->second.FDescription;
    DataPath = found->second.FPath;
    return true;
}

bool TConfiguration::AddDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                     int32_t RightsToAssign) {
    TLock lock(FSection);
    const auto found = FDatabases.find(DatabaseName);
    if (found == FDatabases.end() || !found->second.AddUser(AuthorizedUser, RightsToAssign)) return false;
    Changed();
    return true;
}

bool TConfiguration::ModifyDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                        int32_t RightsToAssign) {
    TLock lock(FSection);
    const auto found = FDatabases.find(DatabaseName);
    if (found == FDatabases.end() || !found->second.ModifyUser(AuthorizedUser, RightsToAssign)) return false;
    Changed();
    return true;
}

bool TConfiguration::DeleteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser) {
    TLock lock(FSection);
    const auto found = FDatabases.find(DatabaseName);
    if (found == FDatabases.end() || !found->second.DeleteUser(AuthorizedUser)) return false;
    Changed();
    return true;
}

bool TConfiguration::GetDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                     int32_t& UserRights) const {
    TLock lock(FSection);
    const auto found = FDatabases.find(DatabaseName);
    return found != FDatabases.end() && found->second.GetUser(AuthorizedUser, UserRights);
}

// --- Procedures ---

bool TConfiguration::AddProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription) {
    TLock lock(FSection);
    if (FProcedures.count(ProcedureName) != 0) return false;
    TConfigProcedure procedure;
    procedure.FDescription = ProcedureDescription;
    FProcedures.emplace(ProcedureName, std::move(procedure));
    Changed();
    return true;
}

bool TConfiguration::ModifyProcedure(const std::string& ProcedureName,
                                     const std::string& ProcedureDescription) {
    TLock lock(FSection);
    const auto found = FProcedures.find(ProcedureName);
    if (found == FProcedures.end()) return false;
    found->second.FDescription = ProcedureDescription;
    Changed();
    return true;
}

bool TConfiguration::DeleteProcedure(const std::string& ProcedureName) {
    TLock lock(FSection);
    if (FProcedures.erase(ProcedureName) == 0) return false;
    Changed();
    return true;
}

bool TConfiguration::GetProcedure(const std::string& ProcedureName, std::string& ProcedureDescription) const {
    TLock lock(FSection);
    const auto found = FProcedures.find(ProcedureName);
    if (found == FProcedures.end()) return false;
    ProcedureDescription = found->second.FDescription;
    return true;
}

bool TConfiguration::AddProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                      int32_t RightsToAssign) {
    TLock lock(FSection);
    const auto found = FProcedures.find(ProcedureName);
    if (found == FProcedures.end() || !found->second.AddUser(AuthorizedUser, RightsToAssign)) return false;
    Changed();
    return true;
}

bool TConfiguration::ModifyProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                         int32_t RightsToAssign) {
    TLock lock(FSection);
    const auto found = FProcedures.find(ProcedureName);
    if (found == FProcedures.end() || !found->second.ModifyUser(AuthorizedUser, RightsToAssign)) return false;
    Changed();
    return true;
}

bool TConfiguration::DeleteProcedureUser(const std::string& ProcedureName,
                                         const std::string& AuthorizedUser) {
    TLock lock(FSection);
    const auto found = FProcedures.find(ProcedureName);
    if (found == FProcedures.end() || !found->second.DeleteUser(AuthorizedUser)) return false;
    Changed();
    return true;
}

bool TConfiguration::GetProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                      int32_t& UserRights) const {
    TLock lock(FSection);
    const auto found = FProcedures.find(ProcedureName);
    return found != FProcedures.end() && found->second.GetUser(AuthorizedUser, UserRights);
}

// --- Events ---

namespace {

void StoreEventFields(TConfigEvent& Event, const TConfiguration::TEventFields& Fields) {
    Event.FDescription = Fields.Description;
    Event.FRunType = Fields.RunType;
    Event.FStartDate = Fields.StartDate;
    Event.FEndDate = Fields.EndDate;
    Event.FStartTime = Fields.StartTime;
    Event.FEndTime = Fields.EndTime;
    Event.FInterval = Fields.Interval;
    Event.FDays = Fields.Days;
    Event.FDayOfMonth = Fields.DayOfMonth;
    Event.FDayOfWeek = Fields.DayOfWeek;
    Event.FMonths = Fields.Months;
}

void EventFieldsOf(const TConfigEvent& Event, TConfiguration::TEventFields& Fields) {
    Fields.Description = Event.FDescription;
    Fields.RunType = Event.FRunType;
    Fields.StartDate = Event.FStartDate;
    Fields.EndDate = Event.FEndDate;
    Fields.StartTime = Event.FStartTime;
    Fields.EndTime = Event.FEndTime;
    Fields.Interval = Event.FInterval;
    Fields.Days = Event.FDays;
    Fields.DayOfMonth = Event.FDayOfMonth;
    Fields.DayOfWeek = Event.FDayOfWeek;
    Fields.Months = Event.FMonths;
}

} // namespace

bool TConfiguration::AddEvent(const std::string& EventName, const TEventFields& Fields) {
    TLock lock(FSection);
    if (FEvents.count(EventName) != 0) return false;
    TConfigEvent event;
    StoreEventFields(event, Fields);
    FEvents.emplace(EventName, std::move(event));
    Changed();
    return true;
}

bool TConfiguration::ModifyEvent(const std::string& EventName, const TEventFields& Fields) {
    TLock lock(FSection);
    const auto found = FEvents.find(EventName);
    if (found == FEvents.end()) return false;
    StoreEventFields(found->second, Fields);
    Changed();
    return true;
}

bool TConfiguration::DeleteEvent(const std::string& EventName) {
    TLock lock(FSection);
    if (FEvents.erase(EventName) == 0) return false;
    Changed();
    return true;
}

bool TConfiguration::GetEvent(const std::string& EventName, TEventFields& Fields, double& EventLastRun,
                              bool& EventInProgress) const {
    TLock lock(FSection);
    const auto found = FEvents.find(EventName);
    if (found == FEvents.end()) return false;
    EventFieldsOf(found->second, Fields);
    EventLastRun = found->second.FLastRun;
    EventInProgress = found->second.FInProgress;
    return true;
}

uint64_t TConfiguration::ClaimEventRun(const std::string& EventName, double StartRun,
                                       const TEventDue& IsDue) {
    TLock lock(FSection);
    const auto found = FEvents.find(EventName);
    if (found == FEvents.end() || found->second.FInProgress) return 0;
    TEventFields fields;
    EventFieldsOf(found->second, fields);
    if (!IsDue(fields, found->second.FLastRun)) return 0;
    found->second.FInProgress = true;
    found->second.FStartRun = StartRun;
    found->second.FRun = ++FLastEventRun;
    return found->second.FRun;
}

bool TConfiguration::EndEventRun(const std::string& EventName, uint64_t Run, bool Completed) {
    TLock lock(FSection);
    const auto found = FEvents.find(EventName);
    if (found == FEvents.end() || found->second.FRun != Run) return false;
    found->second.FRun = 0;
    found->second.FInProgress = false;
    if (Completed) {
        found->second.FLastRun = found->second.FStartRun;
        Changed();
    }
    return true;
}

bool TConfiguration::ModifyEventInProgress(const std::string& EventName, bool EventInProgress) {
    TLock lock(FSection);
    const auto found = FEvents.find(EventName);
    if (found == FEvents.end()) return false;
    found->second.FInProgress = EventInProgress;
    if (EventInProgress) found->second.FStartRun = NowAsDateTime();
    return true;
}

bool TConfiguration::ModifyEventLastRun(const std::string& EventName) {
    TLock lock(FSection);
    const auto found = FEvents.find(EventName);
    if (found == FEvents.end()) return false;
    found->second.FLastRun = found->second.FStartRun;
    Changed();
    return true;
}

// --- Server settings ---

void TConfiguration::GetServer(TServerFields& Fields) const {
    TLock lock(FSection);
    Fields.DenyNewLogins = FDenyLogins;
    Fields.MaxConnect = FMaxConnections;
    Fields.ConnectTimeout = FTimeout;
    Fields.DeadInterval = FDeadSessionInterval;
    Fields.DeadExpires = FDeadSessionExpires;
    Fields.MaxDead = FMaxDeadSessions;
    Fields.DeadRelease = FDeadRelease;
    Fields.MaxLockWait = FMaxLockWait;
    Fields.TempDirectory = FTemporaryDirectory;
    Fields.AuthAddresses = FAuthorizedAddresses;
    Fields.BlockAddresses = FBlockedAddresses;
    Fields.Bounds = FSessionBounds;
}

void TConfiguration::ModifyServer(const TServerFields& Fields) {
    TLock lock(FSection);
    const bool folderChanged = Fields.TempDirectory != FTemporaryDirectory;
    FDenyLogins = Fields.DenyNewLogins;
    FMaxConnections = Fields.MaxConnect;
    FTimeout = Fields.ConnectTimeout;
    FDeadSessionInterval = Fields.DeadInterval;
    FDeadSessionExpires = Fields.DeadExpires;
    FMaxDeadSessions = Fields.MaxDead;
    FDeadRelease = Fields.DeadRelease;
    FMaxLockWait = Fields.MaxLockWait;
    FTemporaryDirectory = Fields.TempDirectory;
    FAuthorizedAddresses = Fields.AuthAddresses;
    FBlockedAddresses = Fields.BlockAddresses;
    FSessionBounds = Fields.Bounds;
    if (folderChanged) CheckTemporaryDirectory();
    Changed();
}

TConfiguration::TContents TConfiguration::Contents() const {
    TLock lock(FSection);
    TContents contents;
    GetServer(contents.Server);
    contents.Users = FUsers;
    contents.Databases = FDatabases;
    contents.Procedures = FProcedures;
    contents.Events = FEvents;
    return contents;
}

} // namespace velqor
