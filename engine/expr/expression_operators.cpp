/*
 * Chooses and runs the functions that compute the operators of an expression over typed operand
 * tokens. A selector maps the operator and the operand types to a kernel, and the kernel reads
 * both operands in one common form, computes, and writes into a result token whose buffer the
 * caller has prepared. The Evaluate functions select and run in one step, while the Select
 * functions hand out the kernel for repeated use. Comparisons and logic give a boolean; arithmetic
 * gives NULL for a NULL operand or a zero divisor. Type pairs that no rule covers get a kernel
 * that leaves the result untouched.
 */
#include "engine/expr/expression_operators.h"

#include "engine/expr/operand_types.h"
#include "engine/support/native_access.h"
#include "engine/support/os_locale.h"
#include "engine/support/sort_keys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velqor {
namespace {

using native::Get;
using native::Put;
using int128 = __int128;

constexpr int64_t kMsPerDay = 86400000;

// ---- Reading operands in the form an operator computes in ----

int32_t ReadInt32(const TExpToken& t) {
    const uint8_t* p = t.Value();
    switch (t.DataType) {
    case dtSmallInt:
        return Get<int16_t>(p);
    case dtWord:
        return Get<uint16_t>(p);
    case dtLargeInt:
        return static_cast<int32_t>(static_cast<uint32_t>(Get<int64_t>(p)));
    default:
        return Get<int32_t>(p); // dtInteger, dtDate, dtTime
    }
}

int64_t ReadInt64(const TExpToken& t) {
    return t.DataType == dtLargeInt ? Get<int64_t>(t.Value()) : ReadInt32(t);
}

// Currency counts ten-thousandths, so 12345 reads as 1.2345. A date is a day count and is scaled
// to milliseconds to match timestamps: day 2 becomes 172800000. Times and other integers are taken
// as they stand, so adding 1 to a timestamp adds one millisecond.
double ReadDouble(const TExpToken& t) {
    const uint8_t* p = t.Value();
    switch (t.DataType) {
    case dtFloat:
    case dtTimeStamp:
        return Get<double>(p);
    case dtBCD:
        return static_cast<double>(native::GetCurrency(p)) / 10000;
    case dtDate:
        return static_cast<double>(Get<int32_t>(p)) * kMsPerDay;
    case dtLargeInt:
        return static_cast<double>(Get<int64_t>(p));
    default:
        return ReadInt32(t);
    }
}

// Integral values scaled to currency, BCD values as their currency.
int128 ReadCurrency(const TExpToken& t) {
    if (t.DataType == dtBCD) return native::GetCurrency(t.Value());
    // The 128-bit type is needed because a large integer times 10000 can pass 64 bits. The integer
    // 3 becomes 30000.
    return static_cast<int128>(ReadInt64(t)) * 10000;
}

// Used when one side of a comparison is a float. Where long double has a 64-bit mantissa, large
// integers convert exactly, while double would round beyond 2 to the power 53.
long double ReadLongDouble(const TExpToken& t) {
    switch (t.DataType) {
    case dtFloat:
        return Get<double>(t.Value());
    case dtBCD:
        return static_cast<long double>(native::GetCurrency(t.Value())) / 10000;
    default:
        return static_cast<long double>(native::GetIntegral(t.DataType, t.Value()));
    }
}

template <typename T> int32_t Three(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

// Writes a terminator into the last byte of the operand's buffer, which is why the token is not
// const; at most DataSize - 1 characters are read. The pointer leads into the token itself and is
// good only as long as its buffer stays put.
const char* OperandText(TExpToken& t) {
    if (t.IsNull || t.DataType == dtUnknown || t.DataSize() <= 0) return "";
    t.Value()[t.DataSize() - 1] = 0;
    return reinterpret_cast<const char*>(t.Value());
}

namespace {

// ---- Comparisons ----

struct CmpText {
    // Tells CompareKernel to leave out the NULL rules for the ordering operators.
    static constexpr bool IsText = true;
    static int32_t Compare(TExpToken& l, TExpToken& r, int32_t locale) {
        // The last two arguments ask for a case-sensitive comparison with no partial length.
        return CompareTextByLocale(locale, OperandText(l), OperandText(r), false, 0);
    }
};
struct CmpInt64 {
    static constexpr bool IsText = false;
    static int32_t Compare(TExpToken& l, TExpToken& r, int32_t) { return Three(ReadInt64(l), ReadInt64(r)); }
};
struct CmpExtended {
    static constexpr bool IsText = false;
    static int32_t Compare(TExpToken& l, TExpToken& r, int32_t) {
        return Three(ReadLongDouble(l), ReadLongDouble(r));
    }
};
// Both sides are compared as scaled integers, so an integer against a BCD value involves no
// floating-point rounding.
struct CmpCurrency {
    static constexpr bool IsText = false;
    static int32_t Compare(TExpToken& l, TExpToken& r, int32_t) {
        return Three(ReadCurrency(l), ReadCurrency(r));
    }
};
struct CmpInt32 { // dates with dates, times with times
    static constexpr bool IsText = false;
    static int32_t Compare(TExpToken& l, TExpToken& r, int32_t) {
        return Three(Get<int32_t>(l.Value()), Get<int32_t>(r.Value()));
    }
};
struct CmpDouble { // timestamps, and dates against timestamps as milliseconds
    static constexpr bool IsText = false;
    static int32_t Compare(TExpToken& l, TExpToken& r, int32_t) {
        return Three(ReadDouble(l), ReadDouble(r));
    }
};
struct CmpTruth { // booleans against booleans or integers: = and <> only
    static constexpr bool IsText = false;
    static int32_t Compare(TExpToken& l, TExpToken& r, int32_t) {
        // Any nonzero integer counts as true, so a true boolean equals 5 as well as 1.
        auto truth = [](const TExpToken& t) {
            return t.DataType == dtBoolean ? Get<uint16_t>(t.Value()) != 0
                                           : native::GetIntegral(t.DataType, t.Value()) != 0;
        };
        return truth(l) == truth(r) ? 0 : 1;
    }
};
struct CmpBytes { // = and <> only, over the left operand's size
    static constexpr bool IsText = false;
    static int32_t Compare(TExpToken& l, TExpToken& r, int32_t) {
        // The length is kept within both buffers, and 65535 is the largest value the cast to
        // uint16_t below can carry.
        const int32_t n = std::min({l.DataSize(), l.ValueBufferSize(), r.ValueBufferSize(), int32_t{65535}});
        return n <= 0 ? 0 : CompareBytes(l.Value(), r.Value(), static_cast<uint16_t>(n), false);
    }
};
struct CmpNullOnly { // an untyped (bare NULL) operand: only the NULL rules decide
    static constexpr bool IsText = false;
    static int32_t Compare(TExpToken&, TExpToken&, int32_t) { return 1; }
};

// The result is not NULL in any case. With = and <>, and with every operator on types other than
// text, ComparisonOfNulls decides once an operand is NULL. Text under an ordering operator skips
// that step, and OperandText then reads a NULL as empty text.
template <TExpOperator Op, class C>
void CompareKernel(TExpToken& l, TExpToken& r, TExpToken& res, int32_t locale) {
    res.IsNull = false;
    if (!C::IsText || Op == eoEQ || Op == eoNE) {
        if (l.IsNull || r.IsNull) {
            SetBooleanResult(res, ComparisonOfNulls(Op, l.IsNull, r.IsNull));
            return;
        }
    }
    SetBooleanResult(res, ComparisonHolds(Op, C::Compare(l, r, locale)));
}

// The default branch stands for eoLE, so callers must pass one of the six comparison operators.
template <class C> TBinaryKernel CompareKernelOf(TExpOperator op) {
    switch (op) {
    case eoEQ:
        return &CompareKernel<eoEQ, C>;
    case eoNE:
        return &CompareKernel<eoNE, C>;
    case eoGT:
        return &CompareKernel<eoGT, C>;
    case eoLT:
        return &CompareKernel<eoLT, C>;
    case eoGE:
        return &CompareKernel<eoGE, C>;
    default:
        return &CompareKernel<eoLE, C>;
    }
}

// Leaves the result as it was, so a caller that can meet unsupported types must set the result
// beforehand.
void NoBinary(TExpToken&, TExpToken&, TExpToken&, int32_t) {}
void NoUnary(TExpToken&, TExpToken&) {}

bool IsDateTime(uint8_t t) {
    return t == dtDate || t == dtTime || t == dtTimeStamp;
}

// The order of the tests matters, since some pairs fit more than one. Untyped operands are dealt
// with first, then the special pairs, then the general numeric rule.
TBinaryKernel SelectCompare(TExpOperator op, uint8_t lt, uint8_t rt) {
    const bool equality = op == eoEQ || op == eoNE;
    if (native::IsTextType(lt) && (native::IsTextType(rt) || rt == dtUnknown)) {
        // Under an ordering operator an untyped right side still compares as text, and OperandText
        // gives it as empty.
        if (rt == dtUnknown && equality) return CompareKernelOf<CmpNullOnly>(op);
        return CompareKernelOf<CmpText>(op);
    }
    if (lt == dtUnknown || rt == dtUnknown) return CompareKernelOf<CmpNullOnly>(op);
    // Booleans and byte strings have no order here, so the ordering operators fall to NoBinary.
    if ((lt == dtBoolean && (rt == dtBoolean || native::IsIntegralType(rt))) ||
        (rt == dtBoolean && native::IsIntegralType(lt)))
        return equality ? CompareKernelOf<CmpTruth>(op) : &NoBinary;
    if ((lt == dtBytes || lt == dtVarBytes) && (rt == dtBytes || rt == dtVarBytes))
        return equality ? CompareKernelOf<CmpBytes>(op) : &NoBinary;
    // Has to come before the timestamp test, which a pair of dates would also pass; here they
    // compare as plain day counts without scaling.
    if ((lt == dtDate && rt == dtDate) || (lt == dtTime && rt == dtTime))
        return CompareKernelOf<CmpInt32>(op);
    if ((lt == dtTimeStamp || lt == dtDate) && (rt == dtTimeStamp || rt == dtDate))
        return CompareKernelOf<CmpDouble>(op);
    if (native::IsNumericType(lt) && native::IsNumericType(rt)) {
        // Float outranks BCD, and BCD outranks the integers. One operand of the higher type is
        // enough to decide.
        if (lt == dtFloat || rt == dtFloat) return CompareKernelOf<CmpExtended>(op);
        if (lt == dtBCD || rt == dtBCD) return CompareKernelOf<CmpCurrency>(op);
        return CompareKernelOf<CmpInt64>(op);
    }
    return &NoBinary;
}

// ---- Logic ----

void AndKernel(TExpToken& l, TExpToken& r, TExpToken& res, int32_t) {
    SetBooleanResult(res, BooleanWord(l) != 0 && BooleanWord(r) != 0);
}
void OrKernel(TExpToken& l, TExpToken& r, TExpToken& res, int32_t) {
    SetBooleanResult(res, BooleanWord(l) != 0 || BooleanWord(r) != 0);
}

// ---- Arithmetic ----

// Gives a NULL result with its value zero-filled when an operand is NULL.
bool NullOperands(const TExpToken& l, const TExpToken& r, TExpToken& res) {
    if (!l.IsNull && !r.IsNull) return false;
    res.IsNull = true;
    if (res.DataSize() > 0) std::memset(res.Value(), 0, static_cast<size_t>(res.DataSize()));
    return true;
}

// An untyped operand (a bare NULL) has no value to compute with: the result
// is NULL, as with a NULL operand of any type.
void NullResultKernel(TExpToken&, TExpToken&, TExpToken& res, int32_t) {
    res.IsNull = true;
    if (res.DataSize() > 0) std::memset(res.Value(), 0, static_cast<size_t>(res.DataSize()));
}

// Keeps the low 32 bits by way of unsigned types: 2147483647 + 1 gives -2147483648.
int32_t Wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

template <TExpOperator Op> void Int32Kernel(TExpToken& l, TExpToken& r, TExpToken& res, int32_t) {
    if (NullOperands(l, r, res)) return;
    // Sums and products of two 32-bit values fit in 64 bits, so nothing overflows before Wrap32
    // cuts the result. Dates and times with integral counts are computed here too.
    const int64_t a = ReadInt32(l), b = ReadInt32(r);
    switch (Op) {
    case eoADD:
        Put<int32_t>(res.Value(), Wrap32(a + b));
        break;
    case eoSUB:
        Put<int32_t>(res.Value(), Wrap32(a - b));
        break;
    case eoMUL:
        Put<int32_t>(res.Value(), Wrap32(a * b));
        break;
    default: // eoMOD; the sign follows the dividend
        if (b == 0) {
            res.IsNull = true;
            return;
        }
        // -7 MOD 3 gives -1. In 64 bits the smallest 32-bit integer MOD -1 is harmless and gives
        // 0.
        Put<int32_t>(res.Value(), static_cast<int32_t>(a % b));
        break;
    }
}

template <TExpOperator Op> void Int64Kernel(TExpToken& l, TExpToken& r, TExpToken& res, int32_t) {
    if (NullOperands(l, r, res)) return;
    // Unsigned arithmetic wraps around on overflow, which signed arithmetic does not guarantee.
    // The low 64 bits are the same for either reading of the operands, except for MOD, which turns
    // them back to signed.
    const uint64_t a = static_cast<uint64_t>(ReadInt64(l)), b = static_cast<uint64_t>(ReadInt64(r));
    switch (Op) {
    case eoADD:
        Put<int64_t>(res.Value(), static_cast<int64_t>(a + b));
        break;
    case eoSUB:
        Put<int64_t>(res.Value(), static_cast<int64_t>(a - b));
        break;
    case eoMUL:
        Put<int64_t>(res.Value(), static_cast<int64_t>(a * b));
        break;
    default: { // eoMOD
        const int64_t sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
        if (sb == 0) {
            res.IsNull = true;
            return;
        }
        // The minimum integer MOD -1 would trap; its remainder is 0.
        Put<int64_t>(res.Value(), sb == -1 ? 0 : sa % sb);
        break;
    }
    }
}

template <TExpOperator Op> void DoubleKernel(TExpToken& l, TExpToken& r, TExpToken& res, int32_t) {
    if (NullOperands(l, r, res)) return;
    const double a = ReadDouble(l), b = ReadDouble(r);
    switch (Op) {
    case eoADD:
        Put<double>(res.Value(), a + b);
        break;
    case eoSUB:
        Put<double>(res.Value(), a - b);
        break;
    case eoMUL:
        Put<double>(res.Value(), a * b);
        break;
    default: // eoDIV
        // Division by zero gives NULL and not an infinity; negative zero compares equal to 0 and
        // is caught as well.
        if (b == 0) {
            res.IsNull = true;
            return;
        }
        Put<double>(res.Value(), a / b);
        break;
    }
}

// n / d rounded half away from zero.
int128 DivRound(int128 n, int128 d) {
    const bool negative = (n < 0) != (d < 0);
    // Negating after the cast to unsigned is defined even for the smallest 128-bit value.
    unsigned __int128 un = n < 0 ? -static_cast<unsigned __int128>(n) : static_cast<unsigned __int128>(n);
    unsigned __int128 ud = d < 0 ? -static_cast<unsigned __int128>(d) : static_cast<unsigned __int128>(d);
    unsigned __int128 q = (un + ud / 2) / ud;
    return negative ? -static_cast<int128>(q) : static_cast<int128>(q);
}

bool FitsCurrency(int128 c) {
    return c >= INT64_MIN && c <= INT64_MAX;
}

template <TExpOperator Op> void CurrencyKernel(TExpToken& l, TExpToken& r, TExpToken& res, int32_t) {
    if (NullOperands(l, r, res)) return;
    // The left operand's decimals win when both are BCD. ArithmeticDomain sends pairs here only if
    // at least one is.
    const uint8_t decimals = l.DataType == dtBCD ? l.DataDecimals : r.DataDecimals;
    const int128 a = ReadCurrency(l), b = ReadCurrency(r);
    int128 c;
    switch (Op) {
    case eoADD:
        c = a + b;
        break;
    case eoSUB:
        c = a - b;
        break;
    // The product of two currencies carries the scale twice: 1.5 * 2.5 is 15000 * 25000 =
    // 375000000, and dividing by 10000 leaves 37500, which is 3.75. For an integer operand the
    // scale that ReadCurrency added is taken off again, and no rounding is needed.
    case eoMUL:
        // An integer operand multiplies the currency as it is.
        if (l.DataType != dtBCD)
            c = a / 10000 * b;
        else if (r.DataType != dtBCD)
            c = a * (b / 10000);
        else
            c = DivRound(a * b, 10000);
        break;
    default: // eoDIV
        if (b == 0) {
            res.IsNull = true;
            return;
        }
        // 10 / 4 with an integer divisor is 100000 / 4 = 25000, or 2.5. A BCD divisor would cancel
        // the scale, so the dividend is scaled once more: 1 / 0.3 is 100000000 / 3000, rounded to
        // 33333, or 3.3333.
        if (r.DataType != dtBCD)
            c = DivRound(a, b / 10000); // BCD by integer
        else
            c = DivRound(a * 10000, b);
        break;
    }
    // A result beyond the currency range cannot be held: it is NULL.
    if (!FitsCurrency(c) || !native::PutCurrency(res.Value(), static_cast<int64_t>(c), decimals)) {
        res.IsNull = true;
        std::memset(res.Value(), 0, TBcdSize);
    }
}

// Text + text: the left text followed by the right one; no NULL rule (a
// NULL or untyped side reads as empty text).
void ConcatKernel(TExpToken& l, TExpToken& r, TExpToken& res, int32_t) {
    const char* a = OperandText(l);
    const char* b = OperandText(r);
    const size_t la = std::strlen(a), lb = std::strlen(b);
    const int32_t size = std::max(res.DataSize(), int32_t{1});
    // Comes before Value is read, so that the pointer belongs to the buffer as it is after sizing.
    res.SetDataSize(size); // makes sure the buffer holds it
    uint8_t* out = res.Value();
    const size_t room = static_cast<size_t>(size) - 1;
    const size_t na = std::min(la, room);
    const size_t nb = std::min(lb, room - na);
    std::memmove(out, a, na);
    std::memmove(out + na, b, nb);
    out[na + nb] = 0;
}

// The form a kernel computes in, which is also the form it writes: the result's type and buffer
// must agree with it.
enum class TDomain { Int32, Int64, Double, Currency, None };

// Gives None for pairs that have no arithmetic.
TDomain ArithmeticDomain(TExpOperator op, uint8_t lt, uint8_t rt) {
    using native::IsIntegralType;
    const bool numeric = native::IsNumericType(lt) && native::IsNumericType(rt);
    if (op == eoMOD) {
        if (!IsIntegralType(lt) || !IsIntegralType(rt)) return TDomain::None;
        return lt == dtLargeInt || rt == dtLargeInt ? TDomain::Int64 : TDomain::Int32;
    }
    if (op == eoMUL || op == eoDIV) {
        if (!numeric) return TDomain::None;
        if (lt == dtFloat || rt == dtFloat) return TDomain::Double;
        if (lt == dtBCD || rt == dtBCD) return TDomain::Currency;
        // Dividing two integers gives a double, so 7 / 2 is 3.5.
        if (op == eoDIV) return TDomain::Double;
        return lt == dtLargeInt || rt == dtLargeInt ? TDomain::Int64 : TDomain::Int32;
    }
    // eoADD, eoSUB
    if (numeric) {
        if (lt == dtFloat || rt == dtFloat) return TDomain::Double;
        if (lt == dtBCD || rt == dtBCD) return TDomain::Currency;
        return lt == dtLargeInt || rt == dtLargeInt ? TDomain::Int64 : TDomain::Int32;
    }
    // Dates and times with integral counts; differences of dates and times.
    if ((lt == dtDate || lt == dtTime) && IsIntegralType(rt)) return TDomain::Int32;
    // An integer may stand before a date or time for addition alone, since taking a date away from
    // a number has no meaning here.
    if (op == eoADD && IsIntegralType(lt) && (rt == dtDate || rt == dtTime)) return TDomain::Int32;
    if (IsIntegralType(lt) && rt == dtTimeStamp && op == eoADD) return TDomain::Double;
    // ReadDouble scales a date operand to milliseconds, so a timestamp minus a date works in one
    // unit.
    if (lt == dtTimeStamp && (IsIntegralType(rt) || (op == eoSUB && IsDateTime(rt)))) return TDomain::Double;
    // The difference of two dates is a number of days.
    if (op == eoSUB && lt == rt && (lt == dtDate || lt == dtTime)) return TDomain::Int32;
    return TDomain::None;
}

template <TExpOperator Op> TBinaryKernel ArithmeticKernel(uint8_t lt, uint8_t rt) {
    // Tested before the domain, which would be None for an untyped operand and would leave the
    // result untouched instead of NULL.
    if (lt == dtUnknown || rt == dtUnknown) return &NullResultKernel;
    switch (ArithmeticDomain(Op, lt, rt)) {
    case TDomain::Int32:
        return &Int32Kernel<Op>;
    case TDomain::Int64:
        return &Int64Kernel<Op>;
    case TDomain::Double:
        return &DoubleKernel<Op>;
    case TDomain::Currency:
        return &CurrencyKernel<Op>;
    default:
        return &NoBinary;
    }
}

// ---- Unary ----

void NotKernel(TExpToken& operand, TExpToken& res) {
    // IsNull is not looked at: NOT of a NULL comparison (false) is true.
    SetBooleanResult(res, BooleanWord(operand) == 0);
}

// Writes a value of the operand's own width, so the result needs a type of the same size. Integers
// are negated as unsigned, which makes the smallest one come out as itself where signed negation
// would overflow.
void MinusKernel(TExpToken& o, TExpToken& res) {
    if (o.IsNull) {
        res.IsNull = true;
        return;
    }
    uint8_t* out = res.Value();
    const uint8_t* in = o.Value();
    switch (o.DataType) {
    case dtDate:
    case dtTime:
    case dtInteger:
        Put<int32_t>(out, static_cast<int32_t>(0u - Get<uint32_t>(in)));
        break;
    case dtSmallInt:
    case dtWord:
        // Signed and unsigned 16-bit values share the same bits here; a dtWord of 5 becomes 65531.
        Put<uint16_t>(out, static_cast<uint16_t>(0u - Get<uint16_t>(in)));
        break;
    case dtFloat:
    case dtTimeStamp:
        Put<double>(out, -Get<double>(in));
        break;
    case dtLargeInt:
        Put<int64_t>(out, static_cast<int64_t>(0ull - Get<uint64_t>(in)));
        break;
    case dtBCD: {
        const int64_t c = native::GetCurrency(in);
        // The smallest currency has no positive counterpart in 64 bits, so it gives NULL, as does
        // a value that PutCurrency refuses.
        if (c == INT64_MIN || !native::PutCurrency(out, -c, o.DataDecimals)) {
            res.IsNull = true;
            std::memset(out, 0, TBcdSize);
        }
        break;
    }
    default:
        break;
    }
}

void PlusKernel(TExpToken& o, TExpToken& res) {
    if (o.IsNull) {
        res.IsNull = true;
        return;
    }
    // BCD is written anew through its currency value with the operand's decimals; other types are
    // copied byte for byte.
    if (o.DataType == dtBCD) {
        native::PutCurrency(res.Value(), native::GetCurrency(o.Value()), o.DataDecimals);
        return;
    }
    // The copy is held within both buffers, and a negative data size counts as zero. When operand
    // and result are the same token there is nothing to copy.
    const int32_t n =
        std::min({std::max(o.DataSize(), int32_t{0}), res.ValueBufferSize(), o.ValueBufferSize()});
    if (&o != &res && n > 0) std::memmove(res.Value(), o.Value(), static_cast<size_t>(n));
}

} // namespace

// The type is not needed for the choice: the minus and plus kernels look at the operand's DataType
// when they run.
TUnaryKernel SelectUnaryKernel(TExpOperator Operator, uint8_t) {
    switch (Operator) {
    case eoNOT:
        return &NotKernel;
    case eoMINUS:
        return &MinusKernel;
    case eoPLUS:
        return &PlusKernel;
    default:
        return &NoUnary;
    }
}

// A kernel may be kept and run again as long as the operands keep the types it was chosen for. The
// kernels read by each token's DataType at run time and do not check that it still fits.
TBinaryKernel SelectBinaryKernel(TExpOperator Operator, uint8_t LeftType, uint8_t RightType) {
    switch (Operator) {
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
        return SelectCompare(Operator, LeftType, RightType);
    case eoAND:
        return &AndKernel;
    case eoOR:
        return &OrKernel;
    case eoADD:
        // Tested first, because ArithmeticKernel would turn text plus an untyped side into NULL,
        // while ConcatKernel reads that side as empty.
        if (IsTextJoin(LeftType, RightType)) return &ConcatKernel;
        return ArithmeticKernel<eoADD>(LeftType, RightType);
    case eoSUB:
        return ArithmeticKernel<eoSUB>(LeftType, RightType);
    case eoMUL:
        return ArithmeticKernel<eoMUL>(LeftType, RightType);
    case eoDIV:
        return ArithmeticKernel<eoDIV>(LeftType, RightType);
    case eoMOD:
        return ArithmeticKernel<eoMOD>(LeftType, RightType);
    default:
        return &NoBinary;
    }
}

void EvaluateUnaryOperator(TExpOperator Operator, TExpToken& Operand, TExpToken& Result) {
    SelectUnaryKernel(Operator, Operand.DataType)(Operand, Result);
}

// Selects anew on each call by the operands' current types, so nothing has to be kept in step
// between calls.
void EvaluateBinaryOperator(TExpOperator Operator, TExpToken& Left, TExpToken& Right, TExpToken& Result,
                            int32_t LocaleID) {
    SelectBinaryKernel(Operator, Left.DataType, Right.DataType)(Left, Right, Result, LocaleID);
}

// Handles = and <> with options for case and partial length; another operator leaves the result as
// it was. The result is not NULL: two NULLs are equal, one NULL is unequal to a value, and an
// operand that is not text makes the pair unequal, so <> then gives true.
void EvaluateStringCompare(TExpOperator Operator, uint16_t PartialLength, bool CaseInsensitive,
                           TExpToken& Left, TExpToken& Right, TExpToken& Result, int32_t LocaleID) {
    if (Operator != eoEQ && Operator != eoNE) return;
    bool equal;
    if (Left.IsNull || Right.IsNull) {
        equal = Left.IsNull && Right.IsNull;
    } else if (!native::IsTextType(Left.DataType) || !native::IsTextType(Right.DataType)) {
        equal = false;
    } else {
        equal = CompareTextByLocale(LocaleID, OperandText(Left), OperandText(Right), CaseInsensitive,
                                    PartialLength) == 0;
    }
    Result.IsNull = false;
    SetBooleanResult(Result, Operator == eoEQ ? equal : !equal);
}

} // namespace velqor
