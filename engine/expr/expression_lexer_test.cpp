/*
 * Runs short texts through TExpressionParser and compares the tokens, positions and error reports
 * with fixed answers. Lex drives NextToken to the end of the text and collects what the parser
 * says of each token, and Kinds folds that list into one string that a table row can hold. The
 * error tests wrap the same calls in ErrorOf and look at the fields of the exception it hands
 * back. The later tests drive a parser directly, because keyword checks, marks and remembered
 * tokens depend on which token is current.
 */
#include "engine/expr/test_expression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqor {
namespace {

using testing_support::ErrorOf;
using testing_support::SetupFilterParser;

struct Lexed {
    int Kind;
    std::string Literal; // raw text of the token
    std::string Text;    // TokenAsString
    int Line;
    int Column;
};

// Each token's text and position are copied out before the next NextToken replaces them. The end
// token is not collected, so an empty text gives an empty list. A lexical error leaves through
// here as an exception, which LexicalErrors relies on.
std::vector<Lexed> Lex(const std::string& text, int line = 1, int column = 1) {
    TExpressionParser p(nullptr, nullptr);
    SetupFilterParser(p);
    p.SetExpression(text, line, column);
    std::vector<Lexed> out;
    while (p.NextToken() != tkEndOfText)
        out.push_back({p.Token(), p.TokenLiteralString(), p.TokenAsString(), p.CurLine(), p.CurColumn()});
    return out;
}

// Kinds below 8 print as number and text, and punctuation, whose kind is its character code, as
// quoted text. The text A = 1 thus becomes 1:A '=' 6:1.
std::string Kinds(const std::vector<Lexed>& tokens) {
    std::string s;
    for (const Lexed& t : tokens) {
        if (!s.empty()) s += ' ';
        s += t.Kind < 8 ? std::to_string(t.Kind) + ":" + t.Text : "'" + t.Text + "'";
    }
    return s;
}

TEST(ExpressionLexer, TokenTable) {
    struct Case {
        // A std::string and not a char pointer, because the last row holds a NUL inside its text.
        std::string Input;
        const char* Tokens; // kind:text, punctuation quoted
    };
    const Case cases[] = {
        // comments
        {"A -- a note\r\n= 1", "1:A '=' 6:1"},
        {"a/* x -- y */+/**/b", "1:a '+' 1:b"},
        {"a -- to the end", "1:a"},
        {"a - -b", "1:a '-' '-' 1:b"},
        {"a /* not /* nested */ b", "1:a 1:b"},
        // quotes and brackets
        {"'It''s'", "3:It's"},
        {"''", "3:"},
        {"'a''''b'", "3:a''b"},
        {"\"a\"\"b\"", "4:a\"b"},
        {"[a b]", "2:a b"},
        {"[a''b]", "2:a'b"},
        {"'x' 'y'", "3:x 3:y"},
        // character constants
        {"#65", "5:#65"},
        {"#", "5:#"},
        {"#12a", "5:#12 1:a"},
        // numbers
        {"12+3", "6:12 '+' 6:3"},
        {"1.5e-3", "7:1.5e-3"},
        {"1E+5", "7:1E+5"},
        {".5", "7:.5"},
        {"5.", "7:5."},
        {"5.e", "7:5.e"},
        {"1.2.3", "7:1.2.3"},
        {"12E", "7:12E"},
        {".5.5", "7:.5 7:.5"},
        {"1abc", "6:1 1:abc"},
        {"a.b", "1:a '.' 1:b"},
        // identifiers
        {"abc$1!", "1:abc$1!"},
        {"_x@y", "1:_x@y"},
        {"\xC9t\xE9", "1:\xC9t\xE9"},
        {"a\xFF", "1:a '\xFF'"},
        // punctuation, one character each
        {"a>=b", "1:a '>' '=' 1:b"},
        {"(?,*)", "'(' '?' ',' '*' ')'"},
        {"a||b", "1:a '|' '|' 1:b"},
        // blanks are characters 1 to 32; NUL ends the text
        {"\x01\ta\x1f", "1:a"},
        {std::string("a\0b", 3), "1:a"},
    };
    for (const Case& c : cases) {
        // Names the input in a failure message, since all rows share the same check.
        SCOPED_TRACE(c.Input);
        EXPECT_EQ(Kinds(Lex(c.Input)), c.Tokens);
    }
}

TEST(ExpressionLexer, LinesAndColumns) {
    auto t = Lex("A -- note\r\n= 1");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].Line, 2);
    EXPECT_EQ(t[1].Column, 1);
    EXPECT_EQ(t[2].Column, 3);

    // LF, CR LF and a lone CR are one line break each.
    t = Lex("a\nb\r\nc\rd\n\re");
    ASSERT_EQ(t.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t[i].Line, i + 1);
    EXPECT_EQ(t[4].Line, 6);

    // The first line counts from the caller's column, later lines from 1.
    t = Lex("  a b\n  c", 7, 5);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].Line, 7);
    // Two blanks after the starting column 5 put a at column 7.
    EXPECT_EQ(t[0].Column, 7);
    EXPECT_EQ(t[1].Column, 9);
    EXPECT_EQ(t[2].Line, 8);
    EXPECT_EQ(t[2].Column, 3);

    // Line breaks inside a block comment count.
    t = Lex("/* one\ntwo */ x");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].Line, 2);
    EXPECT_EQ(t[0].Column, 8);
}

// The literals lack the last character before the place where the closing delimiter was missed, as
// ScanDelimited sets them. The columns point at the opening delimiter: in name = 'abc it is at
// index 7, hence column 8.
TEST(ExpressionLexer, LexicalErrors) {
    struct Case {
        const char* Input;
        const char* Message;
        int Line;
        int Column;
    };
    const Case cases[] = {
        {"name = 'abc", "Expected ' but instead found 'ab in filter expression", 1, 8},
        {"name = 'abc\r\nx", "Expected ' but instead found 'ab in filter expression", 1, 8},
        {"\"abc", "Expected \" but instead found \"ab in filter expression", 1, 1},
        {"x [ab\ncd]", "Expected ] but instead found [a in filter expression", 1, 3},
        {"'", "Expected ' but instead found  in filter expression", 1, 1},
        // an unterminated block comment is reported against the token before it
        {"a /* never closed", "Expected / but instead found a /* never closed in filter expression", 1, 1},
        {"  /* x", "Expected / but instead found   /* x in filter expression", 1, 1},
        // ... at that token's own position, even when the comment ran over
        // line breaks
        {"a\n b /*\n\n", "Expected / but instead found b /*\n\n in filter expression", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        // The result of Lex is dropped here, because the exception is what the test is about.
        EVELQOREngineError e = ErrorOf([&] { Lex(c.Input); });
        EXPECT_EQ(e.ErrorCode, VELQOR_INVALIDFILTER);
        EXPECT_EQ(e.ErrorMessage, c.Message);
        EXPECT_EQ(e.ErrorLine, c.Line);
        EXPECT_EQ(e.ErrorColumn, c.Column);
        EXPECT_EQ(e.ErrorTableName, "T");
    }
}

// The same kind of lexical error is raised under three setups, to show that code, names and
// context words come from the parser's fields and not from the lexer.
TEST(ExpressionLexer, ErrorsTakeTheOwnersCodeAndWords) {
    TExpressionParser p(nullptr, nullptr);
    p.ErrorCode = VELQOR_SQLPARSE;
    p.ErrorDBName = "Fleet";
    p.ErrorContext = "SQL statement";
    p.SetExpression("SELECT 'x", 3, 10);
    // Reads SELECT, so that the next call is the one that meets the unclosed string.
    p.NextToken();
    EVELQOREngineError e = ErrorOf([&] { p.NextToken(); });
    EXPECT_EQ(e.ErrorCode, VELQOR_SQLPARSE);
    EXPECT_EQ(e.ErrorDatabaseName, "Fleet");
    // The quote is at index 7 and the text starts at column 10, which gives column 17.
    EXPECT_STREQ(
        e.what(),
        "VELQOR Engine Error # 11949 SQL parsing error - Expected ' but instead found ' in SQL statement at "
        "line 3, column 17");
    // The parser stays on the failing token.
    EXPECT_EQ(p.Token(), tkString);
    // The scan stopped behind the x and FPos went back by one, so only the quote is left of the
    // literal.
    EXPECT_EQ(p.TokenLiteralString(), "'");

    TExpressionParser import(nullptr, nullptr);
    import.ErrorCode = VELQOR_IMPORTERROR;
    import.ErrorTableName = "Fuel";
    import.ErrorContext = "import data";
    import.SetExpression("1, 'abc", 1, 1);
    e = ErrorOf([&] {
        while (import.NextToken() != tkEndOfText) {
        }
    });
    EXPECT_STREQ(
        e.what(),
        "VELQOR Engine Error # 11309 An error occurred during the import into the table 'Fuel' - Expected ' "
        "but instead found 'ab in import data");
    // This message text carries no line or column, but the exception still has them in its fields.
    EXPECT_EQ(e.ErrorColumn, 4);

    TExpressionParser f(nullptr, nullptr);
    SetupFilterParser(f);
    f.SetExpression("(a", 1, 1);
    f.NextToken();
    f.NextToken();
    // The third call reaches the end of the text, which makes the report say "Missing" at column
    // 3, just behind the a.
    f.NextToken();
    e = ErrorOf([&] { f.ErrorIfNotSkipToken(')'); });
    EXPECT_STREQ(
        e.what(),
        "VELQOR Engine Error # 10051 Filter error for the table 'T' - Missing ) in filter expression at "
        "line 1, column 3");
}

TEST(ExpressionLexer, KeywordsAreIdentifiersOnly) {
    TExpressionParser p(nullptr, nullptr);
    for (const char* text : {"SELECT", "Select", "select"}) {
        p.SetExpression(text, 1, 1);
        p.NextToken();
        EXPECT_TRUE(p.CheckTokenSymbol("select")) << text;
        EXPECT_TRUE(p.TokenIsSymbol());
    }
    // Delimited names and strings fail by their token kind, and SELECTED fails because the whole
    // token is compared.
    for (const char* text : {"[SELECT]", "\"SELECT\"", "'SELECT'", "SELECTED"}) {
        p.SetExpression(text, 1, 1);
        p.NextToken();
        EXPECT_FALSE(p.CheckTokenSymbol("select")) << text;
    }
    p.SetExpression("'Yes'", 1, 1);
    p.NextToken();
    EXPECT_TRUE(p.TokenIsString());
    // Strings are compared without regard to case, just like names.
    EXPECT_TRUE(p.CheckTokenString("YES"));
    EXPECT_FALSE(p.TokenIsSymbol());
}

TEST(ExpressionLexer, MarksAndSavedTokens) {
    TExpressionParser p(nullptr, nullptr);
    p.SetExpression("SELECT a,\r\n  b + c FROM t", 1, 1);
    p.NextToken();
    p.MarkStatement();
    p.NextToken();
    p.MarkExpression();
    p.MarkSaveToken();
    // Stops with FROM as the current token, so the statement and expression texts end at c, while
    // the saved literal below runs on through FROM.
    while (!p.CheckTokenSymbol("FROM"))
        p.NextToken();
    EXPECT_EQ(p.StatementAsString(), "SELECT a,\r\n  b + c");
    // The line break is taken out but the two blanks after it stay.
    EXPECT_EQ(p.ExpressionAsString(), "a,  b + c");
    EXPECT_EQ(p.SaveTokenLiteralString(), "a,\r\n  b + c FROM");
    EXPECT_EQ(p.CurSaveTokenLine(), 1);
    EXPECT_EQ(p.CurSaveTokenColumn(), 8);
    EXPECT_EQ(p.CurLine(), 2);
    EXPECT_EQ(p.CurColumn(), 9);

    // Serves as a recognisable pointer value: GetNewExpToken copies it and the test compares it.
    p.ObjectContext = reinterpret_cast<IExpressionObject*>(&p);
    TExpTokenPtr node(p.GetNewExpToken());
    EXPECT_EQ(node->TokenLiteral, "a,\r\n  b + c FROM");
    EXPECT_EQ(node->Line, 1);
    EXPECT_EQ(node->Column, 8);
    EXPECT_EQ(node->SourceObject, p.ObjectContext);

    // A remembered token keeps the column of its own line even when the
    // statement's first line started further right.
    p.SetExpression("x\ny", 4, 20);
    p.NextToken();
    p.MarkSaveToken();
    p.NextToken();
    // Column 20 is the caller's offset for the first line; y starts a new line and so counts from
    // 1.
    EXPECT_EQ(p.CurSaveTokenColumn(), 20);
    EXPECT_EQ(p.CurColumn(), 1);

    p.ClearExpression();
    EXPECT_EQ(p.Expression(), "");
    EXPECT_EQ(p.NextToken(), tkEndOfText);
}

} // namespace
} // namespace velqor
