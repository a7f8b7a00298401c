#include "engine/expr/expression_packing.h"

#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_tree.h"
#include "engine/support/ansi_conversions.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velqor {
namespace {

int32_t PackNode(TExpToken* node, int32_t pos, std::vector<uint8_t>& buffer) {
    TExpToken placeholder; // stands for a nil argument
    if (node == nullptr) {
        placeholder.TokenType = etNULL;
        node = &placeholder;
    }
    int32_t next = pos + node->GetTotalPackSize();
    node->LeftPackOffset = node->RightPackOffset = node->ArgumentsPackOffset = 0;
    if (node->LeftExpToken != nullptr) {
        node->LeftPackOffset = next;
        next = PackNode(node->LeftExpToken, next, buffer);
    }
    if (node->RightExpToken != nullptr) {
        node->RightPackOffset = next;
        next = PackNode(node->RightExpToken, next, buffer);
    }
    if (!node->ArgumentExpTokens.empty()) {
        node->ArgumentsPackOffset = next;
        for (TExpToken* a : node->ArgumentExpTokens)
            next = PackNode(a, next, buffer);
    }
    node->CopyToBuffer(buffer, pos);
    return next;
}

bool IsKnownDataType(uint8_t t) {
    switch (t) {
    case dtUnknown:
    case dtString:
    case dtDate:
    case dtBlob:
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtBCD:
    case dtBytes:
    case dtTime:
    case dtTimeStamp:
    case dtWord:
    case dtVarBytes:
    case dtLargeInt:
        return true;
    default:
        return false;
    }
}

bool IsKnownTokenType(uint8_t t, bool wire) {
    if (!wire) return t <= etFUNC;
    return t <= 6 || t == 10 || t == 12;
}

constexpr uint8_t kWireNull = etNULL; // an etNULL argument record stands for nil

// Reads the subtree at pos into out; returns the offset after it, or -1.
int32_t UnpackNode(const uint8_t* buffer, size_t size, int32_t pos, int32_t depth, bool wire,
                   TExpTokenPtr& out) {
    if (depth > MaxUnpackDepth) return -1;
    TExpTokenPtr node(new TExpToken);
    int32_t next = node->CopyFromBuffer(buffer, size, pos);
    if (next < 0) return -1;
    if (!IsKnownTokenType(node->TokenType, wire) || node->TokenOperator > eoLIST ||
        node->OptimizeLevel > olFull || !IsKnownDataType(node->DataType) || node->DataSize() < 0)
        return -1;
    // Each stored offset must name the place its subtree really starts.
    if (node->LeftPackOffset != 0) {
        if (node->LeftPackOffset != next) return -1;
        TExpTokenPtr left;
        next = UnpackNode(buffer, size, next, depth + 1, wire, left);
        if (next < 0 || left == nullptr) return -1;
        left->UpperExpToken = node.get();
        node->LeftExpToken = left.release();
    }
    if (node->RightPackOffset != 0) {
        if (node->RightPackOffset != next) return -1;
        TExpTokenPtr right;
        next = UnpackNode(buffer, size, next, depth + 1, wire, right);
        if (next < 0 || right == nullptr) return -1;
        right->UpperExpToken = node.get();
        node->RightExpToken = right.release();
    }
    const bool hasArguments = !node->ArgumentExpTokens.empty();
    if (hasArguments != (node->ArgumentsPackOffset != 0)) return -1;
    if (hasArguments) {
        if (node->ArgumentsPackOffset != next) return -1;
        for (TExpToken*& slot : node->ArgumentExpTokens) {
            TExpTokenPtr argument;
            next = UnpackNode(buffer, size, next, depth + 1, wire, argument);
            if (next < 0) return -1;
            if (argument->TokenType == kWireNull && argument->LeftExpToken == nullptr &&
                argument->RightExpToken == nullptr && argument->ArgumentExpTokens.empty())
                continue; // a nil argument
            argument->UpperExpToken = node.get();
            slot = argument.release();
        }
    }
    out = std::move(node);
    return next;
}

// Applies f to every node, without recursion.
template <typename F> void ForEachNode(TExpToken* root, const F& f) {
    std::vector<TExpToken*> pending;
    if (root != nullptr) pending.push_back(root);
    while (!pending.empty()) {
        TExpToken* n = pending.back();
        pending.pop_back();
        if (n->LeftExpToken != nullptr) pending.push_back(n->LeftExpToken);
        if (n->RightExpToken != nullptr) pending.push_back(n->RightExpToken);
        for (TExpToken* a : n->ArgumentExpTokens)
            if (a != nullptr) pending.push_back(a);
        f(*n);
    }
}

// A number constant's value: integers exactly, floats as they are.
struct TNumber {
    bool IsFloat = false;
    int64_t Integer = 0;
    double Float = 0;
};

std::optional<TNumber> NumberOf(const TExpToken& Node) {
    if (Node.IsNull || Node.DataSize() <= 0) return std::nullopt;
    const uint8_t* v = Node.Value();
    TNumber n;
    switch (Node.DataType) {
    case dtSmallInt:
        if (Node.DataSize() != 2) return std::nullopt;
        n.Integer = GetLE<int16_t>(v);
        return n;
    case dtWord:
        if (Node.DataSize() != 2) return std::nullopt;
        n.Integer = GetLE<uint16_t>(v);
        return n;
    case dtInteger:
        if (Node.DataSize() != 4) return std::nullopt;
        n.Integer = GetLE<int32_t>(v);
        return n;
    case dtLargeInt:
        if (Node.DataSize() != 8) return std::nullopt;
        n.Integer = GetLE<int64_t>(v);
        return n;
    case dtFloat:
        if (Node.DataSize() != 8) return std::nullopt;
        n.IsFloat = true;
        std::memcpy(&n.Float, v, 8);
        return n;
    default:
        return std::nullopt;
    }
}

// Whether a float is exactly the integer I.
bool FloatIsInteger(double F, int64_t I) {
    constexpr double two63 = 9223372036854775808.0;
    if (!std::isfinite(F) || F != std::trunc(F) || F < -two63 || F >= two63) return false;
    return static_cast<int64_t>(F) == I;
}

// Whether two numbers of any of the number types are the same value.
bool SameNumber(const TNumber& A, const TNumber& B) {
    if (!A.IsFloat && !B.IsFloat) return A.Integer == B.Integer;
    if (A.IsFloat && B.IsFloat) return A.Float == B.Float || (std::isnan(A.Float) && std::isnan(B.Float));
    return A.IsFloat ? FloatIsInteger(A.Float, B.Integer) : FloatIsInteger(B.Float, A.Integer);
}

// The number constant made the negative of itself, in the type that holds
// it; false for a value none holds.
bool Negate(TExpToken& Number) {
    const std::optional<TNumber> n = NumberOf(Number);
    if (!n) return false;
    if (n->IsFloat) {
        const double negative = -n->Float;
        std::memcpy(Number.Value(), &negative, 8);
        Number.TokenLiteral = "-" + Number.TokenLiteral;
        return true;
    }
    if (n->Integer == std::numeric_limits<int64_t>::min()) return false;
    const int64_t negative = -n->Integer;
    if (negative >= std::numeric_limits<int32_t>::min() && negative <= std::numeric_limits<int32_t>::max()) {
        Number.DataType = dtInteger;
        Number.SetDataSize(4);
        PutLE(Number.Value(), static_cast<int32_t>(negative));
    } else {
        Number.DataType = dtLargeInt;
        Number.SetDataSize(8);
        PutLE(Number.Value(), negative);
    }
    Number.TokenLiteral = "-" + Number.TokenLiteral;
    return true;
}

// The constant the parser makes of a constant's text; nil when the text is
// not one constant.
TExpTokenPtr ConstantOfText(const std::string& text) {
    // The blank that TRIM, LTRIM and RTRIM trim by default.
    if (text == " ") {
        TExpTokenPtr blank(new TExpToken);
        blank->TokenType = etCONST;
        blank->DataType = dtString;
        blank->SetDataSize(2);
        blank->Value()[0] = ' ';
        blank->Value()[1] = 0;
        return blank;
    }
    try {
        TExpressionParser parser(nullptr, nullptr); // a constant names no function
        parser.SetExpression(text, 1, 1);
        parser.NextToken();
        TExpTokenPtr tree(parser.ParseExpression1({pmAllowParameters}));
        if (parser.Token() != tkEndOfText || tree == nullptr) return nullptr;
        // A signed number: the builder folds the sign into the constant.
        if (tree->TokenType == etUNARY && (tree->TokenOperator == eoMINUS || tree->TokenOperator == eoPLUS) &&
            tree->LeftExpToken != nullptr && tree->LeftExpToken->TokenType == etCONST &&
            !tree->LeftExpToken->IsNull) {
            const bool minus = tree->TokenOperator == eoMINUS;
            TExpTokenPtr number(tree->LeftExpToken);
            tree->LeftExpToken = nullptr;
            if (minus && !Negate(*number)) return nullptr;
            return number;
        }
        if (tree->TokenType != etCONST) return nullptr;
        return tree;
    } catch (const EVELQOREngineError&) {
        return nullptr;
    }
}

// Whether a constant holds the value its text stands for, as the parser
// reads it and the verifier may have turned a date or time text into a
// native value; a parameter ("?") holds whatever was bound to it.
bool HoldsWhatItsTextSays(const TExpToken& node) {
    if (node.TokenLiteral == "?") return true;
    TExpTokenPtr expected = ConstantOfText(node.TokenLiteral);
    if (expected == nullptr) return false;
    const uint8_t type = node.DataType;
    if ((type == dtDate || type == dtTime || type == dtTimeStamp) && expected->DataType == dtString &&
        !expected->IsNull) {
        std::vector<uint8_t> work(expected->Value(), expected->Value() + expected->ValueBufferSize());
        if (!AnsiTextToFieldValue(work.data(), work.size(), type)) return false;
        expected->DataType = type;
        expected->SetDataSize(type == dtTimeStamp ? 8 : 4);
        std::memcpy(expected->Value(), work.data(), static_cast<size_t>(expected->DataSize()));
    }
    // The builder keeps a number in the type it is compared or computed
    // in (9 as a float beside a float field, 3 as a small integer beside a
    // small-integer one): the same value in another number type says what
    // the text says.
    if (node.DataType != expected->DataType) {
        const std::optional<TNumber> held = NumberOf(node);
        const std::optional<TNumber> written = NumberOf(*expected);
        if (held && written) return SameNumber(*held, *written);
    }
    if (node.DataType != expected->DataType || node.DataSize() != expected->DataSize() ||
        node.IsNull != expected->IsNull)
        return false;
    return node.IsNull || node.DataSize() <= 0 ||
           std::memcmp(node.Value(), expected->Value(), static_cast<size_t>(node.DataSize())) == 0;
}

} // namespace

int32_t PackExpression(TExpToken* ExpToken, std::vector<uint8_t>& Buffer) {
    Buffer.clear();
    if (ExpToken == nullptr) return 0;
    const int32_t size = PackNode(ExpToken, 0, Buffer);
    Buffer.resize(static_cast<size_t>(size));
    return size;
}

int32_t UnpackExpression(const uint8_t* Buffer, size_t Size, TExpToken*& ExpToken, bool WireTokenTypes) {
    ExpToken = nullptr;
    if (Buffer == nullptr || Size == 0) return 0;
    TExpTokenPtr root;
    const int32_t end = UnpackNode(Buffer, Size, 0, 0, WireTokenTypes, root);
    if (end < 0 || root == nullptr) return -1;
    if (WireTokenTypes) FromWireTokenTypes(root.get());
    // What ExpressionToText shows of a constant must be what runs.
    bool constantsAgree = true;
    ForEachNode(root.get(), [&](TExpToken& n) {
        if (constantsAgree && n.TokenType == etCONST) constantsAgree = HoldsWhatItsTextSays(n);
    });
    if (!constantsAgree) return -1;
    ExpToken = root.release();
    return end;
}

void ToWireTokenTypes(TExpToken* ExpToken) {
    ForEachNode(ExpToken, [](TExpToken& n) {
        switch (n.TokenType) {
        case etEXTBINARY:
            n.TokenType = static_cast<TExpTokenType>(12);
            break;
        case etFIELD:
            n.TokenType = static_cast<TExpTokenType>(4);
            break;
        case etCONST:
            n.TokenType = static_cast<TExpTokenType>(5);
            break;
        case etTUPLE:
            n.TokenType = static_cast<TExpTokenType>(6);
            break;
        case etFUNC:
            n.TokenType = static_cast<TExpTokenType>(10);
            break;
        default:
            break;
        }
    });
}

void FromWireTokenTypes(TExpToken* ExpToken) {
    ForEachNode(ExpToken, [](TExpToken& n) {
        switch (static_cast<uint8_t>(n.TokenType)) {
        case 4:
            n.TokenType = etFIELD;
            break;
        case 5:
            n.TokenType = etCONST;
            break;
        case 6:
            n.TokenType = etTUPLE;
            break;
        case 10:
            n.TokenType = etFUNC;
            break;
        case 12:
            n.TokenType = etEXTBINARY;
            break;
        default:
            break;
        }
    });
}

} // namespace velqor
