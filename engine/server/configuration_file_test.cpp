/*
 * Checks the configuration's reading and writing against real files in a temporary folder.
 * Configurations opened within a test share the folder, so one opened later reads what an earlier
 * one saved. Contents come either from Fill, whose changes are saved as they are made, or from
 * OlderBody, which lays out the bytes field by field for a given version. Damaged files are judged
 * by three things together: the contents must equal the defaults, the log must tell of it, and the
 * bytes on disk must stay as they were.
 */
#include "engine/server/configuration.h"

#include "engine/server/test_config_file.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/test_file_bytes.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velqor {
namespace {

using testing::ConfigFileBytes;
using testing::FileBytes;
using testing::PutFileBytes;
using testing::TLogRecorder;

// The log is shared by the configurations that Open makes, so entries add up across them; tests
// that count entries over several rounds clear it first.
class ConfigurationFile : public ::testing::Test {
  protected:
    // Without a folder the file names would point elsewhere, so the fatal assertion keeps the test
    // body from running.
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }

    // The name and password are set before reading because ReadFromFile uses both. A missing file
    // gives a configuration with the defaults, so the first Open of a test needs no preparation.
    std::unique_ptr<TConfiguration> Open(const std::string& Password = kDefaultConfigPassword) {
        auto config = std::make_unique<TConfiguration>(hooks, &log);
        config->SetFileName(FileName());
        config->SetPassword(Password);
        config->ReadFromFile();
        return config;
    }
    std::string FileName() const { return folder / "doduri.scf"; }

    // What a configuration holds with nothing but the defaults.
    TConfiguration::TContents Defaults() {
        // Reads no file and logs nowhere, so the result does not depend on what a test has put in
        // the folder.
        TConfiguration config(hooks, nullptr);
        config.SetDefault();
        return config.Contents();
    }

    // Files of the folder whose names start with Prefix.
    std::vector<std::string> FilesStartingWith(const std::string& Prefix) const {
        std::vector<std::string> names;
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // test for the prefix.
        for (const std::string& name : testing::FolderEntries(folder.Path()))
            if (name.rfind(Prefix, 0) == 0) names.push_back(name);
        return names;
    }

    testing::TempFolder folder;
    TEngineHooks hooks;
    TLogRecorder log;
};

// Derives the fields from Seed so that events differ and a mixed-up field shows. Seed 2 gives
// start date 46002, start time 0.252, day flags 0, 2, 4 and 6, day of month 14, day of week 3, and
// all months but those at 1, 4, 7 and 10.
TConfiguration::TEventFields EventOf(uint8_t RunType, uint16_t Interval, int Seed) {
    TConfiguration::TEventFields fields;
    fields.Description = "Event " + std::to_string(Seed);
    fields.RunType = RunType;
    fields.StartDate = 46000 + Seed;
    fields.EndDate = 46400.0 + Seed;
    fields.StartTime = 0.25 + Seed / 1000.0;
    fields.EndTime = 0.75;
    fields.Interval = Interval;
    for (size_t d = 0; d < fields.Days.size(); ++d)
        fields.Days[d] = (d + static_cast<size_t>(Seed)) % 2 == 0;
    fields.DayOfMonth = static_cast<uint8_t>(Seed * 7 % 37);
    fields.DayOfWeek = static_cast<uint8_t>(1 + Seed % 7);
    for (size_t m = 0; m < fields.Months.size(); ++m)
        fields.Months[m] = (m + static_cast<size_t>(Seed)) % 3 != 0;
    return fields;
}

// Everything a configuration holds, put in through its operations.
void Fill(TConfiguration& Config, const std::string& DataFolder) {
    // The assertions below are fatal only to this function: after a failure Fill returns and the
    // calling test goes on. They also require that it return void.
    TConfiguration::TServerFields server;
    server.DenyNewLogins = true;
    server.MaxConnect = 17;
    server.ConnectTimeout = 600;
    server.DeadInterval = 45;
    server.DeadExpires = 999;
    server.MaxDead = 3;
    server.DeadRelease = 7;
    // The largest value a 16-bit word holds; the other settings all differ from one another, so
    // two swapped fields cannot pass unseen.
    server.MaxLockWait = 65535;
    server.TempDirectory = DataFolder + "/temp";
    server.AuthAddresses = {"192.168.*", "10.0.0.1"};
    server.BlockAddresses = {"192.168.1.*"};
    Config.ModifyServer(server);
    // The users cover both ends of the connection limit, 1 and 65535, as well as an empty
    // password, an empty description, a quote and a letter outside ASCII.
    ASSERT_TRUE(Config.AddUser("ana", "Secret", "Ana's account", false, 100));
    ASSERT_TRUE(Config.AddUser("Bruno", "x", "", true, 1));
    ASSERT_TRUE(Config.AddUser("carla", "", "Sem máximo", false, 65535));
    bool directoryError = true;
    ASSERT_TRUE(Config.AddDatabase("Frota", "A frota", DataFolder + "/frota", directoryError));
    ASSERT_TRUE(Config.AddDatabase("Vazio", "", "", directoryError));
    // Patterns and plain names are stored alike as user names. The rights run from 0, given to a
    // procedure's user below, to 0x7FF with eleven bits set.
    ASSERT_TRUE(Config.AddDatabaseUser("Frota", "*", 1));
    ASSERT_TRUE(Config.AddDatabaseUser("Frota", "ana", 0x7FF));
    ASSERT_TRUE(Config.AddDatabaseUser("Frota", "b*", 5));
    ASSERT_TRUE(Config.AddProcedure("Recalcular", "Recalcula os totais"));
    ASSERT_TRUE(Config.AddProcedure("Limpar", ""));
    ASSERT_TRUE(Config.AddProcedureUser("Recalcular", "*", 1));
    ASSERT_TRUE(Config.AddProcedureUser("Recalcular", "carla", 0));
    // Indexed by run type, so it needs an entry for each value from ertOnce to ertMinutes. Run
    // type 4 gets 0xABCD, whose two bytes differ, so writing them in the wrong order would show.
    const uint16_t intervals[] = {0, 1, 2, 300, 0xABCD, 65535};
    for (uint8_t runType = ertOnce; runType <= ertMinutes; ++runType)
        ASSERT_TRUE(Config.AddEvent("Evento " + std::to_string(runType),
                                    EventOf(runType, intervals[runType], runType)));
    ASSERT_TRUE(Config.ModifyEventInProgress("Evento 2", true));
    ASSERT_TRUE(Config.ModifyEventLastRun("Evento 2"));
}

TEST_F(ConfigurationFile, EverythingWrittenIsReadBackTheSame) {
    auto config = Open();
    Fill(*config, folder.Path());
    // Not dirty means that the last change of Fill has already reached the file; nothing is saved
    // explicitly here.
    EXPECT_FALSE(config->IsDirty());
    const TConfiguration::TContents written = config->Contents();
    ASSERT_EQ(written.Events.size(), 6u);
    // A last run of 0 would compare equal even if the field were never written, so it must be set
    // for the comparison below to mean anything.
    EXPECT_NE(written.Events.at("Evento 2").FLastRun, 0);

    // A second configuration with nothing in common with the first but the file, so equal contents
    // must have come through it.
    auto again = Open();
    EXPECT_EQ(again->Contents(), written);
    EXPECT_EQ(again->Contents().Events.at("Evento 4").FInterval, 0xABCD);
    EXPECT_EQ(again->Contents().Users.at("Bruno").FMaxConnections, 1);
    // The text after << is evaluated only when the expectation fails, so Texts()[0] is not reached
    // on an empty log.
    EXPECT_TRUE(log.Entries().empty()) << log.Texts()[0];

    // Written in its own version, with the interval's high word copying the
    // first two day flags.
    const std::vector<uint8_t> bytes = FileBytes(FileName());
    ASSERT_GE(bytes.size(), 8u);
    // Joins the two lowest version bytes: 0x0C and 0xAD give 0xAD0C, or 44300.
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 44300);
}

// A body as an older server wrote it, with the parts each version carries.
std::vector<uint8_t> OlderBody(int64_t Version) {
    // The fields follow the order in which ReadBody takes them; one out of place would shift
    // everything after it.
    TConfigWriter w;
    // One authorized address, "*", then a zero count for the blocked ones.
    w.WriteInt32(1);
    w.WriteString("*");
    w.WriteInt32(0);
    w.WriteBool(false);
    // In order: most connections, timeout, dead session interval, dead session expiry and most
    // dead sessions.
    for (const uint16_t value : {100, 300, 30, 43200, 64})
        w.WriteWord(value);
    w.WriteString("/tmp/velqor");
    w.WriteInt32(2);
    for (const char* name : {"Admin", "joao"}) {
        w.WriteString(name);
        w.WriteString(std::string(name) == "Admin" ? "Server Administrator" : "");
        w.WriteString("pw");
        w.WriteString("desc");
        w.WriteBool(std::string(name) == "Admin");
        // Earlier versions lack this word, and their users must come back with 100 and not with 7.
        if (Version >= kConfigUserMaxConnections) w.WriteWord(7);
    }
    w.WriteInt32(1);
    w.WriteString("Frota");
    if (Version >= kConfigDatabaseDescription) w.WriteString("A frota");
    w.WriteString("/dados/frota");
    w.WriteInt32(1);
    w.WriteString("joao");
    w.WriteInt32(3);
    // The whole section is absent before this version, its count included, just as ReadBody
    // expects.
    if (Version >= kConfigProcedures) {
        w.WriteInt32(1);
        w.WriteString("Somar");
        if (Version >= kConfigProcedureDescription) w.WriteString("Soma");
        w.WriteInt32(1);
        w.WriteString("*");
        w.WriteInt32(1);
    }
    w.WriteInt32(1);
    w.WriteString("Noite");
    w.WriteString("");
    w.WriteByte(ertDaily);
    for (const double value : {46000.0, 46500.0, 0.1, 0.2})
        w.WriteDouble(value);
    w.WriteInt32(0x00010002); // interval 2, Sunday 0, Monday 1
    for (int d = 0; d < 7; ++d)
        w.WriteBool(d == 1);
    w.WriteByte(0);
    w.WriteByte(2);
    for (int m = 0; m < 12; ++m)
        w.WriteBool(true);
    w.WriteDouble(46001.5);
    // The body ends with the events, without lock settings or session bounds, so for these
    // ReadBody keeps the defaults.
    return w.Bytes();
}

// Files of older versions read with what their version lacks taken as
// empty or 100, and are written back in the current version.
TEST_F(ConfigurationFile, OlderVersionsAreReadAndWrittenBackAsTheCurrentOne) {
    struct TCase {
        int64_t Version;
        bool Procedures;
        uint16_t MaxConnections;
    };
    // 40800 carries procedures but no connection limit for users, so it expects one procedure and
    // 100; from 40900 on the limit is there and the written 7 must come back.
    for (const TCase& c : {TCase{40000, false, 100}, TCase{40400, false, 100}, TCase{40800, true, 100},
                           TCase{40900, true, 7}, TCase{42200, true, 7}, TCase{44300, true, 7}}) {
        SCOPED_TRACE(c.Version);
        // Takes away the copy left by the round before, so that the one compared below was made in
        // this round.
        std::filesystem::remove(folder / "doduri.scb");
        PutFileBytes(FileName(), ConfigFileBytes(hooks, c.Version, OlderBody(c.Version)));
        auto config = Open();
        ASSERT_TRUE(log.Entries().empty()) << log.Texts()[0];
        TConfiguration::TContents contents = config->Contents();
        EXPECT_EQ(contents.Procedures.size(), c.Procedures ? 1u : 0u);
        ASSERT_EQ(contents.Users.size(), 2u);
        // Stored as "joao" and found as "JOAO", as names are looked up without regard to letter
        // case; "frota" for "Frota" below checks the same for databases.
        EXPECT_EQ(contents.Users.at("JOAO").FMaxConnections, c.MaxConnections);
        EXPECT_EQ(contents.Databases.at("frota").FDescription,
                  c.Version >= kConfigDatabaseDescription ? "A frota" : "");
        EXPECT_EQ(contents.Databases.at("frota").FAuthorizedUsers.at("joao").FRights, 3);
        // The body holds 0x00010002 here; only its low word is the interval.
        EXPECT_EQ(contents.Events.at("Noite").FInterval, 2);
        EXPECT_EQ(contents.Events.at("Noite").FLastRun, 46001.5);

        // Any change makes the configuration write itself, which moves the older file, unchanged,
        // to the previous copy and puts one of the current version in its place.
        ASSERT_TRUE(config->ModifyUserPassword("joao", "new"));
        EXPECT_EQ(FileBytes(folder / "doduri.scb"), ConfigFileBytes(hooks, c.Version, OlderBody(c.Version)));
        const std::vector<uint8_t> rewritten = FileBytes(FileName());
        EXPECT_EQ(rewritten[0] | (rewritten[1] << 8), 44300);
        // The expected contents were taken before the change and get the same change by hand, so
        // the last comparison shows that the rewrite altered nothing else.
        contents.Users.at("joao").FPassword = "new";
        EXPECT_EQ(Open()->Contents(), contents);
    }
}

// A file that cannot be read gives the log line and exactly the defaults,
// and no write that follows replaces it.
TEST_F(ConfigurationFile, AnUnreadableFileGivesTheDefaultsAndIsNeverWrittenOver) {
    const std::vector<uint8_t> good = [&] {
        auto config = Open();
        Fill(*config, folder.Path());
        return FileBytes(FileName());
    }();
    std::filesystem::remove(folder / "doduri.scb");

    struct TCase {
        std::string Name;
        std::vector<uint8_t> Bytes;
        std::string Password = kDefaultConfigPassword;
    };
    std::vector<TCase> cases;
    // 0 and 5 fall short of the version's eight bytes, 8 leaves an empty body, and the longer cuts
    // end inside the enciphered body.
    for (const size_t size :
         {size_t(0), size_t(5), size_t(8), size_t(9), size_t(16), good.size() / 2, good.size() - 1})
        cases.push_back({"cut at " + std::to_string(size), {good.begin(), good.begin() + long(size)}});
    {
        std::vector<uint8_t> flipped = good;
        // Changes a single bit, well past the version, so the damage lies in the enciphered body.
        flipped[good.size() / 2] ^= 0x20;
        cases.push_back({"flipped byte", flipped});
    }
    cases.push_back({"wrong password", good, "outra senha"});
    // BuildFile refuses a body of this size, so the file is put together directly; the limit on
    // inflating has to catch it.
    cases.push_back({"body past the limit",
                     ConfigFileBytes(hooks, 44300, std::vector<uint8_t>(kMaxConfigBodyBytes + 1))});
    {
        TConfigWriter body;
        // Claims 2147483647 addresses with a single text behind it. The count must be refused
        // against the bytes left before the loop starts.
        body.WriteInt32(0x7FFFFFFF);
        body.WriteString("*");
        cases.push_back({"huge count", ConfigFileBytes(hooks, 44300, body.Bytes())});
    }
    {
        std::vector<uint8_t> old = good;
        old[0] = 0x00;
        old[1] = 0x9C; // 39936, before 4.00
        cases.push_back({"older than 4.00", old});
    }
    // The body itself is one the current version reads, so the version number alone must get the
    // file refused.
    cases.push_back({"newer than 4.43", ConfigFileBytes(hooks, 44400, OlderBody(44300))});
    // The body is complete up to the events; the extra byte is taken for the start of the lock
    // settings, which it is too short to hold.
    cases.push_back({"bytes after the body", [&] {
                         std::vector<uint8_t> body = OlderBody(44300);
                         body.push_back(0);
                         return ConfigFileBytes(hooks, 44300, body);
                     }()});

    const TConfiguration::TContents defaults = Defaults();
    int round = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a folder of its own, so the listing further down shows only what this
        // case left there.
        const std::string sub = folder / std::to_string(round++);
        std::filesystem::create_directory(sub);
        PutFileBytes(sub + "/doduri.scf", c.Bytes);
        log.Clear();
        TConfiguration config(hooks, &log);
        config.SetFileName(sub + "/doduri.scf");
        config.SetPassword(c.Password);
        config.ReadFromFile();
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].Text, kConfigCorruptedText);
        EXPECT_EQ(log.Entries()[0].Category, lcError);
        EXPECT_EQ(log.Entries()[0].EventType, leConfiguration);
        EXPECT_EQ(config.Contents(), defaults);
        // The defaults must be in working order and not merely equal: the administrator can still
        // log in after a damaged file.
        EXPECT_TRUE(config.LoginUser("Admin", "QtRovel"));
        EXPECT_FALSE(config.IsDirty());
        EXPECT_EQ(FileBytes(sub + "/doduri.scf"), c.Bytes) << "reading leaves the file alone";

        EXPECT_FALSE(config.ReadError().empty());

        // Changes stay in memory; the file, byte for byte, is the
        // administrator's to mend, and nothing is made beside it.
        ASSERT_TRUE(config.AddUser("first", "", "", false, 1));
        EXPECT_TRUE(config.IsDirty());
        EXPECT_FALSE(config.WriteToFile());
        EXPECT_EQ(FileBytes(sub + "/doduri.scf"), c.Bytes);
        EXPECT_EQ(testing::FolderEntries(sub), std::vector<std::string>{"doduri.scf"});
        // One entry from reading, one from the save that AddUser set off and one from the explicit
        // WriteToFile.
        ASSERT_EQ(log.Entries().size(), 3u);
        EXPECT_EQ(log.Entries()[2].Text.rfind("Server could not save configuration file to disk - ", 0), 0u);
    }
}

// The causes a refused file is reported with, and the good file read again
// with the right password after a wrong one.
TEST_F(ConfigurationFile, AnUnreadableFileNamesItsCause) {
    const std::vector<uint8_t> good = [&] {
        auto config = Open();
        Fill(*config, folder.Path());
        return FileBytes(FileName());
    }();
    // A wrong key shows only when inflating fails, and ReadFromFile turns that failure into the
    // message naming the password.
    EXPECT_NE(Open("outra senha")->ReadError().find("configuration password"), std::string::npos);
    EXPECT_EQ(FileBytes(FileName()), good);
    EXPECT_EQ(Open()->ReadError(), "");
    // Four bytes cannot hold the version, so the file is refused before it is looked at any
    // further.
    PutFileBytes(FileName(), {good.begin(), good.begin() + 4});
    EXPECT_NE(Open()->ReadError().find("too short"), std::string::npos);
    std::filesystem::remove(FileName());
    auto none = Open();
    EXPECT_EQ(none->ReadError(), "") << "no file is not a damaged file";
    // With no read error standing in the way, the first change creates the file.
    ASSERT_TRUE(none->AddUser("first", "", "", false, 1));
    EXPECT_TRUE(std::filesystem::exists(FileName()));
}

// The file holds every user's password: whatever the process's umask, and
// whatever mode an older file had, only the server's user reads it or its
// previous copy.
TEST_F(ConfigurationFile, TheFileAndItsPreviousCopyAreReadableByTheOwnerAlone) {
    // Under this mask a file created in the usual way would be readable by everyone. The mask
    // belongs to the whole process, so the old one is kept and put back.
    const mode_t saved = umask(022);
    auto config = Open();
    ASSERT_TRUE(config->AddUser("first", "", "", false, 1));
    // Widens the current file on purpose: the next write copies its bytes to the previous copy,
    // which must not take over its mode.
    std::filesystem::permissions(FileName(), std::filesystem::perms(0644));
    ASSERT_TRUE(config->AddUser("second", "", "", false, 1));
    umask(saved);
    for (const std::string& name : {FileName(), folder / "doduri.scb"})
        EXPECT_EQ(std::filesystem::status(name).permissions(), std::filesystem::perms(0600)) << name;
}

// Cut anywhere, the file is refused whole: no part of what was read stays.
TEST_F(ConfigurationFile, AFileCutAtAnyByteGivesExactlyTheDefaults) {
    auto config = Open();
    Fill(*config, folder.Path());
    const std::vector<uint8_t> good = FileBytes(FileName());
    const TConfiguration::TContents defaults = Defaults();
    // One configuration reads each cut in turn, so anything left over from the round before would
    // show as well.
    TConfiguration reader(hooks, &log);
    reader.SetFileName(FileName());
    // Stops one byte short of the full length, since the whole file would be read without error.
    for (size_t size = 0; size < good.size(); ++size) {
        PutFileBytes(FileName(), {good.begin(), good.begin() + long(size)});
        log.Clear();
        reader.ReadFromFile();
        // Fatal, so the test ends at the first cut that goes wrong, and the message gives its
        // size.
        ASSERT_EQ(log.Texts(), std::vector<std::string>{kConfigCorruptedText}) << "cut at " << size;
        ASSERT_EQ(reader.Contents(), defaults) << "cut at " << size;
    }
}

TEST_F(ConfigurationFile, EachWriteKeepsTheFileBeforeItAsThePreviousCopy) {
    auto config = Open();
    EXPECT_TRUE(FilesStartingWith("doduri").empty()) << "the defaults are not written by themselves";
    ASSERT_TRUE(config->AddUser("a", "", "", false, 1));
    // There was no file before the first write, so no previous copy is made.
    EXPECT_EQ(FilesStartingWith("doduri"), std::vector<std::string>{"doduri.scf"});
    const std::vector<uint8_t> first = FileBytes(FileName());
    ASSERT_TRUE(config->AddUser("b", "", "", false, 1));
    EXPECT_EQ(FileBytes(folder / "doduri.scb"), first);
    // The exact list also shows that neither temporary file was left behind.
    EXPECT_EQ(FilesStartingWith("doduri"), (std::vector<std::string>{"doduri.scb", "doduri.scf"}));

    // Deleted while in use: the next change writes it again, with no
    // previous copy to take.
    std::filesystem::remove(FileName());
    std::filesystem::remove(folder / "doduri.scb");
    ASSERT_TRUE(config->AddUser("c", "", "", false, 1));
    EXPECT_EQ(FilesStartingWith("doduri"), std::vector<std::string>{"doduri.scf"});
    // The file was written from memory, so it holds "a" and "b" too, although the file that first
    // held them is gone.
    EXPECT_EQ(Open()->Contents(), config->Contents());
}

TEST_F(ConfigurationFile, AFailedWriteIsLoggedAndTriedAgainAtTheNextChange) {
    TConfiguration config(hooks, &log);
    const std::string missing = folder / "missing";
    config.SetFileName(missing + "/doduri.scf");
    // In a missing folder the file simply does not exist, so reading gives the defaults without a
    // log entry or a read error; only the write fails.
    config.ReadFromFile();
    ASSERT_TRUE(config.AddUser("a", "", "", false, 1)) << "the change holds in memory";
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].Text.rfind("Server could not save configuration file to disk - ", 0), 0u)
        << log.Entries()[0].Text;
    EXPECT_TRUE(config.IsDirty());

    std::filesystem::create_directory(missing);
    // This write carries "a" as well, since the failed one left the configuration dirty with the
    // change in memory.
    ASSERT_TRUE(config.AddUser("b", "", "", false, 1));
    EXPECT_FALSE(config.IsDirty());
    TConfiguration reread(hooks, nullptr);
    reread.SetFileName(missing + "/doduri.scf");
    reread.ReadFromFile();
    EXPECT_EQ(reread.Contents(), config.Contents());
    EXPECT_EQ(testing::FolderEntries(missing), std::vector<std::string>{"doduri.scf"}) << "no temporary left";
}

TEST_F(ConfigurationFile, APasswordDifferingInLetterCaseKeepsTheKey) {
    auto config = Open();
    ASSERT_TRUE(config->AddUser("a", "", "", false, 1));
    auto upper = Open("QUORUMPLANK");
    // The spelling is still the default one, so SetPassword returned early and left the key alone;
    // the file therefore deciphers.
    EXPECT_EQ(upper->Password(), kDefaultConfigPassword);
    EXPECT_EQ(upper->Contents(), config->Contents());
    EXPECT_TRUE(log.Entries().empty());
}

TEST(ConfigurationFileName, TheExtensionIsForcedAndThePreviousCopyNamed) {
    EXPECT_EQ(TConfiguration::ConfigFileName(""), "doduri.scf");
    EXPECT_EQ(TConfiguration::ConfigFileName("server"), "server.scf");
    // The extension is recognised in any letter case and replaced by the lower-case one, while a
    // foreign one such as ".cfg" is kept as part of the name and added to.
    EXPECT_EQ(TConfiguration::ConfigFileName("/etc/server.SCF"), "/etc/server.scf");
    EXPECT_EQ(TConfiguration::ConfigFileName("server.cfg"), "server.cfg.scf");
    EXPECT_EQ(TConfiguration::PreviousCopyName("/etc/server.scf"), "/etc/server.scb");
    EXPECT_EQ(TConfiguration::PreviousCopyName("server.cfg"), "server.cfg.scb");
}

} // namespace
} // namespace velqor
