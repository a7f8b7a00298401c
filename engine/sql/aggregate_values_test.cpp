// Aggregate values: sums that wrap at their width, averages that truncate
// or round halves to even, deviations that are never NaN, and the forms in
// which a source value is kept for its calculation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/sql/aggregate_values.h"
#include "engine/storage/field_helpers.h"
#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"

namespace velqor {
namespace {

// DataSize has to be set because CombineAggregate copies that many bytes when it takes a value
// over whole.
TFieldDefinition FieldOf(uint8_t DataType, uint8_t Decimals = 0) {
    TFieldDefinition field;
    field.DataType = DataType;
    field.Decimals = Decimals;
    SetFieldDataSize(field);
    return field;
}

// Value is in ten-thousandths, so 12500 stands for 1.25.
std::vector<uint8_t> Currency(int64_t Value) {
    std::vector<uint8_t> bytes(TBcdSize, 0);
    TBcd bcd{};
    CurrencyToBCDValue(4, bcd, Value);
    WriteBcd(bcd, bytes.data());
    return bytes;
}

int64_t CurrencyIn(const std::vector<uint8_t>& Bytes) {
    TBcd bcd{};
    ReadBcd(Bytes.data(), bcd);
    return BCDValueToCurrency(bcd);
}

TEST(AggregateValuesTest, IntegerSumsWrapAtTheirWidth) {
    uint8_t group[8], value[8];
    PutLE<int64_t>(group, std::numeric_limits<int64_t>::max());
    PutLE<int64_t>(value, 2);
    // Two steps past the maximum: the first lands on the minimum, the second on the one after it.
    CombineAggregate(rcSum, FieldOf(dtLargeInt), group, false, value, 0);
    EXPECT_EQ(GetLE<int64_t>(group), std::numeric_limits<int64_t>::min() + 1);
    PutLE<int32_t>(group, std::numeric_limits<int32_t>::min());
    PutLE<int32_t>(value, -1);
    CombineAggregate(rcSum, FieldOf(dtInteger), group, false, value, 0);
    EXPECT_EQ(GetLE<int32_t>(group), std::numeric_limits<int32_t>::max());
    // BCD sums add their four-decimal forms.
    std::vector<uint8_t> sum = Currency(12500), add = Currency(-2);
    // 1.2500 plus -0.0002 is 1.2498.
    CombineAggregate(rcSum, FieldOf(dtBCD, 4), sum.data(), false, add.data(), 0);
    EXPECT_EQ(CurrencyIn(sum), 12498);
}

TEST(AggregateValuesTest, MinimaAndMaximaKeepTheirSideAndANullGroupTakesTheValue) {
    const TFieldDefinition text = FieldOf(dtString);
    char group[8] = "a", value[8] = "B";
    // Locale 0 compares bytes: "B" comes before "a".
    CombineAggregate(rcMin, text, reinterpret_cast<uint8_t*>(group), false, reinterpret_cast<uint8_t*>(value),
                     0);
    EXPECT_STREQ(group, "B");
    uint8_t number[4], other[4];
    PutLE<int32_t>(number, 0);
    PutLE<int32_t>(other, -9);
    // The group is passed as NULL, so -9 replaces the 0 although 0 is larger. Comparing the stale
    // bytes of a NULL group would fail here.
    CombineAggregate(rcMax, FieldOf(dtInteger), number, true, other, 0);
    EXPECT_EQ(GetLE<int32_t>(number), -9);
}

TEST(AggregateValuesTest, AveragesTruncateIntegersAndRoundBcdHalvesToEven) {
    struct TCase {
        int64_t Sum;
        int32_t Count;
        int64_t Average;
    };
    // Sums and averages are in ten-thousandths. 2.5 goes down to 2 while 7.5 and 3.5 go up to 8
    // and 4, each to the even neighbour, and -7.5 mirrors 7.5. 10 / 4 is a half whose rest is 2
    // rather than 1, and the last case is the count of 0.
    const TCase bcd[] = {{5, 2, 2}, {15, 2, 8}, {-15, 2, -8}, {7, 2, 4}, {10, 4, 2}, {9, 0, 0}};
    for (const TCase& c : bcd) {
        std::vector<uint8_t> value = Currency(c.Sum);
        DivideAverage(FieldOf(dtBCD, 4), value.data(), c.Count);
        EXPECT_EQ(CurrencyIn(value), c.Average) << c.Sum << " / " << c.Count;
    }
    uint8_t integer[4];
    PutLE<int32_t>(integer, -3);
    // -1.5 is cut toward 0; rounding down would give -2.
    DivideAverage(FieldOf(dtInteger), integer, 2);
    EXPECT_EQ(GetLE<int32_t>(integer), -1);
    uint8_t large[8];
    PutLE<int64_t>(large, 3);
    // An integer division by 0 is undefined, so the count has to be tested before it.
    DivideAverage(FieldOf(dtLargeInt), large, 0);
    EXPECT_EQ(GetLE<int64_t>(large), 0);
}

TEST(AggregateValuesTest, DeviationsAreNeverNaN) {
    // The values 1, 2 and 3: squares of 14 less 36 / 3 leave 2, and 2 / 2 is a variance of 1.
    EXPECT_DOUBLE_EQ(SampleDeviation(6, 14, 3), 1);
    EXPECT_EQ(SampleDeviation(5, 25, 1), 0);
    EXPECT_EQ(SampleDeviation(0, 0, 0), 0);
    // Rounding leaves the variance of three equal values below 0.
    const double value = 0.1;
    // The exact sum of squares would be 0.03. The slightly smaller one makes the variance
    // negative, and its square root would be NaN.
    const double deviation = SampleDeviation(3 * value, 0.0299999999999, 3);
    EXPECT_FALSE(std::isnan(deviation));
    EXPECT_EQ(deviation, 0);
}

TEST(AggregateValuesTest, SourceValuesTakeTheFormTheirCalculationStores) {
    // One buffer serves all the cases, so each starts on the bytes the one before it left behind.
    uint8_t value[TBcdSize] = {};
    PutLE<int16_t>(value, -5);
    EXPECT_EQ(PrepareAggregateValue(rcSum, dtSmallInt, value), dtInteger);
    // Reading four bytes checks the sign extension: with the upper two still 0 the result would be
    // 65531.
    EXPECT_EQ(GetLE<int32_t>(value), -5);
    PutLE<int32_t>(value, -7);
    EXPECT_EQ(PrepareAggregateValue(rcAvg, dtInteger, value), dtLargeInt);
    EXPECT_EQ(GetLE<int64_t>(value), -7);
    PutLE<int32_t>(value, 3);
    EXPECT_EQ(PrepareAggregateValue(rcStdDev, dtInteger, value), dtFloat);
    double number = 0;
    std::memcpy(&number, value, 8);
    EXPECT_EQ(number, 9);
    const std::vector<uint8_t> bcd = Currency(15000);
    std::memcpy(value, bcd.data(), TBcdSize);
    // 15000 ten-thousandths become the double 1.5, not squared as rcStdDev would do.
    EXPECT_EQ(PrepareAggregateValue(rcStdDevSum, dtBCD, value), dtFloat);
    std::memcpy(&number, value, 8);
    EXPECT_EQ(number, 1.5);
    // The buffer still holds a double although the type says text, which shows that a count
    // ignores its source.
    EXPECT_EQ(PrepareAggregateValue(rcCount, dtString, value), dtInteger);
    EXPECT_EQ(GetLE<int32_t>(value), 1);
}

} // namespace
} // namespace velqor
