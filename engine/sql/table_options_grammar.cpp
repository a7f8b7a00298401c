// The table options of CREATE TABLE and ALTER TABLE, in their fixed order:
// TEXT INDEX with its word and character texts, DESCRIPTION, INDEX PAGE
// SIZE, BLOB BLOCK SIZE, LOCALE, ENCRYPTED WITH, USER MAJOR and MINOR
// VERSION, LAST AUTOINC and, for ALTER TABLE, NOBACKUP.

#include <cstring>

#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_tree_tools.h"
#include "engine/expr/expression_verifier.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace velqor {

void TDataQuery::ParseTableOptions(bool Alter) {
    TExpressionParser& p = Parser();
    if (p.CheckTokenSymbol("TEXT")) ParseTextIndexClause();
    if (p.CheckTokenSymbol("DESCRIPTION")) {
        p.NextToken();
        if (p.CheckToken(tkEndOfText)) p.ExpectedExpressionError("description", false);
        SetDescription(p.TokenAsString());
        SetDescriptionSet(true);
        p.NextToken();
    }
    if (p.CheckTokenSymbol("INDEX")) {
        p.NextToken();
        p.ErrorIfNotSymbol("PAGE");
        p.NextToken();
        p.ErrorIfNotSymbol("SIZE");
        p.NextToken();
        SetIndexPageSize(static_cast<int32_t>(ParseIntegerValue(0, INT32_MAX)));
        SetIndexPageSizeSet(true);
    }
    if (p.CheckTokenSymbol("BLOB")) {
        p.NextToken();
        p.ErrorIfNotSymbol("BLOCK");
        p.NextToken();
        p.ErrorIfNotSymbol("SIZE");
        p.NextToken();
        SetBlobBlockSize(static_cast<int32_t>(ParseIntegerValue(0, INT32_MAX)));
        SetBlobBlockSizeSet(true);
    }
    ParseLocaleOption();
    ParseEncryptedOption();
    // USER MAJOR VERSION and USER MINOR VERSION, in either order.
    for (int place = 0; place < 2 && p.CheckTokenSymbol("USER"); ++place) {
        p.NextToken();
        const bool major = p.CheckTokenSymbol("MAJOR");
        if (!major && !p.CheckTokenSymbol("MINOR")) p.ExpectedExpressionError("MAJOR or MINOR", false);
        p.NextToken();
        p.ErrorIfNotSymbol("VERSION");
        p.NextToken();
        const auto version = static_cast<uint16_t>(ParseIntegerValue(0, UINT16_MAX));
        if (major) {
            SetUserMajorVersion(version);
            SetUserMajorVersionSet(true);
        } else {
            SetUserMinorVersion(version);
            SetUserMinorVersionSet(true);
        }
    }
    if (p.CheckTokenSymbol("LAST")) {
        p.NextToken();
        p.ErrorIfNotSymbol("AUTOINC");
        p.NextToken();
        SetLastAutoInc(static_cast<int32_t>(ParseIntegerValue(0, INT32_MAX)));
        SetStructureAltered(true);
    }
    if (Alter && p.CheckTokenSymbol("NOBACKUP")) {
        SetNoBackups(true);
        p.NextToken();
    }
}

// TEXT INDEX (columns) [STOP WORDS text] [SPACE CHARS text] [INCLUDE CHARS
// text]
void TDataQuery::ParseTextIndexClause() {
    TExpressionParser& p = Parser();
    auto index = std::make_unique<TCreateIndex>(*this);
    index->SetTextIndex(true);
    index->SetLine(p.CurLine());
    index->SetColumn(p.CurColumn());
    p.NextToken();
    p.ErrorIfNotSymbol("INDEX");
    p.NextToken();
    FCreateTextIndex = std::move(index);
    ParseIndexColumns(*FCreateTextIndex, true);
    // Each text follows two words: STOP WORDS, SPACE CHARS, INCLUDE CHARS.
    auto textAfter = [&p](const char* First, const char* Second) {
        if (!p.CheckTokenSymbol(First)) return false;
        p.NextToken();
        p.ErrorIfNotSymbol(Second);
        p.NextToken();
        return true;
    };
    if (textAfter("STOP", "WORDS")) {
        const std::string text = ParseConstantText();
        std::vector<std::string> words;
        for (size_t start = 0; start < text.size();) {
            const size_t end = std::min(text.find(' ', start), text.size());
            if (end > start) words.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        SetStopWords(words);
        SetStopWordsSet(true);
    }
    if (textAfter("SPACE", "CHARS")) {
        SetSpaceChars(TextToCharSet(ParseConstantText()));
        SetSpaceCharsSet(true);
    }
    if (textAfter("INCLUDE", "CHARS")) {
        SetIncludeChars(TextToCharSet(ParseConstantText()));
        SetIncludeCharsSet(true);
    }
}

// A text computed now from constants alone ('abc' + #9): it is part of the
// table's definition, never of a row.
std::string TDataQuery::ParseConstantText() {
    TExpressionParser& p = Parser();
    TExpTokenPtr text(p.ParseExpression5({}));
    if (const TExpToken* column = FirstFieldToken(text.get()))
        Verifier().ExpectedExpressionError(column, "constant value");
    Verifier().VerifyExpression(text.get(), false, false);
    Verifier().CheckStringTypes(text.get(), false);
    try {
        EvaluateExpression(text.get(), nullptr, nullptr, nullptr, LocaleID(), ExpressionEngine());
    } catch (const EMathError& e) {
        Verifier().GeneralError(text.get(), e.what());
    }
    if (text->IsNull) return {};
    const auto* value = reinterpret_cast<const char*>(text->Value());
    return {value, strnlen(value, static_cast<size_t>(text->ValueBufferSize()))};
}

} // namespace velqor
