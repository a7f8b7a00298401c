#pragma once
// The expression verifier: walks a parsed tree once, resolves its columns
// through a callback, checks every operand against the operand type rules,
// gives every node its final type, size and decimals, turns date and time
// text constants into native values where they meet a date or a time, and,
// on request, rewrites bare boolean operands into comparisons with TRUE.
// A cursor's filter and every SQL statement own one verifier each.

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_error_state.h"
#include "engine/expr/expression_services.h"
#include "engine/expr/expression_types.h"
#include "engine/support/field_types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velqor {

// Looks the column of an etFIELD node up in the owner's tables; when found,
// fills the node's DataType, SubType, DataSize, DataDecimals and FieldNumber
// (and whatever binding the owner needs) and returns true.
using pVerifyFieldCallback = bool (*)(IExpressionObject* ClientData, TExpToken* FieldToken);

class TExpressionVerifier : public TExpressionErrorState {
  public:
    // Engine: whose custom functions the tree's calls are checked against
    // (nil: none).
    TExpressionVerifier(IExpressionOwner* Owner, IExpressionEngine* Engine) : Owner(Owner), Engine(Engine) {
        ErrorRecorder = EngineErrorRecorder(Engine);
    }
    TExpressionVerifier(const TExpressionVerifier&) = delete;
    TExpressionVerifier& operator=(const TExpressionVerifier&) = delete;

    IExpressionOwner* Owner;
    IExpressionEngine* Engine;

    void SetFieldCallback(IExpressionObject* ClientData, pVerifyFieldCallback FieldCallback);

    // Verifies the whole tree from its root, which has no parent.
    void VerifyExpression(TExpToken* Expression, bool TransformBooleans, bool AllowUnknownTypes);
    // Verifies one node after its children.
    void VerifyToken(TExpToken* Token, TExpToken* Upper, bool AllowUnknownTypes, bool TransformBooleans);

    // Passes when unknown types are allowed and the node is untyped, or when
    // its DataType and SubType are in the sets; else ExpectedTypesError.
    void CheckTypes(const TExpToken* ExpToken, const TDataTypeSet& ValidDataTypes,
                    const TSubTypeSet& ValidSubTypes, bool AllowUnknownTypes) const;
    void CheckStringTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
    void CheckBlobTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
    void CheckStringNumericDateTimeTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
    void CheckBooleanTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
    void CheckNumericTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
    void CheckNumericDateTimeTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
    void CheckIntegerTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;
    void CheckDateTimeTypes(const TExpToken* ExpToken, bool AllowUnknownTypes) const;

    void CheckUnaryTypes(TExpOperator Operator, const TExpToken* LeftExpToken, bool AllowUnknownTypes) const;
    void CheckBinaryTypes(TExpOperator Operator, const TExpToken* LeftExpToken,
                          const TExpToken* RightExpToken, bool AllowUnknownTypes) const;
    void CheckArgumentTypes(const TExpToken* LeftExpToken, const TExpToken* RightExpToken,
                            bool AllowUnknownTypes) const;
    void CheckCastTypes(const TExpToken* SourceToken, const TExpToken* DestToken,
                        bool AllowUnknownTypes) const;

    void CheckFieldTokenType(const TExpToken* ExpToken) const;
    void CheckConstantTokenType(const TExpToken* ExpToken) const;
    void CheckFieldConstantTokenType(const TExpToken* ExpToken) const;

    // A text constant meeting a date, time or timestamp becomes a native
    // value of that type, or the verification fails.
    void VerifyDateTimeLiteral(const TExpToken* LeftToken, TExpToken* RightToken) const;
    // Sizes a CAST target or a column definition from its type and size
    // arguments.
    void VerifyDataTypeToken(TExpToken* ExpToken) const;

    [[noreturn]] void ExpectedTypesError(const TExpToken* ExpToken, const TDataTypeSet& ExpectedDataTypes,
                                         const TSubTypeSet& ExpectedSubTypes) const;
    [[noreturn]] void ExpectedTokenTypesError(const TExpToken* ExpToken,
                                              TExpTokenTypeSet ExpectedTokenTypes) const;
    [[noreturn]] void ExpectedExpressionError(const TExpToken* ExpToken,
                                              std::string_view ExpectedExpression) const;
    [[noreturn]] void GeneralError(int32_t Line, int32_t Column, std::string_view ErrorMessage) const;
    [[noreturn]] void GeneralError(const TExpToken* ExpToken, std::string_view ErrorMessage) const;

    // The type rules of the built-in functions, which their rows in
    // builtin_functions.cpp name: each verifies the arguments of a function
    // node and gives the node its type.
    void TypeSum(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeAverage(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeCount(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeMinMax(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeStdDev(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeList(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeCaseMapping(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeSubstring(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeReplace(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypePosOccurs(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeTrim(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeLength(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeLeftRight(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeRepeat(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeConcat(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeCast(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeMSecs(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeIf(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeIfNull(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeNullIf(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeCoalesce(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeCase(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeCaseOption(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeCaseResult(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeAbs(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeRound(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeMod(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeFloatOfOne(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeFloatOfTwo(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeCeilingFloor(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypePi(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeRand(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeSign(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeTextSearch(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void TypeLastAutoInc(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void VerifyExtract(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);
    void VerifyCustomFunction(TExpToken* Token, bool AllowUnknownTypes, bool TransformBooleans);

  private:
    TExpToken* Argument(TExpToken* token, int index) const;
    TExpToken* VerifyArgument(TExpToken* token, int index, bool allowUnknown, bool transform);
    void VerifyFunction(TExpToken* token, bool allowUnknown, bool transform);
    // An optional argument: verified when present.
    TExpToken* VerifyOptionalArgument(TExpToken* token, int index, bool allowUnknown, bool transform);
    void VerifyEveryArgument(TExpToken* token, bool allowUnknown, bool transform);
    void VerifyAlternatives(TExpToken* token, std::string_view name, int first, int last, bool transform);
    void TransformBoolean(TExpToken* token, bool transform) const;
    int32_t SizeChecked(const TExpToken* token, int64_t size) const;
    void TypeTextJoin(TExpToken* token, const TExpToken* left, const TExpToken* right) const;

    IExpressionObject* FFieldClientData = nullptr;
    pVerifyFieldCallback FFieldCallback = nullptr;
};

// "NULL, Date, Time, or Timestamp expression": the names of the types in the
// sets, for messages.
std::string DataTypeSetText(const TDataTypeSet& DataTypes, const TSubTypeSet& SubTypes);
// "column name", "column name, or constant value": the names of the kinds.
std::string TokenTypeSetText(TExpTokenTypeSet TokenTypes);

} // namespace velqor
