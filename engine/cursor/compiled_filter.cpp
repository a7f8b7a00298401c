// The compile of a filter condition into tests on the record image, and
// the tests. Each comparison reads its operands in the form the
// evaluator's operator for that pair of types computes in, and applies the
// same NULL rules (expression_operators.h); a pair that operator does not
// admit, and any node of another kind, stays with the tree.

#include "engine/cursor/compiled_filter.h"

#include <algorithm>
#include <cstring>

#include "engine/cursor/record_layout.h"
#include "engine/expr/expression_operators.h"
#include "engine/storage/field_definition_format.h"
#include "engine/support/field_types.h"
#include "engine/support/native_access.h"
#include "engine/support/os_locale.h"

namespace velqor {

namespace {

using native::Get;
using int128 = __int128;

constexpr int64_t kMsPerDay = 86400000;

// How a comparison computes, after the evaluator's choice of operator by
// the two operand types.
enum class TCompareKind : uint8_t {
    Int64,       // integral types
    Extended,    // a float with another number
    Currency,    // a BCD with an integral type or BCD
    Int32,       // dates with dates, times with times
    Double,      // timestamps with timestamps or dates, in milliseconds
    Truth,       // booleans with booleans or integers: = and <> only
    Text,        // texts under the locale
    TextOptions, // = and <> of texts with a prefix length or without case
    NullOnly,    // an untyped (bare NULL) operand
};

enum class TNodeKind : uint8_t { And, Or, Not, Compare, Tree };

bool IsComparison(TExpOperator Operator) {
    return Operator >= eoEQ && Operator <= eoLE;
}

// The types a column is read in place for; BLOBs, bytes and the pseudo
// fields stay with the tree.
bool ReadInPlace(uint8_t DataType) {
    switch (DataType) {
    case dtString:
    case dtDate:
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtBCD:
    case dtTime:
    case dtTimeStamp:
    case dtWord:
    case dtLargeInt:
        return true;
    default:
        return false;
    }
}

// The evaluator's choice of comparison for the types (SelectCompare); false
// for a pair it does not admit.
bool KindOf(TExpOperator Op, uint8_t Lt, uint8_t Rt, TCompareKind& Kind) {
    const bool equality = Op == eoEQ || Op == eoNE;
    if (native::IsTextType(Lt) && (native::IsTextType(Rt) || Rt == dtUnknown)) {
        Kind = Rt == dtUnknown && equality ? TCompareKind::NullOnly : TCompareKind::Text;
        return true;
    }
    if (Lt == dtUnknown || Rt == dtUnknown) {
        Kind = TCompareKind::NullOnly;
        return true;
    }
    if ((Lt == dtBoolean && (Rt == dtBoolean || native::IsIntegralType(Rt))) ||
        (Rt == dtBoolean && native::IsIntegralType(Lt))) {
        Kind = TCompareKind::Truth;
        return equality;
    }
    if ((Lt == dtDate && Rt == dtDate) || (Lt == dtTime && Rt == dtTime)) {
        Kind = TCompareKind::Int32;
        return true;
    }
    if ((Lt == dtTimeStamp || Lt == dtDate) && (Rt == dtTimeStamp || Rt == dtDate)) {
        Kind = TCompareKind::Double;
        return true;
    }
    if (native::IsNumericType(Lt) && native::IsNumericType(Rt)) {
        Kind = Lt == dtFloat || Rt == dtFloat ? TCompareKind::Extended
               : Lt == dtBCD || Rt == dtBCD   ? TCompareKind::Currency
                                              : TCompareKind::Int64;
        return true;
    }
    return false;
}

// ---- Operand values in the forms the operators compute in ----

int32_t ReadInt32(uint8_t Type, const uint8_t* P) {
    switch (Type) {
    case dtSmallInt:
        return Get<int16_t>(P);
    case dtWord:
        return Get<uint16_t>(P);
    case dtLargeInt:
        return static_cast<int32_t>(static_cast<uint32_t>(Get<int64_t>(P)));
    default:
        return Get<int32_t>(P);
    }
}

int64_t ReadInt64(uint8_t Type, const uint8_t* P) {
    return Type == dtLargeInt ? Get<int64_t>(P) : ReadInt32(Type, P);
}

double ReadDouble(uint8_t Type, const uint8_t* P) {
    switch (Type) {
    case dtFloat:
    case dtTimeStamp:
        return Get<double>(P);
    case dtBCD:
        return static_cast<double>(native::GetCurrency(P)) / 10000;
    case dtDate:
        return static_cast<double>(Get<int32_t>(P)) * kMsPerDay;
    case dtLargeInt:
        return static_cast<double>(Get<int64_t>(P));
    default:
        return ReadInt32(Type, P);
    }
}

int128 ReadCurrency(uint8_t Type, const uint8_t* P) {
    if (Type == dtBCD) return native::GetCurrency(P);
    return static_cast<int128>(ReadInt64(Type, P)) * 10000;
}

long double ReadLongDouble(uint8_t Type, const uint8_t* P) {
    switch (Type) {
    case dtFloat:
        return Get<double>(P);
    case dtBCD:
        return static_cast<long double>(native::GetCurrency(P)) / 10000;
    default:
        return static_cast<long double>(native::GetIntegral(Type, P));
    }
}

bool Truth(uint8_t Type, const uint8_t* P) {
    return Type == dtBoolean ? Get<uint16_t>(P) != 0 : native::GetIntegral(Type, P) != 0;
}

template <typename T> int32_t Three(T A, T B) {
    return A < B ? -1 : (B < A ? 1 : 0);
}

// Texts under the locale, limited to MaxLength characters when above 0.
// Identical texts are equal under every collation, which spares the
// collation for most equal pairs.
int32_t CompareTexts(int32_t LocaleID, const char* A, const char* B, bool CaseInsensitive,
                     int32_t MaxLength) {
    const size_t limit = MaxLength > 0 ? static_cast<size_t>(MaxLength) : SIZE_MAX;
    if (LocaleID == 0 && !CaseInsensitive) {
        // The byte order: unsigned bytes up to the first difference.
        const int32_t c = std::strncmp(A, B, limit);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (LocaleID != 0 && std::strncmp(A, B, limit) == 0) return 0;
    return CompareTextByLocale(LocaleID, A, B, CaseInsensitive, MaxLength);
}

} // namespace

// A column of the record (its presence byte at Offset) or a constant node.
struct TCompiledFilter::TOperand {
    TExpToken* Constant = nullptr;
    uint16_t Offset = 0;
    uint16_t Size = 0;
    uint8_t Type = dtUnknown;

    bool IsNull(const uint8_t* Record) const {
        return Constant != nullptr ? Constant->IsNull : Record[Offset] == 0;
    }
    const uint8_t* Value(const uint8_t* Record) const {
        return Constant != nullptr ? Constant->Value() : Record + Offset + 1;
    }
};

struct TCompiledFilter::TNode {
    TNodeKind Kind = TNodeKind::Tree;
    TCompareKind Compare = TCompareKind::NullOnly;
    TExpOperator Operator = eoNOTDEFINED;
    bool CaseInsensitive = false;
    int32_t PartialLength = 0;
    TOperand Left, Right;
    int32_t FirstChild = 0; // into FChildren, or into FTrees for a tree
    int32_t ChildCount = 0;
};

TCompiledFilter::TCompiledFilter(TExpToken* Root, const TRecordLayout& Layout, IExpressionEngine* Engine)
    : FLayout(Layout), FEngine(Engine) {
    FRoot = Compile(Root);
}

TCompiledFilter::~TCompiledFilter() = default;

int32_t TCompiledFilter::TreeNode(TExpToken* Token) {
    TNode node;
    node.Kind = TNodeKind::Tree;
    node.FirstChild = static_cast<int32_t>(FTrees.size());
    FTrees.push_back(std::make_unique<TExpressionEvaluator>(Token, FEngine));
    FNodes.push_back(node);
    return static_cast<int32_t>(FNodes.size()) - 1;
}

int32_t TCompiledFilter::Compile(TExpToken* Token) {
    if (Token == nullptr) return TreeNode(Token);
    const TExpOperator op = Token->TokenOperator;
    if (Token->TokenType == etUNARY && op == eoNOT && Token->LeftExpToken != nullptr) {
        const int32_t operand = Compile(Token->LeftExpToken);
        TNode node;
        node.Kind = TNodeKind::Not;
        node.FirstChild = static_cast<int32_t>(FChildren.size());
        node.ChildCount = 1;
        FChildren.push_back(operand);
        FNodes.push_back(node);
        return static_cast<int32_t>(FNodes.size()) - 1;
    }
    if (Token->TokenType == etBINARY && (op == eoAND || op == eoOR) && Token->LeftExpToken != nullptr &&
        Token->RightExpToken != nullptr) {
        // The chain of the same operator, left to right, as the evaluator
        // runs it: the first operand that decides ends the test.
        std::vector<TExpToken*> operands;
        std::vector<TExpToken*> pending{Token->RightExpToken, Token->LeftExpToken};
        while (!pending.empty()) {
            TExpToken* n = pending.back();
            pending.pop_back();
            if (n == nullptr) return TreeNode(Token); // the evaluator drops it; the tree decides
            if (n->TokenType == etBINARY && n->TokenOperator == op && n->LeftExpToken != nullptr &&
                n->RightExpToken != nullptr) {
                pending.push_back(n->RightExpToken);
                pending.push_back(n->LeftExpToken);
            } else {
                operands.push_back(n);
            }
        }
        std::vector<int32_t> compiled;
        for (TExpToken* operand : operands)
            compiled.push_back(Compile(operand));
        TNode node;
        node.Kind = op == eoAND ? TNodeKind::And : TNodeKind::Or;
        node.FirstChild = static_cast<int32_t>(FChildren.size());
        node.ChildCount = static_cast<int32_t>(compiled.size());
        FChildren.insert(FChildren.end(), compiled.begin(), compiled.end());
        FNodes.push_back(node);
        return static_cast<int32_t>(FNodes.size()) - 1;
    }
    if ((Token->TokenType == etBINARY || Token->TokenType == etCOMPARE) && IsComparison(op)) {
        const int32_t compiled = CompileComparison(Token);
        if (compiled >= 0) return compiled;
    }
    return TreeNode(Token);
}

bool TCompiledFilter::MakeOperand(TExpToken* Token, TOperand& Operand) {
    if (Token == nullptr) return false;
    if (Token->TokenType == etCONST) {
        Operand.Constant = Token;
        Operand.Type = Token->DataType;
        return Token->DataType == dtUnknown || ReadInPlace(Token->DataType);
    }
    if (Token->TokenType != etFIELD || Token->FieldNumber == RecordIDFieldNum ||
        Token->FieldNumber == RecordHashFieldNum)
        return false;
    // The stored field the evaluator's column callback reads.
    const TFieldDefinition* field = nullptr;
    const uint16_t count = FLayout.PhysicalFieldCount();
    if (Token->FieldNumber >= 1 && Token->FieldNumber <= count &&
        FLayout.GetPhysicalFieldDefinition(Token->FieldNumber).FieldNum == Token->FieldNumber)
        field = &FLayout.GetPhysicalFieldDefinition(Token->FieldNumber);
    for (uint16_t i = 1; field == nullptr && i <= count; ++i)
        if (FLayout.GetPhysicalFieldDefinition(i).FieldNum == Token->FieldNumber)
            field = &FLayout.GetPhysicalFieldDefinition(i);
    // The node's type chooses the operator; it must be the bytes' own.
    if (field == nullptr || field->DataType != Token->DataType || !ReadInPlace(field->DataType) ||
        field->DataSize == 0)
        return false;
    Operand.Offset = field->Offset;
    Operand.Size = field->DataSize;
    Operand.Type = field->DataType;
    return true;
}

int32_t TCompiledFilter::CompileComparison(TExpToken* Token) {
    TNode node;
    node.Kind = TNodeKind::Compare;
    node.Operator = Token->TokenOperator;
    if (!MakeOperand(Token->LeftExpToken, node.Left) || !MakeOperand(Token->RightExpToken, node.Right))
        return -1;
    // Two constants are the optimiser's business: they never reach a scan.
    if (node.Left.Constant != nullptr && node.Right.Constant != nullptr) return -1;
    if (Token->TokenType == etCOMPARE && native::IsTextType(node.Left.Type)) {
        // Only = and <> of two texts carry the options; the others leave
        // no answer, or never an equal one.
        if ((node.Operator != eoEQ && node.Operator != eoNE) || !native::IsTextType(node.Right.Type))
            return -1;
        node.Compare = TCompareKind::TextOptions;
        node.CaseInsensitive = Token->CaseInsensitive;
        node.PartialLength = std::clamp(Token->PartialLength, 0, 65535);
    } else if (!KindOf(node.Operator, node.Left.Type, node.Right.Type, node.Compare)) {
        return -1;
    }
    FNodes.push_back(node);
    return static_cast<int32_t>(FNodes.size()) - 1;
}

bool TCompiledFilter::Passes(const uint8_t* RecordBuffer, IExpressionObject* ClientData,
                             pEvaluateFieldCallback FieldCallback, int32_t LocaleID) {
    FRecord = RecordBuffer;
    FClientData = ClientData;
    FFieldCallback = FieldCallback;
    FLocaleID = LocaleID;
    const TNode& root = FNodes[static_cast<size_t>(FRoot)];
    if (root.Kind == TNodeKind::Tree)
        return FTrees[static_cast<size_t>(root.FirstChild)]->IsTrue(RecordBuffer, ClientData, FieldCallback,
                                                                    LocaleID);
    // The logical operators and comparisons never give NULL.
    return Test(FRoot);
}

bool TCompiledFilter::Test(int32_t Index) {
    const TNode& node = FNodes[static_cast<size_t>(Index)];
    switch (node.Kind) {
    case TNodeKind::And:
        for (int32_t i = 0; i < node.ChildCount; ++i)
            if (!Test(FChildren[static_cast<size_t>(node.FirstChild + i)])) return false;
        return true;
    case TNodeKind::Or:
        for (int32_t i = 0; i < node.ChildCount; ++i)
            if (Test(FChildren[static_cast<size_t>(node.FirstChild + i)])) return true;
        return false;
    case TNodeKind::Not:
        return !Test(FChildren[static_cast<size_t>(node.FirstChild)]);
    case TNodeKind::Compare:
        return Compare(node);
    default: {
        // Under a logical operator the evaluator reads the operand's word
        // as it stands, NULL or not.
        TExpressionEvaluator& tree = *FTrees[static_cast<size_t>(node.FirstChild)];
        tree.Evaluate(FRecord, FClientData, FFieldCallback, FLocaleID);
        return tree.Root() != nullptr && BooleanWord(*tree.Root()) != 0;
    }
    }
}

const char* TCompiledFilter::TextOf(const TOperand& Operand, std::string& Scratch) {
    if (Operand.Constant != nullptr) return OperandText(*Operand.Constant);
    if (Operand.IsNull(FRecord)) return "";
    const auto* text = reinterpret_cast<const char*>(Operand.Value(FRecord));
    if (text[Operand.Size - 1] == 0 || std::memchr(text, 0, Operand.Size) != nullptr) return text;
    // A value that fills its column without a terminator ends there.
    Scratch.assign(text, Operand.Size);
    return Scratch.c_str();
}

bool TCompiledFilter::Compare(const TNode& Node) {
    const TOperand& l = Node.Left;
    const TOperand& r = Node.Right;
    const bool leftNull = l.IsNull(FRecord);
    const bool rightNull = r.IsNull(FRecord);
    const TExpOperator op = Node.Operator;
    switch (Node.Compare) {
    case TCompareKind::TextOptions: {
        bool equal = leftNull && rightNull;
        if (!leftNull && !rightNull)
            equal = CompareTexts(FLocaleID, TextOf(l, FLeftText), TextOf(r, FRightText), Node.CaseInsensitive,
                                 Node.PartialLength) == 0;
        return op == eoEQ ? equal : !equal;
    }
    case TCompareKind::Text:
        // Texts have no NULL rule but for = and <>: NULL reads as empty.
        if ((op == eoEQ || op == eoNE) && (leftNull || rightNull))
            return ComparisonOfNulls(op, leftNull, rightNull);
        return ComparisonHolds(
            op, CompareTexts(FLocaleID, TextOf(l, FLeftText), TextOf(r, FRightText), false, 0));
    default:
        break;
    }
    if (leftNull || rightNull) return ComparisonOfNulls(op, leftNull, rightNull);
    const uint8_t* a = l.Value(FRecord);
    const uint8_t* b = r.Value(FRecord);
    switch (Node.Compare) {
    case TCompareKind::Int64:
        return ComparisonHolds(op, Three(ReadInt64(l.Type, a), ReadInt64(r.Type, b)));
    case TCompareKind::Extended:
        return ComparisonHolds(op, Three(ReadLongDouble(l.Type, a), ReadLongDouble(r.Type, b)));
    case TCompareKind::Currency:
        return ComparisonHolds(op, Three(ReadCurrency(l.Type, a), ReadCurrency(r.Type, b)));
    case TCompareKind::Int32:
        return ComparisonHolds(op, Three(Get<int32_t>(a), Get<int32_t>(b)));
    case TCompareKind::Double:
        return ComparisonHolds(op, Three(ReadDouble(l.Type, a), ReadDouble(r.Type, b)));
    case TCompareKind::Truth:
        return ComparisonHolds(op, Truth(l.Type, a) == Truth(r.Type, b) ? 0 : 1);
    default: // NullOnly
        return ComparisonHolds(op, 1);
    }
}

} // namespace velqor
