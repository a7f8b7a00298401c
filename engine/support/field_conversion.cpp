/*
 * Converts field values between the engine's native types, in two ways. ConvertFieldValue works in
 * place: source and result share one buffer, so a value has to be read out before its result is
 * written. It picks a route by source type, for text, for numbers brought to one of three common
 * forms, or for dates and times, and on failure returns false with a default in place of the
 * value. NarrowNumericValue writes to a separate destination, clamps what does not fit and reports
 * on which side of the source the written value lies.
 */
#include "engine/support/field_conversion.h"

#include "engine/support/text_routines.h"

#include "engine/support/ansi_conversions.h"
#include "engine/support/calendar.h"
#include "engine/support/currency.h"
#include "engine/support/field_types.h"
#include "engine/support/format_settings.h"
#include "engine/support/native_access.h"
#include "engine/support/native_datetime.h"
#include "engine/support/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace velqor {
namespace {

using native::Get;
using native::Put;

// 2^63 is exact in a double while INT64_MAX is not, so range checks on doubles compare against
// this with a strict less-than.
constexpr double kTwoPow63 = 9223372036854775808.0;

bool IsBytesType(uint8_t t) {
    return t == dtBytes || t == dtVarBytes;
}

// The range of an integral destination type.
void IntegralRange(uint8_t t, int64_t& low, int64_t& high) {
    switch (t) {
    case dtSmallInt:
        low = INT16_MIN;
        high = INT16_MAX;
        break;
    case dtWord:
        low = 0;
        high = UINT16_MAX;
        break;
    case dtInteger:
        low = INT32_MIN;
        high = INT32_MAX;
        break;
    default:
        low = INT64_MIN;
        high = INT64_MAX;
        break;
    }
}

// Does no range check: a value too large would lose its high bits, so callers check or clamp
// first. The default writes eight bytes.
void PutIntegral(uint8_t* p, uint8_t t, int64_t v) {
    switch (t) {
    case dtSmallInt:
        Put<int16_t>(p, static_cast<int16_t>(v));
        break;
    case dtWord:
        Put<uint16_t>(p, static_cast<uint16_t>(v));
        break;
    case dtInteger:
        Put<int32_t>(p, static_cast<int32_t>(v));
        break;
    default:
        Put<int64_t>(p, v);
        break;
    }
}

// Writes an integer to an integral destination when it fits its range.
bool PutIntegralChecked(uint8_t* p, uint8_t t, int64_t v) {
    // On failure the buffer is left untouched and the caller clears it. For example, -1 or 70000
    // does not fit dtWord (0 to 65535).
    int64_t low, high;
    IntegralRange(t, low, high);
    if (v < low || v > high) return false;
    PutIntegral(p, t, v);
    return true;
}

// A double truncated toward zero, when it lies inside the 64-bit range.
bool TruncateToInt64(double x, int64_t& v) {
    // The lower bound is included because -2^63 is itself a valid int64_t; the upper one is not.
    if (!(x >= -kTwoPow63 && x < kTwoPow63)) return false; // NaN fails too
    v = static_cast<int64_t>(std::trunc(x));
    return true;
}

// Text with its terminator when it fits destSize bytes.
bool PutText(uint8_t* p, uint16_t destSize, std::string_view text) {
    // The terminator needs a byte of its own: five characters take a destSize of at least 6. Text
    // that is too long is refused, not cut.
    if (destSize == 0 || text.size() >= destSize) return false;
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
    return true;
}

// A currency as fixed-point text with exactly `decimals` decimals.
std::string CurrencyToFixedText(int64_t c, uint8_t decimals, char separator) {
    const bool negative = c < 0;
    // Negating as unsigned keeps the lowest int64_t well defined, whose magnitude has no signed
    // form.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
    uint64_t whole = magnitude / 10000;
    uint64_t fraction = magnitude % 10000;
    if (decimals < 4) {
        // Round half away from zero at the decimals kept.
        static const uint64_t kDrop[4] = {10000, 1000, 100, 10};
        // The currency counts ten-thousandths, and unit is how many of them one kept decimal step
        // is worth: 100 for two decimals.
        const uint64_t unit = kDrop[decimals];
        uint64_t scaled = (fraction + unit / 2) / unit;
        // Rounding can carry into the whole part. 12.9996 with two decimals has fraction 9996,
        // which gives (9996 + 50) / 100 = 100, so the result is 13.00.
        if (scaled * unit >= 10000) {
            ++whole;
            scaled = 0;
        }
        fraction = scaled;
    }
    std::string s = negative && magnitude != 0 ? "-" : "";
    s += std::to_string(whole);
    if (decimals > 0) {
        s += separator;
        const int32_t width = decimals < 4 ? decimals : 4;
        // Leading zeros of the fraction must be put back: 0.05 with two decimals has fraction 5,
        // written as "05".
        s += PadTextLeft(std::to_string(fraction), width, '0');
        // A currency has four decimals at most, so further ones are plain zeros.
        if (decimals > 4) s.append(decimals - 4u, '0');
    }
    return s;
}

// Writes the native form of a parsed date-time in a date or time type.
bool PutDateTime(uint8_t* p, uint8_t t, TDateTime value) {
    TTimeStamp stamp;
    if (!TryDateTimeToTimeStamp(value, stamp)) {
        // The buffer still holds the source here, so a default has to replace it even on failure.
        WriteNativeDateTime(p, t, ZeroDateTimeStamp);
        return false;
    }
    WriteNativeDateTime(p, t, stamp);
    return true;
}

bool FromString(uint8_t* b, uint16_t sourceSize, uint8_t dt, uint16_t ds, uint8_t dd) {
    // A view into the buffer that receives the result: each case must finish parsing before it
    // writes. The length is bounded by sourceSize, so text that fills its field without a
    // terminator is read correctly.
    const std::string_view text(reinterpret_cast<const char*>(b),
                                strnlen(reinterpret_cast<const char*>(b), sourceSize));
    switch (dt) {
    case dtDate:
    case dtTime:
    case dtTimeStamp: {
        TDateTime value = 0;
        const bool ok = dt == dtDate   ? TryParseAnsiDate(text, value)
                        : dt == dtTime ? TryParseAnsiTime(text, value)
                                       : TryParseAnsiDateTime(text, value);
        if (!ok) {
            WriteNativeDateTime(b, dt, ZeroDateTimeStamp);
            return false;
        }
        return PutDateTime(b, dt, value);
    }
    case dtBoolean: {
        bool value = false;
        const bool ok = TryParseAnsiBoolean(text, value);
        Put<uint16_t>(b, ok && value ? 1 : 0);
        return ok;
    }
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt: {
        int64_t v = 0;
        // Text that is no integer and an integer out of range end alike: "70000" for dtSmallInt
        // stores 0 and returns false.
        if (TryTextToInt64(text, v) && PutIntegralChecked(b, dt, v)) return true;
        PutIntegral(b, dt, 0);
        return false;
    }
    case dtFloat: {
        // Floats are read with a fixed point as separator, whereas the BCD case below follows the
        // format settings.
        double x = 0;
        const bool ok = TryTextToFloat(text, '.', x);
        Put<double>(b, ok ? x : 0.0);
        return ok;
    }
    case dtBCD: {
        int64_t c = 0;
        if (TryTextToCurrency(text, FormatSettings().DecimalSeparator, c) && native::PutCurrency(b, c, dd))
            return true;
        std::memset(b, 0, TBcdSize);
        return false;
    }
    case dtBytes:
    case dtVarBytes: {
        // Whatever followed the terminator must not become part of the bytes. With "abc",
        // sourceSize 10 and ds 12, keep is 10: the first memset clears bytes 3 to 9, the second 10
        // and 11. Text longer than ds is simply cut, as nothing is cleared then.
        const size_t keep = std::min<size_t>(sourceSize, ds);
        // The text's bytes, then zeros.
        std::memset(b + text.size(), 0, keep > text.size() ? keep - text.size() : 0);
        if (ds > keep) std::memset(b + keep, 0, ds - keep);
        return true;
    }
    default:
        std::memset(b, 0, ds);
        return false;
    }
}

// Integral, boolean, float and BCD sources, read as one of three forms.
struct TNumber {
    enum { kInt, kFloat, kCurrency } Kind;
    int64_t I = 0;
    double F = 0;
};

// The number has already been copied out of the buffer, so each case may overwrite b freely. The
// source type matters just for booleans, which have their own text, and sd just for the decimals
// of currency text.
bool NumberToDest(uint8_t* b, const TNumber& n, uint8_t st, uint8_t sd, uint8_t dt, uint16_t ds, uint8_t dd) {
    switch (dt) {
    case dtString: {
        std::string text;
        if (n.Kind == TNumber::kInt)
            text = st == dtBoolean ? FormatAnsiBoolean(n.I != 0) : Int64ToText(n.I);
        else if (n.Kind == TNumber::kFloat)
            text = FormatAnsiFloat(n.F);
        else
            text = CurrencyToFixedText(n.I, sd, FormatSettings().DecimalSeparator);
        if (PutText(b, ds, text)) return true;
        std::memset(b, 0, ds);
        return false;
    }
    case dtBoolean: {
        const bool truth = n.Kind == TNumber::kFloat ? n.F != 0 : n.I != 0;
        Put<uint16_t>(b, truth ? 1 : 0);
        return true;
    }
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt: {
        int64_t v = 0;
        bool ok = true;
        if (n.Kind == TNumber::kInt)
            v = n.I;
        else if (n.Kind == TNumber::kFloat)
            ok = TruncateToInt64(n.F, v);
        else
            v = n.I / 10000; // truncates toward zero
        if (ok && PutIntegralChecked(b, dt, v)) return true;
        // Clears eight bytes even for a two-byte destination, so the buffer must be at least that
        // large whatever ds says.
        std::memset(b, 0, std::max<size_t>(ds, 8));
        return false;
    }
    case dtFloat: {
        double x = n.Kind == TNumber::kInt     ? static_cast<double>(n.I)
                   : n.Kind == TNumber::kFloat ? n.F
                                               : CurrencyToFloat(n.I);
        Put<double>(b, x);
        return true;
    }
    case dtBCD: {
        int64_t c = 0;
        bool ok = true;
        if (n.Kind == TNumber::kInt) {
            // Checked before multiplying, since signed overflow is undefined. The largest integer
            // accepted is 922337203685477.
            ok = n.I >= INT64_MIN / 10000 && n.I <= INT64_MAX / 10000;
            c = ok ? n.I * 10000 : 0;
        } else if (n.Kind == TNumber::kFloat) {
            ok = TryFloatToCurrency(n.F, c);
        } else {
            c = n.I;
        }
        if (ok && native::PutCurrency(b, c, dd)) return true;
        std::memset(b, 0, TBcdSize);
        return false;
    }
    default:
        std::memset(b, 0, ds);
        return false;
    }
}

// Handles a date, time or timestamp turned into text, a date or time widened to a timestamp, and a
// timestamp reduced to its date or time. Other pairs, and invalid source values, break out of the
// switch to the clearing at the end.
bool FromDateTime(uint8_t* b, uint8_t st, uint8_t dt, uint16_t ds) {
    TTimeStamp stamp;
    bool valid = ReadNativeDateTime(b, st, stamp);
    switch (dt) {
    case dtString: {
        std::string text;
        if (valid) {
            const TDateTime value = TimeStampToDateTime(stamp);
            // A time is formatted from its milliseconds alone, as a fraction of a day: noon is
            // 43200000 / 86400000 = 0.5.
            text = st == dtDate   ? FormatAnsiDate(value)
                   : st == dtTime ? FormatAnsiTime(true, static_cast<double>(stamp.Time) / MSecsPerDay)
                                  : FormatAnsiDateTime(true, value);
        }
        if (valid && PutText(b, ds, text)) return true;
        std::memset(b, 0, ds);
        return false;
    }
    case dtTimeStamp:
        if (!valid || st == dtTimeStamp) break;
        // A time carries no date, so the timestamp takes today's; the same source value gives
        // another result tomorrow.
        if (st == dtTime) {
            TTimeStamp today;
            if (!TryDateTimeToTimeStamp(Today(), today)) break;
            stamp.Date = today.Date;
        }
        Put<double>(b, TimeStampToMSecs(stamp));
        return true;
    case dtDate:
    case dtTime:
        if (!valid || st != dtTimeStamp) break;
        Put<int32_t>(b, dt == dtDate ? stamp.Date : stamp.Time);
        return true;
    default:
        break;
    }
    // Reached by each break above; at least eight bytes are cleared, as for failed integers.
    std::memset(b, 0, std::max<size_t>(ds, 8));
    return false;
}

} // namespace

// Buffer holds the source on entry and the result on return, so it must be large enough for the
// larger of the two forms.
bool ConvertFieldValue(uint8_t SourceType, uint16_t SourceSize, uint8_t SourceDecimals, uint8_t DestType,
                       uint16_t DestSize, uint8_t DestDecimals, uint8_t* Buffer) {
    uint8_t* b = Buffer;
    if (SourceType == DestType) {
        // Shortened text is cut by moving the terminator: a DestSize of 11 keeps ten characters.
        if (SourceType == dtString && DestSize < SourceSize && DestSize > 0) b[DestSize - 1] = 0;
        if (SourceType == dtBCD && SourceDecimals != DestDecimals) {
            // The decimals belong to the stored form: rebuild it.
            TBcd bcd;
            ReadBcd(b, bcd);
            int64_t c = 0;
            if (TryBCDToCurrency(bcd, c) && native::PutCurrency(b, c, DestDecimals)) return true;
            std::memset(b, 0, TBcdSize);
            return false;
        }
        return true;
    }
    if (IsBytesType(DestType) && SourceType != dtString && SourceType != dtBlob && SourceType != dtUnknown &&
        !IsBytesType(SourceType)) {
        // Copy: the source's bytes, min(SourceSize, DestSize) of them.
        const size_t keep = std::min<size_t>(SourceSize, DestSize);
        // The source bytes already stand at the start of the buffer, so just the tail needs work:
        // a four-byte integer in a ten-byte field gets six zeros.
        if (DestSize > keep) std::memset(b + keep, 0, DestSize - keep);
        return true;
    }
    switch (SourceType) {
    case dtString:
        return FromString(b, SourceSize, DestType, DestSize, DestDecimals);
    case dtBoolean:
        // Any nonzero stored boolean becomes 1, so a conversion to a number gives 0 or 1.
        return NumberToDest(b, {TNumber::kInt, Get<uint16_t>(b) != 0 ? 1 : 0}, SourceType, 0, DestType,
                            DestSize, DestDecimals);
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
        return NumberToDest(b, {TNumber::kInt, native::GetIntegral(SourceType, b)}, SourceType, 0, DestType,
                            DestSize, DestDecimals);
    case dtFloat: {
        TNumber n{TNumber::kFloat};
        n.F = Get<double>(b);
        return NumberToDest(b, n, SourceType, 0, DestType, DestSize, DestDecimals);
    }
    case dtBCD: {
        TBcd bcd;
        ReadBcd(b, bcd);
        TNumber n{TNumber::kCurrency};
        // BCD values pass through the currency form, so one that does not fit it fails here for
        // every destination except the byte types handled above.
        if (!TryBCDToCurrency(bcd, n.I)) {
            std::memset(b, 0, std::max<size_t>(DestSize, TBcdSize));
            return false;
        }
        return NumberToDest(b, n, SourceType, SourceDecimals, DestType, DestSize, DestDecimals);
    }
    case dtDate:
    case dtTime:
    case dtTimeStamp:
        return FromDateTime(b, SourceType, DestType, DestSize);
    case dtBytes:
    case dtVarBytes:
        if (DestType == dtBlob) {
            std::memset(b, 0, DestSize);
            return false;
        }
        // Bytes are kept as they stand, not parsed. A shorter destination gets a zero in its last
        // byte, at the cost of that byte.
        if (DestSize < SourceSize && DestSize > 0) b[DestSize - 1] = 0;
        return true;
    default:
        // BLOBs and untyped values are left as they are.
        return true;
    }
}

namespace {

// Negative when the written value is below the original, positive when above, 0 when equal.
int32_t SignOfDifference(long double written, long double original) {
    return written < original ? -1 : written > original ? 1 : 0;
}

// Integral destinations: x clamped into the destination's range; the
// fraction of a float or BCD source is cut toward zero.
int32_t NarrowToIntegral(long double x, uint8_t dt, uint8_t* dest, bool& lost) {
    int64_t low, high;
    IntegralRange(dt, low, high);
    int64_t v;
    // NaN has no side to report, so the result is 0 and the lost flag alone tells that the value
    // was replaced.
    if (std::isnan(x)) {
        v = 0;
        lost = true;
        PutIntegral(dest, dt, v);
        return 0;
    }
    if (x < static_cast<long double>(low)) {
        // Clamping shows in both results: -40000 for dtSmallInt writes -32768, sets lost and
        // returns 1, as the written value is the greater.
        v = low;
        lost = true;
    } else if (x > static_cast<long double>(high)) {
        v = high;
        lost = true;
    } else {
        // A cut fraction does not set lost and shows in the returned sign alone: 2.7 writes 2 and
        // returns -1, -2.7 writes -2 and returns 1.
        v = static_cast<int64_t>(std::trunc(x));
    }
    PutIntegral(dest, dt, v);
    return SignOfDifference(static_cast<long double>(v), x);
}

} // namespace

// Returns the sign of the written value minus the source. DataLost is set to true on loss but
// never reset, so the caller must clear it beforehand. For a pair of types that is not handled the
// result is 0 as well, and Dest is not written.
int32_t NarrowNumericValue(uint8_t SourceType, const uint8_t* Source, uint8_t DestType, uint8_t DestDecimals,
                           uint8_t* Dest, bool& DataLost) {
    // The source's value as an exact long double where it can be (64-bit
    // integers fit the 64-bit mantissa of x86's long double; elsewhere the
    // comparison below is still correct for every value a double holds).
    long double x = 0;
    bool numeric = true;
    switch (SourceType) {
    case dtBoolean:
        x = Get<uint16_t>(Source) != 0 ? 1 : 0;
        break;
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
        x = static_cast<long double>(native::GetIntegral(SourceType, Source));
        break;
    case dtFloat:
        x = Get<double>(Source);
        break;
    case dtBCD:
        // The currency form counts ten-thousandths: 123400 becomes 12.34.
        x = static_cast<long double>(native::GetCurrency(Source)) / 10000;
        break;
    default:
        // Dates and times leave x at 0; the date cases below read Source themselves, and numeric
        // keeps the integral cases from storing that 0.
        numeric = false;
        break;
    }
    switch (DestType) {
    case dtDate: {
        if (SourceType != dtTimeStamp) return 0;
        const double ms = std::round(Get<double>(Source));
        // Floor, not truncation, so that a moment before day 0 still falls in the day that
        // contains it.
        const double day = std::floor(ms / MSecsPerDay);
        // A timestamp beyond any day number (a damaged or computed value) is
        // clamped like the integers; the cast would be undefined.
        if (std::isnan(day) || day < static_cast<double>(INT32_MIN) || day > static_cast<double>(INT32_MAX)) {
            DataLost = true;
            const int32_t clamped = std::isnan(day) ? 0 : day < 0 ? INT32_MIN : INT32_MAX;
            Put<int32_t>(Dest, clamped);
            // The sign follows the clamp: raised to INT32_MIN the written day is the greater,
            // lowered to INT32_MAX the smaller.
            return std::isnan(day) ? 0 : day < 0 ? 1 : -1;
        }
        Put<int32_t>(Dest, static_cast<int32_t>(day));
        // Floor never lands after the source, so the result is 0 at midnight and -1 later in the
        // day; the dropped time does not count as lost data.
        return day * MSecsPerDay < ms ? -1 : 0;
    }
    case dtTimeStamp:
        if (SourceType != dtDate) return 0;
        // A date stands for its midnight, in milliseconds.
        Put<double>(Dest, static_cast<double>(Get<int32_t>(Source)) * MSecsPerDay);
        return 0;
    case dtBoolean:
        if (!native::IsIntegralType(SourceType)) return 0;
        Put<uint16_t>(Dest, x != 0 ? 1 : 0);
        return 0; // equality of booleans asks only for the same truth
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt:
        if (!numeric) return 0;
        return NarrowToIntegral(x, DestType, Dest, DataLost);
    case dtFloat: {
        if (!native::IsIntegralType(SourceType) && SourceType != dtBCD) return 0;
        // Integers beyond 2^53 may round. Where long double is wider than double, 9007199254740993
        // is written as 9007199254740992 and the result is -1, with DataLost unchanged.
        const double d = static_cast<double>(x);
        Put<double>(Dest, d);
        return SignOfDifference(d, x);
    }
    case dtBCD: {
        if (!native::IsIntegralType(SourceType) && SourceType != dtFloat) return 0;
        // Rounds to the four decimals a currency keeps: 1.23456 becomes 12345.6 and then 12346.
        long double scaled = std::round(x * 10000);
        int64_t c;
        if (std::isnan(scaled)) {
            c = 0;
            DataLost = true;
        } else if (scaled >= static_cast<long double>(INT64_MAX)) {
            // Reached by integers from 922337203685478 up, whose ten-thousandths exceed 64 bits.
            c = INT64_MAX;
            DataLost = true;
        } else if (scaled <= static_cast<long double>(INT64_MIN)) {
            c = INT64_MIN;
            DataLost = true;
        } else {
            c = static_cast<int64_t>(scaled);
        }
        TBcd bcd;
        if (!CurrencyToBCDValue(DestDecimals, bcd, c)) DataLost = true;
        WriteBcd(bcd, Dest);
        // Compares what the BCD really holds, read back after DestDecimals was applied, so the
        // sign covers every rounding on the way and not just the one to four decimals.
        const int64_t written = BCDValueToCurrency(bcd);
        return SignOfDifference(static_cast<long double>(written) / 10000, x);
    }
    default:
        return 0;
    }
}

} // namespace velqor
