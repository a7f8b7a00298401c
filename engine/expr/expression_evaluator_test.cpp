/*
 * Runs expression text through parsing, verification and evaluation and compares the printed
 * result with an expected string. Most tests are tables handed to RunTable, with a TTestRecord
 * acting both as the client data and as the store its callback fills column nodes from. In the
 * expected strings NULL is a bare word, text is quoted, a floating-point result ends in F and a
 * currency result ends in $ and its decimals. Where the tree itself matters (reuse of a prepared
 * evaluator, packing, sub-selects, bound tables) the tests hold the tree and a
 * TExpressionEvaluator directly. Spies and fakes stand in for the engine, a sub-select and a
 * source table, and count calls or return telltale values.
 */
#include "engine/expr/expression_evaluator.h"

#include "engine/expr/expression_operators.h"
#include "engine/expr/expression_packing.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/test_evaluation.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace velqor {
namespace {

using testing_support::Day;
using testing_support::EvalText;
using testing_support::TTestRecord;
using testing_support::Verified;

// Holds bare pointers and owns nothing, so the texts must outlive the table. Literals do;
// generated expressions need a separate owner.
struct TCase {
    const char* Expression;
    const char* Expected;
};

// Locale 0 makes text compare by character code, which keeps expected results independent of any
// collation. EXPECT_EQ does not stop the loop, so one run reports each failing expression by its
// text.
void RunTable(const std::vector<TCase>& cases, TTestRecord& record, int32_t locale = 0) {
    for (const TCase& c : cases)
        EXPECT_EQ(EvalText(c.Expression, record, locale), c.Expected) << c.Expression;
}

TEST(EvaluateExpression, NullRules) {
    TTestRecord r; // every column NULL but these
    r.Set("SMALL", int64_t{5}).Set("NOTES", std::string("b"));
    // Comparisons give true or false here, not NULL. Two NULLs count as equal, so QTY = QTY and
    // QTY >= QTY hold, and QTY IN (1, NULL) matches its NULL item. A NULL against a number fails
    // =, <, >, <= and >= alike and satisfies only <>. NOT forms just negate: BETWEEN is false for
    // a NULL, so NOT BETWEEN is true. Arithmetic does pass NULL on.
    RunTable(
        {
            {"QTY = NULL", "true"},
            {"QTY <> NULL", "false"},
            {"QTY = QTY", "true"},
            {"QTY <> QTY", "false"},
            {"SMALL <> QTY", "true"},
            {"SMALL = QTY", "false"},
            {"SMALL > QTY", "false"},
            {"SMALL < QTY", "false"},
            {"QTY >= QTY", "true"},
            {"QTY <= SMALL", "false"},
            {"NOT (QTY = 1)", "true"},
            {"QTY + 1", "NULL"},
            {"SMALL - QTY", "NULL"},
            {"QTY * 2", "NULL"},
            {"QTY / 2", "NULL"},
            {"QTY MOD 2", "NULL"},
            {"-QTY", "NULL"},
            {"QTY IS NULL", "true"},
            {"QTY IS NOT NULL", "false"},
            {"QTY IN (1, NULL)", "true"},
            {"QTY IN (1, 2)", "false"},
            {"QTY NOT IN (1, 2)", "true"},
            {"QTY BETWEEN 1 AND 5", "false"},
            {"QTY NOT BETWEEN 1 AND 5", "true"},
            // text: no NULL rule for ordering, NULL reads as empty text
            {"'b' > NAME", "true"},
            {"NAME < 'b'", "true"},
            {"NAME = 'b'", "false"},
            {"NAME = NULL", "true"},
            {"NAME + 'x'", "'x'"},
            {"'abc' LIKE NULL", "false"},
            {"'abc' NOT LIKE NULL", "true"},
            {"NAME LIKE '%'", "false"},
            {"(QTY = 1) OR (PRICE IS NULL)", "true"},
            {"(QTY = 1) AND (PRICE IS NULL)", "false"},
            {"LENGTH(NAME)", "0"},
            {"POSITION('x' IN NAME)", "0"},
            {"UPPER(NAME)", "NULL"},
            {"COALESCE(QTY, PRICE)", "NULL"},
            {"COALESCE(QTY, SMALL, 7)", "5"},
            {"IFNULL(QTY, 1, 2)", "1"},
            {"ABS(QTY)", "NULL"},
            {"CAST(QTY AS VARCHAR(10))", "NULL"},
        },
        r);
}

// A bare NULL in arithmetic is NULL as a NULL column is, on either side and
// whatever the other operand's type; joined to a text it reads as empty
// text, as a NULL text column does.
TEST(EvaluateExpression, NullLiteralOperands) {
    TTestRecord r;
    // The operand columns all have values, so a NULL result can only come from the NULL literal in
    // the expression.
    r.Set("QTY", int64_t{7}).Set("SMALL", int64_t{3}).Set("BIG", int64_t{9}).Set("PRICE", 2.5);
    r.Set("AMOUNT", 1.5).Set("DAY", int64_t{Day(2024, 2, 28)}).Set("AT", int64_t{1000});
    r.Set("STAMP", 1e9).Set("NAME", std::string("ab"));
    // A deque leaves its existing elements in place when it grows at the end. In a vector the
    // strings would move, and the c_str() pointers already stored in the cases could dangle, above
    // all for short strings kept inside the string object.
    std::deque<std::string> texts; // keeps the generated expressions alive
    std::vector<TCase> cases;
    auto nullCase = [&](const std::string& e) { cases.push_back({texts.emplace_back(e).c_str(), "NULL"}); };
    // MOD is tried with integer operands only; the fractional ones appear just in the wider list
    // used by the other four operators.
    const std::vector<std::string> integral{"7", "QTY", "SMALL", "BIG"};
    const std::vector<std::string> numeric{"7", "2.5", "QTY", "SMALL", "BIG", "PRICE", "AMOUNT"};
    // Puts NULL on each side of each operand: 4 operators with 7 operands and MOD with 4 make 32
    // pairs, so 64 cases.
    for (const std::string op : {"+", "-", "*", "/", "MOD"})
        for (const std::string& operand : op == "MOD" ? integral : numeric) {
            nullCase(operand + " " + op + " NULL");
            nullCase("NULL " + op + " " + operand);
        }
    for (const char* e : {"DAY + NULL", "NULL + DAY", "DAY - NULL", "AT + NULL", "AT - NULL", "STAMP + NULL",
                          "STAMP - NULL", "NULL + NULL", "MOD(7, NULL)", "MOD(NULL, QTY)", "-(1 + NULL)"})
        nullCase(e);
    // A NULL that arithmetic produced behaves in a comparison like a NULL column: (1 + NULL) =
    // NULL is true and (1 + NULL) = 1 is false. These entries are literals, so they need no place
    // in the deque.
    cases.insert(cases.end(), {
                                  {"(1 + NULL) = NULL", "true"},
                                  {"(1 + NULL) <> NULL", "false"},
                                  {"(1 + NULL) = 1", "false"},
                                  {"COALESCE(7 / NULL, 5)", "5"},
                                  {"NAME + NULL", "'ab'"},
                                  {"NULL + NAME", "'ab'"},
                                  {"NAME || NULL || 'c'", "'abc'"},
                                  {"CONCAT(NAME WITH NULL)", "'ab'"},
                                  {"CONCAT(NULL WITH 'c')", "'c'"},
                              });
    RunTable(cases, r);
}

TEST(EvaluateExpression, Arithmetic) {
    TTestRecord r;
    // Each integer column sits at or near the limit of its type, so one more step shows whether an
    // operator widens or wraps. STAMP counts milliseconds and is noon of the date in DAY; AT is
    // one hour after midnight.
    r.Set("QTY", int64_t{2147483647})
        .Set("SMALL", int64_t{30000})
        .Set("W", int64_t{65535})
        .Set("BIG", int64_t{INT64_MIN})
        .Set("AUTO", int64_t{INT32_MIN})
        .Set("PRICE", 2.5)
        .Set("AMOUNT", 1.5)
        .Set("RATE", 900000000000000.0)
        .Set("DAY", int64_t{Day(2024, 2, 28)})
        .Set("AT", int64_t{3600000})
        .Set("STAMP", Day(2024, 2, 28) * 86400000.0 + 43200000);
    // Small types widen (30000 + 30000 is 60000), while 32-bit results wrap: 2147483647 * 2 gives
    // -2. Division of integers is floating-point, so the lowest 32-bit value / -1 fits. MOD takes
    // the sign of its left operand, and MOD -1 must be 0 even for the lowest value, where a plain
    // C++ remainder overflows. A currency result is rounded to the column's decimals: 1.5 / 4 =
    // 0.375 becomes 0.3800. RATE * 100000 would be 9e19, above the 64-bit limit of about 9.22e18,
    // hence NULL.
    RunTable(
        {
            {"7 / 2", "3.5F"},
            {"7 MOD 2", "1"},
            {"-7 MOD 2", "-1"},
            {"7 MOD -2", "1"},
            {"7 / 0", "NULL"},
            {"7 MOD 0", "NULL"},
            {"7.5 / 0", "NULL"},
            {"SMALL + SMALL", "60000"},
            {"W + 1", "65536"},
            {"QTY + 1", "-2147483648"},
            {"QTY * 2", "-2"},
            {"-AUTO", "-2147483648"},
            {"AUTO MOD -1", "0"},
            {"AUTO / -1", "2147483648F"},
            {"BIG MOD -1", "0"},
            {"BIG - 1", "9223372036854775807"},
            {"BIG / -1", "9.22337203685478e+18F"},
            {"BIG * -1", "-9223372036854775808"},
            {"PRICE * 2", "5F"},
            {"PRICE + AMOUNT", "4F"},
            {"AMOUNT * 3", "4.5000$2"},
            {"3 * AMOUNT", "4.5000$2"},
            {"AMOUNT + 1", "2.5000$2"},
            {"AMOUNT - AMOUNT", "0.0000$2"},
            {"AMOUNT * AMOUNT", "2.2500$2"},
            {"AMOUNT / AMOUNT", "1.0000$2"},
            {"AMOUNT / 4", "0.3800$2"},
            {"3 / AMOUNT", "2.0000$2"},
            {"AMOUNT / 0", "NULL"},
            {"AMOUNT / (AMOUNT - AMOUNT)", "NULL"},
            // currency results beyond 64 bits are NULL, not wrapped
            {"RATE * RATE", "NULL"},
            {"RATE * 100000", "NULL"},
            {"RATE / 0.0001", "9e+18F"},
            {"DAY + 1", "2024-02-29"},
            {"1 + DAY", "2024-02-29"},
            {"DAY - 29", "2024-01-30"},
            {"DAY - DAY", "0"},
            {"AT + 1000", "3601000ms"},
            {"AT - AT", "0"},
            {"STAMP - DAY", "43200000F"},
        },
        r);
    // A timestamp minus a timestamp: the milliseconds between them.
    EXPECT_EQ(EvalText("STAMP - STAMP", r), "0F");
    // A timestamp minus a time of day: the milliseconds less that time's.
    EXPECT_EQ(EvalText("STAMP - AT", r),
              std::to_string(int64_t{Day(2024, 2, 28)} * 86400000 + 39600000) + "F");
}

TEST(EvaluateExpression, Comparisons) {
    TTestRecord r;
    // BIG is the largest 64-bit integer. A double cannot tell it from the value one below, so the
    // case BIG > 9223372036854775806 fails if integers are ever compared through double.
    r.Set("QTY", int64_t{5})
        .Set("PRICE", 5.0)
        .Set("AMOUNT", 5.0)
        .Set("BIG", int64_t{INT64_MAX})
        .Set("ACTIVE", int64_t{1});
    r.Set("NAME", std::string("abc")).Set("DAY", int64_t{Day(2024, 5, 1)});
    // Midnight of the date in DAY. A date compares with a timestamp as the start of its day, so
    // the two are equal and neither is less.
    r.Set("STAMP", Day(2024, 5, 1) * 86400000.0);
    // Against a boolean, a number counts only as zero or nonzero: ACTIVE holds 1, yet ACTIVE = 5
    // is true. Trailing blanks matter in text, so 'abc' and 'abc ' differ. At locale 0 'B' sorts
    // before 'a' by character code.
    RunTable(
        {
            {"QTY = PRICE", "true"},
            {"QTY = AMOUNT", "true"},
            {"PRICE = AMOUNT", "true"},
            {"BIG > 9223372036854775806", "true"},
            {"BIG > AMOUNT", "true"},
            {"BIG = 9223372036854775807", "true"},
            {"ACTIVE = 5", "true"},
            {"ACTIVE = TRUE", "true"},
            {"FALSE = 0", "true"},
            {"NAME = 'abc '", "false"},
            {"NAME > 'ab'", "true"},
            {"'B' < 'a'", "true"},
            {"DAY = STAMP", "true"},
            {"DAY < STAMP", "false"},
            {"QTY BETWEEN 5 AND 5", "true"},
            {"QTY IN (4, 5)", "true"},
        },
        r);
    // Under a locale, text compares by its collation: 'B' sorts after 'a'.
    EXPECT_EQ(EvalText("'B' < 'a'", r, 1033), "false");
}

TEST(EvaluateExpression, Functions) {
    TTestRecord r;
    r.Set("NAME", std::string("banana")).Set("CODE", std::string("ab")).Set("PRICE", -2.57);
    // DAY is a Sunday and gives DAYOFWEEK 7, so weeks count from Monday as 1. Its day of the year
    // is 31 + 29 + 31 + 30 + 5 = 126. AT is 13:14:15.016.
    r.Set("DAY", int64_t{Day(2024, 5, 5)}).Set("AT", int64_t{(13 * 3600 + 14 * 60 + 15) * 1000 + 16});
    // 30 December 2024 is a Monday and belongs to ISO week 1 of 2025, so WEEK must give 1 rather
    // than 53.
    r.Set("STAMP", Day(2024, 12, 30) * 86400000.0 + 3600000).Set("AMOUNT", 2.5).Set("RATE", -2.5551);
    r.Set("QTY", int64_t{3});
    // Text functions left with no characters give NULL, not empty text: REPEAT by 0, or TRIM that
    // removes everything. SUBSTRING treats start 0 as 1. OCCURS counts matches without overlap, so
    // 'aa' is found twice in 'aaaa'. CAST to INTEGER cuts toward zero (-2.57 gives -2) while ROUND
    // moves halves away from zero (-2.5 gives -3). HOURSFROMMSECS gives the hours left after whole
    // days: 90000000 ms is 25 hours, so 1 day and 1 hour. CEILING and FLOOR must pass the 32-bit
    // range.
    RunTable(
        {
            {"SUBSTRING('abcdef' FROM 0 FOR 2)", "'ab'"},
            {"SUBSTRING('abcdef' FROM 3)", "'cdef'"},
            {"SUBSTRING('abc' FROM 5)", "NULL"},
            {"SUBSTRING('abc' FROM 2 FOR -1)", "NULL"},
            {"LEFT('abc', 5)", "'abc'"},
            {"RIGHT('abc', 5)", "'abc'"},
            {"RIGHT('abc', 2)", "'bc'"},
            {"LEFT('abc', -1)", "NULL"},
            {"REPEAT('ab', 3)", "'ababab'"},
            {"REPEAT('ab', 0)", "NULL"},
            {"REPEAT(NAME, QTY)", "'bananabananabanana'"},
            {"REPLACE('a' WITH 'a' IN NAME)", "'banana'"},
            {"REPLACE('an' WITH '' IN NAME)", "'ba'"},
            {"REPLACE('' WITH 'x' IN NAME)", "'banana'"},
            {"REPLACE('a' WITH 'xyz' IN NAME)", "'bxyznxyznxyz'"},
            {"POS('an' IN NAME)", "2"},
            {"POS('' IN NAME)", "0"},
            {"OCCURS('an' IN NAME)", "2"},
            {"OCCURS('' IN NAME)", "0"},
            {"OCCURS('aa' IN 'aaaa')", "2"},
            {"LENGTH(NAME)", "6"},
            {"UPPER(NAME)", "'BANANA'"},
            {"LOWER('ABC')", "'abc'"},
            {"TRIM(BOTH 'a' FROM 'aabaa')", "'b'"},
            {"TRIM(LEADING 'a' FROM 'aabaa')", "'baa'"},
            {"TRIM(TRAILING 'a' FROM 'aaa')", "NULL"},
            {"RTRIM(CODE)", "'ab'"},
            {"CONCAT(NAME WITH '!')", "'banana!'"},
            {"NAME + '!'", "'banana!'"},
            {"CAST('12' AS INTEGER) + 1", "13"},
            {"CAST('70000' AS SMALLINT)", "NULL"},
            {"CAST('abc' AS INTEGER)", "NULL"},
            {"CAST(PRICE AS INTEGER)", "-2"},
            {"CAST(NAME AS VARCHAR(3))", "'ban'"},
            {"CAST(AMOUNT AS VARCHAR(10))", "'2.50'"},
            {"EXTRACT(HOUR FROM DAY)", "0"},
            {"EXTRACT(DAYOFWEEK FROM DAY)", "7"},
            {"EXTRACT(YEAR FROM DAY)", "2024"},
            {"EXTRACT(DAYOFYEAR FROM DAY)", "126"},
            {"EXTRACT(YEAR FROM AT)", "0"},
            {"EXTRACT(MINUTE FROM AT)", "14"},
            {"EXTRACT(MSECOND FROM AT)", "16"},
            {"EXTRACT(WEEK FROM STAMP)", "1"},
            {"EXTRACT(HOUR FROM STAMP)", "1"},
            {"HOURSFROMMSECS(90000000)", "1"},
            {"DAYSFROMMSECS(90000000)", "1"},
            {"IF(QTY > 2 THEN 'big' ELSE 'small')", "'big'"},
            {"CASE WHEN 1 = 2 THEN 'a' END", "NULL"},
            {"CASE WHEN 1 = 2 THEN 'a' WHEN 2 = 2 THEN 'b' ELSE 'c' END", "'b'"},
            {"CASE QTY WHEN 3 THEN 'three' ELSE 'other' END", "'three'"},
            {"NULLIF(5, 5)", "NULL"},
            {"NULLIF(5, 6)", "5"},
            {"ABS(PRICE)", "2.57F"},
            {"ABS(RATE)", "2.5551$4"},
            {"ABS(-QTY)", "3"},
            {"ROUND(2.5)", "3F"},
            {"ROUND(-2.5)", "-3F"},
            {"TRUNCATE(2.57, 1)", "2.5F"},
            {"TRUNCATE(PRICE, 1)", "-2.5F"},
            {"ROUND(RATE, 2)", "-2.5600$4"},
            {"ROUND(QTY, 2)", "3"},
            {"MOD(7, 3)", "1"},
            {"LOG(-1)", "NULL"},
            {"LOG(0)", "NULL"},
            {"ACOS(2)", "NULL"},
            {"EXP(1)", "2.71828182845905F"},
            {"POWER(2, 10)", "1024F"},
            {"CEILING(2.1)", "3"},
            {"FLOOR(-2.1)", "-3"},
            {"CEILING(5000000000.5)", "5000000001"},
            {"FLOOR(-5000000000.5)", "-5000000001"},
            {"SIGN(PRICE)", "-1"},
            {"SIGN(0)", "0"},
            {"PI()", "3.14159265358979F"},
            {"LENGTH(CAST(CURRENT_GUID AS VARCHAR(40)))", "38"},
        },
        r);
    // SQRT throws outside its domain, unlike LOG(-1) and ACOS(2) in the table above, which give
    // NULL. Callers must be ready for both.
    EXPECT_THROW(EvalText("SQRT(-1)", r), EMathError);
}

TEST(EvaluateExpression, SizesFromInputAreBounded) {
    TTestRecord r;
    // Lengths and counts at the top of the 32-bit and 64-bit ranges, against a text of 8
    // characters.
    r.Set("NAME", std::string("abcdefgh")).Set("QTY", int64_t{2147483647}).Set("BIG", int64_t{INT64_MAX});
    // The end of a substring must not be computed as a plain 32-bit sum: 2 + 2147483647 overflows,
    // yet the result has to be the remaining 7 characters. REPEAT would need 8 * 2147483647 bytes,
    // about 17 GB, and gives NULL instead of trying; a negative count gives NULL too.
    RunTable(
        {
            {"LEFT(NAME, QTY)", "'abcdefgh'"},
            {"RIGHT(NAME, BIG)", "'abcdefgh'"},
            {"SUBSTRING(NAME FROM QTY FOR QTY)", "NULL"},
            {"SUBSTRING(NAME FROM 2 FOR QTY)", "'bcdefgh'"},
            {"REPEAT(NAME, QTY)", "NULL"},
            {"REPEAT(NAME, BIG)", "NULL"},
            {"REPEAT(NAME, 0 - QTY)", "NULL"},
        },
        r);
}

// A value that grows while running (REPLACE, REPEAT by a column's count)
// passes whole through the alternatives and joins around it, beyond the
// size the verifier gave them.
TEST(EvaluateExpression, GrownValuesPassWhole) {
    TTestRecord r;
    // SMALL and CODE stay unset, so they are the NULLs that send IFNULL, COALESCE and CASE to the
    // grown value.
    r.Set("NAME", std::string("abc")).Set("QTY", int64_t{20});
    // Two characters become six, so a buffer sized from the input 'aa' would cut the result.
    const std::string grown = "REPLACE('a' WITH 'xyz' IN 'aa')";
    // The expected text for REPEAT('x', QTY * 3) with QTY at 20. REPEAT(NAME, QTY) also gives 60
    // characters, 20 times 'abc'.
    const std::string repeated(60, 'x');
    // The pairs own their strings because the expressions are joined at run time; TCase would keep
    // pointers to temporaries.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"IF(TRUE, " + grown + ", 'b')", "'xyzxyz'"},
        {"IF(FALSE, 'b', " + grown + ")", "'xyzxyz'"},
        {"IFNULL(SMALL, " + grown + ", 'b')", "'xyzxyz'"},
        {"IFNULL(QTY, 'b', " + grown + ")", "'xyzxyz'"},
        {"COALESCE(NULL, " + grown + ", 'b')", "'xyzxyz'"},
        {"COALESCE(CODE, " + grown + ")", "'xyzxyz'"},
        {"CASE WHEN TRUE THEN " + grown + " ELSE 'b' END", "'xyzxyz'"},
        {"CASE WHEN SMALL IS NULL THEN 'a' || " + grown + " ELSE 'b' END", "'axyzxyz'"},
        {"CASE QTY WHEN 1 THEN 'b' ELSE " + grown + " END", "'xyzxyz'"},
        {"IF(TRUE, " + grown + ", 'b') || '!'", "'xyzxyz!'"},
        {"'<' || IF(TRUE, " + grown + ", 'b')", "'<xyzxyz'"},
        {"CONCAT(IF(TRUE, " + grown + ", 'b') WITH '!')", "'xyzxyz!'"},
        {"COALESCE(IF(TRUE, " + grown + ", 'b'), 'c')", "'xyzxyz'"},
        {"NULLIF(" + grown + ", 'b')", "'xyzxyz'"},
        {"IF(TRUE, REPEAT('x', QTY * 3), 'b')", "'" + repeated + "'"},
        {"LENGTH(IF(TRUE, REPEAT(NAME, QTY), 'b'))", "60"},
        {"IF(TRUE, REPEAT(NAME, QTY), 'b') = REPEAT(NAME, QTY)", "true"},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(EvalText(expression, r), expected) << expression;
    // Evaluated again with a short value the node holds just that.
    TExpTokenPtr tree = Verified("IF(QTY > 5, " + grown + ", 'b')", false);
    // The evaluator is built on a raw pointer to the tree. The tree is declared first, so it is
    // destroyed after the evaluator.
    TExpressionEvaluator evaluator(tree.get(), nullptr);
    // The record buffer is null because the callback takes its values from the TTestRecord passed
    // as client data.
    evaluator.Evaluate(nullptr, &r, &TTestRecord::Callback, 0);
    EXPECT_EQ(testing_support::ResultText(*tree), "'xyzxyz'");
    // Changing the record is enough to flip the IF, since columns are fetched again on each
    // Evaluate. The evaluator is not prepared again: neither the tree nor its types changed.
    // Leftovers of 'xyzxyz' in the larger buffer must not show behind 'b'.
    r.Set("QTY", int64_t{1});
    evaluator.Evaluate(nullptr, &r, &TTestRecord::Callback, 0);
    EXPECT_EQ(testing_support::ResultText(*tree), "'b'");
}

TEST(EvaluateExpression, RandStaysInRange) {
    // One draw could pass by luck, so the range is checked on 50 results, each from a freshly
    // parsed and prepared tree.
    for (int i = 0; i < 50; ++i) {
        TExpTokenPtr t = Verified("RAND(3)");
        // No callback, client data or engine is needed, as the tree has no column and no custom
        // function.
        EvaluateExpression(t.get(), nullptr, nullptr, nullptr, 0, nullptr);
        double v = native::Get<double>(t->Value());
        // The results are whole numbers stored as a double, with the argument itself excluded:
        // RAND(3) gives 0, 1 or 2.
        EXPECT_TRUE(v == 0 || v == 1 || v == 2) << v;
    }
}

TEST(EvaluateExpression, ColumnWithoutCallbackIsAnError) {
    // The tree is valid in itself; it only lacks a callback to fill QTY at evaluation time.
    TExpTokenPtr t = Verified("QTY = 1");
    try {
        EvaluateExpression(t.get(), nullptr, nullptr, nullptr, 0, nullptr);
        // FAIL records the failure and returns from the test without throwing, so the handler
        // below does not swallow it. It is reached only if evaluation ends without an error.
        FAIL() << "no error";
    } catch (const EVELQOREngineError& e) {
        // The error must name the column, so that a caller who forgot the callback can tell which
        // node asked for it.
        EXPECT_EQ(e.ErrorCode, VELQOR_SQLPARSE);
        EXPECT_EQ(e.ErrorMessage, "Internal error: Column \"QTY\" specified illegally");
    }
}

TEST(EvaluateExpression, LikeEscapeIsEvaluatedWhenNotConstant) {
    TTestRecord r;
    // CODE carries the escape character, so one case has to read it from the record during
    // evaluation instead of from a literal.
    r.Set("NAME", std::string("50%")).Set("CODE", std::string("!"));
    EXPECT_EQ(EvalText("NAME LIKE '50!%' ESCAPE '!'", r), "true");
    EXPECT_EQ(EvalText("NAME LIKE '50!%' ESCAPE CODE", r), "true");
    // Tells an escaped % from a wildcard: '50!%' with the escape matches only the text 50%, so 50x
    // fails, while the plain patterns '50%' and '5_x' both accept it.
    r.Set("NAME", std::string("50x"));
    EXPECT_EQ(EvalText("NAME LIKE '50!%' ESCAPE CODE", r), "false");
    EXPECT_EQ(EvalText("NAME LIKE '50%'", r), "true");
    EXPECT_EQ(EvalText("NAME LIKE '5_x'", r), "true");
}

// Custom functions: a spy host that counts its calls and echoes what it got.
// It answers only for the trees it is given to.
class TSpyHost : public IExpressionEngine {
  public:
    // GetFunctionDefinitionByName hands out a pointer to this member, so the host must stay alive
    // as long as anything uses that pointer.
    TFunctionDefinition Definition;
    int Calls = 0;
    // A copy of the latest call, replaced on each one. Pointers into its ParamRecord do not
    // outlast the next call.
    TCustomFunctionCall Last;
    bool Throw = false;

    TSpyHost() {
        Definition.FunctionName = "SPY";
        Definition.ResultType = dtInteger;
        Definition.ParamCount = 2;
        Definition.ParamDefinitions[0] = dtString;
        Definition.ParamDefinitions[2] = dtString;
    }
    // Matches without regard to case and returns null for a name it does not know.
    pFunctionDefinition GetFunctionDefinitionByName(const std::string& name) override {
        return CompareTextCI(name, "SPY") == 0 ? &Definition : nullptr;
    }
    std::string GetDataExtension() override { return ".dat"; }
    bool CallCustomFunction(const TCustomFunctionCall& call, std::vector<uint8_t>& result) override {
        // The call is counted and stored before a possible throw, so a failing call can still be
        // inspected.
        ++Calls;
        Last = call;
        if (Throw) throw std::runtime_error("host failure");
        // The answer is the number of parameters received, so SPY with two arguments gives 2, the
        // value the tests compare with.
        int32_t n = static_cast<int32_t>(call.Params.size());
        // Four bytes, to match the dtInteger result type in the definition.
        result.resize(4);
        std::memcpy(result.data(), &n, 4);
        return true;
    }
};

TEST(EvaluateExpression, ShortCircuitLeavesTheRightSideUnevaluated) {
    TSpyHost spy;
    TTestRecord r;
    r.Set("QTY", int64_t{1}).Set("NAME", std::string("x"));
    // The left side alone decides AND when false and OR when true. IF must skip the branch it does
    // not take, and IN must stop at the first match, here 1.
    EXPECT_EQ(EvalText("(QTY = 2) AND (SPY(NAME, 'a') = 2)", r, 0, &spy), "false");
    EXPECT_EQ(EvalText("(QTY = 1) OR (SPY(NAME, 'a') = 2)", r, 0, &spy), "true");
    EXPECT_EQ(EvalText("IF(QTY = 1 THEN 5 ELSE SPY(NAME, 'a'))", r, 0, &spy), "5");
    EXPECT_EQ(EvalText("QTY IN (1, SPY(NAME, 'a'))", r, 0, &spy), "true");
    // One counter covers all four expressions above, so a single needless call in any of them
    // shows here.
    EXPECT_EQ(spy.Calls, 0);
    // The counterpart: a true left side does not decide AND, so the function has to run exactly
    // once. Without this case a spy that is never reached would pass the test.
    EXPECT_EQ(EvalText("(QTY = 1) AND (SPY(NAME, 'a') = 2)", r, 0, &spy), "true");
    EXPECT_EQ(spy.Calls, 1);
}

TEST(EvaluateExpression, CustomFunctionParameters) {
    TSpyHost spy;
    TTestRecord r;
    // Both columns hold the same text with two trailing blanks, so any difference in what arrives
    // comes from the column type alone.
    r.Set("CODE", std::string("ab  ")).Set("NAME", std::string("ab  "));
    EXPECT_EQ(EvalText("SPY(CODE, NAME)", r, 0, &spy), "2");
    // ASSERT rather than EXPECT, because the lines below index Params and must not run if it is
    // too short.
    ASSERT_EQ(spy.Last.Params.size(), 2u);
    EXPECT_EQ(spy.Last.FunctionName, "SPY");
    // A column argument is named after the column and its position counted from 1; an argument
    // without a name, such as a constant, becomes Param_ and its position.
    EXPECT_EQ(spy.Last.Params[0].FieldName, "_CODE_1");
    // In the record each parameter starts at its Offset with a flag byte, 1 for a value and 0 for
    // NULL, and its data follows at Offset + 1. This pointer is into the spy's stored call and is
    // good only until the next one.
    const uint8_t* rec = spy.Last.ParamRecord.data();
    // CHAR keeps its blanks, VARCHAR loses them.
    EXPECT_EQ(rec[spy.Last.Params[0].Offset], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(rec + spy.Last.Params[0].Offset + 1), "ab  ");
    EXPECT_STREQ(reinterpret_cast<const char*>(rec + spy.Last.Params[1].Offset + 1), "ab");

    r.Set("NAME", std::string("   "));
    EvalText("SPY(CODE, NAME)", r, 0, &spy);
    EXPECT_EQ(spy.Last.ParamRecord[spy.Last.Params[1].Offset], 0) << "blanks only arrive as NULL";
    EXPECT_EQ(spy.Last.Params[1].FieldName, "_NAME_2");
    EvalText("SPY('x', 'y')", r, 0, &spy);
    EXPECT_EQ(spy.Last.Params[0].FieldName, "Param_1");

    // A text longer than 512 characters travels by reference.
    EvalText("SPY(REPEAT('ab', 300), 'y')", r, 0, &spy);
    ASSERT_EQ(spy.Last.References.size(), 1u);
    // The parameter arrives as a memo instead of a string. The record then holds just 8 bytes for
    // it, two int32 values, however long the text is.
    EXPECT_EQ(spy.Last.Params[0].DataType, dtBlob);
    EXPECT_EQ(spy.Last.Params[0].SubType, fsMemo);
    EXPECT_EQ(spy.Last.Params[0].DataSize, 8);
    // After the flag byte at 0 comes the length, 300 * 2 = 600. The second int32, at byte 5, is 0
    // for this single reference.
    EXPECT_EQ(native::Get<int32_t>(spy.Last.ParamRecord.data() + 1), 600);
    EXPECT_EQ(native::Get<int32_t>(spy.Last.ParamRecord.data() + 5), 0);

    // An exception from the host does not leave the evaluation; the function's result becomes NULL
    // instead.
    spy.Throw = true;
    EXPECT_EQ(EvalText("SPY(CODE, NAME)", r, 0, &spy), "NULL");
}

TEST(EvaluateExpression, CustomFunctionsAnswerToTheEngineOfTheEvaluator) {
    // Two hosts with separate counters show which of them was asked. The first is used only to
    // parse and verify.
    TSpyHost parsedWith, other;
    TTestRecord r;
    r.Set("NAME", std::string("x"));
    TExpTokenPtr tree = Verified("SPY(NAME, 'a')", false, true, &parsedWith);
    // Without an engine the call gives NULL and no host is asked.
    TExpressionEvaluator none(tree.get(), nullptr);
    none.Evaluate(nullptr, &r, &TTestRecord::Callback, 0);
    EXPECT_EQ(testing_support::ResultText(*tree), "NULL");

    // A packed tree names its function only by name: the engine of whoever
    // evaluates it answers.
    std::vector<uint8_t> packed;
    PackExpression(tree.get(), packed);
    TExpToken* unpacked = nullptr;
    // A positive return means success. ASSERT stops here otherwise, before the null pointer is
    // used.
    ASSERT_GT(UnpackExpression(packed.data(), packed.size(), unpacked), 0);
    // The unpacked tree is the caller's to free, so it goes into an owning pointer at once.
    TExpTokenPtr owned(unpacked);
    TExpressionEvaluator evaluator(owned.get(), &other);
    evaluator.Evaluate(nullptr, &r, &TTestRecord::Callback, 0);
    EXPECT_EQ(testing_support::ResultText(*owned), "2");
    EXPECT_EQ(other.Calls, 1);
    // Holds for the whole test, including the evaluation without an engine: having verified the
    // tree does not make a host its evaluator.
    EXPECT_EQ(parsedWith.Calls, 0);
}

TEST(EvaluateExpression, LongAndChainsRunWithoutDeepRecursion) {
    // 20,000 conditions joined by AND: far deeper than any stack would take
    // by recursion.
    std::vector<TExpToken*> nodes;
    TExpToken* tree = nullptr;
    for (int i = 0; i < 20000; ++i) {
        auto* c = new TExpToken;
        c->TokenType = etCONST;
        c->DataType = dtBoolean;
        c->SetDataSize(2);
        // A boolean value is stored as a 16-bit word, with 1 for true.
        native::Put<uint16_t>(c->Value(), 1);
        // The first constant is the tree by itself. Each later one adds an AND node on top, giving
        // 19,999 of them for 20,000 constants.
        if (tree == nullptr) {
            tree = c;
            continue;
        }
        auto* a = new TExpToken;
        a->TokenType = etBINARY;
        a->TokenOperator = eoAND;
        a->DataType = dtBoolean;
        a->SetDataSize(2);
        // The tree so far becomes the left child, so the depth grows by one per condition, the
        // worst shape for a recursive walk.
        a->LeftExpToken = tree;
        a->RightExpToken = c;
        tree = a;
    }
    TExpressionEvaluator e(tree, nullptr);
    // Every condition is true, so none ends the chain early and the whole length has to be run.
    EXPECT_TRUE(e.IsTrue(nullptr, nullptr, nullptr, 0));
    // The nodes were built by hand with no owning pointer, so they are freed here. Nothing may be
    // evaluated through e after this.
    FreeExpression(tree);
}

TEST(EvaluateExpression, NoAllocationAfterTheFirstRecord) {
    TTestRecord r;
    r.Set("NAME", std::string("banana")).Set("QTY", int64_t{3});
    // With these values all three conditions hold: BANANA contains AN, 3 * 2 is 6, and the first
    // three letters are ban. No part is skipped, so the first record already sizes the buffers of
    // each node.
    TExpTokenPtr tree = Verified("(UPPER(NAME) LIKE '%AN%') AND (QTY * 2 > 5) AND (LEFT(NAME, QTY) = 'ban')");
    TExpressionEvaluator e(tree.get(), nullptr);
    EXPECT_TRUE(e.IsTrue(nullptr, &r, &TTestRecord::Callback, 0));
    // The same buffers serve every later record (they never shrink).
    const uint8_t* upperBuffer = tree->LeftExpToken->LeftExpToken->GetArgumentExpToken(0)->Value();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(e.IsTrue(nullptr, &r, &TTestRecord::Callback, 0));
    // The path leads through both AND nodes to the LIKE node and its first argument, UPPER(NAME).
    // An unchanged address means its buffer was reused and not replaced.
    EXPECT_EQ(upperBuffer, tree->LeftExpToken->LeftExpToken->GetArgumentExpToken(0)->Value());
}

// The SQL engine's side of a sub-select and of a source table, as the
// evaluator reaches them through their interfaces.
class TFakeSubSelect : public IExpressionObject, public IEvaluationSubSelect {
  public:
    // The values the IN test looks for: 3 is present, 4 is not.
    std::vector<int32_t> Rows{1, 3, 5};
    int32_t Current = 0;
    int Builds = 0;
    // Reads the argument's value from the node as an int32, so the argument must be evaluated
    // before this is called, and must be a dtInteger.
    void BuildSubSelectFilter(TExpToken* node) override {
        ++Builds;
        Current = native::Get<int32_t>(node->GetArgumentExpToken(0)->Value());
    }
    // Counts the rows equal to the value kept by the latest BuildSubSelectFilter, so that call has
    // to come first. Zero means not found.
    int32_t SubSelectRecordCount() override {
        return static_cast<int32_t>(std::count(Rows.begin(), Rows.end(), Current));
    }
};

class TFakeSource : public IExpressionObject, public IEvaluationDataSource {
  public:
    bool IsSourceTable() const override { return true; }
    std::string TableName() const override { return "Fuel"; }
    // Matches only for the column NAME, so the test also proves that the field name gets through.
    // The length comes from size, not from a terminator.
    bool TextSearch(uint16_t, const std::string& field, std::string_view words, const uint8_t* value,
                    int32_t size) override {
        return field == "NAME" &&
               std::string_view(reinterpret_cast<const char*>(value), static_cast<size_t>(size))
                       .find(words) != std::string_view::npos;
    }
    int32_t TextOccurs(uint16_t, const std::string&, std::string_view, const uint8_t*,
                       int32_t size) override {
        // Too large for 16 bits on purpose, and the added size reveals what length the evaluator
        // passed on.
        return 70000 + size;
    }
    int32_t LastAutoIncID() override { return 42; }
};

TEST(EvaluateExpression, SubSelectsAndSourceTables) {
    // Declared before the tree that points to it, so it is destroyed after the tree.
    TFakeSubSelect query;
    TExpTokenPtr in(new TExpToken);
    in->TokenType = etEXTBINARY;
    in->TokenOperator = eoSUBIN;
    in->DataType = dtBoolean;
    auto* value = new TExpToken;
    value->TokenType = etCONST;
    value->DataType = dtInteger;
    value->SetDataSize(4);
    native::Put<int32_t>(value->Value(), 3);
    auto* sub = new TExpToken;
    sub->TokenType = etFIELD;
    sub->SourceObject = &query;
    in->SetArgumentExpToken(0, value);
    in->SetArgumentExpToken(1, sub);
    TTestRecord r;
    TExpressionEvaluator e(in.get(), nullptr);
    EXPECT_TRUE(e.IsTrue(nullptr, &r, &TTestRecord::Callback, 0));
    // Changes the constant in its node. The prepared evaluator reads values in place, so it sees 4
    // without a new Prepare.
    native::Put<int32_t>(value->Value(), 4);
    EXPECT_FALSE(e.IsTrue(nullptr, &r, &TTestRecord::Callback, 0));
    // The operator is settled when the tree is prepared, so this change needs the new evaluator
    // below. NOT IN is then true, as 4 is not among the rows.
    in->TokenOperator = eoNOTSUBIN;
    TExpressionEvaluator notIn(in.get(), nullptr);
    EXPECT_TRUE(notIn.IsTrue(nullptr, &r, &TTestRecord::Callback, 0));
    // One filter build per evaluation, three in all. A cached filter would miss the change from 3
    // to 4.
    EXPECT_EQ(query.Builds, 3);

    TFakeSource source;
    TExpTokenPtr search = Verified("TEXTSEARCH('ban' IN NAME)", false);
    // The table is bound to the column, the second argument; the search words are the first. It is
    // set before the evaluator is prepared.
    search->GetArgumentExpToken(1)->DataSource = &source;
    r.Set("NAME", std::string("banana"));
    TExpressionEvaluator s(search.get(), nullptr);
    EXPECT_TRUE(s.IsTrue(nullptr, &r, &TTestRecord::Callback, 0));
    TExpTokenPtr occurs = Verified("TEXTOCCURS('ban' IN NAME)", false);
    occurs->GetArgumentExpToken(1)->DataSource = &source;
    TExpressionEvaluator o(occurs.get(), nullptr);
    o.Evaluate(nullptr, &r, &TTestRecord::Callback, 0);
    // The result is a 16-bit word: 70000 + 6 characters of banana is 70006, which is stored as
    // 70006 - 65536 = 4470. The length passed therefore leaves out the terminator.
    EXPECT_EQ(native::Get<uint16_t>(occurs->Value()), static_cast<uint16_t>(70006));
}

TEST(AssignConvertedValue, BlobsAndText) {
    TExpToken blob, memo, text;
    blob.DataType = dtBlob;
    // Three bytes of data and no terminator, as a BLOB's size is exactly its content.
    blob.SetDataSize(3);
    std::memcpy(blob.Value(), "xyz", 3);
    memo.DataType = dtBlob;
    memo.SubType = fsMemo;
    AssignConvertedValue(memo, blob); // a BLOB into a MEMO gains a terminator
    EXPECT_EQ(memo.DataSize(), 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(memo.Value()), "xyz");
    text.DataType = dtString;
    // A text's size includes the terminator, so 3 leaves room for two characters and xyz is cut to
    // xy.
    text.SetDataSize(3);
    AssignConvertedValue(text, memo); // cut to the text's size
    EXPECT_STREQ(reinterpret_cast<const char*>(text.Value()), "xy");
    EXPECT_FALSE(text.IsNull);
    memo.IsNull = true;
    // A NULL source makes the target NULL and shrinks its size from 3 to 1; the old xyz must not
    // count as a value.
    AssignConvertedValue(blob, memo);
    EXPECT_TRUE(blob.IsNull);
    EXPECT_EQ(blob.DataSize(), 1);
    // A text of 600 characters converts whole, past the 513 bytes of old.
    TExpToken longText, copy;
    longText.DataType = copy.DataType = dtString;
    // 600 characters and the terminator.
    longText.SetDataSize(601);
    copy.SetDataSize(601);
    std::memset(longText.Value(), 'q', 600);
    longText.Value()[600] = 0;
    AssignConvertedValue(copy, longText);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(copy.Value())), 600u);
}

TEST(Operators, StringCompareWithOptions) {
    TTestRecord r;
    TExpToken a, b, res;
    // Size 10 means at most nine characters and a terminator.
    for (TExpToken* t : {&a, &b}) {
        t->DataType = dtString;
        t->SetDataSize(10);
    }
    res.DataType = dtBoolean;
    std::strcpy(reinterpret_cast<char*>(a.Value()), "abc");
    std::strcpy(reinterpret_cast<char*>(b.Value()), "ABC");
    // The flag after the count ignores case when true: abc equals ABC here and differs in the next
    // call.
    EvaluateStringCompare(eoEQ, 0, true, a, b, res, 0);
    EXPECT_EQ(BooleanWord(res), 1);
    EvaluateStringCompare(eoEQ, 0, false, a, b, res, 0);
    EXPECT_EQ(BooleanWord(res), 0);
    std::strcpy(reinterpret_cast<char*>(b.Value()), "abx");
    // A count above 0 compares only that many leading characters: abc and abx agree in the first
    // 2. With 0 the whole texts count.
    EvaluateStringCompare(eoEQ, 2, false, a, b, res, 0);
    EXPECT_EQ(BooleanWord(res), 1);
    EvaluateStringCompare(eoNE, 2, false, a, b, res, 0);
    EXPECT_EQ(BooleanWord(res), 0);
    // A single NULL is unequal to a value; once both are NULL they are equal, the same rule as for
    // columns in expressions.
    b.IsNull = true;
    EvaluateStringCompare(eoEQ, 0, false, a, b, res, 0);
    EXPECT_EQ(BooleanWord(res), 0);
    a.IsNull = true;
    EvaluateStringCompare(eoEQ, 0, false, a, b, res, 0);
    EXPECT_EQ(BooleanWord(res), 1);
    // A text without a terminator inside its size is read only up to it.
    a.IsNull = b.IsNull = false;
    // Overwrites the whole buffer, terminator included. The comparison may take only DataSize - 1
    // = 9 characters, which is why nine x's must be equal.
    std::memset(a.Value(), 'x', static_cast<size_t>(a.ValueBufferSize()));
    std::strcpy(reinterpret_cast<char*>(b.Value()), "xxxxxxxxx");
    EvaluateBinaryOperator(eoEQ, a, b, res, 0);
    EXPECT_EQ(BooleanWord(res), 1);
}

TEST(Operators, NormalizeBooleanAndSign) {
    EXPECT_EQ(NormalizeBoolean(0), 0);
    EXPECT_EQ(NormalizeBoolean(1), 1);
    // Any nonzero word becomes 1, so booleans stored with all bits set compare equal to those
    // stored as 1.
    EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
    EXPECT_EQ(SignOf(-7), -1);
    EXPECT_EQ(SignOf(0), 0);
}

} // namespace
} // namespace velqor
