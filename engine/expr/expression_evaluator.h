#pragma once
// Evaluation of verified expression trees, one record at a time. Column
// values come from the caller through a callback, so the same tree serves a
// table cursor, a join of several tables or a parameter record. Every node
// keeps its result in place (Value, IsNull).
//
// A TExpressionEvaluator is prepared once for a verified tree: it picks the
// operator kernel of every node from the operand types, flattens chains of
// AND and OR so that they run in a loop, and looks up what the tree's
// functions need. Evaluating it then allocates nothing once the nodes' value
// buffers have reached the sizes the records need (they never shrink).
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

// One parameter of a custom-function call, as the engine turns it into a
// field definition for the host.
struct TCustomFunctionParam {
    uint16_t FieldNum = 0; // from 1
    std::string FieldName; // at most 60 characters
    uint8_t DataType = 0;
    uint8_t SubType = 0;
    int32_t DataSize = 0;
    uint8_t DataDecimals = 0;
    int32_t Offset = 0; // of the presence byte in the parameter record
};

// A call of a custom function. In the parameter record each parameter has a
// presence byte and its value; a text longer than 512 characters and a BLOB
// travel as 8 bytes: an int32 length and the int32 index (from 0) of the
// value in References.
struct TCustomFunctionCall {
    std::string FunctionName; // in upper case
    std::vector<TCustomFunctionParam> Params;
    std::vector<uint8_t> ParamRecord;
    std::vector<std::string_view> References;
    uint8_t ResultType = 0;
    uint8_t ResultSubType = 0;
};

// The engine object's part: runs a custom function. Returns false when it
// gives no result (the node becomes NULL); an exception from the host's
// function makes the node NULL too.
class ICustomFunctionHost {
  public:
    virtual ~ICustomFunctionHost() = default;
    virtual bool CallCustomFunction(const TCustomFunctionCall& Call, std::vector<uint8_t>& Result) = 0;
};

// The engine object installs itself here; nil removes it. Without a host
// every custom-function call gives NULL.
void SetCustomFunctionHost(ICustomFunctionHost* Host);
// Removes Host only when it is still the one installed.
void RemoveCustomFunctionHost(ICustomFunctionHost* Host);

class TExpressionEvaluator {
  public:
    TExpressionEvaluator();
    explicit TExpressionEvaluator(TExpToken* Root);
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
    std::unique_ptr<TPlan> FPlan;
};

// Prepares and evaluates the tree once.
void EvaluateExpression(TExpToken* ExpToken, const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                        pEvaluateFieldCallback FieldCallback, int32_t LocaleID);

// One call of the custom function of an eoCUSTOMFUNC node.
void EvaluateCustomFunction(TExpToken* FunctionToken, const uint8_t* RecordBuffer,
                            IExpressionObject* ClientData, pEvaluateFieldCallback FieldCallback,
                            int32_t LocaleID);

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
