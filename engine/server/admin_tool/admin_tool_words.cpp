// velqor-admin's words: options, passwords, rights, dates, times, settings.

#include "engine/server/admin_tool/admin_tool_words.h"

#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/server/configuration.h"
#include "engine/storage/database_rights.h"
#include "engine/support/calendar.h"

namespace velqor::admin_tool {

namespace {

// KEY=VALUE words, each key known to Apply.
void ApplySettings(const std::vector<std::string>& Words, size_t First,
                   const std::function<bool(const std::string& Key, const std::string& Value)>& Apply) {
    // First is the index of the first setting; the words before it are the command and, for some
    // commands, a name.
    if (Words.size() <= First) BadUsage("nothing to set");
    for (size_t i = First; i < Words.size(); ++i) {
        // Only the first equals sign splits, so a value may contain others: description=a=b sets
        // the description to a=b.
        const size_t equals = Words[i].find('=');
        if (equals == std::string::npos) BadUsage("'" + Words[i] + "' is not KEY=VALUE");
        if (!Apply(Words[i].substr(0, equals), Words[i].substr(equals + 1)))
            BadUsage("unknown key '" + Words[i].substr(0, equals) + "'");
    }
}

} // namespace

// A name's index is its right's bit number: read is bit 0 (value 1) and restore bit 10 (value
// 1024). The order must therefore follow the database rights, and the check below guards only the
// count.
const char* const kRightNames[11] = {"read", "insert", "update",   "delete", "create", "alter",
                                     "drop", "rename", "maintain", "backup", "restore"};
static_assert(std::size(kRightNames) == drRestore + 1, "a name for each database right");
// The index is stored as the event's RunType, so reordering the names would change what is sent.
const char* const kRunTypes[6] = {"once", "hourly", "daily", "weekly", "monthly", "minutes"};
// The index is the day's place in the event's Days, with Sunday at 0.
const char* const kDayNames[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// Leaves by throwing, so callers go on after a check without a return.
[[noreturn]] void BadUsage(const std::string& Text) {
    throw TUsageError(Text);
}

// The whole text must be a number: from_chars skips no spaces and takes no plus sign, so an empty
// text, 12x and +5 are all refused. Parsing in 64 bits lets 3000000000 be read and then refused by
// High. Low and High must lie within int32_t for the cast at the end to keep the value.
int32_t ReadNumber(const std::string& Text, int64_t Low, int64_t High, const char* What) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc() || end != Text.data() + Text.size() || value < Low || value > High)
        BadUsage(std::string("bad ") + What + " '" + Text + "'");
    return static_cast<int32_t>(value);
}

// Sorts the arguments into options and plain words in one pass, so options may stand before,
// between or after the words, and a repeated option keeps its last value. Which options suit which
// command is not judged here.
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
        // Tested before a value is looked for, so this message appears even when --password is the
        // last argument.
        if (word == "--password")
            BadUsage("passwords are never given on the command line: use --password-file");
        if (i + 1 >= Arguments.size()) BadUsage(word + " needs a value");
        // The next argument is taken as the value whatever it looks like: --user --create names a
        // user called --create and does not set Create.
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
            // Tells an empty description that was asked for from no description at all.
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

// Spaces are kept as part of the password or key. Only a carriage return at the end goes, so a
// file with Windows line ends gives the same text. An empty file gives an empty string.
std::string FirstLineOf(const std::string& FileName) {
    std::ifstream file(FileName, std::ios::binary);
    if (!file) BadUsage("cannot read '" + FileName + "'");
    std::string line;
    std::getline(file, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The prompt is written to Err, which keeps Out free for the command's results.
std::string Prompt(const char* Text, std::istream& In, std::ostream& Err) {
    Err << Text << std::flush;
    termios saved{};
    // Echo is touched only when In really is the process's standard input and that is a terminal;
    // a pipe or another stream is just read. tcgetattr comes last, so saved holds real settings
    // whenever terminal is true.
    const bool terminal = &In == &std::cin && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also drops what was typed but not yet read, so keys pressed before the prompt
        // don't become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(In, line);
    if (terminal) {
        // The settings belong to the terminal and outlive the program, so they have to be put
        // back. The user's Enter was not echoed, hence the newline written next.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        Err << '\n';
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Gives the number, then the names of the bits set below Count: 7 becomes 7 (read,insert,update),
// and 0 stays a bare 0. Count must not exceed the number of names; higher bits show in the number
// alone.
std::string Rights(int32_t Value, size_t Count) {
    std::string names;
    for (size_t bit = 0; bit < Count; ++bit)
        if ((Value & (1 << bit)) != 0) names += (names.empty() ? "" : ",") + std::string(kRightNames[bit]);
    return std::to_string(Value) + (names.empty() ? "" : " (" + names + ")");
}

// Empty parts are dropped, so mon,,fri gives two parts and an empty text gives an empty list,
// which is how a list setting is cleared.
std::vector<std::string> SplitList(const std::string& Text) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(Text);
    while (std::getline(in, part, ','))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Accepts all, a number or a list of names. Names are joined by OR, so read,update gives 1 | 4 =
// 5, a repeated name changes nothing and an empty text means no rights.
int32_t ReadRights(const std::string& Text, bool Procedure) {
    if (Text == "all") return Procedure ? 1 : kAllDatabaseRights;
    // A first digit marks the text as the mask itself, so the number shown by Rights can be given
    // back.
    if (!Text.empty() && Text[0] >= '0' && Text[0] <= '9') return ReadNumber(Text, 0, INT32_MAX, "rights");
    int32_t rights = 0;
    for (const std::string& name : SplitList(Text)) {
        if (Procedure && name == "execute") {
            rights |= 1;
            continue;
        }
        size_t bit = 0;
        // For a procedure the condition holds at each step, so the search runs to the end and a
        // name other than execute is refused as unknown.
        while (bit < std::size(kRightNames) && (Procedure || name != kRightNames[bit]))
            ++bit;
        if (bit == std::size(kRightNames)) BadUsage("unknown right '" + name + "'");
        rights |= 1 << bit;
    }
    return rights;
}

// Zero stands for no date and prints as a dash. A value the calendar cannot decode prints as a
// plain number, so one odd record does not stop a listing. Milliseconds are cut off, not rounded.
std::string DateText(double Value) {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    if (Value == 0) return "-";
    if (!TryDecodeDate(Value, year, month, day) || !TryDecodeTime(Value, hour, minute, second, msec))
        return std::to_string(Value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return text;
}

// Seconds are cut off, so 22:30:59 gives 22:30.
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
    // sscanf only finds the three numbers; TryEncodeDate decides whether they make a date. A word
    // such as ontem already fails at the first number.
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

void ReadEventSettings(const std::vector<std::string>& Words, TServerEventFields& Fields) {
    // Settings start at word 2, after the command and the event's name. Only fields whose keys are
    // given change, so a caller can pass an existing event's fields and keep the rest; a key given
    // twice keeps its last value.
    ApplySettings(Words, 2, [&](const std::string& Key, const std::string& Value) {
        if (Key == "description") {
            Fields.Description = Value;
        } else if (Key == "type") {
            size_t type = 0;
            while (type < std::size(kRunTypes) && Value != kRunTypes[type])
                ++type;
            if (type == std::size(kRunTypes)) BadUsage("unknown event type '" + Value + "'");
            // The index found is the type's number: weekly is 3.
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
            // The list replaces the earlier days and does not add to them. With mon,fri only
            // Days[1] and Days[5] are set, and an empty value clears all seven.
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
            // Months are typed from 1 but stored from 0, so 1,12 sets Months[0] and Months[11].
            for (const std::string& month : SplitList(Value))
                Fields.Months[static_cast<size_t>(ReadNumber(month, 1, 12, "month") - 1)] = true;
        } else {
            // False makes ApplySettings refuse the key by name.
            return false;
        }
        return true;
    });
}

// Undoes SplitList for items that are not empty and hold no comma; commas inside an item are not
// escaped.
std::string JoinList(const std::vector<std::string>& List) {
    std::string text;
    for (const std::string& item : List)
        text += (text.empty() ? "" : ",") + item;
    return text;
}

void ApplyConfig(const std::vector<std::string>& Words, TServerConfigFields& Fields) {
    // Settings start at word 1 here, as the server's configuration has no name to give. Fields
    // whose keys are not given keep the values the caller passed in.
    ApplySettings(Words, 1, [&](const std::string& Key, const std::string& Value) {
        // The range is that of uint16_t, so the cast loses nothing; What names the setting in the
        // error message.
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
            // The new list takes the place of the old one: to add an address, the ones to keep
            // must be given again.
            Fields.AuthAddresses = SplitList(Value);
        } else if (Key == "blocked") {
            Fields.BlockAddresses = SplitList(Value);
        } else {
            return false;
        }
        return true;
    });
}

} // namespace velqor::admin_tool
