#pragma once
// Aggregate values in result rows: how a source value is kept for its
// calculation, how two values of a group combine, and the finishing of
// averages and deviations. Values are the stored forms of the result
// table's fields (no presence byte). Integer sums wrap at their width.

#include <cstdint>

#include "engine/storage/field_definition.h"
#include "engine/support/shared_enums.h"

namespace velqor {

// Rewrites Value (of SourceType, buffer of at least 8 bytes beyond its
// size) into the form the calculation stores, and answers its type: sums
// and averages widen SMALLINT and WORD to INTEGER and INTEGER to LARGEINT;
// STDDEV stores the square of the value as FLOAT.
uint8_t PrepareAggregateValue(TResultCalculation Calculation, uint8_t SourceType, uint8_t* Value);
// A numeric value as a double (BCD with its four decimals).
double AggregateValueToFloat(uint8_t DataType, const uint8_t* Value);
// Combines New into Group (a field of Field's type); GroupIsNull takes New.
void CombineAggregate(TResultCalculation Calculation, const TFieldDefinition& Field, uint8_t* Group,
                      bool GroupIsNull, const uint8_t* New, int32_t LocaleID);
// Value / Count by Field's type; a count of 0 gives 0.
void DivideAverage(const TFieldDefinition& Field, uint8_t* Value, int32_t Count);
// The sample deviation from the sum, the sum of squares and the count;
// never NaN: a variance that rounding leaves below 0 counts as 0.
double SampleDeviation(double Sum, double SumOfSquares, int32_t Count);

} // namespace velqor
