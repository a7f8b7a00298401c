// velqor-admin as a new user meets it: a fresh velqor-server on 127.0.0.1
// with free ports, the tool run as a program against it.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/server/daemon/test_server_process.h"
#include "engine/server/remote_sessions.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::ServerProcess;

// Runs the tool as a separate process against a freshly started server and judges it by exit
// status, stdout and stderr. SetUp writes the settings, waits for the ready line and keeps the two
// ports it names. The tests then go through Run, or through Admin, which puts the port and
// password file in front of the command. Files pass through one temporary folder shared by the
// server and the tool, and each Run overwrites the input and output files of the one before.
// TearDown stops the server and expects a clean exit.
struct ToolRun {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

std::string ReadFile(const std::string& Name) {
    std::ifstream file(Name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class AdminTool : public ::testing::Test {
  protected:
    // A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        const std::string settings = folder / "server.conf";
        // Port 0 lets the system pick a free port, so the real numbers are known only from the
        // ready line. WorkingFolder makes the relative server.log land in the test's folder.
        std::ofstream(settings) << "ServerMainAddress = 127.0.0.1\nServerMainPort = 0\nServerAdminPort = 0\n"
                                << "WorkingFolder = " << folder.Path() << "\nLogFile = server.log\n";
        server = std::make_unique<ServerProcess>(VELQOR_SERVER_PROGRAM, settings, folder / "stderr.txt");
        const std::string ready = server->ReadLine(10000);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(
            ready, match,
            std::regex(R"(velqor-server ready main=127\.0\.0\.1:(\d+) admin=127\.0\.0\.1:(\d+))")))
            << ready;
        // The match points into ready, so the ports are copied out while that string still lives.
        mainPort = std::stoi(match[1]);
        adminPort = match[2];
        std::ofstream(folder / "admin.pw") << "QtRovel\n";
    }
    void TearDown() override {
        // The signal asks for an orderly stop: a server killed by the signal itself would not give
        // the exit status 0 expected next.
        kill(server->pid, SIGTERM);
        EXPECT_EQ(server->WaitExit(10000), 0);
    }

    // Runs velqor-admin with the arguments, Input on its stdin.
    ToolRun Run(std::vector<std::string> Arguments, const std::string& Input = {}) {
        const std::string in = folder / "in.txt", out = folder / "out.txt", err = folder / "err.txt";
        // The temporary stream closes at the end of the statement, so the input is in the file
        // before the child opens it.
        std::ofstream(in) << Input;
        const pid_t pid = fork();
        if (pid == 0) {
            // The child's three standard streams become files, which the parent reads once the
            // child has ended. O_TRUNC keeps the text of an earlier run out of this one's result.
            dup2(open(in.c_str(), O_RDONLY), 0);
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            std::vector<char*> argv{const_cast<char*>("velqor-admin")};
            // execv wants pointers to writable characters ended by a null pointer. They point into
            // Arguments, which is a copy of the caller's and stays unchanged until execv.
            for (std::string& argument : Arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(VELQOR_ADMIN_PROGRAM, argv.data());
            // Reached only if execv fails. _exit leaves without flushing the stream buffers or
            // running the exit handlers that the child copied from the test process.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Death by a signal is reported as 128 plus its number, 139 for signal 11, so a crash
        // can't pass for one of the tool's own statuses 0, 1 and 2.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFile(out),
                ReadFile(err)};
    }
    // A command as the administrator, with the password from a file.
    ToolRun Admin(std::vector<std::string> Words) {
        std::vector<std::string> arguments{"--port", adminPort, "--password-file", folder / "admin.pw"};
        // The options go in front, but Words may hold options too, as the tool takes them in any
        // position.
        arguments.insert(arguments.end(), Words.begin(), Words.end());
        return Run(arguments);
    }

    // Members are destroyed in reverse order, so the server object goes before the folder its
    // files are in.
    testing::TempFolder folder;
    std::unique_ptr<ServerProcess> server;
    int32_t mainPort = 0;
    std::string adminPort;
};

TEST_F(AdminTool, AUserAndADatabaseAreSetUpSessionsEndedTheServerRestartedAndTheLogRead) {
    std::ofstream(folder / "leo.pw") << "segredo\n";
    EXPECT_EQ(
        Admin({"user-add", "leo", "--new-password-file", folder / "leo.pw", "--max-connections", "4"}).Exit,
        0);
    // A mistyped folder is not made into a new empty database.
    const ToolRun mistyped = Admin({"database-add", "Frota", folder / "dados", "--description", "A frota"});
    EXPECT_EQ(mistyped.Exit, 1);
    EXPECT_NE(mistyped.Err.find("error 11293"), std::string::npos) << mistyped.Err;
    EXPECT_NE(mistyped.Err.find("--create makes it"), std::string::npos) << mistyped.Err;
    EXPECT_FALSE(std::filesystem::exists(folder / "dados"));
    // The refused command must not have registered the database either.
    EXPECT_EQ(Admin({"databases"}).Out, "");
    EXPECT_EQ(Admin({"database-add", "Frota", folder / "dados", "--description", "A frota", "--create"}).Exit,
              0);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "dados"));
    std::filesystem::create_directory(folder / "outra");
    // The tool inherits the test's current folder, while outra exists in the server's
    // WorkingFolder. No --create is needed because the folder is already there.
    EXPECT_EQ(Admin({"database-add", "Outra", "outra"}).Exit, 0) << "relative to the server's folder";
    EXPECT_EQ(Admin({"database-user-add", "Frota", "leo", "read,insert,update"}).Exit, 0);
    // The three rights are bits 0, 1 and 2: 1 + 2 + 4 = 7.
    EXPECT_EQ(Admin({"database-user-get", "Frota", "leo"}).Out, "rights: 7 (read,insert,update)\n");
    EXPECT_EQ(Admin({"users"}).Out, "Admin\nleo\n");
    const ToolRun user = Admin({"user-get", "leo"});
    EXPECT_NE(user.Out.find("max-connections: 4"), std::string::npos) << user.Out;

    // leo works from a client engine.
    TDataEngine client;
    InstallRemoteSessions(client);
    client.Initialize(folder / "client.lck");
    TDataSession& session = *client.StartDataSession();
    session.SetIsRemote(true);
    session.SetPort(mainPort);
    session.SetUserName("leo");
    session.SetPassword("segredo");
    session.Remote().Connect();
    session.Remote().Login();
    TDataDirectory* database = session.OpenDataDirectory("Frota", "", false, false, true);
    ASSERT_NE(database, nullptr);
    // Left open on purpose: the transaction's lock is what the sessions listing has to show below.
    database->StartTransaction(false, {});

    const ToolRun sessions = Admin({"sessions"});
    EXPECT_EQ(sessions.Exit, 0);
    std::smatch match;
    // Catches the session's number for the commands that follow. The match refers to sessions.Out,
    // so sessions must live as long as match is used.
    ASSERT_TRUE(std::regex_search(sessions.Out, match, std::regex(R"((\d+) leo 127\.0\.0\.1 plain)")))
        << sessions.Out;
    EXPECT_NE(sessions.Out.find(" locks transaction Frota\n"), std::string::npos) << sessions.Out;
    EXPECT_EQ(Admin({"disconnect", match[1]}).Exit, 0);
    // Disconnecting ends the connection but keeps the session in the list; only remove, below,
    // takes it out.
    EXPECT_NE(Admin({"sessions"}).Out.find(match[1].str() + " leo disconnected"), std::string::npos);
    const ToolRun none = Admin({"disconnect", "4000"});
    EXPECT_EQ(none.Exit, 1);
    EXPECT_NE(none.Err.find("no main-server session 4000"), std::string::npos);
    EXPECT_EQ(Admin({"remove", match[1]}).Exit, 0);
    EXPECT_EQ(Admin({"sessions"}).Out, "");
    client.CloseDataSession(&session);
    client.Reset();

    EXPECT_EQ(Admin({"server-stop"}).Exit, 0);
    // The administration port goes on answering while the main server is stopped, which is what
    // lets server-start work.
    EXPECT_EQ(Admin({"uptime"}).Out, "stopped\n");
    EXPECT_NE(Admin({"info"}).Out.find("main-server: stopped"), std::string::npos);
    EXPECT_EQ(Admin({"server-start"}).Exit, 0);
    EXPECT_TRUE(std::regex_match(Admin({"uptime"}).Out, std::regex(R"(\d+\n)")));
    const ToolRun info = Admin({"info"});
    EXPECT_NE(info.Out.find("version: 4.43 Build 1"), std::string::npos) << info.Out;
    EXPECT_NE(info.Out.find("main-server: running"), std::string::npos) << info.Out;

    const ToolRun log = Admin({"log"});
    EXPECT_EQ(log.Exit, 0);
    for (const char* line : {"Admin login", "Stopping server on address 127.0.0.1", "Connection closed",
                             "Admin change: add user 'leo'", "Admin change: stop server"})
        EXPECT_NE(log.Out.find(line), std::string::npos) << line << '\n' << log.Out;
    // The new user's password must not reach the log, though the change that added the user is
    // recorded there.
    EXPECT_EQ(log.Out.find("segredo"), std::string::npos) << log.Out;
    EXPECT_EQ(Admin({"log", "--from", "2", "--count", "3"}).Out.substr(0, 2), "2 ");
    // A rotated file reads as the server's own log did, without a server.
    std::filesystem::copy_file(folder / "server.log", folder / "server.log.1");
    const ToolRun rotated = Run({"log", "--file", folder / "server.log.1"});
    EXPECT_EQ(rotated.Exit, 0) << rotated.Err;
    // Only the beginning is compared, because the copy was made after the log command and may hold
    // records written since.
    EXPECT_EQ(log.Out, rotated.Out.substr(0, log.Out.size()));
    // Cuts record 3 out of the full listing: the start skips the newline before it, and the
    // length, the distance between the two newlines, takes in the one that ends it.
    EXPECT_EQ(Run({"log", "--file", folder / "server.log.1", "--from", "3", "--count", "1"}).Out,
              log.Out.substr(log.Out.find("\n3 ") + 1, log.Out.find("\n4 ") - log.Out.find("\n3 ")));
    EXPECT_EQ(Run({"log", "--file", folder / "server.log.9"}).Exit, 1);

    EXPECT_EQ(
        Admin({"config-set", "timeout=30", "max-connections=9", "dead-release=4", "max-lock-wait=11"}).Exit,
        0);
    const std::string config = Admin({"config-get"}).Out;
    // The 30 given for timeout reads back as 60, while the other three settings come back as they
    // were set.
    for (const char* line : {"timeout=60\n", "max-connections=9\n", "dead-release=4\n", "max-lock-wait=11\n"})
        EXPECT_NE(config.find(line), std::string::npos) << line << config;
}

TEST_F(AdminTool, EventsAndProceduresFromTheCommandLine) {
    EXPECT_EQ(Admin({"event-add", "Noite", "type=weekly", "days=mon,fri", "start-date=2026-01-05",
                     "start-time=22:30", "months=1,12", "description=Fecho"})
                  .Exit,
              0);
    // Modifying one setting must leave the others alone, so the check below looks for the values
    // given at creation as well as the new interval.
    EXPECT_EQ(Admin({"event-modify", "Noite", "interval=3"}).Exit, 0);
    const std::string event = Admin({"event-get", "Noite"}).Out;
    for (const char* line :
         {"type: weekly\n", "days: mon,fri\n", "start-date: 2026-01-05\n", "start-time: 22:30\n",
          "months: 1,12\n", "interval: 3\n", "description: Fecho\n"})
        EXPECT_NE(event.find(line), std::string::npos) << line << event;
    EXPECT_EQ(Admin({"procedure-add", "Somar", "--description", "soma"}).Exit, 0);
    EXPECT_EQ(Admin({"procedure-user-add", "Somar", "Admin"}).Exit, 0);
    EXPECT_EQ(Admin({"procedure-user-get", "Somar", "Admin"}).Out, "rights: 1 (execute)\n");
    const ToolRun missing = Admin({"event-delete", "Nada"});
    EXPECT_EQ(missing.Exit, 1);
    EXPECT_NE(missing.Err.find("11306"), std::string::npos) << missing.Err;
}

TEST_F(AdminTool, BadUsageExitsTwoAndAWrongPasswordOneWith11287) {
    // Each line breaks another rule: no command, an unknown one, a missing name, a port that is no
    // number, a password as an argument, an unknown right, an unknown key, a date without numbers,
    // and an option that does not belong to the command.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"user-get"},
        {"--port", "x", "users"},
        {"--password", "QtRovel", "users"},
        {"database-user-add", "Frota", "leo", "fly"},
        {"config-set", "colour=blue"},
        {"event-add", "Noite", "start-date=ontem"},
        {"users", "--file", "server.log"},
    };
    for (const auto& words : bad) {
        const ToolRun run = Run(words);
        EXPECT_EQ(run.Exit, 2) << (words.empty() ? "" : words[0]);
        EXPECT_NE(run.Err.find("usage: velqor-admin"), std::string::npos);
    }
    // A key other than the server's: both sides name the mismatch.
    std::ofstream(folder / "wrong.key") << "outra chave\n";
    // The password is right here, so the key is the only thing that can make the run fail.
    const ToolRun wrongKey = Run({"--port", adminPort, "--password-file", folder / "admin.pw", "--key-file",
                                  folder / "wrong.key", "users"});
    EXPECT_EQ(wrongKey.Exit, 1);
    EXPECT_NE(wrongKey.Err.find("may not match the server's ServerEncryptionPassword"), std::string::npos)
        << wrongKey.Err;
    // The server's stderr has gone to this file since SetUp.
    EXPECT_NE(ReadFile(folder / "stderr.txt")
                  .find("the client's encryption key does not match the server's ServerEncryptionPassword"),
              std::string::npos);

    std::ofstream(folder / "wrong.pw") << "errada\n";
    const ToolRun wrong = Run({"--port", adminPort, "--password-file", folder / "wrong.pw", "users"});
    EXPECT_EQ(wrong.Exit, 1);
    EXPECT_NE(wrong.Err.find("11287"), std::string::npos) << wrong.Err;

    // The password from a prompt on stdin; it never shows on stdout.
    const ToolRun prompted = Run({"--port", adminPort, "users"}, "QtRovel\n");
    EXPECT_EQ(prompted.Exit, 0) << prompted.Err;
    EXPECT_EQ(prompted.Out, "Admin\n");
    EXPECT_NE(prompted.Err.find("Password: "), std::string::npos);
}

} // namespace
} // namespace velqor
