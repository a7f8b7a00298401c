#pragma once
// For tests of the conversions: dates and times from their parts, and the
// message a conversion raises.

#include "engine/support/calendar.h"
#include "engine/support/convert_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace velqor {

inline TDateTime Date(int32_t y, int32_t m, int32_t d) {
    TDateTime v = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, v));
    return v;
}

inline TDateTime Time(int32_t h, int32_t mi, int32_t s = 0, int32_t ms = 0) {
    TDateTime v = 0;
    EXPECT_TRUE(TryEncodeTime(h, mi, s, ms, v));
    return v;
}

// The message of the EConvertError that f raises; "no error" when it raises none.
inline std::string ConvertErrorMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const EConvertError& e) {
        return e.what();
    }
    return "no error";
}

} // namespace velqor
