#pragma once
// Where a session's in-memory tables live on the server: a folder of its
// user, and in it a folder named after the client's process text (the
// computer name followed by the process ID) and the session's own number.
// The names come from the client, so each is made safe before it becomes
// part of a path: no separators, dots or wildcards survive, and two
// different texts never give the same folder. The number keeps every
// session apart: a client that claims another's process text does not reach
// its tables, and a session's folder goes with the session.

#include <cstdint>
#include <string>

namespace velqor {

// Text as a single folder name: ASCII letters, digits, '-', '_' and bytes
// from 128 on stay; every other byte becomes '%' and two hex digits.
std::string SafeFolderName(const std::string& Text);

// The in-memory folder of session number Session of a client process of
// User, without a trailing separator.
std::string ClientMemoryFolder(const std::string& User, const std::string& ProcessText, uint64_t Session);

// Whether Folder (a memory file's folder, ending in a separator) belongs to
// a process of User on the computer ComputerName: a folder of that user
// whose name starts with the computer name, taken literally (a '*' is a
// star, not a wildcard), compared without case.
bool IsMemoryFolderOfComputer(const std::string& Folder, const std::string& User,
                              const std::string& ComputerName);

// Whether Folder is some client's in-memory folder (any user, any process).
bool IsClientMemoryFolder(const std::string& Folder);

} // namespace velqor
