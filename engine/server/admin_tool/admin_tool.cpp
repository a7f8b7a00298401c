// velqor-admin: the connection, the login and the subcommands.

#include "engine/server/admin_tool/admin_tool.h"

#include <iostream>
#include <stdexcept>

#include "engine/server/admin_operations.h"
#include "engine/server/admin_tool/admin_tool_log.h"
#include "engine/server/admin_tool/admin_tool_words.h"
#include "engine/server/remote_sessions.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_administration.h"
#include "engine/storage/remote_session.h"
#include "engine/support/engine_error.h"
#include "engine/support/silent_abort.h"

namespace velqor {

namespace {

using namespace admin_tool;

// Runs one administration command against a server and returns an exit code. RunAdminTool parses
// the words, reads a local log file itself, and otherwise makes a TAdminRun, whose Check goes
// through Command with Act false, so that wrong words are reported before a password is asked for
// or a connection made. Run then starts the engine, connects enciphered, logs in and goes through
// the same Command with Act true. Command hands the name to one method for users, databases,
// procedures, events or the server, and these send their requests through Admin() on the session
// that Run opened.
constexpr const char* kUsage =
    "usage: velqor-admin [--address A] [--port N] [--user NAME] [--password-file F] [--key-file F]\n"
    "                    COMMAND [ARGUMENTS]\n"
    "commands:\n"
    "  users | user-get NAME | user-add NAME | user-modify NAME | user-delete NAME\n"
    "      (user-add and user-modify: [--admin] [--max-connections N] [--description T]\n"
    "       [--new-password-file F], else the new password is asked for)\n"
    "  databases | database-get NAME | database-add NAME PATH [--create] | database-modify NAME PATH\n"
    "      (database-add refuses a folder the server does not have, unless --create)\n"
    "  database-delete NAME | database-users DB | database-user-get DB USER\n"
    "  database-user-add DB USER RIGHTS | database-user-modify DB USER RIGHTS\n"
    "  database-user-delete DB USER     (RIGHTS: all, a number, or names joined by commas:\n"
    "      read insert update delete create alter drop rename maintain backup restore)\n"
    "  procedures | procedure-get NAME | procedure-add NAME | procedure-modify NAME\n"
    "  procedure-delete NAME | procedure-users P | procedure-user-get P USER\n"
    "  procedure-user-add P USER | procedure-user-modify P USER RIGHTS | procedure-user-delete P USER\n"
    "  events | event-get NAME | event-add NAME KEY=VALUE... | event-modify NAME KEY=VALUE...\n"
    "  event-delete NAME   (keys: description type start-date end-date start-time end-time\n"
    "      interval days day-of-month day-of-week months)\n"
    "  config-get | config-set KEY=VALUE...   (keys as config-get prints them)\n"
    "  log [--from N] [--count N] [--file F] | server-start | server-stop | sessions | info\n"
    "      (log --file reads a log file here, a rotated one say, without connecting)\n"
    "  disconnect SESSION-ID | remove SESSION-ID | time | uptime\n";

// One run: the connection, the login and the command.
class TAdminRun {
  public:
    TAdminRun(TOptions Options, std::istream& In, std::ostream& Out, std::ostream& Err)
        : FOptions(std::move(Options)), FIn(In), FOut(Out), FErr(Err) {}

    // Raises TUsageError before connecting when the words make no command.
    void Check() { Command(false); }

    void Run() {
        const std::string key =
            FOptions.KeyFile.empty() ? std::string(kDefaultKey) : FirstLineOf(FOptions.KeyFile);
        // Key and password are read before the engine starts, so that waiting for someone to type
        // does not hold a connection open.
        const std::string password = FOptions.PasswordFile.empty() ? Prompt("Password: ", FIn, FErr)
                                                                   : FirstLineOf(FOptions.PasswordFile);
        InstallRemoteSessions(FEngine);
        FEngine.Initialize("velqor.lck");
        struct TEnd {
            TDataEngine& Engine;
            // A reference to the pointer, not a copy: the guard is made while FSession is still
            // null and must see the session that StartDataSession gives later. If that call
            // throws, the pointer is still null and just the engine is reset.
            TDataSession*& Session;
            ~TEnd() {
                // Destructors are noexcept by default, so an exception leaving this one would end
                // the program, even while the real error is on its way to RunAdminTool. The
                // session is logged out and closed before the engine it came from is reset.
                try {
                    if (Session != nullptr) {
                        Session->Remote().Logout();
                        Engine.CloseDataSession(Session);
                    }
                    Engine.Reset();
                } catch (...) {
                }
            }
        } end{FEngine, FSession};
        FSession = FEngine.StartDataSession();
        FSession->SetIsRemote(true);
        FSession->SetAddress(FOptions.Address);
        FSession->SetPort(FOptions.Port);
        // Not left to an option: the administration port answers a plain connection with
        // VELQOR_REMOTEENCRYPTREQ. Like the address and the key, it is set before Connect.
        FSession->SetIsEncrypted(true);
        FSession->SetEncryptPassword(key);
        FSession->SetUserName(FOptions.User);
        FSession->SetPassword(password);
        // A refused password is not asked for again: the run fails.
        FSession->Remote().SetLoginCallback(&FLoginRefused, [](void* Data, std::string&, std::string&) {
            *static_cast<bool*>(Data) = true;
            return false;
        });
        FSession->Remote().Connect();
        try {
            FSession->Remote().Login();
        } catch (const EAbort&) {
            // With the flag set, the silent EAbort becomes an invalid-login error with address and
            // user, which RunAdminTool prints with its number. Without it the abort goes on
            // unchanged and is reported as an abandoned login.
            if (FLoginRefused) FEngine.RaiseError(VELQOR_REMOTEINVLOGIN, FOptions.Address, FOptions.User);
            throw;
        } catch (const EVELQOREngineError& e) {
            // The login is the first enciphered message: a server that
            // cannot decipher it closes the connection without a word.
            if (e.ErrorCode == VELQOR_REMOTECOMMLOST)
                FErr << "velqor-admin: the server closed the connection at the login: the encryption key ("
                     << (FOptions.KeyFile.empty() ? "the default one; --key-file names another"
                                                  : "from " + FOptions.KeyFile)
                     << ") may not match the server's ServerEncryptionPassword\n";
            throw;
        }
        Command(true);
    }

  private:
    // Dereferences FSession, which is null during Check, so the commands call this with Act true
    // alone.
    IRemoteAdministration& Admin() { return RemoteAdministration(*FSession); }

    void Arguments(size_t Low, size_t High) {
        // Words[0] is the command and is not counted: database-user-add DB USER all has four words
        // and gives 3. The list must hold at least the command, since the unsigned result would
        // wrap round for an empty one.
        const size_t given = FOptions.Words.size() - 1;
        if (given < Low || given > High) BadUsage("wrong number of arguments for " + FOptions.Words[0]);
    }
    // Index 0 is the command and 1 its first argument. The index is not checked, so Arguments has
    // to have passed before an argument is read.
    const std::string& Word(size_t Index) const { return FOptions.Words[Index]; }

    void PrintList(const std::vector<std::string>& List) {
        for (const std::string& name : List)
            FOut << name << '\n';
    }

    std::string NewPassword() {
        return FOptions.NewPasswordFile.empty() ? Prompt("New password: ", FIn, FErr)
                                                : FirstLineOf(FOptions.NewPasswordFile);
    }

    // database-add: unless --create, the folder must be there already.
    void AddDatabase(IRemoteAdministration& Admin) {
        try {
            Admin.AddRemoteDatabase(Word(1), FOptions.Description, Word(2), !FOptions.Create);
        } catch (const EVELQOREngineError& e) {
            if (e.ErrorCode == VELQOR_REMOTEINVDB && !FOptions.Create)
                FErr << "velqor-admin: the server has no folder '" << Word(2)
                     << "' (a relative one starts in its working folder); --create makes it\n";
            throw;
        }
    }

    // Each command checks its words first; Act false stops there.
    void Command(bool Act);
    void UserCommand(const std::string& Name, bool Act);
    void DatabaseCommand(const std::string& Name, bool Act);
    void ProcedureCommand(const std::string& Name, bool Act);
    void EventCommand(const std::string& Name, bool Act);
    void ServerCommand(const std::string& Name, bool Act);

    TOptions FOptions;
    std::istream& FIn;
    std::ostream& FOut;
    std::ostream& FErr;
    TDataEngine FEngine;
    // Null until Run has started the session. It is closed through FEngine, not deleted here.
    TDataSession* FSession = nullptr;
    bool FLoginRefused = false;
};

void TAdminRun::Command(bool Act) {
    // A command that is one operation goes by its operation's entity; the
    // ones that read several (info, sessions, log, time) are the server's.
    const std::string& name = Word(0);
    // A name that is no operation gives null and is treated as the main server's. That lets the
    // commands made of several operations through, and also a misspelt word such as usres, which
    // falls to the last branch of ServerCommand and is refused there.
    const TAdminOperation* operation = FindAdminCommand(name.c_str());
    switch (operation != nullptr ? operation->Entity : TAdminEntity::MainServer) {
    case TAdminEntity::User:
        return UserCommand(name, Act);
    case TAdminEntity::Database:
    case TAdminEntity::DatabaseUser:
        return DatabaseCommand(name, Act);
    case TAdminEntity::Procedure:
    case TAdminEntity::ProcedureUser:
        return ProcedureCommand(name, Act);
    case TAdminEntity::Event:
        return EventCommand(name, Act);
    default:
        return ServerCommand(name, Act);
    }
}

void TAdminRun::UserCommand(const std::string& Name, bool Act) {
    if (Name == "users") {
        Arguments(0, 0);
        if (!Act) return;
        std::vector<std::string> names;
        Admin().GetRemoteUserNames(names);
        return PrintList(names);
    }
    if (Name != "user-get" && Name != "user-add" && Name != "user-modify" && Name != "user-delete")
        BadUsage("unknown command " + Name);
    Arguments(1, 1);
    if (!Act) return;
    std::string password, description;
    bool administrator = false;
    uint16_t maxConnections = 0;
    if (Name == "user-get") {
        Admin().GetRemoteUser(Word(1), password, description, administrator, maxConnections);
        FOut << "name: " << Word(1) << "\ndescription: " << description
             << "\nadministrator: " << (administrator ? "yes" : "no")
             << "\nmax-connections: " << maxConnections << '\n';
    } else if (Name == "user-delete") {
        Admin().DeleteRemoteUser(Word(1));
    } else {
        const bool add = Name == "user-add";
        // A modification starts from the stored values, because the request carries the whole
        // user; options given then overwrite theirs. The password is the exception: it is read
        // anew for adding and for modifying alike.
        if (!add) Admin().GetRemoteUser(Word(1), password, description, administrator, maxConnections);
        password = NewPassword();
        if (FOptions.DescriptionGiven || add) description = FOptions.Description;
        // For user-modify, --admin sets the flag and its absence keeps the stored one. For
        // user-add the option alone decides.
        if (FOptions.Administrator || add) administrator = FOptions.Administrator;
        // A negative MaxConnections means that the option was not given. user-modify then keeps a
        // stored 20, say, while user-add takes 100; a value of 0 counts as given and is sent in
        // both cases.
        if (FOptions.MaxConnections >= 0 || add)
            maxConnections =
                static_cast<uint16_t>(FOptions.MaxConnections >= 0 ? FOptions.MaxConnections : 100);
        if (add)
            Admin().AddRemoteUser(Word(1), password, description, administrator, maxConnections);
        else
            Admin().ModifyRemoteUser(Word(1), password, description, administrator, maxConnections);
    }
}

void TAdminRun::DatabaseCommand(const std::string& Name, bool Act) {
    // Null in the check, when there is no session yet, so the uses below stand behind Act. The
    // argument counts are tested either way.
    IRemoteAdministration* admin = Act ? &Admin() : nullptr;
    std::vector<std::string> names;
    std::string description, path;
    int32_t rights = 0;
    if (Name == "databases") {
        Arguments(0, 0);
        if (Act) admin->GetRemoteDatabaseNames(names), PrintList(names);
    } else if (Name == "database-get") {
        Arguments(1, 1);
        if (Act) {
            admin->GetRemoteDatabase(Word(1), description, path);
            FOut << "name: " << Word(1) << "\ndescription: " << description << "\npath: " << path << '\n';
        }
    } else if (Name == "database-add" || Name == "database-modify") {
        Arguments(2, 2);
        if (Act && Name == "database-add") AddDatabase(*admin);
        if (Act && Name == "database-modify")
            admin->ModifyRemoteDatabase(Word(1), FOptions.Description, Word(2));
    } else if (Name == "database-delete") {
        Arguments(1, 1);
        if (Act) admin->DeleteRemoteDatabase(Word(1));
    } else if (Name == "database-users") {
        Arguments(1, 1);
        if (Act) admin->GetRemoteDatabaseUserNames(Word(1), names), PrintList(names);
    } else if (Name == "database-user-get") {
        Arguments(2, 2);
        if (Act) {
            admin->GetRemoteDatabaseUser(Word(1), Word(2), rights);
            FOut << "rights: " << Rights(rights, std::size(kRightNames)) << '\n';
        }
    } else if (Name == "database-user-add" || Name == "database-user-modify") {
        Arguments(3, 3);
        // Read whether or not Act is set, so that a misspelt right is refused before the
        // connection is made. The false marks these as a database's rights; the procedure commands
        // pass true.
        rights = ReadRights(Word(3), false);
        if (Act && Name == "database-user-add") admin->AddRemoteDatabaseUser(Word(1), Word(2), rights);
        if (Act && Name == "database-user-modify") admin->ModifyRemoteDatabaseUser(Word(1), Word(2), rights);
    } else if (Name == "database-user-delete") {
        Arguments(2, 2);
        if (Act) admin->DeleteRemoteDatabaseUser(Word(1), Word(2));
    } else {
        BadUsage("unknown command " + Name);
    }
}

void TAdminRun::ProcedureCommand(const std::string& Name, bool Act) {
    IRemoteAdministration* admin = Act ? &Admin() : nullptr;
    std::vector<std::string> names;
    std::string description;
    int32_t rights = 0;
    if (Name == "procedures") {
        Arguments(0, 0);
        if (Act) admin->GetRemoteProcedureNames(names), PrintList(names);
    } else if (Name == "procedure-get") {
        Arguments(1, 1);
        if (Act) {
            admin->GetRemoteProcedure(Word(1), description);
            FOut << "name: " << Word(1) << "\ndescription: " << description << '\n';
        }
    } else if (Name == "procedure-add" || Name == "procedure-modify") {
        Arguments(1, 1);
        if (Act && Name == "procedure-add") admin->AddRemoteProcedure(Word(1), FOptions.Description);
        if (Act && Name == "procedure-modify") admin->ModifyRemoteProcedure(Word(1), FOptions.Description);
    } else if (Name == "procedure-delete") {
        Arguments(1, 1);
        if (Act) admin->DeleteRemoteProcedure(Word(1));
    } else if (Name == "procedure-users") {
        Arguments(1, 1);
        if (Act) admin->GetRemoteProcedureUserNames(Word(1), names), PrintList(names);
    } else if (Name == "procedure-user-get") {
        Arguments(2, 2);
        if (Act) {
            admin->GetRemoteProcedureUser(Word(1), Word(2), rights);
            // The lowest bit is the right to execute and the one shown by name: 1 prints as "1
            // (execute)", 2 as plain 2 and 3 as "3 (execute)".
            FOut << "rights: " << rights << ((rights & 1) != 0 ? " (execute)" : "") << '\n';
        }
    } else if (Name == "procedure-user-add" || Name == "procedure-user-modify") {
        Arguments(2, 3);
        // RIGHTS may be left out, which is why two arguments pass as well as three. Words then has
        // three entries and the rights are 1, execute; a fourth entry is read by ReadRights, in
        // the check too.
        rights = FOptions.Words.size() > 3 ? ReadRights(Word(3), true) : 1;
        if (Act && Name == "procedure-user-add") admin->AddRemoteProcedureUser(Word(1), Word(2), rights);
        if (Act && Name == "procedure-user-modify")
            admin->ModifyRemoteProcedureUser(Word(1), Word(2), rights);
    } else if (Name == "procedure-user-delete") {
        Arguments(2, 2);
        if (Act) admin->DeleteRemoteProcedureUser(Word(1), Word(2));
    } else {
        BadUsage("unknown command " + Name);
    }
}

void TAdminRun::EventCommand(const std::string& Name, bool Act) {
    IRemoteAdministration* admin = Act ? &Admin() : nullptr;
    TServerEventFields fields;
    double lastRun = 0;
    if (Name == "events") {
        Arguments(0, 0);
        std::vector<std::string> names;
        if (Act) admin->GetRemoteEventNames(names), PrintList(names);
    } else if (Name == "event-get") {
        Arguments(1, 1);
        if (!Act) return;
        admin->GetRemoteEvent(Word(1), fields, lastRun);
        std::vector<std::string> days, months;
        for (size_t day = 0; day < 7; ++day)
            if (fields.Days[day]) days.push_back(kDayNames[day]);
        // The flags count from 0 and the printed months from 1, so Months[0] and Months[11] become
        // 1 and 12.
        for (size_t month = 0; month < 12; ++month)
            if (fields.Months[month]) months.push_back(std::to_string(month + 1));
        // A RunType beyond the table prints as ? instead of reading past the end of kRunTypes.
        // Start and end dates are cut to their first ten characters, the day without the time,
        // while last-run is printed whole. The int() makes the two day numbers print as digits
        // even if their type is a character type.
        FOut << "name: " << Word(1) << "\ndescription: " << fields.Description
             << "\ntype: " << (fields.RunType < std::size(kRunTypes) ? kRunTypes[fields.RunType] : "?")
             << "\nstart-date: " << DateText(fields.StartDate).substr(0, 10)
             << "\nend-date: " << DateText(fields.EndDate).substr(0, 10)
             << "\nstart-time: " << TimeText(fields.StartTime) << "\nend-time: " << TimeText(fields.EndTime)
             << "\ninterval: " << fields.Interval << "\ndays: " << JoinList(days)
             << "\nday-of-month: " << int(fields.DayOfMonth) << "\nday-of-week: " << int(fields.DayOfWeek)
             << "\nmonths: " << JoinList(months) << "\nlast-run: " << DateText(lastRun) << '\n';
    } else if (Name == "event-add" || Name == "event-modify") {
        Arguments(1, 64);
        // In the check this finds wrong keys and values. For event-add the result is also what is
        // sent, with settings not given left as TServerEventFields starts out.
        ReadEventSettings(FOptions.Words, fields);
        if (!Act) return;
        if (Name == "event-add") {
            admin->AddRemoteEvent(Word(1), fields);
        } else {
            // Only the keys given change.
            admin->GetRemoteEvent(Word(1), fields, lastRun);
            // Applied a second time, now over the settings just read from the server: with
            // interval=30 given, the stored days and months stay as they are.
            ReadEventSettings(FOptions.Words, fields);
            admin->ModifyRemoteEvent(Word(1), fields);
        }
    } else if (Name == "event-delete") {
        Arguments(1, 1);
        if (Act) admin->DeleteRemoteEvent(Word(1));
    } else {
        BadUsage("unknown command " + Name);
    }
}

void TAdminRun::ServerCommand(const std::string& Name, bool Act) {
    IRemoteAdministration* admin = Act ? &Admin() : nullptr;
    if (Name == "config-get") {
        Arguments(0, 0);
        if (!Act) return;
        TServerConfigFields fields;
        admin->GetRemoteConfig(fields);
        FOut << "deny-logins=" << (fields.DenyNewLogins ? "yes" : "no")
             << "\nmax-connections=" << fields.MaxConnect << "\ntimeout=" << fields.ConnectTimeout
             << "\ndead-interval=" << fields.DeadInterval << "\ndead-expires=" << fields.DeadExpires
             << "\nmax-dead=" << fields.MaxDead << "\ndead-release=" << fields.DeadRelease
             << "\nmax-lock-wait=" << fields.MaxLockWait << "\ntemp-folder=" << fields.TempDirectory
             << "\nsession-cursors=" << fields.Bounds.MaxCursors
             << "\nsession-statements=" << fields.Bounds.MaxStatements
             << "\nsession-memory=" << fields.Bounds.SessionMemoryMB
             << "\nserver-memory=" << fields.Bounds.ServerMemoryMB
             << "\nauthorized=" << JoinList(fields.AuthAddresses)
             << "\nblocked=" << JoinList(fields.BlockAddresses) << '\n';
    } else if (Name == "config-set") {
        Arguments(1, 16);
        TServerConfigFields fields;
        ApplyConfig(FOptions.Words, fields);
        if (!Act) return;
        // The first ApplyConfig was a trial, to have wrong words refused before connecting. Its
        // values are cleared here, so that what is sent is made of the server's current settings
        // and the words given: with timeout=60, max-connections goes back as it was read.
        fields = {};
        admin->GetRemoteConfig(fields);
        ApplyConfig(FOptions.Words, fields);
        admin->ModifyRemoteConfig(fields);
    } else if (Name == "log") {
        Arguments(0, 0);
        if (!Act) return;
        // The count is asked for once, and the callback fetches a record when PrintLog wants it. A
        // log with --file does not come here: RunAdminTool has served it without a session.
        PrintLog(FOptions, FOut, admin->GetRemoteLogCount(),
                 [&](int32_t Number) { return admin->GetRemoteLogRecord(Number); });
    } else if (Name == "server-start" || Name == "server-stop") {
        Arguments(0, 0);
        if (Act && Name == "server-start") admin->StartRemoteServer();
        if (Act && Name == "server-stop") admin->StopRemoteServer();
    } else if (Name == "sessions") {
        Arguments(0, 0);
        if (!Act) return;
        const int32_t count = admin->GetRemoteSessionCount();
        // number is a place in the list, from 1 to count, while the SessionID printed is what
        // disconnect and remove take. Sessions may end during the walk: with a count of 3 and one
        // gone after the first line, place 3 finds nothing and the loop stops.
        for (int32_t number = 1; number <= count; ++number) {
            TDataServerSessionInfo info;
            if (!admin->GetRemoteSessionInfo(number, info)) break;
            FOut << info.SessionID << ' ' << (info.SessionUserName.empty() ? "-" : info.SessionUserName)
                 << ' ' << (info.SessionUserAddress.empty() ? "disconnected" : info.SessionUserAddress)
                 << (info.IsEncryptedSession ? " enciphered" : " plain") << " created "
                 << DateText(info.CreatedOn) << " last " << DateText(info.LastConnectedOn) << " from "
                 << info.LastUserAddress << " locks "
                 << (info.HeldLocks.empty() ? std::string("?") : info.HeldLocks) << '\n';
        }
    } else if (Name == "info") {
        Arguments(0, 0);
        if (!Act) return;
        // The sign tells the state: negative means that the main server is stopped. That is no
        // error here, and the other lines are asked for and printed all the same.
        const int64_t upTime = admin->GetRemoteUpTime();
        FOut << "name: " << admin->GetRemoteServerName()
             << "\ndescription: " << admin->GetRemoteServerDescription()
             << "\nversion: " << FSession->Remote().GetRemoteEngineVersion()
             << "\nmain: " << admin->GetRemoteMainAddress() << ':' << admin->GetRemoteMainPort()
             << "\nadmin: " << admin->GetRemoteAdminAddress() << ':' << admin->GetRemoteAdminPort()
             << "\nmain-server: " << (upTime < 0 ? "stopped" : "running")
             << "\nsessions: " << admin->GetRemoteSessionCount()
             << "\nconnected-sessions: " << admin->GetRemoteConnectedSessionCount() << '\n';
    } else if (Name == "disconnect" || Name == "remove") {
        Arguments(1, 1);
        // Read before Act is tested, so that a word that is no number from 1 to INT32_MAX is
        // refused without connecting.
        const int32_t id = ReadNumber(Word(1), 1, INT32_MAX, "session id");
        if (!Act) return;
        const bool done =
            Name == "disconnect" ? admin->DisconnectRemoteSession(id) : admin->RemoveRemoteSession(id);
        // Raised as an error, so that a script sees kAdminExitFailed and not a silent success when
        // the id belongs to no session.
        if (!done) throw std::runtime_error("no main-server session " + std::to_string(id));
    } else if (Name == "time") {
        Arguments(0, 0);
        if (Act)
            FOut << "local: " << DateText(admin->GetRemoteDateTime())
                 << "\nutc: " << DateText(admin->GetRemoteUTCDateTime()) << '\n';
    } else if (Name == "uptime") {
        Arguments(0, 0);
        if (!Act) return;
        const int64_t seconds = admin->GetRemoteUpTime();
        if (seconds < 0)
            FOut << "stopped\n";
        else
            FOut << seconds << '\n';
    } else {
        BadUsage("unknown command " + Name);
    }
}

} // namespace

// Turns the way a run ends into an exit code: kAdminExitDone, kAdminExitUsage for words that make
// no command, and kAdminExitFailed for errors of the server, the login or the tool itself.
// Messages about errors go to Err, so that Out holds the command's answer.
int RunAdminTool(const std::vector<std::string>& Arguments, std::istream& In, std::ostream& Out,
                 std::ostream& Err) {
    if (!Arguments.empty() && (Arguments[0] == "--help" || Arguments[0] == "help")) {
        Out << kUsage;
        return kAdminExitDone;
    }
    try {
        TOptions options = ParseOptions(Arguments);
        // --file reads on this machine and needs neither password nor engine. The words must be
        // exactly log, so a further argument is refused as well as another command.
        if (!options.LogFile.empty()) {
            if (options.Words != std::vector<std::string>{"log"})
                BadUsage("--file goes with the command log");
            PrintLogFile(options, Out);
            return kAdminExitDone;
        }
        TAdminRun run(std::move(options), In, Out, Err);
        // Has to come before Run, which asks for the password and connects.
        run.Check();
        run.Run();
    } catch (const TUsageError& e) {
        Err << "velqor-admin: " << e.what() << '\n' << kUsage;
        return kAdminExitUsage;
    } catch (const EVELQOREngineError& e) {
        // The narrower handlers stand before the one for std::exception, because the first that
        // fits is taken; the error's number would be lost otherwise.
        Err << "velqor-admin: error " << e.ErrorCode << ": " << e.what() << '\n';
        return kAdminExitFailed;
    } catch (const EAbort&) {
        Err << "velqor-admin: login abandoned\n";
        return kAdminExitFailed;
    } catch (const std::exception& e) {
        Err << "velqor-admin: " << e.what() << '\n';
        return kAdminExitFailed;
    }
    return kAdminExitDone;
}

} // namespace velqor
