// The administration calls of a remote session: each one operation of the
// table (admin_operations.h), its items gated on the server's version.

#include <string>
#include <vector>

#include "engine/server/admin_operations.h"
#include "engine/server/remote_data_session.h"
#include "engine/storage/data_session.h"

namespace velqor {

// Turns each administration call into one request and one reply. A method puts its arguments into
// the request struct of an operation type, Ask packs that struct and hands it to Call, and the
// unpacked reply is either copied to the caller's outputs, returned or dropped. The operation type
// ties together the code, the request and the reply, so a method picks all three by naming one
// type. Nothing is cached between calls: each is a round trip under the request lock, and failures
// reach the caller as exceptions from Call. Ask is a template defined here, so its uses belong in
// this file.
template <class TOperation>
typename TOperation::Reply TRemoteDataSession::Ask(const typename TOperation::Request& Request) {
    // Declared outside the lambda because Call returns nothing; the second lambda fills it in
    // while Call still has the reply's items at hand.
    typename TOperation::Reply reply;
    // Capturing by reference is sound because Call is done with both lambdas before it returns. No
    // callback handler is passed, and MayRepeat stays at its default of true, so an operation
    // whose code reads but which changes something on the server would need a Call of its own with
    // false.
    Call(
        TOperation::Code, [&](TWireItemWriter& w) { Request.Pack(w, FDataSession.RemoteEngineVersion()); },
        [&](TWireItemReader& r) {
            // Runs only after Call has raised any server error, so a refused operation leaves Ask
            // by exception and never returns a default-built reply. The version is the one used
            // for packing, since it decides which items are present.
            reply = TOperation::Reply::Unpack(r, FDataSession.RemoteEngineVersion());
        });
    return reply;
}

// --- Users ---

void TRemoteDataSession::GetRemoteUserNames(std::vector<std::string>& List) {
    // Emptied before the request, so that when Ask raises the caller is left with an empty list
    // and not with names from an earlier call. The other name lists follow the same rule.
    List.clear();
    List = Ask<TGetUserNamesOp>({}).Names;
}

void TRemoteDataSession::GetRemoteUser(const std::string& UserName, std::string& Password,
                                       std::string& Description, bool& IsAdministrator,
                                       uint16_t& MaxConnections) {
    // The outputs are assigned only once Ask has returned, so a failed request leaves all four as
    // the caller had them, unlike the name lists, which are emptied first.
    const TUserReply reply = Ask<TGetUserOp>({UserName});
    Password = reply.Password;
    Description = reply.Description;
    IsAdministrator = reply.IsAdministrator;
    MaxConnections = reply.MaxConnections;
}

void TRemoteDataSession::AddRemoteUser(const std::string& UserName, const std::string& Password,
                                       const std::string& Description, bool IsAdministrator,
                                       uint16_t MaxConnections) {
    // The braces fill the request by position. Name, password and description are all strings, so
    // swapping two of them would still compile and send the wrong values. The reply is dropped:
    // returning without an exception is the sign of success.
    Ask<TAddUserOp>({UserName, Password, Description, IsAdministrator, MaxConnections});
}

void TRemoteDataSession::ModifyRemoteUser(const std::string& UserName, const std::string& Password,
                                          const std::string& Description, bool IsAdministrator,
                                          uint16_t MaxConnections) {
    // Every field goes out, not just the changed ones, so a caller that wants to alter one should
    // first fetch the others with GetRemoteUser.
    Ask<TModifyUserOp>({UserName, Password, Description, IsAdministrator, MaxConnections});
}

void TRemoteDataSession::ModifyRemoteUserPassword(const std::string& UserName, const std::string& Password) {
    // Carries only the name and the new password, so the caller need not know the description, the
    // administrator flag or the connection limit.
    Ask<TModifyUserPasswordOp>({UserName, Password});
}

void TRemoteDataSession::DeleteRemoteUser(const std::string& UserName) {
    Ask<TDeleteUserOp>({UserName});
}

// --- Databases ---

void TRemoteDataSession::GetRemoteDatabaseNames(std::vector<std::string>& List) {
    List.clear();
    List = Ask<TGetDatabaseNamesOp>({}).Names;
}

void TRemoteDataSession::GetRemoteDatabase(const std::string& DatabaseName, std::string& Description,
                                           std::string& ServerPath) {
    const TDatabaseReply reply = Ask<TGetDatabaseOp>({DatabaseName});
    Description = reply.Description;
    ServerPath = reply.Path;
}

void TRemoteDataSession::AddRemoteDatabase(const std::string& DatabaseName, const std::string& Description,
                                           const std::string& ServerPath, bool MustExist) {
    Ask<TAddDatabaseOp>({DatabaseName, Description, ServerPath, MustExist});
}

void TRemoteDataSession::ModifyRemoteDatabase(const std::string& DatabaseName, const std::string& Description,
                                              const std::string& ServerPath) {
    // The request holds a single name, which selects the database, so a rename cannot be expressed
    // through this call.
    Ask<TModifyDatabaseOp>({DatabaseName, Description, ServerPath});
}

void TRemoteDataSession::DeleteRemoteDatabase(const std::string& DatabaseName) {
    Ask<TDeleteDatabaseOp>({DatabaseName});
}

void TRemoteDataSession::GetRemoteDatabaseUserNames(const std::string& DatabaseName,
                                                    std::vector<std::string>& List) {
    List.clear();
    List = Ask<TGetDatabaseUserNamesOp>({DatabaseName}).Names;
}

void TRemoteDataSession::GetRemoteDatabaseUser(const std::string& DatabaseName, const std::string& UserName,
                                               int32_t& Rights) {
    // The rights travel as a plain integer and are neither checked nor interpreted here; the add
    // and modify calls pass them on in the same way.
    Rights = Ask<TGetDatabaseUserOp>({DatabaseName, UserName}).Value;
}

void TRemoteDataSession::AddRemoteDatabaseUser(const std::string& DatabaseName, const std::string& UserName,
                                               int32_t Rights) {
    Ask<TAddDatabaseUserOp>({DatabaseName, UserName, Rights});
}

void TRemoteDataSession::ModifyRemoteDatabaseUser(const std::string& DatabaseName,
                                                  const std::string& UserName, int32_t Rights) {
    Ask<TModifyDatabaseUserOp>({DatabaseName, UserName, Rights});
}

void TRemoteDataSession::DeleteRemoteDatabaseUser(const std::string& DatabaseName,
                                                  const std::string& UserName) {
    Ask<TDeleteDatabaseUserOp>({DatabaseName, UserName});
}

// --- Procedures ---

void TRemoteDataSession::GetRemoteProcedureNames(std::vector<std::string>& List) {
    List.clear();
    List = Ask<TGetProcedureNamesOp>({}).Names;
}

void TRemoteDataSession::GetRemoteProcedure(const std::string& ProcedureName, std::string& Description) {
    Description = Ask<TGetProcedureOp>({ProcedureName}).Text;
}

void TRemoteDataSession::AddRemoteProcedure(const std::string& ProcedureName,
                                            const std::string& Description) {
    Ask<TAddProcedureOp>({ProcedureName, Description});
}

void TRemoteDataSession::ModifyRemoteProcedure(const std::string& ProcedureName,
                                               const std::string& Description) {
    Ask<TModifyProcedureOp>({ProcedureName, Description});
}

void TRemoteDataSession::DeleteRemoteProcedure(const std::string& ProcedureName) {
    Ask<TDeleteProcedureOp>({ProcedureName});
}

void TRemoteDataSession::GetRemoteProcedureUserNames(const std::string& ProcedureName,
                                                     std::vector<std::string>& List) {
    List.clear();
    List = Ask<TGetProcedureUserNamesOp>({ProcedureName}).Names;
}

void TRemoteDataSession::GetRemoteProcedureUser(const std::string& ProcedureName, const std::string& UserName,
                                                int32_t& Rights) {
    Rights = Ask<TGetProcedureUserOp>({ProcedureName, UserName}).Value;
}

void TRemoteDataSession::AddRemoteProcedureUser(const std::string& ProcedureName, const std::string& UserName,
                                                int32_t Rights) {
    Ask<TAddProcedureUserOp>({ProcedureName, UserName, Rights});
}

void TRemoteDataSession::ModifyRemoteProcedureUser(const std::string& ProcedureName,
                                                   const std::string& UserName, int32_t Rights) {
    Ask<TModifyProcedureUserOp>({ProcedureName, UserName, Rights});
}

void TRemoteDataSession::DeleteRemoteProcedureUser(const std::string& ProcedureName,
                                                   const std::string& UserName) {
    Ask<TDeleteProcedureUserOp>({ProcedureName, UserName});
}

// --- Events ---

void TRemoteDataSession::GetRemoteEventNames(std::vector<std::string>& List) {
    List.clear();
    List = Ask<TGetEventNamesOp>({}).Names;
}

void TRemoteDataSession::GetRemoteEvent(const std::string& EventName, TServerEventFields& Fields,
                                        double& LastRun) {
    const TEventReply reply = Ask<TGetEventOp>({EventName});
    Fields = reply.Fields;
    LastRun = reply.LastRun;
}

void TRemoteDataSession::AddRemoteEvent(const std::string& EventName, const TServerEventFields& Fields) {
    Ask<TAddEventOp>({EventName, Fields});
}

void TRemoteDataSession::ModifyRemoteEvent(const std::string& EventName, const TServerEventFields& Fields) {
    Ask<TModifyEventOp>({EventName, Fields});
}

void TRemoteDataSession::DeleteRemoteEvent(const std::string& EventName) {
    Ask<TDeleteEventOp>({EventName});
}

// --- Settings and log ---

void TRemoteDataSession::GetRemoteConfig(TServerConfigFields& Fields) {
    // Settings an older server does not send keep what Fields holds, and
    // the caller's address lists are added to, not replaced.
    TServerConfigFields fields = Ask<TGetConfigOp>({}).MergedOver(Fields);
    // The caller's entries go in front: with A and B in Fields and C in the merged result, the
    // list becomes A, B, C. Duplicates are not removed, so a caller that wants only the server's
    // addresses should pass Fields with empty lists.
    fields.AuthAddresses.insert(fields.AuthAddresses.begin(), Fields.AuthAddresses.begin(),
                                Fields.AuthAddresses.end());
    fields.BlockAddresses.insert(fields.BlockAddresses.begin(), Fields.BlockAddresses.begin(),
                                 Fields.BlockAddresses.end());
    // Must come last, as both inserts still read the caller's lists from Fields. It also means
    // that an exception before this point leaves Fields unchanged.
    Fields = std::move(fields);
}

void TRemoteDataSession::ModifyRemoteConfig(const TServerConfigFields& Fields) {
    // Sends the whole settings struct, including address lists that GetRemoteConfig may have
    // extended with the caller's own entries.
    Ask<TModifyConfigOp>({Fields});
}

int32_t TRemoteDataSession::GetRemoteLogCount() {
    return Ask<TGetLogCountOp>({}).Value;
}

TDataLogRecord TRemoteDataSession::GetRemoteLogRecord(int32_t Number) {
    // Number is passed on without a range check, and a server error for it is raised by Call.
    return Ask<TGetLogRecordOp>({Number}).Record;
}

// --- The server ---

void TRemoteDataSession::StartRemoteServer() {
    // Travels over the session's connection like any other request, so it needs a server process
    // that already answers; it cannot launch one.
    Ask<TStartServerOp>({});
}

void TRemoteDataSession::StopRemoteServer() {
    Ask<TStopServerOp>({});
}

int64_t TRemoteDataSession::GetRemoteUpTime() {
    return Ask<TGetUpTimeOp>({}).Value;
}

double TRemoteDataSession::GetRemoteMemoryUsage() {
    return Ask<TGetMemoryUsageOp>({}).Value;
}

std::string TRemoteDataSession::GetRemoteServerName() {
    return Ask<TGetServerNameOp>({}).Text;
}

std::string TRemoteDataSession::GetRemoteServerDescription() {
    return Ask<TGetServerDescriptionOp>({}).Text;
}

std::string TRemoteDataSession::GetRemoteMainAddress() {
    return Ask<TGetMainAddressOp>({}).Text;
}

int32_t TRemoteDataSession::GetRemoteMainPort() {
    return Ask<TGetMainPortOp>({}).Value;
}

int32_t TRemoteDataSession::GetRemoteMainThreadCacheSize() {
    return Ask<TGetMainThreadCacheSizeOp>({}).Value;
}

std::string TRemoteDataSession::GetRemoteAdminAddress() {
    return Ask<TGetAdminAddressOp>({}).Text;
}

int32_t TRemoteDataSession::GetRemoteAdminPort() {
    return Ask<TGetAdminPortOp>({}).Value;
}

int32_t TRemoteDataSession::GetRemoteAdminThreadCacheSize() {
    return Ask<TGetAdminThreadCacheSizeOp>({}).Value;
}

double TRemoteDataSession::GetRemoteDateTime() {
    return Ask<TGetDateTimeOp>({}).Value;
}

double TRemoteDataSession::GetRemoteUTCDateTime() {
    // A separate request from GetRemoteDateTime, so the two values are not taken at the same
    // instant and their difference includes the time between the calls.
    return Ask<TGetUTCDateTimeOp>({}).Value;
}

// --- Sessions ---

int32_t TRemoteDataSession::GetRemoteSessionCount() {
    return Ask<TGetSessionCountOp>({}).Value;
}

int32_t TRemoteDataSession::GetRemoteConnectedSessionCount() {
    return Ask<TGetConnectedSessionCountOp>({}).Value;
}

bool TRemoteDataSession::GetRemoteSessionInfo(int32_t SessionNum, TDataServerSessionInfo& Info) {
    // Read whole before anything of Info changes.
    TSessionInfoReply reply = Ask<TGetSessionInfoOp>({SessionNum});
    // Info is left alone when the session is not found, so the caller must test the result before
    // using it. Sessions can come and go between GetRemoteSessionCount and this call, which makes
    // false an ordinary answer in a loop over the count. The move empties only reply.Info, so
    // Found can still be read afterwards.
    if (reply.Found) Info = std::move(reply.Info);
    return reply.Found;
}

bool TRemoteDataSession::DisconnectRemoteSession(int32_t SessionID) {
    // Takes a session's ID, whereas GetRemoteSessionInfo takes a session number. The result is the
    // server's own answer; a failed request raises instead of returning false.
    return Ask<TDisconnectSessionOp>({SessionID}).Value;
}

bool TRemoteDataSession::RemoveRemoteSession(int32_t SessionID) {
    return Ask<TRemoveSessionOp>({SessionID}).Value;
}

} // namespace velqor
