// Refused logins counted across connections.

#include "engine/server/login_guard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <iterator>

namespace velqor {

namespace {

// User names compare without letter case, as the configuration's do.
std::string UserKey(const std::string& User) {
    // Only the letters a to z change, so "ana" and "ANA" give one key; bytes of other characters
    // are compared as they stand.
    std::string key = User;
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

} // namespace

std::string LoginGuardAddressKey(const std::string& Address) {
    in6_addr bytes{};
    // Text without a colon, or that does not parse as IPv6, is its own key unchanged.
    if (Address.find(':') == std::string::npos || inet_pton(AF_INET6, Address.c_str(), &bytes) != 1)
        return Address;
    // An IPv4 address written as IPv6 is that one address.
    if (IN6_IS_ADDR_V4MAPPED(&bytes)) return Address;
    char text[INET6_ADDRSTRLEN] = {};
    // Clears the host half: 2001:db8:1:2::1 and 2001:db8:1:2:ffff::9 both end as
    // "2001:db8:1:2::/64". Writing the text anew from the bytes also brings different spellings of
    // one network to one key.
    std::fill(bytes.s6_addr + 8, bytes.s6_addr + 16, 0);
    inet_ntop(AF_INET6, &bytes, text, sizeof text);
    return std::string(text) + "/64";
}

void TLoginGuard::SetPacing(const TLoginPacing& Pacing) {
    std::lock_guard lock(FSection);
    FPacing = Pacing;
}

TLoginPacing TLoginGuard::Pacing() const {
    std::lock_guard lock(FSection);
    return FPacing;
}

// The caller holds FSection. Times are appended at the back, so the oldest stand in front and the
// first one still inside the window ends the search.
void TLoginGuard::Trim(TFailures& Failures, TClock::time_point Now) const {
    while (!Failures.empty() && Now - Failures.front() >= FPacing.Window)
        Failures.pop_front();
    // Past the failure that reaches the longest pause, more change nothing.
    int64_t most = FPacing.FreeFailures;
    // A step of zero would divide by zero, and then the free failures alone set the bound. With
    // the default pacing the bound is 5 + 29000 / 1000 + 1 = 35, while failure 34 already reaches
    // 30 seconds.
    if (FPacing.Step.count() > 0)
        most += (FPacing.MaxPause - FPacing.Pause).count() / FPacing.Step.count() + 1;
    // At least one entry stays, so the failure just added is still counted under a pacing with no
    // free failures.
    while (static_cast<int64_t>(Failures.size()) > std::max<int64_t>(most, 1))
        Failures.pop_front();
}

int32_t TLoginGuard::Add(TFailureLists& Lists, TFailures& Shared, const std::string& Key,
                         TClock::time_point Now) {
    const auto found = Lists.find(Key);
    TFailures* failures = found != Lists.end() ? &found->second : nullptr;
    // Only a new key pays for the sweep, which stops as soon as one place is free.
    if (failures == nullptr) {
        // Make room from those whose failures all fell out of the window.
        for (auto entry = Lists.begin(); Lists.size() >= kMaxTracked && entry != Lists.end();) {
            Trim(entry->second, Now);
            entry = entry->second.empty() ? Lists.erase(entry) : std::next(entry);
        }
        failures = Lists.size() < kMaxTracked ? &Lists[Key] : &Shared;
    }
    failures->push_back(Now);
    Trim(*failures, Now);
    return static_cast<int32_t>(failures->size());
}

std::chrono::milliseconds TLoginGuard::CountFailure(const std::string& User, const std::string& Address,
                                                    TClock::time_point Now) {
    std::lock_guard lock(FSection);
    // The address counts even when a user is named, and the larger of the two counts sets the
    // pause.
    int32_t failures = Add(FByAddress, FOtherAddresses, LoginGuardAddressKey(Address), Now);
    if (!User.empty()) failures = std::max(failures, Add(FByUser, FOtherUsers, UserKey(User), Now));
    const int32_t past = std::max(failures - FPacing.FreeFailures, 0);
    // By the defaults, failure 7 is 2 past the free ones and waits 1 + 2 = 3 seconds. A MaxPause
    // below Pause does not shorten the plain pause.
    return std::min(FPacing.Pause + FPacing.Step * past, std::max(FPacing.MaxPause, FPacing.Pause));
}

} // namespace velqor
