// The configuration: its defaults, the checks of clients and the server
// settings. Its file is configuration_file.cpp, its entries
// configuration_entries.cpp.

#include "engine/server/configuration.h"

#include <filesystem>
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

// The key under which SetDefault files its administrator; LoginUser and CheckForAdministrator find
// the entry by this name, not by the full name below.
constexpr const char* kDefaultAdminName = "Admin";
constexpr const char* kDefaultAdminFullName = "Server Administrator";
constexpr const char* kDefaultAdminPassword = "QtRovel";
constexpr const char* kDefaultAdminDescription =
    "Default Administrator - For security reasons please remove after establishing existing users and "
    "administrators";

} // namespace

std::string TConfiguration::ExpandPath(const std::string& Path) {
    std::string path = SlashesToBackslashes(Path);
    // A path not starting with '/' is taken from the working folder: with /srv as that folder
    // "sales" gives /srv/sales, and with / it gives /sales, as no second slash is put in.
    if (path.empty() || path[0] != '/') {
        std::string current = CurrentDirectoryPath();
        path = current + (current.empty() || current.back() == '/' ? "" : "/") + path;
    }
    // Purely textual: the path need not exist, and links are not followed.
    return std::filesystem::path(path).lexically_normal().string();
}

// Folder arrives as Windows-1252 text and must become UTF-8 before the file system sees it; an
// empty or unconvertible name counts as failure.
bool TConfiguration::ForceFolder(const std::string& Folder) {
    std::string utf8;
    if (Folder.empty() || !Windows1252ToUTF8(Folder, utf8)) return false;
    std::error_code error;
    if (std::filesystem::is_directory(utf8, error)) return true;
    std::filesystem::create_directories(utf8, error);
    // Looked up again rather than trusting the result of create_directories, which is also false
    // when the folder is already there, for instance just made by another process.
    return std::filesystem::is_directory(utf8, error);
}

// Reads no file; that is left to ReadFromFile. Hooks is kept as a reference and Log as a bare
// pointer, so both must outlive the configuration.
TConfiguration::TConfiguration(TEngineHooks& Hooks, IServerLog* Log) : FHooks(Hooks), FLog(Log) {
    SetPassword(kDefaultConfigPassword);
    FTemporaryDirectory = TempDirectoryPath();
}

TConfiguration::~TConfiguration() = default;

void TConfiguration::Log(const std::string& Text) {
    if (FLog != nullptr) FLog->LogEvent(lcError, leConfiguration, Text);
}

// Takes no lock itself, so the caller must hold FSection. File name, password and FLastEventRun
// stay: run numbers go on counting, and a run claimed before a clear cannot be mistaken for a
// later one.
void TConfiguration::Clear() {
    FAuthorizedAddresses.clear();
    FBlockedAddresses.clear();
    FDenyLogins = false;
    FMaxConnections = 100;
    FTimeout = 300;
    FDeadSessionInterval = 30;
    FDeadSessionExpires = 43200;
    FMaxDeadSessions = 64;
    // These two defaults come from TServerConfigFields, while the numbers above repeat the member
    // initializers in the header and have to be changed together with them.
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

// Adds to what is there without clearing it, and does not call Changed(), so the defaults alone
// cause no write from here.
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

// Expands the path as CheckForDatabase does but, unlike ForceFolder, creates nothing.
bool TConfiguration::DatabaseFolderExists(const std::string& DataPath) {
    std::string utf8;
    std::error_code error;
    return Windows1252ToUTF8(ExpandPath(DataPath), utf8) && std::filesystem::is_directory(utf8, error);
}

// An empty setting falls back too, since ForceFolder refuses it. Changed() is left to the caller.
void TConfiguration::CheckTemporaryDirectory() {
    TLock lock(FSection);
    if (!ForceFolder(FTemporaryDirectory)) FTemporaryDirectory = TempDirectoryPath();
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

// Compares name and password only; the connection is counted separately by
// CheckUserMaxConnections.
bool TConfiguration::LoginUser(const std::string& UserToLogin, const std::string& PasswordToUse) const {
    TLock lock(FSection);
    const auto found = FUsers.find(UserToLogin);
    return found != FUsers.end() && found->second.FPassword == PasswordToUse;
}

// Tests and counts under one lock, so two logins cannot both take the last place. With a limit of
// 3 and 2 connected, 2 + 1 is not above 3 and the count becomes 3; the next is refused. A limit of
// 0 refuses everyone. Each true needs one DisconnectUser later.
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
    // The test for zero keeps the count from going below it when the user was deleted and added
    // again while connected.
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
    // Bit 0 of the rights is what lets a user open the database. CheckForAdministrator locks
    // FSection again, which works because the mutex is recursive.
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
    // Asked before the lookup, so an administrator gets 2047, bits 0 to 10, even for a name that
    // is not configured; others get 0 there.
    if (CheckForAdministrator(UserName)) return GetAdminRights();
    const auto found = FDatabases.find(DatabaseName);
    return found == FDatabases.end() ? 0 : found->second.Authorize(UserName);
}

bool TConfiguration::CheckForProcedure(const std::string& UserName, const std::string& ProcedureName) const {
    TLock lock(FSection);
    const auto found = FProcedures.find(ProcedureName);
    // Existence comes first here, so even an administrator gets false for an unknown procedure.
    if (found == FProcedures.end()) return false;
    return CheckForAdministrator(UserName) || (found->second.Authorize(UserName) & 1) != 0;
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
    // Must be worked out before FTemporaryDirectory is overwritten below.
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
    // Runs before Changed(), so that a fallback folder is already in place when the change is
    // reported.
    if (folderChanged) CheckTemporaryDirectory();
    Changed();
}

// One lock spans all the copies, so settings and lists belong to the same moment.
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
