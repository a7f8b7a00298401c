#pragma once
// Enumerations shared by the expression trees, the filter optimiser, the SQL
// engine and its plan text. Byte-sized; the ordinals are stored and sent.

#include <cstdint>

namespace velqor {

// How much of a condition the indexes serve.
enum TOptimizeLevel : uint8_t { olNone, olPartial, olFull };

enum TJoinType : uint8_t { jtNone, jtInner, jtLeftOuter, jtRightOuter, jtFullOuter };

enum TMergeType : uint8_t { mtNone, mtUnion, mtUnionAll, mtIntersect, mtIntersectAll, mtExcept, mtExceptAll };

enum TSubSelectType : uint8_t { stNone, stInsertSelect, stSubSelect };

enum TResultCalculation : uint8_t {
    rcNone,
    rcSum,
    rcRunSum,
    rcMin,
    rcMax,
    rcAvg,
    rcStdDev,
    rcStdDevSum,
    rcCount,
    rcList,
};

} // namespace velqor
