// The administration port's requests of a logged-in administrator, one
// Serve for each operation the port serves (admin_operations.inc). The
// configuration's changes go through the engine's administration, which
// checks names and raises the errors with the names concerned.

#include <vector>

#include "engine/server/admin_dispatch.h"
#include "engine/server/admin_thread.h"
#include "engine/server/database_server.h"
#include "engine/server/server_clock.h"
#include "engine/storage/data_engine.h"
#include "engine/support/engine_error.h"

namespace velqor {

// Carries out a logged-in administrator's requests on the server and its engine.
// HandleSessionRequest makes a TAdminPortRequests for one request and passes it to
// ServeAdminOperation with the request code; the operation's tag type, an unnamed first argument,
// picks the Serve overload, and the second argument holds the request's items. Serve returns the
// reply's items or TNoItems and reports failure by exception, which TAdminThread::HandleReceive
// turns into an error reply. The object keeps no state of its own, just references to the thread,
// server and engine.
class TAdminPortRequests {
  public:
    explicit TAdminPortRequests(TAdminThread& Thread)
        : FThread(Thread), FServer(Thread.FDataServer), FEngine(Thread.FDataServer.Engine()) {}

    bool Serves(const TAdminOperation& Operation) const { return ServedOnAdminPort(Operation); }
    // Request, PeerVersion and BeginReply lend the dispatcher this connection's reader, client
    // version and reply writer. They reach members of the thread that are not public, which is why
    // TAdminThread names this class a friend.
    TWireItemReader& Request() { return FThread.Request(); }
    int64_t PeerVersion() const { return FThread.FClientVersion; }
    TWireItemWriter BeginReply() { return FThread.BeginPack(); }
    // Every change is logged once made, with the administrator and the
    // address of this connection.
    void Made(const TAdminOperation& Operation, const std::string& Object) {
        // Change is null for an operation with nothing to log. Otherwise it is put in front of
        // Object; the sum starts from a std::string because two char pointers cannot be added.
        if (Operation.Change != nullptr)
            FThread.Log(lcInformation, leConfiguration,
                        std::string("Admin change: ") + Operation.Change + Object, FThread.FUserName);
    }

    // --- Users ---
    TNamesReply Serve(TGetUserNamesOp, const TNoItems&) {
        TNamesReply reply;
        FEngine.GetServerUserNames(reply.Names);
        return reply;
    }
    TNoItems Serve(TAddUserOp, const TUserRequest& R) {
        FEngine.AddServerUser(R.UserName, R.Password, R.Description, R.IsAdministrator, R.MaxConnections);
        return {};
    }
    TNoItems Serve(TModifyUserOp, const TUserRequest& R) {
        // The five values go to the engine together, with no sign of which ones the client meant
        // to change. A client that changes one of them has to send the others as they stand, which
        // is why the command user-modify reads the user first.
        FEngine.ModifyServerUser(R.UserName, R.Password, R.Description, R.IsAdministrator, R.MaxConnections);
        return {};
    }
    TNoItems Serve(TDeleteUserOp, const TAdminNameRequest& R) {
        FEngine.DeleteServerUser(R.Name);
        return {};
    }
    TUserReply Serve(TGetUserOp, const TAdminNameRequest& R) {
        TUserReply reply;
        FEngine.GetServerUser(R.Name, reply.Password, reply.Description, reply.IsAdministrator,
                              reply.MaxConnections);
        return reply;
    }

    // --- Databases ---
    TNamesReply Serve(TGetDatabaseNamesOp, const TNoItems&) {
        TNamesReply reply;
        FEngine.GetServerDatabaseNames(reply.Names);
        return reply;
    }
    TNoItems Serve(TAddDatabaseOp, const TDatabaseRequest& R) {
        // Looked up on the server's side and before the database is added, so a request refused
        // here leaves no entry behind. With MustExist set, a Path that has no folder raises
        // VELQOR_REMOTEINVDB; an empty Path, or MustExist unset, skips the lookup and goes
        // straight to AddServerDatabase.
        if (R.MustExist && !R.Path.empty() && !TConfiguration::DatabaseFolderExists(R.Path))
            RaiseEngineError(VELQOR_REMOTEINVDB, ServerErrorContext(FServer.Name(), {}, R.Name));
        FEngine.AddServerDatabase(R.Name, R.Description, R.Path);
        return {};
    }
    TNoItems Serve(TModifyDatabaseOp, const TDatabaseRequest& R) {
        FEngine.ModifyServerDatabase(R.Name, R.Description, R.Path);
        return {};
    }
    TNoItems Serve(TDeleteDatabaseOp, const TAdminNameRequest& R) {
        FEngine.DeleteServerDatabase(R.Name);
        return {};
    }
    TDatabaseReply Serve(TGetDatabaseOp, const TAdminNameRequest& R) {
        TDatabaseReply reply;
        FEngine.GetServerDatabase(R.Name, reply.Description, reply.Path);
        return reply;
    }
    TNamesReply Serve(TGetDatabaseUserNamesOp, const TAdminNameRequest& R) {
        TNamesReply reply;
        FEngine.GetServerDatabaseUserNames(R.Name, reply.Names);
        return reply;
    }
    TNoItems Serve(TAddDatabaseUserOp, const TObjectUserRightsRequest& R) {
        // Object is the database's name here and the procedure's name in the procedure overloads
        // below: both share one request type, and the tag tells them apart.
        FEngine.AddServerDatabaseUser(R.Object, R.User, R.Rights);
        return {};
    }
    TNoItems Serve(TModifyDatabaseUserOp, const TObjectUserRightsRequest& R) {
        FEngine.ModifyServerDatabaseUser(R.Object, R.User, R.Rights);
        return {};
    }
    TNoItems Serve(TDeleteDatabaseUserOp, const TObjectUserRequest& R) {
        FEngine.DeleteServerDatabaseUser(R.Object, R.User);
        return {};
    }
    TInt32Reply Serve(TGetDatabaseUserOp, const TObjectUserRequest& R) {
        TInt32Reply reply;
        // The rights travel as one number of bit flags; giving the bits names is left to the
        // client, as velqor-admin does.
        FEngine.GetServerDatabaseUser(R.Object, R.User, reply.Value);
        return reply;
    }

    // --- Procedures ---
    TNamesReply Serve(TGetProcedureNamesOp, const TNoItems&) {
        TNamesReply reply;
        FEngine.GetServerProcedureNames(reply.Names);
        return reply;
    }
    TNoItems Serve(TAddProcedureOp, const TProcedureRequest& R) {
        FEngine.AddServerProcedure(R.Name, R.Description);
        return {};
    }
    TNoItems Serve(TModifyProcedureOp, const TProcedureRequest& R) {
        FEngine.ModifyServerProcedure(R.Name, R.Description);
        return {};
    }
    TNoItems Serve(TDeleteProcedureOp, const TAdminNameRequest& R) {
        FEngine.DeleteServerProcedure(R.Name);
        return {};
    }
    TTextReply Serve(TGetProcedureOp, const TAdminNameRequest& R) {
        TTextReply reply;
        FEngine.GetServerProcedure(R.Name, reply.Text);
        return reply;
    }
    TNamesReply Serve(TGetProcedureUserNamesOp, const TAdminNameRequest& R) {
        TNamesReply reply;
        FEngine.GetServerProcedureUserNames(R.Name, reply.Names);
        return reply;
    }
    TNoItems Serve(TAddProcedureUserOp, const TObjectUserRightsRequest& R) {
        FEngine.AddServerProcedureUser(R.Object, R.User, R.Rights);
        return {};
    }
    TNoItems Serve(TModifyProcedureUserOp, const TObjectUserRightsRequest& R) {
        FEngine.ModifyServerProcedureUser(R.Object, R.User, R.Rights);
        return {};
    }
    TNoItems Serve(TDeleteProcedureUserOp, const TObjectUserRequest& R) {
        FEngine.DeleteServerProcedureUser(R.Object, R.User);
        return {};
    }
    TInt32Reply Serve(TGetProcedureUserOp, const TObjectUserRequest& R) {
        TInt32Reply reply;
        // The number is a procedure's rights, not a database's: in it velqor-admin reads the
        // lowest bit as execute.
        FEngine.GetServerProcedureUser(R.Object, R.User, reply.Value);
        return reply;
    }

    // --- Events ---
    TNamesReply Serve(TGetEventNamesOp, const TNoItems&) {
        TNamesReply reply;
        FEngine.GetServerEventNames(reply.Names);
        return reply;
    }
    TNoItems Serve(TAddEventOp, const TEventRequest& R) {
        FEngine.AddServerEvent(R.Name, R.Fields);
        return {};
    }
    TNoItems Serve(TModifyEventOp, const TEventRequest& R) {
        // Fields goes to the engine as a whole, so a client must send the unchanged settings too;
        // event-modify gets them with TGetEventOp first.
        FEngine.ModifyServerEvent(R.Name, R.Fields);
        return {};
    }
    TNoItems Serve(TDeleteEventOp, const TAdminNameRequest& R) {
        FEngine.DeleteServerEvent(R.Name);
        return {};
    }
    TEventReply Serve(TGetEventOp, const TAdminNameRequest& R) {
        TEventReply reply;
        // LastRun comes back beside Fields, not within them: it is reported here, and neither
        // adding nor modifying an event passes one in.
        FEngine.GetServerEvent(R.Name, reply.Fields, reply.LastRun);
        return reply;
    }

    // --- Settings and log ---
    TNoItems Serve(TModifyConfigOp, const TConfigItems& R) {
        // Settings an older administrator's client does not send stay as
        // they are. The engine raises a short time-out to its floor and
        // restarts the dead-session timer with the new interval.
        TServerConfigFields current;
        // Has to be filled before MergedOver: a setting missing from the request is taken from
        // current, and a fresh TServerConfigFields would put a default in its place.
        FServer.Config().GetServer(current);
        FEngine.ModifyServerConfig(R.MergedOver(current));
        return {};
    }
    TConfigItems Serve(TGetConfigOp, const TNoItems&) {
        TConfigItems reply;
        FServer.Config().GetServer(reply.Fields);
        return reply;
    }
    TInt32Reply Serve(TGetLogCountOp, const TNoItems&) { return {FServer.GetLogCount()}; }
    TLogRecordReply Serve(TGetLogRecordOp, const TNumberRequest& R) {
        return {FServer.GetLogRecord(R.Number)};
    }

    // --- The server ---
    TTextReply Serve(TGetServerNameOp, const TNoItems&) { return {FServer.Name()}; }
    TTextReply Serve(TGetServerDescriptionOp, const TNoItems&) { return {FServer.Description()}; }
    TNoItems Serve(TStartServerOp, const TNoItems&) {
        // The request arrives on the administration port, so a main server that is stopped can be
        // started again from here.
        FServer.StartMainServer();
        return {};
    }
    TNoItems Serve(TStopServerOp, const TNoItems&) {
        FServer.StopMainServer();
        return {};
    }
    // The value is in seconds; velqor-admin takes a negative one to mean that the main server is
    // stopped.
    TInt64Reply Serve(TGetUpTimeOp, const TNoItems&) { return {FServer.GetUpTime()}; }
    TDoubleReply Serve(TGetMemoryUsageOp, const TNoItems&) { return {FServer.GetMemoryUsage()}; }
    TInt32Reply Serve(TGetMainPortOp, const TNoItems&) { return {FServer.MainPort()}; }
    TInt32Reply Serve(TGetAdminPortOp, const TNoItems&) { return {FServer.AdminPort()}; }
    TTextReply Serve(TGetMainAddressOp, const TNoItems&) { return {FServer.MainAddress()}; }
    TTextReply Serve(TGetAdminAddressOp, const TNoItems&) { return {FServer.AdminAddress()}; }
    TDoubleReply Serve(TGetDateTimeOp, const TNoItems&) { return {ServerLocalNow()}; }
    TDoubleReply Serve(TGetUTCDateTimeOp, const TNoItems&) { return {FEngine.GetServerUTCDateTime()}; }

    // --- The main port's sessions ---
    TInt32Reply Serve(TGetSessionCountOp, const TNoItems&) { return {FServer.GetServerSessionCount()}; }
    TInt32Reply Serve(TGetConnectedSessionCountOp, const TNoItems&) {
        return {FServer.GetConnectedServerSessionCount()};
    }
    TSessionInfoReply Serve(TGetSessionInfoOp, const TNumberRequest& R) {
        TSessionInfoReply reply;
        // A number with no session is no error: Found goes back as false, and a client can end its
        // walk on that, since sessions may go between its count and this call.
        reply.Found = FServer.GetServerSessionInfo(R.Number, reply.Info);
        return reply;
    }
    TBoolReply Serve(TDisconnectSessionOp, const TNumberRequest& R) {
        // velqor-admin makes an error of a false answer. R.Number is a session id here, whereas
        // TGetSessionInfoOp is asked for places counted from 1.
        return {FServer.DisconnectServerSession(R.Number, nullptr)};
    }
    TBoolReply Serve(TRemoveSessionOp, const TNumberRequest& R) {
        return {FServer.RemoveServerSession(R.Number, nullptr)};
    }

  private:
    // References, so the object must not outlive what they name; HandleSessionRequest keeps it on
    // the stack for one request.
    TAdminThread& FThread;
    TDatabaseServer& FServer;
    TDataEngine& FEngine;
};

bool TAdminThread::HandleSessionRequest(TAdminSession& /*Session*/, uint16_t RequestCode) {
    // Answered before the operations are consulted. The reply is begun but gets no items, and true
    // marks the code as handled.
    if (RequestCode == REQUEST_SESSIONPARAMS) {
        // Nothing to set on an administration session.
        BeginPack();
        return true;
    }
    TAdminPortRequests requests(*this);
    // The result goes back unchanged, so that the caller can refuse a code that no operation of
    // this port serves.
    return ServeAdminOperation(RequestCode, requests);
}

} // namespace velqor
