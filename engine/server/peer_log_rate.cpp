// Records about strangers at a bounded rate per peer address.

#include "engine/server/peer_log_rate.h"

namespace velqor {

bool TPeerLogRate::Admit(const std::string& Address, TClock::time_point Now, int64_t& HeldBack) {
    HeldBack = 0;
    std::lock_guard lock(FSection);
    if (FPeers.size() >= kMaxPeers)
        std::erase_if(FPeers, [&](const auto& Entry) {
            return Ended(Entry.second, Now) && Entry.second.HeldBack == 0;
        });
    auto found = FPeers.find(Address);
    if (found == FPeers.end()) {
        // Many addresses at once: the newcomer's records are left out until
        // quiet peers make room.
        if (FPeers.size() >= kMaxPeers) return false;
        FPeers.emplace(Address, TPeer{Now, 0});
        return true;
    }
    TPeer& peer = found->second;
    if (!Ended(peer, Now)) {
        ++peer.HeldBack;
        return false;
    }
    HeldBack = peer.HeldBack;
    peer = TPeer{Now, 0};
    return true;
}

std::vector<std::pair<std::string, int64_t>> TPeerLogRate::TakeEnded(TClock::time_point Now) {
    std::vector<std::pair<std::string, int64_t>> ended;
    std::lock_guard lock(FSection);
    for (auto it = FPeers.begin(); it != FPeers.end();) {
        if (!Ended(it->second, Now)) {
            ++it;
            continue;
        }
        if (it->second.HeldBack > 0) ended.emplace_back(it->first, it->second.HeldBack);
        it = FPeers.erase(it);
    }
    return ended;
}

} // namespace velqor
