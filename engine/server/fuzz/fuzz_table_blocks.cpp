// Fuzz target: the blocks of table, result and parameter definitions. The
// first input byte chooses the block (bits 0-1) and the peer's version (bits
// 2-3: 4.43, 4.16, 4.15 or 4.05); the rest is the body.

#include <array>

#include "engine/expr/exp_token.h"
#include "engine/server/fuzz/fuzz_target.h"
#include "engine/server/wire_table_blocks.h"
#include "engine/storage/field_definition_format.h"
#include "engine/support/field_types.h"

namespace velqor::fuzz {

namespace {

// The entry point indexes this with two bits and no bounds check, so the array must keep four
// entries unless that mask changes too.
constexpr std::array<int64_t, 4> kPeers{44300, 41600, 41500, 40500};

TFieldDefinition Field(uint16_t Number, const char* Name, uint8_t Type, uint16_t DataSize, uint16_t Offset) {
    TFieldDefinition field;
    field.FieldNum = Number;
    field.FieldName = Name;
    field.DataType = Type;
    field.DataSize = DataSize;
    field.Offset = Offset;
    return field;
}

// A small tree of a field, a constant and an operator.
TExpToken* SampleTree() {
    // Builds Km + 1 as a 4-byte integer expression. The nodes are plain allocations and only the
    // root is returned, so the caller has to take ownership of it, as Seeds() does with
    // TExpTokenPtr.
    auto* root = new TExpToken;
    root->TokenType = etBINARY;
    root->TokenOperator = eoADD;
    root->DataType = dtInteger;
    root->SetDataSize(4);
    root->LeftExpToken = new TExpToken;
    root->LeftExpToken->TokenType = etFIELD;
    root->LeftExpToken->FieldName = "Km";
    root->LeftExpToken->FieldNumber = 2;
    root->LeftExpToken->DataType = dtInteger;
    root->LeftExpToken->SetDataSize(4);
    root->RightExpToken = new TExpToken;
    root->RightExpToken->TokenType = etCONST;
    root->RightExpToken->TokenLiteral = "1";
    root->RightExpToken->DataType = dtInteger;
    root->RightExpToken->SetDataSize(4);
    // The constant is held twice, as the text "1" and as the low byte of its 4-byte value; change
    // both together.
    root->RightExpToken->Value()[0] = 1;
    return root;
}

} // namespace

std::vector<std::vector<uint8_t>> Seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t peer = 0; peer < kPeers.size(); ++peer) {
        for (uint8_t block = 0; block < 3; ++block) {
            std::vector<uint8_t>& seed = seeds.emplace_back();
            // Packs the selectors the way the entry point takes them apart. Block 1 for peer 2
            // gives 1 | 8 = 9, which is read back as 9 & 3 = 1, result fields, and (9 >> 2) & 3 =
            // 2, version 41500.
            seed.push_back(uint8_t(block | (peer << 2)));
            TWireItemWriter w(seed);
            switch (block) {
            case 0: {
                // A description a table could have, so that the inputs
                // grown from it reach past the decoder's checks too.
                TTableDescription d;
                // The counts and length must agree with the fields below: two fields, one of them
                // a BLOB. Each field takes one byte more than its DataSize, so Placa fills 25 to
                // 36, Nota starts at 37 and ends before 46, within the 48 of the record.
                d.DataHeader.FieldCount = 2;
                d.DataHeader.BlobFieldCount = 1;
                d.DataHeader.RecordLength = 48;
                d.DataHeader.IndexPageSize = 4096;
                d.Password = "frota";
                d.Fields = {Field(1, "Placa", dtString, 11, 25), Field(2, "Nota", dtBlob, 8, 37)};
                d.Fields[0].Length = 10;
                d.Indexes = {MakeAutoPrimaryIndex()};
                d.TextIndex = MakeDefaultTextIndex();
                PackTableDescription(w, kPeers[peer], d);
                break;
            }
            case 1: {
                std::vector<TFieldDefinition> fields{Field(1, "Placa", dtString, 11, 0),
                                                     Field(2, "Soma", dtInteger, 4, 0)};
                fields[1].ExpressionField = true;
                TExpTokenPtr tree(SampleTree());
                // Runs parallel to the fields: null for the plain Placa, the tree for Soma, which
                // is marked as an expression. These are borrowed pointers; the tree keeps its
                // owner until packing is done.
                const std::vector<TExpToken*> trees{nullptr, tree.get()};
                PackResultFields(w, kPeers[peer], fields, trees);
                break;
            }
            default: {
                TParameterBlock p;
                // Each offset is the previous one plus a leading byte and the data: 0 + 1 + 4 = 5,
                // 5 + 1 + 8 = 14, and 14 + 1 + 4 = 19, the size of the buffer.
                p.Definitions = {Field(1, "", dtInteger, 4, 0), Field(2, "", dtBlob, 8, 5),
                                 Field(3, "", dtString, 4, 14)};
                p.RecordBuffer.assign(19, 0);
                p.RecordBuffer[0] = 1;
                p.RecordBuffer[1] = 7;
                p.RecordBuffer[5] = 1;
                // The BLOB's slot holds its length, 3, matching the bytes of "abc" kept in
                // BlobValues. The third parameter's slot stays all zero, its leading byte
                // included.
                p.RecordBuffer[6] = 3;
                p.BlobValues = {"abc"};
                // No version is passed, so the four peers' seeds for this block differ only in
                // their first byte.
                PackParameters(w, p.Params());
                break;
            }
            }
        }
    }
    return seeds;
}

} // namespace velqor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace velqor;
    // One selector byte is enough; an input of that byte alone gives the reader an empty body.
    if (Size < 1) return 0;
    const int64_t peer = fuzz::kPeers[(Data[0] >> 2) & 3];
    TWireItemReader reader(std::span<const uint8_t>(Data + 1, Size - 1));
    fuzz::Refused([&] {
        // Two bits give four values for three blocks, so 2 and 3 both read parameters, though the
        // seeds write only 2. Bits 4 to 7 have no effect.
        switch (Data[0] & 3) {
        case 0:
            UnpackTableDescription(reader, peer);
            break;
        case 1:
            UnpackResultFields(reader, peer);
            break;
        default: {
            // What a statement would be handed must pass its own check.
            TParameterBlock block = UnpackParameters(reader);
            CheckStatementParameters(block.Params());
            break;
        }
        }
    });
    return 0;
}
