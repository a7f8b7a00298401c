// Byte images of the table files' headers, definitions and record header.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "engine/storage/blob_header.h"
#include "engine/storage/data_header.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/index_definition.h"
#include "engine/storage/index_header.h"
#include "engine/storage/record_header.h"
#include "engine/storage/test_byte_image.h"
#include "engine/support/field_types.h"

namespace velqor {
namespace {

using testing::ImageIs;
using testing::LE;
using testing::Seq;
using testing::SS;

// The expected images use the same Seq call, so a digest must be stored as its 16 bytes in
// unchanged order.
TMD5Digest DigestOf(uint8_t first) {
    const auto bytes = Seq(first, 16);
    return TMD5Digest::FromBytes(bytes.data());
}

// Copies the bit pattern with memcpy, as reading a double through an integer pointer is undefined,
// and then lays it out low byte first like the other numbers.
std::vector<uint8_t> DoubleBytes(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return LE(bits);
}

// Pins the layout from both sides: the encoder against literal offsets, then the decoder against
// the encoder's image. A round trip alone would still pass if both moved a field to the same wrong
// place.
TEST(DataHeaderFormat, EveryFieldAtItsOffset) {
    TDataHeader h;
    h.UpdateStamp = 0x01020304;
    h.VersionNum = 6;
    h.FileSignature = DigestOf(0x10);
    h.NextFreeRecord = 7;
    h.NextEndingRecord = 9;
    // The largest signed 32-bit value, with a negative one next to it, shows that the full range
    // and the sign survive.
    h.LastRecordID = 0x7FFFFFFF;
    h.LastAutoIncID = -2;
    h.RecordCount = 5;
    // Above 32767, so it comes back right only if the two bytes are read as unsigned; 0xBEEF below
    // does the same for the minor version.
    h.RecordLength = 65528;
    h.FieldCount = 1024;
    h.BlobFieldCount = 256;
    h.BlobBlockSize = 512;
    h.LastBlobSignature = 44;
    h.IndexPageSize = 4096;
    h.LastUpdated = 45000.5;
    h.Description = "Frota";
    h.Encrypted = true;
    h.Digest = DigestOf(0xA0);
    h.LocaleID = 1046;
    h.UserMajorVersion = 3;
    h.UserMinorVersion = 0xBEEF;
    h.IsDirty = true;

    std::array<uint8_t, DataHeaderSize> image;
    // A non-zero fill, so that a byte of a listed field which the encoder skips shows up instead
    // of passing for a zero.
    image.fill(0xCC);
    EncodeDataHeader(h, image);
    // The fields are packed without alignment: the version byte at 8 puts the digest at 9, and its
    // 16 bytes put the next number at 25. The description takes a length byte and room for 100
    // characters, so 71 + 1 + 100 = 172 is where the Encrypted byte sits.
    EXPECT_TRUE(ImageIs(image, {{0, LE<int32_t>(0x01020304)},
                                {8, {6}},
                                {9, Seq(0x10, 16)},
                                {25, LE<int32_t>(7)},
                                {29, LE<int32_t>(9)},
                                {33, LE<int32_t>(0x7FFFFFFF)},
                                {37, LE<int32_t>(-2)},
                                {41, LE<int32_t>(5)},
                                {45, LE<uint16_t>(65528)},
                                {47, LE<uint16_t>(1024)},
                                {49, LE<uint16_t>(256)},
                                {51, LE<int32_t>(512)},
                                {55, LE<int32_t>(44)},
                                {59, LE<int32_t>(4096)},
                                {63, DoubleBytes(45000.5)},
                                {71, SS("Frota")},
                                {172, {1}},
                                {173, Seq(0xA0, 16)},
                                {189, LE<int32_t>(1046)},
                                {193, LE<uint16_t>(3)},
                                {195, LE<uint16_t>(0xBEEF)},
                                {197, {1}}}));

    TDataHeader back;
    DecodeDataHeader(image, back);
    EXPECT_EQ(back, h);
}

TEST(DataHeaderFormat, DescriptionIsCutAndNeverReadPastItsPlace) {
    TDataHeader h;
    // Longer than the 100 characters that fit. Uncut, the text would run from byte 72 over the
    // Encrypted byte at 172 and the digest behind it.
    h.Description = std::string(150, 'x');
    std::array<uint8_t, DataHeaderSize> image{};
    EncodeDataHeader(h, image);
    EXPECT_EQ(image[71], 100);
    EXPECT_EQ(image[172], 0); // Encrypted untouched by the text

    // A damaged length byte reads only the description's own bytes.
    image[71] = 255;
    // Set to check that the decoder still finds this byte in its place after a length that claims
    // 255 characters; the text must stop at byte 171.
    image[172] = 1;
    TDataHeader back;
    DecodeDataHeader(image, back);
    EXPECT_EQ(back.Description, std::string(100, 'x'));
    EXPECT_TRUE(back.Encrypted);
}

TEST(IndexHeaderFormat, EveryFieldAtItsOffset) {
    TIndexHeader h;
    h.UpdateStamp = -1;
    h.VersionNum = 6;
    h.FileSignature = DigestOf(0x40);
    h.NextFreePage = 12;
    h.NextEndingPage = 13;
    h.IndexCount = 30;
    std::vector<testing::TImagePiece> pieces = {
        {0, LE<int32_t>(-1)},  {8, {6}},   {9, Seq(0x40, 16)}, {25, LE<int32_t>(12)},
        {29, LE<int32_t>(13)}, {33, {30}}, {290, {1}}};
    // Each slot gets its own pair of values, so swapped arrays or a wrong stride would show. Slot
    // 1 puts 101 at byte 38 and 2000 at byte 166. The offsets leave each array 32 slots of four
    // bytes: 34 + 128 = 162, and 162 + 128 = 290, where the dirty flag follows.
    for (int i = 0; i < IndexSlotCount; ++i) {
        h.RootPages[i] = 100 + i;
        h.DataRootPages[i] = 1000 * (i + 1);
        pieces.push_back({size_t(34 + 4 * i), LE<int32_t>(100 + i)});
        pieces.push_back({size_t(162 + 4 * i), LE<int32_t>(1000 * (i + 1))});
    }
    h.IsDirty = true;
    std::array<uint8_t, IndexHeaderSize> image;
    image.fill(0xCC);
    EncodeIndexHeader(h, image);
    EXPECT_TRUE(ImageIs(image, pieces));
    TIndexHeader back;
    DecodeIndexHeader(image, back);
    EXPECT_EQ(back, h);
}

TEST(BlobHeaderFormat, HeaderAndBlockHeaderAtTheirOffsets) {
    TBlobHeader h;
    h.UpdateStamp = 77;
    h.VersionNum = 6;
    h.FileSignature = DigestOf(0x60);
    h.NextFreeBlock = 3;
    h.NextEndingBlock = 8;
    h.IsDirty = true;
    std::array<uint8_t, BlobHeaderSize> image;
    image.fill(0xCC);
    EncodeBlobHeader(h, image);
    EXPECT_TRUE(ImageIs(image, {{0, LE<int32_t>(77)},
                                {8, {6}},
                                {9, Seq(0x60, 16)},
                                {25, LE<int32_t>(3)},
                                {29, LE<int32_t>(8)},
                                {33, {1}}}));
    TBlobHeader back;
    DecodeBlobHeader(image, back);
    EXPECT_EQ(back, h);

    // The two-byte Length at 8 leaves Signature at 10 and TotalLength at 14, neither on a
    // four-byte boundary, so the image cannot be a plain copy of an aligned struct. The negative
    // NextNumber checks that the sign is kept.
    const TBlockHeader b{
        .PrevNumber = 4, .NextNumber = -5, .Length = 494, .Signature = 99, .TotalLength = 1000};
    std::array<uint8_t, BlockHeaderSize> block{};
    EncodeBlockHeader(b, block);
    EXPECT_TRUE(ImageIs(block, {{0, LE<int32_t>(4)},
                                {4, LE<int32_t>(-5)},
                                {8, LE<uint16_t>(494)},
                                {10, LE<int32_t>(99)},
                                {14, LE<int32_t>(1000)}}));
    TBlockHeader blockBack;
    DecodeBlockHeader(block, blockBack);
    EXPECT_EQ(blockBack, b);
}

TEST(RecordHeaderFormat, StatusNumberIDAndHash) {
    const TRecordHeader r{
        .Status = rsDeleted, .NextFreeNumber = 17, .ID = 0x11223344, .Hash = DigestOf(0x80)};
    std::array<uint8_t, RecordHeaderSize> image{};
    EncodeRecordHeader(r, image);
    // The one-byte status pushes the numbers to odd offsets, 1 and 5, and the hash to 9. The
    // pseudo fields tested further down point at the same offsets 5 and 9, so the two must change
    // together.
    EXPECT_TRUE(
        ImageIs(image, {{0, {1}}, {1, LE<int32_t>(17)}, {5, LE<int32_t>(0x11223344)}, {9, Seq(0x80, 16)}}));
    TRecordHeader back;
    DecodeRecordHeader(image, back);
    EXPECT_EQ(back, r);
}

// Fills members that a data file keeps as well as some that it does not, so the same sample serves
// both encodings. Length and DataSize exceed 255 and therefore need both of their bytes.
TFieldDefinition SampleField() {
    TFieldDefinition f;
    f.FieldNum = 3;
    f.FieldName = "Placa";
    f.Description = "License plate";
    f.DataType = dtString;
    f.SubType = fsFixedChar;
    f.Length = 300;
    f.Decimals = 2;
    f.DataSize = 301;
    f.DataDecimals = 2;
    f.Offset = 0x1234;
    f.Required = true;
    f.CharCase = 1;
    f.Minimum = "A";
    f.Maximum = "Z";
    f.Default = "AAA0000";
    f.Compression = 6;
    f.ExpressionField = true;
    f.Hidden = true;
    f.FieldOrigin = "Veiculos";
    f.OriginFieldNum = 9;
    f.FieldPos = 4;
    f.FieldDatabaseOrigin = "Frota";
    return f;
}

TEST(FieldDefinitionFormat, StoredMembersAtTheirOffsetsAndTheRestZero) {
    const TFieldDefinition f = SampleField();
    std::array<uint8_t, FieldDefinitionSize> image;
    image.fill(0xCC);
    EncodeFieldDefinition(f, image, TDefinitionMembers::Stored);
    // Texts take a length byte plus their full room, however short they are: the name has 60
    // characters, so 2 + 61 = 63, and the description 100, so 63 + 101 = 164. Minimum, Maximum and
    // Default are 101 bytes apart for the same reason. ExpressionField belongs at 480, which is
    // not listed because this mode does not store it.
    EXPECT_TRUE(ImageIs(image, {{0, LE<uint16_t>(3)},
                                {2, SS("Placa")},
                                {63, SS("License plate")},
                                {164, {dtString, fsFixedChar}},
                                {166, LE<uint16_t>(300)},
                                {168, {2}},
                                {169, LE<uint16_t>(301)},
                                {171, {2}},
                                {172, LE<uint16_t>(0x1234)},
                                {174, {1, 1}},
                                {176, SS("A")},
                                {277, SS("Z")},
                                {378, SS("AAA0000")},
                                {479, {6}},
                                {485, {1}}}));

    TFieldDefinition back;
    DecodeFieldDefinition(image, back, TDefinitionMembers::Stored);
    // The members a data file does not keep read as zero; the rest as written.
    TFieldDefinition expected = f;
    expected.ExpressionField = false;
    expected.FieldOrigin.clear();
    expected.OriginFieldNum = 0;
    expected.FieldPos = 0;
    expected.FieldDatabaseOrigin.clear();
    std::array<uint8_t, FieldDefinitionSize> again{};
    // Encoded with All on both sides, because Stored would leave out the very members that must
    // have come back empty and so hide a wrong one.
    EncodeFieldDefinition(back, again, TDefinitionMembers::All);
    std::array<uint8_t, FieldDefinitionSize> wanted{};
    EncodeFieldDefinition(expected, wanted, TDefinitionMembers::All);
    EXPECT_EQ(again, wanted);
}

TEST(FieldDefinitionFormat, AllMembersForWholeDefinitions) {
    const TFieldDefinition f = SampleField();
    std::array<uint8_t, FieldDefinitionSize> image{};
    EncodeFieldDefinition(f, image, TDefinitionMembers::All);
    EXPECT_EQ(image[480], 1);
    // These four bytes stay zero even when all members are written.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 481, image.begin() + 485), std::vector<uint8_t>(4, 0));
    // The length byte of "Veiculos". Its 101 bytes end before 587, where the low byte of
    // OriginFieldNum follows; 591 holds the length of "Frota".
    EXPECT_EQ(image[486], 8);
    EXPECT_EQ(image[587], 9);
    EXPECT_EQ(image[589], 4);
    EXPECT_EQ(image[591], 5);
    TFieldDefinition back;
    DecodeFieldDefinition(image, back, TDefinitionMembers::All);
    EXPECT_TRUE(back.ExpressionField);
    EXPECT_EQ(back.FieldOrigin, "Veiculos");
    EXPECT_EQ(back.OriginFieldNum, 9);
    EXPECT_EQ(back.FieldPos, 4);
    EXPECT_EQ(back.FieldDatabaseOrigin, "Frota");
}

TEST(FieldDefinitionFormat, OverLongStoredNameIsReadWithinTheRecord) {
    std::array<uint8_t, FieldDefinitionSize> image{};
    // The text then covers bytes 3 to 72 and runs into the description, which starts at 63. The
    // decoder still takes all 70 characters, unlike the data header's description, which is held
    // to its room.
    image[2] = 70; // longer than the 60 characters a name may have
    for (int i = 0; i < 70; ++i)
        image[3 + i] = 'n';
    TFieldDefinition back;
    DecodeFieldDefinition(image, back, TDefinitionMembers::Stored);
    EXPECT_EQ(back.FieldName.size(), 70u);

    TFieldDefinition f;
    f.FieldName = std::string(70, 'n');
    // Writing is stricter than reading: the name is cut to 60. The image still holds an 'n' at
    // byte 63 from the loop above, so the zero found there proves that the empty description was
    // written.
    EncodeFieldDefinition(f, image, TDefinitionMembers::Stored);
    EXPECT_EQ(image[2], 60);
    EXPECT_EQ(image[63], 0);
}

// Both describe bytes of the record header as if they were fields: the ID's four bytes at 5 and
// the hash's 16 at 9. Their numbers are the two highest that 16 bits can hold.
TEST(FieldDefinitionFormat, PseudoFieldsNameTheRecordHeader) {
    const TFieldDefinition id = MakeRecordIDField();
    EXPECT_EQ(id.FieldNum, 65535);
    EXPECT_EQ(id.FieldName, "RecordID");
    EXPECT_EQ(id.DataType, dtInteger);
    EXPECT_EQ(id.DataSize, 4);
    EXPECT_EQ(id.Offset, 5);
    const TFieldDefinition hash = MakeRecordHashField();
    EXPECT_EQ(hash.FieldNum, 65534);
    EXPECT_EQ(hash.FieldName, "RecordHash");
    EXPECT_EQ(hash.DataType, dtBytes);
    EXPECT_EQ(hash.SubType, 100);
    EXPECT_EQ(hash.Length, 16);
    EXPECT_EQ(hash.DataSize, 16);
    EXPECT_EQ(hash.Offset, 9);
}

TEST(IndexDefinitionFormat, EveryFieldAtItsOffset) {
    TIndexDefinition d;
    d.IndexName = "ByPlate";
    d.KeySize = 0x0102;
    d.KeyForeign = true;
    d.KeyForeignRule = 2;
    d.KeyForeignTable = "Other";
    d.KeyDescending = true;
    d.KeyCaseInsensitive = true;
    d.KeyUnique = true;
    d.KeyCompressionType = icFull;
    // Uses every slot the layout has room for, and is too large for a signed byte.
    d.KeyFieldCount = 128;
    // Both names have room for 60 characters: 0 + 61 = 61 for KeySize, and 65 + 61 = 126 for the
    // flags. After the count at 130 come 128 one-byte flags from 131 and 128 two-byte field
    // numbers from 259, which end at 515.
    std::vector<testing::TImagePiece> pieces = {
        {0, SS("ByPlate")}, {61, LE<uint16_t>(0x0102)}, {63, {1, 2}},
        {65, SS("Other")},  {126, {1, 1, 1, 3, 128}},   {515, {1, 1, 1}}};
    // Flags are set in odd slots only, so an array shifted by one would show. Slot 1 has its flag
    // at 132 and its field number 0xFF01 at 261, stored as 01 FF.
    for (int i = 0; i < MaxKeyFields; ++i) {
        d.KeyDescendingFields[i] = i % 2 == 1;
        d.KeyFields[i] = static_cast<uint16_t>(0xFF00 + i);
        if (i % 2 == 1) pieces.push_back({size_t(131 + i), {1}});
        pieces.push_back({size_t(259 + 2 * i), LE<uint16_t>(static_cast<uint16_t>(0xFF00 + i))});
    }
    d.NoKeyStatistics = true;
    d.IndexChanged = true;
    d.RemoveIndex = true;
    std::array<uint8_t, IndexDefinitionSize> image;
    image.fill(0xCC);
    EncodeIndexDefinition(d, image);
    EXPECT_TRUE(ImageIs(image, pieces));
    TIndexDefinition back;
    DecodeIndexDefinition(image, back);
    EXPECT_EQ(back, d);
}

TEST(IndexDefinitionFormat, DefaultSlots) {
    const TIndexDefinition primary = MakeAutoPrimaryIndex();
    std::array<uint8_t, IndexDefinitionSize> image{};
    EncodeIndexDefinition(primary, image);
    // The single key field, counted at 130, is number 65535 at 259: the RecordID pseudo field. The
    // name is empty, so nothing is listed at 0.
    EXPECT_TRUE(ImageIs(image, {{61, LE<uint16_t>(5)}, {128, {1}}, {130, {1}}, {259, {0xFF, 0xFF}}}));

    const TIndexDefinition text = MakeDefaultTextIndex();
    // Goes over the image of the primary index without clearing it, so the encoder has to
    // overwrite what that one left. The 3 expected at 129 is the byte that icFull gave in the test
    // above.
    EncodeIndexDefinition(text, image);
    EXPECT_TRUE(ImageIs(image, {{0, SS("Sys Text")}, {61, LE<uint16_t>(68)}, {129, {3}}, {515, {1}}}));
}

} // namespace
} // namespace velqor
