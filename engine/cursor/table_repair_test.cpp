/*
 * Damages a small table on disk in known ways and checks what the engine's verify and repair runs
 * report, mend and leave alone. The fixture owns a temporary folder and an engine world in it,
 * builds a table of fuellings with two chained BLOB notes, and lets a test spoil records, blocks,
 * keys or raw header bytes. Run then starts a verify or repair through a fresh cursor, collects
 * its log and hands back its result for comparison. A table has to be closed before a run starts,
 * so damage is done in an inner scope or followed by CloseCursor. The later tests cover error
 * codes, BLOB space counting and runs that are killed or fail halfway.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_management.h"
#include "engine/cursor/record_buffer.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/table_checks.h"
#include "engine/cursor/table_sizes.h"
#include "engine/cursor/test_record_changes.h"
#include "engine/storage/data_table.h"
#include "engine/support/bytes.h"

namespace velqor {
namespace {

using testing::CodeOf;
using testing::EnvCount;
using testing::Field;
using testing::InChildProcess;
using testing::Index;
using testing::NewCursor;
using testing::TableWorld;
using testing::TempFolder;
namespace fs = std::filesystem;

const std::string Table = "T07_ABAS";
// The fuelling table's own fields end at 3 (the litres), so the note is appended as field 4.
constexpr uint16_t NoteField = 4;
// Verify logs this text as it stands, while repair logs it with ", starting to fix indexes" added,
// so the expected lines are built from it.
const std::string IndexesInvalid = "Indexes do not match record data and are invalid";

// The fuelling table (unique primary key on Km, unique plates, non-unique
// litres) with a note.
TCursorCreateParams FuellingsWithNote() {
    TCursorCreateParams params = testing::FuellingTable();
    params.Table.FieldDefinitions.push_back(Field(NoteField, "Nota", dtBlob, 0));
    return params;
}

// Collects log lines through the engine's callback, which is a plain function plus a data pointer.
// Data must point to a LogLines that lives as long as the callback may be called.
struct LogLines {
    std::vector<std::string> Lines;
    static bool Add(void* Data, const std::string& Line) {
        static_cast<LogLines*>(Data)->Lines.push_back(Line);
        return true;
    }
};

class TableRepairTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        world = std::make_unique<TableWorld>(folder.Path());
    }

    // Gives back an open cursor the caller must close or destroy before a repair run. An engine
    // error in OpenCursor passes through, which lets tests wrap this call in CodeOf to check that
    // a damaged table is refused.
    std::unique_ptr<TDataCursor> Open() {
        auto cursor = NewCursor(*world->directory, Table, true);
        cursor->OpenCursor();
        return cursor;
    }

    // Five fuellings; slot 1 has a note of 1200 bytes (blocks 1 to 3), slot
    // 2 one of 600 bytes (blocks 4 and 5).
    void CreateFuellings(int32_t Count = 5) {
        // Record i gets plate "P" plus i, Km 100 * i and litres i % 3, so the five standard
        // records have litres 1, 2, 0, 1, 2. Cases that rebuild a key by hand depend on these
        // values, for example P4, 400, 1 for slot 4.
        testing::CreateTable(*world->directory, Table, FuellingsWithNote());
        auto cursor = Open();
        for (int32_t i = 1; i <= Count; ++i)
            testing::Append(*cursor, "P" + std::to_string(i), 100 * i, i % 3);
        // The notes belong to slots 1 and 2, so a table of fewer than two records gets none. The
        // order matters as well: writing slot 1 first gives it blocks 1 to 3.
        if (Count >= 2) {
            WriteNote(*cursor, 1, 1200);
            WriteNote(*cursor, 2, 600);
        }
        cursor->CloseCursor();
    }

    // A value of Size bytes chained block by block, its first block and a
    // new signature put into the record's field.
    static void WriteNote(TDataCursor& Cursor, int32_t Slot, int32_t Size) {
        // The bytes of a value that fit in one block, less than the block size: 494 in a block of
        // 512. A note of 1200 bytes is thus split into 494, 494 and 212, and one of 600 into 494
        // and 106.
        const int32_t area = TTableSizes::BlobBlockBufferSize(Cursor);
        const int32_t signature = TStorageAccess::NextBlobSignature(Cursor);
        std::vector<int32_t> numbers;
        TBlock* previous = nullptr;
        std::vector<uint8_t> bytes(static_cast<size_t>(area), 'n');
        // Size must be above 0: with 0 no block would be allocated, and the steps after the loop
        // need both a last block and a first number.
        for (int32_t done = 0; done < Size; done += area) {
            TBlock* block = nullptr;
            TStorageAccess::AllocateBlobBlock(Cursor, block);
            block->PutBlockData(0, static_cast<uint16_t>(std::min(area, Size - done)), bytes.data());
            // Only the first block of the chain is given the signature and the total length. The
            // record's field gets the same signature, which is how the two are matched.
            if (previous == nullptr) {
                block->SetSignature(signature);
                block->SetTotalLength(Size);
            } else {
                block->SetPrevNumber(previous->Number());
                // A block can be written only once its successor's number is known, so each is put
                // one turn late and the last one after the loop.
                previous->SetNextNumber(block->Number());
                TStorageAccess::PutBlobBlock(Cursor, previous);
            }
            previous = block;
            numbers.push_back(block->Number());
        }
        TStorageAccess::PutBlobBlock(Cursor, previous);
        // The first block's number goes 1 byte into the field and the signature 5 bytes in. The
        // damage cases that spoil a BLOB reference overwrite these same two places.
        ChangeSlot(Cursor, Slot, [&](uint8_t* Record) {
            const uint16_t offset = Cursor.Layout().GetPhysicalFieldDefinition(NoteField).Offset;
            Record[offset] = 1;
            PutLE<int32_t>(Record + offset + 1, numbers.front());
            PutLE<int32_t>(Record + offset + 5, signature);
        });
    }

    // Edits a record's raw bytes in place and marks it dirty before putting it back. The checksum
    // is not redone here, so a change to data it covers shows up as a finding unless Change calls
    // PutRecordHash itself.
    static void ChangeSlot(TDataCursor& Cursor, int32_t Slot, const std::function<void(uint8_t*)>& Change) {
        TRecord* record = nullptr;
        // A failed assertion returns from this helper alone. The test is marked as failed, but the
        // caller carries on.
        ASSERT_TRUE(Cursor.GetDataRecord(Slot, false, false, record));
        Change(record->Buffer());
        record->SetIsDirty(true);
        Cursor.PutDataRecord(record);
    }

    static void ChangeBlock(TDataCursor& Cursor, int32_t Number, const std::function<void(TBlock&)>& Change) {
        TBlock* block = nullptr;
        ASSERT_TRUE(TStorageAccess::GetBlobBlock(Cursor, Number, 0, block, 1));
        Change(*block);
        TStorageAccess::PutBlobBlock(Cursor, block);
    }

    // The run's result; Lines gets what was logged between the start and
    // end lines, which are checked here.
    bool Run(bool VerifyOnly, std::vector<std::string>& Lines, bool RecoverDeleted = false,
             bool FixSignatures = false) {
        auto cursor = NewCursor(*world->directory, Table, true);
        LogLines log;
        cursor->SetLogCallback(&log, LogLines::Add);
        // The switches go to RepairTable in another order than Run takes them: FixSignatures is
        // the second argument and RecoverDeleted the last. The result says whether the run was
        // free of findings, so a repair that mended something still gives false.
        const bool valid =
            cursor->RepairTable(VerifyOnly, FixSignatures, false, false, false, RecoverDeleted);
        const std::string what = VerifyOnly ? "Verification" : "Repair";
        EXPECT_GE(log.Lines.size(), 2u);
        // With fewer than two lines there is no start and end to strip, and Lines keeps whatever
        // the caller had in it.
        if (log.Lines.size() < 2) return valid;
        // Finding the text at position 0 means the line starts with it. The time that follows
        // differs from run to run and is not compared.
        EXPECT_EQ(log.Lines.front().rfind(what + " of table " + Table + " started at ", 0), 0u)
            << log.Lines.front();
        EXPECT_EQ(log.Lines.back().rfind(what + " of table " + Table + " completed at ", 0), 0u)
            << log.Lines.back();
        // Replaces the old content, so one vector can serve several runs in a row.
        Lines.assign(log.Lines.begin() + 1, log.Lines.end() - 1);
        return valid;
    }

    // Writes Value over four bytes of a table file, at Offset.
    void PatchFile(const std::string& Extension, std::streamoff Offset, int32_t Value) const {
        // Opening for both reading and writing keeps the rest of the file, where writing alone
        // would empty it. The bytes go in behind the engine's back, so the table should be closed
        // at this point.
        std::fstream file(folder / (Table + Extension), std::ios::binary | std::ios::in | std::ios::out);
        ASSERT_TRUE(file.is_open());
        uint8_t bytes[4];
        PutLE<int32_t>(bytes, Value);
        file.seekp(Offset);
        file.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
        ASSERT_TRUE(file.good());
    }

    // A folder with nothing but the fuelling table.
    void FreshFuellings() {
        // The old world has to go before its files are deleted, so that no engine state outlives
        // them, and the new one starts on an empty folder. Anything set on the old directory, such
        // as a log callback, is lost.
        world.reset();
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            fs::remove_all(entry.path());
        world = std::make_unique<TableWorld>(folder.Path());
        CreateFuellings();
    }

    std::map<std::string, std::string> FileBytes() const {
        std::map<std::string, std::string> files;
        for (const char* ext : {".dat", ".idx", ".blb"}) {
            // A file that can't be opened yields an empty string, so a missing file and an empty
            // one compare as equal here.
            std::ifstream in(folder / (Table + ext), std::ios::binary);
            files[ext] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }

    // Declared before the world because members are destroyed in reverse order: the world lets go
    // of its files before the folder is removed.
    TempFolder folder;
    std::unique_ptr<TableWorld> world;
};

TEST_F(TableRepairTest, SoundTableLogsOnlyStartAndEndAndStaysUntouched) {
    CreateFuellings();
    const auto before = FileBytes();
    std::vector<std::string> lines;
    EXPECT_TRUE(Run(true, lines));
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(lines.empty()) << lines.front();
    // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print the whole binary files on
    // a mismatch.
    EXPECT_TRUE(FileBytes() == before);
    EXPECT_TRUE(Run(false, lines));
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// One kind of damage with the exact lines that verify and repair must log for it, in order. Damage
// gets an open cursor on a fresh table of five records. The cases are filled in by position, so a
// new member belongs at the end or every case needs checking.
struct DamageCase {
    const char* Name;
    std::function<void(TDataCursor&)> Damage;
    std::vector<std::string> VerifyLines;
    std::vector<std::string> RepairLines;
    bool RecoverDeleted = false;
    bool FixSignatures = false;
    // What the repair answers: a signature it may fix is no finding.
    bool RepairValid = false;
};

std::vector<DamageCase> DamageCases() {
    // These two builders turn a change to a record or block into a Damage function. They repeat
    // the fixture's ChangeSlot and ChangeBlock, which are protected and out of reach for a free
    // function.
    const auto slot = [](int32_t Slot, std::function<void(TDataCursor&, uint8_t*)> Change) {
        // The captures are copies because the returned function runs long after the builder's
        // parameters are gone.
        return [Slot, Change](TDataCursor& Cursor) {
            TRecord* record = nullptr;
            ASSERT_TRUE(Cursor.GetDataRecord(Slot, false, false, record));
            Change(Cursor, record->Buffer());
            record->SetIsDirty(true);
            Cursor.PutDataRecord(record);
        };
    };
    const auto block = [](int32_t Number, std::function<void(TBlock&)> Change) {
        return [Number, Change](TDataCursor& Cursor) {
            TBlock* b = nullptr;
            ASSERT_TRUE(TStorageAccess::GetBlobBlock(Cursor, Number, 0, b, 1));
            Change(*b);
            TStorageAccess::PutBlobBlock(Cursor, b);
        };
    };
    const auto noteOffset = [](TDataCursor& Cursor) {
        return Cursor.Layout().GetPhysicalFieldDefinition(NoteField).Offset;
    };
    return {
        {"DuplicateRecordID",
         slot(3, [](TDataCursor&, uint8_t* Record) { PutRecordID(1, Record); }),
         // The non-unique index's keys carry the ID: they no longer match.
         {"Record ID 1 for physical record # 3 is invalid", IndexesInvalid},
         {"Record ID 1 for physical record # 3 is invalid, error fixed",
          IndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"}},
        {"ChangedData",
         slot(4,
              [](TDataCursor& Cursor, uint8_t* Record) {
                  // Flips one bit inside field 2 and leaves the stored checksum alone. The record
                  // then disagrees with both its checksum and its index key, which gives the two
                  // findings.
                  Record[Cursor.Layout().GetPhysicalFieldDefinition(2).Offset + 2] ^= 0x40;
              }),
         {"Checksum for physical record # 4 (logical record ID of 4) is invalid and the data is most "
          "likely corrupted",
          IndexesInvalid},
         {"Checksum for physical record # 4 (logical record ID of 4) is invalid and the data is most "
          "likely corrupted, error fixed",
          IndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"}},
        {"BlobChainLoop",
         block(2, [](TBlock& B) { B.SetNextNumber(1); }),
         {"Recursive intra-block pointer in BLOB file for physical record # 1 (logical record ID of 1)",
          "BLOB size mismatch in BLOB file for physical record # 1 (logical record ID of 1)"},
         {"Recursive intra-block pointer in BLOB file for physical record # 1 (logical record ID of 1), "
          "error fixed",
          "BLOB size mismatch in BLOB file for physical record # 1 (logical record ID of 1), error fixed"}},
        {"BlobBlockLength",
         block(5, [](TBlock& B) { B.SetLength(50); }),
         {"Invalid block size in BLOB file for physical record # 2 (logical record ID of 2)",
          "BLOB size mismatch in BLOB file for physical record # 2 (logical record ID of 2)"},
         // The mended length makes the sizes add up.
         {"Invalid block size in BLOB file for physical record # 2 (logical record ID of 2), error fixed"}},
        {"BlobBlockOutsideFile",
         slot(2, [noteOffset](TDataCursor& Cursor,
                              uint8_t* Record) { PutLE<int32_t>(Record + noteOffset(Cursor) + 1, 9999); }),
         {"Invalid BLOB offset into BLOB file for physical record # 2 (logical record ID of 2)"},
         {"Invalid BLOB offset into BLOB file for physical record # 2(logical record ID of 2), error fixed"}},
        {"BlobSignature",
         slot(2, [noteOffset](TDataCursor& Cursor,
                              uint8_t* Record) { PutLE<int32_t>(Record + noteOffset(Cursor) + 5, 77777); }),
         {"Invalid BLOB offset in BLOB file for physical record # 2 (logical record ID of 2)"},
         {"Invalid BLOB offset in BLOB file for physical record # 2 (logical record ID of 2), error fixed"}},
        {"BlobSignatureFixed",
         slot(2, [noteOffset](TDataCursor& Cursor,
                              uint8_t* Record) { PutLE<int32_t>(Record + noteOffset(Cursor) + 5, 77777); }),
         // Verify only reports what the repair takes over.
         {"Invalid BLOB offset in BLOB file for physical record # 2 (logical record ID of 2)"},
         {},
         false,
         true,
         true},
        {"MissingKey",
         [](TDataCursor& Cursor) {
             // GetKeyValues and Tree() are not told which index to use, so the index is selected
             // first. The record built here repeats slot 4's values, and its key is therefore the
             // stored one. The record itself stays, leaving an index that is one key short.
             Cursor.SelectIndex(1);
             std::vector<uint8_t> key(MaxKeyBufferSize);
             auto record = testing::FuellingRecord(Cursor, "P4", 400, 1);
             Cursor.GetKeyValues(record.data(), key.data());
             Cursor.Tree().DeleteIndexKey(key.data());
         },
         {IndexesInvalid},
         {IndexesInvalid + ", starting to fix indexes", "Invalid indexes fixed"}},
        {"DeletedRecordRecovered",
         [](TDataCursor& Cursor) {
             // Takes record 3 out of the table as a refused insert would be, while its data stays
             // in the slot. The case sets RecoverDeleted, so both runs count the record as present
             // again and correct the record count.
             TIndexManagement::RemoveRecordAfterKeyViolation(Cursor, 3, TDataCursor::NoIndexPos);
         },
         {IndexesInvalid, "Record count adjusted to reflect undeleted records"},
         {"Record count adjusted to reflect undeleted records"},
         true},
        {"DuplicateUniqueKey",
         slot(5,
              [](TDataCursor& Cursor, uint8_t* Record) {
                  // Slot 5 takes the plate of slot 1, which the unique index on plates can't hold
                  // twice. The repair gives up the later record, and the stored total of 5 is then
                  // one too many.
                  std::string plate = "P1";
                  plate.resize(11, 0);
                  Cursor.Layout().PutField(1, Record, reinterpret_cast<const uint8_t*>(plate.data()));
                  // With the checksum redone, the repeated plate is the only damage left and no
                  // checksum line appears in the log.
                  PutRecordHash(Cursor.Layout().CalcRecordHash(Record), Record);
              }),
         {IndexesInvalid},
         {IndexesInvalid + ", starting to fix indexes",
          "Error rebuilding index keys for physical record # 5 (logical record ID of 5), error fixed but "
          "physical record deleted",
          "Invalid indexes fixed", "Invalid total record count of 5, error fixed"}},
    };
}

TEST_F(TableRepairTest, EachFindingIsLoggedByVerifyAndMendedByRepair) {
    for (const DamageCase& c : DamageCases()) {
        SCOPED_TRACE(c.Name);
        // Starting each case from a new table keeps one case's damage, or what its repair changed,
        // out of the next.
        FreshFuellings();
        {
            auto cursor = Open();
            c.Damage(*cursor);
            cursor->CloseCursor();
        }
        // Taken after the close, so the bytes include all that the damage wrote and any later
        // difference comes from the verify run.
        const auto damaged = FileBytes();
        std::vector<std::string> lines;
        EXPECT_FALSE(Run(true, lines, c.RecoverDeleted, c.FixSignatures));
        EXPECT_EQ(lines, c.VerifyLines);
        EXPECT_TRUE(FileBytes() == damaged) << "verify wrote";
        // False even when all was mended, except in the case where FixSignatures lets the repair
        // take over the signature.
        EXPECT_EQ(Run(false, lines, c.RecoverDeleted, c.FixSignatures), c.RepairValid);
        EXPECT_EQ(lines, c.RepairLines);
        const auto repaired = FileBytes();
        // This verify runs without the case's switches: a repaired table has to pass an ordinary
        // check too.
        EXPECT_TRUE(Run(true, lines));
        EXPECT_TRUE(lines.empty()) << lines.front();
        EXPECT_TRUE(FileBytes() == repaired) << "verify wrote";
        auto cursor = Open();
        // A second opinion through an ordinary open cursor, besides the repair code's own verdict.
        testing::VerifyTable(*cursor);
    }
}

// Where the counts sit in the header every table file starts with.
constexpr std::streamoff NextFreeOffset = 25;
// Four bytes holding the number after the last slot or block: 6 for a file with five of them.
constexpr std::streamoff NextEndingOffset = 29;

// The findings of the header step reach the verifying cursor's own log,
// not the database's.
// Keys are checked a batch of records at a time: a record whose indexed
// value no longer matches its leaf key (its checksum mended along) is found
// in the first batch, in a later one and in the last, partial one.
TEST_F(TableRepairTest, AKeyMismatchIsFoundInEveryBatchOfRecords) {
    CreateFuellings(9000);
    {
        std::vector<std::string> lines;
        EXPECT_TRUE(Run(true, lines));
        EXPECT_TRUE(lines.empty());
    }
    // Each turn damages the table that the previous turn repaired, so the 9000 records are created
    // just once.
    for (const int32_t slot : {2, 5000, 8999}) {
        SCOPED_TRACE(slot);
        {
            auto cursor = Open();
            ChangeSlot(*cursor, slot, [&](uint8_t* Record) {
                std::string plate = "X" + std::to_string(slot);
                plate.resize(11, 0);
                cursor->Layout().PutField(1, Record, reinterpret_cast<const uint8_t*>(plate.data()));
                // Without a new checksum the run would log a checksum line as well, and the test
                // could not tell that the key comparison alone found the record.
                PutRecordHash(cursor->Layout().CalcRecordHash(Record), Record);
            });
            cursor->CloseCursor();
        }
        std::vector<std::string> lines;
        EXPECT_FALSE(Run(true, lines));
        EXPECT_EQ(lines, std::vector<std::string>{IndexesInvalid});
        lines.clear();
        // The result is not looked at here; the verify that follows decides whether the repair
        // worked.
        Run(false, lines);
        lines.clear();
        EXPECT_TRUE(Run(true, lines));
    }
}

TEST_F(TableRepairTest, HeaderFindingsGoToTheLogOfTheVerifyingCursor) {
    const struct {
        const char* Extension;
        std::streamoff Offset;
        int32_t Value;
        std::string Line;
    } cases[] = {
        {".dat", NextFreeOffset, -5, "Invalid next free record pointer"},
        {".blb", NextFreeOffset, 9999, "Invalid free BLOB block pointer in header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        FreshFuellings();
        PatchFile(c.Extension, c.Offset, c.Value);
        LogLines databaseLog;
        // Has to come after FreshFuellings, which replaces the world and its directory with it.
        world->directory->SetLogCallback(&databaseLog, LogLines::Add);
        std::vector<std::string> lines;
        EXPECT_FALSE(Run(true, lines));
        EXPECT_EQ(lines, std::vector<std::string>{c.Line});
        EXPECT_TRUE(databaseLog.Lines.empty()) << databaseLog.Lines.front();
        EXPECT_FALSE(Run(false, lines));
        EXPECT_EQ(lines, std::vector<std::string>{c.Line + ", error fixed"});
        // databaseLog ends with this turn of the loop, so the directory must not keep a pointer to
        // it.
        world->directory->SetLogCallback(nullptr, nullptr);
    }
}

// An index definition that names the BLOB field among its key fields, as a
// damaged index file may: the open refuses it, and the repair leaves what
// the next open accepts, the BLOB field dropped from the index (and the index
// with it when nothing else is left).
TEST_F(TableRepairTest, ABlobKeyFieldIsDroppedSoThatTheRepairedTableOpens) {
    // The key fields of slot 2, "ByLitros" on the litres, in the index file.
    constexpr std::streamoff LitrosKeyFields = 512 + 2 * 768 + 259;
    // Repair wording only, since no verify run is made on the damaged table here.
    const std::string dropped =
        "Invalid field type BLOB in index ByLitros, error fixed and field removed from index";
    const std::string rebuilt = IndexesInvalid + ", starting to fix indexes";
    const struct {
        const char* Name;
        // The first two key field numbers as the index file stores them, 0 meaning none.
        uint16_t KeyFields[2];
        std::vector<std::string> Lines;
        int32_t IndexCount;
    } cases[] = {
        {"beside the litres", {3, NoteField}, {dropped, rebuilt, "Invalid indexes fixed"}, 2},
        {"alone",
         {NoteField, 0},
         {dropped, "Invalid key size of 0 for index ByLitros, error fixed and index removed",
          "Invalid key field count of 1 for index ByLitros, error fixed", rebuilt, "Invalid indexes fixed"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshFuellings();
        // Two 16-bit numbers are written as one little-endian value: {3, 4} becomes 0x00040003,
        // stored as 03 00 04 00. The place is 512 for the header, two definitions of 768 for slots
        // 0 and 1, and 259 into the third, or 2307.
        PatchFile(".idx", LitrosKeyFields, c.KeyFields[0] | c.KeyFields[1] << 16);
        EXPECT_EQ(CodeOf([&] { Open(); }), VELQOR_HEADERCORRUPT);
        std::vector<std::string> lines;
        EXPECT_FALSE(Run(false, lines));
        EXPECT_EQ(lines, c.Lines);
        EXPECT_TRUE(Run(true, lines));
        EXPECT_TRUE(lines.empty()) << lines.front();
        std::unique_ptr<TDataCursor> cursor;
        // Opening inside CodeOf turns an engine error into a failed assertion, and 0 means none
        // was raised. The cursor is declared outside to stay open for the checks below.
        ASSERT_EQ(CodeOf([&] { cursor = Open(); }), 0);
        // The primary key is not in this count: plates and litres make 2, and plates alone make 1.
        EXPECT_EQ(cursor->IndexCount(), c.IndexCount);
        EXPECT_EQ(cursor->RecordCount(), 5);
        testing::VerifyTable(*cursor);
    }
}

// A header that claims more (or fewer) record slots or BLOB blocks than its
// file holds: verify walks only what the file holds and says what it found,
// repair mends the count. Neither reserves room by the claimed count nor
// lets anything but an engine error out.
TEST_F(TableRepairTest, ACountBeyondTheFileIsReportedAndNeverWalked) {
    // The sound value is 6 in both files, for five slots and five blocks. So 7 claims one slot too
    // many, 0 and the negative numbers claim too few, and the large ones would mean a very long
    // walk if the count were believed.
    const struct {
        const char* Extension;
        int32_t NextEnding;
        std::string Line;
    } cases[] = {
        {".dat", 7, "Physical record count not correct"},
        {".dat", 0, "Physical record count not correct"},
        {".dat", -1, "Physical record count not correct"},
        {".dat", INT32_MIN, "Physical record count not correct"},
        // One byte changed: 33 million slots.
        {".dat", 0x02000006, "Physical record count not correct"},
        {".dat", INT32_MAX, "Physical record count not correct"},
        {".blb", 0x02000006, "Physical BLOB block count not correct"},
        {".blb", INT32_MAX, "Physical BLOB block count not correct"},
        {".blb", -7, "Physical BLOB block count not correct"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Extension) + " " + std::to_string(c.NextEnding));
        FreshFuellings();
        PatchFile(c.Extension, NextEndingOffset, c.NextEnding);
        // Only a wrong count in the data file is expected to stop an ordinary open; for the BLOB
        // file the test says nothing about it.
        if (std::string(c.Extension) == ".dat") {
            EXPECT_EQ(CodeOf([&] { Open(); }), 8961);
        }
        std::vector<std::string> lines;
        // Only an engine error could leave; none does.
        EXPECT_EQ(CodeOf([&] { EXPECT_FALSE(Run(true, lines)); }), 0);
        // Stops the test here if nothing was logged, because front() needs an element.
        ASSERT_FALSE(lines.empty());
        // Just the first line is compared for verify, while the repair below must log this one
        // finding and no other.
        EXPECT_EQ(lines.front(), c.Line);
        EXPECT_EQ(CodeOf([&] { EXPECT_FALSE(Run(false, lines)); }), 0);
        EXPECT_EQ(lines, std::vector<std::string>{c.Line + ", error fixed"});
        EXPECT_TRUE(Run(true, lines));
        auto cursor = Open();
        EXPECT_EQ(cursor->RecordCount(), 5);
        testing::VerifyTable(*cursor);
    }
}

// A data file whose header names no field (its slots hold only the record
// header) keeps its slots through a repair, which writes its empty list of
// field definitions; the repaired table opens.
TEST_F(TableRepairTest, ADataFileWithoutFieldsKeepsItsSlotsThroughARepair) {
    TCursorCreateParams params;
    params.Table.IndexPageSize = 1024;
    params.Table.BlobBlockSize = 512;
    params.Table.FieldDefinitions = {Field(1, "Km", dtInteger, 0)};
    // Every index slot is left at its default, so the table has no index and the runs look at the
    // slots alone.
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    testing::CreateTable(*world->directory, Table, params);
    {
        auto cursor = Open();
        for (int32_t i = 0; i < 3; ++i) {
            std::vector<uint8_t> record(cursor->RecordSize(), 0);
            cursor->Layout().InitRecord(record.data());
            cursor->AppendRecord(record.data(), false, true, false, false, false);
        }
        cursor->CloseCursor();
    }
    // The integer's slots are as long as a record header's: the header
    // without its one definition describes the same slots with no field.
    {
        std::ifstream in(folder / (Table + ".dat"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Guards the edit below: if records stopped being 32 bytes long, cutting out the field
        // would no longer describe the same slots.
        ASSERT_EQ(GetLE<uint16_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + 45), 32);
        // Clearing this byte and cutting out the 768 bytes behind the 512-byte header belong
        // together. With only one of them done, the slots would no longer begin where the header
        // says they do.
        bytes[47] = 0;
        bytes = bytes.substr(0, 512) + bytes.substr(512 + 768);
        std::ofstream out(folder / (Table + ".dat"), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    const auto size = fs::file_size(folder / (Table + ".dat"));
    std::vector<std::string> lines;
    EXPECT_TRUE(Run(true, lines));
    EXPECT_TRUE(Run(false, lines));
    // The streams above were closed at the end of their scope, so the size taken there was final.
    // An equal size shows that the repair neither dropped slots nor put a definition back.
    EXPECT_EQ(fs::file_size(folder / (Table + ".dat")), size);
    EXPECT_TRUE(Run(true, lines));
    EXPECT_TRUE(lines.empty()) << lines.front();
    auto cursor = Open();
    EXPECT_EQ(cursor->RecordCount(), 3);
}

// Slots are walked in order and the first holder of an ID keeps it. New IDs start above the
// highest one in the file, here 5, so slot 4 with its invalid 0 gets 6 and slot 5, whose 5 was
// already seen in slot 2, gets 7.
TEST_F(TableRepairTest, RepeatedIDsGetNewOnesAboveEveryIDEvenWithALowCounter) {
    CreateFuellings();
    {
        auto cursor = Open();
        ChangeSlot(*cursor, 2, [](uint8_t* Record) { PutRecordID(5, Record); });
        ChangeSlot(*cursor, 4, [](uint8_t* Record) { PutRecordID(0, Record); });
        // Puts the counter below IDs already in use. A repair that simply counted on from it would
        // hand out 4 and then 5, which is taken.
        cursor->SetLastRecordID(3);
        cursor->CloseCursor();
    }
    std::vector<std::string> lines;
    EXPECT_FALSE(Run(false, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"Record ID 0 for physical record # 4 is invalid, error fixed",
                                               "Record ID 5 for physical record # 5 is invalid, error fixed",
                                               IndexesInvalid + ", starting to fix indexes",
                                               "Invalid indexes fixed"}));
    {
        auto cursor = Open();
        std::vector<int32_t> ids;
        for (int32_t slot = 1; slot <= 5; ++slot)
            ids.push_back(testing::RecordIDAt(*cursor, slot));
        // Slot 2 keeps the 5 it had first; the counter of 3 would have given
        // slot 4 the 4 and slot 5 the 5 again.
        EXPECT_EQ(ids, (std::vector<int32_t>{1, 5, 3, 6, 7}));
        EXPECT_EQ(cursor->LastRecordID(), 7);
    }
    EXPECT_TRUE(Run(true, lines));
}

TEST_F(TableRepairTest, FindRecordIDAnswersFromTheSortedIDsTheRunKept) {
    CreateFuellings();
    auto cursor = NewCursor(*world->directory, Table, true);
    // The run object is passed in directly, in place of calling RepairTable, because the sorted
    // IDs it keeps are what the searches below read.
    TRepairRun run;
    run.VerifyOnly = true;
    ASSERT_TRUE(TTableChecks::RunRepair(*cursor, run));
    int32_t index = -1;
    EXPECT_TRUE(TTableChecks::FindRecordID(run, 3, index));
    // Positions count from 0, so ID 3 of 1 to 5 is at 2. For an ID that isn't there, index becomes
    // the place where it would be inserted: 5, past the end, for 9, and 0 for the ID 0.
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(TTableChecks::FindRecordID(run, 9, index));
    EXPECT_EQ(index, 5);
    EXPECT_FALSE(TTableChecks::FindRecordID(run, 0, index));
    EXPECT_EQ(index, 0);
}

TEST_F(TableRepairTest, StateChecksFailBeforeAnythingIsRead) {
    CreateFuellings();
    auto shared = NewCursor(*world->directory, Table, false);
    // Refused with 10253 because the cursor was made with false as its last argument, where the
    // other tests pass true. The second check gets 10031 for a cursor that is already open.
    EXPECT_EQ(CodeOf([&] { shared->RepairTable(true, false, false, false, false, false); }), 10253);
    auto open = Open();
    EXPECT_EQ(CodeOf([&] { open->RepairTable(true, false, false, false, false, false); }), 10031);
}

TEST_F(TableRepairTest, VerifyOfATableWithoutIndexFileFailsAndMakesNoFile) {
    CreateFuellings();
    fs::remove(folder / (Table + ".idx"));
    auto cursor = NewCursor(*world->directory, Table, true);
    // The failed run must also clean up after itself: no index file created in place of the lost
    // one, and the cursor left closed.
    EXPECT_EQ(CodeOf([&] { cursor->RepairTable(true, false, false, false, false, false); }), 11010);
    EXPECT_FALSE(fs::exists(folder / (Table + ".idx")));
    EXPECT_FALSE(cursor->IsOpen());
}

TEST_F(TableRepairTest, BlobSpaceCountsWholeBlocksOfEveryValueAndTheFreeChain) {
    testing::CreateTable(*world->directory, Table, FuellingsWithNote());
    auto cursor = Open();
    testing::Append(*cursor, "P1", 100, 1);
    WriteNote(*cursor, 1, 1000);
    // 1000 bytes at 494 a block: three blocks of 512.
    EXPECT_EQ(TTableChecks::GetBlobSpaceUsed(*cursor), 1536);
    TBlock* first = nullptr;
    TBlock* second = nullptr;
    TStorageAccess::AllocateBlobBlock(*cursor, first);
    TStorageAccess::AllocateBlobBlock(*cursor, second);
    const int32_t a = first->Number();
    const int32_t b = second->Number();
    // Builds a free chain of two blocks by hand, a then b, and the header is pointed at a below.
    // No record refers to these blocks, so they count towards the space only through that chain:
    // 1536 + 1024 = 2560 bytes.
    first->SetNextNumber(b);
    TStorageAccess::PutBlobBlock(*cursor, first);
    TStorageAccess::PutBlobBlock(*cursor, second);
    TStorageAccess::SetNextFreeBlockNumber(*cursor, a);
    EXPECT_EQ(TTableChecks::GetBlobSpaceUsed(*cursor), 1536 + 2 * 512);
    // Pointing b back at a closes the chain into a ring. The count has to notice this and fail
    // with 8963, since following the links would never end.
    ChangeBlock(*cursor, b, [a](TBlock& B) { B.SetNextNumber(a); });
    EXPECT_EQ(CodeOf([&] { TTableChecks::GetBlobSpaceUsed(*cursor); }), 8963);
}

TEST_F(TableRepairTest, RepairKilledAnywhereLeavesTheTableAsItWas) {
    CreateFuellings(0);
    {
        auto cursor = Open();
        for (int32_t i = 1; i <= 1500; ++i)
            testing::Append(*cursor, "P" + std::to_string(i), i, i % 7);
        WriteNote(*cursor, 1, 2000);
        // Every record needs mending: the whole walk writes.
        for (int32_t slot = 1; slot <= 1500; ++slot)
            ChangeSlot(*cursor, slot, [](uint8_t* Record) { Record[9] ^= 1; });
        // And the indexes are rebuilt.
        cursor->SelectIndex(1);
        // Takes away the key of record 7, whose Km is 7 and litres 7 % 7 = 0. The flipped checksum
        // bits alone leave the indexes valid, and the index step would then have nothing to
        // rebuild and no moment to be killed in.
        std::vector<uint8_t> key(MaxKeyBufferSize);
        auto record = testing::FuellingRecord(*cursor, "P7", 7, 0);
        cursor->GetKeyValues(record.data(), key.data());
        cursor->Tree().DeleteIndexKey(key.data());
        cursor->CloseCursor();
    }
    const auto before = FileBytes();
    const int32_t crashes = EnvCount("VELQOR_REPAIR_CRASHES", 3);
    for (int32_t crash = 0; crash < crashes; ++crash) {
        // Spreads the kills from 10 percent up to below 95. With 3 crashes they come at 10, 38 and
        // 66 percent; even turns stop the record step and odd ones the index step.
        const uint16_t at = static_cast<uint16_t>(10 + (85 * crash) / std::max(1, crashes));
        const int killed = InChildProcess([&] {
            // Small caches make the run write its copies before it ends.
            world->engine.SetMaxDataBufferCount(8);
            world->engine.SetMaxIndexBufferCount(8);
            auto cursor = NewCursor(*world->directory, Table, true);
            struct Kill {
                std::string Step;
                uint16_t At;
                static bool Progress(void* Data, const std::string& Step, uint16_t Percent) {
                    const auto& kill = *static_cast<Kill*>(Data);
                    // SIGKILL can't be caught, so no destructor or rollback runs in the child,
                    // much as in a power cut. The test uses >= because progress may jump over the
                    // exact percentage.
                    if (Step == kill.Step && Percent >= kill.At) ::raise(SIGKILL);
                    return true;
                }
            } kill{crash % 2 == 0 ? "Repairing record, index, and BLOB data" : "Repairing indexes", at};
            cursor->SetSteppedProgressCallback(&kill, Kill::Progress);
            cursor->RepairTable(false, false, false, false, false, false);
            return 0;
        });
        EXPECT_EQ(killed, -1) << "the child finished its repair";
        // The next open finishes or discards what the child left.
        Open()->CloseCursor();
        // Since each crash must leave the damaged table as it was, the next turn and the full
        // repair after the loop start from the same state.
        EXPECT_TRUE(FileBytes() == before) << "crash at " << at;
    }
    std::vector<std::string> lines;
    EXPECT_FALSE(Run(false, lines));
    // A checksum line per record, then the indexes' two lines.
    EXPECT_EQ(lines.size(), 1500u + 2u);
    EXPECT_TRUE(Run(true, lines));
}

TEST_F(TableRepairTest, AFailureEndingTheRunLeavesTheTableAsItWas) {
    CreateFuellings();
    {
        auto cursor = Open();
        // One flipped bit in slot 2 gives a single finding, a bad checksum, and so the repair has
        // something to write.
        ChangeSlot(*cursor, 2, [](uint8_t* Record) { Record[9] ^= 1; });
        cursor->CloseCursor();
    }
    const auto before = FileBytes();
    auto cursor = NewCursor(*world->directory, Table, true);
    // The end line is logged outside the record steps: its failure ends
    // the run after every mend was made in the copies.
    struct FailAtEnd {
        static bool Log(void*, const std::string& Line) {
            // Throws an exception that is not an engine error, and only on the last line of the
            // log.
            if (Line.find("completed at") != std::string::npos) throw std::runtime_error("log failed");
            return true;
        }
    };
    cursor->SetLogCallback(nullptr, FailAtEnd::Log);
    EXPECT_THROW(cursor->RepairTable(false, false, false, false, false, false), std::runtime_error);
    // The failed run must have closed the cursor and ended its repairing state, or the table could
    // not be opened again by the verify below.
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_FALSE(cursor->Repairing());
    EXPECT_TRUE(FileBytes() == before);
    std::vector<std::string> lines;
    EXPECT_FALSE(Run(true, lines));
    // The checksum finding is still there, which shows that the mend was discarded along with the
    // failed run.
    EXPECT_EQ(lines.size(), 1u);
}

} // namespace
} // namespace velqor
