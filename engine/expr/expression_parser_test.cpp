/*
 * Feeds expression text to the parser and compares the resulting tree, in the prefix form that
 * Describe prints, or the error it raises, with what is expected. Many tests are tables of input
 * and result walked by one loop, with SCOPED_TRACE naming the entry that failed. Tests that need
 * the parser's own state set up a TExpressionParser, load text, read the first token and only then
 * call the grammar, because a grammar method starts at the current token. Sub-selects and
 * parameters go through two fakes: the statement records parameter nodes and owns the queries it
 * creates, and each query reads its own text from the parser that called it.
 */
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
using testing_support::ParseError;
using testing_support::SetupFilterParser;
using testing_support::TFakeEngine;

// Extended predicates are LIKE, BETWEEN, IN and IS NULL; with this set alone, aggregates, "*",
// parameters, sub-selects and table qualifiers are refused.
const TParseOptions kFilter{pmAllowExtPredicates};
const TParseOptions kEverything{pmAllowAggregates, pmAllowAllFields,  pmAllowExtPredicates,
                                pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};

// Pins how tightly each operator binds and to which side it groups. The expected text puts the
// operator first and its operands after it, so the nesting of parentheses shows the shape of the
// tree.
TEST(ExpressionParser, Precedence) {
    struct Case {
        const char* Input;
        const char* Tree;
    };
    // Operators of one level group to the left: a - b - c gives (- (- a b) c), not a minus the
    // difference of b and c. The first AND after BETWEEN belongs to the predicate, so only the
    // second one in BETWEEN 1 AND 5 AND b = 2 becomes an AND node. Two-character operators may be
    // split by blanks, as in < > and | |. IS NULL has no operator of its own: it becomes = or <>
    // against a NULL constant, and || shares the node of +.
    const Case cases[] = {
        {"a = 1 OR b = 2 AND c = 3", "(OR (= a 1) (AND (= b 2) (= c 3)))"},
        {"a OR b OR c", "(OR (OR a b) c)"},
        {"NOT a = 1 AND b = 2", "(AND (NOT (= a 1)) (= b 2))"},
        {"NOT (a OR b)", "(NOT (OR a b))"},
        {"-2 * 3", "(* (- 2) 3)"},
        {"1 - -2", "(- 1 (- 2))"},
        {"+a", "(+ a)"},
        {"a - b - c", "(- (- a b) c)"},
        {"a + b * c - d / e", "(- (+ a (* b c)) (/ d e))"},
        {"a MOD b + c", "(+ (MOD a b) c)"},
        {"(a + b) * c", "(* (+ a b) c)"},
        {"'abc' || 'def'", "(+ 'abc' 'def')"},
        {"a | | b + c", "(+ (+ a b) c)"},
        {"a + 1 = b * 2", "(= (+ a 1) (* b 2))"},
        {"a <> b", "(<> a b)"},
        {"a < > b", "(<> a b)"},
        {"a >< b", "(<> a b)"},
        {"a <= b", "(<= a b)"},
        {"a >= b", "(>= a b)"},
        {"a < b", "(< a b)"},
        {"a > -b", "(> a (- b))"},
        {"a IS NULL", "(= a NULL)"},
        {"a is not null", "(<> a NULL)"},
        {"a LIKE 'x%'", "(LIKE a 'x%')"},
        {"a NOT LIKE 'x!%' ESCAPE '!'", "(NOTLIKE a 'x!%' '!')"},
        {"a BETWEEN 1 AND 5 AND b = 2", "(AND (BETWEEN a 1 5) (= b 2))"},
        {"a NOT BETWEEN b + 1 AND c", "(NOTBETWEEN a (+ b 1) c)"},
        {"a IN (1, 2, 3)", "(IN a 1 2 3)"},
        {"a NOT IN ('x')", "(NOTIN a 'x')"},
        {"a + 1 IN (b)", "(IN (+ a 1) b)"},
        {"UPPER(a) = 'X'", "(= (UPPER a) 'X')"},
        {"[a b] = \"c\"\"d\"", "(= a b c\"d)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        // The temporary that owns the tree lives to the end of the full expression, so the raw
        // pointer is still valid while Describe walks it.
        EXPECT_EQ(Describe(Parse(c.Input).get()), c.Tree);
    }
}

// What follows an expression is the caller's: the parse stops on the first
// token it cannot use.
TEST(ExpressionParser, StopsOnTheFirstTokenItCannotUse) {
    // Rest is the raw text of the token that is current once the parse has returned.
    struct Case {
        const char* Input;
        const char* Tree;
        const char* Rest;
    };
    // Comparisons do not chain, so a = b = c ends at the second "=". After one NOT the next is
    // read as an operand, a column named NOT, which leaves a unread. With no engine to declare f
    // as a function, f is a column and its parenthesis is left over.
    const Case cases[] = {
        {"a = b = c", "(= a b)", "="},
        {"NOT NOT a", "(NOT NOT)", "a"},
        {"a b", "a", "b"},
        {"x FROM t", "x", "FROM"},
        {"f(1)", "f", "("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        TExpressionParser p(nullptr, nullptr);
        SetupFilterParser(p);
        // Loading the text leaves the parser before the first token, so NextToken has to run
        // before any grammar call.
        p.SetExpression(c.Input, 1, 1);
        p.NextToken();
        // The parser hands over a raw pointer that the caller owns; wrapping it at once frees the
        // tree even when an expectation fails.
        TExpTokenPtr tree(p.ParseExpression1(kFilter));
        EXPECT_EQ(Describe(tree.get()), c.Tree);
        EXPECT_EQ(p.TokenLiteralString(), c.Rest);
    }
}

// Literals and positions are what later messages can quote, so they must match the source text,
// blanks included.
TEST(ExpressionParser, NodesCarryTheirTokenTextAndPosition) {
    TExpTokenPtr t = Parse("a\n  <  > -b AND c IS  NOT NULL");
    ASSERT_EQ(t->TokenOperator, eoAND);
    EXPECT_EQ(t->TokenLiteral, "AND");
    EXPECT_EQ(t->TokenType, etBINARY);
    EXPECT_EQ(t->DataType, dtBoolean);
    const TExpToken* ne = t->LeftExpToken;
    // An operator made of two tokens keeps the raw text from the first to the end of the second,
    // with the two blanks between them.
    EXPECT_EQ(ne->TokenLiteral, "<  >");
    EXPECT_EQ(ne->Line, 2);
    EXPECT_EQ(ne->Column, 3);
    EXPECT_EQ(ne->LeftExpToken->Line, 1);
    EXPECT_EQ(ne->LeftExpToken->Column, 1);
    // The literal of a sign node covers its operand too, and its position is that of the sign.
    EXPECT_EQ(ne->RightExpToken->TokenLiteral, "-b");
    EXPECT_EQ(ne->RightExpToken->Column, 8);
    const TExpToken* isNull = t->RightExpToken;
    EXPECT_EQ(isNull->TokenLiteral, "IS  NOT NULL");
    // IS NOT NULL is an ordinary binary comparison whose right side is a NULL constant, unlike NOT
    // IN below, which is an extended one.
    EXPECT_EQ(isNull->TokenType, etBINARY);
    EXPECT_EQ(isNull->TokenOperator, eoNE);
    EXPECT_EQ(isNull->RightExpToken->TokenLiteral, "NULL");
    EXPECT_TRUE(isNull->RightExpToken->IsNull);

    t = Parse("x NOT  IN (1)");
    EXPECT_EQ(t->TokenLiteral, "NOT  IN");
    EXPECT_EQ(t->TokenType, etEXTBINARY);
    t = Parse("Upper(x) || 'a'");
    // The literal of || is a single bar, not both, in contrast to "<  >" above.
    EXPECT_EQ(t->TokenLiteral, "|");
    EXPECT_EQ(t->LeftExpToken->TokenLiteral, "Upper");
    EXPECT_EQ(t->LeftExpToken->TokenType, etFUNC);
    EXPECT_EQ(t->RightExpToken->TokenLiteral, "'a'");
    // Arithmetic takes the left operand's type for now; the verifier decides.
    t = Parse("1.5 + 2");
    EXPECT_EQ(t->DataType, dtFloat);
    // A sign passes on the type of its operand.
    t = Parse("-2");
    EXPECT_EQ(t->DataType, dtInteger);
}

// Checks the type, size and value given to each kind of literal, while TokenLiteral keeps the
// spelling of the source.
TEST(ExpressionParser, Constants) {
    struct Case {
        const char* Input;
        uint8_t DataType;
        int32_t DataSize;
        const char* Value;
    };
    // A string's size is its length plus one: 'It''s' holds the four characters It's and so has
    // size 5. An empty pair of quotes is a NULL constant that still has size 1. Whole numbers take
    // the smallest type that holds them: 2147483647 is the last 4-byte value, 2147483648 needs 8
    // bytes, and 9223372036854775808, one past the 64-bit maximum, falls over to a float. A float
    // may lack digits on one side of the point.
    const Case cases[] = {
        {"'abc'", dtString, 4, "'abc'"},
        {"'It''s'", dtString, 5, "'It's'"},
        {"''", dtString, 1, "NULL"},
        {"#65", dtString, 2, "'A'"},
        {"#0", dtString, 2, "''"},
        {"#255", dtString, 2, "'\xFF'"},
        {"0", dtInteger, 4, "0"},
        {"2147483647", dtInteger, 4, "2147483647"},
        {"2147483648", dtLargeInt, 8, "2147483648L"},
        {"9223372036854775807", dtLargeInt, 8, "9223372036854775807L"},
        {"9223372036854775808", dtFloat, 8, "9223372036854775808.000000F"},
        {"1.5", dtFloat, 8, "1.500000F"},
        {".5", dtFloat, 8, "0.500000F"},
        {"5.", dtFloat, 8, "5.000000F"},
        {"1.5e3", dtFloat, 8, "1500.000000F"},
        {"TRUE", dtBoolean, 2, "TRUE"},
        {"false", dtBoolean, 2, "FALSE"},
        {"NULL", dtUnknown, 0, "NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        TExpTokenPtr t = Parse(c.Input);
        EXPECT_EQ(t->TokenType, etCONST);
        EXPECT_EQ(t->TokenOperator, eoNOTDEFINED);
        EXPECT_EQ(t->TokenLiteral, c.Input);
        EXPECT_EQ(t->DataType, c.DataType);
        EXPECT_EQ(t->DataSize(), c.DataSize);
        EXPECT_EQ(Describe(t.get()), c.Value);
    }
    // #0 is a one-byte text whose value is empty but not NULL.
    TExpTokenPtr t = Parse("#0");
    // This is what separates #0 from the empty quotes above, which do give NULL.
    EXPECT_FALSE(t->IsNull);
    EXPECT_EQ(t->Value()[0], 0);
}

// Checks the wording and the column of each refusal. At the end of the text the message says
// Missing; when some other token is in the way it says Expected and quotes that token.
TEST(ExpressionParser, SyntaxErrors) {
    struct Case {
        const char* Input;
        const char* Message;
        int Column;
    };
    // Columns count from 1 and point at the offending token, or just past the text when it ran
    // out: "a = " has four characters, so the missing operand is at 5. A bad number or character
    // constant is reported whole, from its first character. An operand takes one sign, so "- -2"
    // fails at the second, although 1 - -2 is valid because its first minus is binary. DECIMAL
    // takes two sizes or none, while CHAR cannot do without its length.
    const Case cases[] = {
        {"", "Missing expression in filter expression", 1},
        {"a = ", "Missing expression in filter expression", 5},
        {"- -2", "Expected expression but instead found - in filter expression", 3},
        {"a = )", "Expected expression but instead found ) in filter expression", 5},
        {"'abc' | 'def'", "Expected | but instead found 'def' in filter expression", 9},
        {"(a", "Missing ) in filter expression", 3},
        {"(a b", "Expected ) but instead found b in filter expression", 4},
        {"a NOT b", "Expected expression but instead found b in filter expression", 7},
        {"a IS 5", "Expected NULL or NOT but instead found 5 in filter expression", 6},
        {"a IS NOT 5", "Expected NULL but instead found 5 in filter expression", 10},
        {"a BETWEEN 1 OR 2", "Expected AND but instead found OR in filter expression", 13},
        {"a IN 1", "Expected ( but instead found 1 in filter expression", 6},
        {"a IN (1 2)", "Expected ) but instead found 2 in filter expression", 9},
        {"#", "Expected character constant but instead found # in filter expression", 1},
        {"#256", "Expected character constant but instead found #256 in filter expression", 1},
        {"1.2.3", "Expected numeric expression but instead found 1.2.3 in filter expression", 1},
        {"x = 12E", "Expected numeric expression but instead found 12E in filter expression", 5},
        {"5.e", "Expected numeric expression but instead found 5.e in filter expression", 1},
        {"UPPER", "Missing ( in filter expression", 6},
        {"UPPER a", "Expected ( but instead found a in filter expression", 7},
        {"LEFT(a 2)", "Expected FOR or , but instead found 2 in filter expression", 8},
        {"CONCAT(a 2)", "Expected WITH or , but instead found 2 in filter expression", 10},
        {"SUBSTRING(a 2)", "Expected FROM or , but instead found 2 in filter expression", 13},
        {"REPLACE('a' WITH 'b' 'c')", "Expected IN or , but instead found 'c' in filter expression", 22},
        {"POS('a' b)", "Expected IN or , but instead found b in filter expression", 9},
        {"POWER(2 3)", "Expected TO or , but instead found 3 in filter expression", 9},
        {"TRIM(a FROM b)", "Expected LEADING, TRAILING, or BOTH but instead found a in filter expression", 6},
        {"TRIM(BOTH 'x' b)", "Expected FROM or , but instead found b in filter expression", 15},
        {"EXTRACT(CENTURY FROM d)",
         "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but "
         "instead found "
         "CENTURY in filter expression",
         9},
        {"MOD(a 2)", "Expected , but instead found 2 in filter expression", 7},
        {"ATAN2(a)", "Expected , but instead found ) in filter expression", 8},
        {"NULLIF(a 2)", "Expected , but instead found 2 in filter expression", 10},
        {"CAST(a INTEGER)", "Expected AS or , but instead found INTEGER in filter expression", 8},
        {"CAST(a AS TEXT)", "Expected SQL data type but instead found TEXT in filter expression", 11},
        {"CAST(a AS [INTEGER])", "Expected SQL data type but instead found [INTEGER] in filter expression",
         11},
        {"CAST(a AS CHAR)", "Expected ( but instead found ) in filter expression", 15},
        {"CAST(a AS DECIMAL(10))", "Expected , but instead found ) in filter expression", 21},
        {"IF(a THEN 1 2)", "Expected ELSE or , but instead found 2 in filter expression", 13},
        {"IF(a 1)", "Expected THEN or , but instead found 1 in filter expression", 6},
        {"CASE a THEN 1 END", "Expected WHEN but instead found THEN in filter expression", 8},
        {"CASE WHEN a 1 END", "Expected THEN but instead found 1 in filter expression", 13},
        {"CASE WHEN a THEN 1", "Missing END in filter expression", 19},
        {"CASE WHEN a THEN 1 ELSE 2 3", "Expected END but instead found 3 in filter expression", 27},
        {"PI(1)", "Expected ) but instead found 1 in filter expression", 4},
        {"RAND(RANGE)", "Expected expression but instead found ) in filter expression", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        ExpectFilterError(ParseError(c.Input), c.Message, c.Column);
    }
}

// Each construct that only some callers allow: accepted with its option bit,
// refused with the exact message without it.
TEST(ExpressionParser, OptionGating) {
    // With is the option set that must accept Input and Without the one that must refuse it with
    // Message. A null Message means that the text is valid and no refusal is tried.
    struct Case {
        const char* Input;
        TParseOptions With;
        TParseOptions Without;
        const char* Message;
    };
    const TParseOptions none{};
    // Entries with an empty With and a Message have no accepting set to try, so only the refusal
    // is checked. The message quotes the source spelling, as with the lower-case max, and covers
    // both words of a pair such as NOT LIKE. For "*" used as a left operand it quotes the star
    // together with the operator, as in "* +".
    const Case cases[] = {
        {"SUM(a)", {pmAllowAggregates}, none, "Invalid expression SUM found in filter expression"},
        {"a + max(b)", {pmAllowAggregates}, none, "Invalid expression max found in filter expression"},
        {"COUNT(*)", {pmAllowAggregates}, none, "Invalid expression COUNT found in filter expression"},
        {"LIST(a, ',')", {pmAllowAggregates}, none, "Invalid expression LIST found in filter expression"},
        {"*", {pmAllowAllFields}, none, "Invalid expression * found in filter expression"},
        {"a LIKE 'x%'", {pmAllowExtPredicates}, none, "Invalid expression LIKE found in filter expression"},
        {"a BETWEEN 1 AND 2",
         {pmAllowExtPredicates},
         none,
         "Invalid expression BETWEEN found in filter expression"},
        {"a IN (1)", {pmAllowExtPredicates}, none, "Invalid expression IN found in filter expression"},
        {"a NOT BETWEEN 1 AND 2",
         {pmAllowExtPredicates},
         none,
         "Invalid expression NOT BETWEEN found in filter expression"},
        {"a NOT LIKE 'x'",
         {pmAllowExtPredicates},
         none,
         "Invalid expression NOT LIKE found in filter expression"},
        {"a NOT IN (1)",
         {pmAllowExtPredicates},
         none,
         "Invalid expression NOT IN found in filter expression"},
        {"a IS NULL", {pmAllowExtPredicates}, none, "Invalid expression IS NULL found in filter expression"},
        {"a IS NOT NULL",
         {pmAllowExtPredicates},
         none,
         "Invalid expression IS NOT NULL found in filter expression"},
        {"a = ?", {pmAllowParameters}, none, "Invalid expression ? found in filter expression"},
        {"t.a = 1", {pmAllowTableQualifier}, none, "Invalid expression . found in filter expression"},
        {"t.*",
         {pmAllowTableQualifier, pmAllowAllFields},
         {pmAllowTableQualifier},
         "Invalid expression * found in filter expression"},
        // IF lets its arguments use the extended predicates; IFNULL does not.
        {"IF(a LIKE 'x' THEN 1 ELSE 2)", none, none, nullptr},
        {"IFNULL(a LIKE 'x', 1, 2)",
         {pmAllowExtPredicates},
         none,
         "Invalid expression LIKE found in filter expression"},
        // "*" stands only as a whole item or inside COUNT.
        {"SUM(*)",
         {},
         {pmAllowAggregates, pmAllowAllFields},
         "Invalid expression * found in filter expression"},
        {"* + 1", {}, {pmAllowAllFields}, "Invalid expression * + found in filter expression"},
        {"* = 1", {}, {pmAllowAllFields}, "Invalid expression * = found in filter expression"},
        {"* AND 1", {}, {pmAllowAllFields}, "Invalid expression * AND found in filter expression"},
        {"1 + *", {}, {pmAllowAllFields}, "Invalid expression * found in filter expression"},
        {"(*)", {}, {pmAllowAllFields}, "Invalid expression * found in filter expression"},
        {"UPPER(*)", {}, {pmAllowAllFields}, "Invalid expression * found in filter expression"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        // The returned tree is dropped, since this half of the check is only that the text parses
        // with the option set. An entry without a Message is parsed even if With is empty, which
        // is how the IF entry gets tested with no options at all.
        if (c.With != TParseOptions{} || c.Message == nullptr) Parse(c.Input, c.With);
        if (c.Message == nullptr) continue;
        EVELQOREngineError e = ParseError(c.Input, c.Without);
        EXPECT_EQ(e.ErrorCode, VELQOR_INVALIDFILTER);
        EXPECT_EQ(e.ErrorMessage, c.Message);
    }
    // COUNT(*) needs only the aggregate option; the star inside it does not depend on
    // pmAllowAllFields.
    EXPECT_EQ(Describe(Parse("COUNT(*)", {pmAllowAggregates}).get()), "(COUNT *)");
    EXPECT_EQ(Describe(Parse("*", {pmAllowAllFields}).get()), "*");
}

// Checks the operator, argument order, result type and size that each built-in gets at parse time.
TEST(ExpressionParser, BuiltInFunctions) {
    struct Case {
        const char* Input;
        const char* Tree;
        uint8_t DataType;
        int32_t DataSize;
    };
    // Several names map to one operator, such as LCASE to LOWER and CEIL to CEILING, and a comma
    // may replace a keyword: LEFT(a FOR 2) and RIGHT(a, 2) parse alike. Size 0 appears where the
    // parser sets none, which includes CAST even when its target type has a fixed width. The trim
    // functions put the character to remove first and the text second, and ALLTRIM, LTRIM and
    // RTRIM supply a blank for it. PI, RAND and the CURRENT_ functions work with or without
    // parentheses.
    const Case cases[] = {
        {"LOWER(a)", "(LOWER a)", dtString, 0},
        {"lcase(a)", "(LOWER a)", dtString, 0},
        {"UPPER(a)", "(UPPER a)", dtString, 0},
        {"UCASE(a)", "(UPPER a)", dtString, 0},
        {"LEFT(a FOR 2)", "(LEFT a 2)", dtString, 0},
        {"RIGHT(a, 2)", "(RIGHT a 2)", dtString, 0},
        {"REPEAT(a FOR 3)", "(REPEAT a 3)", dtString, 0},
        {"CONCAT(a WITH b)", "(CONCAT a b)", dtString, 0},
        {"LENGTH(a)", "(LENGTH a)", dtInteger, 4},
        {"SUBSTRING(a FROM 2)", "(SUBSTRING a 2)", dtString, 0},
        {"SUBSTRING(a, 2, 3)", "(SUBSTRING a 2 3)", dtString, 0},
        {"SUBSTRING(a FROM 2 FOR 3)", "(SUBSTRING a 2 3)", dtString, 0},
        {"REPLACE('a' WITH 'b' IN c)", "(REPLACE 'a' 'b' c)", dtString, 0},
        {"POS('a' IN b)", "(POS 'a' b)", dtInteger, 4},
        {"POSITION('a', b)", "(POS 'a' b)", dtInteger, 4},
        {"OCCURS('a' IN b)", "(OCCURS 'a' b)", dtInteger, 4},
        {"CAST(a AS INTEGER)", "(CAST a)", dtInteger, 0},
        {"CAST(a + 1, VARCHAR(20))", "(CAST (+ a 1) 20)", dtString, 0},
        {"TRIM(LEADING '0' FROM a)", "(TRIMLEADING '0' a)", dtString, 0},
        {"TRIM(TRAILING ' ', a)", "(TRIMTRAILING ' ' a)", dtString, 0},
        {"TRIM(BOTH #9 FROM a)", "(TRIMBOTH '\t' a)", dtString, 0},
        {"ALLTRIM(a)", "(TRIMBOTH ' ' a)", dtString, 0},
        {"LTRIM(a)", "(TRIMLEADING ' ' a)", dtString, 0},
        {"RTRIM(a)", "(TRIMTRAILING ' ' a)", dtString, 0},
        {"EXTRACT(YEAR FROM d)", "(EXTRACTYEAR d)", dtInteger, 4},
        {"EXTRACT(DAYOFWEEK, d)", "(EXTRACTDAYOFWEEK d)", dtInteger, 4},
        {"EXTRACT(MSECOND FROM d)", "(EXTRACTMSECOND d)", dtInteger, 4},
        {"YEARSFROMMSECS(a)", "(MSECSYEARS a)", dtInteger, 4},
        {"MSECSFROMMSECS(a)", "(MSECSMSECS a)", dtInteger, 4},
        {"ABS(a)", "(ABS a)", dtUnknown, 0},
        {"ROUND(a)", "(ROUND a)", dtUnknown, 0},
        {"ROUND(a TO 2)", "(ROUND a 2)", dtUnknown, 0},
        {"TRUNC(a, 2)", "(TRUNCATE a 2)", dtUnknown, 0},
        {"MOD(a, 3)", "(MOD a 3)", dtUnknown, 0},
        {"SQRT(a)", "(SQRT a)", dtFloat, 8},
        {"LOG10(a)", "(LOG10 a)", dtFloat, 8},
        {"ATAN2(a, b)", "(ATAN2 a b)", dtFloat, 8},
        {"CEIL(a)", "(CEILING a)", dtLargeInt, 8},
        {"FLOOR(a)", "(FLOOR a)", dtLargeInt, 8},
        {"PI", "(PI)", dtFloat, 8},
        {"PI()", "(PI)", dtFloat, 8},
        {"POWER(a TO 2)", "(POWER a 2)", dtFloat, 8},
        {"RAND", "(RAND)", dtFloat, 8},
        {"RAND()", "(RAND)", dtFloat, 8},
        {"RAND(10)", "(RAND 10)", dtFloat, 8},
        {"RAND(RANGE 10)", "(RAND 10)", dtFloat, 8},
        {"SIGN(a)", "(SIGN a)", dtInteger, 4},
        {"IF(a THEN 1 ELSE 2)", "(IF a 1 2)", dtUnknown, 0},
        {"IF(a = 1, b, c)", "(IF (= a 1) b c)", dtUnknown, 0},
        {"IFNULL(a, 1, 2)", "(IFNULL a 1 2)", dtUnknown, 0},
        {"NULLIF(a, b OR c)", "(NULLIF a (OR b c))", dtUnknown, 0},
        {"COALESCE(a, b, 1)", "(COALESCE a b 1)", dtUnknown, 0},
        {"TEXTSEARCH('x y' IN notes)", "(TEXTSEARCH 'x y' notes)", dtBoolean, 0},
        {"TEXTOCCURS('x', notes)", "(TEXTOCCURS 'x' notes)", dtInteger, 4},
        {"LASTAUTOINC('orders')", "(LASTAUTOINC 'orders')", dtInteger, 4},
        {"IDENT_CURRENT('orders')", "(IDENTCURRENT 'orders')", dtInteger, 4},
        {"CURRENT_DATE", "(CURDATE)", dtDate, 4},
        {"CURRENT_TIME()", "(CURTIME)", dtTime, 4},
        {"CURRENT_TIMESTAMP", "(CURTIMESTAMP)", dtTimeStamp, 8},
        {"CURRENT_GUID", "(CURGUID)", dtString, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        TExpTokenPtr t = Parse(c.Input);
        EXPECT_EQ(Describe(t.get()), c.Tree);
        EXPECT_EQ(t->TokenType, etFUNC);
        EXPECT_EQ(t->DataType, c.DataType);
        EXPECT_EQ(t->DataSize(), c.DataSize);
    }
    // Function arguments are additive expressions: a comparison needs
    // parentheses, except in CAST, IF, IFNULL, NULLIF, COALESCE and CASE.
    EXPECT_EQ(ParseError("UPPER(a = b)").ErrorMessage, "Expected ) but instead found = in filter expression");
    // Parentheses start again at the lowest precedence, so the comparison is accepted inside them.
    // They add no node of their own: UPPER gets the "=" node directly.
    EXPECT_EQ(Describe(Parse("UPPER((a = b))").get()), "(UPPER (= a b))");
    // The trim character and the table of LASTAUTOINC are primaries.
    EXPECT_EQ(ParseError("TRIM(LEADING 'a' + 'b' FROM c)").ErrorMessage,
              "Expected FROM or , but instead found + in filter expression");
    // The blank of ALLTRIM is a made constant.
    TExpTokenPtr t = Parse("ALLTRIM(a)");
    const TExpToken* blank = t->GetArgumentExpToken(0);
    // The literal has no quotes around it, whereas a string read from the text keeps its
    // delimiters. The size follows the same rule as other strings: one character plus one.
    EXPECT_EQ(blank->TokenLiteral, " ");
    EXPECT_EQ(blank->DataSize(), 2);
    EXPECT_FALSE(blank->IsNull);
}

// A CASE node has two arguments, a list of conditions and a list of results matched by position.
// The result list is one longer, because its last entry is the ELSE value.
TEST(ExpressionParser, Case) {
    // The form with an operand is rewritten as comparisons, so WHEN 1 becomes x = 1 and evaluation
    // only needs to know conditions. Without an ELSE, a NULL constant takes the last place among
    // the results.
    EXPECT_EQ(Describe(Parse("CASE x WHEN 1 THEN 'a' END").get()),
              "(CASE (CASEOPTION (= x 1)) (CASERESULT 'a' NULL))");
    EXPECT_EQ(Describe(Parse("CASE x + 1 WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END").get()),
              "(CASE (CASEOPTION (= (+ x 1) 1) (= (+ x 1) 2)) (CASERESULT 'a' 'b' 'c'))");
    // Without an operand the WHEN expressions are used as they stand, so a bare column such as c
    // can be a condition.
    EXPECT_EQ(Describe(Parse("case when a > 1 then b when c then d else e end").get()),
              "(CASE (CASEOPTION (> a 1) c) (CASERESULT b d e))");
    // Each WHEN compares its own deep copy of the operand.
    TExpTokenPtr t = Parse("CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END");
    const TExpToken* options = t->GetArgumentExpToken(0);
    ASSERT_EQ(options->ArgumentCount(), 2);
    const TExpToken* first = options->GetArgumentExpToken(0);
    const TExpToken* second = options->GetArgumentExpToken(1);
    // Separate pointers show that no operand node hangs under two parents, which would clash with
    // a tree that owns its nodes.
    EXPECT_NE(first->LeftExpToken, second->LeftExpToken);
    // No "=" occurs in the source; the literal is supplied along with the comparison. The copied
    // operand, however, keeps the place where x was written, column 6.
    EXPECT_EQ(first->TokenLiteral, "=");
    EXPECT_EQ(first->LeftExpToken->Column, 6);
    const TExpToken* results = t->GetArgumentExpToken(1);
    // Two WHEN branches give two results, and the absent ELSE adds the third.
    EXPECT_EQ(results->ArgumentCount(), 3);
    EXPECT_EQ(results->GetArgumentExpToken(2)->TokenLiteral, "NULL");
}

// Goes through the type names by way of CAST, then calls the type reader directly, as a column
// definition would.
TEST(ExpressionParser, DataTypes) {
    struct Case {
        const char* Type;
        uint8_t DataType;
        uint8_t SubType;
        const char* Sizes; // arguments 1 and 2
    };
    // Several names share a data type and differ only in subtype: CHAR, VARCHAR, WIDECHAR and GUID
    // are all dtString. IDENTITY after INTEGER or INT gives the same pair as AUTOINC. Sizes are
    // kept as arguments, so DECIMAL(10, 2) yields " 10 2" in the form the loop builds.
    const Case cases[] = {
        {"SMALLINT", dtSmallInt, fsNone, ""},
        {"WORD", dtWord, fsNone, ""},
        {"INTEGER", dtInteger, fsNone, ""},
        {"INT", dtInteger, fsNone, ""},
        {"INTEGER IDENTITY", dtInteger, fsAutoInc, ""},
        {"int identity", dtInteger, fsAutoInc, ""},
        {"LARGEINT", dtLargeInt, fsNone, ""},
        {"AUTOINC", dtInteger, fsAutoInc, ""},
        {"DECIMAL", dtBCD, fsNone, ""},
        {"DECIMAL(10, 2)", dtBCD, fsNone, " 10 2"},
        {"NUMERIC(8,4)", dtBCD, fsNone, " 8 4"},
        {"FLOAT", dtFloat, fsNone, ""},
        {"FLOAT(8, 2)", dtFloat, fsNone, " 8 2"},
        {"MONEY", dtFloat, fsMoney, ""},
        {"CHARACTER(5)", dtString, fsFixedChar, " 5"},
        {"CHAR(5)", dtString, fsFixedChar, " 5"},
        {"VARCHAR(5)", dtString, fsNone, " 5"},
        {"WIDECHAR(5)", dtString, fsWideChar, " 5"},
        {"GUID", dtString, fsGUID, ""},
        {"BYTES(5)", dtBytes, fsNone, " 5"},
        {"BINARY(5)", dtBytes, fsNone, " 5"},
        {"VARBYTES(5)", dtVarBytes, fsNone, " 5"},
        {"VARBINARY(5)", dtVarBytes, fsNone, " 5"},
        {"DATE", dtDate, fsNone, ""},
        {"TIME", dtTime, fsNone, ""},
        {"TIMESTAMP", dtTimeStamp, fsNone, ""},
        {"BOOLEAN", dtBoolean, fsNone, ""},
        {"BOOL", dtBoolean, fsNone, ""},
        {"BIT", dtBoolean, fsNone, ""},
        {"BLOB", dtBlob, fsNone, ""},
        {"LONGVARBINARY", dtBlob, fsNone, ""},
        {"LONGVARCHAR", dtBlob, fsMemo, ""},
        {"MEMO", dtBlob, fsMemo, ""},
        {"GRAPHIC", dtBlob, fsGraphic, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        TExpTokenPtr t = Parse(std::string("CAST(x AS ") + c.Type + ")");
        EXPECT_EQ(t->DataType, c.DataType);
        EXPECT_EQ(t->SubType, c.SubType);
        std::string sizes;
        // Argument 0 is the value being cast, so the sizes start at 1. Each is written with a
        // blank before it, which is why the expected strings begin with one.
        for (int i = 1; i < t->ArgumentCount(); ++i)
            sizes += " " + Describe(t->GetArgumentExpToken(i));
        EXPECT_EQ(sizes, c.Sizes);
    }

    // A type name for a column definition: a word that is not a type is left
    // for the caller when the type may be missing.
    TExpressionParser p(nullptr, nullptr);
    SetupFilterParser(p);
    p.SetExpression("NOT NULL", 1, 1);
    p.NextToken();
    TExpTokenPtr column(new TExpToken);
    // A subtype set beforehand reveals whether the type reader overwrites it; the last checks of
    // this test rely on it.
    column->SubType = fsMoney;
    // With IgnoreMissing set, a word that is no type gives false instead of an error, and the
    // token is not consumed, so the caller can go on to read NOT NULL.
    EXPECT_FALSE(p.ParseDataTypeExpression(column.get(), {}, true));
    EXPECT_TRUE(p.CheckTokenSymbol("NOT"));
    p.SetExpression("[INT] DATE", 1, 1);
    p.NextToken();
    // A name in brackets is not a type keyword even if it spells one. The caller has to step over
    // it before DATE can be read.
    EXPECT_FALSE(p.ParseDataTypeExpression(column.get(), {}, true));
    p.NextToken();
    EXPECT_TRUE(p.ParseDataTypeExpression(column.get(), {}, true));
    EXPECT_EQ(column->DataType, dtDate);
    EXPECT_EQ(column->SubType, fsMoney); // types without a subtype leave it
    // Reading a type on its own puts nothing in argument 0, the place that CAST uses for its
    // value.
    EXPECT_EQ(column->GetArgumentExpToken(0), nullptr);
}

// Covers how a column name is cleaned and how a table qualifier becomes SourceAlias.
TEST(ExpressionParser, Columns) {
    TExpTokenPtr t = Parse("[ a b ]");
    EXPECT_EQ(t->TokenType, etFIELD);
    EXPECT_EQ(t->TokenOperator, eoNOTDEFINED);
    // Blanks just inside the brackets are trimmed and the one within the name stays; TokenLiteral
    // below still has the raw text.
    EXPECT_EQ(t->FieldName, "a b");
    EXPECT_EQ(t->TokenLiteral, "[ a b ]");
    EXPECT_EQ(t->DataType, dtUnknown);

    // Names in brackets or quotes are never keywords or functions.
    EXPECT_EQ(Describe(Parse("[SUM] + \"Upper\" + [NULL]", {pmAllowAggregates}).get()),
              "(+ (+ SUM Upper) NULL)");
    // Unbracketed, SUM is taken as the aggregate once aggregates are allowed, so it must be
    // followed by a parenthesis and cannot name a column.
    EXPECT_EQ(ParseError("SUM + 1", {pmAllowAggregates}).ErrorMessage,
              "Expected ( but instead found + in filter expression");

    const TParseOptions qualified{pmAllowTableQualifier, pmAllowAllFields};
    t = Parse("Customer . Name", qualified);
    EXPECT_EQ(t->SourceAlias, "Customer");
    EXPECT_EQ(t->FieldName, "Name");
    // The literal runs from the qualifier to the end of the name, with the blanks around the
    // period.
    EXPECT_EQ(t->TokenLiteral, "Customer . Name");
    t = Parse("[c:\\data\\Orders.DAT].[ Total ]", qualified);
    // The folder and the extension are removed from a qualifier that is a file path. The extension
    // matches in any case: .DAT goes although the default is ".dat".
    EXPECT_EQ(t->SourceAlias, "Orders");
    EXPECT_EQ(t->FieldName, "Total");
    t = Parse("o.*", qualified);
    EXPECT_EQ(t->SourceAlias, "o");
    EXPECT_EQ(t->FieldName, "*");
    // After the period only a name or "*" can follow; a string in single quotes is refused as
    // well.
    EXPECT_EQ(ParseError("o.+", qualified).ErrorMessage,
              "Expected identifier but instead found + in filter expression");
    EXPECT_EQ(ParseError("o.'x'", qualified).ErrorMessage,
              "Expected identifier but instead found 'x' in filter expression");
}

// A statement that records its "?" parameters and runs sub-selects with a
// fake query that reads everything up to the closing parenthesis.
class FakeQuery : public IExpressionQuery {
  public:
    // Takes a reference to the statement's parser pointer, not its value, because a query can be
    // built before the parser exists. The pointer must be set by the time ParseQuery runs, and the
    // variable it refers to must outlive the query.
    FakeQuery(TExpressionParser*& parser, bool fail) : FParser(parser), FFail(fail) {}

    // Starts with the first token of the sub-select current and stops with the closing parenthesis
    // current, so the caller can consume it.
    void ParseQuery(IExpressionQuery* callingQuery) override {
        Parent = callingQuery;
        // Kept so that the test can see which object nodes would be stamped with while the
        // sub-select is being read.
        ContextWhileParsing = FParser->ObjectContext;
        FParser->MarkStatement();
        int depth = 0;
        // Only a closing parenthesis at depth 0 ends the loop. In IN (1, 2) the opening one raises
        // depth to 1 and its partner brings it back to 0, so reading goes on. The check for the
        // end of the text stops the loop when the parenthesis never comes.
        while (!FParser->CheckToken(tkEndOfText) && !(depth == 0 && FParser->CheckToken(')'))) {
            // The error call does not return, so the sub-select is abandoned halfway, with its
            // object context still in force.
            if (FFail && FParser->CheckTokenSymbol("WHERE"))
                FParser->ExpectedExpressionError("column", false);
            if (FParser->CheckToken('(')) ++depth;
            if (FParser->CheckToken(')')) --depth;
            FParser->NextToken();
        }
        // Must come after the loop: the text runs from the mark to the end of the last token
        // before the current one, which leaves out the closing parenthesis and the blank in front
        // of it.
        FText = FParser->StatementAsString();
    }
    std::string StatementText() const override { return FText; }
    IExpressionObject* AddExtraSourceTable(const std::string& name) override {
        ExtraTables.push_back(name);
        return this;
    }

    IExpressionQuery* Parent = nullptr;
    IExpressionObject* ContextWhileParsing = nullptr;
    std::vector<FakeQuery*> SubQueries;
    std::vector<std::string> ExtraTables;
    bool WantLiveResult = false;
    TSubSelectType SubSelectType = stNone;

  private:
    TExpressionParser*& FParser;
    bool FFail;
    std::string FText;
};

class FakeStatement : public IExpressionOwner {
  public:
    // The pointers are borrowed. The nodes belong to the tree, so the list is valid only while the
    // parsed tree is alive.
    void AddParameterToken(TExpToken* token) override { Parameters.push_back(token); }
    // The statement keeps ownership through Owned and returns a borrowed pointer. Tree nodes refer
    // to the query as their SourceObject, so the statement has to outlive any use of those
    // pointers.
    IExpressionQuery* CreateSubSelectQuery(IExpressionQuery* parent) override {
        auto* query = new FakeQuery(Parser, FailSubSelects);
        query->WantLiveResult = true;
        query->SubSelectType = stSubSelect;
        Owned.emplace_back(query);
        // The cast yields null for a null parent or one of another class, and the query is then
        // owned but linked to no parent.
        if (auto* p = dynamic_cast<FakeQuery*>(parent)) p->SubQueries.push_back(query);
        return query;
    }

    // Stays null in tests that run no sub-select; a test that does must set it before parsing.
    TExpressionParser* Parser = nullptr;
    bool FailSubSelects = false;
    std::vector<TExpToken*> Parameters;
    std::vector<std::unique_ptr<FakeQuery>> Owned;
};

TEST(ExpressionParser, ParametersAreNumberedInOrderOfAppearance) {
    FakeStatement statement;
    // The tree is (OR (AND (= a ?) (IN b ? 1)) (= ? NULL)), with the parameters in three different
    // places: a right operand, a list item and a left operand.
    TExpTokenPtr t = Parse("a = ? AND b IN (?, 1) OR ? IS NULL", kEverything, &statement);
    ASSERT_EQ(statement.Parameters.size(), 3u);
    EXPECT_EQ(statement.Parameters[0], t->LeftExpToken->LeftExpToken->RightExpToken);
    // Argument 0 of IN is the tested value b, so the first list item is argument 1.
    EXPECT_EQ(statement.Parameters[1], t->LeftExpToken->RightExpToken->GetArgumentExpToken(1));
    EXPECT_EQ(statement.Parameters[2], t->RightExpToken->LeftExpToken);
    for (const TExpToken* p : statement.Parameters) {
        EXPECT_EQ(p->TokenType, etCONST);
        // A parameter enters the tree as a NULL constant and is told apart here by its "?"
        // literal.
        EXPECT_TRUE(p->IsNull);
        EXPECT_EQ(p->TokenLiteral, "?");
    }
    // A cursor's parser has no statement to tell; the node is still made.
    EXPECT_EQ(Describe(Parse("a = ?", {pmAllowParameters}).get()), "(= a NULL)");
}

// Follows a sub-select through the parser: creating the query, switching ObjectContext to it, and
// switching back on success as well as on error.
TEST(ExpressionParser, SubSelects) {
    FakeStatement statement;
    // The outer query is built while statement.Parser is still null; it holds a reference to that
    // variable and so sees the parser assigned two lines later.
    FakeQuery outer(statement.Parser, false);
    TExpressionParser p(&statement, nullptr);
    statement.Parser = &p;
    SetupFilterParser(p);
    p.ObjectContext = &outer;
    // The inner IN (1, 2) makes the fake query count parentheses, and the trailing AND shows that
    // parsing resumes properly after the sub-select.
    p.SetExpression("a NOT IN ( SELECT x FROM t WHERE y IN (1, 2) ) AND b = 1", 1, 1);
    p.NextToken();
    TExpTokenPtr t(p.ParseExpression1(kEverything));
    EXPECT_EQ(p.Token(), tkEndOfText);
    EXPECT_EQ(p.ObjectContext, &outer);

    const TExpToken* in = t->LeftExpToken;
    // NOT IN over a sub-select has an operator of its own, separate from the one for a list of
    // values.
    EXPECT_EQ(in->TokenOperator, eoNOTSUBIN);
    EXPECT_EQ(in->SourceObject, &outer);
    // The two arguments are the tested value and one node that represents the whole sub-select.
    ASSERT_EQ(in->ArgumentCount(), 2);
    const TExpToken* sub = in->GetArgumentExpToken(1);
    ASSERT_EQ(outer.SubQueries.size(), 1u);
    FakeQuery* query = outer.SubQueries[0];
    EXPECT_EQ(sub->TokenType, etFIELD);
    // The sub-select's node points to the inner query, while the IN node that holds it belongs to
    // the outer one.
    EXPECT_EQ(sub->SourceObject, query);
    EXPECT_EQ(sub->TokenLiteral, "SELECT x FROM t WHERE y IN (1, 2)");
    EXPECT_EQ(sub->Line, 1);
    // The position is that of SELECT, not of the parenthesis at column 10: the blank after it is
    // column 11.
    EXPECT_EQ(sub->Column, 12);
    EXPECT_EQ(query->Parent, &outer);
    EXPECT_EQ(query->ContextWhileParsing, query);
    EXPECT_TRUE(query->WantLiveResult);
    EXPECT_EQ(query->SubSelectType, stSubSelect);
    // This comparison is parsed after the sub-select, so its stamp shows that the outer context
    // was back in time for the nodes that follow.
    EXPECT_EQ(t->RightExpToken->SourceObject, &outer);

    // A failing sub-select gives the object context back before the error
    // leaves.
    statement.FailSubSelects = true;
    // The same parser is loaded again, and the fake query raises its error at WHERE, before any
    // closing parenthesis is reached.
    p.SetExpression("a IN (SELECT x FROM t WHERE", 1, 1);
    p.NextToken();
    EVELQOREngineError e = ErrorOf([&] { TExpTokenPtr tree(p.ParseExpression1(kEverything)); });
    EXPECT_EQ(e.ErrorMessage, "Expected column but instead found WHERE in filter expression");
    EXPECT_EQ(p.ObjectContext, &outer);

    // Without a statement to run it, a sub-select is refused.
    EXPECT_EQ(ParseError("a IN (SELECT x FROM t)", kEverything).ErrorMessage,
              "Invalid expression SELECT found in filter expression");
    // A statement alone is not enough either: with the option removed, the message is the same as
    // without a statement.
    EXPECT_EQ(ParseError("a IN (SELECT x FROM t)", kEverything - pmAllowSubSelects, &statement).ErrorMessage,
              "Invalid expression SELECT found in filter expression");
}

TEST(ExpressionParser, CustomFunctions) {
    EXPECT_EQ(Describe(Parse("discount").get()), "discount"); // a column without the engine
    // Registered with the engine: Discount(Float, Integer) and TODAY().
    TFakeEngine engine(
        {FunctionDefinition("Discount", dtFloat, {dtFloat, dtInteger}), FunctionDefinition("TODAY", dtDate)},
        ".tbl");
    const TParseOptions filter{pmAllowExtPredicates};
    // The name is matched without regard to case, and the node keeps the spelling of the text, not
    // the registered one.
    TExpTokenPtr t = Parse("discount(a + 1, 2)", filter, nullptr, &engine);
    EXPECT_EQ(Describe(t.get()), "(discount (+ a 1) 2)");
    EXPECT_EQ(t->TokenType, etFUNC);
    EXPECT_EQ(t->TokenOperator, eoCUSTOMFUNC);
    EXPECT_EQ(t->DataType, dtFloat);
    EXPECT_EQ(t->DataSize(), 8);
    EXPECT_EQ(t->FunctionDefinition, nullptr); // looked up when evaluated
    t = Parse("Today() + 1", filter, nullptr, &engine);
    // The result type comes from the function's definition, so it is known without evaluating
    // anything.
    EXPECT_EQ(t->LeftExpToken->DataType, dtDate);
    EXPECT_EQ(t->LeftExpToken->DataSize(), 4);
    // Arguments are full expressions, exactly as many as declared.
    EXPECT_EQ(Describe(Parse("Discount(a = 1, 2)", filter, nullptr, &engine).get()), "(Discount (= a 1) 2)");
    EXPECT_EQ(ParseError("Discount(a)", filter, nullptr, &engine).ErrorMessage,
              "Expected , but instead found ) in filter expression");
    EXPECT_EQ(ParseError("Discount(a, 1, 2)", filter, nullptr, &engine).ErrorMessage,
              "Expected ) but instead found , in filter expression");
    // Unlike CURRENT_DATE, a custom function without arguments still needs its parentheses.
    EXPECT_EQ(ParseError("Today", filter, nullptr, &engine).ErrorMessage, "Missing ( in filter expression");
    // Built-in names come first; brackets make a column.
    EXPECT_EQ(Describe(Parse("[Discount]", filter, nullptr, &engine).get()), "Discount");
    // The engine's data-file extension leaves qualified table names; a
    // parser without an engine leaves ".dat".
    EXPECT_EQ(Parse("[x.tbl].a", {pmAllowTableQualifier}, nullptr, &engine)->SourceAlias, "x");
    EXPECT_EQ(Parse("[x.dat].a", {pmAllowTableQualifier})->SourceAlias, "x");
}

// Depth is bounded: a deeply nested or very long expression is a parse
// error, never a stack overflow, and every node made is freed.
TEST(ExpressionParser, DepthIsBounded) {
    const std::string tooDeep = "Expression is nested too deeply in filter expression";
    // Each parenthesis takes one column and one level of nesting. The first 256 are accepted and
    // the 257th is refused, hence the column MaxNesting + 1; the rest of the text is not parsed.
    EVELQOREngineError e = ParseError(std::string(100000, '(') + "1");
    EXPECT_EQ(e.ErrorCode, VELQOR_INVALIDFILTER);
    EXPECT_EQ(e.ErrorMessage, tooDeep);
    EXPECT_EQ(e.ErrorColumn, TExpressionParser::MaxNesting + 1);

    // A chain has no parentheses, but every "+" puts the tree so far under a new node. About
    // 500000 operators far exceed MaxTreeHeight, so this tests the height limit rather than the
    // nesting limit.
    std::string chain = "a";
    while (chain.size() < 1000000)
        chain += "+a";
    EXPECT_EQ(ParseError(chain).ErrorMessage, tooDeep);
    // Places the chain below a comparison and a NOT, so the refusal has to travel up through those
    // levels.
    EXPECT_EQ(ParseError("NOT " + chain + " = 1").ErrorMessage, tooDeep);

    // 300 levels are just past the limit of 256, once each for function calls, CASE and signed
    // parentheses. The texts are left unclosed because the parser should give up before it reaches
    // their end.
    std::string functions;
    for (int i = 0; i < 300; ++i)
        functions += "UPPER(";
    EXPECT_EQ(ParseError(functions + "a").ErrorMessage, tooDeep);
    std::string cases;
    for (int i = 0; i < 300; ++i)
        cases += "CASE WHEN ";
    EXPECT_EQ(ParseError(cases).ErrorMessage, tooDeep);
    std::string signs;
    for (int i = 0; i < 300; ++i)
        signs += "-(";
    EXPECT_EQ(ParseError(signs + "1").ErrorMessage, tooDeep);

    // Within the bounds all is well.
    std::string nested = std::string(200, '(') + "a" + std::string(200, ')');
    // Parentheses count towards nesting but leave no nodes, so 200 pairs around a column still
    // describe as the column alone.
    EXPECT_EQ(Describe(Parse(nested).get()), "a");
    std::string ors = "a = 0";
    for (int i = 1; i < 1000; ++i)
        ors += " OR a = " + std::to_string(i);
    TExpTokenPtr t = Parse(ors);
    int height = 0;
    // Following only the left links is enough, since OR groups to the left and its longest path
    // runs down that side.
    for (const TExpToken* n = t.get(); n != nullptr; n = n->LeftExpToken)
        ++height;
    // 1000 comparisons are joined by 999 OR nodes; the lowest comparison and its column add two
    // more, giving 1001, still under the limit of 1024.
    EXPECT_EQ(height, 1001);
    std::string list = "a IN (0";
    for (int i = 1; i < 5000; ++i)
        list += ", " + std::to_string(i);
    // A list is wide, not deep: its items sit side by side under one node, so 5000 of them pass
    // the height limit. The tested value a is the extra argument.
    EXPECT_EQ(Parse(list + ")")->ArgumentCount(), 5001);
}

} // namespace
} // namespace velqor
