// The numeric functions: ABS, ROUND and TRUNCATE, MOD, the floating-point
// functions, CEILING and FLOOR, PI, RAND, SIGN.
#include "engine/expr/expression_plan.h"

#include "engine/support/currency.h"
#include "engine/support/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace velqor::evaluation {
namespace {

// One argument as a double; when it is absent or NULL the node is made NULL
// and the result is false.
bool DoubleArgument(TPlan& p, const TStep& s, int32_t i, double& x) {
    TExpToken* a = p.Arg(s, i);
    if (a == nullptr || a->IsNull) {
        SetNull(*s.Token);
        return false;
    }
    // Narrowing to double can round a dtLargeInt beyond 2^53, so the functions built on this
    // helper are not exact for such values.
    x = static_cast<double>(NumericValueToFloat(a->DataType, a->Value()));
    return true;
}

// RunMath calls this for the functions whose domain errors are not turned into NULL; the exception
// leaves the node's value unwritten.
[[noreturn]] void RaiseMathError() {
    throw EMathError("Invalid floating point operation");
}

// Each thread seeds its own generator on first use, so concurrent evaluations share no state and
// need no lock. The sequence differs from run to run.
std::mt19937_64& RandomGenerator() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return generator;
}

} // namespace

// The result is written in the argument's own type and width, so the node has to carry the same
// type as its argument.
void RunAbs(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* a = ValueArgument(p, s);
    if (a == nullptr) return;
    t.IsNull = false;
    const uint8_t* in = a->Value();
    uint8_t* out = t.Value();
    switch (a->DataType) {
    case dtSmallInt: {
        const int16_t v = Get<int16_t>(in);
        // Negated in unsigned arithmetic, where wrapping is defined: -5 gives 5, while -32768,
        // whose positive value does not fit 16 bits, comes back as itself. The two wider cases
        // work the same way.
        Put<int16_t>(out, static_cast<int16_t>(v < 0 ? 0u - static_cast<uint16_t>(v) : v));
        break;
    }
    case dtInteger: {
        const int32_t v = Get<int32_t>(in);
        Put<int32_t>(out, v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v);
        break;
    }
    case dtLargeInt: {
        const int64_t v = Get<int64_t>(in);
        Put<int64_t>(out, v < 0 ? static_cast<int64_t>(0ull - static_cast<uint64_t>(v)) : v);
        break;
    }
    case dtFloat:
        Put<double>(out, std::fabs(Get<double>(in)));
        break;
    case dtBCD: {
        const int64_t c = native::GetCurrency(in);
        // INT64_MIN has no positive counterpart, so it is tested before -c is computed. That
        // value, or one PutCurrency refuses, makes the node NULL.
        if (c == INT64_MIN || !native::PutCurrency(out, c < 0 ? -c : c, a->DataDecimals)) SetNull(t);
        break;
    }
    case dtWord:
        Put<uint16_t>(out, Get<uint16_t>(in));
        break;
    default:
        break;
    }
}

// Serves both ROUND and TRUNCATE; only the operator in the node tells them apart. An absent or
// NULL digit count leaves digits at 0.
void RunRound(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* a = ValueArgument(p, s);
    if (a == nullptr) return;
    uint8_t digits = 0;
    if (TExpToken* d = p.Arg(s, 1); d != nullptr && !d->IsNull)
        digits = static_cast<uint8_t>(NumericValueToInteger(d->DataType, d->Value()));
    const bool round = t.TokenOperator == eoROUND;
    t.IsNull = false;
    switch (a->DataType) {
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
        // Whole numbers have no decimals to drop, so the digit count is ignored and the bytes are
        // copied at the argument's width: 8, 4 or 2.
        std::memcpy(t.Value(), a->Value(), a->DataType == dtLargeInt ? 8 : a->DataType == dtInteger ? 4 : 2);
        break;
    case dtFloat: {
        const double x = Get<double>(a->Value());
        // Zero skips the rounding routines, and a negative zero is stored as plain 0.0.
        Put<double>(t.Value(), x == 0 ? 0.0 : round ? RoundFloat(digits, x) : TruncateFloat(digits, x));
        break;
    }
    case dtBCD: {
        const int64_t c = native::GetCurrency(a->Value());
        int64_t r = 0;
        bool ok = true;
        if (c != 0) {
            if (round)
                ok = TryRoundCurrency(digits, c, r);
            else
                r = TruncateCurrency(digits, c);
        }
        // ROUND stores with the node's decimals, TRUNCATE with the argument's. A failed rounding
        // or a value PutCurrency refuses gives NULL.
        if (!ok || !native::PutCurrency(t.Value(), r, round ? t.DataDecimals : a->DataDecimals)) SetNull(t);
        break;
    }
    default:
        break;
    }
}

// Calls the kernel that PrepareMod stored in the step, so the step must have been prepared first.
void RunMod(TPlan& p, const TStep& s) {
    TExpToken* a = p.Arg(s, 0);
    TExpToken* b = p.Arg(s, 1);
    s.Token->IsNull = false;
    if (a != nullptr && b != nullptr) s.Binary(*a, *b, *s.Token, p.Locale);
}

// Picks the kernel once from the types of both operands, which spares RunMod a type switch on each
// run. The operand types must therefore stay the same after preparation.
void PrepareMod(TPlan& p, TStep& s) {
    s.Binary = SelectBinaryKernel(eoMOD, TypeOf(p.ChildToken(s, 0)), TypeOf(p.ChildToken(s, 1)));
}

// Computes r first and judges it afterwards. With finite arguments, a NaN or infinite result
// becomes NULL where isProtected is set and raises an error elsewhere: LOG(0) gives NULL, SQRT(-1)
// throws.
void RunMath(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    double x = 0, y = 0, r = 0;
    if (!DoubleArgument(p, s, 0, x)) return;
    const TExpOperator op = t.TokenOperator;
    // Only these two functions read a second argument; for the rest y stays 0 and so passes the
    // finiteness test below.
    if (op == eoATAN2 || op == eoPOWER) {
        if (!DoubleArgument(p, s, 1, y)) return;
    }
    bool isProtected = false;
    switch (op) {
    case eoACOS:
        r = std::acos(x);
        isProtected = true;
        break;
    case eoASIN:
        r = std::asin(x);
        isProtected = true;
        break;
    case eoCOT:
        r = 1.0 / std::tan(x);
        isProtected = true;
        break;
    case eoEXP:
        r = std::exp(x);
        isProtected = true;
        break;
    case eoLOG:
        r = std::log(x);
        isProtected = true;
        break;
    case eoLOG10:
        r = std::log10(x);
        isProtected = true;
        break;
    case eoATAN:
        r = std::atan(x);
        break;
    case eoCOS:
        r = std::cos(x);
        break;
    case eoSIN:
        r = std::sin(x);
        break;
    case eoTAN:
        r = std::tan(x);
        break;
    case eoSQRT:
        r = std::sqrt(x);
        break;
    case eoDEGREES:
        r = x * 180.0 / M_PI;
        break;
    case eoRADIANS:
        r = x * M_PI / 180.0;
        break;
    case eoATAN2:
        // The first argument goes in as the ordinate: ATAN2(1, 0) is half of pi.
        r = std::atan2(x, y);
        break;
    default:
        r = std::pow(x, y);
        break; // eoPOWER
    }
    // An argument that is already infinite or NaN is no domain error here; its result is stored as
    // it comes.
    if (!std::isfinite(r) && std::isfinite(x) && std::isfinite(y)) {
        // A value outside the routine's domain.
        if (isProtected) {
            SetNull(t);
            return;
        }
        RaiseMathError();
    }
    t.IsNull = false;
    Put<double>(t.Value(), r);
}

void RunCeilingFloor(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    double x = 0;
    if (!DoubleArgument(p, s, 0, x)) return;
    const double r = t.TokenOperator == eoCEILING ? std::ceil(x) : std::floor(x);
    // The whole 64-bit result; beyond it the value cannot be held.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
        // A NaN fails both comparisons and ends here too. The upper bound is exclusive because
        // 2^63 is one more than the largest int64_t.
        SetNull(t);
        return;
    }
    t.IsNull = false;
    Put<int64_t>(t.Value(), static_cast<int64_t>(r));
}

void RunPi(TPlan&, const TStep& s) {
    s.Token->IsNull = false;
    Put<double>(s.Token->Value(), M_PI);
}

// Without an argument, or with a NULL one, gives a fraction from 0 up to but not including 1. With
// an argument n, gives a whole number from 0 to n - 1, still stored as a double.
void RunRand(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    t.IsNull = false;
    TExpToken* a = p.Arg(s, 0);
    double r;
    if (a == nullptr || a->IsNull) {
        r = std::uniform_real_distribution<double>(0.0, 1.0)(RandomGenerator());
    } else {
        const int32_t n = NumericValueToInteger(a->DataType, a->Value());
        // The distribution requires its lower bound not to exceed its upper one, so n <= 0 is
        // answered with 0 before it is built. For n = 6 the draw is 0 to 5.
        r = n <= 0 ? 0.0
                   : static_cast<double>(std::uniform_int_distribution<int32_t>(0, n - 1)(RandomGenerator()));
    }
    Put<double>(t.Value(), r);
}

void RunSign(TPlan& p, const TStep& s) {
    TExpToken& t = *s.Token;
    TExpToken* a = ValueArgument(p, s);
    if (a == nullptr) return;
    t.IsNull = false;
    const long double x = NumericValueToFloat(a->DataType, a->Value());
    // A NaN fails both comparisons and yields 0.
    PutInt32(t, x < 0 ? -1 : x > 0 ? 1 : 0);
}

} // namespace velqor::evaluation
