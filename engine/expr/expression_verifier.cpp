/*
 * Walks an expression tree and works out result types, sizes and decimals from the operands,
 * raising an error with a source position when operands do not fit. VerifyToken sets the parent
 * link, verifies the children, checks them and then types the node; functions go through a rule
 * found by operator. The walk also changes the tree: text literals beside dates or times become
 * native values, and truth values standing as conditions become comparisons with TRUE. The field
 * callback has to be set beforehand, since column types come from it.
 */
#include "engine/expr/expression_verifier.h"

#include "engine/expr/builtin_functions.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/operand_types.h"
#include "engine/support/ansi_conversions.h"
#include "engine/support/native_values.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velqor {
namespace {

const TDataTypeSet kMomentTypes{dtDate, dtTime, dtTimeStamp};
const TSubTypeSet kPlainSubType{fsNone};

bool IsMomentType(uint8_t t) {
    return t == dtDate || t == dtTime || t == dtTimeStamp;
}

// A missing argument is not a NULL constant: nil gives false, so callers have to deal with it
// separately.
bool IsNullConstant(const TExpToken* t) {
    return t != nullptr && t->TokenType == etCONST && t->IsNull;
}

// Subtype and decimals are reset unless the caller names them, so nothing from parsing or an
// earlier verification stays behind.
void SetResult(TExpToken* t, uint8_t dataType, int32_t dataSize, uint8_t subType = fsNone,
               uint8_t decimals = 0) {
    t->DataType = dataType;
    t->SubType = subType;
    t->SetDataSize(dataSize);
    t->DataDecimals = decimals;
}

void TakeResult(TExpToken* t, const TExpToken* from) {
    t->DataType = from->DataType;
    t->SubType = from->SubType;
    t->SetDataSize(from->DataSize());
    t->DataDecimals = from->DataDecimals;
}

// The type of a text function's result: a BLOB argument gives a MEMO.
void TakeTextResult(TExpToken* t, const TExpToken* from) {
    if (from->DataType == dtBlob) {
        t->DataType = dtBlob;
        t->SubType = fsMemo;
    } else {
        t->DataType = from->DataType;
        t->SubType = from->SubType;
    }
    t->SetDataSize(from->DataSize());
    t->DataDecimals = 0;
}

// SUM and AVG widen small integers and make untyped values floats.
void TakeSumResult(TExpToken* t, const TExpToken* arg) {
    // A total can outgrow the type of its column, so SmallInt and Word sums are held in 4 bytes
    // and Integer sums in 8. The default keeps the type, size and decimals of the argument, which
    // covers LargeInt, Float, BCD and the dates and times that AVG accepts.
    switch (arg->DataType) {
    case dtSmallInt:
    case dtWord:
        SetResult(t, dtInteger, 4);
        break;
    case dtInteger:
        SetResult(t, dtLargeInt, 8);
        break;
    case dtUnknown:
        SetResult(t, dtFloat, 8);
        break;
    default:
        TakeResult(t, arg);
        break;
    }
}

std::string ConstantText(const TExpToken* t) {
    const char* p = reinterpret_cast<const char*>(t->Value());
    // The scan ends at the buffer's end, so a text that fills its buffer without a terminator is
    // still read within bounds.
    return std::string(p, strnlen(p, static_cast<size_t>(t->ValueBufferSize())));
}

} // namespace

// ---- Texts of type sets ----

std::string DataTypeSetText(const TDataTypeSet& types, const TSubTypeSet& subTypes) {
    struct TName {
        const char* Name;
        uint8_t DataType;
        int SubType; // -1: any
    };
    static constexpr TName kNames[] = {
        {"FixedChar", dtString, fsFixedChar},
        {"GUID", dtString, fsGUID},
        {"String", dtString, fsNone},
        {"Bytes", dtBytes, -1},
        {"VarBytes", dtVarBytes, -1},
        {"Boolean", dtBoolean, -1},
        {"SmallInt", dtSmallInt, -1},
        {"Word", dtWord, -1},
        {"AutoInc", dtInteger, fsAutoInc},
        {"Integer", dtInteger, fsNone},
        {"LargeInt", dtLargeInt, -1},
        {"Currency", dtFloat, fsMoney},
        {"Float", dtFloat, fsNone},
        {"BCD", dtBCD, -1},
        {"Date", dtDate, -1},
        {"Time", dtTime, -1},
        {"Timestamp", dtTimeStamp, -1},
        {"Memo", dtBlob, fsMemo},
        {"Graphic", dtBlob, fsGraphic},
        {"BLOB", dtBlob, fsNone},
    };
    std::string text = "NULL";
    int count = 0;
    for (const TName& n : kNames) {
        if (!types.Contains(n.DataType)) continue;
        // An entry with -1 skips the subtype test. For the others both sets must agree: dtFloat
        // with only fsNone allowed lists Float but not Currency.
        if (n.SubType >= 0 && !subTypes.Contains(static_cast<uint8_t>(n.SubType))) continue;
        text += ", ";
        text += n.Name;
        ++count;
    }
    // Every name in the table is a single word, so the last space is the one before the last name.
    // The date and time types give "NULL, Date, Time, or Timestamp expression"; a single name gets
    // no "or".
    if (count >= 2) text.replace(text.rfind(' '), 1, " or ");
    return text + " expression";
}

std::string TokenTypeSetText(TExpTokenTypeSet kinds) {
    static constexpr struct {
        TExpTokenType Type;
        const char* Name;
    } kNames[] = {
        {etUNARY, "unary operator"},     {etBINARY, "binary operator"},
        {etCOMPARE, "compare operator"}, {etEXTBINARY, "extended binary operator"},
        {etFIELD, "column name"},        {etCONST, "constant value"},
        {etFUNC, "function name"},
    };
    std::string text;
    size_t lastSeparator = std::string::npos;
    for (const auto& n : kNames) {
        if (!kinds.Contains(n.Type)) continue;
        if (!text.empty()) {
            // Remembers the place of the last comma. For a column name and a constant value it is
            // 11, and the blank at 12 is what becomes the "or", giving "column name, or constant
            // value".
            lastSeparator = text.size();
            text += ", ";
        }
        text += n.Name;
    }
    // The names are several words each, so "or" goes after the last comma.
    if (lastSeparator != std::string::npos) text.replace(lastSeparator + 1, 1, " or ");
    return text;
}

// ---- Errors ----

void TExpressionVerifier::ExpectedTypesError(const TExpToken* t, const TDataTypeSet& types,
                                             const TSubTypeSet& subTypes) const {
    // Callers count on not getting control back from these error methods: Argument, for one, would
    // otherwise return the nil it has just reported.
    RaiseExpressionError("Expected " + DataTypeSetText(types, subTypes) + " but instead found " +
                             t->TokenLiteral + " in " + ErrorContext,
                         t->Line, t->Column);
}

void TExpressionVerifier::ExpectedTokenTypesError(const TExpToken* t, TExpTokenTypeSet kinds) const {
    RaiseExpressionError("Expected " + TokenTypeSetText(kinds) + " but instead found " + t->TokenLiteral +
                             " in " + ErrorContext,
                         t->Line, t->Column);
}

void TExpressionVerifier::ExpectedExpressionError(const TExpToken* t, std::string_view expected) const {
    RaiseExpressionError("Expected " + std::string(expected) + " but instead found " + t->TokenLiteral +
                             " in " + ErrorContext,
                         t->Line, t->Column);
}

void TExpressionVerifier::GeneralError(int32_t line, int32_t column, std::string_view message) const {
    RaiseExpressionError(std::string(message) + " in " + ErrorContext, line, column);
}

void TExpressionVerifier::GeneralError(const TExpToken* t, std::string_view message) const {
    const TExpToken* at = LastPositionedToken(t);
    GeneralError(at != nullptr ? at->Line : 0, at != nullptr ? at->Column : 0, message);
}

// ---- Type checks ----

void TExpressionVerifier::CheckTypes(const TExpToken* t, const TDataTypeSet& types,
                                     const TSubTypeSet& subTypes, bool allowUnknown) const {
    // Data type and subtype are looked up separately and not as pairs, so sets with several of
    // both admit every combination of them. An untyped node passes early when allowUnknown is set;
    // otherwise the type set itself would have to hold dtUnknown. Nil passes too, which lets
    // callers hand over optional arguments directly.
    if (t == nullptr) return;
    if (allowUnknown && t->DataType == dtUnknown) return;
    if (types.Contains(t->DataType) && subTypes.Contains(t->SubType)) return;
    ExpectedTypesError(t, types, subTypes);
}

void TExpressionVerifier::CheckStringTypes(const TExpToken* t, bool allowUnknown) const {
    if (t == nullptr) return;
    // The two kinds of text are checked apart because CheckTypes does not pair types with
    // subtypes. One merged call would hold dtBlob and fsNone together and so let a plain BLOB pass
    // as text.
    if (t->DataType == dtString)
        CheckTypes(t, {dtString}, {fsNone, fsFixedChar, fsGUID}, allowUnknown);
    else
        CheckTypes(t, {dtBlob}, {fsMemo}, allowUnknown);
}

void TExpressionVerifier::CheckBlobTypes(const TExpToken* t, bool allowUnknown) const {
    CheckTypes(t, {dtBlob}, {fsNone, fsMemo, fsGraphic}, allowUnknown);
}

void TExpressionVerifier::CheckStringNumericDateTimeTypes(const TExpToken* t, bool allowUnknown) const {
    // Booleans, byte values and BLOBs are missing from the set, so MIN and MAX, which check their
    // argument here, refuse them.
    CheckTypes(
        t, {dtString, dtDate, dtSmallInt, dtInteger, dtFloat, dtBCD, dtTime, dtTimeStamp, dtWord, dtLargeInt},
        {fsNone, fsMoney, fsAutoInc, fsFixedChar, fsGUID}, allowUnknown);
}

void TExpressionVerifier::CheckBooleanTypes(const TExpToken* t, bool allowUnknown) const {
    // Integers count as truth values. These are the same data types that TransformBoolean turns
    // into a comparison with TRUE, so the two lists have to change together.
    CheckTypes(t, {dtBoolean, dtSmallInt, dtInteger, dtWord, dtLargeInt}, {fsNone, fsAutoInc}, allowUnknown);
}

void TExpressionVerifier::CheckNumericTypes(const TExpToken* t, bool allowUnknown) const {
    CheckTypes(t, type_rules::Number.DataTypes, type_rules::Number.SubTypes, allowUnknown);
}

void TExpressionVerifier::CheckNumericDateTimeTypes(const TExpToken* t, bool allowUnknown) const {
    CheckTypes(t, type_rules::NumberOrMoment.DataTypes, type_rules::NumberOrMoment.SubTypes, allowUnknown);
}

void TExpressionVerifier::CheckIntegerTypes(const TExpToken* t, bool allowUnknown) const {
    CheckTypes(t, type_rules::Integral.DataTypes, type_rules::Integral.SubTypes, allowUnknown);
}

void TExpressionVerifier::CheckDateTimeTypes(const TExpToken* t, bool allowUnknown) const {
    CheckTypes(t, kMomentTypes, kPlainSubType, allowUnknown);
}

void TExpressionVerifier::CheckUnaryTypes(TExpOperator op, const TExpToken* left, bool allowUnknown) const {
    // An operator without a rule leaves its operand unchecked.
    if (const TTypeRule* rule = UnaryOperandRule(op))
        CheckTypes(left, rule->DataTypes, rule->SubTypes, allowUnknown);
}

void TExpressionVerifier::CheckBinaryTypes(TExpOperator op, const TExpToken* left, const TExpToken* right,
                                           bool allowUnknown) const {
    // The left side is checked first, because the rule for the right side is chosen from the
    // operator and the actual types of both operands. An operator without a left rule leaves both
    // sides unchecked.
    const TTypeRule* leftRule = LeftOperandRule(op);
    if (leftRule == nullptr || left == nullptr) return;
    CheckTypes(left, leftRule->DataTypes, leftRule->SubTypes, allowUnknown);
    if (right == nullptr) return;
    if (const TTypeRule* rightRule = RightOperandRule(op, *left, *right))
        CheckTypes(right, rightRule->DataTypes, rightRule->SubTypes, allowUnknown);
}

void TExpressionVerifier::CheckArgumentTypes(const TExpToken* left, const TExpToken* right,
                                             bool allowUnknown) const {
    if (left == nullptr) return;
    // The left side may be anything the general rule allows, and together the two sides decide
    // what the right one may be. Where no rule comes back for the pair, the right side passes.
    CheckTypes(left, type_rules::Any.DataTypes, type_rules::Any.SubTypes, allowUnknown);
    if (right == nullptr) return;
    if (const TTypeRule* rule = ArgumentRightRule(*left, *right))
        CheckTypes(right, rule->DataTypes, rule->SubTypes, allowUnknown);
}

void TExpressionVerifier::CheckCastTypes(const TExpToken* source, const TExpToken* dest,
                                         bool allowUnknown) const {
    if (dest == nullptr) return;
    // The target is checked first because its data type picks the rule for the source. If there is
    // no rule for that type, the source passes unchecked.
    CheckTypes(dest, type_rules::Any.DataTypes, type_rules::Any.SubTypes, allowUnknown);
    if (const TTypeRule* rule = CastSourceRule(dest->DataType))
        CheckTypes(source, rule->DataTypes, rule->SubTypes, allowUnknown);
}

void TExpressionVerifier::CheckFieldTokenType(const TExpToken* t) const {
    if (t != nullptr && t->TokenType != etFIELD) ExpectedTokenTypesError(t, {etFIELD});
}

void TExpressionVerifier::CheckConstantTokenType(const TExpToken* t) const {
    if (t != nullptr && t->TokenType != etCONST) ExpectedTokenTypesError(t, {etCONST});
}

void TExpressionVerifier::CheckFieldConstantTokenType(const TExpToken* t) const {
    if (t != nullptr && t->TokenType != etFIELD && t->TokenType != etCONST)
        ExpectedTokenTypesError(t, {etFIELD, etCONST});
}

// ---- Rewrites and sizes ----

void TExpressionVerifier::VerifyDateTimeLiteral(const TExpToken* left, TExpToken* right) const {
    if (left == nullptr || right == nullptr) return;
    // Only a text constant beside an operand already typed as date, time or timestamp is
    // converted. Callers try both directions, since either side may be the literal, and at most
    // one of the two calls finds work to do.
    if (!IsMomentType(left->DataType) || right->TokenType != etCONST || right->DataType != dtString) return;
    if (!AnsiTextToFieldValue(right->Value(), static_cast<size_t>(right->ValueBufferSize()), left->DataType))
        ExpectedTypesError(right, kMomentTypes, kPlainSubType);
    // The conversion has written the native value over the text, so type and size must follow it:
    // beside a dtDate of size 4 the literal becomes a dtDate of size 4. As it is then no longer
    // dtString, a second verification leaves it alone.
    right->DataType = left->DataType;
    right->SetDataSize(left->DataSize());
    right->DataDecimals = left->DataDecimals;
}

// A size computed from other sizes or from a constant, refused beyond the
// longest text the evaluator builds.
int32_t TExpressionVerifier::SizeChecked(const TExpToken* t, int64_t size) const {
    // MaxTextResultLength is 16777216, so with its terminator a size of 16777217 still passes and
    // one more is refused. The check has to come before the cast, which would cut a larger 64-bit
    // size down to 32 bits.
    if (size > int64_t{MaxTextResultLength} + 1) GeneralError(t, "Expression result is too large");
    return static_cast<int32_t>(size);
}

// Two texts joined (+ or CONCAT); a bare NULL side takes the other side's
// type and adds nothing.
void TExpressionVerifier::TypeTextJoin(TExpToken* t, const TExpToken* left, const TExpToken* right) const {
    auto typeOf = [](const TExpToken* x, const TExpToken* other) {
        return x->DataType == dtUnknown ? other : x;
    };
    // The exchange serves the type lookup only: NULL + a String is typed as String + String.
    // TextJoinSize still gets the real operands, so the NULL is not counted with the length of the
    // other side.
    const TExpToken* l = typeOf(left, right);
    const TExpToken* r = typeOf(right, left);
    t->DataType = BinaryResultDataType(eoADD, l->DataType, r->DataType);
    t->SubType = BinaryResultSubType(eoADD, l->DataType, l->SubType, r->DataType, r->SubType);
    t->SetDataSize(SizeChecked(t, TextJoinSize(*left, *right)));
    t->DataDecimals = 0;
}

void TExpressionVerifier::VerifyDataTypeToken(TExpToken* t) const {
    static constexpr std::string_view kLengthMessage =
        "Length argument must be greater than 0 and less than or equal to 512";
    // On a CAST node argument 0 is the value, argument 1 the length and argument 2 the scale.
    // Length and scale are read straight from their nodes' value buffers and not evaluated, so
    // they must already hold their values.
    const TExpToken* value = t->GetArgumentExpToken(0);
    const TExpToken* length = t->GetArgumentExpToken(1);
    auto integerOf = [this](const TExpToken* arg) {
        CheckIntegerTypes(arg, false);
        return NumericValueToInteger(arg->DataType, arg->Value());
    };
    switch (t->DataType) {
    case dtString: {
        if (t->SubType == fsGUID) {
            t->SetDataSize(39);
            break;
        }
        // Without a stated length the result is as large as the value being cast; 10 applies when
        // there is no value node.
        if (length == nullptr) {
            t->SetDataSize(value != nullptr ? value->DataSize() : 10);
            break;
        }
        const int64_t n = integerOf(length);
        const bool ok = t->SubType == fsWideChar ? (2 * n > 0 && 2 * n <= 512) : (n >= 1 && n <= 512);
        if (!ok) GeneralError(length, kLengthMessage);
        t->SetDataSize(static_cast<int32_t>(n + 1));
        break;
    }
    case dtBytes:
    case dtVarBytes: {
        // Bytes have no terminator, so the size is the length itself: 20 gives 20. A size taken
        // over from the value goes through the same 1 to 512 test as a stated length, and the
        // error then points at the node, as there is no length to point at.
        const int64_t n = length != nullptr ? integerOf(length) : (value != nullptr ? value->DataSize() : 10);
        if (n < 1 || n > 512) GeneralError(length != nullptr ? length : t, kLengthMessage);
        t->SetDataSize(static_cast<int32_t>(n));
        break;
    }
    case dtBCD: {
        t->SetDataSize(34);
        const TExpToken* scale = t->GetArgumentExpToken(2);
        if (length != nullptr && scale != nullptr) {
            const auto decimals = static_cast<uint8_t>(integerOf(scale));
            if (decimals > 4)
                GeneralError(scale,
                             "Scale argument must be an integer less than or equal to 4 but greater than "
                             "or equal to 0");
            t->DataDecimals = decimals;
        }
        break;
    }
    case dtBlob:
        if (value != nullptr) t->SetDataSize(value->DataSize());
        break;
    case dtDate:
    case dtInteger:
    case dtTime:
        t->SetDataSize(4);
        break;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
        t->SetDataSize(2);
        break;
    case dtFloat:
    case dtTimeStamp:
    case dtLargeInt:
        t->SetDataSize(8);
        break;
    default:
        break;
    }
}

void TExpressionVerifier::TransformBoolean(TExpToken* t, bool transform) const {
    if (!transform) return;
    switch (t->DataType) {
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
        break;
    default:
        return;
    }
    // Only the root and the operands of NOT, AND and OR are conditions. In a AND b = 1, with a an
    // integer column, a becomes a = TRUE, while b stays as it is because its parent's operator is
    // eoEQ. The same test makes a second verification leave the tree unchanged, since the moved
    // node then stands under the new "=".
    const TExpToken* upper = t->UpperExpToken;
    if (upper != nullptr && upper->TokenOperator != eoNOT && upper->TokenOperator != eoAND &&
        upper->TokenOperator != eoOR)
        return;
    // The node becomes "node = TRUE" in place, so that its parent keeps its
    // reference; the original moves below it with its children, and both
    // new nodes keep the node's source position for later messages.
    TExpToken* operand = new TExpToken;
    operand->Copy(*t);
    operand->Line = t->Line;
    operand->Column = t->Column;
    operand->FunctionDefinition = t->FunctionDefinition;
    operand->UpperExpToken = t;
    // The children still name t as their parent, and t is about to become the "=". Without the new
    // links, a later look at a child's parent would find the wrong operator.
    if (operand->LeftExpToken != nullptr) operand->LeftExpToken->UpperExpToken = operand;
    if (operand->RightExpToken != nullptr) operand->RightExpToken->UpperExpToken = operand;
    for (TExpToken* arg : operand->ArgumentExpTokens)
        if (arg != nullptr) arg->UpperExpToken = operand;

    auto* truth = new TExpToken;
    truth->TokenLiteral = "TRUE";
    truth->TokenType = etCONST;
    truth->DataType = dtBoolean;
    truth->SetDataSize(2);
    const uint16_t one = 1;
    // The value is a 16-bit 1, matching the boolean size of 2 set above.
    std::memcpy(truth->Value(), &one, 2);
    truth->Line = t->Line;
    truth->Column = t->Column;
    truth->UpperExpToken = t;

    t->TokenLiteral = "=";
    t->TokenType = etBINARY;
    t->TokenOperator = eoEQ;
    t->DataType = dtBoolean;
    t->SetDataSize(2);
    // The old links of t are overwritten or cleared, not freed, because the children now belong to
    // operand. A link left behind would give a child two owners, and FreeExpression would delete
    // it twice.
    t->LeftExpToken = operand;
    t->ArgumentExpTokens.clear();
    t->RightExpToken = truth;
}

void TExpressionVerifier::VerifyAlternatives(TExpToken* t, std::string_view name, int first, int last,
                                             bool transform) {
    // The range is cut back to the arguments present. An empty range returns early and leaves the
    // node's result type as it was.
    last = std::min(last, t->ArgumentCount() - 1);
    if (first > last) return;
    bool allNull = true;
    // Bare NULLs offer no type for the result, so one alternative at least has to be something
    // else: IF(x, NULL, NULL) is refused, IF(x, NULL, 1) goes on.
    for (int i = first; i <= last; ++i)
        if (!IsNullConstant(t->GetArgumentExpToken(i))) allNull = false;
    if (allNull)
        GeneralError(t->GetArgumentExpToken(first), "At least one of the " + std::string(name) +
                                                        " expression arguments must be a non-NULL value");
    // Alternatives are matched with their neighbours: of three, 0 with 1 and then 1 with 2. Date
    // and time literals are converted first, in both directions, so that the pair check sees their
    // final types. Untyped values pass here whatever the caller allows, since a NULL among the
    // alternatives is ordinary.
    for (int i = first; i < last; ++i) {
        TExpToken* a = t->GetArgumentExpToken(i);
        TExpToken* b = t->GetArgumentExpToken(i + 1);
        VerifyDateTimeLiteral(a, b);
        VerifyDateTimeLiteral(b, a);
        CheckArgumentTypes(a, b, true);
    }
    // The widest alternative decides the result.
    TakeResult(t, Argument(t, first));
    for (int i = first; i <= last; ++i) {
        // A later alternative takes over when it is larger or has more decimals, and on equal
        // terms the earlier one stays. A SmallInt of size 2 followed by an Integer of size 4 gives
        // an Integer of size 4. Type, subtype, size and decimals move together, so the result is
        // never mixed from two alternatives.
        const TExpToken* a = t->GetArgumentExpToken(i);
        if (a != nullptr && (a->DataSize() > t->DataSize() || a->DataDecimals > t->DataDecimals))
            TakeResult(t, a);
    }
    TransformBoolean(t, transform);
}

// ---- The walk ----

void TExpressionVerifier::SetFieldCallback(IExpressionObject* clientData, pVerifyFieldCallback callback) {
    // The client object is handed to the callback as it is. TypeLastAutoInc uses it as well, to
    // reach the query that takes the extra table.
    FFieldClientData = clientData;
    FFieldCallback = callback;
}

void TExpressionVerifier::VerifyExpression(TExpToken* expression, bool transformBooleans,
                                           bool allowUnknownTypes) {
    // The root gets a nil parent, which TransformBoolean reads as the sign of a condition. Passing
    // a subtree here would therefore cut its parent link and treat it as a whole condition. A nil
    // expression is accepted and does nothing.
    if (expression != nullptr) VerifyToken(expression, nullptr, allowUnknownTypes, transformBooleans);
}

TExpToken* TExpressionVerifier::Argument(TExpToken* t, int index) const {
    // The error is placed at t, because a missing argument has no position of its own.
    TExpToken* arg = t->GetArgumentExpToken(index);
    if (arg == nullptr) ExpectedExpressionError(t, "expression");
    return arg;
}

TExpToken* TExpressionVerifier::VerifyArgument(TExpToken* t, int index, bool allowUnknown, bool transform) {
    TExpToken* arg = Argument(t, index);
    VerifyToken(arg, t, allowUnknown, transform);
    return arg;
}

void TExpressionVerifier::VerifyToken(TExpToken* t, TExpToken* upper, bool allowUnknown, bool transform) {
    // Set before anything else, because TransformBoolean reads the link when it decides whether
    // this node stands as a condition. Setting it on each visit also corrects links left by the
    // parser or by a rewrite.
    t->UpperExpToken = upper;
    switch (t->TokenType) {
    case etUNARY: {
        TExpToken* operand = t->LeftExpToken;
        if (operand == nullptr) ExpectedExpressionError(t, "expression");
        VerifyToken(operand, t, allowUnknown, transform);
        // The operand is checked in its verified form: for NOT a, with a an integer column and
        // transform on, it has already become a = TRUE and is boolean here.
        CheckUnaryTypes(t->TokenOperator, operand, allowUnknown);
        t->DataType = UnaryResultDataType(t->TokenOperator, operand->DataType);
        t->SubType = UnaryResultSubType(t->TokenOperator, operand->SubType);
        t->SetDataSize(operand->DataSize());
        t->DataDecimals = operand->DataDecimals;
        break;
    }
    case etBINARY: {
        TExpToken* left = t->LeftExpToken;
        TExpToken* right = t->RightExpToken;
        if (left == nullptr || right == nullptr) ExpectedExpressionError(t, "expression");
        // Verifying an operand may rewrite it, but always in place, so left and right still name
        // the two children afterwards and show their new types.
        VerifyToken(left, t, allowUnknown, transform);
        VerifyToken(right, t, allowUnknown, transform);
        // Has to come before the type check, which would otherwise judge a date column against a
        // text.
        VerifyDateTimeLiteral(left, right);
        VerifyDateTimeLiteral(right, left);
        CheckBinaryTypes(t->TokenOperator, left, right, allowUnknown);
        const TExpOperator op = t->TokenOperator;
        // A joined text needs room for both sides, so it leaves before the switch, where the
        // string case takes just the larger of the two sizes.
        if (op == eoADD && IsTextJoin(left->DataType, right->DataType)) {
            TypeTextJoin(t, left, right);
            break;
        }
        t->DataType = BinaryResultDataType(op, left->DataType, right->DataType);
        t->SubType = BinaryResultSubType(op, left->DataType, left->SubType, right->DataType, right->SubType);
        switch (t->DataType) {
        case dtString:
            t->SetDataSize(std::max(left->DataSize(), right->DataSize()));
            t->DataDecimals = 0;
            break;
        case dtBCD:
            t->SetDataSize(34);
            // The finer scale is kept: 2 decimals on one side and 4 on the other give 4.
            t->DataDecimals = std::max(left->DataDecimals, right->DataDecimals);
            break;
        case dtDate:
        case dtInteger:
        case dtTime:
            t->SetDataSize(4);
            t->DataDecimals = 0;
            break;
        case dtBoolean:
        case dtSmallInt:
        case dtWord:
            t->SetDataSize(2);
            t->DataDecimals = 0;
            break;
        case dtFloat:
        case dtTimeStamp:
        case dtLargeInt:
        case dtBlob:
            t->SetDataSize(8);
            t->DataDecimals = 0;
            break;
        default:
            break;
        }
        break;
    }
    case etEXTBINARY: {
        switch (t->TokenOperator) {
        case eoLIKE:
        case eoNOTLIKE:
            CheckStringTypes(VerifyArgument(t, 0, allowUnknown, transform), allowUnknown);
            CheckStringTypes(VerifyArgument(t, 1, allowUnknown, transform), allowUnknown);
            // Only the escape text may be left out; a missing tested text or pattern has already
            // raised an error in VerifyArgument.
            if (TExpToken* escape = t->GetArgumentExpToken(2)) {
                VerifyToken(escape, t, allowUnknown, transform);
                CheckStringTypes(escape, allowUnknown);
            }
            break;
        case eoIN:
        case eoNOTIN:
        case eoBETWEEN:
        case eoNOTBETWEEN:
        case eoSUBIN:
        case eoNOTSUBIN: {
            TExpToken* tested = VerifyArgument(t, 0, allowUnknown, transform);
            // Asks for at least one item beside the tested value. Without this an empty list would
            // pass unnoticed, as last would be 0 and the loop would not run.
            if (t->ArgumentCount() < 2) Argument(t, 1);
            // For a sub-select only argument 1 is compared; a list or a BETWEEN compares every
            // argument after the first.
            const int last =
                (t->TokenOperator == eoSUBIN || t->TokenOperator == eoNOTSUBIN) ? 1 : t->ArgumentCount() - 1;
            for (int i = 1; i <= last; ++i) {
                TExpToken* item = VerifyArgument(t, i, allowUnknown, transform);
                // Each item is judged as if written tested = item, so a BETWEEN 1 AND 5 checks a
                // against 1 and then against 5. When the tested value is itself a text constant,
                // the first date or time item converts it, and later items meet it in its new
                // type.
                VerifyDateTimeLiteral(tested, item);
                VerifyDateTimeLiteral(item, tested);
                CheckBinaryTypes(eoEQ, tested, item, allowUnknown);
            }
            break;
        }
        default:
            break;
        }
        SetResult(t, dtBoolean, 2);
        break;
    }
    case etFIELD:
        // Without a callback nothing here can supply a column's type, and "*" is not looked up as
        // a column. Both leave the node as it was parsed, and neither is rewritten as a condition.
        if (t->FieldName == "*" || FFieldCallback == nullptr) break;
        // On success the callback has to have filled in the column's type, because
        // TransformBoolean and the parent's checks read it right after. A false answer is reported
        // as something that is not a column name.
        if (!FFieldCallback(FFieldClientData, t)) ExpectedTokenTypesError(t, {etFIELD});
        TransformBoolean(t, transform);
        break;
    case etCONST:
        TransformBoolean(t, transform);
        break;
    case etFUNC:
        VerifyFunction(t, allowUnknown, transform);
        break;
    default:
        break;
    }
}

void TExpressionVerifier::VerifyFunction(TExpToken* t, bool allowUnknown, bool transform) {
    // CURRENT_DATE and the like have no rule: they keep their parsed types.
    const TBuiltinFunction* function = BuiltinFunctionOf(t->TokenOperator);
    // The rules are member functions reached through the operator's entry, so a new built-in
    // function needs a TypeRule there and no new case in this file.
    if (function != nullptr && function->TypeRule != nullptr)
        (this->*function->TypeRule)(t, allowUnknown, transform);
}

TExpToken* TExpressionVerifier::VerifyOptionalArgument(TExpToken* t, int index, bool allowUnknown,
                                                       bool transform) {
    // A missing argument comes back as nil, which the type checks accept, so the result can be
    // passed straight on to them.
    TExpToken* arg = t->GetArgumentExpToken(index);
    if (arg != nullptr) VerifyToken(arg, t, allowUnknown, transform);
    return arg;
}

void TExpressionVerifier::VerifyEveryArgument(TExpToken* t, bool allowUnknown, bool transform) {
    for (int i = 0; i < t->ArgumentCount(); ++i)
        VerifyOptionalArgument(t, i, allowUnknown, transform);
}

// ---- The type rules of the built-in functions ----

// SUM, RUNSUM
void TExpressionVerifier::TypeSum(TExpToken* t, bool u, bool transform) {
    // The rules below keep one order: verify the arguments, check their types, then set the
    // result. A check made earlier would read types that the field callback has not yet filled in.
    // The parameter u is the allowUnknown flag of VerifyFunction.
    TExpToken* a = VerifyArgument(t, 0, u, transform);
    CheckNumericTypes(a, u);
    TakeSumResult(t, a);
}

// AVG
void TExpressionVerifier::TypeAverage(TExpToken* t, bool u, bool transform) {
    TExpToken* a = VerifyArgument(t, 0, u, transform);
    // Dates and times are accepted here, unlike in SUM, and keep their own type. The widening is
    // shared with SUM, so the average of an Integer column is a LargeInt.
    CheckNumericDateTimeTypes(a, u);
    TakeSumResult(t, a);
}

// COUNT
void TExpressionVerifier::TypeCount(TExpToken* t, bool u, bool transform) {
    // No type check follows, so any kind of column can be counted, and so can "*", which
    // VerifyToken leaves without looking up a type.
    VerifyArgument(t, 0, u, transform);
    SetResult(t, dtInteger, 4);
}

// MIN, MAX
void TExpressionVerifier::TypeMinMax(TExpToken* t, bool u, bool transform) {
    TExpToken* a = VerifyArgument(t, 0, u, transform);
    CheckStringNumericDateTimeTypes(a, u);
    if (a->DataType == dtUnknown) {
        SetResult(t, dtFloat, 8);
    } else {
        TakeResult(t, a);
        // The smallest or largest value of an auto-increment column is an ordinary integer and
        // must not carry the column's subtype further.
        if (t->SubType == fsAutoInc) t->SubType = fsNone;
    }
}

// STDDEV
void TExpressionVerifier::TypeStdDev(TExpToken* t, bool u, bool transform) {
    CheckNumericTypes(VerifyArgument(t, 0, u, transform), u);
    SetResult(t, dtFloat, 8);
}

// LIST
void TExpressionVerifier::TypeList(TExpToken* t, bool u, bool transform) {
    CheckStringTypes(VerifyArgument(t, 0, u, transform), u);
    // The second argument may be missing. The result is a MEMO whatever kind of text the first
    // argument is.
    CheckStringTypes(VerifyOptionalArgument(t, 1, u, transform), u);
    t->DataType = dtBlob;
    t->SubType = fsMemo;
    t->DataDecimals = 0;
}

// UPPER, LOWER
void TExpressionVerifier::TypeCaseMapping(TExpToken* t, bool u, bool transform) {
    TExpToken* a = VerifyArgument(t, 0, u, transform);
    CheckStringTypes(a, u);
    TakeTextResult(t, a);
}

// SUBSTRING
void TExpressionVerifier::TypeSubstring(TExpToken* t, bool u, bool transform) {
    TExpToken* a = VerifyArgument(t, 0, u, transform);
    CheckStringTypes(a, u);
    CheckIntegerTypes(VerifyArgument(t, 1, u, transform), u);
    CheckIntegerTypes(VerifyOptionalArgument(t, 2, u, transform), u);
    // The size of the whole text is kept as an upper bound, since a part is never longer: from a
    // size of 21, SUBSTRING(a, 2, 3) still gets 21.
    TakeTextResult(t, a);
}

// REPLACE
void TExpressionVerifier::TypeReplace(TExpToken* t, bool u, bool transform) {
    CheckStringTypes(VerifyArgument(t, 0, u, transform), u);
    CheckStringTypes(VerifyArgument(t, 1, u, transform), u);
    CheckStringTypes(VerifyArgument(t, 2, u, transform), u);
    // The result follows the third argument in type and size; the first two are only checked to be
    // text.
    TakeTextResult(t, t->GetArgumentExpToken(2));
}

// POS, OCCURS
void TExpressionVerifier::TypePosOccurs(TExpToken* t, bool u, bool transform) {
    CheckStringTypes(VerifyArgument(t, 0, u, transform), u);
    CheckStringTypes(VerifyArgument(t, 1, u, transform), u);
    SetResult(t, dtInteger, 4);
}

// TRIMLEADING, TRIMTRAILING, TRIMBOTH
void TExpressionVerifier::TypeTrim(TExpToken* t, bool u, bool transform) {
    CheckStringTypes(VerifyArgument(t, 0, u, transform), u);
    CheckStringTypes(VerifyArgument(t, 1, u, transform), u);
    // The result follows the second argument, and trimming cannot make that text longer, so its
    // size is enough. The first argument is only checked to be text.
    TakeTextResult(t, t->GetArgumentExpToken(1));
}

// LENGTH
void TExpressionVerifier::TypeLength(TExpToken* t, bool u, bool transform) {
    CheckStringTypes(VerifyArgument(t, 0, u, transform), u);
    SetResult(t, dtInteger, 4);
}

// LEFT, RIGHT
void TExpressionVerifier::TypeLeftRight(TExpToken* t, bool u, bool transform) {
    TExpToken* a = VerifyArgument(t, 0, u, transform);
    CheckStringTypes(a, u);
    CheckIntegerTypes(VerifyArgument(t, 1, u, transform), u);
    TakeTextResult(t, a);
}

// REPEAT
void TExpressionVerifier::TypeRepeat(TExpToken* t, bool u, bool transform) {
    TExpToken* a = VerifyArgument(t, 0, u, transform);
    CheckStringTypes(a, u);
    TExpToken* count = VerifyArgument(t, 1, u, transform);
    CheckIntegerTypes(count, u);
    TakeTextResult(t, a);
    // DataSize counts the terminator once, so it is taken off before multiplying and added back:
    // size 11 and count 3 give (11 - 1) * 3 + 1 = 31. A count of -2 becomes 0 and leaves size 1. A
    // count that is not a constant is not known yet, and the argument's own size stays.
    if (count->TokenType == etCONST) {
        // A negative count repeats nothing, as the evaluation does.
        const int64_t n = std::max<int64_t>(0, NumericValueToInteger(count->DataType, count->Value()));
        t->SetDataSize(SizeChecked(t, (int64_t{a->DataSize()} - 1) * n + 1));
    }
}

// CONCAT
void TExpressionVerifier::TypeConcat(TExpToken* t, bool u, bool transform) {
    TExpToken* a = VerifyArgument(t, 0, u, transform);
    TExpToken* b = VerifyArgument(t, 1, u, transform);
    CheckStringTypes(a, u);
    CheckStringTypes(b, u);
    TypeTextJoin(t, a, b);
}

// CAST
void TExpressionVerifier::TypeCast(TExpToken* t, bool u, bool transform) {
    TExpToken* a = VerifyArgument(t, 0, u, transform);
    // A NULL constant can be cast to any type, so it skips the source check. The node t is its own
    // target: it already carries the requested type, which is compared with that of the argument.
    if (!IsNullConstant(a)) CheckCastTypes(a, t, u);
    // The size has to be set before TransformBoolean, which copies t into the operand below and
    // then gives t itself the type and size of a boolean.
    VerifyDataTypeToken(t);
    TransformBoolean(t, transform);
}

// MSECSYEARS, MSECSDAYS, MSECSHOURS, MSECSMINS, MSECSSECS, MSECSMSECS
void TExpressionVerifier::TypeMSecs(TExpToken* t, bool u, bool transform) {
    CheckNumericTypes(VerifyArgument(t, 0, u, transform), u);
    SetResult(t, dtInteger, 4);
}

// IF
void TExpressionVerifier::TypeIf(TExpToken* t, bool u, bool transform) {
    CheckBooleanTypes(VerifyArgument(t, 0, u, transform), u);
    VerifyArgument(t, 1, u, transform);
    VerifyArgument(t, 2, u, transform);
    // The condition at index 0 has no part in the result; only the two branches are matched with
    // each other and widened.
    VerifyAlternatives(t, "IF", 1, 2, transform);
}

// IFNULL
void TExpressionVerifier::TypeIfNull(TExpToken* t, bool u, bool transform) {
    // Argument 0 is verified but its type is not checked, nor is it compared with the two
    // alternatives, so it may be of a quite different type.
    VerifyArgument(t, 0, u, transform);
    VerifyArgument(t, 1, u, transform);
    VerifyArgument(t, 2, u, transform);
    VerifyAlternatives(t, "IFNULL", 1, 2, transform);
}

// NULLIF
void TExpressionVerifier::TypeNullIf(TExpToken* t, bool u, bool transform) {
    VerifyArgument(t, 0, u, transform);
    VerifyArgument(t, 1, u, transform);
    VerifyAlternatives(t, "NULLIF", 0, 1, transform);
    // Scratch for the evaluator's comparison; kept when the tree is
    // verified again.
    TExpToken* scratch = t->GetArgumentExpToken(2);
    if (scratch == nullptr) {
        scratch = new TExpToken;
        t->SetArgumentExpToken(2, scratch);
    }
    scratch->UpperExpToken = t;
    SetResult(scratch, dtBoolean, 2);
}

// COALESCE
void TExpressionVerifier::TypeCoalesce(TExpToken* t, bool u, bool transform) {
    VerifyEveryArgument(t, u, transform);
    VerifyAlternatives(t, "COALESCE", 0, t->ArgumentCount() - 1, transform);
}

// CASE
void TExpressionVerifier::TypeCase(TExpToken* t, bool u, bool transform) {
    VerifyArgument(t, 0, u, transform);
    TExpToken* results = VerifyArgument(t, 1, u, transform);
    // The results argument has been brought to one type by its own verification, and CASE takes
    // that over. The conditions in argument 0 do not affect the type.
    TakeResult(t, results);
}

// CASEOPTION
void TExpressionVerifier::TypeCaseOption(TExpToken* t, bool u, bool transform) {
    // Conditions may be booleans or integers, and nil entries are passed over. No result type is
    // set for the option node itself; CASE reads only that of the results.
    for (int i = 0; i < t->ArgumentCount(); ++i)
        CheckBooleanTypes(VerifyOptionalArgument(t, i, u, transform), u);
}

// CASERESULT
void TExpressionVerifier::TypeCaseResult(TExpToken* t, bool u, bool transform) {
    VerifyEveryArgument(t, u, transform);
    VerifyAlternatives(t, "CASE..THEN", 0, t->ArgumentCount() - 1, transform);
}

// ABS
void TExpressionVerifier::TypeAbs(TExpToken* t, bool u, bool transform) {
    TExpToken* a = VerifyArgument(t, 0, u, transform);
    CheckNumericTypes(a, u);
    TakeResult(t, a);
}

// ROUND, TRUNCATE
void TExpressionVerifier::TypeRound(TExpToken* t, bool u, bool transform) {
    TExpToken* a = VerifyArgument(t, 0, u, transform);
    CheckNumericTypes(a, u);
    CheckIntegerTypes(VerifyOptionalArgument(t, 1, u, transform), u);
    // Type, size and decimals stay those of the argument, however many places are asked for. The
    // second argument may be left out.
    TakeResult(t, a);
}

// MOD
void TExpressionVerifier::TypeMod(TExpToken* t, bool u, bool transform) {
    TExpToken* a = VerifyArgument(t, 0, u, transform);
    TExpToken* b = VerifyArgument(t, 1, u, transform);
    CheckIntegerTypes(a, u);
    CheckIntegerTypes(b, u);
    // The type is worked out from both operands as for an infix operator, and the size then
    // follows the type: an Integer result takes 4 bytes, a LargeInt 8. A result type outside the
    // cases leaves the size as it was.
    t->DataType = BinaryResultDataType(eoMOD, a->DataType, b->DataType);
    t->SubType = BinaryResultSubType(eoMOD, a->DataType, a->SubType, b->DataType, b->SubType);
    t->DataDecimals = 0;
    switch (t->DataType) {
    case dtSmallInt:
    case dtWord:
        t->SetDataSize(2);
        break;
    case dtInteger:
        t->SetDataSize(4);
        break;
    case dtLargeInt:
        t->SetDataSize(8);
        break;
    default:
        break;
    }
}

// ACOS, ASIN, ATAN, COS, COT, DEGREES, EXP, LOG, LOG10, RADIANS, SIN, SQRT, TAN
void TExpressionVerifier::TypeFloatOfOne(TExpToken* t, bool u, bool transform) {
    CheckNumericTypes(VerifyArgument(t, 0, u, transform), u);
    SetResult(t, dtFloat, 8);
}

// ATAN2, POWER
void TExpressionVerifier::TypeFloatOfTwo(TExpToken* t, bool u, bool transform) {
    CheckNumericTypes(VerifyArgument(t, 0, u, transform), u);
    CheckNumericTypes(VerifyArgument(t, 1, u, transform), u);
    SetResult(t, dtFloat, 8);
}

// CEILING, FLOOR
void TExpressionVerifier::TypeCeilingFloor(TExpToken* t, bool u, bool transform) {
    CheckNumericTypes(VerifyArgument(t, 0, u, transform), u);
    // The result is a LargeInt whatever numeric type comes in, Float and BCD included.
    SetResult(t, dtLargeInt, 8);
}

// PI
void TExpressionVerifier::TypePi(TExpToken* t, bool, bool) {
    SetResult(t, dtFloat, 8);
}

// RAND
void TExpressionVerifier::TypeRand(TExpToken* t, bool u, bool transform) {
    CheckIntegerTypes(VerifyOptionalArgument(t, 0, u, transform), u);
    SetResult(t, dtFloat, 8);
}

// SIGN
void TExpressionVerifier::TypeSign(TExpToken* t, bool u, bool transform) {
    CheckNumericTypes(VerifyArgument(t, 0, u, transform), u);
    SetResult(t, dtInteger, 4);
}

// TEXTSEARCH, TEXTOCCURS
void TExpressionVerifier::TypeTextSearch(TExpToken* t, bool u, bool transform) {
    CheckStringTypes(VerifyArgument(t, 0, u, transform), u);
    TExpToken* column = VerifyArgument(t, 1, u, transform);
    CheckStringTypes(column, u);
    // Only a column will do, not a computed text. The check can follow verification because
    // TransformBoolean leaves the argument alone: its parent's operator is none of NOT, AND and
    // OR.
    CheckFieldTokenType(column);
    if (t->TokenOperator == eoTEXTSEARCH) {
        SetResult(t, dtBoolean, 2);
        // The search is a truth value and can stand alone as a condition, so it may be rewritten
        // as a comparison with TRUE. The other function gives a number and is left as it is.
        TransformBoolean(t, transform);
    } else {
        SetResult(t, dtInteger, 4);
    }
}

// LASTAUTOINC, IDENTCURRENT
void TExpressionVerifier::TypeLastAutoInc(TExpToken* t, bool u, bool transform) {
    TExpToken* table = VerifyArgument(t, 0, u, transform);
    CheckStringTypes(table, u);
    // The table name has to be a constant, because its text is read from the node during
    // verification, before any row is evaluated.
    CheckConstantTokenType(table);
    SetResult(t, dtInteger, 4);
    // A DataSource already set is kept, so verifying the tree again does not ask for the table
    // twice. The cast gives nil when there is no client or it is not a query, and then no table is
    // added.
    if (t->DataSource == nullptr)
        if (auto* query = dynamic_cast<IExpressionQuery*>(FFieldClientData))
            t->DataSource = query->AddExtraSourceTable(ConstantText(table));
}

void TExpressionVerifier::VerifyExtract(TExpToken* t, bool allowUnknown, bool transform) {
    TExpToken* a = VerifyArgument(t, 0, allowUnknown, transform);
    // A literal beside a date takes its type from its partner. The text here has none, so the
    // possible forms are tried in turn and the first that converts decides.
    if (a->DataType == dtString) {
        // Date, then time, then timestamp, each tried on a fresh copy of the
        // text since a failed conversion overwrites its buffer.
        static constexpr struct {
            uint8_t DataType;
            int32_t DataSize;
        } kForms[] = {{dtDate, 4}, {dtTime, 4}, {dtTimeStamp, 8}};
        const std::vector<uint8_t> text(a->Value(), a->Value() + a->ValueBufferSize());
        bool converted = false;
        for (const auto& form : kForms) {
            std::vector<uint8_t> work = text;
            if (!AnsiTextToFieldValue(work.data(), work.size(), form.DataType)) continue;
            // Only the bytes of the native value are carried over, 4 for a date or time and 8 for
            // a timestamp. Type and size then have to change with them, or the type check below
            // would still see a string.
            std::memcpy(a->Value(), work.data(), static_cast<size_t>(form.DataSize));
            a->DataType = form.DataType;
            a->SetDataSize(form.DataSize);
            a->DataDecimals = 0;
            converted = true;
            break;
        }
        if (!converted) ExpectedTypesError(a, kMomentTypes, kPlainSubType);
    }
    CheckDateTimeTypes(a, allowUnknown);
    SetResult(t, dtInteger, 4);
}

void TExpressionVerifier::VerifyCustomFunction(TExpToken* t, bool allowUnknown, bool transform) {
    // Looked up again: a definition no longer registered leaves the
    // arguments unverified.
    if (pFunctionDefinition definition = FindCustomFunction(Engine, t->TokenLiteral)) {
        // Bounded by MaxParams, so that a larger ParamCount cannot lead past the parameters a
        // definition can hold.
        const int count = std::min<int>(definition->ParamCount, TFunctionDefinition::MaxParams);
        for (int i = 0; i < count; ++i) {
            TExpToken* arg = t->GetArgumentExpToken(i);
            if (arg == nullptr) continue;
            VerifyToken(arg, t, allowUnknown, transform);
            // A temporary node carries the declared type, so that the pair check used for
            // alternatives can judge the argument against it. It takes the argument's position, so
            // that an error about the declared type also points into the source text.
            TExpToken declared;
            declared.DataType = definition->ParamDataType(i);
            declared.SubType = definition->ParamSubType(i);
            declared.Line = arg->Line;
            declared.Column = arg->Column;
            CheckArgumentTypes(&declared, arg, allowUnknown);
        }
    }
    // Runs with or without a definition. Nothing in this rule sets the result type, so the rewrite
    // is decided by the type the node already had.
    TransformBoolean(t, transform);
}

} // namespace velqor
