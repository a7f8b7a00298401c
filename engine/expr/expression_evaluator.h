#pragma once
// Evaluation of verified expression trees, one record at a time. Column
// values come from the caller through a callback, so the same tree serves a
// table cursor, a join of several tables or a parameter record. Every node
// keeps its result in place (Value, IsNull).
//
// A TExpressionEvaluator is prepared once for a verified tree: it picks the
// operator kernel of every node from the operand types, flattens chains of
// AND and OR so that they run in a loop, and looks up what the tree's
// functions need. It works for the engine its owner gives it, which answers
// the tree's custom functions (a tree unpacked from a buffer or copied names
// them only by name); without an engine a custom function gives NULL. Evaluating it then allocates nothing
// once the nodes' value buffers have reached the sizes the records need (they never shrink).
// EvaluateExpression prepares and evaluates in one step, for one-off use.

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_services.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velqor {

// Fills a column node's Value and IsNull for the record; a text value is
// terminated within DataSize - 1 characters. ClientData and RecordBuffer are
// the caller's, passed through untouched.
using pEvaluateFieldCallback = void (*)(IExpressionObject* ClientData, const uint8_t* RecordBuffer,
                                        TExpToken* FieldToken);

// SQRT, POWER and the other unprotected numeric functions leave the
// evaluation with this when their argument is outside their domain.
class EMathError : public std::runtime_error {
  public:
    explicit EMathError(const std::string& message) : std::runtime_error(message) {}
};

// The query of an IN (SELECT ...) sub-select, as the SQL engine gives it as
// the sub-select node's SourceObject.
class IEvaluationSubSelect {
  public:
    virtual ~IEvaluationSubSelect() = default;
    // Filters the sub-select's result rows by the current value of the IN
    // node's first argument (built on the first call, reset on later ones).
    virtual void BuildSubSelectFilter(TExpToken* NextToken) = 0;
    // The number of result rows that pass that filter.
    virtual int32_t SubSelectRecordCount() = 0;
};

// The table a node is bound to (its DataSource): a source table of the SQL
// engine or a table cursor.
class IEvaluationDataSource {
  public:
    virtual ~IEvaluationDataSource() = default;
    // True for a source table of an SQL query, false for a table cursor.
    virtual bool IsSourceTable() const = 0;
    virtual std::string TableName() const = 0;
    virtual bool TextSearch(uint16_t FieldNumber, const std::string& FieldName, std::string_view SearchWords,
                            const uint8_t* Value, int32_t ValueSize) = 0;
    virtual int32_t TextOccurs(uint16_t FieldNumber, const std::string& FieldName,
                               std::string_view SearchWords, const uint8_t* Value, int32_t ValueSize) = 0;
    virtual int32_t LastAutoIncID() = 0;
};

class TExpressionEvaluator {
  public:
    explicit TExpressionEvaluator(IExpressionEngine* Engine);
    TExpressionEvaluator(TExpToken* Root, IExpressionEngine* Engine);
    ~TExpressionEvaluator();
    TExpressionEvaluator(const TExpressionEvaluator&) = delete;
    TExpressionEvaluator& operator=(const TExpressionEvaluator&) = delete;

    // Prepares the verified tree under Root (nil clears). Prepare again
    // after the tree or the types of its nodes change.
    void Prepare(TExpToken* Root);
    TExpToken* Root() const;

    // Evaluates the tree for one record; the result is the root's Value and
    // IsNull. Errors of the field callback, the text index and sub-selects
    // pass through.
    void Evaluate(const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                  pEvaluateFieldCallback FieldCallback, int32_t LocaleID);

    // Evaluate, then whether the boolean root is true.
    bool IsTrue(const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                pEvaluateFieldCallback FieldCallback, int32_t LocaleID);

    struct TPlan;

  private:
    IExpressionEngine* FEngine;
    std::unique_ptr<TPlan> FPlan;
};

// Prepares and evaluates the tree once for the engine.
void EvaluateExpression(TExpToken* ExpToken, const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                        pEvaluateFieldCallback FieldCallback, int32_t LocaleID, IExpressionEngine* Engine);

// One call of the custom function of an eoCUSTOMFUNC node, through the engine.
void EvaluateCustomFunction(TExpToken* FunctionToken, const uint8_t* RecordBuffer,
                            IExpressionObject* ClientData, pEvaluateFieldCallback FieldCallback,
                            int32_t LocaleID, IExpressionEngine* Engine);

// The EXTRACT part that Target's operator names of Source's (evaluated)
// date, time or timestamp into Target, as an int32.
void EvaluateExtract(TExpToken& Source, TExpToken& Target);

// Source's value converted to Target's type, subtype, size and decimals; a
// value that cannot be converted leaves Target NULL.
void AssignConvertedValue(TExpToken& Target, TExpToken& Source);

// The value of a numeric buffer (dtSmallInt, dtInteger, dtFloat, dtBCD,
// dtWord, dtLargeInt); 0 for any other type.
long double NumericValueToFloat(uint8_t DataType, const uint8_t* Value);

} // namespace velqor
