/*
 * Turns type and plan codes into text through switches that keep no state between calls. Column
 * types return a std::string because some names are built with a length or scale, while the plan
 * names return views of string literals, which stay valid for the whole run. A code without a case
 * gives an empty text instead of an error, so a caller that cares has to check for it.
 */
#include "engine/support/sql_names.h"

namespace velqor {

std::string SQLTypeName(uint8_t dataType, uint8_t subType, int32_t size, int32_t decimals) {
    switch (dataType) {
    case dtString: {
        // The 16-bit cast drops the higher bits before 1 is taken off: 65557 becomes 21 and gives
        // 20. The GUID case alone leaves the length out.
        const std::string length = std::to_string(static_cast<int32_t>(static_cast<uint16_t>(size)) - 1);
        switch (subType) {
        case fsFixedChar:
            return "CHAR(" + length + ")";
        case fsWideChar:
            return "WIDECHAR(" + length + ")";
        case fsGUID:
            return "GUID";
        default:
            return "VARCHAR(" + length + ")";
        }
    }
    case dtDate:
        return "DATE";
    case dtBlob:
        switch (subType) {
        case fsMemo:
            return "MEMO";
        case fsGraphic:
            return "GRAPHIC";
        default:
            return "BLOB";
        }
    case dtBoolean:
        return "BOOLEAN";
    case dtSmallInt:
        return "SMALLINT";
    case dtInteger:
        // Only fsAutoInc changes the name; other subtypes fall back to INTEGER.
        return subType == fsAutoInc ? "AUTOINC" : "INTEGER";
    case dtFloat:
        return subType == fsMoney ? "MONEY" : "FLOAT";
    case dtBCD:
        // The first number is the fixed text 0 and size is not used: size 34 with 2 decimals gives
        // DECIMAL(0,2).
        return "DECIMAL(0," + std::to_string(decimals) + ")";
    case dtBytes:
        // Unlike the strings, size is printed whole, with no 1 taken off: 16 gives BYTES(16).
        return "BYTES(" + std::to_string(size) + ")";
    case dtTime:
        return "TIME";
    case dtTimeStamp:
        return "TIMESTAMP";
    case dtWord:
        return "WORD";
    case dtVarBytes:
        return "VARBYTES(" + std::to_string(size) + ")";
    case dtLargeInt:
        return "LARGEINT";
    default:
        return "";
    }
}

std::string_view OptimizeLevelName(TOptimizeLevel level) {
    switch (level) {
    case olNone:
        return "UN-OPTIMIZED";
    case olPartial:
        return "PARTIALLY-OPTIMIZED";
    case olFull:
        return "OPTIMIZED";
    }
    // Reached only by a value that matches no case, such as a number cast to the enum.
    return "";
}

std::string_view JoinTypeName(TJoinType joinType) {
    switch (joinType) {
    case jtNone:
        return "CARTESIAN JOIN";
    case jtInner:
        return "INNER JOIN";
    case jtLeftOuter:
        return "LEFT OUTER JOIN";
    default:
        // jtRightOuter and jtFullOuter end here too.
        return "";
    }
}

std::string_view MergeTypeName(TMergeType mergeType) {
    switch (mergeType) {
    case mtUnion:
        return "UNION";
    case mtUnionAll:
        return "UNION ALL";
    case mtIntersect:
        return "INTERSECT";
    case mtIntersectAll:
        return "INTERSECT ALL";
    case mtExcept:
        return "EXCEPT";
    case mtExceptAll:
        return "EXCEPT ALL";
    default:
        // mtNone ends here as well, so no set operation gives an empty name.
        return "";
    }
}

} // namespace velqor
