/*
 * Exercises the server configuration through its own calls, starting from the defaults it holds
 * when its file does not exist. The fixture names a file in a temporary folder and then reads it,
 * so a test begins with the Admin user and no databases of its own. Tests change users, databases,
 * procedures, events and server fields through the add, modify and delete calls, then check the
 * answers of the get and check calls. The last test makes such changes from several threads at
 * once and reads the file into a second configuration to compare it with memory.
 */
#include "engine/server/configuration.h"

#include "engine/server/test_config_file.h"
#include "engine/storage/engine_hooks.h"
#include "engine/support/os_files.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace velqor {
namespace {

using testing::TLogRecorder;

class Configuration : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // folder for its file.
        ASSERT_FALSE(folder.Path().empty());
        config.SetFileName(folder / "doduri.scf");
        config.ReadFromFile();
    }

    // Members are built in this order and destroyed in reverse: the configuration is given the
    // hooks and the address of the recorder, so both must be declared before it.
    testing::TempFolder folder;
    TEngineHooks hooks;
    TLogRecorder log;
    TConfiguration config{hooks, &log};
};

// Silently covers three things checked at the end: the read leaves nothing to save, records no
// entry and does not create the file.
TEST_F(Configuration, WithoutAFileItHoldsTheDefaultsSilently) {
    TConfiguration::TServerFields server;
    config.GetServer(server);
    EXPECT_EQ(server.AuthAddresses, std::vector<std::string>{"*"});
    EXPECT_TRUE(server.BlockAddresses.empty());
    EXPECT_FALSE(server.DenyNewLogins);
    EXPECT_EQ(server.MaxConnect, 100);
    EXPECT_EQ(server.ConnectTimeout, 300);
    EXPECT_EQ(server.DeadInterval, 30);
    EXPECT_EQ(server.DeadExpires, 43200);
    EXPECT_EQ(server.MaxDead, 64);
    EXPECT_EQ(server.TempDirectory, TempDirectoryPath());
    std::vector<std::string> users;
    config.GetUserList(users);
    EXPECT_EQ(users, std::vector<std::string>{"Admin"});
    std::string password, description;
    bool administrator = false;
    uint16_t maxConnections = 0;
    // The lookup ignores case, while the stored name keeps its own: "ADMIN" finds the user that is
    // listed as "Admin".
    ASSERT_TRUE(config.GetUser("ADMIN", password, description, administrator, maxConnections));
    EXPECT_EQ(password, "QtRovel");
    EXPECT_TRUE(administrator);
    EXPECT_EQ(maxConnections, 100);
    EXPECT_EQ(config.Contents().Users.at("Admin").FFullName, "Server Administrator");
    EXPECT_FALSE(config.IsDirty());
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "doduri.scf"));
}

TEST_F(Configuration, AddressesMustMatchAnAuthorisedPatternAndNoBlockedOne) {
    TConfiguration::TServerFields server;
    // ModifyServer takes the complete set of fields, so the test reads the current ones first and
    // changes just the two lists.
    config.GetServer(server);
    server.AuthAddresses = {"192.168.*", "10.0.0.1", "host-*.EXAMPLE"};
    server.BlockAddresses = {"192.168.1.*"};
    config.ModifyServer(server);
    struct TCase {
        const char* Address;
        bool Admitted;
    };
    for (const TCase& c : {TCase{"192.168.0.5", true}, TCase{"192.168.1.5", false}, TCase{"10.0.0.1", true},
                           TCase{"10.0.0.10", false}, TCase{"host-a.example", true}, TCase{"", false}})
        EXPECT_EQ(config.CheckIPAddress(c.Address), c.Admitted) << c.Address;
    server.AuthAddresses.clear();
    config.ModifyServer(server);
    EXPECT_FALSE(config.CheckIPAddress("10.0.0.1")) << "no authorised pattern admits nobody";
}

TEST_F(Configuration, LoginTakesTheNameInAnyCaseAndThePasswordExactly) {
    ASSERT_TRUE(config.AddUser("Maria", "Senha", "", false, 100));
    EXPECT_TRUE(config.LoginUser("maria", "Senha"));
    EXPECT_FALSE(config.LoginUser("maria", "senha"));
    // "mari" is the beginning of a known name with the right password, which shows that names are
    // compared whole.
    EXPECT_FALSE(config.LoginUser("mari", "Senha"));
    EXPECT_FALSE(config.AddUser("MARIA", "x", "", false, 100)) << "names are unique in any case";
}

// CheckUserMaxConnections counts as well as checks: a true answer takes one of the user's
// connections, and DisconnectUser gives one back. A refused call takes nothing. With a maximum of
// 1, the second call is refused and a single disconnect is enough for the next call to pass; had
// the refusal been counted, the count would still be 1.
TEST_F(Configuration, AUserWithOneConnectionLogsInOnceUntilItDisconnects) {
    ASSERT_TRUE(config.AddUser("one", "", "", false, 1));
    EXPECT_TRUE(config.CheckUserMaxConnections("one"));
    EXPECT_FALSE(config.CheckUserMaxConnections("one"));
    config.DisconnectUser("one");
    EXPECT_TRUE(config.CheckUserMaxConnections("ONE"));
    config.DisconnectUser("one");
    // The count is already 0 here. If it fell to -1, both of the next two checks would pass, so
    // the refusal of the second one is what proves the floor.
    config.DisconnectUser("one");
    EXPECT_TRUE(config.CheckUserMaxConnections("one")) << "the count does not go below 0";
    EXPECT_FALSE(config.CheckUserMaxConnections("one"));
    EXPECT_FALSE(config.CheckUserMaxConnections("nobody"));
    // A maximum of 0 means no connection at all, not an unlimited number.
    ASSERT_TRUE(config.AddUser("none", "", "", false, 0));
    EXPECT_FALSE(config.CheckUserMaxConnections("none"));
}

// The first entry in sorted order that matches decides, so "*" (which
// sorts before letters) outranks a user's own entry.
TEST_F(Configuration, RightsComeFromTheFirstMatchingEntry) {
    bool directoryError = false;
    ASSERT_TRUE(config.AddDatabase("Frota", "", "", directoryError));
    ASSERT_TRUE(config.AddUser("bob", "", "", false, 1));
    ASSERT_TRUE(config.AddUser("boss", "", "", true, 1));
    // Rights are a sum of bits, and 1 is the one that reading needs. 6 is 4 + 2, so bob holds
    // rights on the database and CheckForDatabase still refuses him.
    ASSERT_TRUE(config.AddDatabaseUser("Frota", "bob", 6));
    EXPECT_EQ(config.GetDatabaseRights("bob", "Frota"), 6);
    EXPECT_EQ(config.GetDatabaseRights("ana", "Frota"), 0);
    std::string path;
    EXPECT_FALSE(config.CheckForDatabase("bob", "Frota", path)) << "rights without Read";

    // The entries are not combined: bob now matches "b*" with 3 and "bob" with 6, and gets 3, not
    // the union 7.
    ASSERT_TRUE(config.AddDatabaseUser("Frota", "b*", 3));
    EXPECT_EQ(config.GetDatabaseRights("bob", "Frota"), 3) << "\"b*\" sorts before \"bob\"";
    ASSERT_TRUE(config.AddDatabaseUser("Frota", "*", 1));
    EXPECT_EQ(config.GetDatabaseRights("BOB", "frota"), 1);
    EXPECT_EQ(config.GetDatabaseRights("ana", "Frota"), 1);
    EXPECT_EQ(config.GetDatabaseRights("boss", "Frota"), kAllDatabaseRights) << "an administrator has all";
    // An administrator's rights are answered without looking for the database, so even an unknown
    // name gives all of them. Full rights are therefore no proof that a database exists.
    EXPECT_EQ(config.GetDatabaseRights("boss", "Nowhere"), kAllDatabaseRights);
    EXPECT_EQ(config.GetDatabaseRights("bob", "Nowhere"), 0);
    EXPECT_FALSE(config.AddDatabaseUser("Frota", "B*", 7)) << "entries are unique in any case";

    std::vector<std::string> names;
    ASSERT_TRUE(config.GetDatabaseUserList("FROTA", names));
    EXPECT_EQ(names, (std::vector<std::string>{"*", "b*", "bob"}));
    EXPECT_FALSE(config.GetDatabaseUserList("Nowhere", names));
}

// The names are chosen so that order matters: sorting by bytes would put the capitals first and
// give Beta, Gama, alfa, while the lists ignore case and start with alfa.
TEST_F(Configuration, DatabaseListsLeaveOutWhatTheUserCannotRead) {
    bool directoryError = false;
    for (const char* name : {"Beta", "alfa", "Gama"})
        ASSERT_TRUE(config.AddDatabase(name, "", "", directoryError));
    ASSERT_TRUE(config.AddUser("u", "", "", false, 1));
    ASSERT_TRUE(config.AddDatabaseUser("Beta", "u", 1));
    // The right 2 lacks the bit for reading, so Gama stays out of the readable list just like
    // alfa, where the user has no entry.
    ASSERT_TRUE(config.AddDatabaseUser("Gama", "u", 2));
    std::vector<std::string> all, readable, admin;
    // With the flag false the user's rights play no part, and the full list comes back. With it
    // true the list is filtered, which changes nothing for an administrator.
    config.GetDatabaseList("u", false, all);
    config.GetDatabaseList("u", true, readable);
    config.GetDatabaseList("Admin", true, admin);
    EXPECT_EQ(all, (std::vector<std::string>{"alfa", "Beta", "Gama"}));
    EXPECT_EQ(readable, std::vector<std::string>{"Beta"});
    EXPECT_EQ(admin, all);

    ASSERT_TRUE(config.AddProcedure("P1", ""));
    ASSERT_TRUE(config.AddProcedure("P2", ""));
    ASSERT_TRUE(config.AddProcedureUser("P2", "*", 1));
    std::vector<std::string> procedures;
    config.GetProcedureList("u", true, procedures);
    EXPECT_EQ(procedures, std::vector<std::string>{"P2"});
    EXPECT_TRUE(config.CheckForProcedure("u", "p2"));
    EXPECT_FALSE(config.CheckForProcedure("u", "P1"));
    EXPECT_TRUE(config.CheckForProcedure("Admin", "P1"));
    // Unlike GetDatabaseRights, this check also needs the procedure to exist, so an administrator
    // gets false for an unknown name.
    EXPECT_FALSE(config.CheckForProcedure("Admin", "P3"));
}

// AddDatabase can fail for two reasons, and directoryError tells them apart: true when the folder
// could not be made, false when the name is already taken.
TEST_F(Configuration, DatabaseFoldersAreCreatedOrRefused) {
    bool directoryError = false;
    // None of the three levels exists yet, so the missing parents have to be created along with
    // the last folder.
    const std::string made = folder / "a/b/c";
    ASSERT_TRUE(config.AddDatabase("Made", "", made, directoryError));
    EXPECT_FALSE(directoryError);
    EXPECT_TRUE(std::filesystem::is_directory(made));

    // A plain file standing where a parent folder is needed makes creation fail whatever
    // permissions the test runs with.
    const std::string file = folder / "file";
    testing::PutFileBytes(file, {1});
    EXPECT_FALSE(config.AddDatabase("Blocked", "", file + "/sub", directoryError));
    EXPECT_TRUE(directoryError);
    EXPECT_FALSE(config.AddDatabase("made", "", made, directoryError)) << "the name exists";
    // The flag was true after the refusal above, so this also shows that a call sets it anew and
    // does not leave an old value behind.
    EXPECT_FALSE(directoryError);
    EXPECT_FALSE(config.ModifyDatabase("Made", "d", file + "/sub", directoryError));
    EXPECT_TRUE(directoryError);
    std::string description, path;
    ASSERT_TRUE(config.GetDatabase("Made", description, path));
    EXPECT_EQ(path, made) << "a refused change leaves the database as it was";

    // Entered with backslashes, kept with slashes; a relative folder is
    // found from the working folder.
    ASSERT_TRUE(config.ModifyDatabase("Made", "d", "rel\\dados", directoryError));
    ASSERT_TRUE(config.GetDatabase("Made", description, path));
    EXPECT_EQ(path, "rel/dados");
    std::string full;
    // GetDatabase returns the path as it is kept, relative here, while CheckForDatabase returns
    // the full path ready for use.
    ASSERT_TRUE(config.CheckForDatabase("Admin", "made", full));
    EXPECT_EQ(full, CurrentDirectoryPath() + "/rel/dados");
    // This folder belongs to the working folder, outside the temporary one, so the test removes it
    // itself.
    std::filesystem::remove_all(CurrentDirectoryPath() + "/rel");
}

TEST_F(Configuration, TheTemporaryFolderIsCreatedOrFallsBackToTheSystemOne) {
    TConfiguration::TServerFields server;
    config.GetServer(server);
    server.TempDirectory = folder / "tmp/private";
    config.ModifyServer(server);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "tmp/private"));

    testing::PutFileBytes(folder / "plain", {1});
    server.TempDirectory = folder / "plain/private";
    config.ModifyServer(server);
    // The fields are read back because the fallback replaces the stored value: the caller's own
    // copy still names the folder that could not be made.
    config.GetServer(server);
    EXPECT_EQ(server.TempDirectory, TempDirectoryPath());
}

// Covers two levels of absence: first the user, database, procedure or event itself is missing,
// then the database and procedure exist but have no entry for the user.
TEST_F(Configuration, ChangesOfWhatDoesNotExistAnswerFalse) {
    std::string text, text2;
    bool flag = false;
    uint16_t word = 0;
    int32_t rights = 0;
    std::vector<std::string> list;
    TConfiguration::TEventFields fields;
    double lastRun = 0;
    EXPECT_FALSE(config.ModifyUser("x", "", "", false, 1));
    EXPECT_FALSE(config.ModifyUserPassword("x", ""));
    EXPECT_FALSE(config.DeleteUser("x"));
    EXPECT_FALSE(config.GetUser("x", text, text2, flag, word));
    EXPECT_FALSE(config.ModifyDatabase("x", "", "", flag));
    EXPECT_FALSE(config.DeleteDatabase("x"));
    EXPECT_FALSE(config.GetDatabase("x", text, text2));
    EXPECT_FALSE(config.AddDatabaseUser("x", "u", 1));
    EXPECT_FALSE(config.ModifyProcedure("x", ""));
    EXPECT_FALSE(config.DeleteProcedure("x"));
    EXPECT_FALSE(config.GetProcedure("x", text));
    EXPECT_FALSE(config.AddProcedureUser("x", "u", 1));
    EXPECT_FALSE(config.GetProcedureUserList("x", list));
    EXPECT_FALSE(config.ModifyEvent("x", fields));
    EXPECT_FALSE(config.DeleteEvent("x"));
    EXPECT_FALSE(config.GetEvent("x", fields, lastRun, flag));
    EXPECT_FALSE(config.ModifyEventInProgress("x", true));
    EXPECT_FALSE(config.ModifyEventLastRun("x"));

    bool directoryError = false;
    ASSERT_TRUE(config.AddDatabase("D", "", "", directoryError));
    ASSERT_TRUE(config.AddProcedure("P", ""));
    EXPECT_FALSE(config.AddProcedure("p", ""));
    EXPECT_FALSE(config.ModifyDatabaseUser("D", "u", 1));
    EXPECT_FALSE(config.DeleteDatabaseUser("D", "u"));
    EXPECT_FALSE(config.GetDatabaseUser("D", "u", rights));
    EXPECT_FALSE(config.ModifyProcedureUser("P", "u", 1));
    EXPECT_FALSE(config.DeleteProcedureUser("P", "u"));
    EXPECT_FALSE(config.GetProcedureUser("P", "u", rights));
    ASSERT_TRUE(config.AddDatabaseUser("D", "u", 9));
    // A change replaces the rights and does not add to them: 9 followed by 5 gives 5, where
    // joining the bits would give 13. The entry is found as "U" although it was added as "u".
    ASSERT_TRUE(config.ModifyDatabaseUser("D", "U", 5));
    ASSERT_TRUE(config.GetDatabaseUser("d", "u", rights));
    EXPECT_EQ(rights, 5);
    ASSERT_TRUE(config.DeleteDatabaseUser("D", "u"));
    EXPECT_FALSE(config.GetDatabaseUser("D", "u", rights));
}

// TEventFields carries neither the last run nor the progress; they are set by calls of their own
// and come back from GetEvent separately. ModifyEvent must therefore replace the fields without
// resetting those two.
TEST_F(Configuration, AnEventKeepsItsLastRunAndProgressThroughAChange) {
    TConfiguration::TEventFields fields;
    fields.RunType = ertWeekly;
    fields.Interval = 2;
    ASSERT_TRUE(config.AddEvent("Semanal", fields));
    EXPECT_FALSE(config.AddEvent("SEMANAL", fields));
    ASSERT_TRUE(config.ModifyEventInProgress("semanal", true));
    EXPECT_FALSE(config.IsDirty()) << "progress lives in memory only";
    ASSERT_TRUE(config.ModifyEventLastRun("Semanal"));
    fields.Interval = 3;
    ASSERT_TRUE(config.ModifyEvent("Semanal", fields));
    TConfiguration::TEventFields read;
    double lastRun = 0;
    bool inProgress = false;
    ASSERT_TRUE(config.GetEvent("Semanal", read, lastRun, inProgress));
    EXPECT_EQ(read, fields);
    EXPECT_TRUE(inProgress);
    // The variable starts at 0, so a large value can only have come from the run recorded before
    // ModifyEvent.
    EXPECT_GT(lastRun, 40000) << "the start of the run in progress";
    std::vector<std::string> events;
    config.GetEventList(events);
    EXPECT_EQ(events, std::vector<std::string>{"Semanal"});
}

// The environment can ask for a longer run; without the variable there are 8 rounds. The count
// must be at least 1, because the checks at the end of the test expect what a writer leaves behind
// in its final round.
int ThreadRounds() {
    const char* rounds = std::getenv("VELQOR_CONFIG_THREAD_ROUNDS");
    return rounds != nullptr ? std::atoi(rounds) : 8;
}

// Writers change users and databases while readers ask for rights; the
// file written last holds what memory holds.
TEST_F(Configuration, ChangesFromManyThreadsLeaveTheFileEqualToMemory) {
    const int rounds = ThreadRounds();
    std::atomic<bool> stop{false};
    // Threads only count their failures, and the main thread checks the total after joining them.
    // The counter is atomic because writers and readers both add to it.
    std::atomic<int> failures{0};
    std::vector<std::thread> writers, readers;
    // Each writer has a user and a database of its own, so none of its calls has a reason to fail:
    // any failure comes from threads disturbing each other in the shared configuration.
    for (int w = 0; w < 8; ++w)
        writers.emplace_back([&, w] {
            bool directoryError = false;
            const std::string user = "user" + std::to_string(w);
            const std::string database = "db" + std::to_string(w);
            for (int i = 0; i < rounds; ++i) {
                if (!config.AddUser(user, std::to_string(i), "", false, 5)) ++failures;
                if (!config.AddDatabase(database, "", "", directoryError)) ++failures;
                if (!config.AddDatabaseUser(database, user, i)) ++failures;
                if (!config.ModifyDatabaseUser(database, user, i + 1)) ++failures;
                // The last round skips the deletes. With 8 rounds, i = 0 to 6 add and delete, and
                // i = 7 leaves the user, the database and rights of 7 + 1 = 8.
                if (i + 1 < rounds) {
                    if (!config.DeleteDatabase(database)) ++failures;
                    if (!config.DeleteUser(user)) ++failures;
                }
            }
        });
    for (int r = 0; r < 8; ++r)
        readers.emplace_back([&, r] {
            std::string path;
            while (!stop) {
                const std::string user = "user" + std::to_string(r);
                const int32_t rights = config.GetDatabaseRights(user, "db" + std::to_string(r));
                // 0 is a valid answer, since the user or database may be absent at that moment.
                // Entries hold i or i + 1 with i below rounds, so a value outside 0 to rounds was
                // never written.
                if (rights < 0 || rights > rounds) ++failures;
                // The answers of these calls are ignored because they depend on how far the
                // writers are; the calls are there to overlap with the changes.
                config.LoginUser(user, "0");
                config.CheckIPAddress("127.0.0.1");
                config.CheckForDatabase(user, "db0", path);
            }
        });
    for (std::thread& thread : writers)
        thread.join();
    // Readers are stopped after the writers have been joined, so they keep reading for as long as
    // changes are made. They must end too before the contents are compared.
    stop = true;
    for (std::thread& thread : readers)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(log.Entries().empty());

    // The test never asks for a save, so the second configuration can only find what the changing
    // calls wrote by themselves.
    TConfiguration reread(hooks, nullptr);
    reread.SetFileName(folder / "doduri.scf");
    reread.ReadFromFile();
    EXPECT_EQ(reread.Contents(), config.Contents());
    // Eight users from the writers plus the default Admin make 9.
    EXPECT_EQ(reread.Contents().Users.size(), 9u);
    EXPECT_EQ(reread.GetDatabaseRights("user3", "db3"), rounds);
}

} // namespace
} // namespace velqor
