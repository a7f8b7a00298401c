/*
 * Compares each name with its literal text, column types through a table and plan names one by
 * one. Both tests also pass values that have no name, because callers get an empty text for those
 * and no exception. The functions keep no state, so the order of the checks does not matter.
 */
#include "engine/support/sql_names.h"

#include <gtest/gtest.h>

namespace velqor {
namespace {

TEST(SQLTypeName, Table) {
    // The first four fields follow the parameter order of SQLTypeName; the last is the text
    // expected.
    struct Case {
        uint8_t dataType;
        uint8_t subType;
        int32_t size;
        int32_t decimals;
        const char* name;
    };
    // Two string rows pin down the width of the size: 65536 + 21 must lose its high bits and give
    // 20, and 65535 must be read as unsigned, since as a signed 16-bit number it would be -1 and
    // give -2. The rows with 13 and 200 are raw codes that match no case.
    const Case cases[] = {
        {dtString, fsFixedChar, 31, 0, "CHAR(30)"},
        {dtString, fsNone, 41, 0, "VARCHAR(40)"},
        {dtString, fsWideChar, 11, 0, "WIDECHAR(10)"},
        {dtString, fsGUID, 39, 0, "GUID"},
        {dtString, fsNone, 65536 + 21, 0, "VARCHAR(20)"}, // the size is a 16-bit count
        {dtString, fsNone, 65535, 0, "VARCHAR(65534)"},
        {dtDate, fsNone, 4, 0, "DATE"},
        {dtBlob, fsNone, 0, 0, "BLOB"},
        {dtBlob, fsMemo, 0, 0, "MEMO"},
        {dtBlob, fsGraphic, 0, 0, "GRAPHIC"},
        {dtBoolean, fsNone, 2, 0, "BOOLEAN"},
        {dtSmallInt, fsNone, 2, 0, "SMALLINT"},
        {dtInteger, fsNone, 4, 0, "INTEGER"},
        {dtInteger, fsAutoInc, 4, 0, "AUTOINC"},
        {dtFloat, fsNone, 8, 0, "FLOAT"},
        {dtFloat, fsMoney, 8, 0, "MONEY"},
        {dtBCD, fsNone, 34, 2, "DECIMAL(0,2)"},
        {dtBytes, fsNone, 16, 0, "BYTES(16)"},
        {dtTime, fsNone, 4, 0, "TIME"},
        {dtTimeStamp, fsNone, 8, 0, "TIMESTAMP"},
        {dtWord, fsNone, 2, 0, "WORD"},
        {dtVarBytes, fsNone, 100, 0, "VARBYTES(100)"},
        {dtLargeInt, fsNone, 8, 0, "LARGEINT"},
        {dtUnknown, fsNone, 0, 0, ""},
        {13, fsNone, 0, 0, ""},
        {200, fsNone, 0, 0, ""},
    };
    for (const auto& c : cases) {
        // The expected name labels a failing row; the three rows that expect an empty text get an
        // empty label.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SQLTypeName(c.dataType, c.subType, c.size, c.decimals), c.name);
    }
}

TEST(PlanNames, EveryValueAndOutsiders) {
    EXPECT_EQ(OptimizeLevelName(olNone), "UN-OPTIMIZED");
    EXPECT_EQ(OptimizeLevelName(olPartial), "PARTIALLY-OPTIMIZED");
    EXPECT_EQ(OptimizeLevelName(olFull), "OPTIMIZED");
    EXPECT_EQ(OptimizeLevelName(static_cast<TOptimizeLevel>(3)), "");

    EXPECT_EQ(JoinTypeName(jtNone), "CARTESIAN JOIN");
    EXPECT_EQ(JoinTypeName(jtInner), "INNER JOIN");
    EXPECT_EQ(JoinTypeName(jtLeftOuter), "LEFT OUTER JOIN");
    // These two are declared join types, yet JoinTypeName has no case for them and answers from
    // its default.
    EXPECT_EQ(JoinTypeName(jtRightOuter), "");
    EXPECT_EQ(JoinTypeName(jtFullOuter), "");

    // mtNone gives an empty text, whereas jtNone above has a name of its own, CARTESIAN JOIN.
    EXPECT_EQ(MergeTypeName(mtNone), "");
    EXPECT_EQ(MergeTypeName(mtUnion), "UNION");
    EXPECT_EQ(MergeTypeName(mtUnionAll), "UNION ALL");
    EXPECT_EQ(MergeTypeName(mtIntersect), "INTERSECT");
    EXPECT_EQ(MergeTypeName(mtIntersectAll), "INTERSECT ALL");
    EXPECT_EQ(MergeTypeName(mtExcept), "EXCEPT");
    EXPECT_EQ(MergeTypeName(mtExceptAll), "EXCEPT ALL");
    EXPECT_EQ(MergeTypeName(static_cast<TMergeType>(7)), "");
}

} // namespace
} // namespace velqor
