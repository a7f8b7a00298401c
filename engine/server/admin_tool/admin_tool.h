#pragma once
// velqor-admin: administers a database server from the command line over its
// administration port, always enciphered. One subcommand a run; plain text
// out. Passwords never come from the arguments, which other users of the
// machine can read: the administrator's comes from a file named with
// --password-file or from a prompt, a new user's from --new-password-file
// or a second prompt, the encryption key from --key-file (else the
// default key).
//
// Exit status: 0 done, 1 the server or the connection refused (the engine
// error's code and message on stderr), 2 bad usage.

#include <iosfwd>
#include <string>
#include <vector>

namespace velqor {

constexpr int kAdminExitDone = 0;
constexpr int kAdminExitFailed = 1;
constexpr int kAdminExitUsage = 2;

// Runs one command line (without the program's name).
int RunAdminTool(const std::vector<std::string>& Arguments, std::istream& In, std::ostream& Out,
                 std::ostream& Err);

} // namespace velqor
