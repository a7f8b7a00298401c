#pragma once
// One node of an expression tree. Filters, SQL conditions, select items,
// defaults and column definitions are all held as trees of these: the parser
// builds them, the verifier types them, the evaluator fills their values.
//
// A node does not own its children; FreeExpression frees a whole tree.

#include "engine/expr/expression_services.h"
#include "engine/expr/expression_types.h"
#include "engine/support/field_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velqor {

class TExpToken final {
  public:
    // Every value buffer holds at least this many bytes.
    static constexpr int32_t MinValueBufferSize = 1024;

    TExpToken();
    TExpToken(const TExpToken&) = delete;
    TExpToken& operator=(const TExpToken&) = delete;

    std::string TokenLiteral; // source text of the node
    TExpTokenType TokenType = etNULL;
    TExpOperator TokenOperator = eoNOTDEFINED;
    TOptimizeLevel OptimizeLevel = olNone;
    int32_t OptimizeCount = 0;
    int64_t OptimizeCost = 0;
    int32_t Level = 0;
    std::string FieldName;
    uint16_t FieldNumber = 0;
    std::string SourceAlias;
    IExpressionObject* DataSource = nullptr;
    IExpressionObject* SourceObject = nullptr;
    bool IsNull = false;
    bool InvalidValue = false;
    int32_t PartialLength = 0;
    bool CaseInsensitive = false;
    bool Descending = false;
    uint8_t DataType = dtUnknown;
    uint8_t SubType = fsNone;
    uint8_t DataDecimals = 0;
    int32_t Line = 0;
    int32_t Column = 0;
    TExpToken* UpperExpToken = nullptr;
    TExpToken* LeftExpToken = nullptr;
    TExpToken* RightExpToken = nullptr;
    TExpToken* ParamExpToken = nullptr;
    std::vector<TExpToken*> ArgumentExpTokens; // entries may be nil
    int32_t LeftPackOffset = 0;
    int32_t RightPackOffset = 0;
    int32_t ExtraPackOffset = 0;
    int32_t ArgumentsPackOffset = 0;
    pFunctionDefinition FunctionDefinition = nullptr;

    // Size of the value in bytes (strings count their terminator). Setting it
    // makes the value buffer at least that large.
    int32_t DataSize() const { return FDataSize; }
    void SetDataSize(int32_t size);

    // The value in the native form of its type, no presence byte. The buffer
    // holds at least max(MinValueBufferSize, DataSize) bytes, is zero when
    // first made, and never shrinks, so the pointer stays valid until a
    // larger DataSize is set.
    uint8_t* Value() { return FValue.data(); }
    const uint8_t* Value() const { return FValue.data(); }
    int32_t ValueBufferSize() const { return static_cast<int32_t>(FValue.size()); }
    // Grows the buffer to n bytes when n exceeds both its size and the
    // minimum; new bytes are zero. Smaller sizes leave it as it is.
    void SetValueBufferSize(int32_t n);

    // Copies the node's own properties and its value; the children and
    // arguments become shared references. ParamExpToken, Line, Column, the
    // pack offsets and FunctionDefinition are not copied.
    void Copy(const TExpToken& source);
    // Copies only the value, IsNull, InvalidValue and the type, size and
    // decimals.
    void CopyValue(const TExpToken& source);
    // Equality of the nodes themselves (not their children); constants also
    // compare IsNull and their first DataSize bytes.
    bool Compare(const TExpToken& other) const;

    int32_t ArgumentCount() const { return static_cast<int32_t>(ArgumentExpTokens.size()); }
    TExpToken* GetArgumentExpToken(int32_t index) const;
    // Grows the list to index + 1 entries (new ones nil) when needed.
    void SetArgumentExpToken(int32_t index, TExpToken* value);

    // The packed form of this node: 19 items, each an int32 count followed
    // by that many bytes, all little-endian.
    int32_t GetTotalPackSize() const;
    // Writes the packed node at pos, growing dest as needed; returns the
    // position after it.
    int32_t CopyToBuffer(std::vector<uint8_t>& dest, int32_t pos) const;
    // Reads a packed node at pos into this node and returns the position
    // after it, or -1 when the bytes are not a well-formed node within size.
    // The argument list gets the packed count of nil entries.
    int32_t CopyFromBuffer(const uint8_t* source, size_t size, int32_t pos);

    // How the node travels as a custom-function parameter: a string longer
    // than 512 characters goes as a MEMO reference, a BLOB as a reference.
    uint8_t CustomParamDataType() const;
    uint8_t CustomParamSubType() const;
    int32_t CustomParamDataSize() const;

  private:
    bool IsLongString() const { return DataType == dtString && FDataSize - 1 > 512; }

    int32_t FDataSize = 0;
    std::vector<uint8_t> FValue;
};

// UPPER or LOWER function nodes.
bool IsCaseFunctionToken(const TExpToken* token);
// UPPER or LOWER of exactly one column.
bool IsCaseFunctionOfField(const TExpToken* token);
bool IsTextSearchToken(const TExpToken* token);

} // namespace velqor
