/*
 * Works on aggregate values in place, in the stored bytes of a result field, with the width and
 * the arithmetic chosen by data type. A source value first goes through PrepareAggregateValue, and
 * the type it answers is the one later calls must be given. CombineAggregate then folds value
 * after value into the group's copy, and DivideAverage or SampleDeviation finishes it once the
 * last value is in, because a divided sum can no longer be added to. Nothing is kept between
 * calls, so the caller holds the NULL marks, the counts and the sums.
 */
#include "engine/sql/aggregate_values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

// Copied byte by byte because a value can start at an odd offset in a row, where a direct load of
// a double could be misaligned.
double ReadDouble(const uint8_t* Value) {
    double number = 0;
    std::memcpy(&number, Value, sizeof number);
    return number;
}

void WriteDouble(uint8_t* Value, double Number) {
    std::memcpy(Value, &Number, sizeof Number);
}

// The integer counts ten-thousandths, so 1.5 is 15000.
int64_t ReadCurrency(const uint8_t* Value) {
    TBcd bcd{};
    ReadBcd(Value, bcd);
    return BCDValueToCurrency(bcd);
}

void WriteCurrency(const TFieldDefinition& Field, uint8_t* Value, int64_t Currency) {
    TBcd bcd{};
    CurrencyToBCDValue(Field.Decimals, bcd, Currency);
    WriteBcd(bcd, Value);
}

// Additions that wrap at their width, as the evaluator's operators do.
template <typename T> T WrappingAdd(T A, T B) {
    using U = std::make_unsigned_t<T>;
    // Unsigned addition is defined to wrap, while signed overflow is undefined behaviour. The
    // largest int64_t plus 2 gives the smallest plus 1.
    return static_cast<T>(static_cast<U>(A) + static_cast<U>(B));
}

// Compares instead of subtracting, which could overflow. A NaN on either side gives 0, so it never
// displaces a MIN or MAX already held.
template <typename T> int Order(T A, T B) {
    return A < B ? -1 : (B < A ? 1 : 0);
}

int CompareValues(uint8_t DataType, const uint8_t* A, const uint8_t* B, int32_t LocaleID) {
    switch (DataType) {
    case dtString:
        return CompareTextByLocale(LocaleID, reinterpret_cast<const char*>(A),
                                   reinterpret_cast<const char*>(B), false, 0);
    case dtSmallInt:
        return Order(GetLE<int16_t>(A), GetLE<int16_t>(B));
    case dtWord:
    case dtBoolean:
        return Order(GetLE<uint16_t>(A), GetLE<uint16_t>(B));
    case dtInteger:
    case dtDate:
    case dtTime:
        return Order(GetLE<int32_t>(A), GetLE<int32_t>(B));
    case dtLargeInt:
        return Order(GetLE<int64_t>(A), GetLE<int64_t>(B));
    case dtFloat:
    case dtTimeStamp:
        return Order(ReadDouble(A), ReadDouble(B));
    case dtBCD:
        return Order(ReadCurrency(A), ReadCurrency(B));
    // Types without an order here count as equal, so MIN and MAX stay at the first value the group
    // took.
    default:
        return 0;
    }
}

// SMALLINT and WORD have no case because PrepareAggregateValue has widened them before they are
// summed. A type not listed leaves Group as it was.
void AddValues(const TFieldDefinition& Field, uint8_t* Group, const uint8_t* New) {
    switch (Field.DataType) {
    case dtInteger:
    case dtDate:
    case dtTime:
        PutLE<int32_t>(Group, WrappingAdd(GetLE<int32_t>(Group), GetLE<int32_t>(New)));
        break;
    case dtLargeInt:
        PutLE<int64_t>(Group, WrappingAdd(GetLE<int64_t>(Group), GetLE<int64_t>(New)));
        break;
    case dtFloat:
    case dtTimeStamp:
        WriteDouble(Group, ReadDouble(Group) + ReadDouble(New));
        break;
    case dtBCD:
        WriteCurrency(Field, Group, WrappingAdd(ReadCurrency(Group), ReadCurrency(New)));
        break;
    default:
        break;
    }
}

} // namespace

double AggregateValueToFloat(uint8_t DataType, const uint8_t* Value) {
    switch (DataType) {
    case dtSmallInt:
        return GetLE<int16_t>(Value);
    case dtWord:
        return GetLE<uint16_t>(Value);
    case dtInteger:
    case dtDate:
    case dtTime:
        return GetLE<int32_t>(Value);
    case dtLargeInt:
        // Beyond 2^53 a double can't hold every integer, so the lowest digits may be rounded.
        return static_cast<double>(GetLE<int64_t>(Value));
    case dtBCD:
        return static_cast<double>(ReadCurrency(Value)) / 10000;
    case dtFloat:
    case dtTimeStamp:
        return ReadDouble(Value);
    default:
        return 0;
    }
}

uint8_t PrepareAggregateValue(TResultCalculation Calculation, uint8_t SourceType, uint8_t* Value) {
    switch (Calculation) {
    case rcSum:
    case rcRunSum:
    case rcAvg:
        switch (SourceType) {
        case dtSmallInt:
            // The source is read in full before the wider value overwrites the same bytes, and its
            // sign is carried along: -5 stays -5.
            PutLE<int32_t>(Value, GetLE<int16_t>(Value));
            return dtInteger;
        case dtWord:
            PutLE<int32_t>(Value, GetLE<uint16_t>(Value));
            return dtInteger;
        case dtInteger:
            PutLE<int64_t>(Value, GetLE<int32_t>(Value));
            return dtLargeInt;
        default:
            return SourceType;
        }
    case rcStdDev: {
        const double number = AggregateValueToFloat(SourceType, Value);
        // Only the square is stored here. The plain value goes through rcStdDevSum into a column
        // of its own, as SampleDeviation needs both sums.
        WriteDouble(Value, number * number);
        return dtFloat;
    }
    case rcStdDevSum:
        WriteDouble(Value, AggregateValueToFloat(SourceType, Value));
        return dtFloat;
    case rcCount:
        // The source bytes are not looked at: each value becomes 1, and adding the ones up gives
        // the count.
        PutLE<int32_t>(Value, 1);
        return dtInteger;
    default:
        return SourceType;
    }
}

void CombineAggregate(TResultCalculation Calculation, const TFieldDefinition& Field, uint8_t* Group,
                      bool GroupIsNull, const uint8_t* New, int32_t LocaleID) {
    // The first value is copied whatever the calculation, so the bytes of a NULL group are never
    // read. Marking the group as not NULL is left to the caller.
    if (GroupIsNull) {
        std::memcpy(Group, New, Field.DataSize);
        return;
    }
    switch (Calculation) {
    case rcSum:
    case rcRunSum:
    case rcAvg:
    case rcStdDev:
    case rcStdDevSum:
    case rcCount:
        AddValues(Field, Group, New);
        break;
    case rcMin:
    case rcMax: {
        // New is the left side. On a tie the group keeps its value, so of two texts the locale
        // holds equal the earlier one stays.
        const int order = CompareValues(Field.DataType, New, Group, LocaleID);
        if ((Calculation == rcMin && order < 0) || (Calculation == rcMax && order > 0))
            std::memcpy(Group, New, Field.DataSize);
        break;
    }
    default:
        break;
    }
}

void DivideAverage(const TFieldDefinition& Field, uint8_t* Value, int32_t Count) {
    switch (Field.DataType) {
    case dtInteger:
    case dtDate:
    case dtTime:
        PutLE<int32_t>(Value, Count == 0 ? 0 : GetLE<int32_t>(Value) / Count);
        break;
    case dtLargeInt:
        PutLE<int64_t>(Value, Count == 0 ? 0 : GetLE<int64_t>(Value) / Count);
        break;
    case dtFloat:
    case dtTimeStamp:
        WriteDouble(Value, Count == 0 ? 0 : ReadDouble(Value) / Count);
        break;
    case dtBCD: {
        if (Count == 0) {
            WriteCurrency(Field, Value, 0);
            break;
        }
        // Rounded to the nearest ten-thousandth, halves to even.
        const int64_t currency = ReadCurrency(Value);
        // The division truncates toward 0, and the rest decides whether to step away from 0. For
        // -15 / 2 the quotient is -7 and twice the rest equals the count; -7 is odd, so the result
        // is -8. For 5 / 2 the quotient 2 is even and stays. The step takes its sign from the
        // currency because the quotient may be 0, as in -3 / 4, which gives -1. Count must be
        // positive here.
        int64_t quotient = currency / Count;
        const int64_t twiceRest = std::llabs(currency % Count) * 2;
        if (twiceRest > Count || (twiceRest == Count && quotient % 2 != 0)) quotient += currency < 0 ? -1 : 1;
        WriteCurrency(Field, Value, quotient);
        break;
    }
    default:
        break;
    }
}

double SampleDeviation(double Sum, double SumOfSquares, int32_t Count) {
    // A single value has no spread, and Count - 1 would make the division below one by 0.
    if (Count <= 1) return 0;
    // For 1, 2 and 3 the sum is 6 and the squares add up to 14: (14 - 36 / 3) / 2 is 1.
    const double variance = (SumOfSquares - Sum * Sum / Count) / (Count - 1);
    // Rounding can leave a variance of equal values just below 0.
    return variance > 0 ? std::sqrt(variance) : 0;
}

} // namespace velqor
