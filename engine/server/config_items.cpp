/*
 * Moves users, databases, procedures and events between memory and the configuration body, and
 * finds a user's rights by name pattern. Each ReadFromBuffer mirrors its WriteToBuffer field by
 * field, with the same version tests, because one field out of step would shift all that follow.
 * Databases and procedures add their own fields to a shared list of authorised users, stored as a
 * count and then name and rights pairs. A body that ends early throws from the reader and leaves
 * the item partly filled.
 */
#include "engine/server/config_items.h"

#include "engine/support/os_locale.h"
#include "engine/support/pattern_match.h"

namespace velqor {

namespace {

// The least bytes one authorised-user entry takes in the file: its name's
// length and its rights.
constexpr size_t kMinAuthorizedUserBytes = 8;

} // namespace

// Two names with neither less than the other are one key, so "Ana" and "ANA" cannot both be in a
// list.
bool TConfigNameLess::operator()(const std::string& A, const std::string& B) const {
    return CompareTextCI(A, B) < 0;
}

void TConfigUser::ReadFromBuffer(TConfigReader& Reader, int64_t Version) {
    FFullName = Reader.ReadString();
    FPassword = Reader.ReadString();
    FDescription = Reader.ReadString();
    FAdministrator = Reader.ReadBool();
    // A file of version 40800 has no such word, so the user gets 100; reading one anyway would eat
    // into the next item.
    FMaxConnections = Version >= kConfigUserMaxConnections ? Reader.ReadWord() : kDefaultUserMaxConnections;
}

void TConfigUser::WriteToBuffer(TConfigWriter& Writer, int64_t Version) const {
    Writer.WriteString(FFullName);
    Writer.WriteString(FPassword);
    Writer.WriteString(FDescription);
    Writer.WriteBool(FAdministrator);
    if (Version >= kConfigUserMaxConnections) Writer.WriteWord(FMaxConnections);
}

// FCurConnections is left out, so users who differ only in open connections compare equal.
bool TConfigUser::operator==(const TConfigUser& Other) const {
    return FFullName == Other.FFullName && FPassword == Other.FPassword &&
           FDescription == Other.FDescription && FAdministrator == Other.FAdministrator &&
           FMaxConnections == Other.FMaxConnections;
}

void TConfigDatabaseUser::ReadFromBuffer(TConfigReader& Reader, int64_t) {
    FRights = Reader.ReadInt32();
}

void TConfigDatabaseUser::WriteToBuffer(TConfigWriter& Writer, int64_t) const {
    Writer.WriteInt32(FRights);
}

void TConfigProcedureUser::ReadFromBuffer(TConfigReader& Reader, int64_t) {
    FRights = Reader.ReadInt32();
}

void TConfigProcedureUser::WriteToBuffer(TConfigWriter& Writer, int64_t) const {
    Writer.WriteInt32(FRights);
}

// Scans the entries in order instead of using find, because the keys may be patterns. The first
// match decides even if a later entry names the user exactly, and a matching entry with rights 0
// ends the search with the same result as no match.
template <class TUser> int32_t TConfigAuthorizedUsers<TUser>::Authorize(const std::string& UserName) const {
    for (const auto& [pattern, user] : FAuthorizedUsers)
        if (WildcardMatch(UserName, pattern, false, 0, false)) return user.FRights;
    return 0;
}

template <class TUser>
bool TConfigAuthorizedUsers<TUser>::AddUser(const std::string& AuthorizedUser, int32_t RightsToAssign) {
    TUser user;
    user.FRights = RightsToAssign;
    // emplace does not overwrite: adding "ANA" when "ana" exists returns false and keeps the old
    // rights and spelling.
    return FAuthorizedUsers.emplace(AuthorizedUser, user).second;
}

template <class TUser>
bool TConfigAuthorizedUsers<TUser>::ModifyUser(const std::string& AuthorizedUser, int32_t RightsToAssign) {
    // The lookup takes the text as a key, not a pattern, so "a*" changes only the entry "a*" and
    // not the names it would match.
    const auto found = FAuthorizedUsers.find(AuthorizedUser);
    if (found == FAuthorizedUsers.end()) return false;
    found->second.FRights = RightsToAssign;
    return true;
}

template <class TUser> bool TConfigAuthorizedUsers<TUser>::DeleteUser(const std::string& AuthorizedUser) {
    return FAuthorizedUsers.erase(AuthorizedUser) != 0;
}

template <class TUser>
bool TConfigAuthorizedUsers<TUser>::GetUser(const std::string& AuthorizedUser, int32_t& UserRights) const {
    const auto found = FAuthorizedUsers.find(AuthorizedUser);
    // UserRights is left untouched when the entry is not found.
    if (found == FAuthorizedUsers.end()) return false;
    UserRights = found->second.FRights;
    return true;
}

template <class TUser> void TConfigAuthorizedUsers<TUser>::ReadUsers(TConfigReader& Reader, int64_t Version) {
    // An entry with an empty name still takes 4 bytes of length and 4 of rights, so 80 bytes left
    // allow at most 10 entries.
    const int32_t count = Reader.ReadCount(kMinAuthorizedUserBytes);
    for (int32_t i = 0; i < count; ++i) {
        std::string name = Reader.ReadString();
        TUser user;
        user.ReadFromBuffer(Reader, Version);
        // An entry already under the name stays, so the first of two equal names wins. The list is
        // not cleared here, so the item should start empty.
        FAuthorizedUsers.emplace(std::move(name), user);
    }
}

template <class TUser>
void TConfigAuthorizedUsers<TUser>::WriteUsers(TConfigWriter& Writer, int64_t Version) const {
    // The count must match the entries that follow, as ReadUsers loops on it alone.
    Writer.WriteInt32(static_cast<int32_t>(FAuthorizedUsers.size()));
    for (const auto& [name, user] : FAuthorizedUsers) {
        Writer.WriteString(name);
        user.WriteToBuffer(Writer, Version);
    }
}

// The template's members are defined in this file, so other files can link only to the
// instantiations made here; a new user type needs its own line.
template class TConfigAuthorizedUsers<TConfigDatabaseUser>;
template class TConfigAuthorizedUsers<TConfigProcedureUser>;

void TConfigDatabase::ReadFromBuffer(TConfigReader& Reader, int64_t Version) {
    // The description stands before the path, so the test must come first; an older file starts
    // directly with the path.
    if (Version >= kConfigDatabaseDescription) FDescription = Reader.ReadString();
    FPath = Reader.ReadString();
    ReadUsers(Reader, Version);
}

void TConfigDatabase::WriteToBuffer(TConfigWriter& Writer, int64_t Version) const {
    if (Version >= kConfigDatabaseDescription) Writer.WriteString(FDescription);
    Writer.WriteString(FPath);
    WriteUsers(Writer, Version);
}

// Map equality compares the names exactly, so lists whose names differ only in letter case are
// unequal even though lookups treat those names as the same.
bool TConfigDatabase::operator==(const TConfigDatabase& Other) const {
    return FPath == Other.FPath && FDescription == Other.FDescription &&
           FAuthorizedUsers == Other.FAuthorizedUsers;
}

void TConfigProcedure::ReadFromBuffer(TConfigReader& Reader, int64_t Version) {
    if (Version >= kConfigProcedureDescription) FDescription = Reader.ReadString();
    ReadUsers(Reader, Version);
}

void TConfigProcedure::WriteToBuffer(TConfigWriter& Writer, int64_t Version) const {
    if (Version >= kConfigProcedureDescription) Writer.WriteString(FDescription);
    WriteUsers(Writer, Version);
}

// FPath takes no part because it is not stored, so a procedure read back equals the one written.
bool TConfigProcedure::operator==(const TConfigProcedure& Other) const {
    return FDescription == Other.FDescription && FAuthorizedUsers == Other.FAuthorizedUsers;
}

void TConfigEvent::ReadFromBuffer(TConfigReader& Reader, int64_t) {
    FDescription = Reader.ReadString();
    FRunType = Reader.ReadByte();
    FStartDate = Reader.ReadDouble();
    FEndDate = Reader.ReadDouble();
    FStartTime = Reader.ReadDouble();
    FEndTime = Reader.ReadDouble();
    // Four bytes: the interval in the low word; the high word repeats the
    // first two day flags and is not read.
    FInterval = static_cast<uint16_t>(static_cast<uint32_t>(Reader.ReadInt32()) & 0xFFFF);
    for (bool& day : FDays)
        day = Reader.ReadBool();
    // The day of the month comes before the day of the week, the reverse of their declaration.
    // Both are single bytes, so a swap on one side would exchange them without an error.
    FDayOfMonth = Reader.ReadByte();
    FDayOfWeek = Reader.ReadByte();
    for (bool& month : FMonths)
        month = Reader.ReadBool();
    FLastRun = Reader.ReadDouble();
}

void TConfigEvent::WriteToBuffer(TConfigWriter& Writer, int64_t) const {
    Writer.WriteString(FDescription);
    Writer.WriteByte(FRunType);
    Writer.WriteDouble(FStartDate);
    Writer.WriteDouble(FEndDate);
    Writer.WriteDouble(FStartTime);
    Writer.WriteDouble(FEndTime);
    Writer.WriteWord(FInterval);
    // These two bytes fill the high half of the four that ReadFromBuffer takes as one int32;
    // without them every later field would shift by two. Interval 30 with flags true and false
    // gives 1E 00 01 00, read as 0x0001001E and masked back to 30. The loop below then writes all
    // the flags, these two included.
    Writer.WriteBool(FDays[0]);
    Writer.WriteBool(FDays[1]);
    for (const bool day : FDays)
        Writer.WriteBool(day);
    Writer.WriteByte(FDayOfMonth);
    Writer.WriteByte(FDayOfWeek);
    for (const bool month : FMonths)
        Writer.WriteBool(month);
    Writer.WriteDouble(FLastRun);
}

// The run state (FInProgress, FStartRun, FRun) is left out, so an event in progress still equals
// its stored copy, while a new FLastRun makes it differ.
bool TConfigEvent::operator==(const TConfigEvent& Other) const {
    return FDescription == Other.FDescription && FRunType == Other.FRunType &&
           FStartDate == Other.FStartDate && FEndDate == Other.FEndDate && FStartTime == Other.FStartTime &&
           FEndTime == Other.FEndTime && FInterval == Other.FInterval && FDays == Other.FDays &&
           FDayOfWeek == Other.FDayOfWeek && FDayOfMonth == Other.FDayOfMonth && FMonths == Other.FMonths &&
           FLastRun == Other.FLastRun;
}

} // namespace velqor
