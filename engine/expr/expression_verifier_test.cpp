/*
 * Runs expression texts through the verifier and checks what it leaves on the tree: result type,
 * size and decimals, rewritten nodes, converted constants, or the error it raises. In most tests a
 * text is parsed, a column callback is attached, and VerifyExpression then types the nodes in
 * place. Helpers such as Verified and VerifyError wrap those steps; tests that need another owner,
 * error heading or callback set up a TExpressionVerifier by hand, filling its error fields and
 * callback before the call. Several tests verify the same tree twice, because a second pass must
 * neither rewrite nor add anything.
 */
#include "engine/expr/expression_verifier.h"

#include "engine/expr/expression_names.h"
#include "engine/expr/test_expression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace velqor {
namespace {

using testing_support::Describe;
using testing_support::ErrorOf;
using testing_support::ExpectFilterError;
using testing_support::FunctionDefinition;
using testing_support::Parse;
using testing_support::SetupFilterVerifier;
using testing_support::TFakeEngine;
using testing_support::TFakeTable;
using testing_support::Verified;
using testing_support::VerifyError;
using testing_support::VerifyTree;

// Pins the type a root node ends up with for a wide range of operators and functions. The column
// types come from the fake table, so a change to its columns shifts many expected sizes here.
TEST(ExpressionVerifier, ResultTypes) {
    struct Case {
        const char* Input;
        uint8_t DataType;
        uint8_t SubType;
        // For text this counts one terminator byte. NAME is 31 and CODE is 6, so NAME + CODE is 30
        // + 5 + 1 = 36, and REPEAT('ab', 3) is 2 * 3 + 1 = 7. Memo sizes have no terminator: NAME
        // || NOTES is 30 + 8 = 38.
        int32_t DataSize;
        // This is the scale of a BCD result and stays 0 for the other types. Adding or choosing
        // between two BCD values keeps the larger scale, so AMOUNT (2) with RATE (4) gives 4,
        // while AMOUNT / QTY stays at 2.
        uint8_t Decimals;
    };
    // REPEAT is sized from its count when that is a plain constant. With a column or a signed
    // number as the count, the size falls back to that of the repeated text, so REPEAT('ab', QTY)
    // is 3.
    const Case cases[] = {
        // arithmetic
        {"QTY + 1", dtInteger, 0, 4, 0},
        {"QTY + 1.5", dtFloat, 0, 8, 0},
        {"SMALL + W", dtInteger, 0, 4, 0},
        {"BIG * QTY", dtLargeInt, 0, 8, 0},
        {"QTY / QTY", dtFloat, 0, 8, 0},
        {"AMOUNT / QTY", dtBCD, 0, 34, 2},
        {"AMOUNT + RATE", dtBCD, 0, 34, 4},
        {"PRICE - AMOUNT", dtFloat, 0, 8, 0},
        {"COST * 2", dtFloat, fsMoney, 8, 0},
        {"QTY MOD 3", dtInteger, 0, 4, 0},
        {"BIG MOD SMALL", dtLargeInt, 0, 8, 0},
        {"-QTY", dtInteger, 0, 4, 0},
        {"-COST", dtFloat, fsMoney, 8, 0},
        {"+AMOUNT", dtBCD, 0, 34, 2},
        // dates and times
        {"DAY - DAY", dtInteger, 0, 4, 0},
        {"AT - AT", dtInteger, 0, 4, 0},
        {"STAMP - DAY", dtFloat, 0, 8, 0},
        {"1 + DAY", dtDate, 0, 4, 0},
        {"DAY - 7", dtDate, 0, 4, 0},
        {"AT + SMALL", dtTime, 0, 4, 0},
        {"STAMP + 1", dtTimeStamp, 0, 8, 0},
        // text
        {"NAME + CODE", dtString, 0, 36, 0},
        {"NAME || NOTES", dtBlob, fsMemo, 38, 0},
        {"NOTES + 'x'", dtBlob, fsMemo, 9, 0},
        // a bare NULL joined to a text adds nothing to it
        {"NAME + NULL", dtString, 0, 31, 0},
        {"NULL || NOTES", dtBlob, fsMemo, 8, 0},
        {"CONCAT(NAME WITH NULL)", dtString, 0, 31, 0},
        // comparisons and predicates
        {"QTY = 1", dtBoolean, 0, 2, 0},
        {"NAME LIKE 'a%'", dtBoolean, 0, 2, 0},
        {"QTY IN (1, 2.5)", dtBoolean, 0, 2, 0},
        {"QTY NOT BETWEEN 1 AND 5", dtBoolean, 0, 2, 0},
        // aggregates
        {"SUM(SMALL)", dtInteger, 0, 4, 0},
        {"SUM(W)", dtInteger, 0, 4, 0},
        {"SUM(QTY)", dtLargeInt, 0, 8, 0},
        {"SUM(AUTO)", dtLargeInt, 0, 8, 0},
        {"RUNSUM(PRICE)", dtFloat, 0, 8, 0},
        {"SUM(COST)", dtFloat, fsMoney, 8, 0},
        {"SUM(AMOUNT)", dtBCD, 0, 34, 2},
        {"SUM(NULL)", dtFloat, 0, 8, 0},
        {"AVG(QTY)", dtLargeInt, 0, 8, 0},
        {"AVG(DAY)", dtDate, 0, 4, 0},
        {"MIN(AUTO)", dtInteger, 0, 4, 0},
        {"MAX(NAME)", dtString, 0, 31, 0},
        {"MAX(NULL)", dtFloat, 0, 8, 0},
        {"COUNT(PHOTO)", dtInteger, 0, 4, 0},
        {"STDDEV(QTY)", dtFloat, 0, 8, 0},
        {"LIST(NAME, ',')", dtBlob, fsMemo, 0, 0},
        // text functions
        {"UPPER(NAME)", dtString, 0, 31, 0},
        {"LOWER(CODE)", dtString, fsFixedChar, 6, 0},
        {"UPPER(NOTES)", dtBlob, fsMemo, 8, 0},
        {"SUBSTRING(NAME FROM 2 FOR 3)", dtString, 0, 31, 0},
        {"REPLACE('a' WITH 'bb' IN CODE)", dtString, fsFixedChar, 6, 0},
        {"POSITION('a' IN NAME)", dtInteger, 0, 4, 0},
        {"OCCURS('a' IN NOTES)", dtInteger, 0, 4, 0},
        {"TRIM(BOTH '0' FROM CODE)", dtString, fsFixedChar, 6, 0},
        {"LENGTH(NAME)", dtInteger, 0, 4, 0},
        {"LEFT(NAME, 3)", dtString, 0, 31, 0},
        {"REPEAT('ab', 3)", dtString, 0, 7, 0},
        {"REPEAT('ab', QTY)", dtString, 0, 3, 0},
        {"REPEAT(NAME, 0)", dtString, 0, 1, 0},
        {"REPEAT('ab', -2)", dtString, 0, 3, 0}, // -2 is an operator node, not a constant
        {"CONCAT(NAME WITH CODE)", dtString, 0, 36, 0},
        {"CONCAT(NAME, NOTES)", dtBlob, fsMemo, 38, 0},
        // CAST
        {"CAST(QTY AS VARCHAR(10))", dtString, 0, 11, 0},
        {"CAST(NAME AS CHAR(3))", dtString, fsFixedChar, 4, 0},
        {"CAST(NAME AS GUID)", dtString, fsGUID, 39, 0},
        {"CAST(QTY AS DECIMAL(10,2))", dtBCD, 0, 34, 2},
        {"CAST(QTY AS DECIMAL)", dtBCD, 0, 34, 0},
        {"CAST('12' AS SMALLINT)", dtSmallInt, 0, 2, 0},
        {"CAST(NULL AS DATE)", dtDate, 0, 4, 0},
        {"CAST(STAMP AS TIME)", dtTime, 0, 4, 0},
        {"CAST(QTY AS BLOB)", dtBlob, 0, 4, 0},
        {"CAST(NAME AS MEMO)", dtBlob, fsMemo, 31, 0},
        {"CAST(NAME AS BYTES(4))", dtBytes, 0, 4, 0},
        {"CAST(RAW AS VARBYTES(16))", dtVarBytes, 0, 16, 0},
        {"CAST(PRICE AS MONEY)", dtFloat, fsMoney, 8, 0},
        // dates, numbers
        {"EXTRACT(YEAR FROM DAY)", dtInteger, 0, 4, 0},
        {"EXTRACT(HOUR FROM STAMP)", dtInteger, 0, 4, 0},
        {"YEARSFROMMSECS(BIG)", dtInteger, 0, 4, 0},
        {"ABS(COST)", dtFloat, fsMoney, 8, 0},
        {"ROUND(AMOUNT, 1)", dtBCD, 0, 34, 2},
        {"TRUNC(PRICE)", dtFloat, 0, 8, 0},
        {"MOD(SMALL, W)", dtInteger, 0, 4, 0},
        {"MOD(BIG, 1)", dtLargeInt, 0, 8, 0},
        {"SIN(QTY)", dtFloat, 0, 8, 0},
        {"ATAN2(1, AMOUNT)", dtFloat, 0, 8, 0},
        {"POWER(2 TO 10)", dtFloat, 0, 8, 0},
        {"CEILING(PRICE)", dtLargeInt, 0, 8, 0},
        {"FLOOR(AMOUNT)", dtLargeInt, 0, 8, 0},
        {"PI", dtFloat, 0, 8, 0},
        {"RAND(5)", dtFloat, 0, 8, 0},
        {"SIGN(PRICE)", dtInteger, 0, 4, 0},
        {"TEXTOCCURS('x' IN NOTES)", dtInteger, 0, 4, 0},
        {"CURRENT_DATE", dtDate, 0, 4, 0},
        {"CURRENT_TIME", dtTime, 0, 4, 0},
        {"CURRENT_TIMESTAMP", dtTimeStamp, 0, 8, 0},
        {"CURRENT_GUID", dtString, 0, 39, 0},
        // alternatives take the widest argument
        {"IF(ACTIVE, 1, 2.5)", dtFloat, 0, 8, 0},
        {"IF(ACTIVE, 'ab', 'abcd')", dtString, 0, 5, 0},
        {"IF(QTY > 1, NULL, AMOUNT)", dtBCD, 0, 34, 2},
        {"IFNULL(QTY, 0, BIG)", dtLargeInt, 0, 8, 0},
        {"COALESCE(NULL, QTY, SMALL)", dtInteger, 0, 4, 0},
        {"COALESCE(AMOUNT, RATE)", dtBCD, 0, 34, 4},
        {"NULLIF(QTY, 0)", dtInteger, 0, 4, 0},
        {"CASE WHEN ACTIVE THEN 'x' ELSE NAME END", dtString, 0, 31, 0},
        {"CASE QTY WHEN 1 THEN DAY END", dtDate, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        // The false keeps the root as written. With true, an integer root such as the IF in
        // IF(ACTIVE, QTY, 0) is wrapped in a comparison with TRUE, and the type read here would be
        // dtBoolean instead of the operand's own.
        TExpTokenPtr t = Verified(c.Input, false);
        EXPECT_EQ(t->DataType, c.DataType);
        EXPECT_EQ(t->SubType, c.SubType);
        EXPECT_EQ(t->DataSize(), c.DataSize);
        EXPECT_EQ(t->DataDecimals, c.Decimals);
    }
}

// Pins the full message and the position of the token that is blamed. Usually the left operand or
// an earlier argument settles which types are allowed, and the later one that does not fit is
// reported; an operator that does not take the left operand's type blames the left one.
TEST(ExpressionVerifier, Errors) {
    struct Case {
        const char* Input;
        const char* Message;
        // Columns count from 1 and point at the start of the blamed token. In QTY > 'x' the quote
        // opens at column 7; in PHOTO > 'x' the left operand is refused, so the column is 1.
        int Column;
    };
    // The REPEAT case has a count that fits a 32-bit integer, but 30 * 2000000000 is 60000000000,
    // which does not. The size must therefore be checked in a wider type or before multiplying, or
    // the wrapped value could slip under the limit.
    const Case cases[] = {
        {"QTY > 'x'",
         "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
         "instead "
         "found 'x' in filter expression",
         7},
        {"DAY = '2024-02-30'",
         "Expected NULL, Date, Time, or Timestamp expression but instead found '2024-02-30' in filter "
         "expression",
         7},
        {"AT = ''",
         "Expected NULL, Date, Time, or Timestamp expression but instead found '' in filter expression", 6},
        {"IF(QTY > 1, NULL, NULL)",
         "At least one of the IF expression arguments must be a non-NULL value in filter expression", 13},
        {"IFNULL(QTY, NULL, '')",
         "At least one of the IFNULL expression arguments must be a non-NULL value in filter expression", 13},
        {"COALESCE(NULL, NULL)",
         "At least one of the COALESCE expression arguments must be a non-NULL value in filter expression",
         10},
        {"CASE WHEN QTY > 1 THEN NULL END",
         "At least one of the CASE..THEN expression arguments must be a non-NULL value in filter expression",
         24},
        {"QTY LIKE 'a%'", "Expected NULL, Memo expression but instead found QTY in filter expression", 1},
        {"NAME LIKE 'a' ESCAPE 1", "Expected NULL, Memo expression but instead found 1 in filter expression",
         22},
        {"WIDE LIKE 'a'",
         "Expected NULL, FixedChar, GUID, or String expression but instead found WIDE in filter "
         "expression",
         1},
        {"PHOTO = 'x'", "Expected NULL expression but instead found 'x' in filter expression", 9},
        {"DATA = 'x'", "Expected NULL expression but instead found 'x' in filter expression", 8},
        {"DATA > PHOTO", "Expected NULL expression but instead found PHOTO in filter expression", 8},
        {"PHOTO > 'x'",
         "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, "
         "LargeInt, "
         "Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead found PHOTO in "
         "filter "
         "expression",
         1},
        {"ACTIVE > ACTIVE",
         "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, "
         "LargeInt, "
         "Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead found ACTIVE in "
         "filter "
         "expression",
         1},
        {"NOTES = 5",
         "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 5 in filter "
         "expression",
         9},
        {"NAME = WIDE",
         "Expected NULL, FixedChar, GUID, or String expression but instead found WIDE in filter "
         "expression",
         8},
        {"AT = DAY", "Expected NULL, Time expression but instead found DAY in filter expression", 6},
        {"DAY + DAY",
         "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found DAY "
         "in filter expression",
         7},
        {"RAW = 1", "Expected NULL, Bytes, or VarBytes expression but instead found 1 in filter expression",
         7},
        {"NOPE = 1", "Expected column name but instead found NOPE in filter expression", 1},
        {"CAST(ID AS INTEGER)",
         "Expected NULL, FixedChar, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, "
         "LargeInt, "
         "Currency, Float, or BCD expression but instead found ID in filter expression",
         6},
        {"CAST(QTY AS DATE)",
         "Expected NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression but instead found "
         "QTY in "
         "filter expression",
         6},
        {"CAST(QTY AS WIDECHAR(5))",
         "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, "
         "Integer, "
         "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB expression but "
         "instead "
         "found CAST in filter expression",
         1},
        {"CAST(QTY AS VARCHAR(0))",
         "Length argument must be greater than 0 and less than or equal to 512 in filter expression", 21},
        {"CAST(QTY AS VARCHAR(513))",
         "Length argument must be greater than 0 and less than or equal to 512 in filter expression", 21},
        {"CAST(QTY AS BYTES(600))",
         "Length argument must be greater than 0 and less than or equal to 512 in filter expression", 19},
        {"CAST(QTY AS DECIMAL(10,5))",
         "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in filter "
         "expression",
         24},
        {"CAST(QTY AS VARCHAR(QTY))",
         "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found QTY in "
         "filter "
         "expression",
         21},
        {"EXTRACT(HOUR FROM 'abc')",
         "Expected NULL, Date, Time, or Timestamp expression but instead found 'abc' in filter expression",
         19},
        {"EXTRACT(YEAR FROM NAME)",
         "Expected NULL, Date, Time, or Timestamp expression but instead found NAME in filter expression",
         19},
        {"EXTRACT(YEAR FROM QTY)",
         "Expected NULL, Date, Time, or Timestamp expression but instead found QTY in filter expression", 19},
        {"TEXTSEARCH('x' IN 'y')", "Expected column name but instead found 'y' in filter expression", 19},
        {"LASTAUTOINC(NAME)", "Expected constant value but instead found NAME in filter expression", 13},
        {"UPPER(QTY)", "Expected NULL, Memo expression but instead found QTY in filter expression", 7},
        {"SUM(NAME)",
         "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression "
         "but instead found NAME in filter expression",
         5},
        {"MIN(ACTIVE)",
         "Expected NULL, FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
         "Float, BCD, "
         "Date, Time, or Timestamp expression but instead found ACTIVE in filter expression",
         5},
        {"SUBSTRING(NAME FROM 1.5)",
         "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but "
         "instead found 1.5 in filter expression",
         21},
        {"IF(NAME, 1, 2)",
         "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but "
         "instead found NAME in filter expression",
         4},
        {"IF(ACTIVE, NAME, QTY)",
         "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead "
         "found QTY in filter expression",
         18},
        {"COALESCE(DATA, NAME)",
         "Expected NULL, Memo, Graphic, or BLOB expression but instead found NAME in filter "
         "expression",
         16},
        {"COALESCE(NOTES, QTY)", "Expected NULL, Memo expression but instead found QTY in filter expression",
         17},
        {"CASE WHEN NAME THEN 1 END",
         "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt "
         "expression but instead found NAME in filter expression",
         11},
        {"REPEAT(NAME, 2000000000) = 'x'", "Expression result is too large in filter expression", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        ExpectFilterError(VerifyError(c.Input), c.Message, c.Column);
    }

    // Booleans and integers meet both ways.
    Verified("ACTIVE = QTY");
    // Both orders are tried because the left operand decides what the right may be, so accepting
    // one order does not prove the other.
    Verified("QTY = ACTIVE");
    // Without booleans made into comparisons, NOT and AND want booleans.
    EXPECT_EQ(VerifyError("NOT QTY", false).ErrorMessage,
              "Expected NULL, Boolean expression but instead found QTY in filter expression");
    // ACTIVE passes as it is, so the error falls on the right operand. With the rewrite on, the
    // same text verifies, since QTY becomes (= QTY TRUE).
    EXPECT_EQ(VerifyError("ACTIVE AND QTY", false).ErrorMessage,
              "Expected NULL, Boolean expression but instead found QTY in filter expression");
    // A NULL constant has no type: it passes only where unknown types may.
    Verified("QTY = NULL", true, true);
    // The last argument decides whether untyped operands pass. The expected list opens with NULL
    // even here, because the text builder puts NULL first for whatever set it is given, the empty
    // one included.
    EXPECT_EQ(VerifyError("QTY = NULL", true, false).ErrorMessage,
              "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
              "expression but instead found NULL in filter expression");
}

// A size the verifier works out from constants is held to the longest
// result the evaluator builds, so that a short filter text cannot make it
// allocate more.
TEST(ExpressionVerifier, SizesStayWithinTheResultLimit) {
    // REPEAT('ab', 8388609) needs 16777218 characters, two past the limit. REPEAT(NAME, 400000)
    // needs 12000000 and passes alone, but joining two of them needs 24000000, so the check has to
    // be made again at the join.
    for (const char* text : {
             "REPEAT(NAME, 60000000) = NAME",
             "REPEAT('ab', 8388609)",
             "REPEAT(NAME, 400000) || REPEAT(NAME, 400000)",
             "CONCAT(REPEAT(NAME, 400000) WITH REPEAT(NAME, 400000))",
             "IF(ACTIVE, 'x', REPEAT(NAME, 60000000))",
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(VerifyError(text).ErrorMessage, "Expression result is too large in filter expression");
    }
    // Right at the limit: the longest text and its terminator.
    EXPECT_EQ(Verified("REPEAT('ab', 8388608)")->DataSize(), MaxTextResultLength + 1);
}

// Checks that the heading, database name and closing context of an error come from the fields set
// on the verifier, and that line and column come from the offending token.
TEST(ExpressionVerifier, ErrorsTakeTheOwnersCodeAndPosition) {
    // The line break makes the position span two lines. On the second line three spaces, DAY, a
    // space, the equals sign and another space put the opening quote at column 10.
    TExpTokenPtr t = Parse("QTY = 1 AND\n   DAY = 'soon'", {});
    TFakeTable table;
    TExpressionVerifier v(nullptr, nullptr);
    // These fields have to be filled before VerifyExpression runs, since they are read when the
    // error is built.
    v.ErrorCode = VELQOR_SQLPARSE;
    v.ErrorDBName = "Fleet";
    v.ErrorContext = "SELECT SQL statement";
    // The callback is a static function, so the table is passed along as its owner object and must
    // outlive the verification.
    v.SetFieldCallback(&table, &TFakeTable::Callback);
    EVELQOREngineError e = ErrorOf([&] { v.VerifyExpression(t.get(), false, true); });
    EXPECT_STREQ(
        e.what(),
        "VELQOR Engine Error # 11949 SQL parsing error - Expected NULL, Date, Time, or Timestamp expression "
        "but instead found 'soon' in SELECT SQL statement at line 2, column 10");
    EXPECT_EQ(e.ErrorDatabaseName, "Fleet");
}

// A text constant that meets a date, time or timestamp is converted once, during verification: its
// type, size and value change on the node itself. The cases cover comparisons both ways round, IN,
// BETWEEN, IF and EXTRACT.
TEST(ExpressionVerifier, DateAndTimeTextBecomesNative) {
    // Copies the raw bytes out with memcpy, as Value() need not be aligned or typed for an
    // int32_t. Despite its name it also reads times, which are held as milliseconds since midnight
    // in the same four bytes.
    auto day = [](const TExpToken* t) {
        int32_t v;
        std::memcpy(&v, t->Value(), 4);
        return v;
    };
    TExpTokenPtr t = Verified("DAY = '2024-02-28'");
    const TExpToken* constant = t->RightExpToken;
    EXPECT_EQ(constant->DataType, dtDate);
    EXPECT_EQ(constant->DataSize(), 4);
    // Dates are day counts: 2024-01-01 is 738886 below, and 28 February lies 31 + 27 = 58 days
    // later, which gives 738944.
    EXPECT_EQ(day(constant), 738944);
    // The literal keeps the text as written although the value is now a number, so messages and
    // printed trees still show the source text.
    EXPECT_EQ(constant->TokenLiteral, "'2024-02-28'");

    t = Verified("'2024-01-01' < DAY");
    // Here the constant stands to the left of the column, so it can be converted only once the
    // right operand's type is known.
    EXPECT_EQ(day(t->LeftExpToken), 738886);

    t = Verified("STAMP >= '2024-01-01 10:00'");
    double stamp;
    std::memcpy(&stamp, t->RightExpToken->Value(), 8);
    // A timestamp is a double holding milliseconds: the day count times 86400000, plus the time of
    // day, where 10:00 is 36000000. Whole numbers of this size are exact in a double, so an
    // equality check is sound.
    EXPECT_EQ(stamp, 738886.0 * 86400000.0 + 36000000.0);
    EXPECT_EQ(t->RightExpToken->DataType, dtTimeStamp);

    t = Verified("DAY IN ('2024-01-01', '2024-02-28') AND AT BETWEEN '08:00' AND '17:30'");
    // Argument 0 is the value being tested, so index 2 is the second entry of the IN list; in the
    // BETWEEN on the next line it is the upper bound.
    EXPECT_EQ(day(t->LeftExpToken->GetArgumentExpToken(2)), 738944);
    EXPECT_EQ(day(t->RightExpToken->GetArgumentExpToken(2)), (17 * 60 + 30) * 60000);

    // The text takes its type from the other alternative, DAY, as no comparison is there to supply
    // one.
    t = Verified("IF(ACTIVE, DAY, '2024-01-01')", false);
    EXPECT_EQ(day(t->GetArgumentExpToken(2)), 738886);

    // EXTRACT reads a text constant as a date, a time or a timestamp.
    t = Verified("EXTRACT(HOUR FROM '10:30')", false);
    const TExpToken* a = t->GetArgumentExpToken(0);
    EXPECT_EQ(a->DataType, dtTime);
    // 10:30 becomes 36000000 + 1800000 = 37800000 milliseconds.
    EXPECT_EQ(day(a), 10 * 3600000 + 30 * 60000);
    t = Verified("EXTRACT(YEAR FROM '2024-02-28')", false);
    EXPECT_EQ(t->GetArgumentExpToken(0)->DataType, dtDate);
    t = Verified("EXTRACT(YEAR FROM '2024-02-28 10:30')", false);
    EXPECT_EQ(t->GetArgumentExpToken(0)->DataType, dtTimeStamp);
    // Date and time together need the eight-byte form, whereas a date or a time alone takes four.
    EXPECT_EQ(t->GetArgumentExpToken(0)->DataSize(), 8);
}

// With the rewrite on, a boolean or integer value standing where a condition is wanted becomes a
// comparison with TRUE. This checks where that happens, that it happens once, and that pointers
// and positions survive it.
TEST(ExpressionVerifier, BooleanOperandsBecomeComparisonsWithTrue) {
    struct Case {
        const char* Input;
        const char* Tree;
    };
    // Values are wrapped at the root and under NOT, AND and OR. The condition of IF and the WHEN
    // of CASE stay bare, and operands of an existing comparison are left alone, so ACTIVE = FALSE
    // is unchanged. A literal TRUE is wrapped like a column.
    const Case cases[] = {
        {"ACTIVE", "(= ACTIVE TRUE)"},
        {"NOT ACTIVE", "(NOT (= ACTIVE TRUE))"},
        {"ACTIVE AND QTY", "(AND (= ACTIVE TRUE) (= QTY TRUE))"},
        {"ACTIVE OR SMALL = 1", "(OR (= ACTIVE TRUE) (= SMALL 1))"},
        {"ACTIVE = FALSE", "(= ACTIVE FALSE)"},
        {"IF(ACTIVE, 1, 0) = 1", "(= (IF ACTIVE 1 0) 1)"},
        {"IF(ACTIVE, QTY, 0)", "(= (IF ACTIVE QTY 0) TRUE)"},
        {"CASE WHEN ACTIVE THEN 1 ELSE 0 END > 0", "(> (CASE (CASEOPTION ACTIVE) (CASERESULT 1 0)) 0)"},
        {"TEXTSEARCH('x' IN NOTES) OR TRUE", "(OR (= (TEXTSEARCH 'x' NOTES) TRUE) (= TRUE TRUE))"},
        {"CAST(NAME AS BOOLEAN)", "(= (CAST NAME) TRUE)"},
        {"NAME = 'x'", "(= NAME 'x')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        TExpTokenPtr t = Verified(c.Input);
        EXPECT_EQ(Describe(t.get()), c.Tree);
        EXPECT_EQ(t->DataType, dtBoolean);
        // Verifying again changes nothing.
        VerifyTree(t.get(), true, true);
        // The second pass meets a comparison where the bare value stood, so it must not wrap again
        // into (= (= ACTIVE TRUE) TRUE).
        EXPECT_EQ(Describe(t.get()), c.Tree);
    }
    // The same text with the rewrite off keeps its bare column as the root.
    EXPECT_EQ(Describe(Verified("ACTIVE", false).get()), "ACTIVE");

    // The rewritten node keeps its place and position; the column moves
    // below it with its own position, and the parent links are right.
    TExpTokenPtr t = Verified("QTY = 1 OR\n  UPPER(NAME) = 'A' AND ACTIVE");
    // AND binds tighter than OR, so the root's right child is the AND, and its right child is the
    // node that used to be ACTIVE.
    const TExpToken* eq = t->RightExpToken->RightExpToken;
    EXPECT_EQ(eq->TokenLiteral, "=");
    // The node is reused as the comparison, so the AND's child pointer stays valid, while the
    // value below it is a new node whose parent link has to be set.
    EXPECT_EQ(eq->UpperExpToken, t->RightExpToken);
    EXPECT_EQ(eq->Line, 2);
    EXPECT_EQ(eq->Column, 25);
    EXPECT_EQ(eq->LeftExpToken->FieldName, "ACTIVE");
    EXPECT_EQ(eq->LeftExpToken->Line, 2);
    // Comparison and column share one position, so an error raised on either points at the same
    // word in the source.
    EXPECT_EQ(eq->LeftExpToken->Column, 25);
    EXPECT_EQ(eq->LeftExpToken->UpperExpToken, eq);
    EXPECT_EQ(eq->RightExpToken->UpperExpToken, eq);
    EXPECT_EQ(eq->RightExpToken->TokenLiteral, "TRUE");
    // This UPPER call was already inside a comparison; its links are checked to show that nodes
    // next to a rewritten one stay intact.
    const TExpToken* upper = t->RightExpToken->LeftExpToken->LeftExpToken;
    EXPECT_EQ(upper->UpperExpToken, t->RightExpToken->LeftExpToken);
    EXPECT_EQ(upper->GetArgumentExpToken(0)->UpperExpToken, upper);
    EXPECT_EQ(t->UpperExpToken, nullptr);

    // A function rewritten this way hands its arguments to the copy.
    t = Verified("TEXTSEARCH('x' IN NOTES)");
    // The call now lives in the left child, while the root that held it has become the comparison.
    const TExpToken* search = t->LeftExpToken;
    EXPECT_EQ(search->TokenOperator, eoTEXTSEARCH);
    EXPECT_EQ(search->GetArgumentExpToken(1)->UpperExpToken, search);
    // The arguments must leave the old node when the copy takes them; otherwise both nodes would
    // hold the same children.
    EXPECT_EQ(t->ArgumentCount(), 0);
}

// Parsing gives NULLIF two arguments and verification adds a third, a two-byte boolean. Code that
// walks the arguments of a verified NULLIF must expect it; the result type still comes from the
// first argument.
TEST(ExpressionVerifier, NullIfGetsItsScratchNodeOnce) {
    TExpTokenPtr t = Verified("NULLIF(QTY, 0)", false);
    ASSERT_EQ(t->ArgumentCount(), 3);
    TExpToken* scratch = t->GetArgumentExpToken(2);
    EXPECT_EQ(scratch->DataType, dtBoolean);
    EXPECT_EQ(scratch->DataSize(), 2);
    EXPECT_EQ(scratch->UpperExpToken, t.get());
    VerifyTree(t.get(), false, true);
    EXPECT_EQ(t->ArgumentCount(), 3);
    // Comparing the pointer as well as the count shows that the existing node is kept, not swapped
    // for a fresh one.
    EXPECT_EQ(t->GetArgumentExpToken(2), scratch);
    EXPECT_EQ(t->DataType, dtInteger);
}

// With no callback there is nothing to ask about columns, so they stay dtUnknown without an error.
// Comparisons and AND are boolean whatever their operands, so the root is still typed.
TEST(ExpressionVerifier, WithoutACallbackColumnsStayUntyped) {
    TExpTokenPtr t = Parse("a + 1 > b AND c", {});
    TExpressionVerifier v(nullptr, nullptr);
    v.ErrorCode = VELQOR_INVALIDFILTER;
    v.ErrorContext = "filter expression";
    v.VerifyExpression(t.get(), true, true);
    // The rewrite is on, yet c is not wrapped: an untyped column is not known to be boolean or
    // integer.
    EXPECT_EQ(Describe(t.get()), "(AND (> (+ a 1) b) c)");
    EXPECT_EQ(t->DataType, dtBoolean);
    // This is the sum, not the column: adding 1 to an untyped column leaves the result untyped as
    // well.
    EXPECT_EQ(t->LeftExpToken->LeftExpToken->DataType, dtUnknown);
    // "*" is never looked up.
    TExpTokenPtr star = Parse("COUNT(*)", {pmAllowAggregates});
    TFakeTable table;
    // Gives the same verifier a callback, so a lookup of the star would now reach the table
    // instead of being skipped for want of one.
    SetupFilterVerifier(v, table);
    v.VerifyExpression(star.get(), false, false);
    EXPECT_EQ(star->DataType, dtInteger);
}

// Arguments of a custom function are checked against the types in its definition, by family and
// not by exact type: SMALL is accepted where dtInteger is declared, and PRICE where dtFloat is.
TEST(ExpressionVerifier, CustomFunctions) {
    TFakeEngine engine({FunctionDefinition("Discount", dtFloat, {dtFloat, dtInteger}),
                        FunctionDefinition("IsOpen", dtBoolean)});
    TExpTokenPtr t = Verified("Discount(PRICE, SMALL) > 1", true, true, &engine);
    EXPECT_EQ(t->LeftExpToken->DataType, dtFloat);
    EXPECT_EQ(t->LeftExpToken->GetArgumentExpToken(0)->DataType, dtFloat);
    EXPECT_EQ(
        VerifyError("Discount(NAME, 1) > 1", true, true, &engine).ErrorMessage,
        "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
        "instead found NAME in filter expression");
    // The second parameter is declared as an integer, and its list of accepted types includes
    // Boolean, which the list for the float parameter above does not.
    EXPECT_EQ(VerifyError("Discount(1, 'x') > 1", true, true, &engine).ErrorMessage,
              "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD "
              "expression but instead found 'x' in filter expression");
    // A custom function declared boolean is wrapped just like a boolean column.
    EXPECT_EQ(Describe(Verified("IsOpen()", true, true, &engine).get()), "(= (IsOpen) TRUE)");

    // A definition gone since parsing leaves the arguments unverified.
    TExpTokenPtr parsed = Parse("Discount(NAME, NOPE)", {}, nullptr, &engine);
    // Must be set after parsing, which needs the definition to recognise the name. NAME is text
    // and NOPE is not a column, so either would raise an error if the arguments were verified;
    // finishing without one shows that they are skipped.
    engine.Gone = true;
    VerifyTree(parsed.get(), false, true, &engine);
    EXPECT_EQ(parsed->GetArgumentExpToken(0)->DataType, dtUnknown);
}

// A minimal query that records the table names asked of it. Every name gets the same Source
// object, owned by the query, so the query must stay alive as long as a tree points at it.
class FakeQuery : public IExpressionQuery {
  public:
    void ParseQuery(IExpressionQuery*) override {}
    std::string StatementText() const override { return ""; }
    IExpressionObject* AddExtraSourceTable(const std::string& name) override {
        Tables.push_back(name);
        return &Source;
    }
    // Reports that no column was found. The expression in the test names none, as both of its
    // arguments are constants.
    static bool NoColumns(IExpressionObject*, TExpToken*) { return false; }

    std::vector<std::string> Tables;
    IExpressionObject Source;
};

// LASTAUTOINC and IDENT_CURRENT have the owning query open their table by name, and the returned
// object is kept in the node's DataSource.
TEST(ExpressionVerifier, LastAutoIncBindsASourceTableOfTheQuery) {
    TExpTokenPtr t = Parse("LASTAUTOINC('orders') + IDENT_CURRENT('lines')", {});
    FakeQuery query;
    TExpressionVerifier v(nullptr, nullptr);
    // The owner object passed here is the sole route by which the verifier gets hold of the query.
    v.SetFieldCallback(&query, &FakeQuery::NoColumns);
    v.VerifyExpression(t.get(), false, true);
    // The order matters too: the left operand is bound before the right.
    EXPECT_EQ(query.Tables, (std::vector<std::string>{"orders", "lines"}));
    EXPECT_EQ(t->LeftExpToken->DataSource, &query.Source);
    EXPECT_EQ(t->DataType, dtInteger);
    // Bound once: verifying again makes no second table.
    v.VerifyExpression(t.get(), false, true);
    EXPECT_EQ(query.Tables.size(), 2u);
    // A cursor's filter binds nothing.
    TExpTokenPtr f = Verified("LASTAUTOINC('orders') > 1");
    EXPECT_EQ(f->LeftExpToken->DataSource, nullptr);
}

// Checks column types parsed on their own, outside a CAST, including both ends of the allowed
// lengths.
TEST(ExpressionVerifier, DataTypeTokensOfColumnDefinitions) {
    struct Case {
        const char* Type;
        // Character types take the length plus a terminator, so CHAR(512) gives 513, while
        // BYTES(512) stays at 512. It is not compared for the rows that expect an error.
        int32_t DataSize;
        // Null means the type must be accepted; otherwise the row expects this message.
        const char* Error;
    };
    const char* kLength =
        "Length argument must be greater than 0 and less than or equal to 512 in filter expression";
    const Case cases[] = {
        {"WIDECHAR(256)", 257, nullptr},
        {"WIDECHAR(257)", 0, kLength},
        {"WIDECHAR(0)", 0, kLength},
        {"CHAR(512)", 513, nullptr},
        {"CHAR(1)", 2, nullptr},
        {"VARCHAR(513)", 0, kLength},
        {"GUID", 39, nullptr},
        {"BYTES(512)", 512, nullptr},
        {"VARBYTES(0)", 0, kLength},
        {"DECIMAL(20,4)", 34, nullptr},
        {"BLOB", 0, nullptr},
        {"MONEY", 8, nullptr},
        {"TIME", 4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        TExpressionParser p(nullptr, nullptr);
        testing_support::SetupFilterParser(p);
        p.SetExpression(c.Type, 1, 1);
        // Moves the parser onto the first token; ParseDataTypeExpression is called with that token
        // already current.
        p.NextToken();
        TExpTokenPtr column(new TExpToken);
        // Fills the caller's token in place, and the verifier then works on that same token.
        p.ParseDataTypeExpression(column.get(), {}, false);
        TExpressionVerifier v(nullptr, nullptr);
        v.ErrorCode = VELQOR_INVALIDFILTER;
        v.ErrorContext = "filter expression";
        if (c.Error != nullptr) {
            EXPECT_EQ(ErrorOf([&] { v.VerifyDataTypeToken(column.get()); }).ErrorMessage, c.Error);
        } else {
            v.VerifyDataTypeToken(column.get());
            EXPECT_EQ(column->DataSize(), c.DataSize);
        }
    }
    // Without a length, a text column takes 10 bytes.
    TExpToken bare;
    bare.DataType = dtString;
    TExpressionVerifier v(nullptr, nullptr);
    // No error fields are set on this verifier because the call is expected to succeed.
    v.VerifyDataTypeToken(&bare);
    EXPECT_EQ(bare.DataSize(), 10);
}

// Fixes the wording that the messages above are built from. NULL always leads a data type list,
// and "or" appears from the third name on: one type gives "NULL, Boolean", two give "NULL, Bytes,
// or VarBytes".
TEST(ExpressionVerifier, TypeSetTexts) {
    EXPECT_EQ(DataTypeSetText({}, {}), "NULL expression");
    EXPECT_EQ(DataTypeSetText({dtBoolean}, {fsNone}), "NULL, Boolean expression");
    EXPECT_EQ(DataTypeSetText({dtDate, dtTime, dtTimeStamp}, {fsNone}),
              "NULL, Date, Time, or Timestamp expression");
    // The subtype set filters the names. With fsMemo alone, plain strings drop out and blobs
    // appear as Memo.
    EXPECT_EQ(DataTypeSetText({dtString, dtBlob}, {fsMemo}), "NULL, Memo expression");
    EXPECT_EQ(DataTypeSetText({dtBytes, dtVarBytes}, {}), "NULL, Bytes, or VarBytes expression");
    EXPECT_EQ(TokenTypeSetText({etFIELD}), "column name");
    // Names follow a fixed order, not that of the set: the constant is listed first here, yet the
    // column name is printed first. Unlike data types, two names already take "or".
    EXPECT_EQ(TokenTypeSetText({etCONST, etFIELD}), "column name, or constant value");
    EXPECT_EQ(TokenTypeSetText({etUNARY, etBINARY, etFUNC}),
              "unary operator, binary operator, or function name");
    EXPECT_EQ(TokenTypeSetText({}), "");

    TExpressionVerifier v(nullptr, nullptr);
    v.ErrorCode = VELQOR_INVALIDFILTER;
    v.ErrorContext = "filter expression";
    TExpTokenPtr t = Parse("UPPER(a)");
    // This check looks at the kind of token and not its data type, so it can run on a tree that
    // was never verified.
    EXPECT_EQ(ErrorOf([&] { v.CheckFieldConstantTokenType(t.get()); }).ErrorMessage,
              "Expected column name, or constant value but instead found UPPER in filter expression");
}

} // namespace
} // namespace velqor

namespace velqor {
namespace {

// The largest trees the parser builds verify, copy, compare and free.
TEST(ExpressionVerifier, TallestTreesWork) {
    // The loop adds 999 terms to the first, giving 1000 comparisons joined by 999 ORs.
    std::string ors = "QTY = 0";
    for (int i = 1; i < 1000; ++i)
        ors += " OR QTY = " + std::to_string(i);
    TExpTokenPtr t = Verified(ors);
    EXPECT_EQ(t->DataType, dtBoolean);
    // The clone belongs to the caller, so it goes straight into an owning pointer; both trees are
    // then freed separately when the test ends.
    TExpTokenPtr copy(CloneExpression(t.get()));
    EXPECT_TRUE(SameExpression(copy.get(), t.get()));
    std::string nested = "QTY";
    // Each pass adds two levels, a call and a sum, so 200 passes put about 400 nodes above QTY.
    // The type has to stay integer through every one of them.
    for (int i = 0; i < 200; ++i)
        nested = "ABS(" + nested + " + 1)";
    EXPECT_EQ(Verified(nested + " > 0", false)->LeftExpToken->DataType, dtInteger);
}

} // namespace
} // namespace velqor
