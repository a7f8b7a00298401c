// DROP INDEX and the statements on a whole table: EMPTY, OPTIMIZE, EXPORT,
// IMPORT, VERIFY, REPAIR, UPGRADE, DROP and RENAME TABLE.

#include <cstring>

#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace velqor {

// DROP INDEX [IF EXISTS] table[.index]
void TDataQuery::ParseDropIndex() {
    TExpressionParser& p = Parser();
    SetOnlyIfExists(ParseIfExists(false));
    SetResultTableName(ParseTableName());
    if (p.SkipToken('.')) {
        if (!p.TokenIsSymbol()) p.ExpectedExpressionError("index name", false);
        SetResultIndexName(p.TokenAsString());
        p.NextToken();
    }
    ParseEndOfStatement();
}

// verb TABLE [IF EXISTS] table, and what the verb takes after it.
void TDataQuery::ParseTableStatement() {
    TExpressionParser& p = Parser();
    SetOnlyIfExists(ParseIfExists(false));
    SetResultTableName(ParseTableName());
    switch (QueryType()) {
    case estOptimizeTable:
        SetResultIndexName({});
        if (p.CheckTokenSymbol("ON")) {
            p.NextToken();
            if (!p.TokenIsSymbol()) p.ExpectedExpressionError("index name", false);
            SetResultIndexName(p.TokenAsString());
            p.NextToken();
        }
        if (p.CheckTokenSymbol("NOBACKUP")) {
            SetNoBackups(true);
            p.NextToken();
        }
        break;
    case estExportTable:
    case estImportTable:
        if (p.CheckTokenSymbol("EXCLUSIVE")) {
            SetResultExclusive(true);
            p.NextToken();
        }
        p.ErrorIfNotSymbol(QueryType() == estExportTable ? "TO" : "FROM");
        p.NextToken();
        // A path is written in double quotes or brackets.
        if (!p.TokenIsSymbol()) p.ExpectedExpressionError("file name", false);
        SetResultFile(p.TokenAsString());
        p.NextToken();
        ParseExportImportOptions();
        break;
    case estRepairTable:
        if (p.CheckTokenSymbol("FORCEINDEXREBUILD")) {
            SetForceIndexRebuild(true);
            p.NextToken();
        }
        break;
    case estRenameTable:
        p.ErrorIfNotSymbol("TO");
        p.NextToken();
        SetNewResultTableName(ParseTableName());
        break;
    default: // EMPTY, VERIFY, UPGRADE, DROP TABLE
        break;
    }
    ParseEndOfStatement();
}

// [DELIMITER 'c'] [WITH HEADERS] [COLUMNS (name, ...)] [DATE 'format']
// [TIME 'format'] [DECIMAL 'c']
void TDataQuery::ParseExportImportOptions() {
    TExpressionParser& p = Parser();
    SetDelimiter(',');
    if (p.CheckTokenSymbol("DELIMITER")) {
        p.NextToken();
        SetDelimiter(ParseCharacterConstant("delimiter character"));
    }
    if (p.CheckTokenSymbol("WITH")) {
        p.NextToken();
        p.ErrorIfNotSymbol("HEADERS");
        p.NextToken();
        SetHeaders(true);
    }
    if (p.CheckTokenSymbol("COLUMNS")) {
        p.NextToken();
        p.ErrorIfNotSkipToken('(');
        std::vector<std::string> columns;
        do {
            if (!p.TokenIsSymbol()) p.ExpectedExpressionError("column name", false);
            columns.push_back(p.TokenAsString());
            p.NextToken();
        } while (p.SkipToken(','));
        p.ErrorIfNotSkipToken(')');
        SetFields(columns);
    }
    if (p.CheckTokenSymbol("DATE")) {
        p.NextToken();
        if (!p.TokenIsString()) p.ExpectedExpressionError("date format string", false);
        SetDateFormat(p.TokenAsString());
        p.NextToken();
    }
    if (p.CheckTokenSymbol("TIME")) {
        p.NextToken();
        if (!p.TokenIsString()) p.ExpectedExpressionError("time format string", false);
        SetTimeFormat(p.TokenAsString());
        p.NextToken();
    }
    if (p.CheckTokenSymbol("DECIMAL")) {
        p.NextToken();
        SetDecSeparator(ParseCharacterConstant("decimal separator character"));
    }
}

// The first character of a plain text constant, which must have one: an
// empty delimiter or separator would split nothing.
char TDataQuery::ParseCharacterConstant(const char* What) {
    TExpressionParser& p = Parser();
    TExpTokenPtr value(p.ParseExpression8({}));
    Verifier().CheckConstantTokenType(value.get());
    Verifier().CheckStringTypes(value.get(), false);
    const auto* text = reinterpret_cast<const char*>(value->Value());
    if (value->IsNull || text[0] == '\0') Verifier().ExpectedExpressionError(value.get(), What);
    return text[0];
}

} // namespace velqor
