// velqor-admin: options, passwords, the connection and the subcommands.

#include "engine/server/admin_tool/admin_tool.h"

#include <termios.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "engine/server/remote_sessions.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_administration.h"
#include "engine/storage/remote_session.h"
#include "engine/support/bytes.h"
#include "engine/support/calendar.h"
#include "engine/support/engine_error.h"
#include "engine/support/silent_abort.h"

namespace velqor {

namespace {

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

constexpr const char* kDefaultKey = "quorumplank";
constexpr int32_t kDefaultAdminPort = 12006;

const char* const kRightNames[] = {"read", "insert", "update",   "delete", "create", "alter",
                                   "drop", "rename", "maintain", "backup", "restore"};
const char* const kRunTypes[] = {"once", "hourly", "daily", "weekly", "monthly", "minutes"};
const char* const kDayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

class TUsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void BadUsage(const std::string& Text) {
    throw TUsageError(Text);
}

struct TOptions {
    std::string Address = "127.0.0.1";
    int32_t Port = kDefaultAdminPort;
    std::string User = "Admin";
    std::string PasswordFile;
    std::string NewPasswordFile;
    std::string KeyFile;
    std::string Description;
    bool DescriptionGiven = false;
    bool Administrator = false;
    bool Create = false;
    std::string LogFile;
    int32_t MaxConnections = -1;
    int32_t From = 1;
    int32_t Count = -1;
    std::vector<std::string> Words;
};

int32_t ReadNumber(const std::string& Text, int64_t Low, int64_t High, const char* What) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc() || end != Text.data() + Text.size() || value < Low || value > High)
        BadUsage(std::string("bad ") + What + " '" + Text + "'");
    return static_cast<int32_t>(value);
}

TOptions ParseOptions(const std::vector<std::string>& Arguments) {
    TOptions options;
    for (size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& word = Arguments[i];
        if (word.rfind("--", 0) != 0 || word == "--") {
            options.Words.push_back(word);
            continue;
        }
        if (word == "--admin") {
            options.Administrator = true;
            continue;
        }
        if (word == "--create") {
            options.Create = true;
            continue;
        }
        if (word == "--password")
            BadUsage("passwords are never given on the command line: use --password-file");
        if (i + 1 >= Arguments.size()) BadUsage(word + " needs a value");
        const std::string& value = Arguments[++i];
        if (word == "--address")
            options.Address = value;
        else if (word == "--port")
            options.Port = ReadNumber(value, 1, 65535, "port");
        else if (word == "--user")
            options.User = value;
        else if (word == "--password-file")
            options.PasswordFile = value;
        else if (word == "--new-password-file")
            options.NewPasswordFile = value;
        else if (word == "--key-file")
            options.KeyFile = value;
        else if (word == "--description") {
            options.Description = value;
            options.DescriptionGiven = true;
        } else if (word == "--max-connections")
            options.MaxConnections = ReadNumber(value, 0, 65535, "maximum of connections");
        else if (word == "--from")
            options.From = ReadNumber(value, 1, INT32_MAX, "record number");
        else if (word == "--count")
            options.Count = ReadNumber(value, 0, INT32_MAX, "count");
        else if (word == "--file")
            options.LogFile = value;
        else
            BadUsage("unknown option " + word);
    }
    if (options.Words.empty()) BadUsage("no command");
    return options;
}

// The first line of a file, without its end.
std::string FirstLineOf(const std::string& FileName) {
    std::ifstream file(FileName, std::ios::binary);
    if (!file) BadUsage("cannot read '" + FileName + "'");
    std::string line;
    std::getline(file, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A line read after a prompt; the terminal does not echo it.
std::string Prompt(const char* Text, std::istream& In, std::ostream& Err) {
    Err << Text << std::flush;
    termios saved{};
    const bool terminal = &In == &std::cin && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(In, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        Err << '\n';
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string Rights(int32_t Value, size_t Count) {
    std::string names;
    for (size_t bit = 0; bit < Count; ++bit)
        if ((Value & (1 << bit)) != 0) names += (names.empty() ? "" : ",") + std::string(kRightNames[bit]);
    return std::to_string(Value) + (names.empty() ? "" : " (" + names + ")");
}

std::vector<std::string> SplitList(const std::string& Text) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(Text);
    while (std::getline(in, part, ','))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

int32_t ReadRights(const std::string& Text, bool Procedure) {
    if (Text == "all") return Procedure ? 1 : 2047;
    if (!Text.empty() && Text[0] >= '0' && Text[0] <= '9') return ReadNumber(Text, 0, INT32_MAX, "rights");
    int32_t rights = 0;
    for (const std::string& name : SplitList(Text)) {
        if (Procedure && name == "execute") {
            rights |= 1;
            continue;
        }
        size_t bit = 0;
        while (bit < std::size(kRightNames) && (Procedure || name != kRightNames[bit]))
            ++bit;
        if (bit == std::size(kRightNames)) BadUsage("unknown right '" + name + "'");
        rights |= 1 << bit;
    }
    return rights;
}

std::string DateText(double Value) {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    if (Value == 0) return "-";
    if (!TryDecodeDate(Value, year, month, day) || !TryDecodeTime(Value, hour, minute, second, msec))
        return std::to_string(Value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return text;
}

std::string TimeText(double Value) {
    int32_t hour = 0, minute = 0, second = 0, msec = 0;
    TryDecodeTime(Value, hour, minute, second, msec);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    return text;
}

double ReadDate(const std::string& Text) {
    int32_t year = 0, month = 0, day = 0;
    double value = 0;
    if (std::sscanf(Text.c_str(), "%d-%d-%d", &year, &month, &day) != 3 ||
        !TryEncodeDate(year, month, day, value))
        BadUsage("bad date '" + Text + "' (YYYY-MM-DD)");
    return value;
}

double ReadTime(const std::string& Text) {
    int32_t hour = 0, minute = 0;
    double value = 0;
    if (std::sscanf(Text.c_str(), "%d:%d", &hour, &minute) != 2 || !TryEncodeTime(hour, minute, 0, 0, value))
        BadUsage("bad time '" + Text + "' (HH:MM)");
    return value;
}

// KEY=VALUE words, each key known to Apply.
void ApplySettings(const std::vector<std::string>& Words, size_t First,
                   const std::function<bool(const std::string& Key, const std::string& Value)>& Apply) {
    if (Words.size() <= First) BadUsage("nothing to set");
    for (size_t i = First; i < Words.size(); ++i) {
        const size_t equals = Words[i].find('=');
        if (equals == std::string::npos) BadUsage("'" + Words[i] + "' is not KEY=VALUE");
        if (!Apply(Words[i].substr(0, equals), Words[i].substr(equals + 1)))
            BadUsage("unknown key '" + Words[i].substr(0, equals) + "'");
    }
}

void ReadEventSettings(const std::vector<std::string>& Words, TServerEventFields& Fields) {
    ApplySettings(Words, 2, [&](const std::string& Key, const std::string& Value) {
        if (Key == "description") {
            Fields.Description = Value;
        } else if (Key == "type") {
            size_t type = 0;
            while (type < std::size(kRunTypes) && Value != kRunTypes[type])
                ++type;
            if (type == std::size(kRunTypes)) BadUsage("unknown event type '" + Value + "'");
            Fields.RunType = static_cast<uint8_t>(type);
        } else if (Key == "start-date") {
            Fields.StartDate = ReadDate(Value);
        } else if (Key == "end-date") {
            Fields.EndDate = ReadDate(Value);
        } else if (Key == "start-time") {
            Fields.StartTime = ReadTime(Value);
        } else if (Key == "end-time") {
            Fields.EndTime = ReadTime(Value);
        } else if (Key == "interval") {
            Fields.Interval = static_cast<uint16_t>(ReadNumber(Value, 0, 65535, "interval"));
        } else if (Key == "day-of-month") {
            Fields.DayOfMonth = static_cast<uint8_t>(ReadNumber(Value, 0, 255, "day of month"));
        } else if (Key == "day-of-week") {
            Fields.DayOfWeek = static_cast<uint8_t>(ReadNumber(Value, 0, 255, "day of week"));
        } else if (Key == "days") {
            Fields.Days = {};
            for (const std::string& name : SplitList(Value)) {
                size_t day = 0;
                while (day < 7 && name != kDayNames[day])
                    ++day;
                if (day == 7) BadUsage("unknown day '" + name + "'");
                Fields.Days[day] = true;
            }
        } else if (Key == "months") {
            Fields.Months = {};
            for (const std::string& month : SplitList(Value))
                Fields.Months[static_cast<size_t>(ReadNumber(month, 1, 12, "month") - 1)] = true;
        } else {
            return false;
        }
        return true;
    });
}

std::string JoinList(const std::vector<std::string>& List) {
    std::string text;
    for (const std::string& item : List)
        text += (text.empty() ? "" : ",") + item;
    return text;
}

// The records From to From + Count - 1 (all from From without --count) of
// a log of Total records, one line each.
void PrintLog(const TOptions& Options, std::ostream& Out, int32_t Total,
              const std::function<TDataLogRecord(int32_t)>& Read) {
    const int32_t last =
        Options.Count < 0 ? Total : std::min<int64_t>(Total, int64_t(Options.From) + Options.Count - 1);
    static const char* const categories[] = {"info", "warning", "error"};
    for (int32_t number = Options.From; number <= last; ++number) {
        const TDataLogRecord record = Read(number);
        const double when = std::bit_cast<double>(GetLE<uint64_t>(record.data()));
        const auto text = [&](size_t At) {
            return std::string(reinterpret_cast<const char*>(record.data() + At + 1), record[At]);
        };
        Out << number << ' ' << DateText(when) << ' ' << (record[8] < 3 ? categories[record[8]] : "?") << ' '
            << text(10);
        const std::string user = text(344), address = text(282);
        if (!user.empty() || !address.empty()) Out << " [" << user << '@' << address << ']';
        Out << '\n';
    }
}

// The log file a server wrote (its records whole, a torn tail left out),
// read where velqor-admin runs: a rotated file, which the server no longer
// serves.
void PrintLogFile(const TOptions& Options, std::ostream& Out) {
    std::ifstream file(Options.LogFile, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read the log file '" + Options.LogFile + "'");
    file.seekg(0, std::ios::end);
    const auto size = static_cast<int64_t>(file.tellg());
    const auto total = static_cast<int32_t>(std::min<int64_t>(size / kDataLogRecordSize, INT32_MAX));
    PrintLog(Options, Out, total, [&](int32_t Number) {
        TDataLogRecord record{};
        file.seekg(static_cast<std::streamoff>(Number - 1) * kDataLogRecordSize);
        file.read(reinterpret_cast<char*>(record.data()), kDataLogRecordSize);
        if (!file) throw std::runtime_error("cannot read the log file '" + Options.LogFile + "'");
        return record;
    });
}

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
        const std::string password = FOptions.PasswordFile.empty() ? Prompt("Password: ", FIn, FErr)
                                                                   : FirstLineOf(FOptions.PasswordFile);
        InstallRemoteSessions(FEngine);
        FEngine.Initialize("velqor.lck");
        struct TEnd {
            TDataEngine& Engine;
            TDataSession*& Session;
            ~TEnd() {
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
    IRemoteAdministration& Admin() { return RemoteAdministration(*FSession); }

    void Arguments(size_t Low, size_t High) {
        const size_t given = FOptions.Words.size() - 1;
        if (given < Low || given > High) BadUsage("wrong number of arguments for " + FOptions.Words[0]);
    }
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
    TDataSession* FSession = nullptr;
    bool FLoginRefused = false;
};

void TAdminRun::Command(bool Act) {
    const std::string& name = Word(0);
    if (name.rfind("user", 0) == 0)
        UserCommand(name, Act);
    else if (name.rfind("database", 0) == 0)
        DatabaseCommand(name, Act);
    else if (name.rfind("procedure", 0) == 0)
        ProcedureCommand(name, Act);
    else if (name.rfind("event", 0) == 0)
        EventCommand(name, Act);
    else
        ServerCommand(name, Act);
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
        if (!add) Admin().GetRemoteUser(Word(1), password, description, administrator, maxConnections);
        password = NewPassword();
        if (FOptions.DescriptionGiven || add) description = FOptions.Description;
        if (FOptions.Administrator || add) administrator = FOptions.Administrator;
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
            FOut << "rights: " << rights << ((rights & 1) != 0 ? " (execute)" : "") << '\n';
        }
    } else if (Name == "procedure-user-add" || Name == "procedure-user-modify") {
        Arguments(2, 3);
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
        for (size_t month = 0; month < 12; ++month)
            if (fields.Months[month]) months.push_back(std::to_string(month + 1));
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
        ReadEventSettings(FOptions.Words, fields);
        if (!Act) return;
        if (Name == "event-add") {
            admin->AddRemoteEvent(Word(1), fields);
        } else {
            // Only the keys given change.
            admin->GetRemoteEvent(Word(1), fields, lastRun);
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

void ApplyConfig(const std::vector<std::string>& Words, TServerConfigFields& Fields) {
    ApplySettings(Words, 1, [&](const std::string& Key, const std::string& Value) {
        const auto word = [&](const char* What) {
            return static_cast<uint16_t>(ReadNumber(Value, 0, 65535, What));
        };
        if (Key == "deny-logins") {
            if (Value != "yes" && Value != "no") BadUsage("deny-logins is yes or no");
            Fields.DenyNewLogins = Value == "yes";
        } else if (Key == "max-connections") {
            Fields.MaxConnect = word("maximum of connections");
        } else if (Key == "timeout") {
            Fields.ConnectTimeout = word("time-out");
        } else if (Key == "dead-interval") {
            Fields.DeadInterval = word("dead-session interval");
        } else if (Key == "dead-expires") {
            Fields.DeadExpires = word("dead-session expiry");
        } else if (Key == "max-dead") {
            Fields.MaxDead = word("maximum of dead sessions");
        } else if (Key == "dead-release") {
            Fields.DeadRelease = word("dead-session lock release");
        } else if (Key == "max-lock-wait") {
            Fields.MaxLockWait = word("maximum lock wait");
        } else if (Key == "temp-folder") {
            Fields.TempDirectory = Value;
        } else if (Key == "session-cursors") {
            Fields.Bounds.MaxCursors = word("cursors of a session");
        } else if (Key == "session-statements") {
            Fields.Bounds.MaxStatements = word("statements of a session");
        } else if (Key == "session-memory") {
            Fields.Bounds.SessionMemoryMB = word("in-memory MiB of a session");
        } else if (Key == "server-memory") {
            Fields.Bounds.ServerMemoryMB = word("in-memory MiB of the server");
        } else if (Key == "authorized") {
            Fields.AuthAddresses = SplitList(Value);
        } else if (Key == "blocked") {
            Fields.BlockAddresses = SplitList(Value);
        } else {
            return false;
        }
        return true;
    });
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
        fields = {};
        admin->GetRemoteConfig(fields);
        ApplyConfig(FOptions.Words, fields);
        admin->ModifyRemoteConfig(fields);
    } else if (Name == "log") {
        Arguments(0, 0);
        if (!Act) return;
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
        const int32_t id = ReadNumber(Word(1), 1, INT32_MAX, "session id");
        if (!Act) return;
        const bool done =
            Name == "disconnect" ? admin->DisconnectRemoteSession(id) : admin->RemoveRemoteSession(id);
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

int RunAdminTool(const std::vector<std::string>& Arguments, std::istream& In, std::ostream& Out,
                 std::ostream& Err) {
    if (!Arguments.empty() && (Arguments[0] == "--help" || Arguments[0] == "help")) {
        Out << kUsage;
        return kAdminExitDone;
    }
    try {
        TOptions options = ParseOptions(Arguments);
        if (!options.LogFile.empty()) {
            if (options.Words != std::vector<std::string>{"log"})
                BadUsage("--file goes with the command log");
            PrintLogFile(options, Out);
            return kAdminExitDone;
        }
        TAdminRun run(std::move(options), In, Out, Err);
        run.Check();
        run.Run();
    } catch (const TUsageError& e) {
        Err << "velqor-admin: " << e.what() << '\n' << kUsage;
        return kAdminExitUsage;
    } catch (const EVELQOREngineError& e) {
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
