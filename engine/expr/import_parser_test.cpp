/*
 * Checks how TImportParser cuts delimited import text into tokens, counts lines and columns, and
 * words its errors. The first tests run a whole text through the Tokens helper and compare the
 * kinds and texts that come out. The later ones drive a parser by hand, because the caller has to
 * report each line end with IncLine. Error tests set the error fields before parsing and then read
 * the same values back from the exception.
 */
#include "engine/expr/import_parser.h"

#include "engine/support/engine_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqor {
namespace {

struct TTok {
    uint8_t Kind;
    std::string Text;
    bool operator==(const TTok&) const = default;
};

// Found by googletest when it prints a mismatch. The cast to int matters: a uint8_t streams as a
// character, so kind 13 would print as a carriage return.
std::ostream& operator<<(std::ostream& os, const TTok& t) {
    return os << int(t.Kind) << ":[" << t.Text << "]";
}

std::vector<TTok> Tokens(const char* text, char delimiter) {
    TImportParser p;
    p.FieldDelimiter = delimiter;
    p.ErrorCode = VELQOR_IMPORTERROR;
    p.ErrorContext = "import data";
    p.SetExpression(text);
    std::vector<TTok> out;
    for (;;) {
        uint8_t k = p.NextToken();
        // The end token is stored before the loop stops, so each expected list closes with {0,
        // ""}.
        out.push_back({k, p.TokenAsString()});
        if (k == TImportParser::tkEndOfText) break;
    }
    return out;
}

TEST(ImportParser, SplitsValuesQuotesDelimitersAndLineEnds) {
    // Plain values have kind 1, single-quoted ones 3 and double-quoted ones 4, while delimiters
    // and line ends use their own character code. An empty value gives no token, only two
    // delimiters in a row.
    const std::vector<TTok> expected{{1, "1"}, {',', ","}, {3, "a,b"}, {',', ","},        {',', ","},
                                     {1, "x"}, {13, "\r"}, {10, "\n"}, {4, "say \"hi\""}, {0, ""}};
    EXPECT_EQ(Tokens("1,'a,b',,x\r\n\"say \"\"hi\"\"\"", ','), expected);
}

TEST(ImportParser, BlanksAndQuotesInsideValues) {
    // Leading blanks are skipped, trailing ones kept; a tab is no blank; quotes
    // inside an unquoted value are ordinary, doubled ones made single.
    const std::vector<TTok> expected{{1, "ab  "}, {';', ";"}, {1, "\tc"}, {';', ";"}, {1, "it's x"}, {0, ""}};
    EXPECT_EQ(Tokens("   ab  ;\tc;it''s x", ';'), expected);
    const std::vector<TTok> quoted{{3, "It's"}, {0, ""}};
    EXPECT_EQ(Tokens("'It''s'", ','), quoted);
}

TEST(ImportParser, TabAndSpaceDelimiters) {
    const std::vector<TTok> tabs{{1, "a b"}, {'\t', "\t"}, {1, "c"}, {0, ""}};
    EXPECT_EQ(Tokens("a b\tc", '\t'), tabs);
    // A space delimiter is a delimiter, not a blank to skip: two spaces make
    // an empty value between them.
    const std::vector<TTok> spaces{{1, "a"},   {' ', " "}, {' ', " "}, {3, "b c"},
                                   {' ', " "}, {1, "d"},   {0, ""}};
    EXPECT_EQ(Tokens("a  'b c' d", ' '), spaces);
}

TEST(ImportParser, LineAndColumnFollowIncLine) {
    TImportParser p;
    p.SetExpression("a,b\r\n  c");
    EXPECT_EQ(p.NextToken(), 1);
    EXPECT_EQ(p.CurColumn(), 1);
    p.NextToken();
    p.NextToken();
    EXPECT_EQ(p.CurColumn(), 3);
    EXPECT_EQ(p.NextToken(), 13);
    EXPECT_EQ(p.NextToken(), 10);
    p.IncLine();
    EXPECT_EQ(p.NextToken(), 1);
    EXPECT_EQ(p.CurLine(), 2);
    EXPECT_EQ(p.CurColumn(), 3);
    // The symbol check ignores case. The string check refuses this unquoted token although its
    // text matches.
    EXPECT_TRUE(p.CheckTokenSymbol("C"));
    EXPECT_FALSE(p.CheckTokenString("c"));
}

TEST(ImportParser, UnclosedQuoteRaisesImportError) {
    TImportParser p;
    p.ErrorCode = VELQOR_IMPORTERROR;
    p.ErrorTableName = "Fuel";
    p.ErrorContext = "import data";
    p.SetExpression("1,\n x,'abc\ny");
    for (int i = 0; i < 3; ++i)
        p.NextToken();
    p.IncLine();
    p.NextToken();
    p.NextToken();
    try {
        p.NextToken();
        FAIL() << "no error";
    } catch (const EVELQOREngineError& e) {
        EXPECT_EQ(e.ErrorCode, VELQOR_IMPORTERROR);
        EXPECT_EQ(e.ErrorMessage, "Expected ' but instead found 'abc in import data");
        EXPECT_EQ(e.ErrorTableName, "Fuel");
        EXPECT_EQ(e.ErrorLine, 2);
        EXPECT_EQ(e.ErrorColumn, 4);
    }
}

TEST(ImportParser, ReportsTakeTheirShapes) {
    TImportParser p;
    p.ErrorCode = VELQOR_IMPORTERROR;
    p.ErrorContext = "import data";
    p.SetExpression("x");
    p.NextToken();
    auto message = [](auto&& f) {
        try {
            f();
        } catch (const EVELQOREngineError& e) {
            return e.ErrorMessage;
        }
        return std::string("none");
    };
    EXPECT_EQ(message([&] { p.InvalidExpressionError(); }), "Invalid expression x found in import data");
    EXPECT_EQ(message([&] { p.InvalidError("No fields specified"); }), "No fields specified in import data");
    EXPECT_EQ(message([&] { p.ExpectedExpressionError("value"); }),
              "Expected value but instead found x in import data");
    // Moves to the end of the text, where there is no token to quote and the message becomes
    // "Missing ,".
    p.NextToken();
    EXPECT_EQ(message([&] { p.ExpectedTokenError(","); }), "Missing , in import data");
}

} // namespace
} // namespace velqor
