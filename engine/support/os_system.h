#pragma once
// System values: the kernel's version, ticks, the time, process and thread
// IDs, GUID text and the computer's name.

#include <cstdint>
#include <string>

namespace velqor {

// The kernel's major and minor version as a currency value (ten-thousandths):
// 6.1 (61000) for release "6.1.0-18-amd64". Minor digits beyond the fourth
// are dropped.
int64_t OSVersionNumber();

// Platform ID of the Windows NT family, 2, which is what callers compare
// against to choose the wide-character paths; every Linux takes them.
constexpr int32_t kPlatformNT = 2;
int32_t OSPlatformID();

// Milliseconds of a monotonic clock, wrapping at 2^32.
uint32_t TickCount();

// Second - First in 32-bit arithmetic: right across one wrap.
inline uint32_t TickDifference(uint32_t First, uint32_t Second) {
    return Second - First;
}

// The current UTC time as a date-time (days since 1899-12-30), to the
// millisecond.
double UTCNow();

// A new random (version 4) GUID as "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}",
// upper-case hexadecimal.
std::string NewGUIDText();

uint32_t CurrentProcessID();
uint32_t CurrentThreadID();

// The host name, at most 15 characters.
std::string LocalComputerName();

} // namespace velqor
