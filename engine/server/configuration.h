#pragma once
// Everything an administrator sets on a database server: the users, the
// databases (a name mapped to a folder) with each user's rights on them, the
// procedures with each user's right to run them, the scheduled events and
// the server settings. Read from its file once, and written whole again,
// compressed and enciphered, after every change.
//
// Every operation holds the configuration's (re-entrant) lock for its whole
// duration, so any thread may call any of them. Lookups and changes answer
// false rather than failing; the callers turn false into engine errors.
//
// The file is replaced all or nothing: the new file is written under a
// temporary name, synced and renamed over the old one, which is first kept
// as the previous copy (".scb"). A file that cannot be read is never
// written over: the configuration starts from the defaults in memory and
// every write fails (logged) until a file is read again.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/server/config_items.h"
#include "engine/server/server_log.h"
#include "engine/support/md5.h"

namespace velqor {

class TEngineHooks;

// The rights bits of a database, all of them: an administrator's rights.
constexpr int32_t kAllDatabaseRights = 2047;
// Longest body a configuration file may inflate to.
constexpr int32_t kMaxConfigBodyBytes = 16 * 1024 * 1024;

constexpr const char* kDefaultConfigPassword = "quorumplank";
constexpr const char* kDefaultConfigFileName = "doduri.scf";
constexpr const char* kConfigCorruptedText =
    "Configuration file corrupted or invalid, server starting using default settings";

class TConfiguration : public IServerConfiguration {
  public:
    // Hooks: the engine's cipher and compression. Log: where failures to
    // read or write the file are reported (nil: nowhere).
    TConfiguration(TEngineHooks& Hooks, IServerLog* Log);
    ~TConfiguration() override;
    TConfiguration(const TConfiguration&) = delete;
    TConfiguration& operator=(const TConfiguration&) = delete;

    // The file's name as a server is given it: ".scf" forced on, no name
    // giving "doduri.scf".
    static std::string ConfigFileName(const std::string& GivenName);
    // The previous copy's name: ".scf" replaced by ".scb", any other
    // extension kept with ".scb" appended.
    static std::string PreviousCopyName(const std::string& FileName);

    void SetFileName(const std::string& Value);
    std::string FileName() const;
    // Replaces the password and the cipher key unless Value equals the
    // current password without regard to letter case.
    void SetPassword(const std::string& Value);
    std::string Password() const;

    // Reads the file: defaults when there is none; the log line and exactly
    // the defaults when it cannot be read. Not dirty afterwards.
    void ReadFromFile();
    // Why the last ReadFromFile could not read an existing file; empty when
    // it could or there was none. While set, no write replaces that file.
    std::string ReadError() const;
    // Writes the file when the configuration changed since it was last
    // written; a failure is logged and leaves it dirty. True when nothing
    // is left unwritten.
    bool WriteToFile();
    // Adds the address "*" and the default administrator.
    void SetDefault();
    // Whether a database folder as entered (relative to the working folder)
    // is an existing folder.
    static bool DatabaseFolderExists(const std::string& DataPath);
    // Creates the temporary folder with its parents when it is missing;
    // falls back to the system's temporary folder when that fails.
    void CheckTemporaryDirectory();
    bool IsDirty() const;

    // --- Clients ---
    bool CheckIPAddress(const std::string& RemoteIPAddress) const;
    bool LoginUser(const std::string& UserToLogin, const std::string& PasswordToUse) const;
    bool CheckUserMaxConnections(const std::string& UserName);
    void DisconnectUser(const std::string& UserName);
    bool CheckForAdministrator(const std::string& UserName) const;
    static int32_t GetAdminRights() { return kAllDatabaseRights; }
    // Whether UserName may use the database, and its folder expanded to a
    // full path; never for a database without a folder.
    bool CheckForDatabase(const std::string& UserName, const std::string& DatabaseName,
                          std::string& DataPath) const;
    int32_t GetDatabaseRights(const std::string& UserName, const std::string& DatabaseName) const;
    bool CheckForProcedure(const std::string& UserName, const std::string& ProcedureName) const;

    // --- Lists, appended to in sorted order ---
    void GetUserList(std::vector<std::string>& List) const override;
    void GetAllDatabaseList(std::vector<std::string>& List) const override;
    void GetAllProcedureList(std::vector<std::string>& List) const override;
    void GetEventList(std::vector<std::string>& List) const override;
    void GetDatabaseList(const std::string& UserName, bool CheckForAdmin,
                         std::vector<std::string>& List) const;
    void GetProcedureList(const std::string& UserName, bool CheckForAdmin,
                          std::vector<std::string>& List) const;
    bool GetDatabaseUserList(const std::string& DatabaseName, std::vector<std::string>& List) const override;
    bool GetProcedureUserList(const std::string& ProcedureName,
                              std::vector<std::string>& List) const override;

    // --- Users ---
    bool AddUser(const std::string& UserName, const std::string& UserPassword,
                 const std::string& UserDescription, bool IsAdministrator, uint16_t MaxConnect) override;
    bool ModifyUser(const std::string& UserName, const std::string& UserPassword,
                    const std::string& UserDescription, bool IsAdministrator, uint16_t MaxConnect) override;
    bool ModifyUserPassword(const std::string& UserName, const std::string& UserPassword) override;
    bool DeleteUser(const std::string& UserName) override;
    bool GetUser(const std::string& UserName, std::string& UserPassword, std::string& UserDescription,
                 bool& IsAdministrator, uint16_t& MaxConnect) const override;

    // --- Databases ---
    // DirectoryError is set when DataPath is given and is neither a folder
    // nor one that can be created.
    bool AddDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                     const std::string& DataPath, bool& DirectoryError) override;
    bool ModifyDatabase(const std::string& DatabaseName, const std::string& DatabaseDescription,
                        const std::string& DataPath, bool& DirectoryError) override;
    bool DeleteDatabase(const std::string& DatabaseName) override;
    bool GetDatabase(const std::string& DatabaseName, std::string& DatabaseDescription,
                     std::string& DataPath) const override;
    bool AddDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                         int32_t RightsToAssign) override;
    bool ModifyDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                            int32_t RightsToAssign) override;
    bool DeleteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser) override;
    bool GetDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                         int32_t& UserRights) const override;

    // --- Procedures ---
    bool AddProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription) override;
    bool ModifyProcedure(const std::string& ProcedureName, const std::string& ProcedureDescription) override;
    bool DeleteProcedure(const std::string& ProcedureName) override;
    bool GetProcedure(const std::string& ProcedureName, std::string& ProcedureDescription) const override;
    bool AddProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                          int32_t RightsToAssign) override;
    bool ModifyProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                             int32_t RightsToAssign) override;
    bool DeleteProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser) override;
    bool GetProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                          int32_t& UserRights) const override;

    // --- Events ---
    using TEventFields = TServerEventFields;
    bool AddEvent(const std::string& EventName, const TEventFields& Fields) override;
    // Last run and progress stay as they are.
    bool ModifyEvent(const std::string& EventName, const TEventFields& Fields) override;
    bool DeleteEvent(const std::string& EventName) override;
    bool GetEvent(const std::string& EventName, TEventFields& Fields, double& EventLastRun,
                  bool& EventInProgress) const override;
    // Sets the progress flag (in memory only); becoming true notes the run's start.
    bool ModifyEventInProgress(const std::string& EventName, bool EventInProgress);
    // The last run becomes the start of the current run.
    bool ModifyEventLastRun(const std::string& EventName);
    // Marks the event in progress, its run starting at StartRun, when it
    // exists, is not in progress and IsDue holds for its fields and last
    // run; all under the section, so that no other check starts it too.
    // The number of the run that holds the mark (never 0), or 0 when it was
    // not marked.
    using TEventDue = std::function<bool(const TEventFields& Fields, double LastRun)>;
    uint64_t ClaimEventRun(const std::string& EventName, double StartRun, const TEventDue& IsDue);
    // Ends run Run of the event: a completed run becomes its last run, and
    // the mark goes. Nothing happens when the event no longer holds that run
    // (deleted, or deleted and added again under its name); false then.
    bool EndEventRun(const std::string& EventName, uint64_t Run, bool Completed);

    // --- Server settings ---
    using TServerFields = TServerConfigFields;
    void GetServer(TServerFields& Fields) const override;
    // Stores the values as given; a changed temporary folder is checked.
    void ModifyServer(const TServerFields& Fields) override;

    // Whole copies, for comparisons.
    struct TContents {
        TServerFields Server;
        TConfigList<TConfigUser> Users;
        TConfigList<TConfigDatabase> Databases;
        TConfigList<TConfigProcedure> Procedures;
        TConfigList<TConfigEvent> Events;
        bool operator==(const TContents&) const = default;
    };
    TContents Contents() const;

  private:
    // A database folder as entered, made absolute against the working folder.
    static std::string ExpandPath(const std::string& Path);
    // The folder exists, or was created with its missing parents.
    static bool ForceFolder(const std::string& Folder);
    // Changed() when Done; Done.
    bool ChangedIf(bool Done);
    void Clear();
    void ReadBody(const uint8_t* Data, size_t Size, int64_t Version);
    std::vector<uint8_t> BuildBody() const;
    std::vector<uint8_t> BuildFile() const;
    void ReplaceFile(const std::vector<uint8_t>& FileBytes);
    void Changed();
    void Log(const std::string& Text);

    TEngineHooks& FHooks;
    IServerLog* FLog;
    mutable std::recursive_mutex FSection;

    std::string FFileName = kDefaultConfigFileName;
    std::string FPassword;
    TMD5Digest FDigest{};
    std::shared_ptr<void> FData;
    int32_t FDataSize = 0;
    int64_t FEngineVersion = kConfigVersion;
    // Why the file at FFileName could not be read; while set, the file is
    // never written over.
    std::string FReadError;

    std::vector<std::string> FAuthorizedAddresses;
    std::vector<std::string> FBlockedAddresses;
    bool FDenyLogins = false;
    uint16_t FMaxConnections = 100;
    uint16_t FTimeout = 300;
    uint16_t FDeadSessionInterval = 30;
    uint16_t FDeadSessionExpires = 43200;
    uint16_t FMaxDeadSessions = 64;
    uint16_t FDeadRelease = 20;
    uint16_t FMaxLockWait = 30;
    std::string FTemporaryDirectory;
    TSessionBounds FSessionBounds;
    TConfigList<TConfigUser> FUsers;
    TConfigList<TConfigDatabase> FDatabases;
    TConfigList<TConfigProcedure> FProcedures;
    TConfigList<TConfigEvent> FEvents;
    uint64_t FLastEventRun = 0;
    bool FIsDirty = false;
};

} // namespace velqor
