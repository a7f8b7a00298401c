// Random token sequences from the dialect's words: each parses or fails
// with the parse error, and never crashes, leaks or reads out of bounds
// (the suite runs under the sanitizers).

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/sql/test_sql_world.h"
#include "engine/support/test_random_count.h"

namespace velqor {
namespace {

// Feeds broken SQL to Prepare in two ways. The first test strings together random entries of this
// list, which holds unclosed quotes, brackets and comment openers besides keywords and names. The
// second takes valid statements, checks that they parse, then damages them token by token, drawing
// replacements from the same list. Either a parse or error 11949 is a pass; a different code or
// another exception fails the test.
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
    "EXISTS",
    "VALUES",
    "SET",
    "INTERVAL",
    "FLUSH",
    "WORK",
    "ALTER",
    "ADD",
    "REDEFINE",
    "COLUMN",
    "AT",
    "PRIMARY",
    "KEY",
    "CONSTRAINT",
    "DEFAULT",
    "DESCRIPTION",
    "CHARCASE",
    "COMPRESS",
    "TEXT",
    "STOP",
    "WORDS",
    "SPACE",
    "CHARS",
    "NOKEYSTATS",
    "NOBACKUP",
    "EXPORT",
    "DELIMITER",
    "HEADERS",
    "COLUMNS",
    "INTEGER",
    "CHAR",
    "DECIMAL",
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

// Makes no claim about which sequences parse, only about how the others fail.
TEST(GrammarRobustnessTest, RandomTokenSequencesParseOrFailWithTheParseError) {
    const int count = testing::RandomCaseCount("VELQOR_SQL_RANDOM_TOKENS", 2000);
    // The seed is fixed and the numbers are reduced with %, not through a library distribution, so
    // each run sees the same texts. Adding or reordering words in kWords changes them.
    std::mt19937 random(20240527);
    testing::TSqlWorld world;
    int parsed = 0;
    for (int i = 0; i < count; ++i) {
        // About two in three texts start with select, so that many get past the first word and
        // into the query grammar.
        std::string text = random() % 3 == 0 ? "" : "select ";
        // Gives 1 to 24 words, not counting the leading select.
        const int length = 1 + static_cast<int>(random() % 24);
        for (int w = 0; w < length; ++w)
            text += kWords[random() % kWords.size()] + " ";
        SCOPED_TRACE(text);
        // Only the engine's error is caught; any other exception leaves the body and is reported
        // by the test framework as a failure.
        try {
            world.Prepare(text);
            ++parsed;
        } catch (const EVELQOREngineError& e) {
            ASSERT_EQ(e.ErrorCode, 11949) << e.what();
        }
        // Each statement holds its own parser and tree; keep memory flat.
        world.Statements.clear();
    }
    // Recorded but not checked, since how many random texts happen to parse is no requirement.
    RecordProperty("parsed", parsed);
}

// Valid statements of every kind, their tokens apart by single blanks.
const std::vector<std::string> kStatements = {
    "insert into t ( a , [b c] ) values ( ? , 'x' + #9 ) commit interval 10 flush ;",
    "insert into t x exclusive select a , b from u where a in ( select c from v ) union all select d , e "
    "from w "
    "commit flush",
    "insert into t ( select * from u order by 1 )",
    "update t x set a = x.a + 1 , b = ? from t x inner join u on x.k = u.k , v where v.q = 1 commit interval "
    "5 "
    "nojoinoptimize joinoptimizecosts",
    "delete from ( t left outer join u on t.a = u.a ) , v y where y.b in ( select c from w ) commit flush",
    "start transaction with t1 , data\\t2 ;",
    "commit work flush",
    "rollback work",
    "create table if not exists t ( a integer identity not null , b char ( 20 ) description 'x' nullable "
    "unique "
    "default 'd' min 'a' max 'z' charcase upper compress 6 , c decimal ( 10 , 2 ) , d widechar ( 5 ) , "
    "constraint pk unique nocase primary key ( a desc , RecordID , RecordHash ) compress full nokeystats "
    "text index ( b ) stop words 'a an' space chars ' ' + #9 include chars '-' description 'tab' "
    "index page size 8192 blob block size 1024 locale code 0 encrypted with 'pw' user major version 2 "
    "user minor version 3 last autoinc 7 )",
    "alter table if exists t add column if not exists b integer at 1 not null default 0 , redefine if exists "
    "c "
    "d varchar ( 20 ) at 9 description 'e' , drop column if exists e , drop constraint pk primary key , "
    "add unique primary key ( a ) , redefine primary key ( b desc ) text index ( ) description 'x' nobackup",
    "create unique nocase index if not exists i on t ( a asc , b descending ) compress dupbyte nokeystats",
    "drop index if exists t.i",
    "drop table if exists t",
    "rename table t to u",
    "empty table t",
    "optimize table t on i nobackup",
    "export table t exclusive to \"/tmp/x.txt\" delimiter ';' with headers columns ( a , b ) date "
    "'dd/mm/yyyy' "
    "time 'hh:mm' decimal ','",
    "import table t from [x.txt] delimiter #9",
    "verify table t",
    "repair table t forceindexrebuild",
    "upgrade table t",
};

// Splits at every blank, quoted or not: 'a an' becomes the two tokens 'a and an', so that a single
// edit can leave a quote open.
std::vector<std::string> Tokens(const std::string& Text) {
    std::vector<std::string> tokens;
    // "drop table t" has 12 characters: the tokens start at 0, 5 and 11, the last end is cut back
    // from npos to 12, and start becomes 13, which ends the loop. An empty text gives one empty
    // token.
    for (size_t start = 0; start <= Text.size();) {
        const size_t end = std::min(Text.find(' ', start), Text.size());
        tokens.push_back(Text.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

// The edits keep most of a statement in order, so errors turn up deep inside the grammar of each
// statement kind, where purely random words seldom get.
TEST(GrammarRobustnessTest, DamagedStatementsParseOrFailWithTheParseError) {
    testing::TSqlWorld world;
    for (const std::string& text : kStatements) {
        SCOPED_TRACE(text);
        // Nothing is caught here: an undamaged statement that fails to parse stops the test before
        // any damage is done.
        world.Prepare(text);
    }
    world.Statements.clear();
    const int count = testing::RandomCaseCount("VELQOR_SQL_DAMAGED_STATEMENTS", 3000);
    std::mt19937 random(20261212);
    for (int i = 0; i < count; ++i) {
        // A fresh copy each time, so damage does not pile up from one case to the next.
        std::vector<std::string> tokens = Tokens(kStatements[random() % kStatements.size()]);
        // One to three cuts, doublings, swaps and replacements.
        for (int edits = 1 + static_cast<int>(random() % 3); edits > 0 && !tokens.empty(); --edits) {
            // The loop goes on only while tokens are left, so the modulus is never zero.
            const size_t at = random() % tokens.size();
            switch (random() % 5) {
            case 0:
                tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 1:
                // Doubles the token. The argument refers into the vector being changed, which
                // insert has to allow for a const reference.
                tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), tokens[at]);
                break;
            case 2:
                // Both places may be the same, and a replacement may equal the old token, so a
                // text can come out undamaged; that is why a successful parse is accepted too.
                std::swap(tokens[at], tokens[random() % tokens.size()]);
                break;
            case 3:
                tokens[at] = kWords[random() % kWords.size()];
                break;
            default:
                // Cuts off the token at this place and all that follow. At place 0 nothing is
                // left, the edits end, and Prepare is given an empty text.
                tokens.resize(at);
                break;
            }
        }
        std::string text;
        for (const std::string& token : tokens)
            text += token + " ";
        SCOPED_TRACE(text);
        try {
            world.Prepare(text);
        } catch (const EVELQOREngineError& e) {
            ASSERT_EQ(e.ErrorCode, 11949) << e.what();
        }
        // Drops the statement of this case, if one was kept, so that thousands of parsers and
        // trees do not add up.
        world.Statements.clear();
    }
}

} // namespace
} // namespace velqor
