/*
 * Packs table descriptions, result fields and statement parameters into byte vectors, then reads
 * them back and compares the two sides, or expects a given error code. The fixture builds one real
 * table through the SQL engine and reads its headers, fields and indexes from an open cursor, so
 * the round trips start from a description the engine itself made. The refusal tests either alter
 * a copy of that description before packing it or write the items by hand where the packers would
 * raise first. Parameter tests need no table: they build a caller's buffer with gaps and stale
 * bytes, and compare what the values bind to before and after the trip.
 */
#include "engine/server/wire_table_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_packing.h"
#include "engine/expr/test_expression.h"
#include "engine/sql/test_sql_tables.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/test_raised_code.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"

namespace velqor {
namespace {

using testing::RaisedCode;

// A peer version is the release number times 10000, so 4.16 is 41600 and 4.05 is 40500. This value
// lies past both gates and therefore gets the password item and the current token codes.
constexpr int64_t kPeer443 = 44300;

// Two definitions are compared through their encoded images, so one array comparison covers the
// encoded members. The array can also be handed to a writer as a definition item, which the
// hand-written bodies below rely on.
std::array<uint8_t, FieldDefinitionSize> FieldImage(const TFieldDefinition& Definition) {
    std::array<uint8_t, FieldDefinitionSize> image;
    EncodeFieldDefinition(Definition, image, TDefinitionMembers::All);
    return image;
}

// Trees are compared by their packed bytes, because their nodes are separate allocations whose
// addresses differ. A null tree may be passed too, and two null trees compare equal.
std::vector<uint8_t> Packed(TExpToken* Tree) {
    std::vector<uint8_t> bytes;
    PackExpression(Tree, bytes);
    return bytes;
}

// Finds Part only as one unbroken run of bytes. An empty Part would be found in any body, so
// callers pass at least one byte.
bool Contains(const std::vector<uint8_t>& Body, const std::vector<uint8_t>& Part) {
    return std::search(Body.begin(), Body.end(), Part.begin(), Part.end()) != Body.end();
}

// A fleet table of every field type, with a primary key, secondary indexes
// and a text index, made by the SQL engine; the description a server sends
// of it is read from a cursor opened on it.
class TableBlocksWorld : public ::testing::Test {
  protected:
    // The columns land at positions 0 to 20 in the order written here. Later tests pick them by
    // number, such as Nota at 4, Dados at 6 and Km at 9, so a column put in between shifts those.
    TableBlocksWorld() {
        Exec("CREATE TABLE Frota (Placa VARCHAR(10), Codigo CHAR(4), Larga WIDECHAR(8), Ident GUID, "
             "Nota MEMO, Foto GRAPHIC, Dados BLOB, Ativo BOOLEAN, Eixos SMALLINT, Km INTEGER, Ordem WORD, "
             "Seq AUTOINC, Total LARGEINT, Consumo FLOAT, Custo MONEY, Valor DECIMAL(10,2), Compra DATE, "
             "Hora TIME, Visto TIMESTAMP, Chave BYTES(6), Rastro VARBYTES(12), PRIMARY KEY (Placa) "
             "TEXT INDEX (Placa, Nota))");
        Exec("CREATE INDEX PorKm ON Frota (Km DESC, Compra)");
        Exec("CREATE UNIQUE INDEX PorSeq ON Frota (Seq)");
        // The cursor opens after both CREATE INDEX statements, so the headers it reports already
        // count them: IndexCount is 2, for slots 0 to 2.
        cursor = std::make_unique<TDataCursor>(*world.Database);
        cursor->SetTableName("Frota");
        cursor->OpenCursor();
    }
    ~TableBlocksWorld() override { cursor->CloseCursor(); }

    // The result pointer is dropped on return, so this suits statements whose cursor nobody needs,
    // such as the CREATE ones above. The select further down keeps its own pointer instead.
    void Exec(const std::string& Text) {
        TDataCursor* result = nullptr;
        std::string plan;
        world.Prepare(Text).ExecuteStatement(result, {}, false, plan, false, false, false);
    }

    // Builds a fresh block on each call, so a test may change its copy freely. The vectors end up
    // as long as the headers say, which PackTableDescription demands before it writes anything.
    TTableDescription Description() {
        TTableDescription d;
        d.MarkedReadOnly = true;
        cursor->GetDataHeader(d.DataHeader, d.Password);
        // Replaces whatever GetDataHeader put there with a known text of 14 bytes, so a password
        // that got lost on the way shows up as a difference.
        d.Password = "senha da frota";
        // The layout counts physical fields from 1 while the vector counts from 0, so field 1
        // becomes Fields[0].
        for (uint16_t i = 1; i <= d.DataHeader.FieldCount; ++i)
            d.Fields.push_back(cursor->Layout().GetPhysicalFieldDefinition(i));
        cursor->GetIndexHeader(d.IndexHeader);
        // The bound is inclusive: slot 0 stands beside the counted secondary indexes, so an
        // IndexCount of 2 gives three definitions. The text index is not among them and has its
        // own member.
        for (uint8_t slot = 0; slot <= d.IndexHeader.IndexCount; ++slot)
            d.Indexes.push_back(cursor->GetIndexDefinition(slot));
        d.TextIndex = cursor->GetIndexDefinition(TextIndexPos);
        cursor->GetBlobHeader(d.BlobHeader);
        return d;
    }

    // The writer appends to the vector it was given, so body holds the items in the order Fill
    // packed them. An error raised inside Fill passes through to the caller.
    static std::vector<uint8_t> Body(const std::function<void(TWireItemWriter&)>& Fill) {
        std::vector<uint8_t> body;
        TWireItemWriter writer(body);
        Fill(writer);
        return body;
    }

    // The world is declared before the cursor, so it is destroyed after it. The cursor works on
    // the world's database and must not outlive it.
    testing::TSqlTableWorld world;
    std::unique_ptr<TDataCursor> cursor;
};

using WireTableBlocks = TableBlocksWorld;

// The asserted counts make sure the source block is rich enough to test: 21 fields, two secondary
// indexes and a text index over two columns. A poorer table would let the comparisons pass on
// nearly empty vectors.
TEST_F(WireTableBlocks, ATableDescriptionReadsBackWholeAndCarriesThePasswordFrom416) {
    const TTableDescription sent = Description();
    ASSERT_EQ(sent.Fields.size(), 21u);
    ASSERT_EQ(sent.IndexHeader.IndexCount, 2);
    ASSERT_EQ(sent.TextIndex.KeyFieldCount, 2);
    // 41600 and 41500 stand on either side of the password gate, and 0 is the lowest version
    // tried. Writer and reader get the same number, because no item in the body says whether a
    // password is there.
    for (const int64_t peer : {kPeer443, int64_t(41600), int64_t(41500), int64_t(0)}) {
        SCOPED_TRACE(peer);
        const std::vector<uint8_t> body = Body([&](auto& w) { PackTableDescription(w, peer, sent); });
        TWireItemReader reader(body);
        const TTableDescription back = UnpackTableDescription(reader, peer);
        // Leftover bytes would mean that the two sides disagree on the number of items, even if
        // the members compared below happened to match.
        EXPECT_TRUE(reader.AtEnd());
        EXPECT_FALSE(back.ReadOnly);
        EXPECT_TRUE(back.MarkedReadOnly);
        EXPECT_EQ(back.DataHeader, sent.DataHeader);
        // For an older peer the reader takes no password item and the member keeps its empty
        // default, although the sender's block had one.
        EXPECT_EQ(back.Password, peer >= 41600 ? sent.Password : "");
        ASSERT_EQ(back.Fields.size(), sent.Fields.size());
        for (size_t i = 0; i < sent.Fields.size(); ++i)
            EXPECT_EQ(FieldImage(back.Fields[i]), FieldImage(sent.Fields[i])) << sent.Fields[i].FieldName;
        EXPECT_EQ(back.IndexHeader, sent.IndexHeader);
        EXPECT_EQ(back.Indexes, sent.Indexes);
        EXPECT_EQ(back.TextIndex, sent.TextIndex);
        EXPECT_EQ(back.BlobHeader, sent.BlobHeader);
    }
    // Without the password's item the body is exactly that item shorter.
    const auto size = [&](int64_t peer) {
        return Body([&](auto& w) { PackTableDescription(w, peer, sent); }).size();
    };
    // An item is four length bytes and its data, so the 14-byte password makes a difference of 4 +
    // 14 = 18 bytes.
    EXPECT_EQ(size(41600) - size(41500), 4 + sent.Password.size());
}

// The round trip above sees this flag only as false, so here true travels as well.
TEST_F(WireTableBlocks, TheReadOnlyFlagIsTheTablesOwn) {
    TTableDescription sent = Description();
    for (const bool readOnly : {false, true}) {
        sent.ReadOnly = readOnly;
        const std::vector<uint8_t> body = Body([&](auto& w) { PackTableDescription(w, kPeer443, sent); });
        TWireItemReader reader(body);
        EXPECT_EQ(UnpackTableDescription(reader, kPeer443).ReadOnly, readOnly);
    }
}

TEST_F(WireTableBlocks, DefinitionImagesCarryTheMembersOnlyAndNeverTheExpressionReference) {
    // Offset 481 of a field definition's image is where the expression tree's
    // reference stands: four bytes that always travel as zero.
    constexpr size_t kExpressionReference = 481;
    // A copy of Km becomes a computed field behind the 21 stored ones, so the walk below meets
    // plain images first and one image followed by a tree at the end.
    std::vector<TFieldDefinition> fields = Description().Fields;
    TFieldDefinition computed = fields[9];
    computed.FieldName = "Dobro";
    computed.ExpressionField = true;
    computed.FieldOrigin = "Frota.Km";
    fields.push_back(computed);
    TExpTokenPtr tree = testing_support::Verified("QTY * 2");
    // PackResultFields takes either no trees or exactly one entry per field, hence 22 entries
    // here, with nulls for the plain fields.
    std::vector<TExpToken*> trees(fields.size(), nullptr);
    trees.back() = tree.get();

    const std::vector<uint8_t> body = Body([&](auto& w) { PackResultFields(w, kPeer443, fields, trees); });
    // The images in the body, one after the other behind the count.
    size_t at = 4 + 2;
    // The count is a word item, four length bytes and two of data, so the first image's length
    // stands at byte 6.
    for (const TFieldDefinition& field : fields) {
        SCOPED_TRACE(field.FieldName);
        // The item's length is checked before the span is made, and the assertion stops the test
        // there. A wrong step would otherwise have the following reads start in the middle of an
        // item.
        ASSERT_EQ(GetLE<int32_t>(body.data() + at), FieldDefinitionSize);
        const std::span<const uint8_t, FieldDefinitionSize> image(body.data() + at + 4, FieldDefinitionSize);
        // A zeroed record with the members copied in is the image, byte for
        // byte: no padding or stale text behind a name goes out.
        TFieldDefinition members;
        // Decoding keeps only what belongs to a member, and encoding again starts from those
        // members alone. A stray byte in the sent image is therefore missing from the second one
        // and the comparison fails.
        DecodeFieldDefinition(image, members, TDefinitionMembers::All);
        EXPECT_TRUE(std::ranges::equal(FieldImage(members), image));
        // The computed field is the telling case, since it does have a tree. Its reference still
        // travels as zero, and the tree follows in items of its own.
        EXPECT_EQ(GetLE<int32_t>(image.data() + kExpressionReference), 0);
        // Moves to the next item. For an expression field that is the size item, 4 + 4 bytes, then
        // the data item's four length bytes, which makes the 12 below; the tree's size is read
        // from just behind the size item's length.
        at += 4 + FieldDefinitionSize;
        // The tree's size item and its data item.
        if (field.ExpressionField) at += 12 + size_t(GetLE<int32_t>(body.data() + at + 4));
    }
    // The walk must end exactly at the body's end, which shows that no further item follows the
    // last tree.
    EXPECT_EQ(at, body.size());
}

TEST_F(WireTableBlocks, ResultFieldsCarryTheirTreesRenumberedForPeersUpTo405) {
    // The live result of a select with computed columns gives the fields.
    world.WantLiveResult = true;
    // The statement hands its cursor back through this pointer, and the field definitions are
    // copied out of it below.
    TDataCursor* result = nullptr;
    std::string plan;
    world.Prepare("SELECT Placa, Km * 2 AS Dobro, UPPER(Placa) + 'x' AS Rotulo FROM Frota")
        .ExecuteStatement(result, {}, false, plan, false, false, false);
    ASSERT_NE(result, nullptr);
    std::vector<TFieldDefinition> fields;
    for (uint16_t pos = 1; pos <= result->FieldCount(); ++pos)
        fields.push_back(result->Layout().GetFieldDefinitionByPos(pos));
    ASSERT_EQ(fields.size(), 3u);
    // Without the expression flag PackResultFields skips a field's tree, and the comparisons of
    // trees below would then have nothing to show.
    ASSERT_TRUE(fields[1].ExpressionField && fields[2].ExpressionField);
    // Trees of the same shapes (a field, constants, a function), verified
    // over the test table of the expression engine.
    TExpTokenPtr doubled = testing_support::Verified("QTY * 2");
    TExpTokenPtr label = testing_support::Verified("UPPER(NAME) + 'x'");
    // Position 0 is the plain column Placa, which has no tree. The vector still needs an entry for
    // it, because trees are matched to fields by position.
    const std::vector<TExpToken*> trees{nullptr, doubled.get(), label.get()};
    // Packed before the first body is made, so it shows the tree's token codes as they were before
    // any renumbering.
    const std::vector<uint8_t> labelPacked = Packed(label.get());

    // 40600 and 40500 stand on either side of the token code gate. The same trees go through every
    // round, so codes not put back in one round would spoil the next.
    for (const int64_t peer : {kPeer443, int64_t(40600), int64_t(40500), int64_t(0)}) {
        SCOPED_TRACE(peer);
        const std::vector<uint8_t> body = Body([&](auto& w) { PackResultFields(w, peer, fields, trees); });
        // The caller's trees are as they were.
        EXPECT_EQ(Packed(label.get()), labelPacked);
        // The label tree's bytes stand in the body unchanged only when its current codes travel.
        // For 40500 and 0 they are renumbered, so the same run must not be found.
        EXPECT_EQ(Contains(body, labelPacked), peer >= 40600);
        TWireItemReader reader(body);
        const std::vector<TWireResultField> back = UnpackResultFields(reader, peer);
        EXPECT_TRUE(reader.AtEnd());
        ASSERT_EQ(back.size(), fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(FieldImage(back[i].Definition), FieldImage(fields[i]));
            // The reader turns older codes back while unpacking, so the trees match the caller's
            // for every peer, and the plain column compares null with null.
            EXPECT_EQ(Packed(back[i].Expression.get()), Packed(trees[i]));
        }
    }
    // An expression field with no tree travels with size 0 and comes back
    // without one; a result of no fields is a count of 0.
    const std::vector<uint8_t> body = Body([&](auto& w) { PackResultFields(w, kPeer443, fields, {}); });
    // With an empty tree span the two computed fields still have a size item and a data item each.
    // The reader must take both, or it would not stand at the body's end afterwards.
    TWireItemReader reader(body);
    const std::vector<TWireResultField> back = UnpackResultFields(reader, kPeer443);
    EXPECT_TRUE(reader.AtEnd());
    ASSERT_EQ(back.size(), 3u);
    EXPECT_FALSE(back[2].Expression);
    const std::vector<uint8_t> none = Body([&](auto& w) { PackResultFields(w, kPeer443, {}, {}); });
    TWireItemReader noneReader(none);
    EXPECT_TRUE(UnpackResultFields(noneReader, kPeer443).empty());
    EXPECT_TRUE(noneReader.AtEnd());
}

// A statement's "?" values of every type laid out as a client's caller
// might: gaps between the slots, stale bytes behind NULLs and in BLOB
// indexes.
class TSentParameters {
  public:
    // Value may be shorter than DataSize, in which case a present slot is filled up with zeros.
    // For a NULL the bytes of Value are not copied, except that a BLOB still gets its length and
    // index.
    void Add(uint8_t DataType, uint16_t DataSize, bool Present, std::vector<uint8_t> Value,
             uint8_t SubType = fsNone) {
        TFieldDefinition definition;
        definition.FieldName = "P" + std::to_string(FDefinitions.size() + 1);
        definition.DataType = DataType;
        definition.SubType = SubType;
        definition.DataSize = DataSize;
        // Leaves three unused bytes before each slot. The first slot starts at 3; a four-byte
        // integer there takes bytes 3 to 7, and the next slot starts at 11.
        definition.Offset = static_cast<uint16_t>(FBuffer.size() + 3);
        // Fills the gap and the new slot with 0xEE, a marker that the sent bytes can be searched
        // for. The slot pointer is taken only after this, since growing the buffer may move it.
        FBuffer.resize(definition.Offset + 1 + DataSize, 0xEE);
        uint8_t* slot = FBuffer.data() + definition.Offset;
        slot[0] = Present ? 1 : 0;
        // A present value starts from zeros so that its padding is defined. A NULL slot keeps its
        // 0xEE bytes, which the packer has to replace.
        if (Present) std::memset(slot + 1, 0, DataSize);
        // Only an eight-byte slot has room for length and index. A BLOB of another size falls
        // through to the plain copy, because writing the index would run past the end of the slot.
        if (DataType == dtBlob && DataSize == 8) {
            // The length counts Value alone, without the five bytes appended below, so a packer
            // that sent the whole stored string would send too much.
            PutLE<int32_t>(slot + 1, static_cast<int32_t>(Value.size()));
            PutLE<int32_t>(slot + 5, static_cast<int32_t>(FBlobs.size()));
            // Stale bytes after the value the length names.
            FBlobs.push_back(std::string(Value.begin(), Value.end()) + "resto");
        } else if (Present) {
            // The smaller of the two sizes is copied, so neither a long Value overruns the slot
            // nor a short one is read past its end.
            std::copy_n(Value.begin(), std::min<size_t>(Value.size(), DataSize), slot + 1);
        }
        FDefinitions.push_back(definition);
    }
    // The result points into this object's vectors, so it holds only while the object lives and
    // until the next Add, which may move them. Pointers and views are therefore built anew on each
    // call.
    TStatementParameters Params() {
        FPointers.clear();
        for (const TFieldDefinition& definition : FDefinitions)
            FPointers.push_back(&definition);
        FViews.assign(FBlobs.begin(), FBlobs.end());
        TStatementParameters params;
        params.ParamCount = static_cast<uint32_t>(FDefinitions.size());
        params.ParamDefinitions = FPointers.data();
        params.RecordBuffer = FBuffer.data();
        params.RecordBufferSize = FBuffer.size();
        params.BlobValues = FViews;
        return params;
    }

  private:
    std::vector<TFieldDefinition> FDefinitions;
    std::vector<const TFieldDefinition*> FPointers;
    std::vector<uint8_t> FBuffer;
    std::vector<std::string> FBlobs;
    std::vector<std::string_view> FViews;
};

// Takes int so that characters and values such as 0xFE can stand in one list without casts; each
// is cut to its low byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    return std::vector<uint8_t>(values.begin(), values.end());
}

// The list holds 18 parameters, among them three plain NULLs and four BLOBs. Their order matters
// to the test that checks the received BLOB values one by one.
TSentParameters EveryParameterType() {
    TSentParameters p;
    // Eight bytes are given for an eleven-byte text, its closing zero included; Add fills the
    // other three with zeros.
    p.Add(dtString, 11, true, Bytes({'A', 'B', 'C', '-', '1', '2', '3', 0}));
    p.Add(dtString, 11, false, {});
    p.Add(dtDate, 4, true, Bytes({0x10, 0x2A, 0x0B, 0}));
    // Zeros at both ends and a 255 inside show that a BLOB goes by its length and is not cut at a
    // zero byte.
    p.Add(dtBlob, 8, true, Bytes({0, 1, 2, 255, 0}));
    p.Add(dtBoolean, 2, true, Bytes({1, 0}));
    // Little-endian 0xFFFE, which is -2 as a signed 16-bit number.
    p.Add(dtSmallInt, 2, true, Bytes({0xFE, 0xFF}));
    p.Add(dtInteger, 4, false, {});
    // The bytes are the IEEE double 1.5, lowest byte first.
    p.Add(dtFloat, 8, true, Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
    p.Add(dtBCD, 34, true, Bytes({10, 2, 0x12, 0x34}));
    p.Add(dtBytes, 6, true, Bytes({9, 8, 7, 6, 5, 4}));
    p.Add(dtTime, 4, true, Bytes({0x40, 0x42, 0x0F, 0}));
    p.Add(dtTimeStamp, 8, false, {});
    p.Add(dtWord, 2, true, Bytes({0xFF, 0xFF}));
    p.Add(dtVarBytes, 14, true, Bytes({3, 0, 1, 2, 3}));
    p.Add(dtLargeInt, 8, true, Bytes({1, 2, 3, 4, 5, 6, 7, 0x80}));
    // A NULL whose slot still names three bytes and a BLOB index. The receiver must end up with an
    // empty value instead.
    p.Add(dtBlob, 8, false, Bytes({1, 2, 3}), fsMemo);
    p.Add(dtBlob, 8, true, Bytes({'n', 'o', 't', 'a'}), fsMemo);
    // A present BLOB of length 0, which must stay distinct from the NULL above: its flag is 1 and
    // only its bytes are empty.
    p.Add(dtBlob, 8, true, {}, fsGraphic);
    return p;
}

// What a statement's "?" nodes hold once the values are bound.
std::vector<std::string> Bound(const TStatementParameters& Params) {
    // The nodes own the tokens for the length of the function, while binding takes the bare
    // pointers in the same order as the parameters.
    std::vector<TExpTokenPtr> nodes;
    std::vector<TExpToken*> tokens;
    for (uint32_t i = 0; i < Params.ParamCount; ++i) {
        nodes.emplace_back(new TExpToken);
        tokens.push_back(nodes.back().get());
    }
    BindStatementParameters(Params, tokens);
    std::vector<std::string> bound;
    for (const TExpToken* node : tokens) {
        // Each value becomes one text: type, subtype, then NULL or the size and the raw bytes.
        // Type and subtype stand there for NULLs too, so a NULL that lost its type is noticed.
        std::string text = std::to_string(node->DataType) + "/" + std::to_string(node->SubType) + " ";
        if (node->IsNull) {
            text += "NULL";
        } else {
            text += std::to_string(node->DataSize()) + ":";
            // Appended with an explicit size, since values contain zero bytes that would end a
            // plain C string early.
            text.append(reinterpret_cast<const char*>(node->Value()), size_t(node->DataSize()));
        }
        bound.push_back(text);
    }
    return bound;
}

TEST(WireParameters, ValuesOfEveryTypeBindAsTheSendersWouldWithNullsAndBlobsApart) {
    TSentParameters sent = EveryParameterType();
    const TStatementParameters params = sent.Params();
    // The sent block must pass the check first, otherwise PackParameters would raise before there
    // is anything to compare.
    ASSERT_EQ(CheckStatementParameters(params), "");

    std::vector<uint8_t> body;
    TWireItemWriter writer(body);
    PackParameters(writer, params);
    TWireItemReader reader(body);
    TParameterBlock block = UnpackParameters(reader);
    EXPECT_TRUE(reader.AtEnd());
    const TStatementParameters received = block.Params();
    EXPECT_EQ(CheckStatementParameters(received), "");
    // Offsets and BLOB indexes differ between the two sides, so the buffers cannot be compared
    // directly. What the values bind to can.
    EXPECT_EQ(Bound(received), Bound(params));

    // The receiver's own layout: slots one after the other, BLOB slots of 8
    // data bytes naming their bytes in order, nothing stale.
    size_t offset = 0;
    // Counts every BLOB, the NULL one as well, because the reader adds an entry to BlobValues for
    // each BLOB definition.
    int32_t blob = 0;
    for (uint32_t i = 0; i < params.ParamCount; ++i) {
        const TFieldDefinition& d = block.Definitions[i];
        SCOPED_TRACE(d.FieldName);
        // The sender's offsets began at 3 and had gaps, while the receiver's are its own: 0 for
        // the first text, 12 for the second, 24 for the date and 29 for the first BLOB.
        EXPECT_EQ(d.Offset, offset);
        const uint8_t* slot = block.RecordBuffer.data() + offset;
        if (slot[0] != 1 && d.DataType != dtBlob) {
            EXPECT_TRUE(std::all_of(slot + 1, slot + 1 + d.DataSize, [](uint8_t b) { return b == 0; }));
        }
        if (d.DataType == dtBlob) {
            EXPECT_EQ(GetLE<int32_t>(slot + 5), blob++);
        }
        // A slot is one flag byte and the data, so an eleven-byte text moves the offset by 12.
        offset += 1 + d.DataSize;
    }
    EXPECT_EQ(block.RecordBuffer.size(), offset);
    // The first string is built with its length of 5, since the literal begins with a zero byte.
    // The two empty entries are the NULL BLOB and the present one of length 0, which only the flag
    // in the slot tells apart.
    EXPECT_EQ(block.BlobValues, (std::vector<std::string>{std::string("\0\1\2\xFF\0", 5), "", "nota", ""}));
    // The sender's stale bytes never reach the wire.
    EXPECT_FALSE(Contains(body, Bytes({0xEE, 0xEE})));
    EXPECT_FALSE(Contains(body, Bytes({'r', 'e', 's', 't', 'o'})));
}

TEST(WireParameters, TheEmptyBlockIsACountOfZeroAndABadHandOverIsTheStatementsError) {
    std::vector<uint8_t> body;
    TWireItemWriter writer(body);
    PackParameters(writer, {});
    // A word item alone: the length 2 in four bytes, lowest first, and then the two zero bytes of
    // the count.
    EXPECT_EQ(body, Bytes({2, 0, 0, 0, 0, 0}));
    TWireItemReader reader(body);
    TParameterBlock block = UnpackParameters(reader);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(block.Params().ParamCount, 0u);
    EXPECT_EQ(CheckStatementParameters(block.Params()), "");

    // A value that lies outside the caller's buffer is never read.
    TSentParameters bad;
    bad.Add(dtInteger, 4, true, Bytes({1, 0, 0, 0}));
    TStatementParameters params = bad.Params();
    // The slot starts at 3 and the buffer is 3 + 1 + 4 = 8 bytes long. One byte less puts the
    // integer's last byte outside what the caller declared.
    params.RecordBufferSize -= 1;
    EXPECT_EQ(RaisedCode([&] { PackParameters(writer, params); }), VELQOR_SQLEXEC);
}

TEST_F(WireTableBlocks, EveryBlockCutShortAtAnyByteIsRefusedWith15002) {
    TSentParameters parameters = EveryParameterType();
    TExpTokenPtr tree = testing_support::Verified("UPPER(NAME) + 'x'");
    std::vector<TFieldDefinition> fields = Description().Fields;
    // Marks the first field as computed, so the bodies below contain a size item and a data item
    // to cut through, once with no tree and once with a real one.
    fields[0].ExpressionField = true;
    // One entry, matching the single field of the body that uses it; three fields with one tree
    // would be refused by the packer.
    const std::vector<TExpToken*> trees{tree.get()};
    const struct {
        const char* What;
        std::vector<uint8_t> Body;
        std::function<void(TWireItemReader&)> Read;
    } blocks[] = {
        {"table description", Body([&](auto& w) { PackTableDescription(w, kPeer443, Description()); }),
         [](TWireItemReader& r) { UnpackTableDescription(r, kPeer443); }},
        {"result fields",
         Body([&](auto& w) { PackResultFields(w, kPeer443, std::span(fields).first(3), {}); }),
         [](TWireItemReader& r) { UnpackResultFields(r, kPeer443); }},
        {"result fields with a tree",
         Body([&](auto& w) { PackResultFields(w, kPeer443, std::span(fields).first(1), trees); }),
         [](TWireItemReader& r) { UnpackResultFields(r, kPeer443); }},
        {"parameters", Body([&](auto& w) { PackParameters(w, parameters.Params()); }),
         [](TWireItemReader& r) { UnpackParameters(r); }},
    };
    for (const auto& block : blocks) {
        SCOPED_TRACE(block.What);
        TWireItemReader whole(block.Body);
        // The uncut body must read without an error first. Otherwise every cut could be refused
        // for a reason that has nothing to do with its length.
        EXPECT_EQ(RaisedCode([&] { block.Read(whole); }), 0);
        // Runs from the empty body to one that lacks only its last byte, so cuts fall inside
        // length prefixes, inside data and between items.
        for (size_t cut = 0; cut < block.Body.size(); ++cut) {
            TWireItemReader reader(std::span(block.Body).first(cut));
            const uint16_t code = RaisedCode([&] { block.Read(reader); });
            if (code != VELQOR_UNCOMPRESS) {
                ADD_FAILURE() << "cut at " << cut << " gave " << code;
                // Stops at the first wrong code of a block, so one mistake is not reported for
                // thousands of cuts; the next block is still tried.
                break;
            }
        }
    }
}

TEST_F(WireTableBlocks, CountsPastTheCapacitiesAndSizesThatDoNotFitAreRefusedWith15002) {
    const TTableDescription real = Description();
    // Applies one change to a copy and packs it the normal way. PackTableDescription compares the
    // vectors with the headers, so a change to a count has to resize its vector as well or the
    // body is never made.
    const auto description = [&](const std::function<void(TTableDescription&)>& Change) {
        TTableDescription d = real;
        Change(d);
        return Body([&](auto& w) { PackTableDescription(w, kPeer443, d); });
    };
    const auto parameters = [](const std::function<void(TSentParameters&)>& Fill) {
        TSentParameters p;
        Fill(p);
        std::vector<uint8_t> body;
        TWireItemWriter w(body);
        const TStatementParameters params = p.Params();
        // Written item by item: the sender's own checks would refuse some.
        w.PackWord(static_cast<uint16_t>(params.ParamCount));
        for (uint32_t i = 0; i < params.ParamCount; ++i)
            w.Pack(FieldImage(*params.ParamDefinitions[i]));
        for (uint32_t i = 0; i < params.ParamCount; ++i) {
            const TFieldDefinition& d = *params.ParamDefinitions[i];
            w.Pack(params.RecordBuffer + d.Offset, size_t(d.DataSize) + 1);
            if (d.DataType != dtBlob) continue;
            // Only an eight-byte slot holds an index at byte 5. For other sizes the index is taken
            // as missing and an empty BLOB item is written.
            const int32_t blob = d.DataSize == 8 ? GetLE<int32_t>(params.RecordBuffer + d.Offset + 5) : -1;
            // Sends the whole stored string, with the extra bytes that Add appended. A present
            // BLOB thus has an item five bytes longer than its slot says.
            w.PackString(blob >= 0 ? params.BlobValues[size_t(blob)] : std::string_view());
        }
        return body;
    };
    TExpTokenPtr tree = testing_support::Verified("QTY * 2");
    TFieldDefinition computed = real.Fields[9];
    computed.ExpressionField = true;
    // Size item and data item are given separately, so a case can make them disagree while the
    // rest of the body stays well formed.
    const auto resultField = [&](int32_t Size, std::vector<uint8_t> Data) {
        return Body([&](auto& w) {
            w.PackWord(1);
            w.Pack(FieldImage(computed));
            w.PackInt32(Size);
            w.Pack(Data);
        });
    };
    const std::vector<uint8_t> packedTree = Packed(tree.get());
    // As long as the real tree, so the size agrees with the data and the refusal has to come from
    // decoding the tree.
    const std::vector<uint8_t> garbageTree(packedTree.size(), 0xFF);

    using Read = std::function<void(TWireItemReader&)>;
    const Read readDescription = [](TWireItemReader& r) { UnpackTableDescription(r, kPeer443); };
    const Read readFields = [](TWireItemReader& r) { UnpackResultFields(r, kPeer443); };
    const Read readParameters = [](TWireItemReader& r) { UnpackParameters(r); };
    const struct {
        const char* What;
        std::vector<uint8_t> Body;
        Read Reader;
    } cases[] = {
        {"more fields than a table holds", description([](TTableDescription& d) {
             // The vector grows along with the count, so the packer accepts the block and the
             // capacity limit is what the reader meets.
             d.DataHeader.FieldCount = MaxFieldCount + 1;
             d.Fields.resize(MaxFieldCount + 1, d.Fields[0]);
         }),
         readDescription},
        {"more BLOB fields than fields",
         description([](TTableDescription& d) { d.DataHeader.BlobFieldCount = d.DataHeader.FieldCount + 1; }),
         readDescription},
        {"a field count the body cannot hold", Body([&](auto& w) {
             // Written by hand, because the packer would refuse a count that differs from the
             // vector. The items stand in the reader's order up to the password, but one image
             // follows where the header claims 1000.
             w.PackBool(false);
             w.PackBool(false);
             TDataHeader header = real.DataHeader;
             header.FieldCount = 1000;
             std::array<uint8_t, DataHeaderSize> image;
             EncodeDataHeader(header, image);
             w.Pack(image);
             w.PackString("");
             w.Pack(FieldImage(real.Fields[0]));
         }),
         readDescription},
        {"an index count of 31", description([](TTableDescription& d) {
             // Slots are one more than the count, so 31 secondary indexes need 32 entries for the
             // packer to accept the block.
             d.IndexHeader.IndexCount = 31;
             d.Indexes.resize(32, d.Indexes[0]);
         }),
         readDescription},
        {"an index count of 255", description([](TTableDescription& d) {
             // The highest count a byte can hold. The number of slots is computed in a wider type
             // and comes to 256, where a byte would wrap to 0.
             d.IndexHeader.IndexCount = 255;
             d.Indexes.resize(256, d.Indexes[0]);
         }),
         readDescription},
        {"more key fields than a key holds",
         description([](TTableDescription& d) { d.Indexes[1].KeyFieldCount = MaxKeyFields + 1; }),
         readDescription},
        {"a text index of too many key fields",
         description([](TTableDescription& d) { d.TextIndex.KeyFieldCount = 255; }), readDescription},
        {"a password item over its limit",
         description([](TTableDescription& d) { d.Password.assign(kMaxWireTablePassword + 1, 'p'); }),
         readDescription},
        {"more result fields than a record holds", Body([&](auto& w) {
             // The loop below includes its upper bound and so writes as many images as the count
             // claims. The body is not short, and only the capacity is exceeded.
             w.PackWord(MaxFieldCount + 1);
             for (int i = 0; i <= MaxFieldCount; ++i)
                 w.Pack(FieldImage(real.Fields[1]));
         }),
         readFields},
        {"a field count past the body", Body([&](auto& w) { w.PackWord(900); }), readFields},
        {"a tree over the limit", resultField(kMaxWireExpressionTree + 1, packedTree), readFields},
        {"a negative tree size", resultField(-1, packedTree), readFields},
        {"a tree size that is not its data's", resultField(int32_t(packedTree.size()) + 1, packedTree),
         readFields},
        {"a tree cut short",
         resultField(int32_t(packedTree.size()) - 1, std::vector(packedTree.begin(), packedTree.end() - 1)),
         readFields},
        {"a tree of garbage", resultField(int32_t(garbageTree.size()), garbageTree), readFields},
        {"a tree with bytes after it",
         resultField(int32_t(packedTree.size()) + 3,
                     [&] {
                         std::vector<uint8_t> data = packedTree;
                         // The size item counts these three zeros too, so size and data agree. The
                         // refusal comes from the decoder ending three bytes before the size it
                         // was given.
                         data.insert(data.end(), {0, 0, 0});
                         return data;
                     }()),
         readFields},
        {"more parameters than a statement takes", parameters([](TSentParameters& p) {
             // The inclusive bound gives one parameter more than MaxParamCount, each with its
             // value, so the body holds what it claims.
             for (int i = 0; i <= int(TStatementParameters::MaxParamCount); ++i)
                 p.Add(dtBoolean, 2, true, Bytes({1, 0}));
         }),
         readParameters},
        {"a parameter count past the body", Body([&](auto& w) { w.PackWord(1000); }), readParameters},
        {"an integer of two bytes", parameters([](TSentParameters& p) { p.Add(dtInteger, 2, true, {}); }),
         readParameters},
        {"a BCD of eight bytes", parameters([](TSentParameters& p) { p.Add(dtBCD, 8, true, {}); }),
         readParameters},
        {"a BLOB slot of four bytes", parameters([](TSentParameters& p) { p.Add(dtBlob, 4, false, {}); }),
         readParameters},
        {"a text of no bytes", parameters([](TSentParameters& p) { p.Add(dtString, 0, false, {}); }),
         readParameters},
        {"an unknown type", parameters([](TSentParameters& p) { p.Add(13, 4, true, {}); }), readParameters},
        {"a BLOB whose slot names another length", parameters([](TSentParameters& p) {
             // The slot says three bytes while the item behind it has eight, the value and the
             // five extra ones.
             p.Add(dtBlob, 8, true, Bytes({1, 2, 3}));
         }),
         readParameters},
        {"values past the record's last offset", Body([&](auto& w) {
             // Each slot takes 40001 bytes, so the offsets would be 0, 40001 and 80002. The third
             // is past 65535, the most a definition's word can hold. The values do follow, so the
             // body is not too short.
             TFieldDefinition bytes;
             bytes.DataType = dtBytes;
             bytes.DataSize = 40000;
             w.PackWord(3);
             for (int i = 0; i < 3; ++i)
                 w.Pack(FieldImage(bytes));
             for (int i = 0; i < 3; ++i)
                 w.Pack(std::vector<uint8_t>(40001));
         }),
         readParameters},
        {"values the body does not hold", Body([&](auto& w) {
             // The offsets 0 and 60001 both fit a word, so that limit is not reached. Two value
             // items need 2 x (4 + 60001) = 120010 bytes, but only one of 60005 follows.
             w.PackWord(2);
             TFieldDefinition text;
             text.DataType = dtString;
             text.DataSize = 60000;
             w.Pack(FieldImage(text));
             w.Pack(FieldImage(text));
             w.Pack(std::vector<uint8_t>(60001));
         }),
         readParameters},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TWireItemReader reader(c.Body);
        EXPECT_EQ(RaisedCode([&] { c.Reader(reader); }), VELQOR_UNCOMPRESS);
    }
}

// A server that lies about its table's layout gets an error, never a cursor
// that reads or writes past its record or key buffers.
TEST_F(WireTableBlocks, ADescriptionWhoseFieldsOrKeysDoNotFitTheRecordIsRefusedWith15002) {
    // The changes below leave the vectors as long as the headers say, so the packer accepts each
    // block and the reader has to find what is wrong.
    const TTableDescription real = Description();
    // Placa, Nota (a memo), Dados (a BLOB), Km: positions 0, 4, 6 and 9.
    ASSERT_EQ(real.Fields[4].FieldName, "Nota");
    // The lies pick fields by number. If the fixture's columns moved, these assertions would stop
    // the test before a lie altered a field of another type.
    ASSERT_EQ(real.Fields[6].DataType, dtBlob);
    ASSERT_EQ(real.Fields[9].DataType, dtInteger);
    const struct {
        const char* What;
        std::function<void(TTableDescription&)> Lie;
    } lies[] = {
        {"the last field past the record's end",
         [](TTableDescription& d) { d.Fields.back().Offset = d.DataHeader.RecordLength; }},
        {"a field inside the record header", [](TTableDescription& d) { d.Fields[0].Offset = 0; }},
        {"two fields on the same bytes",
         [](TTableDescription& d) { d.Fields[1].Offset = d.Fields[0].Offset; }},
        {"a record shorter than its fields", [](TTableDescription& d) { d.DataHeader.RecordLength = 32; }},
        {"a record of no bytes", [](TTableDescription& d) { d.DataHeader.RecordLength = 0; }},
        {"a record longer than its fields",
         [](TTableDescription& d) { d.DataHeader.RecordLength = uint16_t(d.DataHeader.RecordLength + 8); }},
        {"an integer of 400 bytes", [](TTableDescription& d) { d.Fields[9].DataSize = 400; }},
        {"a text longer than a field may be",
         [](TTableDescription& d) {
             // Length and data size agree with each other, the text and one byte for its end, so
             // it is not a mismatch between the two that gives this field away.
             d.Fields.back().DataType = dtString;
             d.Fields.back().Length = 60000;
             d.Fields.back().DataSize = 60001;
         }},
        {"fields numbered out of order",
         [](TTableDescription& d) { std::swap(d.Fields[0].FieldNum, d.Fields[1].FieldNum); }},
        {"a field without a name", [](TTableDescription& d) { d.Fields[2].FieldName.clear(); }},
        {"fewer BLOB fields than there are", [](TTableDescription& d) { d.DataHeader.BlobFieldCount = 1; }},
        {"no index page size", [](TTableDescription& d) { d.DataHeader.IndexPageSize = 0; }},
        {"an index page of a gigabyte", [](TTableDescription& d) { d.DataHeader.IndexPageSize = 1 << 30; }},
        {"a key on a field the table lacks", [](TTableDescription& d) { d.Indexes[1].KeyFields[0] = 99; }},
        {"a key on a BLOB", [](TTableDescription& d) { d.Indexes[1].KeyFields[0] = d.Fields[6].FieldNum; }},
        {"a key shorter than its fields", [](TTableDescription& d) { d.Indexes[1].KeySize = 1; }},
        {"a key longer than its fields",
         [](TTableDescription& d) { d.Indexes[0].KeySize = uint16_t(d.Indexes[0].KeySize + 100); }},
        {"a text index on a number",
         [](TTableDescription& d) { d.TextIndex.KeyFields[0] = d.Fields[9].FieldNum; }},
    };
    for (const auto& lie : lies) {
        SCOPED_TRACE(lie.What);
        // Starts again from the true description, so each refusal is due to a single lie and not
        // to those before it.
        TTableDescription d = real;
        lie.Lie(d);
        const std::vector<uint8_t> body = Body([&](auto& w) { PackTableDescription(w, kPeer443, d); });
        TWireItemReader reader(body);
        // The refusal has to come from UnpackTableDescription itself, before a caller receives a
        // block it could lay out records or keys by.
        EXPECT_EQ(RaisedCode([&] { UnpackTableDescription(reader, kPeer443); }), VELQOR_UNCOMPRESS);
    }
}

} // namespace
} // namespace velqor
