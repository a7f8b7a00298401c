/*
 * Checks the cutting of scripts and the positions together, by turning each statement into one
 * line of text and comparing lists.
 */
#include "app/install/sql_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelmaro {
namespace {

std::vector<std::string> Shown(const std::vector<TScriptStatement>& Statements) {
    std::vector<std::string> shown;
    for (const TScriptStatement& statement : Statements)
        shown.push_back(std::to_string(statement.Line) + ":" + std::to_string(statement.Column) + " " +
                        statement.Text);
    return shown;
}

TEST(SplitScriptTest, StatementsEndAtSemicolonsOutsideQuotesBracketsAndComments) {
    struct TCase {
        std::string Script;
        std::vector<std::string> Statements;
    };
    // The cases include scripts with no statement, a doubled quote, "\r\n" line ends and a quote
    // never closed. In the "\r\n" case the second statement is at 3:3: two line ends, then two
    // spaces.
    const std::vector<TCase> cases = {
        {"", {}},
        {"  -- only a comment\n/* and; another */ ;; \n", {}},
        {"select 1", {"1:1 select 1"}},
        {"a;b;", {"1:1 a", "1:3 b"}},
        {"insert into t values ('x;y', \"c;d\", [e;f]);\n  next -- tail; here\n",
         {"1:1 insert into t values ('x;y', \"c;d\", [e;f])", "2:3 next"}},
        {"select 'it''s; fine' from t; x", {"1:1 select 'it''s; fine' from t", "1:30 x"}},
        {"a /* in; side */ b;\r\n\r\n  c - 1 -- x\n;", {"1:1 a /* in; side */ b", "3:3 c - 1"}},
        {"select 'open; to the end", {"1:1 select 'open; to the end"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Shown(SplitScript(c.Script)), c.Statements) << c.Script;
}

} // namespace
} // namespace quelmaro
