// The session component: start order, automatic names, settings handed to
// a running engine session or refused while active, passwords, and a
// remote session that cannot reach its server.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "components/component_messages.h"
#include "components/test_components.h"
#include "engine/server/remote_sessions.h"
#include "engine/server/test_forked_server.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_administration.h"
#include "engine/storage/remote_session.h"
#include "engine/support/silent_abort.h"

namespace velqor {
namespace {

using testing::DatabaseErrorOf;
using testing::EngineErrorOf;

using SessionTest = testing::ComponentsTest;

// A session owned by Owner, named Name, with an automatic session name.
TVELQORSession* AutoSession(TComponent& Owner, const std::string& Name) {
    // The component name goes in before the flag, because the automatic session name is built on
    // it: "Session1" becomes "Session1_1".
    auto* session = new TVELQORSession(&Owner);
    session->SetName(Name);
    session->SetAutoSessionName(true);
    return session;
}

// Starting one named session pulls in the engine and the default session with it. The count inside
// each event string shows what existed at that moment: no engine session in any of the three
// events, but two once SetActive has returned.
TEST_F(SessionTest, StartingASessionStartsTheEngineAndTheDefaultSessionFirst) {
    TComponent owner;
    TVELQORSession* session = AutoSession(owner, "Session1");
    std::vector<std::string> events;
    auto record = [&](const std::string& what) {
        events.push_back(what + " (engine sessions " + std::to_string(GetDataEngine().DataSessionCount()) +
                         ")");
    };
    Instance().OnStartup = [&](TVELQOREngineInstance*) { record("engine"); };
    GlobalSession()->OnStartup = [&](TVELQORSession* s) { record(s->SessionName()); };
    session->OnStartup = [&](TVELQORSession* s) { record(s->SessionName()); };
    session->SetActive(true);
    // Each OnStartup comes before its engine session: Default's was made
    // before Session1_1's.
    EXPECT_EQ(events,
              (std::vector<std::string>{"engine (engine sessions 0)", "Session1_1 (engine sessions 0)",
                                        "Default (engine sessions 0)"}));
    EXPECT_TRUE(GlobalSession()->Active());
    EXPECT_EQ(GetDataEngine().DataSessionCount(), 2u);
    // The engine session is named after the component's session name, an underscore and a number:
    // -1 for the default session, 0 for this one.
    EXPECT_EQ(GlobalSession()->Handle()->Name(), "Default_-1");
    EXPECT_EQ(session->Handle()->Name(), "Session1_1_0");
}

// The numbers are shared between owners: Session2 belongs to another component than Session1 and
// still gets 2 rather than a 1 of its own.
TEST_F(SessionTest, AutomaticNamesTakeTheNextNumber) {
    TComponent owner1;
    TComponent owner2;
    TVELQORSession* first = AutoSession(owner1, "Session1");
    TVELQORSession* second = AutoSession(owner2, "Session2");
    EXPECT_EQ(first->SessionName(), "Session1_1");
    EXPECT_EQ(second->SessionName(), "Session2_2");
    // While the automatic name is in force, a name given by hand is refused.
    EXPECT_EQ(DatabaseErrorOf([&] { first->SetSessionName("Other"); }), SAutoSessionActive);

    // The constructor itself throws when the owner already holds an automatic session. The
    // component count stays 1, so the failed session does not remain in its owner's list.
    EXPECT_EQ(DatabaseErrorOf([&] { new TVELQORSession(&owner1); }), "This auto-session already exists");
    EXPECT_EQ(owner1.ComponentCount(), 1);

    // The same rule from the other side: this owner already has two plain sessions, so neither may
    // turn automatic, and the refused flag stays false.
    TComponent owner3;
    new TVELQORSession(&owner3);
    auto* another = new TVELQORSession(&owner3);
    another->SetName("Session3");
    EXPECT_EQ(DatabaseErrorOf([&] { another->SetAutoSessionName(true); }), SAutoSessionExclusive);
    EXPECT_FALSE(another->AutoSessionName());

    // A freed automatic session gives its number back.
    delete first;
    // The session numbered 2 is still alive here, so getting 1 instead of 3 shows that the lowest
    // free number is taken, not the highest plus one.
    TComponent owner4;
    EXPECT_EQ(AutoSession(owner4, "Session4")->SessionName(), "Session4_1");
}

TEST_F(SessionTest, NamesAreUniqueAndNeeded) {
    TVELQORSession session;
    // A start without a name fails before the session counts as active.
    EXPECT_EQ(DatabaseErrorOf([&] { session.SetActive(true); }), SSessionNameMissing);
    EXPECT_FALSE(session.Active());
    // The default session is called "Default", so the clash with "default" shows that names are
    // compared without regard to case. The message quotes the name as it was typed.
    EXPECT_EQ(DatabaseErrorOf([&] { session.SetSessionName("default"); }),
              "Session name 'default' already exists");
    session.SetSessionName("Second");
    session.SetActive(true);
    // Once the session runs its name is fixed, because the engine session was named after it at
    // the start.
    EXPECT_EQ(DatabaseErrorOf([&] { session.SetSessionName("Third"); }), SSessionActive);
}

TEST_F(SessionTest, RunningSettingsReachTheEngineSessionAtOnce) {
    GlobalSession()->SetActive(true);
    TVELQORSession& session = *GlobalSession();
    // This reference is into the running engine session, so nothing in the test may stop the
    // session while it is still read.
    TDataSession& handle = *session.Handle();
    session.SetPrivateDir(folder.Path());
    // The directory reaches the engine with a trailing separator, which the caller need not add.
    EXPECT_EQ(handle.PrivateDirectory(), folder.Path() + "/");
    session.SetLockRetryCount(3);
    session.SetLockWaitTime(7);
    session.SetLockProtocol(lpOptimistic);
    session.SetForceBufferFlush(true);
    session.SetStrictChangeDetection(true);
    session.SetProgressSteps(50);
    EXPECT_EQ(handle.LockRetries(), 3);
    EXPECT_EQ(handle.LockWait(), 7);
    EXPECT_EQ(handle.LockProtocol(), 1);
    EXPECT_TRUE(handle.ForceBufferFlush());
    EXPECT_TRUE(handle.StrictChangeDetection());
    EXPECT_EQ(handle.Progress(), 50);
    // 101 is dropped without an error and the earlier 50 stays, so a caller must read the property
    // back to learn whether a value was taken.
    session.SetProgressSteps(101);
    EXPECT_EQ(session.ProgressSteps(), 50);
    // Neither call throws, yet 10 reads back as 60 and 5 as 30. The component and the engine
    // session hold the same adjusted numbers.
    session.SetRemoteTimeout(10);
    session.SetRemotePingInterval(5);
    EXPECT_EQ(session.RemoteTimeout(), 60);
    EXPECT_EQ(session.RemotePingInterval(), 30);
    EXPECT_EQ(handle.TimeOut(), 60);
    EXPECT_EQ(handle.PingInterval(), 30);

    // The port and the session type decide how a session is started, so they cannot change under a
    // running one.
    EXPECT_EQ(DatabaseErrorOf([&] { session.SetRemotePort(12010); }), SSessionActive);
    EXPECT_EQ(DatabaseErrorOf([&] { session.SetSessionType(stRemote); }), SSessionActive);
    EXPECT_EQ(DatabaseErrorOf([&] { session.SetRemotePort(12005); }), "");
    EXPECT_EQ(session.RemotePort(), 12005);
}

TEST_F(SessionTest, SettingsOfAStoppedSessionGoToTheNextStart) {
    TVELQORSession& session = *GlobalSession();
    EXPECT_EQ(session.PrivateDir(), TempDirectoryPath());
    // With no engine session to receive them, these values are kept in the component and handed
    // over when the session starts.
    session.SetPrivateDir(folder.Path());
    session.SetLockRetryCount(4);
    session.SetRemoteTimeout(10);
    // The timeout is adjusted at the time it is set, before any engine session exists.
    EXPECT_EQ(session.RemoteTimeout(), 60);
    // Reading the handle starts the session.
    TDataSession* handle = session.Handle();
    // An ASSERT rather than an EXPECT, since the lines below dereference the handle.
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(session.Active());
    EXPECT_EQ(handle->PrivateDirectory(), folder.Path() + "/");
    EXPECT_EQ(handle->LockRetries(), 4);
}

TEST_F(SessionTest, ARemoteSessionCannotReachItsServerAndStaysInactive) {
    TVELQORSession session;
    session.SetSessionName("Remote");
    session.SetSessionType(stRemote);
    session.SetRemoteHost("frota.example");
    std::vector<std::string> events;
    // A failed start still ends in OnShutdown, so a handler can see a shutdown for a session that
    // never became active.
    session.OnShutdown = [&](TVELQORSession*) { events.push_back("shutdown"); };
    const EVELQOREngineError error = EngineErrorOf([&] { session.SetActive(true); });
    EXPECT_EQ(error.ErrorCode, 11280);
    // The host is carried in a field of its own as well as in the text, so callers need not parse
    // the message.
    EXPECT_EQ(error.ErrorRemoteName, "frota.example");
    EXPECT_EQ(error.Message(),
              "VELQOR Engine Error # 11280 A connection to the database server at 'frota.example' cannot be "
              "established");
    EXPECT_FALSE(session.Active());
    EXPECT_EQ(events, std::vector<std::string>{"shutdown"});
    // Only the default session's engine session is left.
    EXPECT_EQ(GetDataEngine().DataSessionCount(), 1u);
}

// A remote session against a server in a forked child: the start connects
// and logs in with the session's user or the login event's, the events of
// the connection come, and the stop logs out.
TEST_F(SessionTest, ARemoteSessionLogsInAtTheStartAndOutAtTheStop) {
    testing::ForkedServerSettings settings;
    settings.TimeoutSeconds = 30;
    testing::ForkedServer server(folder.Path(), settings);
    ASSERT_GT(server.Port(), 0);
    InstallRemoteSessions(GetDataEngine());
    // Its destructor takes the factory out of the engine on each way out of the test, including an
    // early return from an ASSERT. Being declared after the server, it runs while the server
    // object still exists.
    struct TUninstall {
        ~TUninstall() { GetDataEngine().SetRemoteSessionFactory(nullptr); }
    } uninstall;

    struct Case {
        const char* name;
        std::string user, password; // the session's own
        bool withEvent;             // OnRemoteLogin gives ana's
        bool active;
    };
    // The event answers with ana's valid login. In the third case the session's own password is
    // refused first, and only then can the event's answer succeed.
    const Case cases[] = {
        {"the session's user", "ana", "senha", false, true},
        {"the login event's user", "", "", true, true},
        {"a wrong password, then the event's", "ana", "errada", true, true},
        {"nobody to ask", "", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each turn has its own session, destroyed at the end of the turn, which frees the unique
        // name "Remota" for the next one.
        TVELQORSession session;
        session.SetSessionName("Remota");
        session.SetSessionType(stRemote);
        session.SetRemotePort(server.Port());
        session.SetRemoteUser(c.user);
        session.SetRemotePassword(c.password);
        // Tracing is switched on before the start so that the login request itself is recorded.
        session.SetRemoteTrace(true);
        int loginsAsked = 0;
        if (c.withEvent)
            session.OnRemoteLogin = [&](TVELQORSession*, std::string& user, std::string& password, bool&) {
                ++loginsAsked;
                user = "ana";
                password = "senha";
            };
        std::vector<std::string> traced;
        int sent = 0;
        // Records without a request name are left out, so the counts below are of named requests.
        session.OnRemoteTrace = [&](TVELQORSession*, const TDataTraceRecord& record) {
            if (!record.RemoteRequestName.empty()) traced.push_back(record.RemoteRequestName);
        };
        session.OnRemoteSendProgress = [&](TVELQORSession*, int32_t, uint16_t) { ++sent; };
        // With nobody to supply a login the start ends in EAbort, not in an engine error, and
        // leaves just the default session's engine session behind.
        if (!c.active) {
            EXPECT_THROW(session.SetActive(true), EAbort);
            EXPECT_FALSE(session.Active());
            EXPECT_EQ(GetDataEngine().DataSessionCount(), 1u);
            continue;
        }
        session.SetActive(true);
        ASSERT_TRUE(session.Active());
        EXPECT_NE(session.CurrentRemoteID(), 0);
        EXPECT_EQ(session.CurrentRemoteUser(), "ana");
        // The event is asked once per start, also after a refused password. That case shows two
        // login requests: the one with "errada", then the one with the event's answer.
        EXPECT_EQ(loginsAsked, c.withEvent ? 1 : 0);
        EXPECT_GT(sent, 0);
        EXPECT_EQ(std::count(traced.begin(), traced.end(), "REQUEST_LOGIN"), c.password == "errada" ? 2 : 1);
        session.SetActive(false);
        EXPECT_FALSE(session.Active());
        // A stop has to tell the server, not just drop the connection, so the logout must appear
        // in the trace.
        EXPECT_NE(std::find(traced.begin(), traced.end(), "REQUEST_LOGOUT"), traced.end());
        EXPECT_EQ(GetDataEngine().DataSessionCount(), 1u);
    }
    EXPECT_TRUE(server.Alive());
}

// The administration calls: a remote session's reach its server (the main
// port answers its share and refuses the rest); a local session's are silent.
TEST_F(SessionTest, RemoteAdministrationReachesTheServerOfARemoteSessionOnly) {
    // Even a local session has to be active before it hands out its administration object.
    TVELQORSession local;
    local.SetSessionName("Local");
    EXPECT_EQ(DatabaseErrorOf([&] { local.RemoteAdministration(); }), SSessionInactive);
    local.SetActive(true);
    // The list starts with an entry so that the check can tell a list that was emptied from one
    // that was left alone.
    std::vector<std::string> names = {"stale"};
    local.RemoteAdministration().GetRemoteDatabaseNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(local.RemoteAdministration().GetRemoteUpTime(), 0);
    EXPECT_EQ(local.GetRemoteEngineVersion(), "");

    testing::ForkedServerSettings settings;
    settings.TimeoutSeconds = 30;
    settings.DatabaseFolder = folder / "dados";
    testing::ForkedServer server(folder.Path(), settings);
    ASSERT_GT(server.Port(), 0);
    InstallRemoteSessions(GetDataEngine());
    struct TUninstall {
        ~TUninstall() { GetDataEngine().SetRemoteSessionFactory(nullptr); }
    } uninstall;
    // Declared after the server and the factory guard, so it is destroyed before both and can
    // still log out if the test ends early.
    TVELQORSession remote;
    remote.SetSessionName("Remota");
    remote.SetSessionType(stRemote);
    remote.SetRemotePort(server.Port());
    remote.SetRemoteUser("ana");
    remote.SetRemotePassword("senha");
    remote.SetActive(true);
    // Taken only after the start, since an inactive session refuses to give it.
    IRemoteAdministration& admin = remote.RemoteAdministration();
    EXPECT_EQ(admin.GetRemoteServerName(), "FROTA01");
    admin.GetRemoteDatabaseNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"Frota"});
    EXPECT_GT(admin.GetRemoteUTCDateTime(), 46000);
    // The user list is not in the share the main port answers, so the refusal comes back as an
    // engine error with its own code.
    EXPECT_EQ(EngineErrorOf([&] { admin.GetRemoteUserNames(names); }).ErrorCode, 11308);
    EXPECT_EQ(remote.GetRemoteEngineVersion(), "4.43 Build 1");
    remote.SetActive(false);
    EXPECT_TRUE(server.Alive());
}

TEST_F(SessionTest, PasswordsNeedAnActiveSession) {
    TVELQORSession& session = *GlobalSession();
    // Passwords are held by the engine session, so without one there is nothing to add to or
    // clear.
    EXPECT_EQ(DatabaseErrorOf([&] { session.AddPassword("segredo"); }), SSessionInactive);
    EXPECT_EQ(DatabaseErrorOf([&] { session.RemoveAllPasswords(); }), SSessionInactive);
    session.SetActive(true);
    session.AddPassword("segredo");
    EXPECT_TRUE(session.Handle()->CheckForPassword("segredo"));
    session.RemovePassword("segredo");
    EXPECT_FALSE(session.Handle()->CheckForPassword("segredo"));
    // Without a handler the answer is false. With one, GetPassword returns what the handler leaves
    // in Continue.
    EXPECT_FALSE(session.GetPassword());
    session.OnPassword = [](TVELQORSession*, bool& Continue) { Continue = true; };
    EXPECT_TRUE(session.GetPassword());
}

TEST_F(SessionTest, StoppingTheEngineStopsEverySession) {
    TVELQORSession other;
    other.SetSessionName("Other");
    other.SetActive(true);
    // Starting the other session has already started the default one, so the engine has two
    // sessions to stop.
    EXPECT_TRUE(GlobalSession()->Active());
    GlobalEngine()->SetActive(false);
    EXPECT_FALSE(other.Active());
    EXPECT_FALSE(GlobalSession()->Active());
    EXPECT_EQ(GetDataEngine().DataSessionCount(), 0u);
}

} // namespace
} // namespace velqor
