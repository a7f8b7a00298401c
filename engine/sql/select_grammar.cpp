// The SELECT statement: select list, INTO, FROM with joins, WHERE, GROUP BY,
// HAVING, ORDER BY, the options and the set operations. The grammar only
// records what the text says; names are resolved and types checked when
// the query is prepared.

#include <cstring>

#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/support/number_text.h"

namespace velqor {

namespace {

// What the expression parser accepts in each place of the grammar.
const TParseOptions kSelectItemOptions{pmAllowAggregates, pmAllowAllFields, pmAllowExtPredicates,
                                       pmAllowTableQualifier};
const TParseOptions kNameOptions{pmAllowTableQualifier}; // AS names, GROUP BY and ORDER BY items
// Of these option sets only this one admits sub-selects. Aggregates are left out here and admitted
// for HAVING, which in turn takes no parameters.
const TParseOptions kWhereOptions{pmAllowExtPredicates, pmAllowParameters, pmAllowSubSelects,
                                  pmAllowTableQualifier};
const TParseOptions kJoinOptions{pmAllowExtPredicates, pmAllowParameters, pmAllowTableQualifier};
const TParseOptions kHavingOptions{pmAllowAggregates, pmAllowExtPredicates, pmAllowTableQualifier};

// Words that end a table entry rather than name its alias, by where the
// entry stands.
constexpr const char* kNotASelectAlias[] = {
    "EXCLUSIVE", "LEFT",           "RIGHT",  "INNER",     "JOIN",   "WHERE",
    "ORDER",     "GROUP",          "HAVING", "TOP",       "RANGE",  "ENCRYPTED",
    "LOCALE",    "NOJOINOPTIMIZE", "UNION",  "INTERSECT", "EXCEPT", "JOINOPTIMIZECOSTS",
};
// A joined table must be followed by its ON condition, so clause words such as LEFT or WHERE are
// not held back here and may serve as its alias.
constexpr const char* kNotAJoinedAlias[] = {"EXCLUSIVE", "ON"};
constexpr const char* kNotAChangeAlias[] = {
    "EXCLUSIVE", "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "COMMIT", "NOJOINOPTIMIZE", "JOINOPTIMIZECOSTS",
};
constexpr const char* kNotAnInsertAlias[] = {"EXCLUSIVE", "VALUES", "SELECT"};
constexpr const char* kNotAnUpdateAlias[] = {"EXCLUSIVE", "SET"};

// The array bound is deduced from the argument, so a word can be added to one of the lists above
// without a count to keep in step.
template <size_t N> bool IsAnyOf(const TExpressionParser& p, const char* const (&Words)[N]) {
    for (const char* word : Words)
        if (p.CheckTokenSymbol(word)) return true;
    return false;
}

// Words that can begin a join. FULL is deliberately absent: ParseSourceTable and ParseJoinClauses
// reject it themselves.
bool IsJoinKeyword(const TExpressionParser& p) {
    return p.CheckTokenSymbol("JOIN") || p.CheckTokenSymbol("INNER") || p.CheckTokenSymbol("LEFT") ||
           p.CheckTokenSymbol("RIGHT");
}

bool IsAggregateNode(const TExpToken* t) {
    return t != nullptr && t->TokenType == etFUNC && IsAggregateOperator(t->TokenOperator);
}

// An aggregate anywhere in the tree, comparisons and CASE included.
bool HasAggregateBelow(const TExpToken* t) {
    // A missing node holds no aggregate, so callers may pass an argument that was not given.
    if (t == nullptr) return false;
    if (IsAggregateNode(t)) return true;
    if (HasAggregateBelow(t->LeftExpToken) || HasAggregateBelow(t->RightExpToken)) return true;
    for (const TExpToken* a : t->ArgumentExpTokens)
        if (HasAggregateBelow(a)) return true;
    return false;
}

// Callers pass the operator of an aggregate node. One without a case of its own falls through to
// rcList, so a new aggregate needs its case here or it would be calculated as a list.
TResultCalculation CalculationOf(TExpOperator op) {
    switch (op) {
    case eoSUM:
        return rcSum;
    case eoRUNSUM:
        return rcRunSum;
    case eoCOUNT:
        return rcCount;
    case eoMIN:
        return rcMin;
    case eoMAX:
        return rcMax;
    case eoAVG:
        return rcAvg;
    case eoSTDDEV:
        return rcStdDev;
    default:
        return rcList;
    }
}

} // namespace

// Starts at the token after SELECT and reads the clauses in their fixed order, each one optional
// up to HAVING except the select list and FROM. The same method serves the first query, the
// operands of set operations and sub-selects; MergeType() and SubSelectType() decide how far it
// reads, so both must be set before it runs.
void TDataQuery::ParseSelect() {
    TExpressionParser& p = Parser();
    // SELECT @@IDENTITY arrives as two separate '@' tokens and a word. It has no select list and
    // no FROM, so the branch must end the statement itself.
    if (p.SkipToken('@')) {
        p.ErrorIfNotSkipToken('@');
        p.ErrorIfNotSymbol("IDENTITY");
        p.NextToken();
        SetIdentityOnly(true);
        ParseEndOfStatement();
        return;
    }
    // ALL is the default and leaves no mark on the query.
    if (p.CheckTokenSymbol("ALL")) p.NextToken();
    if (p.CheckTokenSymbol("DISTINCT")) {
        SetDistinctResult(true);
        p.NextToken();
    }
    do
        ParseSelectItem();
    while (p.SkipToken(','));
    SetSelectAllColumns(FResultFields.size() == 1 && FResultFields.front()->FieldName() == "*");
    if (p.CheckTokenSymbol("INTO")) ParseIntoClause();
    p.ErrorIfNotSymbol("FROM");
    p.NextToken();
    ParseFromClause(TTableEntry::SelectFrom);
    if (p.CheckTokenSymbol("WHERE")) ParseWhereClause();
    if (p.CheckTokenSymbol("GROUP")) ParseGroupByClause();
    if (p.CheckTokenSymbol("HAVING")) ParseHavingClause();
    // A set operand leaves ordering, options and further operands to the
    // first query, where they apply to the combined result.
    const bool operand = MergeType() != mtNone;
    if (!operand) {
        ParseOrderByClause();
        ParseSelectOptions();
    }
    if (UsingParentheses()) p.ErrorIfNotSkipToken(')');
    if (operand) return;
    // An ORDER BY written in the first query ends it, and no set operator is looked for after it.
    // An automatic one does not count, since the ORDER BY after the last operand may still replace
    // it.
    if (!OrderedResult() || AutoOrderedResult()) ParseMergeQueries();
    // A sub-select stops where the enclosing expression or query goes on, so only the outermost
    // query may insist on the end of the text.
    if (SubSelectType() == stNone) ParseEndOfStatement();
}

// Reads one expression with its optional name, then sorts it into one of four kinds: a plain
// column, a single aggregate, an expression with aggregates inside it, or an expression without
// them. The aggregate test on the root has to come before the search below it, as sum(x) is
// calculated by the item itself while sum(x) + 1 needs a hidden field.
void TDataQuery::ParseSelectItem() {
    TExpressionParser& p = Parser();
    auto item = std::make_unique<TResultField>(*this);
    p.MarkExpression();
    item->SetExpressionTokens(p.ParseExpression1(kSelectItemOptions));
    const bool named = p.CheckTokenSymbol("AS");
    if (named) p.NextToken();
    // The word AS may be left out, so a bare word after the expression is its name. INTO and FROM
    // are excepted, or "select a from t" would name the column FROM.
    if (named || (p.TokenIsSymbol() && !p.CheckTokenSymbol("INTO") && !p.CheckTokenSymbol("FROM"))) {
        TExpToken* name = p.ParseExpression8(kNameOptions);
        item->SetResultExpressionTokens(name);
        Verifier().CheckFieldTokenType(name);
        item->SetResultExpressionLiteral(name->TokenLiteral);
        item->SetResultName(name->FieldName);
        // Has to be settled before SetAggregateCalculation runs below, which clears the result
        // name of an item whose name is still automatic.
        item->SetAutoResultName(false);
    }
    item->SetExpressionLiteral(p.ExpressionAsString());
    TExpToken* tree = item->ExpressionTokens();
    if (tree->TokenType == etFIELD) {
        item->SetIsExpression(false);
        item->SetAliasName(tree->SourceAlias);
        item->SetFieldName(tree->FieldName);
    } else if (IsAggregateNode(tree)) {
        SetAggregateCalculation(*item, tree);
    } else if (ContainsAggregateFunction(tree)) {
        // In sum(x) / count(*) both aggregates become hidden result fields, and the item remains
        // an ordinary expression over their results.
        ExtractAggregates(tree);
        item->SetIsExpression(true);
        item->SetIsAggregateExpression(true);
        SetHasExpressions(true);
        SetHasAggregateCalcs(true);
    } else {
        item->SetIsExpression(true);
        SetHasExpressions(true);
    }
    FResultFields.push_back(std::move(item));
}

// Records what Function calculates and where its input comes from, and raises the query's flags
// for that kind of calculation. Used for an item that is one aggregate and for the hidden fields
// ExtractAggregates makes, so both are set up alike.
void TDataQuery::SetAggregateCalculation(TResultField& Item, TExpToken* Function) {
    TExpToken* argument = Function->GetArgumentExpToken(0);
    // Rejects sum(avg(x)), and also sum(1 + avg(x)), as the whole argument tree is searched.
    if (HasAggregateBelow(argument))
        Verifier().GeneralError(Function, "Invalid nesting of aggregate functions");
    const TResultCalculation calculation = CalculationOf(Function->TokenOperator);
    Item.SetCalculationType(calculation);
    SetHasAggregateCalcs(true);
    if (calculation == rcRunSum) SetHasRunSums(true);
    if (calculation == rcAvg) SetHasAvgs(true);
    if (calculation == rcStdDev) SetHasStdDevs(true);
    if (calculation == rcList) {
        // The separator is taken now, so it must be a constant text.
        const TExpToken* separator = Function->GetArgumentExpToken(1);
        // No separator given means a comma, while an explicit NULL means an empty text: list(s)
        // over ab and cd yields "ab,cd" and list(s, NULL) yields "abcd".
        if (separator == nullptr) {
            Item.SetListSeparator(",");
        } else {
            Verifier().CheckConstantTokenType(separator);
            Verifier().CheckStringTypes(separator, false);
            // The value is read as a zero-terminated text, which holds only because the string
            // check above has passed.
            Item.SetListSeparator(separator->IsNull
                                      ? std::string()
                                      : std::string(reinterpret_cast<const char*>(separator->Value())));
        }
    }
    // A bare column is read straight from its table, so sum(x) is no expression to evaluate; sum(x
    // * 2) takes the other branch. For count(*) the argument is a field named "*".
    if (argument != nullptr && argument->TokenType == etFIELD) {
        Item.SetIsExpression(false);
        Item.SetAliasName(argument->SourceAlias);
        Item.SetFieldName(argument->FieldName);
        Item.SetCountAll(calculation == rcCount && argument->FieldName == "*");
        // Preparation names the column; a name given with AS stays.
        if (Item.AutoResultName()) Item.SetResultName({});
    } else {
        Item.SetIsExpression(true);
        SetHasExpressions(true);
    }
}

// Walks an expression and gives each outermost aggregate a hidden result field of its own. The
// walk does not go below an aggregate, which is why the columns in its argument pass while one
// outside is an error: sum(x) + y fails on y. Equal aggregates are not shared, so sum(x) + sum(x)
// makes two fields.
void TDataQuery::ExtractAggregates(TExpToken* Node) {
    if (Node == nullptr) return;
    if (IsAggregateNode(Node)) {
        auto hidden = std::make_unique<TResultField>(*this);
        hidden->SetIsHidden(true);
        // The hidden field works on a copy because Node itself stays in the visible expression,
        // where it stands for the calculated value.
        hidden->SetExpressionTokens(CloneExpression(Node));
        hidden->SetExpressionLiteral(ExpressionToText(Node));
        SetAggregateCalculation(*hidden, hidden->ExpressionTokens());
        // Taken before the move below empties the pointer. The field itself does not move when the
        // list grows, so the link holds for as long as the list keeps the field.
        Node->DataSource = hidden.get();
        FHiddenResultFields.push_back(std::move(hidden));
        return;
    }
    // Every column must sit inside an aggregate, wherever the expression
    // holds it.
    if (Node->TokenType == etFIELD)
        Verifier().GeneralError(Node, "Invalid use of non-aggregated column in expression");
    ExtractAggregates(Node->LeftExpToken);
    ExtractAggregates(Node->RightExpToken);
    for (TExpToken* argument : Node->ArgumentExpTokens)
        ExtractAggregates(argument);
}

void TDataQuery::ParseIntoClause() {
    TExpressionParser& p = Parser();
    // Only the statement's own result can go to a table.
    if (ParentQuery() != nullptr) p.InvalidExpressionError(false);
    p.NextToken();
    // Rows that go to a named table have to be stored, so a live view of the source is ruled out.
    SetWantLiveResult(false);
    SetResultTableName(ParseTableName());
}

// Tells whether the current word is an alias written without AS. The answer depends on the kind of
// entry: SET ends the target of an UPDATE but can be an alias in the FROM of a SELECT.
bool TDataQuery::TokenIsAlias(TTableEntry Entry) const {
    const TExpressionParser& p = Parser();
    if (!p.TokenIsSymbol()) return false;
    switch (Entry) {
    case TTableEntry::SelectFrom:
        // The commit clause follows the SELECT of an INSERT.
        return !IsAnyOf(p, kNotASelectAlias) && !(InsideInsertSelect() && p.CheckTokenSymbol("COMMIT"));
    case TTableEntry::Joined:
        return !IsAnyOf(p, kNotAJoinedAlias);
    case TTableEntry::ChangeFrom:
    case TTableEntry::UpdateFrom:
        return !IsAnyOf(p, kNotAChangeAlias);
    case TTableEntry::InsertTarget:
        return !IsAnyOf(p, kNotAnInsertAlias);
    case TTableEntry::UpdateTarget:
        return !IsAnyOf(p, kNotAnUpdateAlias);
    }
    return false;
}

// Reads table entries separated by commas, each with the joins that follow it. OutputOrder numbers
// the tables in text order across both forms: "a join b on ..., c" gives 1, 2 and 3.
void TDataQuery::ParseFromClause(TTableEntry Entry) {
    TExpressionParser& p = Parser();
    // An UPDATE's target already stands first.
    auto outputOrder = static_cast<uint16_t>(FSourceTables.size() + 1);
    // Parentheses opened before a table are closed in ParseJoinClauses, behind an ON condition, so
    // the count is shared with it by reference.
    int openParentheses = 0;
    bool first = true;
    for (;;) {
        while (p.SkipToken('('))
            ++openParentheses;
        // The first table in the FROM of an UPDATE is the target named once more. It is already in
        // the list, so it takes no new number, and the next table gets 2.
        if (first && Entry == TTableEntry::UpdateFrom)
            ParseUpdateTargetAgain();
        else
            ParseSourceTable(outputOrder++, Entry);
        first = false;
        if (IsJoinKeyword(p)) ParseJoinClauses(openParentheses, outputOrder);
        if (!p.SkipToken(',')) break;
        // A comma joins tables just as JOIN does, only without a condition of its own.
        SetJoinedResult(true);
    }
}

// Adds one table to the query and returns it. The list owns the table, and the reference stays
// good while further tables are added, which the join expressions rely on.
TSourceTable& TDataQuery::ParseSourceTable(uint16_t OutputOrder, TTableEntry Entry) {
    TExpressionParser& p = Parser();
    auto table = std::make_unique<TSourceTable>(*this);
    table->SetOutputOrder(OutputOrder);
    // Line and column are noted before ParseTableName moves on, so they point at the start of the
    // table's name.
    table->SetLine(p.CurLine());
    table->SetColumn(p.CurColumn());
    table->SetTableName(ParseTableName());
    if (p.CheckTokenSymbol("AS")) {
        p.NextToken();
        // After AS the keyword lists are not consulted, so a word such as LEFT can be an alias
        // here.
        if (!p.TokenIsSymbol()) p.ExpectedExpressionError("table correlation name", false);
        table->SetAliasName(p.TokenAsString());
        p.NextToken();
    } else if (TokenIsAlias(Entry)) {
        // FULL [OUTER] JOIN does not exist; FULL before it is no alias.
        const bool full = p.CheckTokenSymbol("FULL");
        // Whether FULL is an alias shows only in the word after it. Its text and place are kept
        // before moving on, so the error names FULL and not the word that follows.
        const std::string literal = p.TokenLiteralString();
        const int32_t line = p.CurLine();
        const int32_t column = p.CurColumn();
        table->SetAliasName(p.TokenAsString());
        p.NextToken();
        if (full && (p.CheckTokenSymbol("JOIN") || p.CheckTokenSymbol("OUTER")))
            p.RaiseExpressionError("Invalid expression " + literal + " found in " + p.ErrorContext, line,
                                   column);
    }
    if (p.CheckTokenSymbol("EXCLUSIVE")) {
        table->SetExclusive(true);
        p.NextToken();
    }
    FSourceTables.push_back(std::move(table));
    CheckDuplicateAlias(*FSourceTables.back());
    return *FSourceTables.back();
}

// Entered on a join keyword and reads joins for as long as another follows. Each adds its table
// and a join expression pointing to it. Both counters belong to ParseFromClause and carry on there
// afterwards.
void TDataQuery::ParseJoinClauses(int& OpenParentheses, uint16_t& OutputOrder) {
    TExpressionParser& p = Parser();
    do {
        TJoinType type = jtInner;
        if (p.CheckTokenSymbol("INNER")) {
            p.NextToken();
            p.ErrorIfNotSymbol("JOIN");
        } else if (p.CheckTokenSymbol("LEFT") || p.CheckTokenSymbol("RIGHT")) {
            type = p.CheckTokenSymbol("LEFT") ? jtLeftOuter : jtRightOuter;
            p.NextToken();
            if (p.CheckTokenSymbol("OUTER")) p.NextToken();
            p.ErrorIfNotSymbol("JOIN");
        }
        // Each form above leaves JOIN as the current word, so one step passes it for all of them;
        // a bare JOIN stays an inner join.
        p.NextToken();
        SetJoinedResult(true);
        TSourceTable& target = ParseSourceTable(OutputOrder++, TTableEntry::Joined);
        p.ErrorIfNotSymbol("ON");
        p.NextToken();
        TExpToken* condition = p.ParseExpression1(kJoinOptions);
        FJoinExpressions.push_back(std::make_unique<TJoinExpression>(*this, type, condition, &target));
        // Takes no more closing parentheses than were opened in this FROM. One that closes an
        // enclosing sub-select is left for that query.
        while (OpenParentheses > 0 && p.SkipToken(')'))
            --OpenParentheses;
    } while (IsJoinKeyword(p));
    // FULL does not count as a join keyword, so the loop has ended on it; this reports it as an
    // error in its own place.
    if (p.CheckTokenSymbol("FULL")) p.InvalidExpressionError(false);
    if (OpenParentheses > 0) p.ErrorIfNotToken(')');
}

void TDataQuery::ParseWhereClause() {
    TExpressionParser& p = Parser();
    p.NextToken();
    SetHasWhereExpression(true);
    SetWhereExpressionTokens(p.ParseExpression1(kWhereOptions));
}

void TDataQuery::ParseGroupByClause() {
    TExpressionParser& p = Parser();
    p.NextToken();
    p.ErrorIfNotSymbol("BY");
    p.NextToken();
    SetGroupedResult(true);
    do {
        auto item = std::make_unique<TGroupByField>(*this);
        ParseColumnItem(*item);
        item->SetExpressionLiteral(p.ExpressionAsString());
        FGroupByFields.push_back(std::move(item));
    } while (p.SkipToken(','));
}

// HAVING is read whether or not a GROUP BY came before it, since ParseSelect tests for the two
// words separately.
void TDataQuery::ParseHavingClause() {
    TExpressionParser& p = Parser();
    p.NextToken();
    SetHasHavingExpression(true);
    SetHavingResult(true);
    SetHavingExpressionTokens(p.ParseExpression1(kHavingOptions));
}

// Can run twice for one query: from ParseSelect, and again from ParseMergeQueries after the last
// operand.
void TDataQuery::ParseOrderByClause() {
    TExpressionParser& p = Parser();
    if (!p.CheckTokenSymbol("ORDER")) {
        // The test for an existing order keeps a second run from adding another automatic item to
        // the one the first run left.
        if (SubSelectType() == stSubSelect && !OrderedResult()) AddAutoOrderBy();
        return;
    }
    // The automatic order came from the first run; an ORDER BY after the last operand replaces it
    // and is not appended to it.
    if (AutoOrderedResult()) {
        FOrderByFields.clear();
        SetAutoOrderedResult(false);
    }
    SetOrderByLine(p.CurLine());
    SetOrderByColumn(p.CurColumn());
    p.NextToken();
    p.ErrorIfNotSymbol("BY");
    p.NextToken();
    SetOrderedResult(true);
    do {
        auto item = std::make_unique<TOrderByField>(*this);
        ParseColumnItem(*item);
        if (p.CheckTokenSymbol("ASC") || p.CheckTokenSymbol("ASCENDING")) {
            p.NextToken();
        } else if (p.CheckTokenSymbol("DESC") || p.CheckTokenSymbol("DESCENDING")) {
            item->SetDescending(true);
            p.NextToken();
        }
        item->SetExpressionLiteral(p.ExpressionAsString());
        FOrderByFields.push_back(std::move(item));
    } while (p.SkipToken(','));
    // Read once after the whole list, so NOCASE applies to all the items and not to the last one
    // alone.
    if (p.CheckTokenSymbol("NOCASE")) {
        SetOrderByCaseInsensitive(true);
        p.NextToken();
    }
}

// A sub-select without ORDER BY is ordered by its first column.
void TDataQuery::AddAutoOrderBy() {
    SetOrderedResult(true);
    SetAutoOrderedResult(true);
    // Builds by hand what parsing ORDER BY 1 would leave behind: a four-byte integer constant, its
    // text and the column position.
    auto one = std::make_unique<TExpToken>();
    one->TokenType = etCONST;
    one->TokenLiteral.assign(1, '1'); // not = "1": GCC 12 warns falsely (-Wrestrict) on that in release
    one->DataType = dtInteger;
    one->SetDataSize(4);
    const int32_t value = 1;
    std::memcpy(one->Value(), &value, sizeof value);
    one->SourceObject = this;
    auto item = std::make_unique<TOrderByField>(*this);
    item->SetExpressionLiteral("1");
    item->SetExpressionTokens(one.release());
    item->SetFieldNum(1);
    FOrderByFields.push_back(std::move(item));
}

// Reads one GROUP BY or ORDER BY item, which is a column name or a position in the select list
// counted from 1. A name fills the field and alias names, a constant fills the field number, and
// anything else is an error.
void TDataQuery::ParseColumnItem(TColumnItem& Item) {
    TExpressionParser& p = Parser();
    p.MarkExpression();
    Item.SetExpressionTokens(p.ParseExpression8(kNameOptions));
    const TExpToken* node = Item.ExpressionTokens();
    if (node->TokenType != etFIELD && node->TokenType != etCONST)
        Verifier().ExpectedExpressionError(node, "column name or constant value");
    if (node->TokenType == etFIELD) {
        Item.SetFieldName(node->FieldName);
        Item.SetAliasName(node->SourceAlias);
        return;
    }
    Verifier().CheckIntegerTypes(node, false);
    // Stays 0 for a constant of a type not handled below, and the range check then rejects it.
    int64_t position = 0;
    if (node->DataType == dtLargeInt) {
        std::memcpy(&position, node->Value(), 8);
    } else if (node->DataType == dtInteger) {
        int32_t value = 0;
        std::memcpy(&value, node->Value(), 4);
        position = value;
    }
    // A position beyond any select list must not wrap to a small one.
    if (position < 1 || position > UINT16_MAX)
        Verifier().GeneralError(node, "Invalid select list position " + node->TokenLiteral);
    // The check above makes this narrowing exact; without it 65537 would turn into position 1.
    Item.SetFieldNum(static_cast<uint16_t>(position));
}

// The options are optional but read in this order only, so TOP after LOCALE is not taken. After a
// set operation this runs a second time on the first query, and a TOP found then overwrites an
// earlier one.
void TDataQuery::ParseSelectOptions() {
    TExpressionParser& p = Parser();
    if (p.CheckTokenSymbol("TOP")) {
        p.NextToken();
        int32_t rows = 0;
        if (!p.CheckToken(tkInteger) || !TryTextToInt(p.TokenAsString(), rows))
            p.ExpectedExpressionError("Integer", false);
        SetTopRows(rows);
        p.NextToken();
    }
    ParseLocaleOption();
    ParseEncryptedOption();
    ParseJoinOptimizeOptions();
}

// LOCALE CODE id or LOCALE name; CREATE and ALTER TABLE take it too.
void TDataQuery::ParseLocaleOption() {
    TExpressionParser& p = Parser();
    if (!p.CheckTokenSymbol("LOCALE")) return;
    p.NextToken();
    const TDataLocaleList& locales = DataDirectory().DataEngine().LocaleList();
    // Tested before the locale names, so CODE introduces a number and is not looked up as a name.
    if (p.CheckTokenSymbol("CODE")) {
        p.NextToken();
        int32_t code = 0;
        if (!p.CheckToken(tkInteger) || !TryTextToInt(p.TokenAsString(), code) ||
            !TDataLocaleList::IsValidLocale(code))
            p.ExpectedExpressionError("locale code", false);
        SetLocaleID(code);
    } else {
        if (!p.TokenIsSymbol() || !locales.IsValidLocaleConstant(p.TokenAsString()))
            p.ExpectedExpressionError("locale constant", false);
        SetLocaleID(locales.ConvertLocaleConstantToID(p.TokenAsString()));
    }
    SetLocaleIDSet(true);
    p.NextToken();
}

// ENCRYPTED WITH 'password'; an empty password leaves the table plain.
void TDataQuery::ParseEncryptedOption() {
    TExpressionParser& p = Parser();
    if (!p.CheckTokenSymbol("ENCRYPTED")) return;
    p.NextToken();
    p.ErrorIfNotSymbol("WITH");
    p.NextToken();
    if (!p.TokenIsString()) p.ExpectedExpressionError("String", false);
    SetEncryptionPassword(p.TokenAsString());
    SetEncrypted(!EncryptionPassword().empty());
    // Set even when the password is empty, so a clause that asks for no encryption can be told
    // from no clause.
    SetEncryptedSet(true);
    p.NextToken();
}

void TDataQuery::ParseJoinOptimizeOptions() {
    TExpressionParser& p = Parser();
    if (p.CheckTokenSymbol("NOJOINOPTIMIZE")) {
        SetNoJoinOptimizations(true);
        p.NextToken();
    }
    if (p.CheckTokenSymbol("JOINOPTIMIZECOSTS")) {
        SetJoinOptimizeCosts(true);
        p.NextToken();
    }
}

// Collects the operands in text order into one flat list on the first query. An operand returns
// from ParseSelect without looking for further operators, so in "a union b except c" this loop
// reads both, and gives neither operator precedence.
void TDataQuery::ParseMergeQueries() {
    TExpressionParser& p = Parser();
    bool merged = false;
    for (;;) {
        TMergeType type;
        if (p.CheckTokenSymbol("UNION"))
            type = mtUnion;
        else if (p.CheckTokenSymbol("INTERSECT"))
            type = mtIntersect;
        else if (p.CheckTokenSymbol("EXCEPT"))
            type = mtExcept;
        else
            break;
        p.NextToken();
        if (p.CheckTokenSymbol("ALL")) {
            // Depends on the enumeration keeping each ALL form directly behind its plain form.
            type = static_cast<TMergeType>(type + 1); // mtUnionAll, mtIntersectAll, mtExceptAll
            p.NextToken();
        } else if (p.CheckTokenSymbol("DISTINCT")) {
            p.NextToken();
        }
        auto operand = std::make_unique<TDataQuery>(FQueryStatement);
        operand->SetWantLiveResult(true);
        // Has to be set before the operand is parsed: ParseSelect reads it to leave ORDER BY, the
        // options and further operators alone.
        operand->SetMergeType(type);
        // The pointer is empty after the move below, so the operand is reached through this
        // reference, which stays good as the object does not move.
        TDataQuery& parsed = *operand;
        AddMergeQuery(std::move(operand));
        ParseInnerQuery(parsed);
        merged = true;
    }
    // What follows the last operand orders and limits the combined result.
    if (merged) {
        // Without an operand ParseSelect has already read these clauses, so they are tried again
        // only after a set operation.
        ParseOrderByClause();
        ParseSelectOptions();
    }
}

// Parses Query from the current token with the parser this query is using. Query becomes the
// parser's object context for that time, with this query as its parent.
void TDataQuery::ParseInnerQuery(TDataQuery& Query) {
    TExpressionParser& p = Parser();
    IExpressionObject* const context = p.ObjectContext;
    p.ObjectContext = &Query;
    // The parser outlives a failed parse, so its context is put back before the error goes on;
    // otherwise it would still point at the inner query.
    try {
        Query.ParseQuery(this);
    } catch (...) {
        p.ObjectContext = context;
        throw;
    }
    p.ObjectContext = context;
}

} // namespace velqor
