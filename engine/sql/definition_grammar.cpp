// CREATE TABLE, CREATE INDEX and ALTER TABLE: column definitions with their
// options and the index clauses. The grammar counts columns, indexes and
// key columns and refuses names longer than a stored name as it reads
// them, so that the definition arrays built from the items later never
// overflow and no two names become one by being cut.

#include <algorithm>

#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/index_header.h"

namespace velqor {

namespace {

// Words that end the column list of CREATE TABLE: the primary key
// constraint and the table options.
constexpr const char* kColumnListEnd[] = {
    "CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE", "TEXT", "DESCRIPTION", "BLOB", "LOCALE", "ENCRYPTED", "USER",
};
// Words that begin a primary key constraint.
constexpr const char* kPrimaryKeyStart[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"};
// Words after REDEFINE column [type] that begin what follows the change
// rather than name the column anew. PRIMARY and UNIQUE stand here so that
// they reach the column options, which refuse them in ALTER TABLE.
constexpr const char* kRedefineNameEnd[] = {
    "AT",      "DESCRIPTION", "NOT",       "NULLABLE", "DEFAULT", "MIN",      "MINIMUM", "MAX",
    "MAXIMUM", "CHARCASE",    "COMPRESS",  "TEXT",     "STOP",    "SPACE",    "INCLUDE", "INDEX",
    "BLOB",    "LOCALE",      "ENCRYPTED", "USER",     "LAST",    "NOBACKUP", "PRIMARY", "UNIQUE",
};

template <size_t N> bool IsAnyWord(const TExpressionParser& p, const char* const (&Words)[N]) {
    for (const char* word : Words)
        if (p.CheckTokenSymbol(word)) return true;
    return false;
}

// A keyword that stands for a value, as after CHARCASE or COMPRESS.
struct TKeywordValue {
    const char* Keyword;
    uint8_t Value;
};

constexpr TKeywordValue kCharCases[] = {{"UPPER", 2}, {"LOWER", 1}, {"NOCHANGE", 0}};
constexpr TKeywordValue kIndexCompressions[] = {{"FULL", 3}, {"DUPBYTE", 1}, {"TRAILBYTE", 2}, {"NONE", 0}};

// Reads one of the keywords and gives its value; "Expected <Expected> ..."
// for anything else.
template <size_t N>
uint8_t ParseKeywordValue(TExpressionParser& p, const TKeywordValue (&Choices)[N], const char* Expected) {
    for (const TKeywordValue& choice : Choices)
        if (p.CheckTokenSymbol(choice.Keyword)) {
            p.NextToken();
            return choice.Value;
        }
    p.ExpectedExpressionError(Expected, false);
}

} // namespace

bool TDataQuery::ParseIfExists(bool Not) {
    TExpressionParser& p = Parser();
    if (!p.CheckTokenSymbol("IF")) return false;
    p.NextToken();
    if (Not) {
        p.ErrorIfNotSymbol("NOT");
        p.NextToken();
    }
    p.ErrorIfNotSymbol("EXISTS");
    p.NextToken();
    return true;
}

void TDataQuery::CheckDefinitionName(const std::string& Name, int32_t Line, int32_t Column,
                                     const char* What) const {
    static_assert(MaxFieldNameLength == 60 && MaxIndexNameLength == 60);
    if (Name.size() > MaxFieldNameLength)
        Verifier().GeneralError(Line, Column, std::string("Maximum ") + What + " name length (60) exceeded");
}

// A new column item. A column that a table gains (every column of CREATE
// TABLE, each ADD of ALTER TABLE) is counted first.
TCreateField& TDataQuery::AddCreateField(bool NewColumn) {
    if (NewColumn) {
        const bool create = QueryType() == estCreateTable;
        const auto columns = std::count_if(FCreateFields.begin(), FCreateFields.end(),
                                           [create](const auto& f) { return create || f->AddField(); });
        if (columns >= MaxFieldCount)
            Verifier().GeneralError(Parser().CurLine(), Parser().CurColumn(),
                                    "Maximum number of columns (1024) exceeded");
    }
    FCreateFields.push_back(std::make_unique<TCreateField>(*this));
    return *FCreateFields.back();
}

// A new index item at the clause's position. The first index of CREATE
// TABLE becomes the primary index, every further one a secondary index.
TCreateIndex& TDataQuery::AddCreateIndex(int32_t Line, int32_t Column) {
    if (QueryType() == estCreateTable && FCreateIndexes.size() > static_cast<size_t>(MaxSecondaryIndexes))
        Verifier().GeneralError(Line, Column, "Maximum number of secondary indexes (30) exceeded");
    auto index = std::make_unique<TCreateIndex>(*this);
    index->SetLine(Line);
    index->SetColumn(Column);
    FCreateIndexes.push_back(std::move(index));
    return *FCreateIndexes.back();
}

void TDataQuery::ParseColumnDefinition(TCreateField& Item, bool TypeRequired) {
    TExpressionParser& p = Parser();
    p.MarkExpression();
    TExpTokenPtr name(p.ParseExpression8({}));
    Verifier().CheckFieldTokenType(name.get());
    CheckDefinitionName(name->FieldName, name->Line, name->Column, "column");
    if (p.ParseDataTypeExpression(name.get(), {}, !TypeRequired)) {
        Verifier().VerifyDataTypeToken(name.get());
        Item.SetDataType(name->DataType);
        Item.SetSubType(name->SubType);
        if (name->DataType == dtString)
            Item.SetLength(static_cast<uint16_t>(name->DataSize() - 1));
        else if (name->DataType == dtBytes || name->DataType == dtVarBytes)
            Item.SetLength(static_cast<uint16_t>(name->DataSize()));
        else if (name->DataType == dtBCD)
            Item.SetDecimals(name->DataDecimals);
    }
    // A second definition of the same item gives a REDEFINE its new name.
    if (Item.ExpressionTokens() == nullptr) {
        Item.SetFieldName(name->FieldName);
        Item.SetExpressionLiteral(p.ExpressionAsString());
        Item.SetExpressionTokens(name.release());
    } else {
        if (Item.RedefineField()) Item.SetNewFieldName(name->FieldName);
        Item.SetNewExpressionLiteral(p.ExpressionAsString());
        Item.SetNewExpressionTokens(name.release());
    }
}

void TDataQuery::ParseColumnOptions(TCreateField& Item) {
    TExpressionParser& p = Parser();
    if (p.CheckTokenSymbol("DESCRIPTION")) {
        p.NextToken();
        if (p.CheckToken(tkEndOfText)) p.ExpectedExpressionError("description", false);
        Item.SetDescription(p.TokenAsString());
        Item.SetDescriptionSet(true);
        p.NextToken();
    }
    if (p.CheckTokenSymbol("NOT")) {
        p.NextToken();
        p.ErrorIfNotSymbol("NULL");
        p.NextToken();
        Item.SetRequired(true);
        Item.SetRequiredSet(true);
    } else if (p.CheckTokenSymbol("NULLABLE")) {
        p.NextToken();
        Item.SetRequired(false);
        Item.SetRequiredSet(true);
    }
    if (p.CheckTokenSymbol("PRIMARY") || p.CheckTokenSymbol("UNIQUE")) {
        // ALTER TABLE changes the primary index only through its own
        // clauses; as a column option it would replace that index unseen.
        if (QueryType() == estAlterTable) p.InvalidExpressionError(false);
        const bool primary = p.CheckTokenSymbol("PRIMARY");
        TCreateIndex& index = AddCreateIndex(p.CurLine(), p.CurColumn());
        p.NextToken();
        if (primary) {
            p.ErrorIfNotSymbol("KEY");
            p.NextToken();
        } else {
            index.SetUnique(true);
            index.SetIndexName(Item.FieldName());
        }
        const TExpToken* name = Item.ExpressionTokens();
        auto node = std::make_unique<TExpToken>();
        node->TokenType = etFIELD;
        node->TokenLiteral = name->TokenLiteral;
        node->FieldName = name->FieldName;
        node->Line = name->Line;
        node->Column = name->Column;
        node->SourceObject = this;
        auto field = std::make_unique<TCreateIndexField>(*this);
        field->SetFieldName(name->FieldName);
        field->SetExpressionLiteral(name->TokenLiteral);
        field->SetExpressionTokens(node.release());
        index.FieldsList().push_back(std::move(field));
    }
    if (p.CheckTokenSymbol("DEFAULT")) {
        p.NextToken();
        Item.SetDefaultValue(ParseConstraintLiteral("default expression"));
        Item.SetDefaultValueSet(true);
    }
    if (p.CheckTokenSymbol("MIN") || p.CheckTokenSymbol("MINIMUM")) {
        p.NextToken();
        Item.SetMinimumValue(ParseConstraintLiteral("minimum expression"));
        Item.SetMinimumValueSet(true);
    }
    if (p.CheckTokenSymbol("MAX") || p.CheckTokenSymbol("MAXIMUM")) {
        p.NextToken();
        Item.SetMaximumValue(ParseConstraintLiteral("maximum expression"));
        Item.SetMaximumValueSet(true);
    }
    if (p.CheckTokenSymbol("CHARCASE")) {
        p.NextToken();
        Item.SetCharCase(ParseKeywordValue(p, kCharCases, "UPPER, LOWER, or NOCHANGE"));
        Item.SetCharCaseSet(true);
    }
    if (p.CheckTokenSymbol("COMPRESS")) {
        p.NextToken();
        Item.SetCompression(static_cast<uint8_t>(ParseIntegerValue(0, UINT8_MAX)));
        Item.SetCompressionSet(true);
    }
}

// A DEFAULT, MIN or MAX value: its text as written, a sign included, a
// string without its quotes.
std::string TDataQuery::ParseConstraintLiteral(const char* What) {
    TExpressionParser& p = Parser();
    std::string sign;
    if (p.CheckToken('-') || p.CheckToken('+')) {
        sign = p.TokenLiteralString();
        p.NextToken();
    }
    const bool word = p.CheckTokenSymbol("CURRENT_DATE") || p.CheckTokenSymbol("CURRENT_TIME") ||
                      p.CheckTokenSymbol("CURRENT_TIMESTAMP") || p.CheckTokenSymbol("CURRENT_GUID") ||
                      p.CheckTokenSymbol("TRUE") || p.CheckTokenSymbol("FALSE");
    std::string text;
    if (p.TokenIsString())
        text = sign + p.TokenAsString();
    else if (word || p.CheckToken(tkInteger) || p.CheckToken(tkFloat))
        text = sign + p.TokenLiteralString();
    else
        p.ExpectedExpressionError(What, false);
    p.NextToken();
    return text;
}

void TDataQuery::ParseIndexModifiers(TCreateIndex& Index) {
    TExpressionParser& p = Parser();
    if (p.CheckTokenSymbol("UNIQUE")) {
        Index.SetUnique(true);
        p.NextToken();
    }
    if (p.CheckTokenSymbol("NOCASE")) {
        Index.SetCaseInsensitive(true);
        p.NextToken();
    }
}

// "(" column [ASC | DESC] {"," ...} ")"; a text index may have none.
void TDataQuery::ParseIndexColumns(TCreateIndex& Index, bool AllowEmpty) {
    TExpressionParser& p = Parser();
    p.ErrorIfNotSkipToken('(');
    if (AllowEmpty && p.SkipToken(')')) return;
    do {
        if (Index.FieldsList().size() >= static_cast<size_t>(MaxKeyFields))
            Verifier().GeneralError(Index.Line(), Index.Column(),
                                    "Maximum number of index columns (128) exceeded");
        auto field = std::make_unique<TCreateIndexField>(*this);
        p.MarkExpression();
        field->SetExpressionTokens(p.ParseExpression8({}));
        Verifier().CheckFieldTokenType(field->ExpressionTokens());
        field->SetFieldName(field->ExpressionTokens()->FieldName);
        if (p.CheckTokenSymbol("ASC") || p.CheckTokenSymbol("ASCENDING")) {
            p.NextToken();
        } else if (p.CheckTokenSymbol("DESC") || p.CheckTokenSymbol("DESCENDING")) {
            field->SetDescending(true);
            p.NextToken();
        }
        field->SetExpressionLiteral(p.ExpressionAsString());
        Index.FieldsList().push_back(std::move(field));
    } while (p.SkipToken(','));
    p.ErrorIfNotSkipToken(')');
}

void TDataQuery::ParseIndexCompression(TCreateIndex& Index) {
    TExpressionParser& p = Parser();
    if (!p.CheckTokenSymbol("COMPRESS")) return;
    p.NextToken();
    Index.SetCompressionLevel(ParseKeywordValue(p, kIndexCompressions, "FULL, DUPBYTE, TRAILBYTE, or NONE"));
}

void TDataQuery::ParseNoKeyStats(TCreateIndex& Index) {
    TExpressionParser& p = Parser();
    if (!p.CheckTokenSymbol("NOKEYSTATS")) return;
    Index.SetNoKeyStats(true);
    p.NextToken();
}

// [CONSTRAINT name]; the name is not kept.
void TDataQuery::ParseConstraintName() {
    TExpressionParser& p = Parser();
    if (!p.CheckTokenSymbol("CONSTRAINT")) return;
    p.NextToken();
    if (!p.TokenIsSymbol()) p.ExpectedExpressionError("constraint name", false);
    p.NextToken();
}

void TDataQuery::ParsePrimaryKeyWords() {
    TExpressionParser& p = Parser();
    p.ErrorIfNotSymbol("PRIMARY");
    p.NextToken();
    p.ErrorIfNotSymbol("KEY");
    p.NextToken();
}

// [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY (columns) [COMPRESS ...]
// [NOKEYSTATS]
void TDataQuery::ParsePrimaryKeyConstraint(TCreateIndex& Index) {
    ParseConstraintName();
    ParseIndexModifiers(Index);
    ParsePrimaryKeyWords();
    ParseIndexColumns(Index, false);
    ParseIndexCompression(Index);
    ParseNoKeyStats(Index);
}

void TDataQuery::ParseCreateTable() {
    TExpressionParser& p = Parser();
    SetOnlyIfNotExists(ParseIfExists(true));
    SetResultTableName(ParseTableName());
    p.ErrorIfNotSkipToken('(');
    // A column named like a word that ends the list is written in brackets
    // or double quotes.
    while (!p.CheckToken(')') && !IsAnyWord(p, kColumnListEnd)) {
        TCreateField& column = AddCreateField(true);
        ParseColumnDefinition(column, true);
        if (p.SkipToken(',')) continue;
        ParseColumnOptions(column);
        if (!p.SkipToken(',')) break;
    }
    if (IsAnyWord(p, kPrimaryKeyStart)) ParsePrimaryKeyConstraint(AddCreateIndex(p.CurLine(), p.CurColumn()));
    ParseTableOptions(false);
    p.ErrorIfNotSkipToken(')');
    ParseEndOfStatement();
}

// The dispatch has read CREATE and INDEX, UNIQUE or NOCASE.
void TDataQuery::ParseCreateIndex() {
    TExpressionParser& p = Parser();
    TCreateIndex& index = AddCreateIndex(p.CurLine(), p.CurColumn());
    index.SetUnique(UniqueIndex());
    index.SetCaseInsensitive(NoCaseIndex());
    ParseIndexModifiers(index);
    if (index.Unique() || index.CaseInsensitive()) {
        p.ErrorIfNotSymbol("INDEX");
        p.NextToken();
    }
    SetOnlyIfNotExists(ParseIfExists(true));
    if (!p.TokenIsSymbol()) p.ExpectedExpressionError("index name", false);
    index.SetLine(p.CurLine());
    index.SetColumn(p.CurColumn());
    CheckDefinitionName(p.TokenAsString(), index.Line(), index.Column(), "index");
    index.SetIndexName(p.TokenAsString());
    p.NextToken();
    p.ErrorIfNotSymbol("ON");
    p.NextToken();
    SetResultTableName(ParseTableName());
    ParseIndexColumns(index, false);
    ParseIndexCompression(index);
    ParseNoKeyStats(index);
    ParseEndOfStatement();
}

void TDataQuery::ParseAlterTable() {
    TExpressionParser& p = Parser();
    SetOnlyIfExists(ParseIfExists(false));
    SetResultTableName(ParseTableName());
    do {
        if (!p.CheckTokenSymbol("ADD") && !p.CheckTokenSymbol("REDEFINE") && !p.CheckTokenSymbol("DROP"))
            break;
        ParseAlterChange();
    } while (p.SkipToken(','));
    ParseTableOptions(true);
    ParseEndOfStatement();
}

// One ADD, REDEFINE or DROP of ALTER TABLE: of a column, or of the primary
// key.
void TDataQuery::ParseAlterChange() {
    TExpressionParser& p = Parser();
    const bool add = p.CheckTokenSymbol("ADD");
    const bool drop = p.CheckTokenSymbol("DROP");
    p.NextToken();
    if (drop && (p.CheckTokenSymbol("CONSTRAINT") || p.CheckTokenSymbol("PRIMARY"))) {
        AddCreateIndex(p.CurLine(), p.CurColumn()).SetDropIndex(true);
        ParseConstraintName();
        ParsePrimaryKeyWords();
        return;
    }
    if (!drop && IsAnyWord(p, kPrimaryKeyStart)) {
        TCreateIndex& index = AddCreateIndex(p.CurLine(), p.CurColumn());
        if (add)
            index.SetAddIndex(true);
        else
            index.SetRedefineIndex(true);
        ParsePrimaryKeyConstraint(index);
        return;
    }
    if (p.CheckTokenSymbol("COLUMN")) p.NextToken();
    const bool condition = ParseIfExists(add);
    TCreateField& column = AddCreateField(add);
    if (drop) {
        column.SetDropField(true);
        column.SetOnlyIfExists(condition);
        ParseColumnDefinition(column, false); // a type written here is ignored
        return;
    }
    if (add) {
        column.SetAddField(true);
        column.SetOnlyIfNotExists(condition);
        ParseColumnDefinition(column, true);
    } else {
        column.SetRedefineField(true);
        column.SetOnlyIfExists(condition);
        ParseColumnDefinition(column, false);
        // REDEFINE a b CHAR(20) renames a to b; REDEFINE a CHAR(20) only
        // changes its type.
        if (!p.CheckToken(tkEndOfText) && !p.CheckToken(';') && !p.CheckToken(',') &&
            !IsAnyWord(p, kRedefineNameEnd))
            ParseColumnDefinition(column, false);
    }
    if (p.CheckToken(',')) return;
    if (p.CheckTokenSymbol("AT")) {
        p.NextToken();
        column.SetAtPos(static_cast<uint16_t>(ParseIntegerValue(0, UINT16_MAX)));
    }
    ParseColumnOptions(column);
}

} // namespace velqor
