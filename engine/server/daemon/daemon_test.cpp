// velqor-server: its settings file, its log file, and the program itself,
// started as a child process on 127.0.0.1 with free ports.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/daemon/daemon_log.h"
#include "engine/server/daemon/daemon_settings.h"
#include "engine/server/daemon/server_folder_lock.h"
#include "engine/server/daemon/test_server_process.h"
#include "engine/server/database_server.h"
#include "engine/server/test_raw_client.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

// Parsing the empty text must give the defaults, so the settings text needs no key at all. The
// second half feeds bad texts one at a time and checks the number carried in the exception's Line
// field, since that number is what the user gets to find the mistake.
TEST(DaemonSettings, LinesSetTheirKeysAndABadLineIsNamedByItsNumber) {
    const TDaemonSettings defaults = ParseDaemonSettings("");
    EXPECT_EQ(defaults.Server.ServerMainAddress, "") << "all addresses";
    EXPECT_EQ(defaults.Server.ServerMainPort, 12005);
    EXPECT_EQ(defaults.Server.ServerAdminAddress, "127.0.0.1");
    EXPECT_EQ(defaults.Server.ServerAdminPort, 12006);

    // One text covers the forms a line may take: a comment, a blank line, leading spaces, '=' with
    // and without spaces around it, and a line ending in "\r\n". The carriage return must be
    // dropped, or the value would be "yes\r" and not a valid yes. In "a b.log" the inner space
    // belongs to the value.
    const TDaemonSettings read =
        ParseDaemonSettings("# comment\n\n  ServerMainPort = 0\nServerName=FROTA\nServerEncryptedOnly = "
                            "yes\r\nLogFile = a b.log\n");
    EXPECT_EQ(read.Server.ServerMainPort, 0);
    EXPECT_EQ(read.Server.ServerName, "FROTA");
    EXPECT_TRUE(read.Server.ServerEncryptedOnly);
    EXPECT_EQ(read.LogFile, "a b.log");

    struct Bad {
        const char* text;
        int line;
    };
    const Bad bad[] = {
        {"ServerName = A\nServerMainPort\n", 2}, {"\n\nServerMainPort = 70000\n", 3},
        {"ServerMainPort = 12x\n", 1},           {"ServerEncryptedOnly = talvez\n", 1},
        {"# ok\nServerMainPorto = 1\n", 2},      {"ServerAdminPort = -1\n", 1},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        try {
            ParseDaemonSettings(b.text);
            // Reached only when the parser returned normally. An exception of another type is not
            // caught here, so it fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const TDaemonSettingsError& e) {
            EXPECT_EQ(e.Line, b.line);
        }
    }
}

// The path of the sample comes from the build. Should the file not open, the text stays empty and
// the main address keeps its default, which is empty and means all addresses, so the first check
// fails rather than passing on a missing file.
TEST(DaemonSettings, TheSampleFileBindsTheMainPortToThisComputer) {
    std::ifstream file(VELQOR_SERVER_SAMPLE_SETTINGS);
    std::stringstream text;
    text << file.rdbuf();
    const TDaemonSettings sample = ParseDaemonSettings(text.str());
    EXPECT_EQ(sample.Server.ServerMainAddress, "127.0.0.1");
    EXPECT_EQ(sample.Server.ServerAdminAddress, "127.0.0.1");
}

TEST(DaemonLog, RecordsAreNumberedFromOneAndATornTailIsDropped) {
    testing::TempFolder folder;
    const std::string name = folder / "server.log";
    {
        // The inner scope closes this log before the test adds bytes to the file behind its back.
        TDaemonLog log(name);
        for (uint8_t i = 1; i <= 3; ++i) {
            TDataLogRecord record{};
            // Byte 10 of a record holds the length of its text and the text starts at byte 11. The
            // three records thus carry the one-character texts '1', '2' and '3', which later show
            // which record a number leads to.
            record[10] = 1;
            record[11] = static_cast<uint8_t>('0' + i);
            log.Append(record);
        }
    }
    // Four bytes are less than a whole record, as after a write that was cut off. The temporary
    // stream closes at the end of the statement, so the bytes are in the file before the next log
    // opens it.
    std::ofstream(name, std::ios::app) << "torn";
    TDaemonLog log(name);
    TDataLogRecord fourth{};
    fourth[11] = '4';
    log.Append(fourth);
    // The three whole records are counted again from the file and the new one becomes number 4.
    // Had the torn bytes stayed, the fourth record would start four bytes late and byte 11 would
    // not read back as '4'.
    EXPECT_EQ(log.Count(), 4);
    TDataLogRecord record{};
    ASSERT_TRUE(log.Read(1, record));
    EXPECT_EQ(record[11], '1');
    ASSERT_TRUE(log.Read(4, record));
    EXPECT_EQ(record[11], '4');
    // Valid numbers run from 1 to Count(); the numbers just outside that range give false instead
    // of a record.
    EXPECT_FALSE(log.Read(0, record));
    EXPECT_FALSE(log.Read(5, record));
}

TEST(DaemonLog, AReopenThatFailsKeepsWritingToTheFileOpenNow) {
    testing::TempFolder folder;
    std::filesystem::create_directories(folder / "logs");
    TDaemonLog log(folder / "logs/server.log");
    TDataLogRecord record{};
    log.Append(record);
    // Its folder moved away: the name cannot be opened again.
    std::filesystem::rename(folder / "logs", folder / "moved");
    // The open file follows the renamed folder, but the name in the settings now leads nowhere.
    // Reopen must therefore open the new file before it gives up the old one; in the other order a
    // failed rotation would leave the server without a log.
    EXPECT_FALSE(log.Reopen());
    log.Append(record);
    EXPECT_EQ(log.Count(), 2);
    // Both records, the one from before the failed reopen and the one after it, are in the moved
    // file. The next check shows that Reopen did not create the missing folder again.
    EXPECT_EQ(std::filesystem::file_size(folder / "moved/server.log"), 2 * kDataLogRecordSize);
    EXPECT_FALSE(std::filesystem::exists(folder / "logs"));
}

using testing::ServerProcess;

TEST(VelqorServer, StartsServesALoginAndStopsCleanlyOnSigterm) {
    testing::TempFolder folder;
    const std::string settings = folder / "server.conf";
    // Port 0 lets the system pick free ports, so tests can run side by side; the ready line is
    // where the chosen numbers are learned.
    std::ofstream(settings) << "ServerMainAddress = 127.0.0.1\nServerMainPort = 0\nServerAdminPort = 0\n"
                            << "WorkingFolder = " << folder.Path() << "\nLogFile = server.log\n";
    ServerProcess child(VELQOR_SERVER_PROGRAM, settings, folder / "stderr.txt");
    // The program prints this line after both listeners have started, so once it has been read a
    // client can connect without retrying.
    const std::string ready = child.ReadLine(10000);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        ready, match, std::regex(R"(velqor-server ready main=127\.0\.0\.1:(\d+) admin=127\.0\.0\.1:(\d+))")))
        << ready;
    const int32_t mainPort = std::stoi(match[1]);
    EXPECT_GT(mainPort, 0);
    EXPECT_GT(std::stoi(match[2]), 0);

    {
        TDataEngine client;
        client.Initialize(folder / "client.lck");
        testing::RawClient raw(client, mainPort);
        ASSERT_EQ(raw.Connect(), 0);
        EXPECT_EQ(raw.Login("Admin", "QtRovel"), 0);
        auto name = raw.Call(1090);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->Items().UnpackString(64), "DODURI");
        auto memory = raw.Call(60, [](TWireItemWriter& w) {
            w.PackString("Memory");
            w.PackBool(false);
        });
        ASSERT_TRUE(memory);
        EXPECT_EQ(memory->Code, 0);
        // Still connected while the server stops.
        kill(child.pid, SIGTERM);
        // Status 0 means that the program took the signal in its own wait and went through its
        // orderly stop. A process killed by the default action of SIGTERM would have no exit
        // status of its own.
        EXPECT_EQ(child.WaitExit(5000), 0);
        client.Reset();
    }

    std::ifstream errors(folder / "stderr.txt");
    std::stringstream text;
    text << errors.rdbuf();
    EXPECT_NE(text.str().find("warning: the user Admin still has its default password"), std::string::npos);
    EXPECT_NE(text.str().find("Login"), std::string::npos);
    // The size is taken before the log is opened below: opening drops a torn tail, which would
    // hide a record that the server left half written.
    const auto logSize = std::filesystem::file_size(folder / "server.log");
    EXPECT_EQ(logSize % kDataLogRecordSize, 0u);
    TDaemonLog log(folder / "server.log");
    TDataLogRecord first{};
    ASSERT_TRUE(log.Read(1, first));
    // The text is cut out by its length byte, as it has no end mark to rely on. A result of 0 from
    // rfind with start 0 means that the text begins with these words.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(first.data() + 11), first[10]).rfind("Starting admin", 0),
        0u);
}

// The configuration the program starts with: the database Frota with many
// small tables, so that a backup of them takes a while, for Admin.
void PrepareFrota(const testing::TempFolder& folder, int Tables) {
    std::filesystem::create_directories(folder / "dados");
    TDataEngine engine;
    // This engine acts as a server inside the test process, but its listeners are never started;
    // it is used just to build the configuration and the tables. The configuration password is
    // left at its default, so a child whose settings do not name one can read the file.
    engine.SetIsServer(true);
    InstallDataServer(engine);
    TDataServerSettings settings;
    settings.ServerMainAddress = settings.ServerAdminAddress = "127.0.0.1";
    settings.ServerMainPort = settings.ServerAdminPort = 0;
    settings.ServerConfigFileName = folder / "frota";
    engine.Initialize("velqor.lck", settings);
    engine.AddServerDatabase("Frota", "", folder / "dados");
    engine.AddServerDatabaseUser("Frota", "Admin", TConfiguration::GetAdminRights());
    TDataSession* session = engine.StartDataSession();
    TDataDirectory* directory = session->OpenDataDirectory("Frota", folder / "dados", false, false, true);
    TCreateTableParams params;
    params.IndexPageSize = 1024;
    params.BlobBlockSize = 512;
    params.FieldDefinitions = {testing::Field(1, "Placa", dtString, 10, 25)};
    // The names run from Tabela0 to Tabela(Tables - 1), and the backup request further down builds
    // the same names from the same count. Each table is closed as soon as it is made, so none is
    // open when the directory closes.
    for (int i = 0; i < Tables; ++i)
        directory->CloseDataTable(directory->CreateDataTable("Tabela" + std::to_string(i), params, false),
                                  true, false, false, false);
    session->CloseDataDirectory(directory, false);
    engine.CloseDataSession(session);
    // Freeing the server writes the changed configuration. It has to happen before the child
    // starts, because the child reads that file once at startup.
    engine.Reset();
}

TEST(VelqorServer, SigtermDuringABackupExitsCleanlyAndWritesTheConfiguration) {
    testing::TempFolder folder;
    // The number of tables made and the number sent in the backup request must agree. It is high
    // enough to keep the backup busy while the signal is sent.
    constexpr int kTables = 150;
    PrepareFrota(folder, kTables);
    const std::string settings = folder / "server.conf";
    // The name frota is relative and resolves in WorkingFolder, which the program enters first, so
    // it leads to the same file that PrepareFrota wrote under its full path.
    std::ofstream(settings) << "ServerMainAddress = 127.0.0.1\nServerMainPort = 0\nServerAdminPort = 0\n"
                            << "ServerConfigFileName = frota\nWorkingFolder = " << folder.Path()
                            << "\nLogFile = server.log\n";
    ServerProcess child(VELQOR_SERVER_PROGRAM, settings, folder / "stderr.txt");
    const std::string ready = child.ReadLine(10000);
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(ready, match, std::regex(R"(velqor-server ready main=127\.0\.0\.1:(\d+) .*)")))
        << ready;
    {
        TDataEngine client;
        client.Initialize(folder / "client.lck");
        testing::RawClient raw(client, std::stoi(match[1]));
        ASSERT_EQ(raw.Connect(), 0);
        ASSERT_EQ(raw.Login("Admin", "QtRovel"), 0);
        // A change that the configuration file must keep.
        ASSERT_EQ(raw.Result(840,
                             [](TWireItemWriter& w) {
                                 w.PackString("Admin");
                                 w.PackString("NovaSenha");
                             }),
                  0);
        auto opened = raw.Call(60, [](TWireItemWriter& w) {
            w.PackString("Frota");
            w.PackBool(false);
        });
        ASSERT_TRUE(opened);
        ASSERT_EQ(opened->Code, 0);
        const int32_t database = opened->Items().UnpackInt32();
        // Send does not wait for an answer as Call does, so the test can take the first report
        // while the backup is still going on. The handle from the open reply says which database
        // is meant.
        raw.Send(131, [&](TWireItemWriter& w) {
            w.PackInt32(database);
            w.PackString("copia.bkp");
            w.PackString("");
            w.PackByte(0);
            // The list travels as its length followed by that many names.
            w.PackInt32(kTables);
            for (int i = 0; i < kTables; ++i)
                w.PackString("Tabela" + std::to_string(i));
            w.PackBool(true);
            w.PackBool(true);
        });
        // The first report shows the backup running.
        auto report = raw.Receive();
        ASSERT_TRUE(report);
        ASSERT_EQ(report->Code, 11284);
        // The clock is read before the signal goes out, so the measured time covers the whole
        // stop, including whatever the running backup still needs.
        const auto stopAsked = std::chrono::steady_clock::now();
        kill(child.pid, SIGTERM);
        // Under the leak checker a leak would end the program with another status.
        EXPECT_EQ(child.WaitExit(5000), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, std::chrono::seconds(5));
        client.Reset();
    }
    // The child has exited by now, so a temporary file found here would stay for good. Whether the
    // backup itself was finished is left open, as that depends on timing.
    for (const auto& entry : std::filesystem::directory_iterator(folder / "dados"))
        EXPECT_NE(entry.path().extension(), ".tmp") << "no temporary file stays behind";

    // The configuration was written on the way out: the new password holds.
    TDataEngine engine;
    // The file is read back by a fresh engine in this process, set up like the one in
    // PrepareFrota. The child must have ended first, since it writes the file on its way out.
    engine.SetIsServer(true);
    InstallDataServer(engine);
    TDataServerSettings reread;
    reread.ServerMainAddress = reread.ServerAdminAddress = "127.0.0.1";
    reread.ServerMainPort = reread.ServerAdminPort = 0;
    reread.ServerConfigFileName = folder / "frota";
    engine.Initialize("velqor.lck", reread);
    auto& server = static_cast<TDatabaseServer&>(*engine.DataServer());
    // The new password was set over the connection and lived in the child's memory. It is accepted
    // here only if the stop wrote it to the file despite the backup.
    EXPECT_TRUE(server.Config().LoginUser("Admin", "NovaSenha"));
    engine.Reset();
}

TEST(VelqorServer, ABadSettingsLineStopsItWithTheLineNumber) {
    testing::TempFolder folder;
    const std::string settings = folder / "server.conf";
    std::ofstream(settings) << "ServerMainPort = 0\nServerMainAddress 127.0.0.1\n";
    ServerProcess child(VELQOR_SERVER_PROGRAM, settings, folder / "stderr.txt");
    EXPECT_EQ(child.WaitExit(5000), 2);
    std::ifstream errors(folder / "stderr.txt");
    std::stringstream text;
    text << errors.rdbuf();
    EXPECT_NE(text.str().find("line 2"), std::string::npos) << text.str();
}

std::string ReadText(const std::string& FileName) {
    // A file that cannot be opened gives an empty string, not an error, so callers that must tell
    // a missing file from an empty one have to check for it themselves.
    std::ifstream file(FileName, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Settings on 127.0.0.1 with free ports, working in Folder; Extra lines
// after them.
std::string WriteSettings(const testing::TempFolder& Folder, const std::string& Extra = {}) {
    // Extra comes last so that a test can repeat a key: the listener tests set ServerMainPort or
    // an address again and count on the later line winning over the one written here.
    const std::string settings = Folder / "server.conf";
    std::ofstream(settings) << "ServerMainAddress = 127.0.0.1\nServerMainPort = 0\nServerAdminPort = 0\n"
                            << "WorkingFolder = " << Folder.Path() << "\nLogFile = server.log\n"
                            << Extra;
    return settings;
}

// A configuration that cannot be read stops the program before it serves
// anyone: defaults would let Admin in with the published password and lose
// every user and database of the file at the first change.
TEST(VelqorServer, AConfigurationItCannotReadStopsItWithStatus2AndIsLeftAsItIs) {
    struct TCase {
        const char* What;
        std::string Extra;
        std::function<void(const std::string&)> Damage;
        const char* Cause;
    };
    // The first case leaves the file whole and gives the wrong key, the second damages it under
    // the right key, and both are expected to name the configuration password as the cause. The
    // third leaves 5 bytes, too few to be deciphered at all, and has a message of its own.
    const TCase cases[] = {
        {"a wrong password", "ServerConfigPassword = outra senha\n", [](const std::string&) {},
         "configuration password"},
        {"a flipped byte", "",
         [](const std::string& File) {
             std::fstream file(File, std::ios::in | std::ios::out | std::ios::binary);
             file.seekg(20);
             const char byte = static_cast<char>(file.get());
             // Reading the byte moved the position on to 21, so it is set back to overwrite the
             // same byte. A file stream also needs a seek between reading and writing. Flipping
             // one bit with 0x20 changes the byte whatever its value was.
             file.seekp(20);
             file.put(static_cast<char>(byte ^ 0x20));
         },
         "configuration password"},
        {"a file cut short", "", [](const std::string& File) { std::filesystem::resize_file(File, 5); },
         "too short"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        testing::TempFolder folder;
        PrepareFrota(folder, 1);
        const std::string config = folder / "frota.scf";
        c.Damage(config);
        std::filesystem::remove(folder / "frota.scb");
        // Both snapshots are taken after the damage and before the child starts, so any later
        // difference is the server's doing. The .scb file is already gone, and one that the server
        // made would show up as a new entry.
        const std::string before = ReadText(config);
        const auto entries = testing::FolderEntries(folder.Path());

        ServerProcess child(VELQOR_SERVER_PROGRAM,
                            WriteSettings(folder, "ServerConfigFileName = frota\n" + c.Extra),
                            folder / "stderr.txt");
        EXPECT_EQ(child.ReadLine(5000), "") << "no ready line";
        EXPECT_EQ(child.WaitExit(5000), 2);
        const std::string errors = ReadText(folder / "stderr.txt");
        EXPECT_NE(errors.find("cannot read the configuration file '" + config + "': "), std::string::npos)
            << errors;
        EXPECT_NE(errors.find(c.Cause), std::string::npos) << errors;
        TDaemonLog log(folder / "server.log");
        TDataLogRecord last{};
        // Records are numbered from one, so Count() is also the number of the last. The refusal
        // has to be the final word in the log, with nothing written after it while the engine is
        // freed.
        ASSERT_TRUE(log.Read(log.Count(), last));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(last.data() + 11), last[10]),
                  "Server not started: the configuration file cannot be read");
        EXPECT_EQ(ReadText(config), before) << "byte for byte";
        auto after = testing::FolderEntries(folder.Path());
        // These are the files that the test and the refused start may add: the captured stderr,
        // the log, the settings and the folder lock. Anything else new or missing in the folder
        // makes the comparison fail.
        std::erase_if(after, [](const std::string& Name) {
            return Name == "stderr.txt" || Name == "server.log" || Name == "server.conf" ||
                   Name == kServerFolderLockFileName;
        });
        EXPECT_EQ(after, entries);
    }
}

// Two servers on one configuration would each write their changes over
// the other's.
TEST(VelqorServer, ASecondServerOnTheSameFolderIsRefusedNamingTheFirst) {
    testing::TempFolder folder;
    const std::string settings = WriteSettings(folder);
    ServerProcess first(VELQOR_SERVER_PROGRAM, settings, folder / "stderr.txt");
    std::smatch match;
    // The lock on the folder is taken before the ready line is printed. Waiting for that line
    // makes sure that the first server holds it when the second one starts; otherwise either of
    // them could win.
    const std::string ready = first.ReadLine(10000);
    ASSERT_TRUE(std::regex_search(ready, match, std::regex(R"(main=127\.0\.0\.1:(\d+))"))) << ready;

    // Its stderr goes to a file of its own, so the refusal is not mixed with the first server's
    // messages.
    ServerProcess second(VELQOR_SERVER_PROGRAM, settings, folder / "second.txt");
    EXPECT_EQ(second.WaitExit(5000), 2);
    const std::string errors = ReadText(folder / "second.txt");
    EXPECT_NE(errors.find("'" + folder.Path() + "'"), std::string::npos) << errors;
    EXPECT_NE(errors.find("(pid " + std::to_string(first.pid) + ")"), std::string::npos) << errors;

    {
        TDataEngine client;
        client.Initialize(folder / "client.lck");
        testing::RawClient raw(client, std::stoi(match[1]));
        EXPECT_EQ(raw.Connect(), 0) << "the first one serves on";
        client.Reset();
    }
    kill(first.pid, SIGTERM);
    EXPECT_EQ(first.WaitExit(5000), 0);
    // Once the first has gone, the folder is free again.
    ServerProcess third(VELQOR_SERVER_PROGRAM, settings, folder / "third.txt");
    EXPECT_NE(third.ReadLine(10000), "");
    kill(third.pid, SIGTERM);
    EXPECT_EQ(third.WaitExit(5000), 0);
}

// A listener that cannot start says where and why, on stderr and in the log.
TEST(VelqorServer, AListenerThatCannotStartNamesItsAddressAndTheSystemsReason) {
    // This socket takes a port so that the server cannot. SOCK_CLOEXEC keeps the child programs
    // from inheriting it.
    const int busy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(busy, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    // The address was zeroed, so bind asked for port 0 and the system chose one. This call writes
    // the real port back into the address, in network byte order, hence the ntohs below.
    ASSERT_EQ(getsockname(busy, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string busyPort = std::to_string(ntohs(address.sin_port));

    struct TCase {
        std::string Extra;
        std::string Said;
    };
    // The expected reasons are built with strerror, so they match the wording of the system the
    // test runs on. In the last two cases the port is shown as 0, as configured, because no port
    // was ever bound. An address part of 300 is above 255 and is refused as text.
    const TCase cases[] = {
        {"ServerMainPort = " + busyPort + "\n",
         "cannot listen on 127.0.0.1:" + busyPort + ": " + std::strerror(EADDRINUSE)},
        // A documentation address, never one of this computer's.
        {"ServerMainAddress = 192.0.2.1\n",
         "cannot listen on 192.0.2.1:0: " + std::string(std::strerror(EADDRNOTAVAIL))},
        {"ServerAdminAddress = 127.0.0.300\n", "cannot listen on 127.0.0.300:0: not an IPv4 address"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Extra);
        testing::TempFolder folder;
        ServerProcess child(VELQOR_SERVER_PROGRAM, WriteSettings(folder, c.Extra), folder / "stderr.txt");
        // Status 1 and not 2: a port in use or an absent address may be put right by the time of a
        // restart, unlike bad settings.
        EXPECT_EQ(child.WaitExit(5000), 1);
        const std::string errors = ReadText(folder / "stderr.txt");
        EXPECT_NE(errors.find("velqor-server: " + c.Said + "\n"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("Internal error"), std::string::npos) << errors;
    }
    // The port must stay taken until the loop is over, or the first case would find it free and
    // start.
    close(busy);
}

TEST(VelqorServer, HelpAndVersionAnswerAndAnUnknownOptionIsBadUsage) {
    testing::TempFolder folder;
    struct TCase {
        const char* Argument;
        int Exit;
        const char* Out;
        const char* Err;
    };
    // The version is worked out from one number: 44300, for example, gives 44300 / 10000 = 4 and
    // 44300 % 10000 / 100 = 43.
    const TCase cases[] = {
        {"--help", 0, "usage: velqor-server [SETTINGS-FILE]", ""},
        {"--version", 0, "velqor-server 4.43\n", ""},
        {"--verbose", 2, "", "unknown option --verbose"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Argument);
        ServerProcess child(VELQOR_SERVER_PROGRAM, c.Argument, folder / "stderr.txt");
        std::string out;
        // The loop ends at the first empty result, so it would also stop at a blank line in the
        // output. The first wait is longer because the program has yet to start. ReadLine gives
        // lines without their end, which is put back to compare with the expected text.
        for (std::string line = child.ReadLine(5000); !line.empty(); line = child.ReadLine(1000))
            out += line + "\n";
        EXPECT_EQ(child.WaitExit(5000), c.Exit);
        EXPECT_EQ(out.find(c.Out), 0u) << out;
        EXPECT_NE(ReadText(folder / "stderr.txt").find(c.Err), std::string::npos);
    }
    EXPECT_EQ(testing::FolderEntries(folder.Path()), std::vector<std::string>{"stderr.txt"})
        << "nothing made, no settings read";
}

// A log rotation moves the file away and sends SIGHUP: the next records go
// to a new file of the old name, the moved one keeps what it had.
TEST(VelqorServer, SighupOpensTheLogFileAgainAfterARotation) {
    testing::TempFolder folder;
    const std::string settings = folder / "server.conf";
    std::ofstream(settings) << "ServerMainAddress = 127.0.0.1\nServerMainPort = 0\nServerAdminPort = 0\n"
                            << "WorkingFolder = " << folder.Path() << "\nLogFile = server.log\n";
    ServerProcess child(VELQOR_SERVER_PROGRAM, settings, folder / "stderr.txt");
    std::smatch match;
    const std::string ready = child.ReadLine(10000);
    ASSERT_TRUE(std::regex_search(ready, match, std::regex(R"(main=127\.0\.0\.1:(\d+))"))) << ready;
    // The server still has the file open, so it goes on writing to it under its new name until the
    // signal arrives. No record is lost between the two steps.
    std::filesystem::rename(folder / "server.log", folder / "server.log.1");
    const auto rotatedSize = std::filesystem::file_size(folder / "server.log.1");
    // The program blocks SIGHUP before it starts its listeners, so a signal sent right after the
    // ready line stays pending until the wait picks it up, and does not end the process.
    kill(child.pid, SIGHUP);
    bool reopened = false;
    // The reopen happens in the other process at a time of its own, so the test looks for the new
    // file up to 200 times, 10 ms apart, about two seconds in all.
    for (int tries = 0; tries < 200 && !reopened; ++tries) {
        reopened = std::filesystem::exists(folder / "server.log");
        if (!reopened) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(reopened);
    {
        TDataEngine client;
        client.Initialize(folder / "client.lck");
        testing::RawClient raw(client, std::stoi(match[1]));
        EXPECT_EQ(raw.Connect(), 0);
        client.Reset();
    }
    kill(child.pid, SIGTERM);
    EXPECT_EQ(child.WaitExit(5000), 0);
    // The connection was made after the reopen, so its records must not have reached the old file.
    EXPECT_EQ(std::filesystem::file_size(folder / "server.log.1"), rotatedSize);
    TDaemonLog fresh(folder / "server.log");
    ASSERT_GT(fresh.Count(), 0);
    TDataLogRecord first{};
    ASSERT_TRUE(fresh.Read(1, first));
    // The new file starts with the client's connection: neither the startup records nor a note
    // about the reopen come before it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data() + 11), first[10]),
              "Connection accepted");
}

} // namespace
} // namespace velqor
