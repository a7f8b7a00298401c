#pragma once
// The files and tables that a server's client names: always inside the
// folder of the database it works in, reached without a symbolic link, so
// that a client can neither write nor read any other file of the server,
// whatever links the folder holds.

#include <string>

namespace velqor {

class TDataDirectory;

// The file Name inside the folder of Database; false (and Path untouched)
// for an in-memory database, which has no folder on the server, for an
// empty name, an absolute one, one with a drive or a ".." part, and for one
// whose way from the folder passes through a symbolic link, its last part
// also in the spelling the engine would open when the exact one is absent.
bool ResolveClientFile(const TDataDirectory& Database, const std::string& Name, std::string& Path);

// Whether a table name stays inside Database: empty (the cursor's own), or
// relative without a ".." part and, on disk, without a link among the
// folders it names.
bool ClientTableNameStaysInside(const TDataDirectory& Database, const std::string& Name);

} // namespace velqor
