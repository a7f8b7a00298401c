// INSERT, UPDATE and DELETE with the commit clause they share, and the
// transaction statements START TRANSACTION, COMMIT and ROLLBACK. As for
// SELECT, only what the text says is recorded; the target columns are
// resolved when the statement is prepared.

#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/support/number_text.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

// A target column may be qualified, as in x.b, but may hold no parameter and no extended
// predicate.
const TParseOptions kTargetOptions{pmAllowTableQualifier};
// VALUES gets no table qualifier option, while a SET value does, since it can read the row being
// changed, as in x.a + 1.
const TParseOptions kInsertValueOptions{pmAllowExtPredicates, pmAllowParameters};
const TParseOptions kSetValueOptions{pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier};

} // namespace

// Climbs from this query towards its parents, passing only through set operands. In "insert into t
// select a from u union select a from v", the query over v has a merge type, so its parent is
// looked at next and answers true. A query that is neither stops the climb with false, so a
// subquery in that SELECT's WHERE does not count.
bool TDataQuery::InsideInsertSelect() const {
    for (const TDataQuery* q = this; q != nullptr; q = q->ParentQuery()) {
        if (q->SubSelectType() == stInsertSelect) return true;
        if (q->MergeType() == mtNone) return false;
    }
    return false;
}

// Both bounds are inclusive. The token is consumed only after it passes, so an error points at the
// number itself: with a maximum of INT32_MAX, 99999999999 is refused at its own column.
int64_t TDataQuery::ParseIntegerValue(int64_t Min, int64_t Max) {
    TExpressionParser& p = Parser();
    int64_t value = 0;
    if (!p.CheckToken(tkInteger) || !TryTextToInt64(p.TokenAsString(), value) || value < Min || value > Max)
        p.ExpectedExpressionError("Integer", false);
    p.NextToken();
    return value;
}

void TDataQuery::ParseInsert() {
    TExpressionParser& p = Parser();
    SetWantLiveResult(true);
    p.ErrorIfNotSymbol("INTO");
    p.NextToken();
    ParseSourceTable(1, TTableEntry::InsertTarget);
    // INSERT INTO t (SELECT ...) targets every column, as a SELECT without
    // parentheses does.
    bool columnList = false;
    bool parenthesisedSelect = false;
    // After "(" only the next word tells a parenthesised SELECT from a column list, so a column
    // named SELECT cannot open the list.
    if (p.SkipToken('(')) {
        parenthesisedSelect = p.CheckTokenSymbol("SELECT");
        columnList = !parenthesisedSelect;
        if (columnList) {
            do
                ParseUpdateField();
            while (p.SkipToken(','));
            p.ErrorIfNotSkipToken(')');
        }
    }
    if (!columnList) {
        // One "*" target: every column in table order.
        p.MarkSaveToken();
        // The token takes the position of the word that follows the table: column 15, that of
        // VALUES, in "insert into t values (1, 'a')". CheckUpdateFields recognises the single "*"
        // and replaces it with the visible columns, which inherit this position for their errors.
        TExpTokenPtr all(p.GetNewExpToken());
        all->TokenType = etFIELD;
        all->TokenLiteral = "*";
        all->FieldName = "*";
        auto field = std::make_unique<TUpdateField>(*this);
        field->SetFieldName("*");
        field->SetExpressionLiteral("*");
        field->SetExpressionTokens(all.release());
        FUpdateFields.push_back(std::move(field));
    }
    if (parenthesisedSelect) {
        // The closing parenthesis is not read here; the SELECT's own parse consumes it, because it
        // is told that parentheses are in use.
        ParseInsertSelect(true);
    } else if (p.CheckTokenSymbol("VALUES")) {
        p.NextToken();
        p.ErrorIfNotSkipToken('(');
        do
            ParseUpdateValue(kInsertValueOptions);
        while (p.SkipToken(','));
        p.ErrorIfNotSkipToken(')');
    } else if (p.CheckTokenSymbol("SELECT")) {
        ParseInsertSelect(false);
    } else {
        // A parenthesised SELECT after a column list also ends here: in "insert into t (a) (select
        // b from u)" the second "(" is neither word.
        p.ExpectedExpressionError("VALUES or SELECT", false);
    }
    ParseCommitClause();
    ParseEndOfStatement();
}

// The SELECT whose rows an INSERT adds; Parenthesised when its "(" has been
// read already.
void TDataQuery::ParseInsertSelect(bool Parenthesised) {
    auto select = std::make_unique<TDataQuery>(FQueryStatement);
    select->SetWantLiveResult(true);
    // Set before the text is parsed, so that InsideInsertSelect already answers true while the
    // SELECT and its set operands are being read.
    select->SetSubSelectType(stInsertSelect);
    select->SetUsingParentheses(Parenthesised);
    // The reference is taken before the move, which leaves the pointer empty; the query itself
    // stays where it is, now owned by this one.
    TDataQuery& parsed = *select;
    AddSubQuery(std::move(select));
    ParseInnerQuery(parsed);
}

void TDataQuery::ParseUpdate() {
    TExpressionParser& p = Parser();
    SetWantLiveResult(true);
    ParseSourceTable(1, TTableEntry::UpdateTarget);
    p.ErrorIfNotSymbol("SET");
    p.NextToken();
    // Each assignment adds one field and one value, so equal indexes in the two lists belong
    // together; VerifyUpdateValues relies on that pairing.
    do {
        ParseUpdateField();
        p.ErrorIfNotSkipToken('=');
        ParseUpdateValue(kSetValueOptions);
    } while (p.SkipToken(','));
    if (p.CheckTokenSymbol("FROM")) {
        p.NextToken();
        ParseFromClause(TTableEntry::UpdateFrom);
    }
    if (p.CheckTokenSymbol("WHERE")) ParseWhereClause();
    ParseCommitClause();
    ParseJoinOptimizeOptions();
    ParseEndOfStatement();
}

// Reads the target's second mention, in the FROM of an UPDATE, and checks it against the first
// instead of adding another source table. ParseUpdate must already have put the target at the
// front of the list.
void TDataQuery::ParseUpdateTargetAgain() {
    TExpressionParser& p = Parser();
    TSourceTable& target = *FSourceTables.front();
    // Kept before the name is read, since the parser has moved past it by the time a mismatch can
    // be reported.
    const int32_t line = p.CurLine();
    const int32_t column = p.CurColumn();
    p.MarkExpression();
    // Compared as a source table would name it: without path or extension.
    TSourceTable named(*this);
    named.SetTableName(ParseTableName());
    if (CompareTextCI(named.TableName(), target.TableName()) != 0)
        p.RaiseExpressionError("Expected UPDATE table name but instead found " + p.ExpressionAsString() +
                                   " in " + p.ErrorContext,
                               line, column);
    const bool as = p.CheckTokenSymbol("AS");
    if (as) {
        p.NextToken();
        if (!p.TokenIsSymbol()) p.ExpectedExpressionError("table correlation name", false);
    }
    // The alias may be left out, but one that is given must match the target's, ignoring case:
    // "update t x set a = 1 from t X" passes and "from t y" does not.
    if (as || TokenIsAlias(TTableEntry::UpdateFrom)) {
        if (CompareTextCI(p.TokenAsString(), target.AliasName()) != 0)
            p.ExpectedExpressionError("UPDATE table correlation name", false);
        p.NextToken();
    }
    if (p.CheckTokenSymbol("EXCLUSIVE")) {
        target.SetExclusive(true);
        p.NextToken();
    }
}

void TDataQuery::ParseDelete() {
    TExpressionParser& p = Parser();
    SetWantLiveResult(true);
    p.ErrorIfNotSymbol("FROM");
    p.NextToken();
    ParseFromClause(TTableEntry::ChangeFrom);
    if (p.CheckTokenSymbol("WHERE")) ParseWhereClause();
    ParseCommitClause();
    ParseJoinOptimizeOptions();
    ParseEndOfStatement();
}

// For x.b the alias becomes x, the field name b and the literal x.b. Whether the column exists is
// checked only at preparation.
void TDataQuery::ParseUpdateField() {
    TExpressionParser& p = Parser();
    p.MarkExpression();
    auto field = std::make_unique<TUpdateField>(*this);
    field->SetExpressionTokens(p.ParseExpression8(kTargetOptions));
    const TExpToken* column = field->ExpressionTokens();
    Verifier().CheckFieldTokenType(column);
    field->SetExpressionLiteral(p.ExpressionAsString());
    field->SetAliasName(column->SourceAlias);
    field->SetFieldName(column->FieldName);
    FUpdateFields.push_back(std::move(field));
}

void TDataQuery::ParseUpdateValue(TParseOptions Options) {
    TExpressionParser& p = Parser();
    p.MarkExpression();
    auto value = std::make_unique<TUpdateValue>(*this);
    value->SetExpressionTokens(p.ParseExpression1(Options));
    value->SetExpressionLiteral(p.ExpressionAsString());
    FUpdateValues.push_back(std::move(value));
}

// COMMIT [INTERVAL n] [FLUSH], at least one of the two.
void TDataQuery::ParseCommitClause() {
    TExpressionParser& p = Parser();
    if (!p.CheckTokenSymbol("COMMIT")) return;
    p.NextToken();
    const bool interval = p.CheckTokenSymbol("INTERVAL");
    if (interval) {
        p.NextToken();
        SetCommitInterval(static_cast<int32_t>(ParseIntegerValue(0, INT32_MAX)));
        // Zero is a valid interval, so the value alone could not tell COMMIT INTERVAL 0 from no
        // interval.
        SetCommitIntervalSet(true);
    }
    if (p.CheckTokenSymbol("FLUSH")) {
        SetCommitFlush(true);
        p.NextToken();
    } else if (!interval) {
        p.ExpectedExpressionError("INTERVAL and/or FLUSH", false);
    }
}

void TDataQuery::ParseStartTransaction() {
    TExpressionParser& p = Parser();
    if (p.CheckTokenSymbol("WITH")) {
        p.NextToken();
        std::vector<std::string> tables;
        do
            tables.push_back(ParseTableName());
        while (p.SkipToken(','));
        SetTransactionTables(tables);
    }
    ParseEndOfStatement();
}

void TDataQuery::ParseRollback() {
    TExpressionParser& p = Parser();
    if (p.CheckTokenSymbol("WORK")) p.NextToken();
    ParseEndOfStatement();
}

// Unlike the clause of a data change, a bare COMMIT is complete and INTERVAL is not accepted. WORK
// must come before FLUSH: "commit flush work" fails at the end-of-statement check.
void TDataQuery::ParseCommit() {
    TExpressionParser& p = Parser();
    if (p.CheckTokenSymbol("WORK")) p.NextToken();
    if (p.CheckTokenSymbol("FLUSH")) {
        SetCommitFlush(true);
        p.NextToken();
    }
    ParseEndOfStatement();
}

} // namespace velqor
