// The administration operations the main port serves to any logged-in user
// (admin_operations.inc): the databases and procedures he may use, his own
// rights on a database, his own password, and the server's name,
// description and clock.

#include <vector>

#include "engine/server/admin_dispatch.h"
#include "engine/server/database_server.h"
#include "engine/server/server_clock.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"

namespace velqor {

// Answers a logged-in user's administration requests within the limits of that user's own session.
// HandleAdminRequest builds one of these objects per call and hands it to ServeAdminOperation with
// the request code. The Serve overloads are told apart by their operation tag type; each returns
// its reply as a value or raises an engine error. It holds only references, so it must not outlive
// the thread or the session.
class TMainPortRequests {
  public:
    TMainPortRequests(TServerThread& Thread, TServerSession& Session)
        : FThread(Thread), FSession(Session), FServer(Thread.FDataServer),
          FConfig(Thread.FDataServer.Config()) {}

    bool Serves(const TAdminOperation& Operation) const { return ServedOnMainPort(Operation); }
    TWireItemReader& Request() { return FThread.Request(); }
    int64_t PeerVersion() const { return FThread.FClientVersion; }
    TWireItemWriter BeginReply() { return FThread.BeginPack(); }
    // Deliberately empty: on this port nothing further is done with the operation or its text.
    void Made(const TAdminOperation&, const std::string&) {}

    TNoItems Serve(TModifyUserPasswordOp, const TUserPasswordRequest& R) {
        // The name test comes first, so a request naming another user never reaches
        // ModifyUserPassword. Both failures raise the same error, and the change is made under the
        // session's name, not the request's spelling of it.
        if (CompareTextCI(R.UserName, FSession.FUserName) != 0 ||
            !FConfig.ModifyUserPassword(FSession.FUserName, R.Password))
            RaiseEngineError(VELQOR_REMOTENOUSER, ServerErrorContext(FServer.Name(), R.UserName));
        return {};
    }
    TNamesReply Serve(TGetDatabaseNamesOp, const TNoItems&) {
        TNamesReply reply;
        // The user comes from the session, since the request carries no items that could name one.
        FConfig.GetDatabaseList(FSession.FUserName, true, reply.Names);
        return reply;
    }
    TNamesReply Serve(TGetProcedureNamesOp, const TNoItems&) {
        TNamesReply reply;
        FConfig.GetProcedureList(FSession.FUserName, true, reply.Names);
        return reply;
    }
    // A user's own rights only.
    TInt32Reply Serve(TGetDatabaseUserOp, const TObjectUserRequest& R) {
        const TErrorContext noUser = ServerErrorContext(FServer.Name(), R.User, R.Object);
        // Tested before the database is looked up, so a question about another user gets the same
        // error whether or not the database exists.
        if (CompareTextCI(R.User, FSession.FUserName) != 0) RaiseEngineError(VELQOR_REMOTENODBUSER, noUser);
        std::string description, path;
        // Only the result matters here; description and path are filled but not sent.
        if (!FConfig.GetDatabase(R.Object, description, path))
            RaiseEngineError(VELQOR_REMOTENODB, ServerErrorContext(FServer.Name(), {}, R.Object));
        TInt32Reply reply;
        if (!FConfig.GetDatabaseUser(R.Object, R.User, reply.Value))
            RaiseEngineError(VELQOR_REMOTENODBUSER, noUser);
        return reply;
    }
    TTextReply Serve(TGetServerNameOp, const TNoItems&) { return {FServer.Name()}; }
    TTextReply Serve(TGetServerDescriptionOp, const TNoItems&) { return {FServer.Description()}; }
    TDoubleReply Serve(TGetDateTimeOp, const TNoItems&) { return {ServerLocalNow()}; }
    TDoubleReply Serve(TGetUTCDateTimeOp, const TNoItems&) { return {FServer.GetUTCDateTime()}; }

  private:
    TServerThread& FThread;
    TServerSession& FSession;
    TDatabaseServer& FServer;
    TConfiguration& FConfig;
};

bool TServerThread::HandleAdminRequest(TServerSession& Session, uint16_t RequestCode) {
    // Lives on the stack for this one request, so nothing carries over to the next.
    TMainPortRequests requests(*this, Session);
    return ServeAdminOperation(RequestCode, requests);
}

} // namespace velqor
