// The entry of the SQL grammar: the first keywords of a statement decide
// its type, then the statement's own grammar reads the rest. Keywords are
// plain identifiers in any letter case; a [bracketed] or "quoted" name is
// never one.

#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/support/char_classes.h"

namespace velqor {

namespace {

// The keyword after which TABLE must follow, and the statement type.
struct TTableStatement {
    const char* Keyword;
    TEngineStatementType Type;
};

// DROP and CREATE are left out because INDEX may follow them as well as TABLE; they have their own
// branches below.
constexpr TTableStatement kTableStatements[] = {
    {"ALTER", estAlterTable},   {"EMPTY", estEmptyTable},     {"OPTIMIZE", estOptimizeTable},
    {"EXPORT", estExportTable}, {"IMPORT", estImportTable},   {"VERIFY", estVerifyTable},
    {"REPAIR", estRepairTable}, {"UPGRADE", estUpgradeTable}, {"RENAME", estRenameTable},
};

// Reads the statement's leading keywords up to the last one, which stays
// the current token, and gives the statement type.
TEngineStatementType ReadStatementKeywords(TExpressionParser& p, bool& UniqueIndex, bool& NoCaseIndex) {
    // CheckTokenSymbol only compares and does not move on, so the tests can follow one another on
    // the same token. NextToken is called only where a second keyword has to be read.
    if (p.CheckTokenSymbol("SELECT")) return estSelect;
    if (p.CheckTokenSymbol("INSERT")) return estInsert;
    if (p.CheckTokenSymbol("UPDATE")) return estUpdate;
    if (p.CheckTokenSymbol("DELETE")) return estDelete;
    if (p.CheckTokenSymbol("CREATE")) {
        p.NextToken();
        if (p.CheckTokenSymbol("TABLE")) return estCreateTable;
        if (p.CheckTokenSymbol("INDEX")) return estCreateIndex;
        // UNIQUE itself stays the current token here. ParseCreateIndex therefore starts at the
        // token after UNIQUE, while for a plain CREATE INDEX it starts at the one after INDEX.
        // NOCASE works the same way.
        if (p.CheckTokenSymbol("UNIQUE")) {
            UniqueIndex = true;
            return estCreateIndex;
        }
        if (p.CheckTokenSymbol("NOCASE")) {
            NoCaseIndex = true;
            return estCreateIndex;
        }
        p.ExpectedExpressionError("TABLE, INDEX, UNIQUE, or NOCASE", false);
    }
    for (const TTableStatement& s : kTableStatements)
        if (p.CheckTokenSymbol(s.Keyword)) {
            // For EMPTY TABLE this moves from EMPTY to TABLE, which is then the last keyword and
            // stays current, as in the other branches.
            p.NextToken();
            p.ErrorIfNotSymbol("TABLE");
            return s.Type;
        }
    if (p.CheckTokenSymbol("DROP")) {
        p.NextToken();
        if (p.CheckTokenSymbol("TABLE")) return estDropTable;
        if (p.CheckTokenSymbol("INDEX")) return estDropIndex;
        p.ExpectedExpressionError("TABLE or INDEX", false);
    }
    if (p.CheckTokenSymbol("START")) {
        p.NextToken();
        p.ErrorIfNotSymbol("TRANSACTION");
        return estStartTransaction;
    }
    if (p.CheckTokenSymbol("ROLLBACK")) return estRollback;
    if (p.CheckTokenSymbol("COMMIT")) return estCommit;
    // No value is returned after this call, so the function relies on the error not coming back.
    p.ExpectedExpressionError("SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, "
                              "EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT",
                              false);
}

} // namespace

// Reads one statement, or a sub-select when another query calls it. It finds the type, lets the
// matching grammar read the rest and then keeps the statement's text. An open query is left as it
// is. FParentQuery becomes null when the caller is null or is not a TDataQuery.
void TDataQuery::ParseQuery(IExpressionQuery* CallingQuery) {
    if (IsOpen()) return;
    FParentQuery = dynamic_cast<TDataQuery*>(CallingQuery);
    TExpressionParser& p = Parser();
    SetStatementLine(p.CurLine());
    SetStatementColumn(p.CurColumn());
    // The marks are set after the parenthesis is skipped, so the statement's text begins at SELECT
    // and not at the parenthesis. Only SELECT is accepted in this form.
    if (p.SkipToken('(')) {
        p.MarkStatement();
        p.MarkExpression();
        SetUsingParentheses(true);
        p.ErrorIfNotSymbol("SELECT");
        SetQueryType(estSelect);
    } else {
        p.MarkStatement();
        p.MarkExpression();
        bool unique = false;
        bool noCase = false;
        // Both flags start as false and are stored for every type read here, so only CREATE UNIQUE
        // or CREATE NOCASE turns one on.
        SetQueryType(ReadStatementKeywords(p, unique, noCase));
        SetUniqueIndex(unique);
        SetNoCaseIndex(noCase);
    }
    // A sub-select or set operand inside this statement marks its own start.
    const size_t statementMark = p.StatementMark();
    // Steps past the last leading keyword, so each grammar starts at the first token after it. The
    // error context is set before the grammar runs, so that errors raised there can carry it.
    p.NextToken();
    SetErrorContext();
    switch (QueryType()) {
    case estSelect:
        ParseSelect();
        break;
    case estInsert:
        ParseInsert();
        break;
    case estUpdate:
        ParseUpdate();
        break;
    case estDelete:
        ParseDelete();
        break;
    case estCreateTable:
        ParseCreateTable();
        break;
    case estAlterTable:
        ParseAlterTable();
        break;
    case estCreateIndex:
        ParseCreateIndex();
        break;
    case estDropIndex:
        ParseDropIndex();
        break;
    case estStartTransaction:
        ParseStartTransaction();
        break;
    case estRollback:
        ParseRollback();
        break;
    case estCommit:
        ParseCommit();
        break;
    default: // EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, DROP and RENAME TABLE
        ParseTableStatement();
        break;
    }
    // Without putting the mark back, the text taken next could begin at a nested SELECT instead of
    // at this statement's first keyword.
    p.SetStatementMark(statementMark);
    FStatementText = p.StatementAsString();
}

// Builds the context from the text marked by MarkExpression, in upper case: a marked "create
// table" becomes "CREATE TABLE SQL statement". Parser and verifier each hold their own copy, so
// both must be set.
void TDataQuery::SetErrorContext() {
    std::string context = Parser().ExpressionAsString();
    for (char& c : context)
        c = AsciiUpperChar(c);
    context += " SQL statement";
    Parser().ErrorContext = context;
    Verifier().ErrorContext = context;
}

// Accepts one semicolon or the end of the text. What follows a skipped semicolon is not looked at
// here.
void TDataQuery::ParseEndOfStatement() {
    TExpressionParser& p = Parser();
    if (p.SkipToken(';') || p.CheckToken(tkEndOfText)) return;
    p.ExpectedExpressionError("end of statement", false);
}

// Joins a name with a path from its separate tokens: Memory, the backslash and Temp give
// "Memory\Temp", the form SetTableName takes. At most one backslash is read; a second one stays
// the current token for the caller.
std::string TDataQuery::ParseTableName() {
    TExpressionParser& p = Parser();
    if (!p.TokenIsSymbol()) p.ExpectedExpressionError("table name", false);
    std::string name = p.TokenAsString();
    p.NextToken();
    if (p.SkipToken('\\')) {
        if (!p.TokenIsSymbol()) p.ExpectedExpressionError("table name", false);
        name += '\\';
        name += p.TokenAsString();
        p.NextToken();
    }
    return name;
}

} // namespace velqor
