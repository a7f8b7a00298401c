#pragma once
// The one entry of the server library that a program (or a test) using
// remote sessions needs: it hands a client engine the maker of the remote
// side of its sessions. An engine without it refuses remote sessions with
// 11280. The component library does not link the server's; whoever builds
// the process installs it on the engine the components run on.

namespace velqor {

class TDataEngine;

void InstallRemoteSessions(TDataEngine& Engine);

} // namespace velqor
