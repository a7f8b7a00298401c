// Random token sequences from the dialect's words: each parses or fails
// with the parse error, and never crashes, leaks or reads out of bounds
// (the suite runs under the sanitizers).

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/sql/test_random_count.h"
#include "engine/sql/test_sql_world.h"

namespace velqor {
namespace {

const std::vector<std::string> kWords = {
    "SELECT",
    "select",
    "DISTINCT",
    "ALL",
    "FROM",
    "INTO",
    "WHERE",
    "GROUP",
    "BY",
    "HAVING",
    "ORDER",
    "ASC",
    "DESC",
    "NOCASE",
    "TOP",
    "LOCALE",
    "CODE",
    "ENCRYPTED",
    "WITH",
    "NOJOINOPTIMIZE",
    "JOINOPTIMIZECOSTS",
    "UNION",
    "INTERSECT",
    "EXCEPT",
    "JOIN",
    "INNER",
    "LEFT",
    "RIGHT",
    "OUTER",
    "FULL",
    "ON",
    "AS",
    "EXCLUSIVE",
    "AND",
    "OR",
    "NOT",
    "IN",
    "LIKE",
    "BETWEEN",
    "IS",
    "NULL",
    "SUM",
    "COUNT",
    "AVG",
    "MIN",
    "MAX",
    "LIST",
    "RUNSUM",
    "STDDEV",
    "INSERT",
    "UPDATE",
    "DELETE",
    "CREATE",
    "TABLE",
    "INDEX",
    "UNIQUE",
    "DROP",
    "START",
    "TRANSACTION",
    "COMMIT",
    "ROLLBACK",
    "IDENTITY",
    "IF",
    "CAST",
    "UPPER",
    "t",
    "u",
    "a",
    "b",
    "x",
    "[from]",
    "\"select\"",
    "'text'",
    "''",
    "1",
    "0",
    "70000",
    "2.5",
    "#65",
    "(",
    ")",
    ",",
    ";",
    ".",
    "*",
    "?",
    "@",
    "=",
    "<>",
    "<",
    ">=",
    "+",
    "-",
    "/",
    "\\",
    "'unterminated",
    "[open",
    "--",
    "/*",
    "\n",
};

TEST(GrammarRobustnessTest, RandomTokenSequencesParseOrFailWithTheParseError) {
    const int count = testing::RandomCaseCount("VELQOR_SQL_RANDOM_TOKENS", 2000);
    std::mt19937 random(20240527);
    testing::TSqlWorld world;
    int parsed = 0;
    for (int i = 0; i < count; ++i) {
        std::string text = random() % 3 == 0 ? "" : "select ";
        const int length = 1 + static_cast<int>(random() % 24);
        for (int w = 0; w < length; ++w)
            text += kWords[random() % kWords.size()] + " ";
        SCOPED_TRACE(text);
        try {
            world.Prepare(text);
            ++parsed;
        } catch (const EVELQOREngineError& e) {
            ASSERT_EQ(e.ErrorCode, 11949) << e.what();
        }
        // Each statement holds its own parser and tree; keep memory flat.
        world.Statements.clear();
    }
    RecordProperty("parsed", parsed);
}

} // namespace
} // namespace velqor
