#pragma once
// The server's clock as the log and the session table keep it: date-times
// in days since 1899-12-30, and a monotonic clock for time-outs and ages.
// What the server decides by the local time of day (its scheduled events)
// reads a local clock that can be put in place of the machine's.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>

namespace velqor {

using TServerSteadyClock = std::chrono::steady_clock;

// Days since 1899-12-30 of a count of seconds since 1970-01-01.
inline double DateTimeOfUnixSeconds(double Seconds) {
    return 25569.0 + Seconds / 86400.0;
}

inline double ServerUTCNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return DateTimeOfUnixSeconds(std::chrono::duration<double>(now).count());
}

// The local date and time, as the machine's time zone gives it.
inline double ServerLocalNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    return DateTimeOfUnixSeconds(std::chrono::duration<double>(now.time_since_epoch()).count() +
                                 static_cast<double>(local.tm_gmtoff));
}

// A source of the local date-time in days since 1899-12-30.
using TServerLocalClock = std::function<double()>;

} // namespace velqor
