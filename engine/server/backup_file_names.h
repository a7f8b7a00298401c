#pragma once
// Where the backup file that a client names lies on the server: always
// inside the folder of the database it backs up or restores, so that a
// client can neither write nor read a file elsewhere on the server.

#include <string>

namespace velqor {

// The backup file Name inside DatabaseFolder; false (and Path untouched)
// for an empty name, an absolute one, one with a drive or a ".." part.
bool ResolveBackupFile(const std::string& DatabaseFolder, const std::string& Name, std::string& Path);

} // namespace velqor
