/*
 * Answers system queries through direct Linux and C library calls and converts the results to the
 * engine's own number and text forms. The functions keep no state between calls. Only GUID
 * creation needs a helper, which fills the random bytes before the version and variant bits are
 * set.
 */
#include "engine/support/os_system.h"

#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <random>

namespace velqor {
namespace {

constexpr double kUnixEpochDays = 25569.0; // 1970-01-01 as a date-time
constexpr size_t kMaxComputerName = 15;

// Sixteen random bytes from the kernel; a seeded generator only if the
// kernel's source is unavailable.
void RandomBytes(uint8_t (&bytes)[16]) {
    size_t done = 0;
    while (done < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from done until all 16 are there.
        ssize_t n = ::getrandom(bytes + done, sizeof bytes - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (done == sizeof bytes) return;
    std::mt19937_64 generator(static_cast<uint64_t>(::time(nullptr)) ^
                              (static_cast<uint64_t>(::getpid()) << 32) ^ reinterpret_cast<uintptr_t>(&done));
    // The fallback rewrites all 16 bytes, including those the kernel had already delivered.
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(generator());
}

} // namespace

int64_t OSVersionNumber() {
    struct utsname name;
    if (::uname(&name) != 0) return 0;
    const char* p = name.release;
    const char* end = p + std::strlen(p);
    int64_t major = 0;
    auto r = std::from_chars(p, end, major);
    if (r.ec != std::errc()) return 0;
    int64_t fraction = 0; // ten-thousandths
    if (r.ptr < end && *r.ptr == '.') {
        int64_t scale = 1000;
        // Each digit weighs a tenth of the one before: "5.15" gives 1 * 1000 + 5 * 100 = 1500,
        // hence 51500 in all. The scale reaches 0 after four digits and ends the loop.
        for (const char* q = r.ptr + 1; q < end && *q >= '0' && *q <= '9' && scale > 0; ++q, scale /= 10)
            fraction += (*q - '0') * scale;
    }
    return major * 10000 + fraction;
}

int32_t OSPlatformID() {
    return kPlatformNT;
}

uint32_t TickCount() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // The cast keeps the low 32 bits, which makes the count wrap.
    return static_cast<uint32_t>(ms);
}

double UTCNow() {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    int64_t ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    // A day has 86400000 ms, so noon on 1970-01-01 gives 25569.5.
    return kUnixEpochDays + static_cast<double>(ms) / 86400000.0;
}

std::string NewGUIDText() {
    uint8_t b[16];
    RandomBytes(b);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[b[i] >> 4];
        text += kHex[b[i] & 0x0F];
    }
    text += '}';
    return text;
}

uint32_t CurrentProcessID() {
    return static_cast<uint32_t>(::getpid());
}

uint32_t CurrentThreadID() {
    return static_cast<uint32_t>(::gettid());
}

std::string LocalComputerName() {
    char name[256] = {};
    // The last byte stays zero, so the name is terminated even if gethostname fills the rest.
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return std::string(name, ::strnlen(name, kMaxComputerName));
}

} // namespace velqor
