// The settings file of velqor-server.

#include "engine/server/daemon/daemon_settings.h"

#include <charconv>
#include <sstream>

namespace velqor {

namespace {

// Turns the text of a settings file into a TDaemonSettings. ParseDaemonSettings starts from the
// constructor's defaults and goes line by line, overwriting the field that belongs to each key,
// with ReadNumber and ReadFlag converting values that are not plain text. A line it cannot accept
// throws TDaemonSettingsError with the line's number, so the caller gets a complete result or
// none.
std::string Trim(const std::string& Text) {
    const size_t first = Text.find_first_not_of(" \t\r");
    // Text of blanks alone must leave here, because substr would throw on a start of npos.
    if (first == std::string::npos) return {};
    const size_t last = Text.find_last_not_of(" \t\r");
    return Text.substr(first, last - first + 1);
}

int32_t ReadNumber(const std::string& Value, int32_t Low, int32_t High, int Line) {
    int32_t number = 0;
    const auto [end, error] = std::from_chars(Value.data(), Value.data() + Value.size(), number);
    // from_chars stops at the first character that does not fit, so "80x" parses as 80 and only
    // the check of end rejects it. Empty text and numbers too large for int32_t come back as an
    // error.
    if (error != std::errc() || end != Value.data() + Value.size() || number < Low || number > High)
        throw TDaemonSettingsError(Line, "'" + Value + "' is not a number from " + std::to_string(Low) +
                                             " to " + std::to_string(High));
    return number;
}

// The match is exact and case-sensitive, so "True" or an empty value throws.
bool ReadFlag(const std::string& Value, int Line) {
    if (Value == "1" || Value == "true" || Value == "yes") return true;
    if (Value == "0" || Value == "false" || Value == "no") return false;
    throw TDaemonSettingsError(Line, "'" + Value + "' is not true or false");
}

} // namespace

// These values stand for keys the file leaves out; fields not set here keep what their own types
// give them.
TDaemonSettings::TDaemonSettings() {
    Server.ServerName = "DODURI";
    Server.ServerDescription = "VELQOR Database Server";
    Server.ServerMainPort = kDefaultMainPort;
    Server.ServerMainThreadCacheSize = 10;
    Server.ServerAdminAddress = kDefaultAdminAddress;
    Server.ServerAdminPort = kDefaultAdminPort;
    Server.ServerAdminThreadCacheSize = 1;
    Server.ServerEncryptionPassword = kDefaultServerPassword;
    Server.ServerConfigFileName = "doduri.scf";
    Server.ServerConfigPassword = kDefaultServerPassword;
}

TDaemonSettings ParseDaemonSettings(const std::string& Text) {
    TDaemonSettings settings;
    TDataServerSettings& server = settings.Server;
    std::istringstream lines(Text);
    std::string line;
    // Blank and comment lines count too, so the number in an error matches the line in the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string content = Trim(line);
        // A '#' starts a comment only at the beginning of a line; after a value it is part of that
        // value.
        if (content.empty() || content[0] == '#') continue;
        // Splitting at the first '=' lets a value contain more of them: "ServerName = a=b" gives
        // "a=b".
        const size_t equals = content.find('=');
        if (equals == std::string::npos) throw TDaemonSettingsError(number, "no '=' between key and value");
        const std::string key = Trim(content.substr(0, equals));
        const std::string value = Trim(content.substr(equals + 1));
        // Keys are case-sensitive, and a repeated key overwrites the earlier value. An empty text
        // value replaces the default with an empty string, while an empty number or flag throws.
        if (key == "ServerName")
            server.ServerName = value;
        else if (key == "ServerDescription")
            server.ServerDescription = value;
        else if (key == "ServerMainAddress")
            server.ServerMainAddress = value;
        else if (key == "ServerMainPort")
            server.ServerMainPort = ReadNumber(value, 0, 65535, number);
        else if (key == "ServerMainThreadCacheSize")
            server.ServerMainThreadCacheSize = ReadNumber(value, 0, 1024, number);
        else if (key == "ServerAdminAddress")
            server.ServerAdminAddress = value;
        else if (key == "ServerAdminPort")
            server.ServerAdminPort = ReadNumber(value, 0, 65535, number);
        else if (key == "ServerAdminThreadCacheSize")
            server.ServerAdminThreadCacheSize = ReadNumber(value, 0, 1024, number);
        else if (key == "ServerEncryptedOnly")
            server.ServerEncryptedOnly = ReadFlag(value, number);
        else if (key == "ServerEncryptionPassword")
            server.ServerEncryptionPassword = value;
        else if (key == "ServerConfigFileName")
            server.ServerConfigFileName = value;
        else if (key == "ServerConfigPassword")
            server.ServerConfigPassword = value;
        else if (key == "WorkingFolder")
            settings.WorkingFolder = value;
        else if (key == "LogFile")
            settings.LogFile = value;
        else
            throw TDaemonSettingsError(number, "unknown key '" + key + "'");
    }
    return settings;
}

} // namespace velqor
