// The configuration's entries: users, databases and procedures with the
// rights of their users, and scheduled events. Every change is written at
// once.

#include <chrono>
#include <ctime>

#include "engine/server/configuration.h"
#include "engine/support/path_routines.h"

namespace velqor {

namespace {

using TLock = std::lock_guard<std::recursive_mutex>;

// Local date-time as days since 1899-12-30.
double NowAsDateTime() {
    // Example: noon on 1970-01-02 at UTC+1 is 126000 seconds; adding the offset 3600 gives 129600,
    // or 1.5 days, and adding 25569, the days from 1899-12-30 to 1970-01-01, gives 25570.5.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const double millis = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    const double unixLocal = static_cast<double>(seconds + local.tm_gmtoff) + millis / 1000.0;
    return unixLocal / 86400.0 + 25569.0;
}

} // namespace

// --- Lists ---

namespace {

// Appends without emptying List, so a caller can gather several lists in one vector.
template <class T> void AppendNames(const TConfigList<T>& Items, std::vector<std::string>& List) {
    for (const auto& item : Items)
        List.push_back(item.first);
}

// Use(entry) on the entry named Name; false when there is none or Use says so.
template <class TList, class TUse> bool WithEntry(TList& Items, const std::string& Name, TUse&& Use) {
    const auto found = Items.find(Name);
    return found != Items.end() && Use(found->second);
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

// With CheckForAdmin false all names are listed, whoever UserName is. With it true a user who is
// no administrator sees just the databases with bit 0 set in the rights, the bit CheckForDatabase
// tests.
void TConfiguration::GetDatabaseList(const std::string& UserName, bool CheckForAdmin,
                                     std::vector<std::string>& List) const {
    TLock lock(FSection);
    // Asked once, as the answer cannot change during the loop while the lock is held.
    const bool admin = CheckForAdministrator(UserName);
    for (const auto& [name, database] : FDatabases)
        if (!CheckForAdmin || admin || (database.Authorize(UserName) & 1) != 0) List.push_back(name);
}

// Filters as GetDatabaseList does, on the bit that CheckForProcedure tests.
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
    return WithEntry(FDatabases, DatabaseName, [&](const auto& Entry) {
        AppendNames(Entry.FAuthorizedUsers, List);
        // True even when no user was appended, so false tells an unknown database from one without
        // users.
        return true;
    });
}

bool TConfiguration::GetProcedureUserList(const std::string& ProcedureName,
                                          std::vector<std::string>& List) const {
    TLock lock(FSection);
    return WithEntry(FProcedures, ProcedureName, [&](const auto& Entry) {
        AppendNames(Entry.FAuthorizedUsers, List);
        return true;
    });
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
    // Comes after the list is complete, because the configuration is written whole and would
    // otherwise lack the new user.
    Changed();
    return true;
}

bool TConfiguration::ModifyUser(const std::string& UserName, const std::string& UserPassword,
                                const std::string& UserDescription, bool IsAdministrator,
                                uint16_t MaxConnect) {
    TLock lock(FSection);
    const auto found = FUsers.find(UserName);
    if (found == FUsers.end()) return false;
    // Edited in place, so the full name and the count of current connections survive. Lowering the
    // limit ends no connection: with 5 connected and a new limit of 3, CheckUserMaxConnections
    // refuses until the count is down to 2.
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

// The connection count goes with the entry, so a later DisconnectUser for the name finds nobody
// and does nothing.
bool TConfiguration::DeleteUser(const std::string& UserName) {
    TLock lock(FSection);
    if (FUsers.erase(UserName) == 0) return false;
    Changed();
    return true;
}

// The output arguments are written only when the user exists; on false they keep what the caller
// had in them.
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
    // Reset first, so that after a false answer the caller can tell a folder failure from a name
    // already taken.
    DirectoryError = false;
    // Tested before the folder, so a duplicate name creates nothing on disk.
    if (FDatabases.count(DatabaseName) != 0) return false;
    // An empty path is accepted and stored, but CheckForDatabase admits no client until a folder
    // is given.
    if (!DataPath.empty() && !ForceFolder(ExpandPath(DataPath))) {
        DirectoryError = true;
        return false;
    }
    TConfigDatabase database;
    database.FDescription = DatabaseDescription;
    // The path is stored unexpanded; CheckForDatabase expands it at each call, so a relative path
    // follows the working folder of that moment.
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
    // Checked before either field is changed, so a failure leaves the entry as it was. The
    // database's users and their rights are not touched in any case.
    if (!DataPath.empty() && !ForceFolder(ExpandPath(DataPath))) {
        DirectoryError = true;
        return false;
    }
    found->second.FDescription = DatabaseDescription;
    found->second.FPath = SlashesToBackslashes(DataPath);
    Changed();
    return true;
}

// Removes the entry alone; the folder and its files stay on disk.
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
    // The path as stored, whereas CheckForDatabase hands out the expanded one.
    DataPath = found->second.FPath;
    return true;
}

// False comes either from an unknown database or from the entry refusing the user; ChangedIf
// reports a change only on true, so a refused call causes no write.
bool TConfiguration::AddDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                     int32_t RightsToAssign) {
    TLock lock(FSection);
    return ChangedIf(WithEntry(FDatabases, DatabaseName,
                               [&](auto& Entry) { return Entry.AddUser(AuthorizedUser, RightsToAssign); }));
}

bool TConfiguration::ModifyDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                        int32_t RightsToAssign) {
    TLock lock(FSection);
    // The lambda gives back the entry's own answer, which passes through WithEntry and ChangedIf
    // to the caller unaltered.
    return ChangedIf(WithEntry(FDatabases, DatabaseName, [&](auto& Entry) {
        return Entry.ModifyUser(AuthorizedUser, RightsToAssign);
    }));
}

bool TConfiguration::DeleteDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser) {
    TLock lock(FSection);
    return ChangedIf(
        WithEntry(FDatabases, DatabaseName, [&](auto& Entry) { return Entry.DeleteUser(AuthorizedUser); }));
}

// Asks the entry for this user alone and does not look at the administrator flag;
// GetDatabaseRights is the one that gives administrators all rights. Being a read, it bypasses
// ChangedIf.
bool TConfiguration::GetDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                     int32_t& UserRights) const {
    TLock lock(FSection);
    return WithEntry(FDatabases, DatabaseName,
                     [&](const auto& Entry) { return Entry.GetUser(AuthorizedUser, UserRights); });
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
    // Replaces the description alone, so the users' rights on the procedure stay.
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

// Takes the same route as AddDatabaseUser. The rights are a bit mask here too, of which
// CheckForProcedure looks at bit 0.
bool TConfiguration::AddProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                      int32_t RightsToAssign) {
    TLock lock(FSection);
    return ChangedIf(WithEntry(FProcedures, ProcedureName,
                               [&](auto& Entry) { return Entry.AddUser(AuthorizedUser, RightsToAssign); }));
}

bool TConfiguration::ModifyProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                         int32_t RightsToAssign) {
    TLock lock(FSection);
    return ChangedIf(WithEntry(FProcedures, ProcedureName, [&](auto& Entry) {
        return Entry.ModifyUser(AuthorizedUser, RightsToAssign);
    }));
}

bool TConfiguration::DeleteProcedureUser(const std::string& ProcedureName,
                                         const std::string& AuthorizedUser) {
    TLock lock(FSection);
    return ChangedIf(
        WithEntry(FProcedures, ProcedureName, [&](auto& Entry) { return Entry.DeleteUser(AuthorizedUser); }));
}

bool TConfiguration::GetProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                                      int32_t& UserRights) const {
    TLock lock(FSection);
    return WithEntry(FProcedures, ProcedureName,
                     [&](const auto& Entry) { return Entry.GetUser(AuthorizedUser, UserRights); });
}

// --- Events ---

namespace {

// Copies the schedule only. FLastRun, FStartRun, FInProgress and FRun are left out on purpose of
// ModifyEvent, which may edit an event while it runs without losing its mark or its history.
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

// The mirror of StoreEventFields: a new schedule field has to be added to both, or GetEvent and
// the IsDue check of ClaimEventRun would not see what was stored.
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
    // A run in progress keeps its number, so EndEventRun still accepts it after the edit.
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

// Fields holds the schedule, while last run and progress come out separately because AddEvent and
// ModifyEvent do not accept them.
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

// Pairs with EndEventRun, which needs the number returned here. Nothing is written to the file, as
// the mark lives in memory only.
uint64_t TConfiguration::ClaimEventRun(const std::string& EventName, double StartRun,
                                       const TEventDue& IsDue) {
    TLock lock(FSection);
    const auto found = FEvents.find(EventName);
    if (found == FEvents.end() || found->second.FInProgress) return 0;
    TEventFields fields;
    EventFieldsOf(found->second, fields);
    // Called with the lock held, so it should be quick. It can call back into the configuration on
    // the same thread, but must not delete this event, since found is used again below.
    if (!IsDue(fields, found->second.FLastRun)) return 0;
    found->second.FInProgress = true;
    found->second.FStartRun = StartRun;
    // The counter serves all events and is raised before use, so the first number is 1. If run 7
    // is claimed, then the event is deleted, added again and claimed as 8, ending run 7 finds 8
    // and answers false.
    found->second.FRun = ++FLastEventRun;
    return found->second.FRun;
}

// Run must be a number that ClaimEventRun gave out; 0 stands for no run.
bool TConfiguration::EndEventRun(const std::string& EventName, uint64_t Run, bool Completed) {
    TLock lock(FSection);
    const auto found = FEvents.find(EventName);
    if (found == FEvents.end() || found->second.FRun != Run) return false;
    // With the number gone, ending the same run twice answers false the second time.
    found->second.FRun = 0;
    found->second.FInProgress = false;
    // A run that did not complete leaves FLastRun alone, so IsDue judges the event by its earlier
    // run. Only FLastRun calls for a write.
    if (Completed) {
        // The start of the run is noted, not its end, so a long run does not shift the time from
        // which the next is judged.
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
    // Set only when the flag goes on; clearing it keeps the start time, so ModifyEventLastRun can
    // be called before or after the flag is cleared.
    if (EventInProgress) found->second.FStartRun = NowAsDateTime();
    return true;
}

// Relies on FStartRun, so ModifyEventInProgress with true, or ClaimEventRun, has to come first for
// the run in question.
bool TConfiguration::ModifyEventLastRun(const std::string& EventName) {
    TLock lock(FSection);
    const auto found = FEvents.find(EventName);
    if (found == FEvents.end()) return false;
    found->second.FLastRun = found->second.FStartRun;
    Changed();
    return true;
}

// Takes no lock; the callers hold FSection from before the edit until Changed() returns, so no
// other thread gets in between.
bool TConfiguration::ChangedIf(bool Done) {
    if (Done) Changed();
    return Done;
}

} // namespace velqor
