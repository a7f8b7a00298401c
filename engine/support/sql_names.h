#pragma once
// The SQL text of column types and the names that plan texts give to
// optimisation levels, joins and set operations.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/support/field_types.h"
#include "engine/support/shared_enums.h"

namespace velqor {

// "VARCHAR(30)", "DECIMAL(0,2)", "AUTOINC" ...; "" for an unknown type. For
// strings the length is size - 1, size read as an unsigned 16-bit count.
std::string SQLTypeName(uint8_t dataType, uint8_t subType, int32_t size, int32_t decimals);

// Plan-text names; "" for any value outside the named ones.
std::string_view OptimizeLevelName(TOptimizeLevel level);
std::string_view JoinTypeName(TJoinType joinType);
std::string_view MergeTypeName(TMergeType mergeType);

} // namespace velqor
