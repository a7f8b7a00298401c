#pragma once
// The files an engine keeps in a database folder for itself: the tables'
// data, index and BLOB files (under the extensions the engine is set to, and
// its temporary, backup and upgrade copies as well), the folder's lock file
// and the redo journals.
// Anything else written under one of these names would take the place of a
// table or of the folder's shared state, so the writers of users' files (the
// text exports) refuse them.

#include <string_view>

namespace velqor {

class TDataEngine;

// Whether FileName, a path or a bare name, names such a file. Case and the
// blanks around the name do not count, as the engine finds its files.
bool IsEngineOwnFileName(const TDataEngine& Engine, std::string_view FileName);

} // namespace velqor
