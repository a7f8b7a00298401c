#pragma once
// Refused logins and failed session take-overs counted across connections,
// by user name and by peer address, and the pause each refusal waits before
// it is answered. The pause holds only the connection that was refused (its
// thread, not a lock others need): an accepted login is never held back, so
// a client with the right password gets in at once, while a guesser waits
// longer for each wrong answer the more it has failed lately, from whatever
// number of connections.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/server/server_clock.h"

namespace velqor {

struct TLoginPacing {
    // Every refusal waits this long.
    std::chrono::milliseconds Pause{1000};
    // Failures of one user or one address within the window that cost
    // only the pause; each one past them adds a step.
    int32_t FreeFailures = 5;
    std::chrono::milliseconds Step{1000};
    std::chrono::milliseconds Window{60000};
    std::chrono::milliseconds MaxPause{30000};
};

class TLoginGuard {
  public:
    using TClock = TServerSteadyClock;
    // The most user names and the most addresses followed at once; while
    // either list is full, failures of a newcomer share one count, so that
    // a flood of invented names costs bounded memory and still slows down.
    static constexpr size_t kMaxTracked = 4096;

    void SetPacing(const TLoginPacing& Pacing);
    TLoginPacing Pacing() const;

    // Counts a failure of User (blank for a take-over, which names none)
    // from Address at Now, and returns the pause before its refusal is
    // answered: the pacing's pause, and a step more for each failure of
    // the user or of the address past the free ones within the window.
    std::chrono::milliseconds CountFailure(const std::string& User, const std::string& Address,
                                           TClock::time_point Now = TClock::now());

  private:
    using TFailures = std::deque<TClock::time_point>;
    using TFailureLists = std::unordered_map<std::string, TFailures>;

    // Adds a failure at Now to Key's list (the shared one when the lists
    // are full) and returns how many it holds within the window.
    int32_t Add(TFailureLists& Lists, TFailures& Shared, const std::string& Key, TClock::time_point Now);
    // Drops what fell out of the window; keeps no more than can raise the pause.
    void Trim(TFailures& Failures, TClock::time_point Now) const;

    mutable std::mutex FSection;
    TLoginPacing FPacing;
    TFailureLists FByUser;
    TFailureLists FByAddress;
    TFailures FOtherUsers;
    TFailures FOtherAddresses;
};

// The key under which an address's failures count: the address itself, or
// for IPv6 its /64 network, which one host commonly holds whole.
std::string LoginGuardAddressKey(const std::string& Address);

} // namespace velqor
