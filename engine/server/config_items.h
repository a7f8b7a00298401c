#pragma once
// The items of the server's configuration: users, databases and procedures
// with the users authorised on them, and scheduled events. Each reads and
// writes its part of the configuration file's body for a file version; the
// configuration reads and writes the item's name before it.

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "engine/server/config_buffer.h"
#include "engine/storage/server_configuration.h"

namespace velqor {

// File versions as Currency (version x 10000).
constexpr int64_t kConfigVersion = 44300;            // the version written
constexpr int64_t kConfigOldestVersion = 40000;      // older files are not read
constexpr int64_t kConfigUserMaxConnections = 40900; // users carry their maximum connections
constexpr int64_t kConfigProcedures = 40500;         // the file has a procedure section
constexpr int64_t kConfigDatabaseDescription = 42200;
constexpr int64_t kConfigProcedureDescription = 42300;

constexpr uint16_t kDefaultUserMaxConnections = 100;

// Names compare without regard to letter case, so a name is found however
// it is spelt, and lists come in that order.
struct TConfigNameLess {
    bool operator()(const std::string& A, const std::string& B) const;
};
template <class T> using TConfigList = std::map<std::string, T, TConfigNameLess>;

class TConfigUser {
  public:
    void ReadFromBuffer(TConfigReader& Reader, int64_t Version);
    void WriteToBuffer(TConfigWriter& Writer, int64_t Version) const;
    bool operator==(const TConfigUser& Other) const;

    std::string FFullName; // set only for the default administrator
    std::string FPassword; // compared exactly
    std::string FDescription;
    bool FAdministrator = false;
    uint16_t FMaxConnections = kDefaultUserMaxConnections;
    uint16_t FCurConnections = 0; // not stored
};

// The rights of one user (or user-name pattern) on a database.
class TConfigDatabaseUser {
  public:
    void ReadFromBuffer(TConfigReader& Reader, int64_t Version);
    void WriteToBuffer(TConfigWriter& Writer, int64_t Version) const;
    bool operator==(const TConfigDatabaseUser&) const = default;

    int32_t FRights = 1; // the Read bit
};

// The right of one user (or user-name pattern) to run a procedure.
class TConfigProcedureUser {
  public:
    void ReadFromBuffer(TConfigReader& Reader, int64_t Version);
    void WriteToBuffer(TConfigWriter& Writer, int64_t Version) const;
    bool operator==(const TConfigProcedureUser&) const = default;

    int32_t FRights = 1; // the Execute bit
};

// The users authorised on a database or procedure, by name or pattern.
template <class TUser> class TConfigAuthorizedUsers {
  public:
    // The rights of the first entry, in sorted order, that matches UserName
    // as a pattern ("*" any run of characters, letter case ignored); 0 when
    // none does.
    int32_t Authorize(const std::string& UserName) const;
    // Each false when the entry exists (Add) or does not (the others).
    bool AddUser(const std::string& AuthorizedUser, int32_t RightsToAssign);
    bool ModifyUser(const std::string& AuthorizedUser, int32_t RightsToAssign);
    bool DeleteUser(const std::string& AuthorizedUser);
    bool GetUser(const std::string& AuthorizedUser, int32_t& UserRights) const;

    TConfigList<TUser> FAuthorizedUsers;

  protected:
    void ReadUsers(TConfigReader& Reader, int64_t Version);
    void WriteUsers(TConfigWriter& Writer, int64_t Version) const;
};

class TConfigDatabase : public TConfigAuthorizedUsers<TConfigDatabaseUser> {
  public:
    void ReadFromBuffer(TConfigReader& Reader, int64_t Version);
    void WriteToBuffer(TConfigWriter& Writer, int64_t Version) const;
    bool operator==(const TConfigDatabase& Other) const;

    std::string FPath; // as entered, separators turned into '/'
    std::string FDescription;
};

class TConfigProcedure : public TConfigAuthorizedUsers<TConfigProcedureUser> {
  public:
    void ReadFromBuffer(TConfigReader& Reader, int64_t Version);
    void WriteToBuffer(TConfigWriter& Writer, int64_t Version) const;
    bool operator==(const TConfigProcedure& Other) const;

    std::string FPath; // not used and not stored
    std::string FDescription;
};

class TConfigEvent {
  public:
    void ReadFromBuffer(TConfigReader& Reader, int64_t Version);
    void WriteToBuffer(TConfigWriter& Writer, int64_t Version) const;
    // The stored fields.
    bool operator==(const TConfigEvent& Other) const;

    std::string FDescription;
    uint8_t FRunType = ertOnce;
    double FStartDate = 0;
    double FEndDate = 0;
    double FStartTime = 0;
    double FEndTime = 0;
    uint16_t FInterval = 0;
    TConfigDays FDays{};
    uint8_t FDayOfWeek = 0;
    uint8_t FDayOfMonth = 0;
    TConfigMonths FMonths{};
    double FLastRun = 0;
    bool FInProgress = false; // not stored
    double FStartRun = 0;     // not stored
    uint64_t FRun = 0;        // not stored: the run that holds the mark
};

} // namespace velqor
