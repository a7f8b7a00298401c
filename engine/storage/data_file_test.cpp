/*
 * Exercises TDataFile against real files on disk: the exact bytes it writes, what it refuses on
 * opening, header repair, counters, cached records and byte locks. Apart from the test of
 * definition limits, each test calls CreateTable for a closed, empty two-field table, then works
 * on it through a new TDataFile. Damage is made by reading the closed file with FileBytes,
 * altering bytes and putting them back with PutFileBytes. Records go through GetBuffer, PutBuffer,
 * FlushBuffers and then WriteHeader, since slots and counters are written separately. RaisedCode
 * gives the error code a call raised, or 0 when it raised none.
 */
#include "engine/storage/data_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/data_header_check.h"
#include "engine/storage/field_definition_format.h"
#include "engine/storage/field_helpers.h"
#include "engine/storage/record_header.h"
#include "engine/storage/table_record.h"
#include "engine/storage/test_byte_image.h"
#include "engine/storage/test_journal_commit.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/storage/test_table_files.h"
#include "engine/support/calendar.h"
#include "engine/support/field_types.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::Field;
using testing::FileBytes;
using testing::ImageIs;
using testing::LE;
using testing::PutFileBytes;
using testing::RaisedCode;
using testing::SS;

// "Placa" VARCHAR(10) at 25 and "Km" INTEGER at 37: slots of 48 bytes.
std::vector<TFieldDefinition> TwoFields() {
    // A field takes one byte ahead of its value. Placa's value is 11 bytes, so it ends at 25 + 1 +
    // 11 = 37, where Km starts; Km ends at 37 + 1 + 4 = 42, and the slot rounds up to the next
    // multiple of 8, 48.
    return {Field(1, "Placa", dtString, 10, 25), Field(2, "Km", dtInteger, 0, 37)};
}

// Tests reuse one file name, so several TDataFile objects can be opened on the same table, one
// after another or side by side.
class DataFileTest : public testing::TableFileTest {
  protected:
    // Returns a file that is named but neither created nor opened. It is handed the table's
    // address as its owner, so the table must be declared before the file and outlive it.
    std::unique_ptr<TDataFile> NewFile(testing::TFakeTable& table, const std::string& name = "T07_ABAS.dat") {
        auto file = std::make_unique<TDataFile>(&table, instance.Handle());
        file->SetFileName(folder / name);
        return file;
    }

    // Creates the table's data file with two fields and closes it.
    void CreateTable(testing::TFakeTable& table, const std::string& description = "Abastecimentos") {
        // UpdateHeader and SetFieldDefinitions change the header in memory, the second setting its
        // field counts and record length, so both must come before WriteHeader. Written earlier,
        // the header would not describe the definitions that follow it.
        auto file = NewFile(table);
        file->CreateFile();
        TMD5Digest digest;
        // A plain table passes the digest as constructed; an encrypted one stores the digest that
        // an open with another password is refused against.
        if (table.Encrypted) digest = table.StoredDigest();
        file->UpdateHeader(1046, 2, 3, table.Encrypted, digest, description, 4096, 512, 0);
        file->SetFieldDefinitions(TwoFields());
        file->WriteHeader(true);
        file->WriteFieldDefinitions();
        file->CloseFile();
    }

    // Must name the same file as NewFile's default, or the byte edits would miss the table under
    // test.
    std::string Path() const { return folder / "T07_ABAS.dat"; }
};

// Pins the file format: a moved offset or changed width fails here even if reading and writing
// still agree with each other.
TEST_F(DataFileTest, NewFileIsHeaderAndDefinitionsByteForByte) {
    testing::TFakeTable table;
    CreateTable(table);
    std::vector<uint8_t> bytes = FileBytes(Path());
    // 2048 bytes: a new table has no slots. The assertion stops the test before the spans below
    // could reach past a shorter image.
    ASSERT_EQ(bytes.size(), 512u + 2 * 768);
    // The stamp and the time of the write are masked.
    std::fill(bytes.begin(), bytes.begin() + 4, 0);
    // The time is an 8-byte double at 63 to 70, right before the description at 71.
    std::fill(bytes.begin() + 63, bytes.begin() + 71, 0);
    const auto signature = GetDataEngine().SignatureDigest().Bytes();
    EXPECT_TRUE(
        ImageIs(std::span(bytes).first(512), {{8, {6}},
                                              {9, std::vector<uint8_t>(signature.begin(), signature.end())},
                                              {29, LE<int32_t>(1)},
                                              {45, LE<uint16_t>(48)},
                                              {47, LE<uint16_t>(2)},
                                              {51, LE<int32_t>(512)},
                                              {59, LE<int32_t>(4096)},
                                              {71, SS("Abastecimentos")},
                                              {189, LE<int32_t>(1046)},
                                              {193, LE<uint16_t>(2)},
                                              {195, LE<uint16_t>(3)},
                                              // written with the dirty flag it has: set, for a new header
                                              {197, {1}}}));
    // The stored data size is 11 for a VARCHAR of length 10, and the offset is the position of the
    // field's leading byte, not of its value.
    EXPECT_TRUE(ImageIs(std::span(bytes).subspan(512, 768), {{0, LE<uint16_t>(1)},
                                                             {2, SS("Placa")},
                                                             {164, {dtString}},
                                                             {166, LE<uint16_t>(10)},
                                                             {169, LE<uint16_t>(11)},
                                                             {172, LE<uint16_t>(25)}}));
    // The second definition starts at 512 + 768 = 1280. Km has no declared length, so only its
    // data size of 4 is listed.
    EXPECT_TRUE(ImageIs(std::span(bytes).subspan(512 + 768, 768), {{0, LE<uint16_t>(2)},
                                                                   {2, SS("Km")},
                                                                   {164, {dtInteger}},
                                                                   {169, LE<uint16_t>(4)},
                                                                   {172, LE<uint16_t>(37)}}));

    // A second object has to take these values from the disk. With NextEndingRecord at 1 no slot
    // is in use, and with an empty free chain the first new record takes slot 1.
    auto file = NewFile(table);
    file->OpenFile();
    EXPECT_EQ(file->GetHeader().UpdateStamp, 1);
    EXPECT_EQ(file->IOBlocksUsed(), 0);
    EXPECT_EQ(file->GetNextFreeRecordNumber(), 1);
    EXPECT_EQ(file->HeaderSize(), 512 + 2 * 768);
    EXPECT_EQ(file->FieldDefinitions()[1].FieldName, "Km");
    EXPECT_EQ(file->Description(), "Abastecimentos");
    EXPECT_NEAR(file->LastUpdated(), Now(), 1.0);
}

// Each case spoils one spot of an otherwise good table and expects the particular code for it, so
// callers can tell an old version or foreign signature from a corrupt header.
TEST_F(DataFileTest, OpenRefusesWhatItCannotUseInOrder) {
    struct TCase {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
        uint16_t code;
    };
    const auto other = TMD5Digest{1, 2, 3, 4}.Bytes();
    // The limits come from the two-field layout: 24 is one byte less than the 25-byte record
    // header, 40 cuts into Km, which ends at 42, and an offset of 3 puts Placa inside the record
    // header. A field count of 3 is plausible in itself, but the file ends after two definitions,
    // so it fails as a read error rather than a corrupt header.
    const std::vector<TCase> cases = {
        {"older version", 8, {5}, VELQOR_OLDVERSION},
        {"newer version", 8, {7}, VELQOR_BADSIGNATURE},
        {"foreign signature", 9, std::vector<uint8_t>(other.begin(), other.end()), VELQOR_BADSIGNATURE},
        {"more than 1024 fields", 47, LE<uint16_t>(1025), VELQOR_HEADERCORRUPT},
        {"slots shorter than a record header", 45, LE<uint16_t>(24), VELQOR_HEADERCORRUPT},
        {"a field past the end of the record", 45, LE<uint16_t>(40), VELQOR_HEADERCORRUPT},
        {"a field before the record header's end", 512 + 172, LE<uint16_t>(3), VELQOR_HEADERCORRUPT},
        {"definitions cut short", 47, LE<uint16_t>(3), VELQOR_READERR},
    };
    testing::TFakeTable table;
    CreateTable(table);
    // Every case starts from this copy, so the damage of one case does not carry over into the
    // next.
    const std::vector<uint8_t> sound = FileBytes(Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged = sound;
        std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + c.offset);
        PutFileBytes(Path(), damaged);
        auto file = NewFile(table);
        EXPECT_EQ(RaisedCode([&] { file->OpenFile(); }), c.code);
    }
}

// The signature's digest goes into the header when the table is created, so the order matters:
// create under the default, then change the engine's signature. Opening must accept the default as
// well as the current one.
TEST_F(DataFileTest, DefaultSignatureStaysReadableAfterTheSignatureChanges) {
    testing::TFakeTable table;
    GetDataEngine().SetSignature(TDataEngine::DefaultSignature);
    CreateTable(table);
    GetDataEngine().SetSignature("Another signature");
    auto file = NewFile(table);
    EXPECT_EQ(RaisedCode([&] { file->OpenFile(); }), 0);
}

TEST_F(DataFileTest, DamagedLayoutOpensOnlyForRepair) {
    testing::TFakeTable table;
    CreateTable(table);
    std::vector<uint8_t> bytes = FileBytes(Path());
    // Only the low byte of the 16-bit offset is changed; the high byte is already 0 for 37.
    bytes[512 + 768 + 172] = 45; // "Km" at 45: its value would end at 50, past the 48-byte slot
    PutFileBytes(Path(), bytes);
    auto file = NewFile(table);
    EXPECT_EQ(RaisedCode([&] { file->OpenFile(); }), VELQOR_HEADERCORRUPT);
    // The refused open is closed before the same object is opened again.
    file->CloseFile();
    // While its owner is repairing, the file opens despite the bad layout and reports it through
    // FieldLayoutFits, so code running in a repair must check that before using field offsets.
    table.IsRepairing = true;
    file->OpenFile();
    EXPECT_FALSE(file->FieldLayoutFits());
    // False means something was wrong, even when it has been fixed; a true result is kept for a
    // header with nothing to report. The fix is made to the definitions in memory and reaches the
    // file with WriteFieldDefinitions.
    EXPECT_FALSE(file->RepairHeader(nullptr, false));
    EXPECT_TRUE(file->FieldLayoutFits());
    EXPECT_EQ(table.Log,
              std::vector<std::string>{"Invalid field offset for field Km in table header, error fixed"});
}

TEST_F(DataFileTest, FieldSizeThatContradictsItsTypeIsNeverHandedOut) {
    testing::TFakeTable table;
    CreateTable(table);
    std::vector<uint8_t> bytes = FileBytes(Path());
    // Names are stored with their length first, so a zero at byte 2 makes the name blank while its
    // letters stay from byte 3 on.
    bytes[512 + 2] = 0;              // "Placa" loses its name: a check stops at the first field
    bytes[512 + 768 + 164] = dtTime; // "Km" becomes a TIME field
    bytes[512 + 768 + 169] = 0;      // of stored size 0
    PutFileBytes(Path(), bytes);

    auto file = NewFile(table);
    // Both calls are in one lambda, so the refusal may come from either; what matters is the state
    // left behind, examined next.
    EXPECT_EQ(RaisedCode([&] {
                  file->OpenFile();
                  file->CheckHeader();
              }),
              VELQOR_HEADERCORRUPT);
    // Nothing the refusal leaves behind may give a key smaller than its value.
    for (const auto& f : file->FieldDefinitions()) {
        // The value buffer is sized by the type and the key buffer by the definition. A TIME field
        // left with size 0 would get a key buffer too small for the 4 bytes its value needs, and
        // the conversion would write past it. If no definitions remain, the loop has nothing to
        // check and passes.
        std::vector<uint8_t> value(GetDataTypeSize(f.DataType, f.SubType), 0);
        std::vector<uint8_t> key(GetFieldKeySize(f) + 1);
        FieldValueToKey(f, value.data(), key.data(), 0, false);
    }
    file->CloseFile();

    // Opened for repair, a verify reports the size and a repair mends it.
    table.IsRepairing = true;
    // The verify must list both faults, going on past the blank name of the first field to the
    // wrong size of the second.
    file->OpenFile();
    EXPECT_FALSE(file->FieldLayoutFits());
    EXPECT_FALSE(file->RepairHeader(nullptr, true));
    EXPECT_EQ(table.Log, (std::vector<std::string>{"Invalid field name (blank) for field # 1 in table header",
                                                   "Invalid field data size for field Km in table header"}));
    EXPECT_FALSE(file->RepairHeader(nullptr, false));
    EXPECT_TRUE(file->FieldLayoutFits());
    // The mended definitions have to be on disk before the file is closed, as the normal open that
    // follows, with repairing off, reads them again.
    file->WriteFieldDefinitions();
    file->WriteHeader(false);
    file->CloseFile();
    table.IsRepairing = false;
    file->OpenFile();
    EXPECT_EQ(RaisedCode([&] { file->CheckHeader(); }), 0);
    EXPECT_EQ(file->FieldDefinitions()[1].DataSize, 4);
}

TEST_F(DataFileTest, DamagedSlotCountIsRefusedWithoutOverflow) {
    testing::TFakeTable table;
    CreateTable(table);
    std::vector<uint8_t> bytes = FileBytes(Path());
    // Offset 29 holds the number after the last slot, 1 in an empty table. Taking 1 from INT32_MIN
    // to count the slots would overflow a 32-bit integer.
    const auto count = LE<int32_t>(INT32_MIN);
    std::copy(count.begin(), count.end(), bytes.begin() + 29);
    PutFileBytes(Path(), bytes);
    auto file = NewFile(table);
    // Opening does not refuse this count; CheckHeader does, and so does the cache when a buffer is
    // asked for.
    file->OpenFile();
    EXPECT_EQ(RaisedCode([&] { file->CheckHeader(); }), VELQOR_HEADERCORRUPT);
    TBuffer* buffer = nullptr;
    // With an empty free chain the next free number is the damaged end itself, so the request is
    // refused as corruption. Slot 1, below, is a valid number but has no bytes in the file, which
    // gives a read error instead.
    EXPECT_EQ(
        RaisedCode([&] { file->GetBuffer(nullptr, 0, file->GetNextFreeRecordNumber(), false, 0, buffer); }),
        VELQOR_FILECORRUPT);
    EXPECT_EQ(RaisedCode([&] { file->GetBuffer(nullptr, 0, 1, false, 0, buffer); }), VELQOR_READERR);
}

TEST_F(DataFileTest, EncryptedHeaderStaysReadableButDefinitionsAndRecordsDoNot) {
    testing::TFakeTable table;
    table.UsePassword("segredo");
    CreateTable(table, "Cifrada");
    std::vector<uint8_t> bytes = FileBytes(Path());
    TDataHeader header;
    // Decoded straight from the raw bytes without a password: the header stays plain so that the
    // encryption flag and digest can be read before anything is deciphered.
    DecodeDataHeader(std::span<const uint8_t, DataHeaderSize>(bytes.data(), DataHeaderSize), header);
    EXPECT_EQ(header.Description, "Cifrada");
    EXPECT_TRUE(header.Encrypted);
    EXPECT_EQ(header.FieldCount, 2);
    EXPECT_EQ(header.Digest, table.StoredDigest());
    // The name's text would stand at bytes 3 to 7 of the first definition, after its length byte.
    EXPECT_NE(std::string(bytes.begin() + 512 + 3, bytes.begin() + 512 + 8), "Placa");

    testing::TFakeTable stranger;
    stranger.UsePassword("outra");
    auto refused = NewFile(stranger);
    EXPECT_EQ(RaisedCode([&] { refused->OpenFile(); }), VELQOR_NOTSUFFTABLERIGHTS);

    auto file = NewFile(table);
    file->OpenFile();
    EXPECT_EQ(file->FieldDefinitions()[0].FieldName, "Placa");
    TBuffer* buffer = nullptr;
    // Asking for slot 1 of an empty table appends it, so the call gives a buffer to fill rather
    // than a failure.
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, buffer));
    auto* record = static_cast<TRecord*>(buffer);
    record->SetID(77);
    // Placa starts at 25 with its leading byte, so its text starts at 26.
    std::memcpy(record->Buffer() + 26, "ABC1234", 7);
    file->PutBuffer(record);
    // The flush writes the slot and WriteHeader the raised end number; without the second, the
    // reopened table would still count no slots.
    file->FlushBuffers();
    file->WriteHeader(false);
    file->CloseFile();

    bytes = FileBytes(Path());
    ASSERT_EQ(bytes.size(), 512u + 2 * 768 + 48);
    const std::string slot(bytes.begin() + 512 + 2 * 768, bytes.end());
    EXPECT_EQ(slot.find("ABC1234"), std::string::npos);

    file->OpenFile();
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, buffer));
    EXPECT_EQ(static_cast<TRecord*>(buffer)->ID(), 77);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->Buffer() + 26), 7), "ABC1234");
    file->PutBuffer(buffer);
}

TEST_F(DataFileTest, FieldDefinitionLimits) {
    testing::TFakeTable table;
    auto file = NewFile(table);
    file->CreateFile();

    std::vector<TFieldDefinition> blobs;
    uint16_t offset = 25;
    // A blob field takes 9 bytes, its leading byte and 8 more. The loop makes one field more than
    // the limit of 256, so the same list serves for both the accepted and the refused call.
    for (uint16_t i = 1; i <= 257; ++i) {
        blobs.push_back(Field(i, "B" + std::to_string(i), dtBlob, 0, offset));
        offset = uint16_t(offset + 9);
    }
    EXPECT_EQ(RaisedCode([&] { file->SetFieldDefinitions({blobs.begin(), blobs.begin() + 256}); }), 0);
    EXPECT_EQ(file->BlobFieldCount(), 256);
    EXPECT_EQ(RaisedCode([&] { file->SetFieldDefinitions(blobs); }), VELQOR_BLOBLIMIT);

    // 25 + 127 x 513 + the last field: 65528 fits, 65529 rounds to 65536.
    auto sized = [](uint16_t lastBytes) {
        // The offsets are all passed as 0, yet the record length comes out right below:
        // SetFieldDefinitions works it out from the field sizes.
        std::vector<TFieldDefinition> f;
        for (uint16_t i = 1; i <= 127; ++i)
            f.push_back(Field(i, "S" + std::to_string(i), dtBytes, 512, 0));
        f.push_back(Field(128, "Last", dtBytes, lastBytes, 0));
        return f;
    };
    // 127 x 513 = 65151, and with the 25-byte record header 65176, so the last field has 351 bytes
    // plus its leading one: exactly 65528. One byte more rounds up to 65536, which the header's
    // 16-bit record length cannot hold.
    EXPECT_EQ(RaisedCode([&] { file->SetFieldDefinitions(sized(65528 - 25 - 127 * 513 - 1)); }), 0);
    EXPECT_EQ(file->GetHeader().RecordLength, 65528);
    EXPECT_EQ(RaisedCode([&] { file->SetFieldDefinitions(sized(65529 - 25 - 127 * 513 - 1)); }),
              VELQOR_RECTOOBIG);
}

TEST_F(DataFileTest, CountersFieldLookupsAndClearHeader) {
    testing::TFakeTable table;
    CreateTable(table);
    auto file = NewFile(table);
    file->OpenFile();

    // Both counters go from the largest 32-bit value back to 1, so an ID or signature they hand
    // out is never 0 or negative.
    file->SetLastRecordID(2147483646);
    EXPECT_EQ(file->GetNextRecordID(), 2147483647);
    EXPECT_EQ(file->GetNextRecordID(), 1);
    file->SetLastBlobSignature(2147483647);
    EXPECT_EQ(file->GetNextBlobSignature(), 1);

    // Names match without regard to case, and the pseudo-fields answer with their special numbers.
    // An unknown name gives 0, which no field has since numbering starts at 1.
    EXPECT_EQ(file->GetFieldNumber("recordID"), 65535);
    EXPECT_EQ(file->GetFieldNumber("RECORDHASH"), 65534);
    EXPECT_EQ(file->GetFieldNumber("km"), 2);
    EXPECT_EQ(file->GetFieldNumber("Litros"), 0);
    ASSERT_NE(file->GetFieldDefinitionByName("KM"), nullptr);
    EXPECT_EQ(file->GetFieldDefinitionByName("KM")->FieldPos, 2);
    // The record ID lies inside the 25-byte record header, ahead of the first real field.
    EXPECT_EQ(file->GetFieldDefinitionByPos(65535)->Offset, 5);
    EXPECT_EQ(file->GetFieldDefinitionByPos(3), nullptr);
    EXPECT_EQ(file->GetFieldDefinitionByNumber(1)->FieldName, "Placa");

    // A free-chain head outside the slots is never handed out.
    file->SetNextFreeRecordNumber(5);
    EXPECT_EQ(RaisedCode([&] { file->GetNextFreeRecordNumber(); }), VELQOR_HEADERCORRUPT);
    // 0 marks the free chain as empty; without this reset the next call for a free number would
    // raise again.
    file->SetNextFreeRecordNumber(0);

    TBuffer* buffer = nullptr;
    for (int32_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, buffer));
        static_cast<TRecord*>(buffer)->SetID(n);
        file->PutBuffer(buffer);
        // The caller keeps the record count: appending a slot moves the end number, not this
        // counter.
        file->IncRecordCount();
    }
    EXPECT_EQ(file->GetNextFreeRecordNumber(), 4);
    file->FlushBuffers();
    file->WriteHeader(false);
    EXPECT_EQ(file->GetSize(), 512 + 2 * 768 + 3 * 48);

    // Clearing cuts the file back to the header and definitions and resets the counters, while
    // what describes the table, such as its description, page size and record length, is kept. The
    // blob signature restarts at 1, not 0.
    file->ClearHeader();
    EXPECT_EQ(file->GetSize(), 512 + 2 * 768);
    const TDataHeader& h = file->GetHeader();
    EXPECT_EQ(h.RecordCount, 0);
    EXPECT_EQ(h.NextEndingRecord, 1);
    EXPECT_EQ(h.LastRecordID, 0);
    EXPECT_EQ(h.LastBlobSignature, 1);
    EXPECT_EQ(h.Description, "Abastecimentos");
    EXPECT_EQ(h.IndexPageSize, 4096);
    EXPECT_EQ(h.RecordLength, 48);
}

TEST_F(DataFileTest, RecordHeaderInTheSlot) {
    testing::TFakeTable table;
    CreateTable(table);
    auto file = NewFile(table);
    file->OpenFile();
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file->GetBuffer(nullptr, 0, 1, false, 0, buffer));
    auto* record = static_cast<TRecord*>(buffer);
    EXPECT_TRUE(record->IsDirty()); // appended: the flush writes it in any case
    // The flag is cleared first so that the next check can show that setting the original number
    // does not mark the record as changed.
    record->SetIsDirty(false);
    record->SetOriginalNumber(1);
    EXPECT_FALSE(record->IsDirty());
    EXPECT_EQ(record->NextFreeNumber(), 0); // only a deleted slot has one
    // The status is set before the chain number, because NextFreeNumber gives 0 for a slot that is
    // not deleted.
    record->SetStatus(rsDeleted);
    record->SetNextFreeNumber(9);
    // Four different bytes, so a shifted or shortened ID cannot pass for the right one.
    record->SetID(0x01020304);
    record->SetHash(TMD5Digest{5, 6, 7, 8});
    EXPECT_EQ(record->NextFreeNumber(), 9);
    file->PutBuffer(record);
    file->FlushBuffers();
    file->WriteHeader(false);
    const std::vector<uint8_t> bytes = FileBytes(Path());
    TRecordHeader header;
    // Slot 1 starts right after the definitions, at 512 + 1536 = 2048.
    DecodeRecordHeader(
        std::span<const uint8_t, RecordHeaderSize>(bytes.data() + 512 + 2 * 768, RecordHeaderSize), header);
    EXPECT_EQ(header, (TRecordHeader{rsDeleted, 9, 0x01020304, TMD5Digest{5, 6, 7, 8}}));
}

// A commit takes the slots' bytes where they lie (or their enciphered
// copies): the file then holds, byte for byte, what a flush straight to it
// writes after its header.
TEST_F(DataFileTest, AFlushThroughTheJournalWritesWhatADirectFlushWrites) {
    for (const bool encrypted : {false, true}) {
        // Indexed by the journalled flag: 0 holds the direct flush, 1 the one through the journal.
        std::vector<uint8_t> written[2];
        for (const bool journalled : {false, true}) {
            // Each run creates its table anew, so records of the run before cannot hide a missing
            // write.
            std::filesystem::remove(Path());
            testing::TFakeTable table;
            if (encrypted) table.UsePassword("segredo");
            CreateTable(table);
            auto file = NewFile(table);
            file->OpenFile();
            for (int32_t n = 1; n <= 5; ++n) {
                TBuffer* buffer = nullptr;
                ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, buffer));
                auto* record = static_cast<TRecord*>(buffer);
                record->SetID(100 + n);
                std::memcpy(record->Buffer() + 26, "ABC1234", 7);
                // Makes the texts differ, from "BBC1234" in slot 1 to "FBC1234" in slot 5, so a
                // slot written to the wrong place shows up.
                record->Buffer()[26] = static_cast<uint8_t>('A' + n);
                file->PutBuffer(record);
            }
            if (journalled)
                testing_files::FlushThroughJournal(*file, folder.Path());
            else
                file->FlushBuffers();
            EXPECT_EQ(file->WaitingCount(), 0);
            file->WriteHeader(false);
            file->CloseFile();
            written[journalled] = FileBytes(Path());
        }
        // 2048 + 5 x 48 = 2288 bytes. Checking the size first also makes sure there is a full
        // header to erase.
        ASSERT_EQ(written[0].size(), 512u + 2 * 768 + 5 * 48) << "encrypted " << encrypted;
        // The header differs in its time of writing alone.
        written[0].erase(written[0].begin(), written[0].begin() + DataHeaderSize);
        written[1].erase(written[1].begin(), written[1].begin() + DataHeaderSize);
        // For the encrypted table this also requires equal records under the same password to
        // encipher to equal bytes on both routes.
        EXPECT_TRUE(written[1] == written[0]) << "encrypted " << encrypted;
    }
}

TEST_F(DataFileTest, HeaderCheckAndRepairOnTheFile) {
    testing::TFakeTable table;
    CreateTable(table);
    {
        // The inner block destroys this object before the file's bytes are read and replaced
        // below.
        auto file = NewFile(table);
        file->OpenFile();
        TBuffer* buffer = nullptr;
        for (int32_t n = 1; n <= 2; ++n) {
            ASSERT_TRUE(file->GetBuffer(nullptr, 0, n, false, 0, buffer));
            static_cast<TRecord*>(buffer)->SetID(n);
            file->PutBuffer(buffer);
        }
        // Slot 2 was never deleted, but it lies within the two slots, and CheckHeader accepts it
        // as the head of the free chain. The repair further down sets the head back to 0.
        file->SetNextFreeRecordNumber(2);
        file->FlushBuffers();
        file->WriteHeader(false);
        EXPECT_EQ(RaisedCode([&] { file->CheckHeader(); }), 0);
    }
    // Half a slot more at the end, as a crash in the middle of an append leaves.
    std::vector<uint8_t> bytes = FileBytes(Path());
    // The slots now take 96 + 24 = 120 bytes, which is not a multiple of 48.
    bytes.resize(bytes.size() + 24, 0xAB);
    PutFileBytes(Path(), bytes);

    table.IsRepairing = true;
    auto file = NewFile(table);
    file->OpenFile();
    // Repair mode lets the damaged file open, but CheckHeader still raises.
    EXPECT_EQ(RaisedCode([&] { file->CheckHeader(); }), VELQOR_HEADERCORRUPT);

    // A verify only logs: the file's bytes and the dirty flag of the definitions must be as
    // before.
    EXPECT_FALSE(file->RepairHeader(nullptr, true));
    EXPECT_EQ(table.Log,
              std::vector<std::string>{"Physical records not aligned on even record size boundaries"});
    EXPECT_EQ(FileBytes(Path()), bytes);
    EXPECT_FALSE(file->FieldsAreDirty());

    table.Log.clear();
    EXPECT_FALSE(file->RepairHeader(nullptr, false));
    EXPECT_EQ(table.Log, std::vector<std::string>{
                             "Physical records not aligned on even record size boundaries, error fixed"});
    // The incomplete slot is cut off by the repair itself, before anything is written back: 2048 +
    // 2 x 48 = 2144 bytes remain.
    EXPECT_EQ(file->GetSize(), 512 + 2 * 768 + 2 * 48);
    EXPECT_EQ(file->GetHeader().NextFreeRecord, 0);
    // The repair leaves the definitions marked for writing, so its caller must write them and the
    // header before closing.
    EXPECT_TRUE(file->FieldsAreDirty());
    file->WriteFieldDefinitions();
    file->WriteHeader(false);
    file->CloseFile();

    table.IsRepairing = false;
    file->OpenFile();
    EXPECT_EQ(RaisedCode([&] { file->CheckHeader(); }), 0);
    table.Log.clear();
    // True with an empty log is the result for a sound header, and shows that the first repair
    // left nothing to mend.
    EXPECT_TRUE(file->RepairHeader(nullptr, true));
    EXPECT_TRUE(table.Log.empty());
}

// Two objects open the same file to stand for two users. The table is empty throughout: a lock
// goes by number and needs no slot behind it.
TEST_F(DataFileTest, RecordTableAndSemaphoreLocksShareNoByte) {
    testing::TFakeTable table;
    CreateTable(table);
    testing::TFakeTable other;
    auto mine = NewFile(table);
    auto theirs = NewFile(other);
    mine->OpenFile();
    theirs->OpenFile();

    EXPECT_TRUE(mine->LockRecord(5));
    EXPECT_FALSE(theirs->LockRecord(5));
    EXPECT_TRUE(theirs->LockRecord(6));
    // The whole-table lock fails as long as another user holds a single record, here record 5.
    EXPECT_FALSE(theirs->LockTable());
    // Record 5 is still locked by the other object, so getting semaphore 5 shows that equal
    // numbers of the two kinds lie on different bytes.
    EXPECT_TRUE(theirs->LockSemaphore(5));
    EXPECT_FALSE(mine->LockSemaphore(5));
    EXPECT_TRUE(mine->UnlockRecord(5));
    EXPECT_TRUE(theirs->UnlockRecord(6));
    // Succeeds once both record locks are gone, although semaphore 5 is still held: the table lock
    // does not reach the semaphores.
    EXPECT_TRUE(mine->LockTable());
    // The table lock also covers numbers far beyond the present slots, so nobody can lock a record
    // yet to be added.
    EXPECT_FALSE(theirs->LockRecord(200000000));
    // The semaphore range stays open to others even under a whole-table lock.
    EXPECT_TRUE(theirs->LockSemaphore(1024));
    EXPECT_TRUE(mine->UnlockTable());
    EXPECT_TRUE(theirs->UnlockSemaphore(5));
    EXPECT_TRUE(theirs->UnlockSemaphore(1024));
}

} // namespace
} // namespace velqor
