// The database server over raw frames on 127.0.0.1: a server engine and the
// client engine that frames the test's messages share the process.

#include "engine/server/database_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/memory_folders.h"
#include "engine/server/test_login_pacing.h"
#include "engine/server/test_raw_client.h"
#include "engine/server/test_sockets.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_eventually.h"
#include "engine/support/test_random_count.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::Eventually;
using testing::RawClient;
using testing::RawReply;
using Clock = std::chrono::steady_clock;

// Collects the server's log records, as a host does.
struct LogRecorder {
    // Guards the records, which the server's threads append while the test's thread reads them.
    std::mutex section;
    std::vector<TDataLogRecord> records;

    // Static because the callback is a plain function; ClientData is the recorder that SetUp
    // passed along with it.
    static bool Collect(void* ClientData, const TDataLogRecord& Record) {
        auto& self = *static_cast<LogRecorder*>(ClientData);
        std::lock_guard lock(self.section);
        self.records.push_back(Record);
        return true;
    }
    // Copies the texts out under the section. Byte 10 of a record holds the text's length and the
    // characters start at byte 11, with no terminator to rely on.
    std::vector<std::string> Texts() {
        std::lock_guard lock(section);
        std::vector<std::string> texts;
        for (const auto& r : records)
            texts.emplace_back(reinterpret_cast<const char*>(r.data() + 11), r[10]);
        return texts;
    }
    // Counts the records whose whole text equals the given one. It takes no lock itself: Texts
    // locks the section, and a std::mutex must not be locked twice by one thread.
    size_t Count(const std::string& text) {
        size_t n = 0;
        for (const auto& t : Texts())
            n += t == text;
        return n;
    }
};

// Gives each test its own folder, server engine and client engine. The tests speak to the server
// through RawClient over a socket, and look at its state directly through the engine, Server() and
// its configuration.
class DatabaseServer : public ::testing::Test {
  protected:
    // The log callback is set before Initialize, so records written while the server starts are
    // collected too. Users, databases and settings are in place before the listeners start.
    void SetUp() override {
        // A fatal failure here makes the test framework skip the test's body but still run
        // TearDown, which is why TearDown asks whether the server was initialized.
        ASSERT_FALSE(folder.Path().empty());
        server.SetIsServer(true);
        InstallDataServer(server);
        server.SetServerLogEventCallback(&log, &LogRecorder::Collect);
        TDataServerSettings settings;
        settings.ServerName = "FROTA01";
        settings.ServerDescription = "Servidor da frota";
        settings.ServerMainAddress = "127.0.0.1";
        settings.ServerMainThreadCacheSize = 2;
        settings.ServerAdminAddress = "127.0.0.1";
        settings.ServerAdminThreadCacheSize = 1;
        // The virtual is called from SetUp, not from a constructor, so a derived fixture's answer
        // takes effect.
        settings.ServerEncryptedOnly = EncryptedOnly();
        settings.ServerConfigFileName = folder / "frota";
        server.Initialize("server.lck", settings);
        client.Initialize(folder / "client.lck");
        // The last argument is the number of connections the user may hold at once: two for ana,
        // one for rui. Tests that log ana in twice depend on it.
        server.AddServerUser("ana", "senha", "", false, 2);
        server.AddServerUser("rui", "chave", "", false, 1);
        // The folder is only named here. A test that needs tables on disk creates it first.
        server.AddServerDatabase("Frota", "", folder / "dados");
        // This right lets ana open the database but not make backups in it. rui gets no right
        // here, so the backup test adds one for him.
        server.AddServerDatabaseUser("Frota", "ana", 1);
        TServerConfigFields fields;
        // The configuration is changed as a whole, so the present fields are read before one of
        // them is replaced.
        server.GetServerConfig(fields);
        fields.TempDirectory = folder / "temp";
        server.ModifyServerConfig(fields);
        // Refused logins and reconnects are many here; their pace is tested on its own.
        Server().LoginGuard().SetPacing(testing::QuickLoginPacing());
        server.StartAdminServer();
        server.StartMainServer();
    }
    void TearDown() override {
        // A test may have reset the server already.
        if (server.Initialized()) server.Reset();
        client.Reset();
    }
    virtual bool EncryptedOnly() const { return false; }

    // The cast holds because SetUp had InstallDataServer put the server object into this engine.
    TDatabaseServer& Server() { return static_cast<TDatabaseServer&>(*server.DataServer()); }
    // The settings name no port and the server logs port 0, so the port really listened on has to
    // be asked for after the start.
    int32_t Port() { return Server().MainPort(); }
    // The connection timeout, set directly so that tests need not wait a minute.
    void SetTimeoutSeconds(uint16_t Seconds) {
        TServerConfigFields fields;
        Server().Config().GetServer(fields);
        fields.ConnectTimeout = Seconds;
        Server().Config().ModifyServer(fields);
    }
    // Lowering MaxDead removes nothing by itself; the sessions beyond it go at the next sweep or
    // when another session dies.
    void SetMaxConnections(uint16_t Count, uint16_t MaxDead = 64) {
        TServerConfigFields fields;
        Server().Config().GetServer(fields);
        fields.MaxConnect = Count;
        fields.MaxDead = MaxDead;
        Server().Config().ModifyServer(fields);
    }
    // A user's count of connections as the configuration keeps it.
    int CurrentConnections(const std::string& User) {
        // Works on a copy of the configuration. An unknown user gives -1, which cannot be taken
        // for a known user without connections.
        const auto contents = Server().Config().Contents();
        const auto found = contents.Users.find(User);
        return found == contents.Users.end() ? -1 : found->second.FCurConnections;
    }
    std::unique_ptr<RawClient> LoggedIn(const std::string& User, const std::string& Password,
                                        bool Encrypted = false) {
        // The checks here are EXPECT, as ASSERT cannot be used in a function that returns a value.
        // After a failed login the caller still gets a client, and its own checks fail in turn.
        auto raw = std::make_unique<RawClient>(client, Port());
        EXPECT_EQ(raw->Connect(kWireEngineVersion, Encrypted), 0);
        EXPECT_EQ(raw->Login(User, Password), 0);
        return raw;
    }

    // The in-memory folder of a session of another client process: numbered
    // 0, which no session of the server is given.
    static std::string OtherSessionFolder(const std::string& User, const std::string& Process) {
        return ClientMemoryFolder(User, Process, 0);
    }
    // The in-memory folder the server gave a client's session.
    std::string SessionFolder(const RawClient& Raw) {
        // Taken without the lock, so a request at work on the session does not delay the test. A
        // handle without a session gives an empty text, which the callers check for before they
        // use the folder.
        TServerSession* session = Server().AcquireServerSession(Raw.Handle, false);
        return session != nullptr ? session->MemoryFolder() : std::string();
    }
    // In-memory tables of a folder, made and listed on the server's engine.
    template <class Work> void InMemoryFolder(const std::string& Folder, Work work) {
        TDataSession* session = server.StartDataSession();
        TDataDirectory* directory = session->OpenDataDirectory("Memory", Folder, false, false, false);
        work(*directory);
        session->CloseDataDirectory(directory, false);
        server.CloseDataSession(session);
    }
    // One field is enough, since the tests only ask whether the table is still listed.
    void MakeMemoryTable(const std::string& Folder, const std::string& Table) {
        InMemoryFolder(Folder, [&](TDataDirectory& directory) {
            TCreateTableParams params;
            params.IndexPageSize = 1024;
            params.BlobBlockSize = 512;
            params.FieldDefinitions = {testing::Field(1, "Placa", dtString, 10, 25)};
            directory.CloseDataTable(directory.CreateDataTable(Table, params, false), true, false, false,
                                     false);
        });
    }
    std::vector<std::string> MemoryTables(const std::string& Folder) {
        std::vector<std::string> names;
        InMemoryFolder(Folder, [&](TDataDirectory& directory) { directory.ListTableNames(names, false); });
        return names;
    }

    // Members are destroyed in reverse order: both engines go before the log that the server's
    // callback writes to, and the folder that holds their files goes last.
    testing::TempFolder folder;
    LogRecorder log;
    TDataEngine server;
    TDataEngine client;
};

// --- The requests of a connection, as one table over raw frames ---

constexpr int32_t kNoReply = -1;
// Both marks are negative, so they cannot be mistaken for the result codes in the table, which are
// zero or above.
constexpr int32_t kClosed = -2;

// One request and what must come of it. The items are a function that packs the body when the
// request is sent; an empty one packs nothing.
struct Step {
    uint16_t code;
    testing::RawItems items;
    int32_t expected; // a result code, kNoReply or kClosed
};

// A well-formed connect of a 4.x client, used where the version is not the point of the case.
const testing::RawItems kConnect44 = [](TWireItemWriter& w) {
    w.PackInt64(44300);
    w.PackBool(false);
    w.PackString("ESTACAO014242");
    w.PackInt32(7);
};

// The version is captured by value because the returned function runs after this call has ended.
// The table uses it at the edges: 39999 and 50000 are refused, 40000 is accepted.
testing::RawItems ConnectAs(int64_t version) {
    return [version](TWireItemWriter& w) {
        w.PackInt64(version);
        w.PackBool(false);
        w.PackString("ESTACAO014242");
        w.PackInt32(7);
    };
}

testing::RawItems OpenDatabase(std::string name) {
    return [name](TWireItemWriter& w) {
        w.PackString(name);
        w.PackBool(false);
    };
}

// Packs the texts one after another without a count before them, so Strings({"rui", "nova"})
// yields just those two items.
testing::RawItems Strings(std::vector<std::string> texts) {
    return [texts](TWireItemWriter& w) {
        for (const auto& t : texts)
            w.PackString(t);
    };
}

// Step 20 with the credentials is built by the test, which has the cipher.
constexpr uint16_t kLoginAna = 60000;
// These two codes are never sent. The test's loop recognises them and logs in instead, so they
// need only differ from the request codes in the table and fit in 16 bits.
constexpr uint16_t kLoginWrong = 60001;

// One conversation: its steps run in order on a single connection, and each step depends on the
// state the earlier ones left.
struct SessionCase {
    const char* name;
    std::vector<Step> steps;
};

// Built once, at the first call, and shared afterwards. Most cases end with a request that must
// still be answered, which shows whether the refusal before it left the session usable.
const std::vector<SessionCase>& SessionCases() {
    static const std::vector<SessionCase> cases = {
        {"a 5.x client is refused and closed", {{0, ConnectAs(50000), 11286}, {1090, {}, kClosed}}},
        {"a 3.x client is refused", {{0, ConnectAs(39999), 11286}}},
        {"a 4.00 client is accepted", {{0, ConnectAs(40000), 0}, {kLoginAna, {}, 0}, {1090, {}, 0}}},
        {"a first request that is no connect gets 11308 and stays open",
         {{1090, {}, 11308}, {1100, {}, 11308}}},
        {"connect later than the first request gets 11308", {{1090, {}, 11308}, {0, kConnect44, 11308}}},
        {"a second connect gets 11308", {{0, kConnect44, 0}, {0, kConnect44, 11308}, {kLoginAna, {}, 0}}},
        {"requests before login get 11308", {{0, kConnect44, 0}, {50, {}, 11308}, {1090, {}, 11308}}},
        {"a second login gets 11308", {{0, kConnect44, 0}, {kLoginAna, {}, 0}, {kLoginAna, {}, 11308}}},
        {"a ping gets no reply", {{0, kConnect44, 0}, {1, {}, kNoReply}, {kLoginAna, {}, 0}}},
        {"after a logout the next request gets 11308",
         {{0, kConnect44, 0}, {kLoginAna, {}, 0}, {30, {}, kNoReply}, {1090, {}, 11308}}},
        {"a wrong password gets 11287", {{0, kConnect44, 0}, {kLoginWrong, {}, 11287}, {kLoginAna, {}, 0}}},
        {"an unknown code gets 11308 and the session goes on",
         {{0, kConnect44, 0}, {kLoginAna, {}, 0}, {670, {}, 11308}, {1090, {}, 0}}},
        {"a database handle that names none gets 11308",
         {{0, kConnect44, 0}, {kLoginAna, {}, 0}, {50, [](TWireItemWriter& w) { w.PackInt32(77); }, 11308}}},
        {"a database the user may not use gets 11294",
         {{0, kConnect44, 0}, {kLoginAna, {}, 0}, {60, OpenDatabase("Oficina"), 11294}}},
        {"the password of another user gets 11291",
         {{0, kConnect44, 0}, {kLoginAna, {}, 0}, {840, Strings({"rui", "nova"}), 11291}}},
        {"the rights of another user get 11297",
         {{0, kConnect44, 0}, {kLoginAna, {}, 0}, {990, Strings({"Frota", "rui"}), 11297}}},
        {"an item missing from a request gets 15002",
         {{0, kConnect44, 0}, {kLoginAna, {}, 0}, {60, {}, 15002}, {1090, {}, 0}}},
    };
    return cases;
}

TEST_F(DatabaseServer, ConnectionRequestsFollowTheirTable) {
    for (const SessionCase& c : SessionCases()) {
        SCOPED_TRACE(c.name);
        // A new connection for each case, so that no login or refusal carries over to the next
        // one.
        RawClient raw(client, Port());
        for (const Step& step : c.steps) {
            std::optional<RawReply> reply;
            if (step.code == kLoginAna || step.code == kLoginWrong) {
                // Login exchanges its own messages and returns the result code, so there is no
                // reply left to receive for this step.
                const int32_t result = raw.Login("ana", step.code == kLoginAna ? "senha" : "errada");
                EXPECT_EQ(result, step.expected) << "login";
                continue;
            }
            if (step.expected == kClosed) {
                // Only the closing is checked. The server may have closed the connection before
                // this request was sent, so whether the sending succeeded says nothing.
                raw.Send(step.code, step.items);
                EXPECT_TRUE(raw.ClosedByServer()) << step.code;
                continue;
            }
            raw.Send(step.code, step.items);
            // Silence can only be shown by waiting, so a step without a reply costs the full 300
            // ms. A step with a reply ends as soon as it arrives and may take up to five seconds.
            reply = raw.Receive(step.expected == kNoReply ? 300 : 5000);
            if (step.expected == kNoReply) {
                EXPECT_FALSE(reply) << step.code;
            } else {
                // Ends the whole test, because without this reply the following steps would no
                // longer match their requests.
                ASSERT_TRUE(reply) << step.code;
                EXPECT_EQ(reply->Code, step.expected) << step.code;
            }
        }
    }
}

// Reads reply bodies item by item, as a client would, and checks the compression mark a client is
// answered with.
TEST_F(DatabaseServer, RepliesCarryTheirItemsAndTheirClientsLevels) {
    auto raw = LoggedIn("ana", "senha");
    auto name = raw->Call(1090, {}, 6);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->Items().UnpackString(64), "FROTA01");
    // A short reply to a 4.11 client of level 6 travels plain, marked 60.
    EXPECT_EQ(name->Compression, 60);
    auto databases = raw->Call(900, {}, 6);
    ASSERT_TRUE(databases);
    TWireItemReader items = databases->Items();
    // The number of names comes first and then the names. ana has a right in one database, so one
    // name follows.
    ASSERT_EQ(items.UnpackInt32(), 1);
    EXPECT_EQ(items.UnpackString(64), "Frota");

    // An error body: eight strings and, for clients from 4.09, line and column.
    auto failure = raw->Call(60, OpenDatabase("Oficina"));
    ASSERT_TRUE(failure);
    TWireItemReader body = failure->Items();
    std::vector<std::string> strings;
    for (int i = 0; i < 8; ++i)
        strings.push_back(body.UnpackString(1024));
    EXPECT_EQ(strings[0], "ana");
    EXPECT_EQ(strings[1], "Oficina");
    // Two numbers follow the eight strings. The end of the body right after them shows that
    // nothing else was packed.
    body.UnpackInt32();
    body.UnpackInt32();
    EXPECT_TRUE(body.AtEnd());
}

TEST_F(DatabaseServer, OpensItsDatabasesWithTheUsersRights) {
    auto raw = LoggedIn("ana", "senha");
    // The database was added as "Frota" and is opened as "frota": letter case does not matter in
    // its name.
    auto opened = raw->Call(60, [](TWireItemWriter& w) {
        w.PackString("frota");
        w.PackBool(false);
    });
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->Code, 0);
    const int32_t handle = opened->Items().UnpackInt32();
    auto names = raw->Call(50, [&](TWireItemWriter& w) { w.PackInt32(handle); });
    ASSERT_TRUE(names);
    EXPECT_EQ(names->Code, 0);
    // The reply begins with the number of tables, and no table has been made in this database.
    EXPECT_EQ(names->Items().UnpackInt32(), 0);
    EXPECT_EQ(raw->Result(110,
                          [&](TWireItemWriter& w) {
                              w.PackInt32(handle);
                              w.PackInt32(0);
                          }),
              0);
    EXPECT_EQ(raw->Result(120,
                          [&](TWireItemWriter& w) {
                              w.PackInt32(handle);
                              w.PackBool(false);
                              w.PackBool(true);
                          }),
              0);
    EXPECT_EQ(raw->Result(70, [&](TWireItemWriter& w) { w.PackInt32(handle); }), 0);
    // The first close gave the handle up, so the second names no open database and is refused like
    // any unknown handle.
    EXPECT_EQ(raw->Result(70, [&](TWireItemWriter& w) { w.PackInt32(handle); }), 11308) << "closed already";

    // The in-memory database opens in any letter case, with every right.
    auto memory = raw->Call(60, [](TWireItemWriter& w) {
        w.PackString("mEMORY");
        w.PackBool(false);
    });
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->Code, 0);
}

// Request 41 names a computer, and the session's own tables go if the name fits its process text.
// Tables in three other folders, two of them of the same user, must survive every call.
TEST_F(DatabaseServer, DeletingInMemoryTablesByComputerNameReachesOnlyTheCallersOwnSession) {
    // Other sessions' tables: of the same user and process text, of the
    // same user on the same computer, of another user.
    const std::vector<std::string> others = {
        OtherSessionFolder("ana", "ESTACAO014242"),
        OtherSessionFolder("ana", "ESTACAO019999"),
        OtherSessionFolder("rui", "ESTACAO014242"),
    };
    for (const std::string& other : others)
        MakeMemoryTable(other, "Viagens");
    auto ana = LoggedIn("ana", "senha");
    // The folder is asked of the server, because it belongs to this one session and differs from
    // the folders made above even where user and process text are the same.
    const std::string own = SessionFolder(*ana);
    ASSERT_FALSE(own.empty());
    MakeMemoryTable(own, "Viagens");
    const auto deleteFor = [&](const std::string& computer) {
        // The result is 0 whether or not the name matched anything, so only the listing of the
        // folder tells what was deleted.
        return ana->Result(41, [&](TWireItemWriter& w) { w.PackString(computer); });
    };
    // A wildcard is a character like any other, and another computer's
    // name does not match this session's process.
    for (const char* computer : {"ESTACAO02", "ESTACAO0?", "*", "ESTACAO0142420"}) {
        SCOPED_TRACE(computer);
        ASSERT_EQ(deleteFor(computer), 0);
        EXPECT_EQ(MemoryTables(own).size(), 1u);
    }
    // The same name in lower case does match, so the comparison ignores letter case.
    ASSERT_EQ(deleteFor("estacao01"), 0);
    EXPECT_TRUE(MemoryTables(own).empty());
    for (const std::string& other : others) {
        SCOPED_TRACE(other);
        EXPECT_EQ(MemoryTables(other).size(), 1u) << "another session's tables stay";
    }
}

// The process text is chosen by the client and goes into the name of its in-memory folder. The
// texts here try to step out of that folder with separators, dots and wildcards, or to be no name
// at all.
TEST_F(DatabaseServer, AProcessTextCannotLeadOutOfItsOwnInMemoryFolder) {
    MakeMemoryTable(OtherSessionFolder("rui", "ESTACAO014242"), "Segredos");
    MakeMemoryTable(OtherSessionFolder("ana", "ESTACAO014242"), "Viagens");
    // The same process text as another session's reaches nothing either.
    for (const char* process :
         {"../rui/ESTACAO014242", "..", "ESTACAO01*", "/", "", "ESTACAO01\\4242", "ESTACAO014242@0"}) {
        SCOPED_TRACE(process);
        RawClient raw(client, Port());
        // Set before Connect, which sends the text to the server.
        raw.Process = process;
        ASSERT_EQ(raw.Connect(), 0);
        ASSERT_EQ(raw.Login("ana", "senha"), 0);
        auto opened = raw.Call(60, OpenDatabase("Memory"));
        ASSERT_TRUE(opened);
        ASSERT_EQ(opened->Code, 0);
        const int32_t handle = opened->Items().UnpackInt32();
        auto names = raw.Call(50, [&](TWireItemWriter& w) { w.PackInt32(handle); });
        ASSERT_TRUE(names);
        // The count must be zero for every text. The first one, read as a path, would lead from
        // ana's folder to the one where rui's table was made.
        EXPECT_EQ(names->Items().UnpackInt32(), 0) << "no other session's tables are seen";
    }
}

// The tables belong to folders of no living session, yet the first sweep must leave them because
// one session is open. The second sweep finds none and deletes both.
TEST_F(DatabaseServer, TheSweepDeletesEveryInMemoryTableOnlyOnceNoSessionIsLeft) {
    MakeMemoryTable(OtherSessionFolder("ana", "ESTACAO014242"), "Viagens");
    MakeMemoryTable(OtherSessionFolder("rui", "ESTACAO029999"), "Viagens");
    {
        auto ana = LoggedIn("ana", "senha");
        Server().RemoveDeadSessions();
        EXPECT_EQ(MemoryTables(OtherSessionFolder("rui", "ESTACAO029999")).size(), 1u) << "a session is left";
        // A logout gets no reply, so its effect is waited for in the session count before the next
        // sweep.
        ana->Send(30);
        ASSERT_TRUE(Eventually([&] { return server.GetServerSessionCount() == 0; }));
    }
    Server().RemoveDeadSessions();
    EXPECT_TRUE(MemoryTables(OtherSessionFolder("ana", "ESTACAO014242")).empty());
    EXPECT_TRUE(MemoryTables(OtherSessionFolder("rui", "ESTACAO029999")).empty());
}

// A session's in-memory tables go when the session ends, while other
// sessions go on: at its logout, or, when its connection dropped, once the
// sweep removes the dead session (until then a reconnect may want them).
TEST_F(DatabaseServer, ASessionsInMemoryTablesGoWithTheSession) {
    auto stays = LoggedIn("ana", "senha");
    const std::string kept = SessionFolder(*stays);
    MakeMemoryTable(kept, "Viagens");
    // The dropped connection comes second because it leaves the maximum of dead sessions at zero.
    // With that maximum, a session would be removed as it dies, and the check that it keeps its
    // tables would fail.
    for (const bool logout : {true, false}) {
        SCOPED_TRACE(logout ? "logout" : "dropped connection");
        // ana may hold two connections, so this one fits beside the one that stays.
        auto ana = LoggedIn("ana", "senha");
        const std::string own = SessionFolder(*ana);
        ASSERT_FALSE(own.empty());
        ASSERT_NE(own, kept);
        MakeMemoryTable(own, "Viagens");
        if (logout) {
            ana->Send(30);
        } else {
            ana.reset();
            // One connected session is left, the one that stays. From here on the other is dead
            // but still exists.
            ASSERT_TRUE(Eventually([&] { return Server().GetConnectedServerSessionCount() == 1; }));
            EXPECT_EQ(MemoryTables(own).size(), 1u) << "a dead session keeps its tables";
            // With a maximum of zero, the single dead session is already one too many for the
            // sweep.
            SetMaxConnections(100, 0);
            Server().RemoveDeadSessions();
        }
        ASSERT_TRUE(Eventually([&] { return server.GetServerSessionCount() == 1; }));
        EXPECT_TRUE(MemoryTables(own).empty());
        EXPECT_EQ(MemoryTables(kept).size(), 1u) << "another session's tables stay";
    }
}

// What one session may hold is bounded by the settings: past the bound a
// new cursor or statement is refused and the session goes on.
TEST_F(DatabaseServer, ASessionHoldsNoMoreCursorsAndStatementsThanTheSettingsAllow) {
    TServerConfigFields fields;
    Server().Config().GetServer(fields);
    fields.Bounds.MaxCursors = 3;
    fields.Bounds.MaxStatements = 2;
    Server().Config().ModifyServer(fields);
    auto ana = LoggedIn("ana", "senha");
    auto opened = ana->Call(60, OpenDatabase("Memory"));
    ASSERT_TRUE(opened && opened->Code == 0);
    const int32_t database = opened->Items().UnpackInt32();
    // Makes a cursor or statement on the open database. No reply gives -1, which is neither
    // success nor the expected refusal.
    const auto make = [&](uint16_t code) {
        auto reply = ana->Call(code, [&](TWireItemWriter& w) { w.PackInt32(database); });
        return reply ? reply->Code : -1;
    };
    // The request codes that make and free one kind of object, and how many of them a session may
    // hold.
    struct Bound {
        uint16_t make, free;
        int held;
    };
    // With a bound of 3, three are made, the fourth is refused, one is freed, one more is made and
    // the next is refused again. The bound thus counts what is held, not what was ever made.
    // Statements go the same way with 2.
    for (const Bound& b : {Bound{140, 170, 3}, Bound{790, 820, 2}}) {
        SCOPED_TRACE(b.make);
        for (int i = 0; i < b.held; ++i)
            ASSERT_EQ(make(b.make), 0);
        EXPECT_EQ(make(b.make), 11308);
        // Freeing one makes room for one.
        ASSERT_EQ(ana->Result(b.free, [](TWireItemWriter& w) { w.PackInt32(1); }), 0);
        EXPECT_EQ(make(b.make), 0);
        EXPECT_EQ(make(b.make), 11308);
    }
    EXPECT_EQ(ana->Result(1090), 0) << "the session goes on";
}

// The body is a database handle, file name, description, a byte, then the number of tables and
// their names. Two flags follow for progress and log messages, and both are set together here.
testing::RawItems BackupRequest(int32_t database, std::string file, bool reports) {
    return [=](TWireItemWriter& w) {
        w.PackInt32(database);
        w.PackString(file);
        w.PackString("Cópia da frota");
        w.PackByte(6);
        w.PackInt32(1);
        w.PackString("Viagens");
        w.PackBool(reports);
        w.PackBool(reports);
    };
}

// File names are checked first, then a full round of backup, information and restore, and last the
// refusals for want of a right or of a folder. The first and the last group give the same code,
// 11288.
TEST_F(DatabaseServer, BackupsAreMadeReadAndRestoredOnlyInsideTheDatabasesFolder) {
    std::filesystem::create_directories(folder / "dados");
    {
        // The table is made through the server's own engine, and everything is closed again before
        // any client opens the database.
        TDataSession* session = server.StartDataSession();
        TDataDirectory* directory = session->OpenDataDirectory("Frota", folder / "dados", false, false, true);
        TCreateTableParams params;
        params.IndexPageSize = 1024;
        params.BlobBlockSize = 512;
        params.FieldDefinitions = {testing::Field(1, "Placa", dtString, 10, 25)};
        directory->CloseDataTable(directory->CreateDataTable("Viagens", params, false), true, false, false,
                                  false);
        session->CloseDataDirectory(directory, false);
        server.CloseDataSession(session);
    }
    // Given before rui logs in, so that his session opens the database with these rights.
    server.AddServerDatabaseUser("Frota", "rui", TConfiguration::GetAdminRights());
    auto rui = LoggedIn("rui", "chave");
    auto opened = rui->Call(60, OpenDatabase("Frota"));
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->Code, 0);
    const int32_t database = opened->Items().UnpackInt32();

    // Absolute paths, climbs to the parent with either separator, a leading space, a drive letter,
    // an empty name, and a path that resolves to the folder itself.
    for (const char* name : {"/tmp/fora.bkp", "../fora.bkp", "sub/../../fora.bkp", "..\\fora.bkp",
                             " /fora.bkp", "\\fora.bkp", "C:fora.bkp", "", "sub/.."}) {
        SCOPED_TRACE(name);
        // Making a backup and reading its information must both refuse the name, since either one
        // would reach a file outside the folder.
        EXPECT_EQ(rui->Result(131, BackupRequest(database, name, false)), 11288);
        EXPECT_EQ(rui->Result(132,
                              [&](TWireItemWriter& w) {
                                  w.PackInt32(database);
                                  w.PackString(name);
                              }),
                  11288);
    }
    // From the folder "dados", the name "../fora.bkp" would have landed exactly here.
    EXPECT_FALSE(std::filesystem::exists(folder / "fora.bkp"));

    // A backup with its reports: stepped progress and log messages come as
    // callbacks before the reply.
    rui->Send(131, BackupRequest(database, "copia.bkp", true));
    std::set<uint16_t> callbackTypes;
    std::optional<RawReply> reply;
    // Code 11284 marks a callback, and the first item of its body is the callback's type. The loop
    // ends at the first message with another code, which is the reply, or when nothing more
    // arrives.
    for (reply = rui->Receive(); reply && reply->Code == 11284; reply = rui->Receive())
        callbackTypes.insert(reply->Items().UnpackWord());
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->Code, 0);
    EXPECT_TRUE(reply->Items().UnpackBool());
    // A set, because the number of progress steps and messages is not fixed; only that both types
    // came matters.
    EXPECT_EQ(callbackTypes, (std::set<uint16_t>{4, 5}));
    EXPECT_TRUE(std::filesystem::exists(folder / "dados/copia.bkp"));

    auto info = rui->Call(132, [&](TWireItemWriter& w) {
        w.PackInt32(database);
        w.PackString("copia.bkp");
    });
    ASSERT_TRUE(info);
    ASSERT_EQ(info->Code, 0);
    TWireItemReader items = info->Items();
    EXPECT_TRUE(items.UnpackBool());
    EXPECT_EQ(items.UnpackString(255), "Cópia da frota");
    EXPECT_GT(items.UnpackDouble(), 0);
    ASSERT_EQ(items.UnpackInt32(), 1);
    EXPECT_EQ(items.UnpackString(255), "Viagens");

    auto restored = rui->Call(133, [&](TWireItemWriter& w) {
        w.PackInt32(database);
        w.PackString("copia.bkp");
        w.PackInt32(1);
        w.PackString("Viagens");
        w.PackBool(false);
        w.PackBool(false);
    });
    ASSERT_TRUE(restored);
    // With both flags false the first message must be the reply itself; a callback would show here
    // as 11284.
    ASSERT_EQ(restored->Code, 0) << "no callbacks were asked for";
    EXPECT_TRUE(restored->Items().UnpackBool());

    // Without the right, even a good name is refused.
    auto ana = LoggedIn("ana", "senha");
    auto anaOpened = ana->Call(60, OpenDatabase("Frota"));
    ASSERT_TRUE(anaOpened);
    const int32_t anaDatabase = anaOpened->Items().UnpackInt32();
    // The same request with a harmless name: this time the refusal comes from ana's rights, and no
    // file may be left behind.
    EXPECT_EQ(ana->Result(131, BackupRequest(anaDatabase, "dela.bkp", false)), 11288);
    EXPECT_FALSE(std::filesystem::exists(folder / "dados/dela.bkp"));
    // The in-memory database has no folder on the server to hold a backup.
    auto memory = ana->Call(60, OpenDatabase("Memory"));
    ASSERT_TRUE(memory);
    EXPECT_EQ(ana->Result(131, BackupRequest(memory->Items().UnpackInt32(), "memoria.bkp", false)), 11288);
}

// --- Sessions and their connections ---

TEST_F(DatabaseServer, ALoggedInClientKeepsItsSessionAndOneThatNeverLoggedInLosesIt) {
    {
        RawClient never(client, Port());
        ASSERT_EQ(never.Connect(), 0);
        auto logged = LoggedIn("ana", "senha");
        EXPECT_EQ(server.GetServerSessionCount(), 2);
    }
    ASSERT_TRUE(Eventually([&] { return server.GetServerConnectedSessionCount() == 0; }));
    // The session waits for its client to come back, while the connection it held counts no longer
    // for its user.
    EXPECT_EQ(server.GetServerSessionCount(), 1) << "the logged-in one stays, dead";
    EXPECT_EQ(CurrentConnections("ana"), 0) << "a dead session holds no connection";
}

// A handle alone must not be enough to take over a session. Each attempt lacks one part of the
// proof, and the session's own client is asked afterwards whether it noticed anything.
TEST_F(DatabaseServer, AReconnectTakesTheSessionOverOnlyWithItsOwnIdentity) {
    auto first = LoggedIn("ana", "senha", true);
    const int32_t handle = first->Handle;
    const std::string id = first->UniqueID;
    // The form of a GUID in braces: 32 digits, 4 hyphens and 2 braces make 38 characters. The
    // wrong ID below has the same form, so it is refused for its value.
    ASSERT_EQ(id.size(), 38u);

    struct Attempt {
        const char* name;
        std::string identity;
        bool encrypted;
        int64_t version;
        int32_t expected;
    };
    const std::vector<Attempt> attempts = {
        {"another unique ID", "{00000000-0000-0000-0000-000000000000}", true, kWireEngineVersion, 11280},
        {"no identity", "", true, kWireEngineVersion, 11280},
        {"its ID over a plain connection", id, false, kWireEngineVersion, 11280},
        {"an old client's process and thread over a plain connection", "", false, 43700, 11280},
    };
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.name);
        RawClient thief(client, Port());
        EXPECT_EQ(thief.Reconnect(handle, a.identity, a.encrypted, a.version), a.expected);
        // A refused reconnect also loses its connection, so another guess needs a new one.
        EXPECT_TRUE(thief.ClosedByServer());
    }
    EXPECT_EQ(first->Result(1090), 0) << "the session stayed with its client";

    // The same client after its network dropped: the old connection goes,
    // and its end does not detach the new one.
    RawClient again(client, Port());
    // The old connection is still open here. The server lets the rightful client in and closes the
    // old one itself.
    ASSERT_EQ(again.Reconnect(handle, id, true), 0);
    EXPECT_TRUE(first->ClosedByServer());
    // Gives the old connection's thread time to end. If its end detached the session from its new
    // connection, the checks below would see it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto name = again.Call(1090);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->Code, 0);
    EXPECT_EQ(server.GetServerConnectedSessionCount(), 1);
    // One, not two: the takeover replaced a connection and did not add one.
    EXPECT_EQ(CurrentConnections("ana"), 1);
}

TEST_F(DatabaseServer, AStrangerCannotCutARequestOfAnotherSessionShort) {
    auto owner = LoggedIn("ana", "senha");
    // A request at work holds the session for half a second.
    TServerSession* busy = Server().AcquireServerSession(owner->Handle, true);
    ASSERT_NE(busy, nullptr);
    std::thread work([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Server().ReleaseSession(*busy);
    });
    RawClient stranger(client, Port());
    EXPECT_EQ(stranger.Reconnect(owner->Handle, "{00000000-0000-0000-0000-000000000000}"), 11280);
    // The session has to be released before its owner can be served again, and the thread must be
    // joined before the locals it refers to go.
    work.join();
    EXPECT_EQ(owner->Result(1090), 0) << "the owner's connection stayed open";
}

TEST_F(DatabaseServer, UserCountsMoveOnlyWhenALoggedInSessionAttachesOrDetaches) {
    // rui may hold one connection.
    int32_t handle = 0;
    std::string id;
    {
        auto dropped = LoggedIn("rui", "chave");
        handle = dropped->Handle;
        id = dropped->UniqueID;
    }
    // The second login would be refused while the dropped connection still counts against the
    // limit of one.
    ASSERT_TRUE(Eventually([&] { return CurrentConnections("rui") == 0; }));
    auto second = LoggedIn("rui", "chave");
    EXPECT_EQ(CurrentConnections("rui"), 1);

    RawClient back(client, Port());
    // The identity is right this time; what refuses the reconnect is the connection that took the
    // only place meanwhile.
    EXPECT_EQ(back.Reconnect(handle, id), 11282) << "beyond the user's limit";
    // The refused session never attached, so its end must not count down. Otherwise this would
    // read 0 and let a third connection in.
    EXPECT_EQ(CurrentConnections("rui"), 1) << "a refused reconnect drops no count";
    RawClient third(client, Port());
    ASSERT_EQ(third.Connect(), 0);
    EXPECT_EQ(third.Login("rui", "chave"), 11282);
    second->Send(30);
    ASSERT_TRUE(Eventually([&] { return CurrentConnections("rui") == 0; }));
}

TEST_F(DatabaseServer, ThreeRefusedLoginsCloseTheConnectionEachAfterASecond) {
    // Puts the real pace back in place of the quick one the fixture set, as the delay is what is
    // measured here.
    Server().LoginGuard().SetPacing(TLoginPacing{});
    RawClient raw(client, Port());
    ASSERT_EQ(raw.Connect(), 0);
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(raw.Login("ana", "chute" + std::to_string(i)), 11287);
    // Three refusals of at least a second each make 3000 ms. There is no upper bound, so a slow
    // machine does not fail the test.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_TRUE(raw.ClosedByServer());
    EXPECT_EQ(log.Count("Invalid login"), 3u);
}

TEST_F(DatabaseServer, UnauthenticatedConnectionsCostBoundedTimeAndMemory) {
    SetTimeoutSeconds(1);
    {
        SCOPED_TRACE("a silent connection");
        RawClient silent(client, Port());
        const auto start = Clock::now();
        // Waits far longer than the time-out, so that a late closing is reported by the time check
        // below and not as a missing one.
        EXPECT_TRUE(silent.ClosedByServer(5000));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
    }
    {
        SCOPED_TRACE("a peer that trickles its message");
        RawClient trickle(client, Port());
        std::vector<uint8_t> message;
        TWireFramer framer(client);
        TWireFramer::BeginPack(message);
        TWireItemWriter(message).PackString(std::string(200, 'x'));
        framer.EndPack(message, 1090, {});
        const auto start = Clock::now();
        bool closed = false;
        // One byte goes out every 300 ms, so the connection is never silent for the whole time-out
        // of one second. Sending over 200 bytes this way would take more than a minute, so a
        // closing within 3.5 seconds shows that the limit covers the whole message.
        for (uint8_t byte : message) {
            if (!testing::SendRaw(*trickle.Socket, std::span(&byte, 1))) {
                closed = true;
                break;
            }
            // Serves as the pause between bytes. Something to read here can be the end of the
            // connection, which is then confirmed without further waiting.
            if (trickle.Socket->WaitForData(300)) {
                closed = trickle.ClosedByServer(0);
                break;
            }
        }
        EXPECT_TRUE(closed || trickle.ClosedByServer(3000));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3500));
    }
    {
        SCOPED_TRACE("a frame above 64 KiB before login");
        RawClient big(client, Port());
        ASSERT_EQ(big.Connect(), 0);
        // 70000 characters are above the 65536 bytes that a connection without a login may send in
        // one frame.
        big.Send(1090, [](TWireItemWriter& w) { w.PackString(std::string(70000, 'x')); });
        EXPECT_TRUE(big.ClosedByServer());
    }
}

TEST_F(DatabaseServer, StrangersHaveBoundsOfTheirOwnAndTheOldestGoesForANewcomer) {
    SetMaxConnections(2);
    auto loggedIn = LoggedIn("ana", "senha");
    std::vector<std::unique_ptr<RawClient>> strangers;
    // One address fills its own bound: each newcomer closes its oldest.
    for (size_t i = 0; i < kMainStrangersPerAddress + 8; ++i)
        strangers.push_back(std::make_unique<RawClient>(client, Port()));
    ASSERT_TRUE(Eventually([&] { return Server().MainStrangerCount() == kMainStrangersPerAddress; }));
    for (size_t i = 0; i < 8; ++i)
        EXPECT_TRUE(strangers[i]->ClosedByServer(2000)) << "the oldest go first: " << i;
    // The newest is still open. The wait is short because nothing is expected to happen.
    EXPECT_FALSE(strangers.back()->ClosedByServer(100));
    // Other addresses fill the listener's bound, where the oldest of all go.
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
        for (size_t i = 0; i < kMainStrangersPerAddress; ++i)
            strangers.push_back(std::make_unique<RawClient>(client, Port(), "quorumplank", from));
    ASSERT_TRUE(Eventually([&] { return Server().MainStrangerCount() == kMainStrangers; }));
    // Looks once more after a pause, since the count might only have been passing through this
    // value.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Server().MainStrangerCount(), kMainStrangers);
    // Logged-in work holds no stranger's room and is never the one to go.
    EXPECT_EQ(loggedIn->Result(1090), 0);
    // Before its login this client is a stranger too, and it gets in although the strangers' room
    // is full. Its login then takes the second of the two places for logged-in connections.
    auto newcomer = LoggedIn("ana", "senha");
    EXPECT_EQ(newcomer->Result(1090), 0);
    strangers.clear();
    ASSERT_TRUE(Eventually([&] { return Server().MainStrangerCount() == 0; }));
    EXPECT_EQ(Server().MainConnectionCount(), 2u);
}

TEST_F(DatabaseServer, AConnectionIsNoStrangerOnceItsLoginIsAnswered) {
    // A client that has its login's answer may be followed at once by a
    // crowd of strangers from its own address: by then the server must no
    // longer count it among them, or the crowd could close it as the oldest.
    const int logins = testing::RandomCaseCount("VELQOR_LOGIN_RACE_COUNT", 40);
    for (int i = 0; i < logins; ++i) {
        auto loggedIn = LoggedIn("ana", "senha");
        // Checked at once, without waiting: the count must be right by the time the client has its
        // answer, so a retry here would hide the very race this test looks for.
        ASSERT_EQ(Server().MainStrangerCount(), 0u) << "login " << i;
    }
}

TEST_F(DatabaseServer, OnlyLoggedInConnectionsTakeTheServersRoom) {
    SetMaxConnections(2);
    // A limit of ten leaves the server's maximum of two as the only reason for a refusal.
    server.AddServerUser("bia", "chave", "", false, 10);
    // Connections that never log in keep no user out.
    std::vector<std::unique_ptr<RawClient>> strangers;
    for (int i = 0; i < 4; ++i) {
        strangers.push_back(std::make_unique<RawClient>(client, Port()));
        ASSERT_EQ(strangers.back()->Connect(), 0) << "stranger " << i;
    }
    auto first = LoggedIn("bia", "chave");
    // Two of them log in: one takes the last room, the other is refused and
    // gives the user's count back.
    EXPECT_EQ(strangers[0]->Login("bia", "chave"), 0);
    // The code is the same one that a user's own limit gives.
    EXPECT_EQ(strangers[1]->Login("bia", "chave"), 11282);
    // The two logged-in connections. The refused login had been counted for the user too, and
    // without giving that back this would be 3.
    EXPECT_EQ(CurrentConnections("bia"), 2);
    // Full: a newcomer is refused at its connection.
    RawClient late(client, Port());
    EXPECT_EQ(late.Connect(), 11282);
    // A logged-in connection that goes makes room again.
    first.reset();
    // The room is free only once the server has noticed the closing, and a refused connection
    // cannot be used again, so each try makes a new one.
    EXPECT_TRUE(Eventually([&] {
        RawClient again(client, Port());
        return again.Connect() == 0;
    }));
}

TEST_F(DatabaseServer, AStrangersBoundIsTenSecondsOrTheTimeOutWhenShorter) {
    SetTimeoutSeconds(300);
    // The shorter of the two counts: with a time-out of 300 seconds the bound stays at 10000 ms,
    // with 3 seconds it falls to 3000.
    EXPECT_EQ(Server().StrangerBoundMs(), 10000);
    SetTimeoutSeconds(3);
    EXPECT_EQ(Server().StrangerBoundMs(), 3000);
}

// Sends the same broken message a hundred times from one address and accounts for every refusal,
// as either written or summarised. It then shows that another address and logged-in clients are
// not held back by that rate.
TEST_F(DatabaseServer, RefusalsBeforeALoginReachTheLogAtABoundedRate) {
    // Bodies marked compressed that do not inflate: each a failure to log.
    std::vector<uint8_t> broken;
    TWireFramer::BeginPack(broken);
    TWireItemWriter(broken).PackString("nada");
    TWireFramer(client).EndPack(broken, REQUEST_GETSERVERNAME, {TWireSide::Client, 0, 0, nullptr});
    // Set after packing, so the body stays plain while its header says that it is compressed.
    broken[20] = 6;
    const auto start = Clock::now();
    constexpr int kRefusals = 100;
    for (int i = 0; i < kRefusals; ++i) {
        RawClient hostile(client, Port());
        testing::SendRaw(*hostile.Socket, broken);
        // Waiting for the closing makes the refusals come one after another, so the time measured
        // covers them all.
        EXPECT_TRUE(hostile.ClosedByServer(2000));
    }
    const auto spent = Clock::now() - start;
    const auto countStarting = [&](const std::string& Prefix) {
        size_t n = 0;
        for (const std::string& text : log.Texts())
            n += text.rfind(Prefix, 0) == 0 ? 1 : 0;
        return n;
    };
    const size_t written = countStarting("Engine error [");
    // One a second, and each second's first is written whole (two records).
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(spent).count() + 1;
    EXPECT_GE(written, 1u);
    EXPECT_LE(written, static_cast<size_t>(seconds)) << "in " << seconds << " s";
    // The second record of each refusal that was written whole; the two must never come apart.
    EXPECT_EQ(countStarting("Internal error processing request ["), written);
    // What was held back is summarised once its second ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Called directly, so the test does not depend on when the server would do it by itself.
    Server().LogHeldBackSummaries();
    size_t summarised = 0;
    for (const std::string& text : log.Texts()) {
        const std::string prefix = "Refusals before login left out of the log: ";
        // The number follows the prefix, and the conversion stops at the first character that is
        // no digit.
        if (text.rfind(prefix, 0) == 0) summarised += std::stoul(text.substr(prefix.size()));
    }
    // None is lost and none is counted twice: with 3 written, the summaries must add up to 97.
    EXPECT_EQ(summarised + written, static_cast<size_t>(kRefusals));
    // Another peer address is not held back by this one's rate.
    RawClient other(client, Port(), "quorumplank", "127.0.0.2");
    testing::SendRaw(*other.Socket, broken);
    EXPECT_TRUE(other.ClosedByServer(2000));
    EXPECT_TRUE(Eventually([&] { return countStarting("Engine error [") == written + 1; }));
    for (int i = 0; i < 2; ++i) {
        auto member = LoggedIn("ana", "senha");
        testing::SendRaw(*member->Socket, broken);
        EXPECT_TRUE(member->ClosedByServer(2000));
    }
    // One from the other address and two from the logged-in clients. These two come from the
    // address that was held back before, so the login is what makes the difference.
    EXPECT_TRUE(Eventually([&] { return countStarting("Engine error [") == written + 3; }))
        << "after a login nothing is held back";
}

TEST_F(DatabaseServer, TheSweepRemovesDeadSessionsBeyondTheMaximumInHandleOrder) {
    for (int i = 0; i < 4; ++i)
        LoggedIn("ana", "senha");
    ASSERT_TRUE(Eventually([&] { return server.GetServerConnectedSessionCount() == 0; }));
    ASSERT_EQ(server.GetServerSessionCount(), 4);
    // A maximum lowered below the dead sessions there are is met at the sweep.
    SetMaxConnections(100, 2);
    Server().RemoveDeadSessions();
    EXPECT_EQ(server.GetServerSessionCount(), 2);
    TDataServerSessionInfo info;
    // Sessions are asked for by position from 1. Handles 1 and 2 are left of the four, so the
    // sweep kept the lowest ones.
    ASSERT_TRUE(server.GetServerSessionInfo(1, info));
    EXPECT_EQ(info.SessionID, 1);
    ASSERT_TRUE(server.GetServerSessionInfo(2, info));
    EXPECT_EQ(info.SessionID, 2);
    EXPECT_EQ(log.Count("Dead session removed"), 2u);
}

// --- Through the fault proxy: connections that drop ---

// A proxy that lets the connect and login replies through and then cuts the
// connection, as a network that fails right after a login does.
std::unique_ptr<testing::FaultProxy> DroppingAfterLogin(int32_t Port, int Replies = 2) {
    // Only the direction towards the client is cut; the empty script leaves the client's requests
    // alone. Two messages are just the replies to the connect and the login.
    testing::FaultScript toClient;
    toClient.cutAfterMessages = Replies;
    return std::make_unique<testing::FaultProxy>(Port, testing::FaultScript{}, toClient);
}

TEST_F(DatabaseServer, AClientWhoseConnectionDroppedKeepsItsSessionAndReconnects) {
    auto proxy = DroppingAfterLogin(Port());
    RawClient raw(client, proxy->Port());
    ASSERT_EQ(raw.Connect(kWireEngineVersion, true), 0);
    ASSERT_EQ(raw.Login("ana", "senha"), 0);
    // The session was alive until now as far as the client knew. The -1 means that no reply came.
    EXPECT_EQ(raw.Result(1090), -1) << "the network is gone";
    ASSERT_TRUE(Eventually([&] { return server.GetServerConnectedSessionCount() == 0; }));
    EXPECT_EQ(server.GetServerSessionCount(), 1);
    EXPECT_EQ(CurrentConnections("ana"), 0);

    // Goes to the server itself, past the proxy, as a client does once its network is back.
    RawClient back(client, Port());
    ASSERT_EQ(back.Reconnect(raw.Handle, raw.UniqueID, true), 0);
    EXPECT_EQ(back.Result(1090), 0) << "served as the logged-in session it was";
    EXPECT_EQ(CurrentConnections("ana"), 1);
    // The old session was taken up again and no second one was made beside it.
    EXPECT_EQ(server.GetServerSessionCount(), 1);
}

TEST_F(DatabaseServer, FourDroppedSessionsAreSweptToTheMaximumOfTwo) {
    std::vector<std::pair<int32_t, std::string>> dropped;
    for (int i = 0; i < 4; ++i) {
        auto proxy = DroppingAfterLogin(Port());
        RawClient raw(client, proxy->Port());
        ASSERT_EQ(raw.Connect(), 0);
        ASSERT_EQ(raw.Login("ana", "senha"), 0);
        dropped.emplace_back(raw.Handle, raw.UniqueID);
        // Waited for in each turn, so that the sessions die one by one and ana never reaches her
        // limit of two connections.
        ASSERT_TRUE(Eventually([&] { return server.GetServerConnectedSessionCount() == 0; }));
    }
    ASSERT_EQ(server.GetServerSessionCount(), 4);
    SetMaxConnections(100, 2);
    Server().RemoveDeadSessions();
    EXPECT_EQ(server.GetServerSessionCount(), 2);
    // The first two stay and can be taken up again; the last two are gone.
    for (size_t i = 0; i < dropped.size(); ++i) {
        SCOPED_TRACE(i);
        RawClient back(client, Port());
        // The sweep kept the two lowest handles. A session that was removed answers like one that
        // never existed, with 11280.
        EXPECT_EQ(back.Reconnect(dropped[i].first, dropped[i].second), i < 2 ? 0 : 11280);
    }
}

// The maximum holds as sessions die, not only at the sweep: the one dead
// longest goes.
TEST_F(DatabaseServer, ASessionDyingBeyondTheMaximumTakesTheOldestDeadOneWithIt) {
    // Set before the first session dies, so the third death is the one that goes beyond the
    // maximum.
    SetMaxConnections(100, 2);
    std::vector<std::pair<int32_t, std::string>> dropped;
    for (int i = 0; i < 3; ++i) {
        auto proxy = DroppingAfterLogin(Port());
        RawClient raw(client, proxy->Port());
        ASSERT_EQ(raw.Connect(), 0);
        ASSERT_EQ(raw.Login("ana", "senha"), 0);
        dropped.emplace_back(raw.Handle, raw.UniqueID);
        ASSERT_TRUE(Eventually([&] { return server.GetServerConnectedSessionCount() == 0; }));
    }
    EXPECT_EQ(server.GetServerSessionCount(), 2) << "without a sweep";
    EXPECT_EQ(log.Count("Dead session removed"), 1u);
    for (size_t i = 0; i < dropped.size(); ++i) {
        SCOPED_TRACE(i);
        RawClient back(client, Port());
        // Here the first one is gone, unlike at a sweep, which keeps the lowest handles: a session
        // that dies pushes out the one that has been dead longest.
        EXPECT_EQ(back.Reconnect(dropped[i].first, dropped[i].second), i == 0 ? 11280 : 0);
    }
}

TEST_F(DatabaseServer, TheSweepPassesOverBusySessionsAndRemovesTheDeadOnesBeyond) {
    // Handle 1 is in use by a request, handle 2 is dead but held (a
    // disconnect at work on it), handle 3 is dead and free.
    auto live = LoggedIn("ana", "senha");
    std::vector<std::pair<int32_t, std::string>> dropped;
    for (int i = 0; i < 2; ++i) {
        auto proxy = DroppingAfterLogin(Port());
        RawClient raw(client, proxy->Port());
        ASSERT_EQ(raw.Connect(), 0);
        ASSERT_EQ(raw.Login("ana", "senha"), 0);
        dropped.emplace_back(raw.Handle, raw.UniqueID);
        // One connected session remains throughout, the live one.
        ASSERT_TRUE(Eventually([&] { return server.GetServerConnectedSessionCount() == 1; }));
    }
    // The handles used below depend on this order: 1 for the live session, then 2 and 3 for the
    // dropped ones.
    ASSERT_EQ(dropped[0].first, 2);
    ASSERT_EQ(dropped[1].first, 3);
    TServerSession* held[] = {Server().AcquireServerSession(1, true), Server().AcquireServerSession(2, true)};
    ASSERT_NE(held[0], nullptr);
    ASSERT_NE(held[1], nullptr);

    // With a maximum of zero every dead session should go, so a lock is the only thing that can
    // keep one.
    SetMaxConnections(100, 0);
    Server().RemoveDeadSessions();
    // Of the three sessions only number 3 went. The sweep neither waited for the held ones nor
    // stopped at them.
    EXPECT_EQ(server.GetServerSessionCount(), 2) << "the free dead session beyond the busy ones went";
    EXPECT_EQ(log.Count("Dead session removed"), 1u);
    RawClient late(client, Port());
    EXPECT_EQ(late.Reconnect(dropped[1].first, dropped[1].second), 11280);

    // Once free, the held dead session goes with the next sweep; the live one stays.
    for (TServerSession* session : held)
        Server().ReleaseSession(*session);
    Server().RemoveDeadSessions();
    EXPECT_EQ(server.GetServerSessionCount(), 1);
    EXPECT_EQ(live->Result(1090), 0);
}

// Each user's count of connections equals its sessions that have one.
::testing::AssertionResult CountsMatchConnectedSessions(TDataEngine& Server,
                                                        const std::function<int(const std::string&)>& Count) {
    // Both users start at zero, so a count left over for a user without any session is found as
    // well.
    std::map<std::string, int> connected{{"ana", 0}, {"rui", 0}};
    const int32_t sessions = Server.GetServerSessionCount();
    for (int32_t i = 1; i <= sessions; ++i) {
        TDataServerSessionInfo info;
        // A session without an address has no connection, and one without a user name never logged
        // in; neither may count.
        if (Server.GetServerSessionInfo(i, info) && !info.SessionUserAddress.empty() &&
            !info.SessionUserName.empty())
            ++connected[info.SessionUserName];
    }
    for (const auto& [user, count] : connected)
        if (Count(user) != count)
            return ::testing::AssertionFailure()
                   << user << " counts " << Count(user) << " but has " << count << " connected sessions";
    return ::testing::AssertionSuccess();
}

TEST_F(DatabaseServer, AfterRandomLoginsDropsReconnectsLogoutsAndRemovesEachUsersCountIsRight) {
    const int steps = testing::RandomCaseCount("VELQOR_SESSION_CHURN", 60);
    // A fixed seed gives the same sequence of numbers in every run; only the timing of the
    // server's threads differs.
    std::mt19937 random(7201);
    // A session as its client knows it. The handle and ID are kept apart from the connection,
    // since a reconnect needs them after the connection is gone.
    struct Tracked {
        std::unique_ptr<testing::FaultProxy> proxy;
        std::unique_ptr<RawClient> raw;
        int32_t handle = 0;
        std::string id;
        bool encrypted = false;
    };
    std::vector<Tracked> tracked;
    const char* users[] = {"ana", "rui"};
    const char* passwords[] = {"senha", "chave"};
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(step);
        const int op = static_cast<int>(random() % 6);
        // An empty list forces a login, which also keeps the modulo below from dividing by zero.
        if (op == 0 || tracked.empty()) {
            // A login through a proxy that cuts after a few replies.
            const int who = static_cast<int>(random() % 2);
            Tracked t;
            // Cuts after 2 to 5 replies: with 2 the login is the last thing that gets through,
            // with 5 three more requests are answered.
            t.proxy = DroppingAfterLogin(Port(), 2 + static_cast<int>(random() % 4));
            t.raw = std::make_unique<RawClient>(client, t.proxy->Port());
            t.encrypted = random() % 2 == 0;
            if (t.raw->Connect(kWireEngineVersion, t.encrypted) != 0) continue;
            const int32_t login = t.raw->Login(users[who], passwords[who]);
            // Besides success, the user's limit may refuse the login or no reply may come. Either
            // way nothing is tracked, and the connection goes with its local.
            EXPECT_TRUE(login == 0 || login == 11282 || login == -1) << login;
            if (login != 0) continue;
            t.handle = t.raw->Handle;
            t.id = t.raw->UniqueID;
            tracked.push_back(std::move(t));
            continue;
        }
        Tracked& t = tracked[random() % tracked.size()];
        switch (op) {
        case 1: // a request, which may find the network cut
            if (t.raw) t.raw->Result(1090);
            break;
        case 2: // the client drops its connection
            t.raw.reset();
            break;
        case 3: { // a reconnect, which the sweep, a remove or the user's limit may refuse
            auto back = std::make_unique<RawClient>(client, Port());
            const int32_t result = back->Reconnect(t.handle, t.id, t.encrypted);
            EXPECT_TRUE(result == 0 || result == 11280 || result == 11282) << result;
            // On success the new connection replaces the old one, and the proxy is dropped because
            // the client now speaks to the server directly. A refused attempt changes nothing in
            // the record.
            if (result == 0) {
                t.raw = std::move(back);
                t.proxy.reset();
            }
            break;
        }
        case 4: // a logout
            if (t.raw) t.raw->Send(30);
            break;
        case 5: // the administrator removes the session
            // The session may be gone already, so the outcome is not checked.
            server.RemoveServerSession(t.handle);
            break;
        }
        // Every tenth step sweeps, unless it was a login, which has moved on to the next step by
        // then.
        if (step % 10 == 9) Server().RemoveDeadSessions();
    }
    const auto count = [&](const std::string& user) { return CurrentConnections(user); };
    // The server ends dropped connections in their own threads: let them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(Eventually([&] { return bool(CountsMatchConnectedSessions(server, count)); }))
        << CountsMatchConnectedSessions(server, count).message();
    // Closes the connections that are left, so both users must end at zero whatever the random
    // steps did.
    tracked.clear();
    ASSERT_TRUE(Eventually([&] { return server.GetServerConnectedSessionCount() == 0; }));
    EXPECT_TRUE(CountsMatchConnectedSessions(server, count));
    EXPECT_EQ(CurrentConnections("ana"), 0);
    EXPECT_EQ(CurrentConnections("rui"), 0);
}

// Gives every text more than its field holds and reads the record at fixed offsets. Each text is a
// length byte followed by room for its maximum, so an overlong one must not move or overwrite the
// field behind it.
TEST_F(DatabaseServer, LogRecordsAreCutToTheirFields) {
    Server().LogEvent(TLogEntry{lcWarning, leConfiguration, std::string(300, 't'), 44300,
                                std::string(70, '1'), true, std::string(40, 'u'), 1310, 9, 3});
    // The test reads the records directly here, so it takes the section itself.
    std::lock_guard lock(log.section);
    const TDataLogRecord& r = log.records.back();
    EXPECT_EQ(r[8], lcWarning);
    EXPECT_EQ(r[9], leConfiguration);
    EXPECT_EQ(r[10], 255);
    // The text starts at 11 and has room for 255 characters, so the next field begins at 11 + 255
    // = 266.
    EXPECT_EQ(GetLE<int64_t>(r.data() + 266), 44300);
    EXPECT_EQ(r[282], 60);
    // The 60 characters kept of the 70 fill bytes 283 to 342, right up to this one.
    EXPECT_EQ(r[343], 1);
    EXPECT_EQ(r[344], 30);
    EXPECT_EQ(GetLE<uint16_t>(r.data() + 375), 1310);
    // The request's name is cut to 30 characters too, which leaves off its end. It fills bytes 378
    // to 407, and the next number follows at 408.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 378), r[377]),
              "REQUEST_READABSOLUTERECORDBLOC");
    EXPECT_EQ(GetLE<int32_t>(r.data() + 408), 9);
    EXPECT_EQ(GetLE<int32_t>(r.data() + 412), 3);
}

TEST_F(DatabaseServer, StartingAndStoppingTwiceActsOnce) {
    // The start in SetUp is in the log already, so the number is remembered and must not grow.
    const size_t starts = log.Count("Starting server on address 127.0.0.1 and port 0");
    server.StartMainServer();
    EXPECT_EQ(log.Count("Starting server on address 127.0.0.1 and port 0"), starts);
    EXPECT_GE(server.GetServerUpTime(), 0);
    server.StopMainServer();
    server.StopMainServer();
    EXPECT_EQ(log.Count("Stopping server on address 127.0.0.1 and port 0"), 1u);
    // The up time is -1 while the server is stopped, which tells it apart from one started less
    // than a second ago.
    EXPECT_EQ(server.GetServerUpTime(), -1);
}

TEST_F(DatabaseServer, ResetWithClientsConnectedEndsEverySession) {
    auto a = LoggedIn("ana", "senha");
    RawClient b(client, Port());
    ASSERT_EQ(b.Connect(), 0);
    // One client is logged in and the other only connected; Reset has to end both kinds of session
    // and close their connections.
    server.Reset();
    EXPECT_TRUE(a->ClosedByServer());
    EXPECT_TRUE(b.ClosedByServer());
    EXPECT_EQ(server.DataSessionCount(), 0u);
}

// The same fixture with a server that refuses plain connections. SetUp asks the virtual while it
// fills in the settings.
class EncryptedDatabaseServer : public DatabaseServer {
  protected:
    bool EncryptedOnly() const override { return true; }
};

TEST_F(EncryptedDatabaseServer, OnlyEncipheredClientsAreServed) {
    RawClient plain(client, Port());
    EXPECT_EQ(plain.Connect(kWireEngineVersion, false), 11277);
    EXPECT_TRUE(plain.ClosedByServer());
    auto enciphered = LoggedIn("ana", "senha", true);
    EXPECT_EQ(enciphered->Result(1090), 0);

    // The connect still succeeds with a different key; the login is the first step at which the
    // difference shows.
    RawClient strangers(client, Port(), "outra senha");
    ASSERT_EQ(strangers.Connect(kWireEngineVersion, true), 0);
    EXPECT_NE(strangers.Login("ana", "senha"), 0) << "another key cannot log in";
}

} // namespace
} // namespace velqor
