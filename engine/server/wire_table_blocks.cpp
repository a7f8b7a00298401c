// The blocks of table, result and parameter definitions.

#include "engine/server/wire_table_blocks.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/expr/expression_packing.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/table_description_check.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/field_types.h"

namespace velqor {

namespace {

// The bytes of an item of Size: its length and its data.
constexpr size_t ItemBytes(size_t Size) {
    return 4 + Size;
}

[[noreturn]] void Malformed() {
    RaiseEngineError(VELQOR_UNCOMPRESS);
}

// Refuses Count items of at least ItemBytes each that the message cannot
// hold, before anything is reserved for them.
void RequireRoom(const TWireItemReader& Reader, size_t Count, size_t ItemBytes) {
    if (Count > Reader.RemainingSize() / ItemBytes) Malformed();
}

// Puts the older token type codes into a tree for as long as it lives, and
// the current ones back afterwards (the two renumberings undo each other).
class TWireTokenTypesScope {
  public:
    explicit TWireTokenTypesScope(TExpToken* Tree) : FTree(Tree) { ToWireTokenTypes(FTree); }
    ~TWireTokenTypesScope() { FromWireTokenTypes(FTree); }
    TWireTokenTypesScope(const TWireTokenTypesScope&) = delete;
    TWireTokenTypesScope& operator=(const TWireTokenTypesScope&) = delete;

  private:
    TExpToken* FTree;
};

// Whether a parameter of the definition's type may have its data size: the
// fixed types exactly theirs, BLOBs a slot, texts and bytes at least one.
bool ParameterSizeFits(const TFieldDefinition& Definition) {
    const int32_t size = ParameterValueSize(Definition.DataType);
    if (size < 0) return false;
    return size == 0 ? Definition.DataSize > 0 : Definition.DataSize == size;
}

// The statement's execution error for a hand-over the check refuses.
void RefuseUnfitParameters(const TStatementParameters& Params) {
    std::string fault = CheckStatementParameters(Params);
    if (fault.empty()) return;
    TErrorContext context;
    context.Message = std::move(fault);
    RaiseEngineError(VELQOR_SQLEXEC, context);
}

} // namespace

void PackTableDescription(TWireItemWriter& Writer, int64_t PeerVersion, const TTableDescription& Block) {
    if (Block.Fields.size() != Block.DataHeader.FieldCount ||
        Block.Indexes.size() != size_t(Block.IndexHeader.IndexCount) + 1)
        RaiseEngineError(VELQOR_COMPRESS);
    Writer.PackBool(Block.ReadOnly);
    Writer.PackBool(Block.MarkedReadOnly);
    std::array<uint8_t, DataHeaderSize> dataHeader;
    EncodeDataHeader(Block.DataHeader, dataHeader);
    Writer.Pack(dataHeader);
    if (PeerKnows(PeerVersion, TWireGate::TablePassword)) Writer.PackString(Block.Password);
    for (const TFieldDefinition& field : Block.Fields)
        PackFieldDefinition(Writer, field);
    std::array<uint8_t, IndexHeaderSize> indexHeader;
    EncodeIndexHeader(Block.IndexHeader, indexHeader);
    Writer.Pack(indexHeader);
    for (const TIndexDefinition& index : Block.Indexes)
        PackIndexDefinition(Writer, index);
    PackIndexDefinition(Writer, Block.TextIndex);
    std::array<uint8_t, BlobHeaderSize> blobHeader;
    EncodeBlobHeader(Block.BlobHeader, blobHeader);
    Writer.Pack(blobHeader);
}

TTableDescription UnpackTableDescription(TWireItemReader& Reader, int64_t PeerVersion) {
    TTableDescription block;
    block.ReadOnly = Reader.UnpackBool();
    block.MarkedReadOnly = Reader.UnpackBool();
    std::array<uint8_t, DataHeaderSize> dataHeader;
    Reader.UnpackExact(dataHeader.data(), dataHeader.size());
    DecodeDataHeader(dataHeader, block.DataHeader);
    const TDataHeader& header = block.DataHeader;
    if (header.FieldCount > MaxFieldCount || header.BlobFieldCount > MaxBlobFieldCount ||
        header.BlobFieldCount > header.FieldCount)
        Malformed();
    if (PeerKnows(PeerVersion, TWireGate::TablePassword))
        block.Password = Reader.UnpackString(kMaxWireTablePassword);
    RequireRoom(Reader, header.FieldCount, ItemBytes(FieldDefinitionSize));
    block.Fields.reserve(header.FieldCount);
    for (uint16_t i = 0; i < header.FieldCount; ++i)
        block.Fields.push_back(UnpackFieldDefinition(Reader));

    std::array<uint8_t, IndexHeaderSize> indexHeader;
    Reader.UnpackExact(indexHeader.data(), indexHeader.size());
    DecodeIndexHeader(indexHeader, block.IndexHeader);
    // Slots 0 to the count, then the text index's slot after the last
    // secondary one.
    if (block.IndexHeader.IndexCount > MaxSecondaryIndexes) Malformed();
    const size_t indexes = size_t(block.IndexHeader.IndexCount) + 1;
    RequireRoom(Reader, indexes + 1, ItemBytes(IndexDefinitionSize));
    block.Indexes.reserve(indexes);
    for (size_t i = 0; i < indexes; ++i)
        block.Indexes.push_back(UnpackIndexDefinition(Reader));
    block.TextIndex = UnpackIndexDefinition(Reader);

    std::array<uint8_t, BlobHeaderSize> blobHeader;
    Reader.UnpackExact(blobHeader.data(), blobHeader.size());
    DecodeBlobHeader(blobHeader, block.BlobHeader);
    // A cursor lays its records and keys out by these: a description that
    // does not hold together as a table file's headers must would have it
    // read and write past them.
    if (CheckTableDescription(block.DataHeader, block.Fields, block.IndexHeader, block.Indexes,
                              block.TextIndex) != 0)
        Malformed();
    return block;
}

void TOpenReply::Pack(TWireItemWriter& W, int64_t PeerVersion) const {
    if (Table) PackTableDescription(W, PeerVersion, *Table);
    PackCursorState(W, State);
    W.PackByte(IndexPos);
}
TOpenReply TOpenReply::Unpack(TWireItemReader& R, int64_t PeerVersion) {
    TOpenReply reply;
    TWireItemReader probe = R;
    if (probe.SkipUnpack() == 1) reply.Table = UnpackTableDescription(R, PeerVersion);
    reply.State = UnpackStateOfItsSize(R);
    reply.IndexPos = R.UnpackByte();
    return reply;
}
TRemoteOpenReply TOpenReply::ForCursor() && {
    TRemoteOpenReply reply;
    if (Table) reply.Table.emplace(std::move(static_cast<TRemoteTableInfo&>(*Table)));
    reply.State = std::move(State);
    reply.IndexPos = IndexPos;
    return reply;
}

TCursorStateBlock UnpackStateOfItsSize(TWireItemReader& Reader) {
    // The bookmark is the state's eighth item.
    TWireItemReader probe = Reader;
    for (int i = 0; i < 7; ++i)
        probe.SkipUnpack();
    const int32_t bookmarkSize = probe.SkipUnpack();
    if (bookmarkSize < 0 || size_t(bookmarkSize) > kMaxWireBookmark) RaiseEngineError(VELQOR_UNCOMPRESS);
    return UnpackCursorState(Reader, size_t(bookmarkSize));
}

void PackResultFields(TWireItemWriter& Writer, int64_t PeerVersion, std::span<const TFieldDefinition> Fields,
                      std::span<TExpToken* const> ExpressionTrees) {
    if (Fields.size() > size_t(MaxFieldCount) ||
        (!ExpressionTrees.empty() && ExpressionTrees.size() != Fields.size()))
        RaiseEngineError(VELQOR_COMPRESS);
    const bool wireTokenTypes = !PeerKnows(PeerVersion, TWireGate::WireTokenTypesAsSent);
    Writer.PackWord(static_cast<uint16_t>(Fields.size()));
    std::vector<uint8_t> packed;
    for (size_t i = 0; i < Fields.size(); ++i) {
        PackFieldDefinition(Writer, Fields[i]);
        if (!Fields[i].ExpressionField) continue;
        TExpToken* tree = ExpressionTrees.empty() ? nullptr : ExpressionTrees[i];
        if (wireTokenTypes && tree != nullptr) {
            TWireTokenTypesScope older(tree);
            PackExpression(tree, packed);
        } else {
            PackExpression(tree, packed);
        }
        if (packed.size() > size_t(kMaxWireExpressionTree)) RaiseEngineError(VELQOR_COMPRESS);
        Writer.PackInt32(static_cast<int32_t>(packed.size()));
        Writer.Pack(packed);
    }
}

std::vector<TWireResultField> UnpackResultFields(TWireItemReader& Reader, int64_t PeerVersion) {
    const bool wireTokenTypes = !PeerKnows(PeerVersion, TWireGate::WireTokenTypesAsSent);
    const uint16_t count = Reader.UnpackWord();
    if (count > MaxFieldCount) Malformed();
    RequireRoom(Reader, count, ItemBytes(FieldDefinitionSize));
    std::vector<TWireResultField> fields(count);
    for (TWireResultField& field : fields) {
        field.Definition = UnpackFieldDefinition(Reader);
        if (!field.Definition.ExpressionField) continue;
        const int32_t size = Reader.UnpackInt32();
        if (size < 0 || size > kMaxWireExpressionTree) Malformed();
        // The size names the data item's exact length.
        RequireRoom(Reader, 1, ItemBytes(size_t(size)));
        std::vector<uint8_t> packed(static_cast<size_t>(size));
        Reader.UnpackExact(packed.data(), packed.size());
        TExpToken* tree = nullptr;
        const int32_t end = UnpackExpression(packed.data(), packed.size(), tree, wireTokenTypes);
        field.Expression.reset(tree);
        // The tree must fill its data exactly.
        if (end != size) Malformed();
    }
    return fields;
}

TStatementParameters TParameterBlock::Params() {
    FDefinitionPointers.clear();
    for (const TFieldDefinition& definition : Definitions)
        FDefinitionPointers.push_back(&definition);
    FBlobViews.assign(BlobValues.begin(), BlobValues.end());
    TStatementParameters params;
    params.ParamCount = static_cast<uint32_t>(Definitions.size());
    params.ParamDefinitions = FDefinitionPointers.data();
    params.RecordBuffer = RecordBuffer.data();
    params.RecordBufferSize = RecordBuffer.size();
    params.BlobValues = FBlobViews;
    return params;
}

void PackParameters(TWireItemWriter& Writer, const TStatementParameters& Params) {
    RefuseUnfitParameters(Params);
    Writer.PackWord(static_cast<uint16_t>(Params.ParamCount));
    for (uint32_t i = 0; i < Params.ParamCount; ++i)
        PackFieldDefinition(Writer, *Params.ParamDefinitions[i]);
    std::vector<uint8_t> slot;
    for (uint32_t i = 0; i < Params.ParamCount; ++i) {
        const TFieldDefinition& definition = *Params.ParamDefinitions[i];
        const uint8_t* value = Params.RecordBuffer + definition.Offset;
        const bool present = value[0] == 1;
        // A NULL value's bytes are whatever the caller's buffer held: they
        // go out as zeros, and so does the BLOB index, which means nothing
        // to the receiver.
        slot.assign(size_t(definition.DataSize) + 1, 0);
        slot[0] = present ? 1 : 0;
        if (definition.DataType != dtBlob) {
            if (present) std::memcpy(slot.data() + 1, value + 1, definition.DataSize);
            Writer.Pack(slot);
            continue;
        }
        std::string_view bytes;
        if (present) {
            const int32_t length = GetLE<int32_t>(value + 1);
            bytes = Params.BlobValues[size_t(GetLE<int32_t>(value + 5))].substr(0, size_t(length));
            PutLE<int32_t>(slot.data() + 1, length);
        }
        Writer.Pack(slot);
        Writer.PackString(bytes);
    }
}

TParameterBlock UnpackParameters(TWireItemReader& Reader) {
    TParameterBlock block;
    const uint16_t count = Reader.UnpackWord();
    if (count > TStatementParameters::MaxParamCount) Malformed();
    // Each parameter has its definition and at least one value item.
    RequireRoom(Reader, count, ItemBytes(FieldDefinitionSize) + ItemBytes(1));
    block.Definitions.reserve(count);
    size_t recordSize = 0;
    size_t valueBytes = 0;
    for (uint16_t i = 0; i < count; ++i) {
        TFieldDefinition definition = UnpackFieldDefinition(Reader);
        if (!ParameterSizeFits(definition)) Malformed();
        // Offsets of the receiver's own buffer, which a definition holds in
        // a word.
        if (recordSize > UINT16_MAX) Malformed();
        definition.Offset = static_cast<uint16_t>(recordSize);
        recordSize += size_t(definition.DataSize) + 1;
        valueBytes += ItemBytes(size_t(definition.DataSize) + 1);
        block.Definitions.push_back(std::move(definition));
    }
    if (valueBytes > Reader.RemainingSize()) Malformed();
    block.RecordBuffer.assign(recordSize, 0);
    for (const TFieldDefinition& definition : block.Definitions) {
        uint8_t* slot = block.RecordBuffer.data() + definition.Offset;
        Reader.UnpackExact(slot, size_t(definition.DataSize) + 1);
        if (definition.DataType != dtBlob) continue;
        std::string bytes = Reader.UnpackString(Reader.RemainingSize());
        const bool present = slot[0] == 1;
        if (present && GetLE<int32_t>(slot + 1) != static_cast<int32_t>(bytes.size())) Malformed();
        if (!present) bytes.clear();
        PutLE<int32_t>(slot + 1, static_cast<int32_t>(bytes.size()));
        PutLE<int32_t>(slot + 5, static_cast<int32_t>(block.BlobValues.size()));
        block.BlobValues.push_back(std::move(bytes));
    }
    // The values as they landed: texts that end, BLOBs that exist.
    RefuseUnfitParameters(block.Params());
    return block;
}

} // namespace velqor
