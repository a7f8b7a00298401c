/*
 * Implements the expression node: its value buffer, copying and comparing, and its packed form.
 * The buffer grows but never shrinks, and FDataSize never exceeds its size; copying, comparing and
 * packing rely on that. CopyToBuffer writes a fixed sequence of counted items through TPackWriter,
 * and CopyFromBuffer reads the same sequence through TPackReader, so a change to one must be made
 * in the other and in the size constants. Child pointers are not packed, only offsets and the
 * argument count: the offsets must be set before packing, and the children linked after reading.
 */
#include "engine/expr/exp_token.h"

#include "engine/expr/expression_names.h"
#include "engine/support/bytes.h"

#include <algorithm>
#include <cstring>

namespace velqor {
namespace {

constexpr int32_t kPackItems = 19;
// Nine one-byte items, the two-byte FieldNumber and six int32 items: 9 + 2 + 24 = 35. The literal,
// the field name and the value vary in length and are counted separately.
constexpr int32_t kPackFixedBytes = 35; // the fixed-width items together

// A negative DataSize is kept as it is but stands for no value bytes, so it never becomes a huge
// size_t in a copy or comparison.
int32_t ValueBytes(int32_t dataSize) {
    return dataSize > 0 ? dataSize : 0;
}

class TPackWriter {
  public:
    TPackWriter(std::vector<uint8_t>& dest, int32_t pos) : FDest(dest), FPos(pos) {}

    // Grow comes first because it may move the buffer; the address is taken from FDest afresh
    // after it.
    void Bytes(const void* data, int32_t count) {
        Grow(4 + count);
        PutLE<int32_t>(FDest.data() + FPos, count);
        if (count > 0) std::memcpy(FDest.data() + FPos + 4, data, static_cast<size_t>(count));
        FPos += 4 + count;
    }
    template <typename T> void Int(T value) {
        uint8_t b[sizeof(T)];
        PutLE<T>(b, value);
        Bytes(b, sizeof(T));
    }
    int32_t Pos() const { return FPos; }

  private:
    void Grow(int32_t count) {
        size_t need = static_cast<size_t>(FPos) + static_cast<size_t>(count);
        // Only extends, so bytes already in the buffer behind the written node stay in place.
        if (FDest.size() < need) FDest.resize(need, 0);
    }
    std::vector<uint8_t>& FDest;
    int32_t FPos;
};

// Reads items and refuses anything that runs past the end or has the wrong
// width for its field.
class TPackReader {
  public:
    TPackReader(const uint8_t* source, size_t size, int32_t pos) : FSource(source), FSize(size), FPos(pos) {
        // While FOk holds, FPos lies within the source, so the unsigned subtractions below cannot
        // wrap around.
        FOk = pos >= 0 && static_cast<size_t>(pos) <= size;
    }

    // The count and the start of the next item's bytes; nullptr on failure.
    const uint8_t* Item(int32_t& count) {
        if (!FOk || FSize - static_cast<size_t>(FPos) < 4) return Fail();
        count = GetLE<int32_t>(FSource + FPos);
        // The count is compared with the bytes left, not added to the position, so a huge count
        // cannot overflow the test. The 4 can be subtracted because the check above found at least
        // four bytes.
        if (count < 0 || FSize - static_cast<size_t>(FPos) - 4 < static_cast<size_t>(count)) return Fail();
        const uint8_t* p = FSource + FPos + 4;
        FPos += 4 + count;
        return p;
    }
    std::string String() {
        int32_t n = 0;
        const uint8_t* p = Item(n);
        return p != nullptr ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n))
                            : std::string();
    }
    // A failed read gives zero and later reads fail too, so a caller can read a whole node and
    // test Ok once at the end.
    template <typename T> T Int() {
        int32_t n = 0;
        const uint8_t* p = Item(n);
        if (p == nullptr) return T{};
        if (n != static_cast<int32_t>(sizeof(T))) {
            Fail();
            return T{};
        }
        return GetLE<T>(p);
    }
    bool Ok() const { return FOk; }
    int32_t Pos() const { return FPos; }
    size_t Remaining() const { return FOk ? FSize - static_cast<size_t>(FPos) : 0; }
    // Failure is final: nothing sets FOk back to true. The nullptr lets Item fail in a single
    // return.
    const uint8_t* Fail() {
        FOk = false;
        return nullptr;
    }

  private:
    const uint8_t* FSource;
    size_t FSize;
    int32_t FPos;
    bool FOk;
};

} // namespace

TExpToken::TExpToken() : FValue(MinValueBufferSize, 0) {}

void TExpToken::SetValueBufferSize(int32_t n) {
    // The buffer never shrinks and is never freed while the node lives: a
    // reader may always rely on MinValueBufferSize bytes, and evaluation can
    // refill it record after record without allocating.
    if (n > ValueBufferSize()) FValue.resize(static_cast<size_t>(n), 0);
}

void TExpToken::SetDataSize(int32_t size) {
    // An unchanged size needs no work, as the buffer already holds that many bytes.
    if (size == FDataSize) return;
    SetValueBufferSize(size);
    FDataSize = size;
}

// The copy also takes over the source's parent link. A caller building a separate tree must
// replace the parent and the children, since freeing both trees with shared children would free
// those twice.
void TExpToken::Copy(const TExpToken& source) {
    if (&source == this) return;
    TokenLiteral = source.TokenLiteral;
    TokenType = source.TokenType;
    TokenOperator = source.TokenOperator;
    OptimizeLevel = source.OptimizeLevel;
    OptimizeCount = source.OptimizeCount;
    OptimizeCost = source.OptimizeCost;
    Level = source.Level;
    FieldName = source.FieldName;
    FieldNumber = source.FieldNumber;
    SourceAlias = source.SourceAlias;
    DataSource = source.DataSource;
    SourceObject = source.SourceObject;
    CopyValue(source);
    PartialLength = source.PartialLength;
    CaseInsensitive = source.CaseInsensitive;
    Descending = source.Descending;
    UpperExpToken = source.UpperExpToken;
    LeftExpToken = source.LeftExpToken;
    RightExpToken = source.RightExpToken;
    ArgumentExpTokens = source.ArgumentExpTokens;
}

void TExpToken::CopyValue(const TExpToken& source) {
    if (&source == this) return;
    // Takes the source's whole buffer, not just its DataSize bytes, so anything kept behind the
    // value comes along. FDataSize can then be set directly, as the buffer is large enough.
    SetValueBufferSize(source.ValueBufferSize());
    std::memcpy(FValue.data(), source.FValue.data(), source.FValue.size());
    IsNull = source.IsNull;
    InvalidValue = source.InvalidValue;
    DataType = source.DataType;
    SubType = source.SubType;
    FDataSize = source.FDataSize;
    DataDecimals = source.DataDecimals;
}

// Type, size and decimals must agree as well, so 7 as SMALLINT differs from 7 as INTEGER. The
// source text and FieldNumber are not looked at.
bool TExpToken::Compare(const TExpToken& other) const {
    if (TokenType != other.TokenType || TokenOperator != other.TokenOperator) return false;
    if (!SameExpressionName(FieldName, other.FieldName)) return false;
    if (!SameExpressionName(SourceAlias, other.SourceAlias)) return false;
    if (PartialLength != other.PartialLength || CaseInsensitive != other.CaseInsensitive ||
        Descending != other.Descending || DataType != other.DataType || SubType != other.SubType ||
        FDataSize != other.FDataSize || DataDecimals != other.DataDecimals)
        return false;
    // Only constants compare their value; in other nodes it is the result of the latest
    // evaluation, not part of the expression. Bytes are compared as they are, so 'a' and 'A'
    // differ.
    if (TokenType == etCONST) {
        if (IsNull != other.IsNull) return false;
        if (std::memcmp(Value(), other.Value(), static_cast<size_t>(ValueBytes(FDataSize))) != 0)
            return false;
    }
    return true;
}

// Returns nullptr both for an index outside the list and for a nil entry, so callers cannot tell
// the two apart.
TExpToken* TExpToken::GetArgumentExpToken(int32_t index) const {
    if (index < 0 || index >= ArgumentCount()) return nullptr;
    return ArgumentExpTokens[static_cast<size_t>(index)];
}

// Index 2 on an empty list makes three entries, the first two nil. A negative index is ignored,
// and the parent link of value is left for the caller to set.
void TExpToken::SetArgumentExpToken(int32_t index, TExpToken* value) {
    if (index < 0) return;
    if (index >= ArgumentCount()) ArgumentExpTokens.resize(static_cast<size_t>(index) + 1, nullptr);
    ArgumentExpTokens[static_cast<size_t>(index)] = value;
}

// Must match what CopyToBuffer writes. A node with literal and field name 'QTY' and a 4-byte value
// takes 76 + 3 + 3 + 4 + 35 = 121 bytes.
int32_t TExpToken::GetTotalPackSize() const {
    return 4 * kPackItems + static_cast<int32_t>(TokenLiteral.size()) +
           static_cast<int32_t>(FieldName.size()) + ValueBytes(FDataSize) + kPackFixedBytes;
}

int32_t TExpToken::CopyToBuffer(std::vector<uint8_t>& dest, int32_t pos) const {
    size_t end = static_cast<size_t>(pos) + static_cast<size_t>(GetTotalPackSize());
    // Makes room for the whole node at once, so the writer does not have to grow the buffer item
    // by item.
    if (dest.size() < end) dest.resize(end, 0);
    TPackWriter w(dest, pos);
    w.Bytes(TokenLiteral.data(), static_cast<int32_t>(TokenLiteral.size()));
    w.Int<uint8_t>(TokenType);
    w.Int<uint8_t>(TokenOperator);
    w.Int<uint8_t>(OptimizeLevel);
    w.Bytes(FieldName.data(), static_cast<int32_t>(FieldName.size()));
    w.Int<uint16_t>(FieldNumber);
    w.Int<int32_t>(FDataSize);
    w.Bytes(FValue.data(), ValueBytes(FDataSize));
    w.Int<uint8_t>(IsNull ? 1 : 0);
    w.Int<int32_t>(PartialLength);
    w.Int<uint8_t>(CaseInsensitive ? 1 : 0);
    w.Int<uint8_t>(Descending ? 1 : 0);
    w.Int<uint8_t>(DataType);
    w.Int<uint8_t>(SubType);
    w.Int<uint8_t>(DataDecimals);
    w.Int<int32_t>(LeftPackOffset);
    w.Int<int32_t>(RightPackOffset);
    w.Int<int32_t>(ArgumentCount());
    w.Int<int32_t>(ArgumentsPackOffset);
    return w.Pos();
}

// Reads all items into locals before touching the node, so a return of -1 leaves it unchanged. The
// child pointers are not set here, only their offsets.
int32_t TExpToken::CopyFromBuffer(const uint8_t* source, size_t size, int32_t pos) {
    TPackReader r(source, size, pos);
    std::string literal = r.String();
    uint8_t tokenType = r.Int<uint8_t>();
    uint8_t tokenOperator = r.Int<uint8_t>();
    uint8_t optimizeLevel = r.Int<uint8_t>();
    std::string fieldName = r.String();
    uint16_t fieldNumber = r.Int<uint16_t>();
    int32_t dataSize = r.Int<int32_t>();
    int32_t valueCount = 0;
    const uint8_t* value = r.Ok() ? r.Item(valueCount) : nullptr;
    // DataSize and the value's byte count are stored separately and must agree. This also limits
    // DataSize to bytes really present, so SetDataSize below cannot be asked for more than the
    // source holds.
    if (r.Ok() && valueCount != ValueBytes(dataSize)) r.Fail();
    uint8_t isNull = r.Int<uint8_t>();
    int32_t partialLength = r.Int<int32_t>();
    uint8_t caseInsensitive = r.Int<uint8_t>();
    uint8_t descending = r.Int<uint8_t>();
    uint8_t dataType = r.Int<uint8_t>();
    uint8_t subType = r.Int<uint8_t>();
    uint8_t dataDecimals = r.Int<uint8_t>();
    int32_t leftOffset = r.Int<int32_t>();
    int32_t rightOffset = r.Int<int32_t>();
    int32_t argumentCount = r.Int<int32_t>();
    int32_t argumentsOffset = r.Int<int32_t>();
    // Every argument is a packed node of its own, so the count cannot exceed
    // what the rest of the buffer could hold.
    constexpr int32_t kMinPackedNode = 4 * kPackItems + kPackFixedBytes;
    if (!r.Ok() || argumentCount < 0 || static_cast<size_t>(argumentCount) > r.Remaining() / kMinPackedNode)
        return -1;

    TokenLiteral = std::move(literal);
    TokenType = static_cast<TExpTokenType>(tokenType);
    TokenOperator = static_cast<TExpOperator>(tokenOperator);
    OptimizeLevel = static_cast<TOptimizeLevel>(optimizeLevel);
    FieldName = std::move(fieldName);
    FieldNumber = fieldNumber;
    SetDataSize(dataSize);
    // The pointer leads into the source buffer, so the bytes are copied now, after SetDataSize has
    // made room.
    if (valueCount > 0) std::memcpy(FValue.data(), value, static_cast<size_t>(valueCount));
    IsNull = isNull != 0;
    PartialLength = partialLength;
    CaseInsensitive = caseInsensitive != 0;
    Descending = descending != 0;
    DataType = dataType;
    SubType = subType;
    DataDecimals = dataDecimals;
    LeftPackOffset = leftOffset;
    RightPackOffset = rightOffset;
    ArgumentsPackOffset = argumentsOffset;
    ArgumentExpTokens.assign(static_cast<size_t>(argumentCount), nullptr);
    return r.Pos();
}

// The three CustomParam methods must agree on what counts as long. DataSize includes the
// terminator, so 513 is a text of 512 characters and stays a string, while 514 becomes a memo.
uint8_t TExpToken::CustomParamDataType() const {
    return IsLongString() ? uint8_t{dtBlob} : DataType;
}

uint8_t TExpToken::CustomParamSubType() const {
    return IsLongString() ? uint8_t{fsMemo} : SubType;
}

int32_t TExpToken::CustomParamDataSize() const {
    // A reference takes two int32 values, the length and the index in the call's References,
    // whatever the size of the data.
    return (IsLongString() || DataType == dtBlob) ? 8 : FDataSize;
}

bool IsCaseFunctionToken(const TExpToken* token) {
    return token != nullptr && token->TokenType == etFUNC &&
           (token->TokenOperator == eoUPPER || token->TokenOperator == eoLOWER);
}

// UPPER(NAME) qualifies, UPPER('x') and UPPER(LOWER(NAME)) do not. The argument is tested for null
// because entries in the list may be nil.
bool IsCaseFunctionOfField(const TExpToken* token) {
    return IsCaseFunctionToken(token) && token->ArgumentCount() == 1 &&
           token->GetArgumentExpToken(0) != nullptr && token->GetArgumentExpToken(0)->TokenType == etFIELD;
}

bool IsTextSearchToken(const TExpToken* token) {
    return token != nullptr && token->TokenType == etFUNC && token->TokenOperator == eoTEXTSEARCH;
}

} // namespace velqor
