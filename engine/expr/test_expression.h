/*
 * Gives parser and verifier tests short calls for building, printing and breaking expressions.
 * Parse turns text into a tree, VerifyTree resolves its columns against a TFakeTable, and Verified
 * does both. Describe prints a tree in prefix form, while ParseError and VerifyError return the
 * engine error raised at their own stage. Parser and verifier are given the same error settings,
 * so ExpectFilterError can check errors from either. TFakeEngine supplies custom functions where a
 * test needs them.
 */
#pragma once
// Test helpers for the expression parser and verifier: a compact text form
// of trees, parsing with a filter's or a statement's error settings, and a
// fake table whose columns the verifier resolves.

#include "engine/expr/expression_names.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_services.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_verifier.h"
#include "engine/support/engine_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velqor::testing_support {

// The names are indexed by the operator's value and must stay in the order of TExpOperator. Plus
// and minus appear twice because their unary and binary forms are separate operators.
inline const char* OperatorName(TExpOperator op) {
    static const char* const kNames[] = {
        "NOTDEFINED",
        "ISBLANK",
        "NOTBLANK",
        "=",
        "<>",
        ">",
        "<",
        ">=",
        "<=",
        "NOT",
        "AND",
        "OR",
        "TUPLE",
        "FIELD",
        "CONST",
        "-",
        "+",
        "+",
        "-",
        "*",
        "/",
        "SUM",
        "RUNSUM",
        "COUNT",
        "MIN",
        "MAX",
        "AVG",
        "STDDEV",
        "LIKE",
        "IN",
        "SUBIN",
        "UPPER",
        "LOWER",
        "BETWEEN",
        "NOTBETWEEN",
        "NOTLIKE",
        "NOTIN",
        "NOTSUBIN",
        "SUBSTRING",
        "REPLACE",
        "POS",
        "OCCURS",
        "TRIMLEADING",
        "TRIMTRAILING",
        "TRIMBOTH",
        "LENGTH",
        "LEFT",
        "RIGHT",
        "REPEAT",
        "CONCAT",
        "CAST",
        "EXTRACTYEAR",
        "EXTRACTMONTH",
        "EXTRACTWEEK",
        "EXTRACTDAY",
        "EXTRACTDAYOFWEEK",
        "EXTRACTDAYOFYEAR",
        "EXTRACTHOUR",
        "EXTRACTMINUTE",
        "EXTRACTSECOND",
        "EXTRACTMSECOND",
        "MSECSYEARS",
        "MSECSDAYS",
        "MSECSHOURS",
        "MSECSMINS",
        "MSECSSECS",
        "MSECSMSECS",
        "IF",
        "COALESCE",
        "IFNULL",
        "ABS",
        "ROUND",
        "MOD",
        "ACOS",
        "ASIN",
        "ATAN",
        "ATAN2",
        "CEILING",
        "COS",
        "COT",
        "DEGREES",
        "EXP",
        "FLOOR",
        "LOG",
        "LOG10",
        "PI",
        "POWER",
        "RADIANS",
        "RAND",
        "SIGN",
        "SIN",
        "SQRT",
        "TAN",
        "TRUNCATE",
        "TEXTSEARCH",
        "TEXTOCCURS",
        "LASTAUTOINC",
        "IDENTCURRENT",
        "CUSTOMFUNC",
        "CURDATE",
        "CURTIME",
        "CURTIMESTAMP",
        "CURGUID",
        "SUBEXISTS",
        "NOTSUBEXISTS",
        "NULLIF",
        "CASE",
        "CASEOPTION",
        "CASERESULT",
        "LIST",
    };
    // Stops the build when an operator before eoLIST is added without a name. It compares only the
    // number of entries, so two names in the wrong order still compile.
    static_assert(sizeof kNames / sizeof kNames[0] == eoLIST + 1);
    return kNames[op];
}

// Suffixes and prefixes keep types apart that would print alike: 5 is an integer, 5L a large
// integer and 5.000000F a float.
inline std::string ConstantText(const TExpToken* t) {
    if (t->IsNull) return "NULL";
    switch (t->DataType) {
    case dtString:
        // Reads up to the first zero byte, so the constant's value has to be terminated.
        return "'" + std::string(reinterpret_cast<const char*>(t->Value())) + "'";
    case dtInteger: {
        int32_t v;
        // The value is a raw byte buffer; copying it out avoids any demand on its alignment.
        std::memcpy(&v, t->Value(), 4);
        return std::to_string(v);
    }
    case dtLargeInt: {
        int64_t v;
        std::memcpy(&v, t->Value(), 8);
        return std::to_string(v) + "L";
    }
    case dtFloat: {
        double v;
        std::memcpy(&v, t->Value(), 8);
        // std::to_string prints six decimals, so expected texts must spell 1.5 as 1.500000F.
        return std::to_string(v) + "F";
    }
    case dtBoolean: {
        uint16_t v;
        std::memcpy(&v, t->Value(), 2);
        return v ? "TRUE" : "FALSE";
    }
    case dtDate: {
        int32_t v;
        std::memcpy(&v, t->Value(), 4);
        // Prints the stored number itself, not a calendar date.
        return "date:" + std::to_string(v);
    }
    case dtTime: {
        int32_t v;
        std::memcpy(&v, t->Value(), 4);
        return "time:" + std::to_string(v);
    }
    default:
        return "?";
    }
}

// (op a b ...) for operators, columns by name, constants by value.
inline std::string Describe(const TExpToken* t) {
    // A missing child is printed instead of followed, so an incomplete tree can still be
    // described.
    if (t == nullptr) return "nil";
    switch (t->TokenType) {
    case etFIELD:
        // A qualified column prints with its alias. A field node without a name shows its literal
        // in braces, which keeps it apart from a named column.
        if (!t->SourceAlias.empty()) return t->SourceAlias + "." + t->FieldName;
        return t->FieldName.empty() ? "{" + t->TokenLiteral + "}" : t->FieldName;
    case etCONST:
        return ConstantText(t);
    case etUNARY:
        return std::string("(") + OperatorName(t->TokenOperator) + " " + Describe(t->LeftExpToken) + ")";
    case etBINARY:
    case etCOMPARE:
        // Children are described recursively, so grouping is visible in the brackets: a + b * 2
        // reads (+ a (* b 2)).
        return std::string("(") + OperatorName(t->TokenOperator) + " " + Describe(t->LeftExpToken) + " " +
               Describe(t->RightExpToken) + ")";
    case etEXTBINARY:
    case etFUNC: {
        // Custom functions all share eoCUSTOMFUNC, so their own name is taken from the literal.
        // With the operator's name two different functions would look the same.
        std::string s =
            std::string("(") +
            (t->TokenOperator == eoCUSTOMFUNC ? t->TokenLiteral.c_str() : OperatorName(t->TokenOperator));
        for (const TExpToken* a : t->ArgumentExpTokens)
            s += " " + Describe(a);
        return s + ")";
    }
    default:
        return "?";
    }
}

inline void SetupFilterParser(TExpressionParser& p) {
    p.ErrorCode = VELQOR_INVALIDFILTER;
    p.ErrorTableName = "T";
    p.ErrorContext = "filter expression";
}

// Parses a whole text as a filter (or with other options) and requires that
// nothing is left over. Custom functions are those of the engine given.
inline TExpTokenPtr Parse(const std::string& text, TParseOptions options = {pmAllowExtPredicates},
                          IExpressionOwner* owner = nullptr, IExpressionEngine* engine = nullptr) {
    TExpressionParser p(owner, engine);
    SetupFilterParser(p);
    p.SetExpression(text, 1, 1);
    // Loads the first token; it has to happen before ParseExpression1 is called.
    p.NextToken();
    TExpTokenPtr tree(p.ParseExpression1(options));
    // Records a failure but still returns the tree. The fatal ASSERT form can't be used in a
    // function that returns a value.
    EXPECT_EQ(p.Token(), tkEndOfText) << "left over in: " << text;
    return tree;
}

// The engine error an action raises; fails the test when it raises none.
inline EVELQOREngineError ErrorOf(const std::function<void()>& action) {
    // Only engine errors are caught; any other exception passes through and fails the test under
    // its own name.
    try {
        action();
    } catch (const EVELQOREngineError& e) {
        return e;
    }
    ADD_FAILURE() << "no engine error raised";
    // Code 0 is a placeholder, so that the caller's own checks can still run after the recorded
    // failure.
    return EVELQOREngineError(0, {});
}

inline EVELQOREngineError ParseError(const std::string& text, TParseOptions options = {pmAllowExtPredicates},
                                     IExpressionOwner* owner = nullptr, IExpressionEngine* engine = nullptr) {
    return ErrorOf([&] {
        TExpressionParser p(owner, engine);
        SetupFilterParser(p);
        p.SetExpression(text, 1, 1);
        p.NextToken();
        TExpTokenPtr tree(p.ParseExpression1(options));
        // Leftover text raises an engine error here, which the caller wants to inspect; Parse
        // reports the same situation as a test failure. The tree is already in its owning pointer,
        // so it is freed when this throws.
        p.ErrorIfNotToken(tkEndOfText);
    });
}

// Checks an error of a one-line filter: its code, message and column.
inline void ExpectFilterError(const EVELQOREngineError& e, const char* message, int column) {
    // The checks are not fatal, so one run shows each part that differs.
    EXPECT_EQ(e.ErrorCode, VELQOR_INVALIDFILTER);
    EXPECT_EQ(e.ErrorMessage, message);
    EXPECT_EQ(e.ErrorLine, 1);
    EXPECT_EQ(e.ErrorColumn, column);
}

// Columns of a fake table, resolved by name without regard to case.
struct TFakeColumn {
    uint8_t DataType;
    uint8_t SubType;
    // For strings this includes the terminator: NAME with 31 holds 30 characters.
    int32_t DataSize;
    uint8_t Decimals;
};

class TFakeTable : public IExpressionObject {
  public:
    // Offers columns of many data type and subtype pairs, so tests can reach the different operand
    // rules by name. Keys must be upper case, as the callback looks them up that way.
    std::map<std::string, TFakeColumn> Columns{
        {"NAME", {dtString, fsNone, 31, 0}},    {"CODE", {dtString, fsFixedChar, 6, 0}},
        {"ID", {dtString, fsGUID, 39, 0}},      {"WIDE", {dtString, fsWideChar, 21, 0}},
        {"QTY", {dtInteger, fsNone, 4, 0}},     {"SMALL", {dtSmallInt, fsNone, 2, 0}},
        {"W", {dtWord, fsNone, 2, 0}},          {"BIG", {dtLargeInt, fsNone, 8, 0}},
        {"AUTO", {dtInteger, fsAutoInc, 4, 0}}, {"PRICE", {dtFloat, fsNone, 8, 0}},
        {"COST", {dtFloat, fsMoney, 8, 0}},     {"AMOUNT", {dtBCD, fsNone, 34, 2}},
        {"RATE", {dtBCD, fsNone, 34, 4}},       {"ACTIVE", {dtBoolean, fsNone, 2, 0}},
        {"DAY", {dtDate, fsNone, 4, 0}},        {"AT", {dtTime, fsNone, 4, 0}},
        {"STAMP", {dtTimeStamp, fsNone, 8, 0}}, {"NOTES", {dtBlob, fsMemo, 8, 0}},
        {"PHOTO", {dtBlob, fsGraphic, 8, 0}},   {"DATA", {dtBlob, fsNone, 8, 0}},
        {"RAW", {dtBytes, fsNone, 16, 0}},      {"VRAW", {dtVarBytes, fsNone, 16, 0}},
    };

    static bool Callback(IExpressionObject* clientData, TExpToken* field) {
        auto* table = static_cast<TFakeTable*>(clientData);
        std::string upper = field->FieldName;
        for (char& c : upper)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        auto it = table->Columns.find(upper);
        // False tells the verifier that the column doesn't exist; the field is left unchanged.
        if (it == table->Columns.end()) return false;
        field->DataType = it->second.DataType;
        field->SubType = it->second.SubType;
        field->SetDataSize(it->second.DataSize);
        field->DataDecimals = it->second.Decimals;
        // The number is the position in the sorted map, counted from 1, not the order written
        // above: ACTIVE is 1, AMOUNT 2 and AT 3. A new column shifts the numbers of those that
        // sort after it.
        field->FieldNumber = static_cast<uint16_t>(std::distance(table->Columns.begin(), it) + 1);
        return true;
    }
};

// The verifier is handed the table's address, so the table must live as long as expressions are
// verified with it.
inline void SetupFilterVerifier(TExpressionVerifier& v, TFakeTable& table) {
    v.ErrorCode = VELQOR_INVALIDFILTER;
    v.ErrorTableName = "T";
    v.ErrorContext = "filter expression";
    v.SetFieldCallback(&table, &TFakeTable::Callback);
}

// Verifies a parsed tree against the fake table as a filter does.
inline void VerifyTree(TExpToken* tree, bool transformBooleans = true, bool allowUnknown = true,
                       IExpressionEngine* engine = nullptr) {
    // Declared before the verifier, so it outlives it. The callback writes types and numbers into
    // the field nodes, so the tree doesn't depend on this table once the call is over.
    TFakeTable table;
    TExpressionVerifier v(nullptr, engine);
    SetupFilterVerifier(v, table);
    v.VerifyExpression(tree, transformBooleans, allowUnknown);
}

// Parses with SQL-like options (everything but "*") and verifies as a filter
// does.
inline TExpTokenPtr Verified(const std::string& text, bool transformBooleans = true, bool allowUnknown = true,
                             IExpressionEngine* engine = nullptr) {
    TExpTokenPtr tree =
        Parse(text, {pmAllowAggregates, pmAllowExtPredicates, pmAllowParameters}, nullptr, engine);
    // Works on the tree in place: the node that was parsed is the one returned, now with its
    // column types filled in.
    VerifyTree(tree.get(), transformBooleans, allowUnknown, engine);
    return tree;
}

inline EVELQOREngineError VerifyError(const std::string& text, bool transformBooleans = true,
                                      bool allowUnknown = true, IExpressionEngine* engine = nullptr) {
    // Parsed outside ErrorOf on purpose: a syntax error escapes as an exception instead of passing
    // for the verifier error that is expected.
    TExpTokenPtr tree =
        Parse(text, {pmAllowAggregates, pmAllowExtPredicates, pmAllowParameters}, nullptr, engine);
    return ErrorOf([&] { VerifyTree(tree.get(), transformBooleans, allowUnknown, engine); });
}

// A custom function's definition: its name, result type and parameter types.
inline TFunctionDefinition FunctionDefinition(const char* name, uint8_t resultType,
                                              std::initializer_list<uint8_t> paramTypes = {}) {
    TFunctionDefinition d;
    d.FunctionName = name;
    d.ResultType = resultType;
    d.ParamCount = static_cast<uint8_t>(paramTypes.size());
    // Parameter types go into every second byte: two parameters land at indexes 0 and 2, and the
    // odd bytes are left as they were.
    int i = 0;
    for (uint8_t type : paramTypes)
        d.ParamDefinitions[2 * i++] = type;
    return d;
}

// An engine object that knows the custom functions it is given. Gone makes
// it forget them all.
class TFakeEngine : public IExpressionEngine {
  public:
    explicit TFakeEngine(std::vector<TFunctionDefinition> functions, std::string extension = ".dat")
        : Functions(std::move(functions)), Extension(std::move(extension)) {}
    pFunctionDefinition GetFunctionDefinitionByName(const std::string& name) override {
        // Lets a test parse with a known function and then have the next lookup fail, as if the
        // function had been removed in between.
        if (Gone) return nullptr;
        // Iterating by reference is essential, because the address of the entry is returned. It
        // stays valid as long as the engine, since the list is const. With duplicate names the
        // first one wins.
        for (const TFunctionDefinition& d : Functions)
            if (SameExpressionName(d.FunctionName, name)) return &d;
        return nullptr;
    }
    std::string GetDataExtension() override { return Extension; }

    const std::vector<TFunctionDefinition> Functions;
    const std::string Extension;
    bool Gone = false;
};

} // namespace velqor::testing_support
