#pragma once
// velqor-admin's words: its options, the passwords it reads, and the
// numbers, rights, dates, times and settings of its commands, read from the
// command line and written back as it prints them. A word that cannot be
// read raises TUsageError.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/server_configuration.h"

namespace velqor::admin_tool {

constexpr const char* kDefaultKey = "quorumplank";
constexpr int32_t kDefaultAdminPort = 12006;

// The names of the database rights, bit 0 first.
extern const char* const kRightNames[11];
extern const char* const kRunTypes[6];
extern const char* const kDayNames[7];

class TUsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void BadUsage(const std::string& Text);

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

TOptions ParseOptions(const std::vector<std::string>& Arguments);
int32_t ReadNumber(const std::string& Text, int64_t Low, int64_t High, const char* What);

// The first line of a file, without its end.
std::string FirstLineOf(const std::string& FileName);
// A line read after a prompt; the terminal does not echo it.
std::string Prompt(const char* Text, std::istream& In, std::ostream& Err);

// Rights as a number and the names of the first Count bits.
std::string Rights(int32_t Value, size_t Count);
// "all", a number, or names joined by commas.
int32_t ReadRights(const std::string& Text, bool Procedure);

std::vector<std::string> SplitList(const std::string& Text);
std::string JoinList(const std::vector<std::string>& List);
std::string DateText(double Value);
std::string TimeText(double Value);
double ReadDate(const std::string& Text);
double ReadTime(const std::string& Text);

// The KEY=VALUE words of event-add and event-modify (from the third word),
// and of config-set (from the second).
void ReadEventSettings(const std::vector<std::string>& Words, TServerEventFields& Fields);
void ApplyConfig(const std::vector<std::string>& Words, TServerConfigFields& Fields);

} // namespace velqor::admin_tool
