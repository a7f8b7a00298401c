#pragma once
// The remote administration of a session component: a remote session's
// calls reach its server; a local session has no server, and each call
// there changes nothing, empties the name lists it is given and answers
// zero, empty or false.

#include <memory>

#include "engine/storage/remote_administration.h"

namespace velqor {

class TDataSession;

// The calls of an active engine session: its remote side's when it is
// remote, else the silent ones.
IRemoteAdministration& SessionRemoteAdministration(TDataSession& Session);

} // namespace velqor
