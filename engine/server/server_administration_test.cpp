// The engine's administration of its server, with a server object that
// keeps a real configuration and nothing else.
#include "engine/server/configuration.h"
#include "engine/server/test_config_file.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/test_raised_code.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velqor {
namespace {

using testing::RaisedCode;

// Reads its configuration when it is made and lets the engine work on it directly, so these tests
// see the engine's own part: passing calls on, turning answers into errors and setting the timer.
class TConfigOnlyServer : public TDataServer {
  public:
    explicit TConfigOnlyServer(const TDataServerSettings& Settings) : FConfig(FHooks, nullptr) {
        // Turns the configured name into that of the file, "frota" into "frota.scf", the name
        // under which the first test reads it again. In a new temporary folder there is no such
        // file yet.
        FConfig.SetFileName(TConfiguration::ConfigFileName(Settings.ServerConfigFileName));
        FConfig.ReadFromFile();
    }
    // The object stays owned by this server, so the pointer is good for as long as the server is.
    IServerConfiguration* Configuration() override { return &FConfig; }
    void SetDeadSessionInterval(int32_t Milliseconds) override { DeadSessionInterval = Milliseconds; }

    // Starts at -1, which tells a call that was not made from one that set 0.
    int32_t DeadSessionInterval = -1;

  private:
    // Declared before FConfig, whose constructor takes a reference to it.
    TEngineHooks FHooks;
    TConfiguration FConfig;
};

// The form the engine expects of a factory; the engine itself is not needed here.
std::unique_ptr<TDataServer> MakeConfigOnlyServer(TDataEngine&, const TDataServerSettings& Settings) {
    return std::make_unique<TConfigOnlyServer>(Settings);
}

class ServerAdministration : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        engine.SetIsServer(true);
        // Must come before Initialize, which is handed the settings the factory builds the server
        // from.
        engine.SetDataServerFactory(&MakeConfigOnlyServer);
        TDataServerSettings settings;
        settings.ServerName = "FROTA01";
        settings.ServerConfigFileName = folder / "frota";
        engine.Initialize(folder / "velqor.lck", settings);
    }
    void TearDown() override { engine.Reset(); }

    // The cast holds because the factory set above makes no other kind of server.
    TConfigOnlyServer& Server() { return static_cast<TConfigOnlyServer&>(*engine.DataServer()); }

    testing::TempFolder folder;
    TDataEngine engine;
};

TEST_F(ServerAdministration, ChangesReachTheConfigurationAndItsFile) {
    engine.AddServerUser("ana", "pw", "Ana", false, 4);
    engine.AddServerDatabase("Frota", "A frota", folder / "dados");
    engine.AddServerDatabaseUser("Frota", "ana", 3);
    engine.AddServerProcedure("Somar", "");
    // Granted to "*", not to a named user: the check at the end finds that ana may run the
    // procedure all the same.
    engine.AddServerProcedureUser("Somar", "*", 1);
    TServerEventFields event;
    event.RunType = ertDaily;
    event.Interval = 1;
    engine.AddServerEvent("Noite", event);

    // Starts with an entry that must disappear, to show that the list is replaced and not added
    // to. Admin is in the answer although the test did not add it.
    std::vector<std::string> names = {"stale"};
    engine.GetServerUserNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Admin", "ana"})) << "emptied, then filled";
    engine.GetServerDatabaseUserNames("frota", names);
    EXPECT_EQ(names, std::vector<std::string>{"ana"});
    int32_t rights = 0;
    // Added as "ana" and asked for as "ANA": user names are found whatever their case, as the
    // database name "frota" is above.
    engine.GetServerDatabaseUser("Frota", "ANA", rights);
    EXPECT_EQ(rights, 3);
    std::string password, description;
    // Starts at the opposite of the expected answer, so leaving it untouched would fail.
    bool administrator = true;
    uint16_t maxConnections = 0;
    engine.GetServerUser("ana", password, description, administrator, maxConnections);
    EXPECT_EQ(password, "pw");
    EXPECT_FALSE(administrator);
    EXPECT_EQ(maxConnections, 4);
    // Nothing in the test makes this folder; adding the database did.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "dados"));

    TEngineHooks hooks;
    // Reads the file while the engine is still running, so the changes must have been written by
    // the calls themselves and not at Reset.
    TConfiguration reread(hooks, nullptr);
    reread.SetFileName(folder / "frota.scf");
    reread.ReadFromFile();
    EXPECT_EQ(reread.GetDatabaseRights("ana", "Frota"), 3);
    EXPECT_TRUE(reread.CheckForProcedure("ana", "Somar"));
}

// Each false answer of the configuration becomes its engine error, with
// the server's name and the names concerned.
TEST_F(ServerAdministration, FalseAnswersRaiseTheirErrors) {
    // One entry of each kind, for the cases that need an existing name. The cases then repeat some
    // of them in another case, such as "ANA" and "frota", to show that these count as the same.
    engine.AddServerUser("ana", "", "", false, 1);
    engine.AddServerDatabase("Frota", "", "");
    engine.AddServerDatabaseUser("Frota", "ana", 1);
    engine.AddServerProcedure("Somar", "");
    engine.AddServerProcedureUser("Somar", "ana", 1);
    engine.AddServerEvent("Noite", {});
    // A plain file, so that no folder can be made beneath it.
    testing::PutFileBytes(folder / "plain", {1});
    // Filled by the calls below but not looked at; the lambdas take them by reference, so they
    // must outlive the table.
    std::string text, text2;
    bool flag = false;
    uint16_t word = 0;
    int32_t rights = 0;
    double lastRun = 0;
    TServerEventFields event;
    std::vector<std::string> list;
    struct TCase {
        const char* Name;
        std::function<void()> Action;
        uint16_t Code;
    };
    // The codes run in threes of blank or bad, unknown, and already there: 11290 to 11292 for
    // users, then databases, database users, procedures, procedure users and events up to 11307. A
    // single space counts as blank. The blank user of an unknown database gives 11296 and not
    // 11294, so the user's name is checked before the database is looked up.
    const std::vector<TCase> cases = {
        {"blank user", [&] { engine.AddServerUser(" ", "", "", false, 1); }, 11290},
        {"unknown user", [&] { engine.GetServerUser("bob", text, text2, flag, word); }, 11291},
        {"modify unknown user", [&] { engine.ModifyServerUser("bob", "", "", false, 1); }, 11291},
        {"password of unknown user", [&] { engine.ModifyServerUserPassword("bob", ""); }, 11291},
        {"delete unknown user", [&] { engine.DeleteServerUser("bob"); }, 11291},
        {"user exists", [&] { engine.AddServerUser("ANA", "", "", false, 1); }, 11292},
        {"blank database", [&] { engine.AddServerDatabase("", "", ""); }, 11293},
        {"memory database", [&] { engine.AddServerDatabase("memory", "", ""); }, 11293},
        {"remote query database", [&] { engine.AddServerDatabase("REMOTE_QUERY", "", ""); }, 11293},
        {"folder under a file", [&] { engine.AddServerDatabase("Bad", "", folder / "plain/x"); }, 11293},
        {"modify to a bad folder", [&] { engine.ModifyServerDatabase("Frota", "", folder / "plain/x"); },
         11293},
        {"unknown database", [&] { engine.GetServerDatabase("Nada", text, text2); }, 11294},
        {"modify unknown database", [&] { engine.ModifyServerDatabase("Nada", "", ""); }, 11294},
        {"delete unknown database", [&] { engine.DeleteServerDatabase("Nada"); }, 11294},
        {"users of unknown database", [&] { engine.GetServerDatabaseUserNames("Nada", list); }, 11294},
        {"user of unknown database", [&] { engine.AddServerDatabaseUser("Nada", "ana", 1); }, 11294},
        {"database exists", [&] { engine.AddServerDatabase("frota", "", ""); }, 11295},
        {"unknown database user", [&] { engine.GetServerDatabaseUser("Frota", "bob", rights); }, 11297},
        {"modify unknown database user", [&] { engine.ModifyServerDatabaseUser("Frota", "bob", 1); }, 11297},
        {"delete unknown database user", [&] { engine.DeleteServerDatabaseUser("Frota", "bob"); }, 11297},
        {"database user exists", [&] { engine.AddServerDatabaseUser("Frota", "ANA", 1); }, 11298},
        {"blank database user", [&] { engine.AddServerDatabaseUser("Frota", " ", 1); }, 11296},
        {"blank user of unknown database", [&] { engine.AddServerDatabaseUser("Nada", "", 1); }, 11296},
        {"blank procedure", [&] { engine.AddServerProcedure("", ""); }, 11299},
        {"unknown procedure", [&] { engine.GetServerProcedure("Nada", text); }, 11300},
        {"user of unknown procedure", [&] { engine.GetServerProcedureUser("Nada", "ana", rights); }, 11300},
        {"procedure exists", [&] { engine.AddServerProcedure("SOMAR", ""); }, 11301},
        {"unknown procedure user", [&] { engine.DeleteServerProcedureUser("Somar", "bob"); }, 11303},
        {"procedure user exists", [&] { engine.AddServerProcedureUser("Somar", "ana", 1); }, 11304},
        {"blank procedure user", [&] { engine.AddServerProcedureUser("Somar", "", 1); }, 11302},
        {"blank event", [&] { engine.AddServerEvent("", event); }, 11305},
        {"unknown event", [&] { engine.GetServerEvent("Dia", event, lastRun); }, 11306},
        {"delete unknown event", [&] { engine.DeleteServerEvent("Dia"); }, 11306},
        {"event exists", [&] { engine.AddServerEvent("noite", event); }, 11307},
    };
    // All cases share one engine and build on the same entries, which works because a refused call
    // changes nothing the later ones depend on.
    for (const TCase& c : cases) {
        EXPECT_EQ(RaisedCode(c.Action), c.Code) << c.Name;
        EXPECT_EQ(engine.LastErrorRemoteName(), "FROTA01") << c.Name;
    }
    // Raised once more, since the last error left by the loop concerns an event and names neither
    // a user nor a database.
    EXPECT_EQ(RaisedCode([&] { engine.GetServerDatabaseUser("Frota", "bob", rights); }), 11297);
    EXPECT_EQ(engine.LastErrorUserName(), "bob");
    EXPECT_EQ(engine.LastErrorDatabaseName(), "Frota");
}

TEST_F(ServerAdministration, TheMemoryNameIsRefusedBeforeAnyFolderIsLookedAt) {
    // Several levels deep. Adding a database makes its folder, so a path that was even partly made
    // would show in its topmost part, which is what is checked below.
    const std::string wouldBeMade = folder / "made/by/the/check";
    EXPECT_EQ(RaisedCode([&] { engine.AddServerDatabase("Memory", "", wouldBeMade); }), 11293);
    EXPECT_FALSE(std::filesystem::exists(folder / "made"));
}

TEST_F(ServerAdministration, AShortTimeoutIsStoredAsSixtySecondsAndTheTimerFollows) {
    TServerConfigFields fields;
    // Starts from the stored fields, so that the change touches two values and writes the others
    // back as they were.
    engine.GetServerConfig(fields);
    fields.ConnectTimeout = 10;
    fields.DeadInterval = 45;
    engine.ModifyServerConfig(fields);
    TServerConfigFields stored;
    engine.GetServerConfig(stored);
    EXPECT_EQ(stored.ConnectTimeout, 60);
    EXPECT_EQ(stored.DeadInterval, 45);
    // The configuration holds seconds and the server is given milliseconds: 45 becomes 45000.
    EXPECT_EQ(Server().DeadSessionInterval, 45000);
    // Just above the lower limit of 60, so it must be stored unchanged, while the 10 before it was
    // raised.
    fields.ConnectTimeout = 61;
    engine.ModifyServerConfig(fields);
    engine.GetServerConfig(stored);
    EXPECT_EQ(stored.ConnectTimeout, 61);
}

// Passed as client data to the callbacks below; those that use it add a line, so the list shows
// both that they were called and in which order.
struct TNotices {
    std::vector<std::string> Calls;
};

bool OnStart(void* ClientData) {
    static_cast<TNotices*>(ClientData)->Calls.push_back("start");
    return true;
}
// Hands the client data back as the connection's user data, a pointer that the login callback can
// recognise.
bool OnConnect(void* ClientData, bool IsEncrypted, const std::string& Address, TServerUserData& UserData) {
    static_cast<TNotices*>(ClientData)->Calls.push_back("connect " + Address + (IsEncrypted ? " enc" : ""));
    UserData = ClientData;
    return true;
}
// Adds " same" only when the engine brings back the very pointer that the connect callback gave
// out.
bool OnLogin(void* ClientData, const std::string& UserName, TServerUserData UserData) {
    static_cast<TNotices*>(ClientData)
        ->Calls.push_back("login " + UserName + (UserData == ClientData ? " same" : ""));
    return true;
}
bool OnLogCount(void* ClientData, int32_t& LogCount) {
    static_cast<TNotices*>(ClientData)->Calls.push_back("count");
    LogCount = 12;
    return true;
}
// Writes the requested number into the first byte and leaves the rest, so the test can see both
// the number passed in and the state of the untouched bytes.
bool OnLogRecord(void*, int32_t Number, TDataLogRecord& Record) {
    Record[0] = static_cast<uint8_t>(Number);
    return true;
}
// Adds nothing to the list; its answer depends on the name, which shows that the name arrived.
bool OnScheduled(void*, const std::string& EventName, bool& Completed) {
    Completed = EventName == "Noite";
    return true;
}

TEST_F(ServerAdministration, NotificationsCallTheHostWithItsClientData) {
    TNotices notices;
    engine.SetServerStartCallback(&notices, &OnStart);
    engine.SetServerConnectCallback(&notices, &OnConnect);
    engine.SetServerLoginCallback(&notices, &OnLogin);
    engine.SetServerLogCountCallback(&notices, &OnLogCount);
    engine.SetServerLogRecordCallback(&notices, &OnLogRecord);
    engine.SetServerScheduledEventCallback(&notices, &OnScheduled);
    engine.ServerStart();
    TServerUserData userData = engine.ServerConnect(true, "10.0.0.1");
    engine.ServerLogin("ana", userData);
    // Comes before the comparison of the calls because it adds the "count" entry expected there.
    EXPECT_EQ(engine.GetServerLogCount(), 12);
    EXPECT_EQ(notices.Calls,
              (std::vector<std::string>{"start", "connect 10.0.0.1 enc", "login ana same", "count"}));
    TDataLogRecord record = engine.GetServerLogRecord(7);
    EXPECT_EQ(record[0], 7);
    // A byte the callback did not write: the engine hands it a record that is already zeroed.
    EXPECT_EQ(record[415], 0);
    bool completed = false;
    // No event of this name was added. The engine just passes the name on, and finding due events
    // is left to the server.
    engine.ServerScheduledEvent("Noite", completed);
    EXPECT_TRUE(completed);

    // Switched off: no host object, nothing called.
    engine.SetServerConnectCallback(&notices, nullptr);
    // With no callback there is nobody to supply user data, so the result is null and not a
    // pointer left from the earlier connection.
    EXPECT_EQ(engine.ServerConnect(false, "10.0.0.2"), nullptr);
    // These outputs start with values that cannot be the right answer, so the zeros and the null
    // below prove that the call set them.
    uint16_t outCount = 9, blobCount = 9;
    const TFieldDefinition* outDefinitions = nullptr;
    // Any address that is not null will do; it is not read.
    const uint8_t* outRecord = reinterpret_cast<const uint8_t*>(&notices);
    const uint8_t* const* blobs = nullptr;
    engine.ServerProcedure(nullptr, "Somar", 0, nullptr, nullptr, 0, nullptr, outCount, outDefinitions,
                           outRecord, blobCount, blobs);
    EXPECT_EQ(outCount, 0);
    EXPECT_EQ(blobCount, 0);
    EXPECT_EQ(outRecord, nullptr);
    // Still the four calls from before. The record and event callbacks do not add to the list, and
    // the connection just tried did not reach the host.
    EXPECT_EQ(notices.Calls.size(), 4u);
}

// An engine that is not a server engine does nothing of all this.
TEST(ClientEngineAdministration, EveryOperationIsSilent) {
    testing::TempFolder folder;
    TDataEngine engine;
    // Neither SetIsServer nor settings are given, which makes this a client engine.
    engine.Initialize(folder / "velqor.lck");
    TNotices notices;
    // Callbacks are set all the same, so that silence below means the engine did not call them and
    // not that there was nothing to call.
    engine.SetServerStartCallback(&notices, &OnStart);
    engine.SetServerLogCountCallback(&notices, &OnLogCount);
    // On a server engine these three raise 11290, 11293 and 11306; here RaisedCode gives 0, for no
    // error.
    EXPECT_EQ(RaisedCode([&] { engine.AddServerUser("", "", "", false, 1); }), 0);
    EXPECT_EQ(RaisedCode([&] { engine.AddServerDatabase("Memory", "", folder / "x"); }), 0);
    EXPECT_EQ(RaisedCode([&] { engine.DeleteServerEvent("none"); }), 0);
    // A list is emptied even here, whereas the single values asked for next keep what the caller
    // put in them.
    std::vector<std::string> names = {"stale"};
    engine.GetServerUserNames(names);
    EXPECT_TRUE(names.empty());
    std::string password = "kept", description;
    bool administrator = true;
    uint16_t maxConnections = 5;
    engine.GetServerUser("Admin", password, description, administrator, maxConnections);
    EXPECT_EQ(password, "kept");
    EXPECT_EQ(maxConnections, 5);
    EXPECT_EQ(engine.GetServerUpTime(), 0);
    EXPECT_EQ(engine.GetServerSessionCount(), 0);
    // The callback would have answered 12, so 0 shows that it was not asked.
    EXPECT_EQ(engine.GetServerLogCount(), 0);
    engine.ServerStart();
    EXPECT_TRUE(notices.Calls.empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "x"));
    // There is no fixture to do this, so the test resets its engine itself, while the folder still
    // exists.
    engine.Reset();
}

} // namespace
} // namespace velqor
