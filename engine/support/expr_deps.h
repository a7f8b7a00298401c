#pragma once
// TEMPORARY ADAPTER. The expression parser and verifier call a few routines
// that other parts of the engine provide (value conversions, type sizes).
// Until those land, these private stand-ins keep the expression code
// building and tested. Each one names the routine that replaces it; when it
// lands, the call sites switch to the real routine and this file goes away.

#include "engine/support/field_types.h"
#include "engine/support/text_routines.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velqor::expr_deps {

// Replaced by IsIntegerText / IsLargeIntText of the numeric routines.
template <typename T>
inline bool IsIntText(std::string_view s) {
    T v{};
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}
inline bool IsIntegerText(std::string_view s) { return IsIntText<int32_t>(s); }
inline bool IsLargeIntText(std::string_view s) { return IsIntText<int64_t>(s); }

// Replaced by ParseAnsiFloat of the value conversions ("." separator).
inline bool TryParseAnsiFloat(std::string_view s, double& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

// Replaced by GetDataTypeSize (DataType, SubType) of the field helpers.
inline int32_t GetDataTypeSize(uint8_t dataType, uint8_t subType) {
    switch (dataType) {
        case dtString: return subType == fsWideChar ? 256 : subType == fsGUID ? 39 : 513;
        case dtBlob: case dtBytes: case dtVarBytes: return 513;
        case dtDate: case dtInteger: case dtTime: return 4;
        case dtBoolean: case dtSmallInt: case dtWord: return 2;
        case dtFloat: case dtTimeStamp: case dtLargeInt: return 8;
        case dtBCD: return 34;
        default: return 0;
    }
}

// Replaced by AnsiTextToFieldValue (Buffer, DataType) of the value
// conversions: the null-terminated fixed-form text in the buffer becomes a
// native date (day number, 0001-01-01 is day 1), time (milliseconds of the
// day) or timestamp (day number * 86400000 + milliseconds, a double).
namespace detail {
inline bool ParseUInt(std::string_view s, int& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}
inline int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
inline bool ParseDate(std::string_view s, int32_t& day) {
    size_t a = s.find('-');
    if (a == std::string_view::npos) return false;
    size_t b = s.find('-', a + 1);
    if (b == std::string_view::npos) return false;
    int y, m, d;
    if (!ParseUInt(s.substr(0, a), y) || !ParseUInt(s.substr(a + 1, b - a - 1), m) || !ParseUInt(s.substr(b + 1), d))
        return false;
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    day = static_cast<int32_t>(DaysFromCivil(y, m, d) - DaysFromCivil(1, 1, 1) + 1);
    return true;
}
inline bool ParseTime(std::string_view text, int32_t& ms) {
    std::string s(text);
    std::string upper = s;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? c - 32 : c;
    int half = 0;  // 1 before noon, 2 after
    if (size_t p = upper.find("AM"); p != std::string::npos) { s.erase(p, 2); half = 1; }
    else if (size_t q = upper.find("PM"); q != std::string::npos) { s.erase(q, 2); half = 2; }
    s = TrimText(s);
    size_t c1 = s.find(':');
    if (c1 == std::string::npos) return false;
    int h, m, sec = 0, msec = 0;
    if (!ParseUInt(std::string_view(s).substr(0, c1), h)) return false;
    std::string_view rest = std::string_view(s).substr(c1 + 1);
    size_t c2 = rest.find(':');
    if (c2 == std::string_view::npos) {
        if (!ParseUInt(rest, m)) return false;
    } else {
        if (!ParseUInt(rest.substr(0, c2), m)) return false;
        std::string_view secs = rest.substr(c2 + 1);
        size_t dot = secs.find('.');
        if (!ParseUInt(secs.substr(0, dot), sec)) return false;
        if (dot != std::string_view::npos && !ParseUInt(secs.substr(dot + 1), msec)) return false;
    }
    if (half == 1 && h == 12) h = 0;
    else if (half == 2 && h != 12) h += 12;
    if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
    ms = ((h * 60 + m) * 60 + sec) * 1000 + msec;
    return true;
}
}  // namespace detail

inline bool AnsiTextToFieldValue(uint8_t* buffer, size_t bufferSize, uint8_t dataType) {
    std::string text(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), bufferSize));
    constexpr int32_t kDay0 = 693594;  // the native date of date-time 0
    int32_t day = kDay0, ms = 0;
    bool ok = true;
    switch (dataType) {
        case dtDate:
            ok = detail::ParseDate(text, day);
            if (!ok) day = kDay0;
            std::memcpy(buffer, &day, 4);
            return ok;
        case dtTime:
            ok = detail::ParseTime(text, ms);
            if (!ok) ms = 0;
            std::memcpy(buffer, &ms, 4);
            return ok;
        case dtTimeStamp: {
            size_t blank = text.find(' ');
            if (blank != std::string::npos) ok = detail::ParseDate(text.substr(0, blank), day) && detail::ParseTime(text.substr(blank + 1), ms);
            else if (text.find(':') != std::string::npos) ok = detail::ParseTime(text, ms);
            else ok = detail::ParseDate(text, day);
            if (!ok) { day = kDay0; ms = 0; }
            double v = static_cast<double>(day) * 86400000.0 + ms;
            std::memcpy(buffer, &v, 8);
            return ok;
        }
        default:
            return true;
    }
}

}  // namespace velqor::expr_deps
