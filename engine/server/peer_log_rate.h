#pragma once
// The rate at which records about peers that have not logged in reach the
// log: the first in each second of a peer address is written, the others of
// that second are only counted, and the count is written once as a summary
// afterwards. A peer that sends malformed messages as fast as it can thus
// costs the log a couple of records a second, not megabytes.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velqor {

class TPeerLogRate {
  public:
    using TClock = std::chrono::steady_clock;
    // Addresses followed at once; past it the quiet ones are forgotten.
    static constexpr size_t kMaxPeers = 4096;

    // Whether a record about Address may be written at Now. HeldBack gets the
    // count of records held back in the peer's second that has just ended,
    // for a summary (0 when none).
    bool Admit(const std::string& Address, TClock::time_point Now, int64_t& HeldBack);
    // The counts held back in the seconds that have ended by Now, per
    // address; those peers are forgotten.
    std::vector<std::pair<std::string, int64_t>> TakeEnded(TClock::time_point Now);

  private:
    struct TPeer {
        TClock::time_point Since;
        int64_t HeldBack = 0;
    };
    static bool Ended(const TPeer& Peer, TClock::time_point Now) {
        return Now - Peer.Since >= std::chrono::seconds(1);
    }

    std::mutex FSection;
    std::unordered_map<std::string, TPeer> FPeers;
};

} // namespace velqor
