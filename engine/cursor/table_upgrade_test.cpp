/*
 * Checks the upgrade of tables in the older file versions 0 to 5 to the current version, from the
 * raw bytes of the old files to the values a cursor reads back. The first three tests pin the
 * writer of old files byte by byte, since the upgrade tests build on its output. The fixture then
 * writes an old table to a temporary folder, upgrades it through a fresh exclusive cursor and
 * looks at files, log lines and Rows(). Refused and damaged tables must leave the folder's bytes
 * unchanged. The crash tests kill an upgrade in a child process and accept just a whole old table
 * or a whole new one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/older_value_text.h"
#include "engine/cursor/test_blob_table.h"
#include "engine/cursor/test_older_tables.h"
#include "engine/cursor/text_index_params.h"
#include "engine/cursor/text_index_words.h"
#include "engine/cursor/upgrade_folder.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/record_header.h"
#include "engine/storage/test_byte_image.h"
#include "engine/storage/test_journal_io.h"
#include "engine/support/ansi_conversions.h"
#include "engine/support/bcd.h"
#include "engine/support/bytes.h"
#include "engine/support/format_settings.h"
#include "engine/support/local_date_parse.h"

namespace velqor {
namespace {

using testing::CodeOf;
using testing::EnvCount;
using testing::FileBytes;
using testing::Fld;
using testing::Idx;
using testing::ImageIs;
using testing::InChildProcess;
using testing::LE;
using testing::NewCursor;
using testing::OlderField;
using testing::OlderFiles;
using testing::OlderIndex;
using testing::OlderRecord;
using testing::OlderTable;
using testing::OlderValue;
using testing::Rec;
using testing::SS;
using testing::TableWorld;
using testing::TempFolder;
namespace fs = std::filesystem;

// Base name of the table's files. Path() adds the extension: .dat, .idx and .blb for the table,
// .dup, .iup and .bup for the old files an upgrade keeps, and UpgradeFolderSuffix for the folder a
// run works in.
const std::string Table = "T07_ABAS";

// ---- The writer's own images, worked out by hand from the layouts ----

TEST(OlderTableWriter, WritesTheShortLayoutsOfVersionZero) {
    OlderTable t;
    t.Version = 0;
    t.LastRecordID = 1;
    t.Fields = {Fld("Nome", dtString, 3, 0, "x")};
    t.Records = {Rec(1, {std::string("ab")})};
    const OlderFiles files = testing::WriteOlderFiles(t);
    // Header 127, one definition of 265, one slot of 9 + 1 + 4 bytes.
    ASSERT_EQ(files.Data.size(), 127u + 265u + 14u);
    // The offsets count from the start of the file, so the slot begins at 127 + 265 = 392, with
    // the record ID 5 bytes in and the value's presence byte 9 bytes in. Offset 13 holds one more
    // than the number of slots: 2 here for one record, 1 in the version 5 image below, which has
    // none.
    EXPECT_TRUE(ImageIs(files.Data, {{0, LE<int32_t>(7)},
                                     {4, LE<int32_t>(100)},
                                     {13, LE<int32_t>(2)},
                                     {17, LE<int32_t>(1)},
                                     {21, LE<uint16_t>(14)},
                                     {23, LE<uint16_t>(1)},
                                     {127, LE<uint16_t>(1)},
                                     {129, SS("Nome")},
                                     {211, {dtString, 0, 3}},
                                     {215, LE<uint16_t>(9)},
                                     {127 + 194, SS("x")},
                                     {392 + 5, LE<int32_t>(1)},
                                     {392 + 9, {1, 'a', 'b'}}}));
    ASSERT_EQ(files.Index.size(), 2560u);
    EXPECT_TRUE(ImageIs(files.Index, {{0, LE<int32_t>(7)}}));
}

TEST(OlderTableWriter, WritesTheLongDefinitionsAndTheTextParametersOfVersionFive) {
    OlderTable t;
    t.Version = 5;
    t.Fields = {testing::BcdFld("Valor", 2)};
    t.Fields[0].Required = true;
    t.Fields[0].CharCase = 1;
    t.Fields[0].Minimum = "0";
    t.Fields[0].Default = "1.5";
    // The empty entry is position 0, the primary index. ByValor is position 1, so its definition
    // lies one 120-byte entry further on: 14 + 120 = 134 in the index file.
    t.Indexes = {{}, Idx("ByValor", 9, {1}, true, 3)};
    t.AutoPrimary = true;
    t.TextKeyFields = {1};
    t.TextParamBodies = {{1, 2, 3}, {4}};
    const OlderFiles files = testing::WriteOlderFiles(t);
    ASSERT_EQ(files.Data.size(), 127u + 768u);
    // The value's offset within its slot is stored 90 bytes into a definition here (127 + 90 =
    // 217), but 88 bytes in at version 0 (215). A BCD value takes 35 bytes with its presence byte,
    // which gives the slot length 9 + 35 = 44 at offset 21. Byte 8 carries the version.
    EXPECT_TRUE(ImageIs(files.Data, {{0, LE<int32_t>(7)},
                                     {4, LE<int32_t>(100)},
                                     {8, {5}},
                                     {13, LE<int32_t>(1)},
                                     {21, LE<uint16_t>(9 + 35)},
                                     {23, LE<uint16_t>(1)},
                                     {127, LE<uint16_t>(1)},
                                     {129, SS("Valor")},
                                     {211, {dtBCD, 0, 0, 2, 0, 2}},
                                     {217, LE<uint16_t>(9)},
                                     {219, {1, 1}},
                                     {127 + 94, SS("0")},
                                     {127 + 196, SS("1.5")}}));
    // The area, then pages 1 and 2 of the chain.
    ASSERT_EQ(files.Index.size(), 3u * 4096u);
    // Page n starts at n x 4096. The number at 3950 names the first page of the parameter chain,
    // bytes 7 to 10 of a page name the next one, and the body starts at byte 13. So the chain runs
    // 3950 -> page 1 -> page 2, with {1, 2, 3} in the first page and {4} in the second.
    EXPECT_TRUE(ImageIs(files.Index, {{0, LE<int32_t>(7)},
                                      {8, {5}},
                                      {13, {1}},
                                      {134, SS("ByValor")},
                                      {134 + 31, LE<uint16_t>(9)},
                                      {134 + 35, {1, 3, 1}},
                                      {134 + 54, LE<uint16_t>(1)},
                                      {3891, {1}},
                                      {3908, LE<uint16_t>(1)},
                                      {3950, LE<int32_t>(1)},
                                      {3978, {1}},
                                      {4096, {4}},
                                      {4096 + 7, LE<int32_t>(2)},
                                      {4096 + 13, {1, 2, 3}},
                                      {8192, {4}},
                                      {8192 + 13, {4}}}));
}

TEST(OlderTableWriter, WritesBlobValuesAsByteOffsetChainsBelowVersionFive) {
    OlderTable t;
    t.Version = 4;
    t.BlobBlockSize = 64;
    t.Fields = {Fld("Nota", dtBlob)};
    t.Records = {Rec(1, {std::string(50, 'n')})};
    const OlderFiles files = testing::WriteOlderFiles(t);
    // 46 data bytes a block: two blocks, at 512 and 576.
    ASSERT_EQ(files.Blob.size(), 512u + 128u);
    // A block opens with 18 bytes: previous block, next block and data length, then the signature
    // and the whole value's length, which are checked in the first block only. A link of 0 means
    // there is no such block. The 50 bytes split into 46 and 4, so the lengths differ while the
    // total stays 50.
    std::vector<uint8_t> first = LE<int32_t>(0);
    for (auto part : {LE<int32_t>(576), LE<uint16_t>(46), LE<int32_t>(1), LE<int32_t>(50)})
        first.insert(first.end(), part.begin(), part.end());
    std::vector<uint8_t> second = LE<int32_t>(512);
    for (auto part : {LE<int32_t>(0), LE<uint16_t>(4)})
        second.insert(second.end(), part.begin(), part.end());
    // Offset 29 holds the end of the last block, again as a byte offset: 512 + 2 x 64 = 640, the
    // size of the file.
    EXPECT_TRUE(ImageIs(files.Blob, {{0, LE<int32_t>(7)},
                                     {8, {4}},
                                     {29, LE<int32_t>(640)},
                                     {512, first},
                                     {512 + 18, std::vector<uint8_t>(46, 'n')},
                                     {576, second},
                                     {576 + 18, std::vector<uint8_t>(4, 'n')}}));
    // Presence byte, byte offset and signature.
    const size_t slot = 127 + 768;
    EXPECT_EQ(files.Data[slot + 9], 1);
    EXPECT_EQ(GetLE<int32_t>(files.Data.data() + slot + 10), 512);
    EXPECT_EQ(GetLE<int32_t>(files.Data.data() + slot + 14), 1);
    // The data header remembers the last signature given out. One value was written, so it equals
    // the signature in the slot.
    EXPECT_EQ(GetLE<int32_t>(files.Data.data() + 112), 1);
}

// ---- Upgrades ----

struct LogLines {
    std::vector<std::string> Lines;
    // Static so that it fits the cursor's log callback. The LogLines object comes back through
    // Data, so it must outlive the cursor's use of the callback.
    static bool Add(void* Data, const std::string& Line) {
        static_cast<LogLines*>(Data)->Lines.push_back(Line);
        return true;
    }
    bool Has(const std::string& Line) const {
        return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
    }
    // For lines that end in something a test can't know, such as the time after "started at ".
    // Passing 0 to rfind allows a match at the first character only.
    bool HasStart(const std::string& Start) const {
        return std::any_of(Lines.begin(), Lines.end(),
                           [&](const std::string& l) { return l.rfind(Start, 0) == 0; });
    }
};

// Field numbers start at 1 and follow the order of t.Fields in SmallTable. Vectors start at 0, so
// fValor is 2 while its definition is t.Fields[1] and its offset files.Offsets[1]. Keep the two
// lists in step.
enum : uint16_t { fNome = 1, fValor, fData, fNumero, fNota };

// A string, a BCD, a date with a default, an auto-increment number and a
// BLOB; three slots, the second deleted; an index on the name.
OlderTable SmallTable(uint8_t Version) {
    OlderTable t;
    t.Version = Version;
    t.BlobBlockSize = 100; // not a multiple of 8: the blocks widen
    t.LastRecordID = 3;
    t.LastBlobSignature = 0;
    t.Description = "Abastecimentos";
    // Has to name the slot of the rsDeleted record below, since the free slot in the header is
    // checked: the "free slot" damage puts 4 here, past the three slots, and is refused.
    t.NextFreeRecord = 2;
    t.Fields = {Fld("Nome", dtString, 20), testing::BcdFld("Valor", 2),
                Fld("Data", dtDate, 0, 0, "2021-03-04"), Fld("Numero", dtInteger, 0, fsAutoInc),
                Fld("Nota", dtBlob, 0, fsMemo)};
    const std::string note(300, 'z');
    // Each record tests something different. Slot 1 has a note that needs several blocks. Slot 2
    // is deleted and must not come back as a live record. Slot 3 has a negative amount, a null
    // date and the largest auto-increment value, 7, which differs from its record ID.
    t.Records = {
        Rec(1, {std::string("Troca de oleo"), int64_t{123400}, int64_t{737000}, int64_t{1}, note}),
        Rec(2, {std::string("gone"), OlderValue{}, OlderValue{}, int64_t{2}, OlderValue{}}, rsDeleted),
        Rec(3, {std::string("Pneu"), int64_t{-50000}, OlderValue{}, int64_t{7}, std::string("curta")}),
    };
    // One presence byte, 20 characters with one more byte, and 4 bytes that non-unique keys carry
    // at the end: 26 in all. The unique key on the same field in
    // AnOlderPrimaryKeyStaysThePrimaryIndex is 1 + 21, without those 4.
    const uint16_t nameKey = static_cast<uint16_t>(1 + 21 + 4);
    t.Indexes = {{}, Idx("ByNome", nameKey, {fNome})};
    // Below version 3 the flag stays off, and the empty definition at position 0 is all that marks
    // the primary index as automatic. UpgradeByVersion expects AutoPrimaryIndex() to be true for
    // those versions as well.
    t.AutoPrimary = Version >= 3;
    return t;
}

class TableUpgradeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body. With an empty path
        // Dir() would be "/", and the tests would write and delete there.
        ASSERT_FALSE(folder.Path().empty());
        world = std::make_unique<TableWorld>(folder.Path());
    }
    std::string Dir() const { return folder.Path() + "/"; }
    std::string Path(const std::string& Ext) const { return Dir() + Table + Ext; }

    // Upgrades with the log and the progress recorded.
    void Upgrade() {
        // Each call uses a new cursor, but log and progress belong to the fixture and keep
        // growing. A test that upgrades twice and checks the lines of the second run must clear
        // log.Lines in between.
        auto cursor = NewCursor(*world->directory, Table, true);
        cursor->SetLogCallback(&log, LogLines::Add);
        cursor->SetSteppedProgressCallback(&progress, Progress);
        cursor->UpgradeTable(true, true);
    }
    // The step's text is the key and a later report replaces an earlier one, so 100 after the run
    // means that the step's last report was the complete one.
    static bool Progress(void* Data, const std::string& Step, uint16_t Percent) {
        (*static_cast<std::map<std::string, uint16_t>*>(Data))[Step] = Percent;
        return true;
    }
    int UpgradeCode() {
        return CodeOf([&] { Upgrade(); });
    }
    bool Verify() {
        // The cursor asks for exclusive access, so a test closes its own cursor on the table
        // before it calls Verify().
        auto cursor = NewCursor(*world->directory, Table, true);
        return cursor->RepairTable(true, false, false, false, false, false);
    }
    // File names with their bytes. Comparing two of these maps shows a file that was added,
    // removed or changed, which is how the tests prove that a refused upgrade wrote nothing.
    std::map<std::string, std::vector<uint8_t>> FolderFiles() const {
        return testing::FolderFiles(folder.Path());
    }

    // Declared before world on purpose: members are destroyed in reverse order, so the engine and
    // its directory are gone before the folder is.
    TempFolder folder;
    std::unique_ptr<TableWorld> world;
    LogLines log;
    // The last percentage of each step.
    std::map<std::string, uint16_t> progress;
};

// The live records' values by record ID: name, currency, day, number, note.
struct Row {
    std::string Nome;
    // Empty stands for a null field, which keeps a null apart from a stored 0. Record 3 of
    // SmallTable has a null date.
    std::optional<int64_t> Valor;
    std::optional<int32_t> Data;
    int32_t Numero = 0;
    std::string Nota;
    // Lets a test compare a whole map of rows with one EXPECT_EQ.
    bool operator==(const Row&) const = default;
};

// gtest finds this through Row's namespace and uses it in failure messages. The note is shown by
// its length only, since one of them has 300 characters.
void PrintTo(const Row& R, std::ostream* Out) {
    *Out << R.Nome << "|" << (R.Valor ? std::to_string(*R.Valor) : "null") << "|"
         << (R.Data ? std::to_string(*R.Data) : "null") << "|" << R.Numero << "|" << R.Nota.size();
}

// Goes through the physical slots by number instead of following an index, so the result doesn't
// depend on the indexes being right. Deleted slots are skipped, and the map is keyed by record ID,
// not by slot.
std::map<int32_t, Row> Rows(TDataCursor& Cursor) {
    std::map<int32_t, Row> rows;
    for (int32_t slot = 1; slot <= Cursor.PhysicalRecordsUsed(); ++slot) {
        TRecord* record = nullptr;
        EXPECT_TRUE(Cursor.GetDataRecord(slot, false, false, record));
        if (record == nullptr) continue;
        // Bytes, status and ID are all taken before PutDataRecord() hands the record back. From
        // there on only the copy is read.
        std::vector<uint8_t> buffer(record->Buffer(), record->Buffer() + Cursor.RecordSize());
        const bool live = record->Status() != rsDeleted;
        const int32_t id = record->ID();
        Cursor.PutDataRecord(record);
        if (!live) continue;
        const TRecordLayout& layout = Cursor.Layout();
        Row row;
        // Shared by the fixed-size fields. The largest are the BCD with 34 bytes and the name with
        // 21, so a longer field in SmallTable may need more room here.
        std::vector<uint8_t> value(64);
        bool blank = false;
        layout.GetField(fNome, buffer.data(), value.data(), blank);
        row.Nome = reinterpret_cast<const char*>(value.data());
        layout.GetField(fValor, buffer.data(), value.data(), blank);
        if (!blank) {
            TBcd bcd;
            ReadBcd(value.data(), bcd);
            // The current format stores a BCD where versions below 5 stored a 64-bit amount.
            // Turning it back into a currency lets the tests compare with the number they wrote,
            // such as 123400.
            row.Valor = BCDValueToCurrency(bcd);
        }
        layout.GetField(fData, buffer.data(), value.data(), blank);
        if (!blank) row.Data = GetLE<int32_t>(value.data());
        layout.GetField(fNumero, buffer.data(), value.data(), blank);
        EXPECT_FALSE(blank);
        row.Numero = GetLE<int32_t>(value.data());
        // With no target buffer the call only reports whether the field is null. The slot holds a
        // reference to the BLOB, not its bytes, so ReadValue() fetches the contents through the
        // cursor.
        layout.GetField(fNota, buffer.data(), nullptr, blank);
        if (!blank) {
            const auto note = testing::ReadValue(Cursor, buffer.data(), fNota);
            row.Nota.assign(note.begin(), note.end());
        }
        rows[id] = row;
    }
    return rows;
}

// By version, and with blocks that keep their size (96) or widen (100).
class UpgradeByVersion : public TableUpgradeTest,
                         public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(UpgradeByVersion, KeepsEveryValueTheOldFilesAndPassesVerify) {
    const auto [version, blockSize] = GetParam();
    OlderTable t = SmallTable(static_cast<uint8_t>(version));
    t.BlobBlockSize = blockSize;
    const OlderFiles files = testing::WriteOlderTable(Dir(), Table, t);
    Upgrade();
    // The old files live on under other extensions and must match what the writer produced byte
    // for byte, even when the BLOB blocks were widened in the new file.
    EXPECT_EQ(FileBytes(Path(".dup")), files.Data);
    EXPECT_EQ(FileBytes(Path(".iup")), files.Index);
    EXPECT_EQ(FileBytes(Path(".bup")), files.Blob);
    EXPECT_TRUE(Verify());

    auto cursor = NewCursor(*world->directory, Table, true);
    cursor->OpenCursor();
    const std::map<int32_t, Row> expected = {
        {1, {"Troca de oleo", 123400, 737000, 1, std::string(300, 'z')}},
        {3, {"Pneu", -50000, std::nullopt, 7, "curta"}},
    };
    EXPECT_EQ(Rows(*cursor), expected);
    // Two, not three: the deleted slot doesn't count as a record, although the log line checked
    // below says "3 records" because the conversion counts slots.
    EXPECT_EQ(cursor->TotalRecordCount(), 2);
    TDataHeader header;
    std::string password;
    cursor->GetDataHeader(header, password);
    EXPECT_EQ(header.VersionNum, TableFileVersion);
    EXPECT_EQ(header.Description, "Abastecimentos");
    // Rounds up to the next multiple of 8. For 100: 107 / 8 = 13, times 8 is 104. For 96: 103 / 8
    // = 12, times 8 is 96 again, so those blocks keep their size.
    EXPECT_EQ(header.BlobBlockSize, (blockSize + 7) / 8 * 8);
    // The repair takes the largest auto-increment value.
    EXPECT_EQ(header.LastAutoIncID, 7);
    const TFieldDefinition& data = cursor->Layout().GetFieldDefinition(fData);
    EXPECT_EQ(data.Default, "2021-03-04");
    EXPECT_EQ(cursor->Layout().GetFieldDefinition(fValor).Decimals, 2);
    // The primary index at position 0 is not counted, so ByNome alone makes 1, and its definition
    // is read from position 1.
    EXPECT_EQ(cursor->DataTable()->IndexCount(), 1);
    EXPECT_TRUE(cursor->AutoPrimaryIndex());
    EXPECT_TRUE(cursor->IndexExists("ByNome"));
    EXPECT_EQ(cursor->GetIndexDefinition(1).KeyFields[0], fNome);
    cursor->CloseCursor();

    for (const std::string& line :
         {"Field definitions of " + Table + " upgraded to latest table version 4.00",
          "3 records of " + Table + " upgraded to latest table version 4.00",
          "Index definitions of " + Table + " upgraded to latest table version 4.00",
          "BLOB header of " + Table + " upgraded to latest table version 4.00"})
        EXPECT_TRUE(log.Has(line)) << line;
    EXPECT_TRUE(log.HasStart("Upgrade of table " + Table + " to version 4.00 started at "));
    EXPECT_TRUE(log.HasStart("Upgrade of table " + Table + " to version 4.00 completed at "));
    // 300 bytes and 5 bytes, in blocks of 78 or 86 data bytes.
    EXPECT_TRUE(log.Has("5 BLOB blocks of " + Table + " upgraded to latest table version 4.00"));
    for (const char* step : {"Upgrading field definitions for ", "Upgrading records for ",
                             "Upgrading index definitions for ", "Upgrading BLOB blocks for "})
        EXPECT_EQ(progress[step + Table], 100) << step;
}

// Range() leaves out its end, so this covers versions 0 to 5, each with both block sizes: 12 runs.
INSTANTIATE_TEST_SUITE_P(Versions, UpgradeByVersion,
                         ::testing::Combine(::testing::Range(0, 6), ::testing::Values(96, 100)));

// The new files are repaired in a folder of the run's own before the swap:
// the repair's lines and steps still reach the caller, between the
// conversion's and the last line, and the folder goes. One a killed run
// left, with a table of the same name in it, is removed unread.
TEST_F(TableUpgradeTest, RepairsTheNewFilesBeforeTheSwapAndLeavesNoFolder) {
    testing::WriteOlderTable(Dir(), Table, SmallTable(4));
    const std::string leftover = Path(UpgradeFolderSuffix) + "/";
    fs::create_directories(leftover);
    testing::PutFileBytes(leftover + Table + ".dat", {'s', 't', 'a', 'l', 'e'});
    Upgrade();
    EXPECT_FALSE(fs::exists(Path(UpgradeFolderSuffix)));
    // Gives the position of the first line with this start, so that the order of the lines can be
    // compared. A missing line fails the check and yields the number of lines, one past the last
    // position.
    const auto at = [&](const std::string& Start) {
        const auto found = std::find_if(log.Lines.begin(), log.Lines.end(),
                                        [&](const std::string& l) { return l.starts_with(Start); });
        EXPECT_NE(found, log.Lines.end()) << Start;
        return found - log.Lines.begin();
    };
    const auto converted = at("5 BLOB blocks of " + Table);
    const auto repairStarted = at("Repair of table " + Table + " started at ");
    const auto completed = at("Upgrade of table " + Table + " to version 4.00 completed at ");
    EXPECT_LT(converted, repairStarted);
    EXPECT_LT(repairStarted, completed);
    EXPECT_EQ(completed, static_cast<std::ptrdiff_t>(log.Lines.size()) - 1);
    EXPECT_EQ(progress["Repairing headers"], 100);
    EXPECT_TRUE(Verify());
}

// A run that holds the old data file owns the folder: another run that
// cannot open the file fails without touching it.
TEST_F(TableUpgradeTest, AFolderOfARunThatHoldsTheTableIsLeftAlone) {
    testing::WriteOlderTable(Dir(), Table, SmallTable(4));
    const std::string running = Path(UpgradeFolderSuffix) + "/";
    fs::create_directories(running);
    testing::PutFileBytes(running + Table + ".dat", {'b', 'u', 's', 'y'});
    // Plays the other run: a plain engine file opened exclusively on the old .dat is enough to
    // keep the upgrade out.
    TEngineFile held(world->engine.FileRegistry());
    held.SetFileName(Path(".dat"));
    held.SetExclusive(true);
    held.OpenFile();
    EXPECT_NE(UpgradeCode(), 0);
    EXPECT_EQ(FileBytes(running + Table + ".dat"), (std::vector<uint8_t>{'b', 'u', 's', 'y'}));
    held.CloseFile();
    // With the data file free again, the same folder now counts as a leftover and is removed. It
    // is the open data file that marks a run as alive, not the folder.
    Upgrade();
    EXPECT_FALSE(fs::exists(Path(UpgradeFolderSuffix)));
    EXPECT_TRUE(Verify());
}

TEST(TableUpgradeInMemory, ConvertsTheFilesAndKeepsTheOldOnes) {
    TDataEngine engine;
    engine.Initialize("velqor.lck");
    TDataSession session(engine);
    TDataDirectory* memory = session.OpenDataDirectory("Memory", "", false, false, false);
    // Makes a new file object on every call. The bytes of an in-memory file outlast the object
    // that wrote them, so one object can write and close the file and a later one can open it by
    // the same name.
    const auto file = [&](const std::string& Ext) {
        auto f = std::make_unique<TEngineFile>(engine.FileRegistry());
        f->SetInMemory(true);
        f->SetFileName(memory->Directory() + Table + Ext);
        return f;
    };
    const OlderFiles files = testing::WriteOlderFiles(SmallTable(3));
    for (const auto& [ext, bytes] :
         {std::pair{".dat", &files.Data}, {".idx", &files.Index}, {".blb", &files.Blob}}) {
        auto f = file(ext);
        f->CreateFile();
        f->Write(bytes->data(), static_cast<int32_t>(bytes->size()));
        f->CloseFile();
    }
    // The three files were closed above, which leaves the exclusive cursor free to open them.
    NewCursor(*memory, Table, true)->UpgradeTable(false, false);
    for (const auto& [ext, bytes] :
         {std::pair{".dup", &files.Data}, {".iup", &files.Index}, {".bup", &files.Blob}}) {
        auto f = file(ext);
        f->OpenFile();
        std::vector<uint8_t> kept(static_cast<size_t>(f->GetSize()));
        f->Read(kept.data(), static_cast<int32_t>(kept.size()), false);
        f->CloseFile();
        EXPECT_EQ(kept, *bytes) << ext;
    }
    {
        // The inner block destroys the cursor before its directory is closed at the end of the
        // test.
        auto cursor = NewCursor(*memory, Table, true);
        cursor->OpenCursor();
        EXPECT_EQ(Rows(*cursor).size(), 2u);
        cursor->CloseCursor();
        EXPECT_TRUE(cursor->RepairTable(true, false, false, false, false, false));
    }
    session.CloseDataDirectory(memory, false);
}

TEST_F(TableUpgradeTest, TheCursorMustBeClosedExclusiveAndWritable) {
    testing::WriteOlderTable(Dir(), Table, SmallTable(4));
    // Taken before both attempts, so the comparison at the end covers the two refusals together:
    // neither may write before it checks the cursor's access.
    const auto before = FolderFiles();
    auto shared = NewCursor(*world->directory, Table, false);
    EXPECT_EQ(CodeOf([&] { shared->UpgradeTable(false, false); }), VELQOR_NEEDEXCLACCESS);
    auto readOnly = NewCursor(*world->directory, Table, true);
    readOnly->SetReadOnly(true);
    EXPECT_EQ(CodeOf([&] { readOnly->UpgradeTable(false, false); }), VELQOR_OSEACCES);
    EXPECT_EQ(FolderFiles(), before);
}

TEST_F(TableUpgradeTest, ACurrentOrNewerTableIsOnlyLogged) {
    testing::CreateTable(*world->directory, Table, testing::VehicleTable());
    const auto before = FolderFiles();
    Upgrade();
    // Comparing the whole list also shows that no "started at" line was written: the version is
    // checked before the run announces itself. Upgrade() returns without an error here.
    EXPECT_EQ(log.Lines, std::vector<std::string>{
                             Table + " is already at the highest table version of 4.00, upgrade aborted"});
    EXPECT_EQ(FolderFiles(), before);

    auto bytes = FileBytes(Path(".dat"));
    // Byte 8 of the data file is the version. 7 stands for a table written by a later engine,
    // which must be logged, not converted.
    bytes[8] = 7;
    testing::PutFileBytes(Path(".dat"), bytes);
    log.Lines.clear();
    Upgrade();
    EXPECT_EQ(log.Lines,
              std::vector<std::string>{Table + " is already at a higher table version then the current "
                                               "engine version, upgrade aborted"});
}

TEST_F(TableUpgradeTest, AnEncryptedOlderTableIsRefusedBeforeAnythingIsWritten) {
    OlderTable t = SmallTable(4);
    t.Encrypted = true;
    testing::WriteOlderTable(Dir(), Table, t);
    const auto before = FolderFiles();
    EXPECT_EQ(UpgradeCode(), VELQOR_OLDVERSION);
    EXPECT_EQ(FolderFiles(), before);
    // The refusal is the only line, so the run neither logged a start nor got as far as converting
    // the definitions.
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_TRUE(log.Lines[0].ends_with(", upgrade aborted"));
}

TEST_F(TableUpgradeTest, OlderEdgeCases) {
    // Version 3, two BLOB fields, ten slots: slot 4 gets signatures 7 and 8.
    OlderTable t;
    t.Version = 3;
    t.BlobBlockSize = 64;
    t.LastRecordID = 10;
    t.Fields = {Fld("recordid", dtInteger), Fld("A", dtBlob), Fld("B", dtBlob),
                Fld("Quando", dtTimeStamp, 0, 0, "NOW"), Fld("Dia", dtDate, 0, 0, "DATE")};
    // A is 11 to 20 bytes long and B is 5, so each value fits one 64-byte block with its 46 data
    // bytes. Record i therefore owns blocks 2i - 1 and 2i, which gives 7 and 8 for record 4.
    for (int32_t i = 1; i <= 10; ++i)
        t.Records.push_back(
            Rec(i, {int64_t{i}, std::string(10 + i, 'a'), std::string(5, 'b'), 2.5, int64_t{700000 + i}}));
    const OlderFiles files = testing::WriteOlderTable(Dir(), Table, t);
    Upgrade();
    auto cursor = NewCursor(*world->directory, Table, true);
    cursor->OpenCursor();
    const TRecordLayout& layout = cursor->Layout();
    EXPECT_EQ(layout.GetFieldDefinition(1).FieldName, "_recordid");
    EXPECT_TRUE(
        log.Has("Field name 'recordid' is a reserved field name and has been changed to '_recordid'"));
    EXPECT_EQ(layout.GetFieldDefinition(4).Default, "CURRENT_TIMESTAMP");
    EXPECT_EQ(layout.GetFieldDefinition(5).Default, "CURRENT_DATE");
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor->GetDataRecord(4, false, false, record));
    EXPECT_EQ(layout.GetBlobSignature(2, record->Buffer(), true), 7);
    EXPECT_EQ(layout.GetBlobSignature(3, record->Buffer(), true), 8);
    // The values' first blocks: A of slot 4 follows three earlier pairs.
    EXPECT_EQ(GetLE<int32_t>(record->Buffer() + layout.GetFieldDefinition(2).Offset + 1), 7);
    cursor->PutDataRecord(record);
    TDataHeader header;
    std::string password;
    cursor->GetDataHeader(header, password);
    // Ten records with two values each: the last signature given out is 20, and the header must
    // say so or a new value could get one already in use.
    EXPECT_EQ(header.LastBlobSignature, 20);
    // In a buffer of zeros the field's presence byte is 0, so the field is null and reads as an
    // empty value.
    EXPECT_EQ(testing::ReadValue(*cursor, std::vector<uint8_t>(cursor->RecordSize()).data(), 2).size(), 0u);
    cursor->CloseCursor();
    EXPECT_TRUE(Verify());
    EXPECT_EQ(FileBytes(Path(".dup")), files.Data);
}

TEST_F(TableUpgradeTest, AnOlderPrimaryKeyStaysThePrimaryIndex) {
    // Version 1: no automatic-primary flag; the primary index names a field.
    OlderTable t = SmallTable(1);
    // The first key is unique and has no 4 bytes at its end: 1 + 21. The second is not unique: 1 +
    // 8 + 4, where 8 is the size of a BCD field's amount at this version.
    t.Indexes = {Idx("", 1 + 21, {fNome}, true), Idx("ByValor", 1 + 8 + 4, {fValor})};
    testing::WriteOlderTable(Dir(), Table, t);
    Upgrade();
    EXPECT_TRUE(Verify());
    auto cursor = NewCursor(*world->directory, Table, true);
    cursor->OpenCursor();
    EXPECT_FALSE(cursor->AutoPrimaryIndex());
    const TIndexDefinition& primary = cursor->GetIndexDefinition(0);
    EXPECT_TRUE(primary.KeyUnique);
    EXPECT_EQ(primary.KeyFieldCount, 1);
    EXPECT_EQ(primary.KeyFields[0], fNome);
    EXPECT_TRUE(cursor->IndexExists("ByValor"));
    EXPECT_EQ(cursor->TotalRecordCount(), 2);
    cursor->CloseCursor();
}

TEST_F(TableUpgradeTest, TextsInTheTableLocalesFormatsBecomeFixedForms) {
    // Brazilian Portuguese: day/month/year and a decimal comma.
    OlderTable t;
    t.Version = 2;
    t.LocaleID = 1046;
    t.Fields = {Fld("Desde", dtDate, 0, 0, "04/03/2021"), testing::BcdFld("Valor", 2),
                Fld("Quando", dtTimeStamp, 0, 0, "04/03/2021 10:30:15")};
    t.Fields[1].Minimum = "1,50";
    testing::WriteOlderTable(Dir(), Table, t);
    // The upgrade reads the texts in the table's locale. The process's settings must come out as
    // they went in, since other code in the process converts with them.
    const TFormatSettings before = FormatSettings();
    Upgrade();
    EXPECT_EQ(FormatSettings(), before);
    auto cursor = NewCursor(*world->directory, Table, true);
    cursor->OpenCursor();
    const TRecordLayout& layout = cursor->Layout();
    // The text has the day first, so 04/03/2021 is 4 March. Read with the month first it would
    // become 2021-04-03, and the check would catch it.
    EXPECT_EQ(layout.GetFieldDefinition(1).Default, "2021-03-04");
    EXPECT_EQ(layout.GetFieldDefinition(2).Minimum, "1.5");
    EXPECT_EQ(layout.GetFieldDefinition(3).Default, "2021-03-04 10:30:15");
    cursor->CloseCursor();
}

TEST_F(TableUpgradeTest, UserFormatDefaultsBecomeFixedForms) {
    // Values written in the table locale's formats while the process uses
    // others.
    struct Case {
        // One text of a definition, the type of its field and the form expected after conversion.
        // The words for the current date or time are matched without regard to case and only for
        // date and time types: "NOW" in a string field stays. A text that can't be read, such as
        // "not a date", is kept as it is.
        uint8_t DataType;
        std::string Old, New;
    } cases[] = {
        {dtDate, "2020-12-31", "2020-12-31"},
        {dtDate, "date", "CURRENT_DATE"},
        {dtTime, "TIME", "CURRENT_TIME"},
        {dtTimeStamp, "NOW", "CURRENT_TIMESTAMP"},
        {dtTimeStamp, "Date", "CURRENT_DATE"},
        {dtFloat, "2.50", "2.5"},
        {dtBCD, "1.50", "1.5"},
        {dtString, "NOW", "NOW"},
        {dtDate, "not a date", "not a date"},
        {dtInteger, "12", "12"},
    };
    const TFormatSettings settings;
    for (const Case& c : cases) {
        std::string result;
        ConvertOldValueText(c.Old, c.DataType, result, settings);
        EXPECT_EQ(result, c.New) << c.Old;
    }
}

// Two engines upgrade tables of different locales at once while another
// thread converts in the process's formats: each reads with its own formats,
// and the process's settings stay as they were.
TEST_F(TableUpgradeTest, UpgradesInOtherLocalesAtOnceLeaveEveryConversionItsOwnFormats) {
    struct TSide {
        int32_t LocaleID;
        std::string Date, Amount;
    };
    // Brazilian Portuguese and English (US): each text reads as 4 March
    // 2021 and 1.5 only in its own locale.
    const TSide sides[] = {{1046, "04/03/2021", "1,50"}, {1033, "3/4/2021", "1.50"}};
    // Many values, so that the conversions take a while.
    constexpr int32_t Pairs = 60;
    const auto olderTable = [&](const TSide& side) {
        OlderTable t;
        t.Version = 2;
        t.LocaleID = side.LocaleID;
        // Adds a date and an amount in turn, so the odd field numbers 1 to 119 are dates and the
        // even ones 2 to 120 are amounts. The check after the upgrades steps through the fields in
        // the same way.
        for (int32_t i = 0; i < Pairs; ++i) {
            t.Fields.push_back(Fld("Dia" + std::to_string(i), dtDate, 0, 0, side.Date));
            t.Fields.push_back(testing::BcdFld("Valor" + std::to_string(i), 2));
            t.Fields.back().Minimum = side.Amount;
        }
        return t;
    };
    // The process's formats: year first, in which neither table's texts read.
    const TFormatSettings saved = FormatSettings();
    ChangeFormatSettings([](TFormatSettings& s) {
        s.ShortDateFormat = "yyyy/mm/dd";
        s.DateSeparator = '/';
        s.DecimalSeparator = '.';
    });
    const TFormatSettings process = FormatSettings();

    TempFolder folders[2];
    std::unique_ptr<TableWorld> worlds[2];
    for (int side = 0; side < 2; ++side)
        worlds[side] = std::make_unique<TableWorld>(folders[side].Path());
    std::atomic<bool> done{false};
    std::atomic<int32_t> wrong{0};
    // Converts in the process's formats for as long as the upgrades run. It only counts failures,
    // and the test reads the count after the thread has been joined.
    std::thread converter([&] {
        while (!done) {
            TDateTime day = 0;
            const TFormatSettings& now = FormatSettings();
            if (!TryLocalTextToDate("2021/03/04", day) || FormatAnsiDate(day) != "2021-03-04" ||
                now.DecimalSeparator != '.')
                ++wrong;
        }
    });
    const int32_t rounds = EnvCount("VELQOR_UPGRADE_LOCALE_ROUNDS", 3);
    for (int32_t round = 0; round < rounds; ++round) {
        // Each round needs a new name, because the table of the round before is already at the
        // current version and would only be logged.
        const std::string name = Table + "_" + std::to_string(round);
        std::thread upgrades[2];
        std::string failures[2];
        for (int side = 0; side < 2; ++side) {
            testing::WriteOlderTable(folders[side].Path() + "/", name, olderTable(sides[side]));
            // side is captured by value, since the loop goes on while the thread runs. The table
            // is written before its thread starts, and each side has its own folder and engine.
            upgrades[side] = std::thread([&, side] {
                // An exception that leaves a thread's function ends the whole process. Its text
                // goes to the string of its own side, which the test reads only after joining.
                try {
                    auto cursor = NewCursor(*worlds[side]->directory, name, true);
                    cursor->UpgradeTable(false, false);
                } catch (const std::exception& e) {
                    failures[side] = e.what();
                }
            });
        }
        for (std::thread& upgrade : upgrades)
            upgrade.join();
        EXPECT_EQ(failures[0], "");
        EXPECT_EQ(failures[1], "");
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(sides[side].LocaleID);
            auto cursor = NewCursor(*worlds[side]->directory, name, true);
            cursor->OpenCursor();
            // Counted and checked once per table, so that a wrong locale gives one failure and not
            // up to 60.
            int32_t misread = 0;
            for (uint16_t field = 1; field <= 2 * Pairs; field += 2) {
                const TFieldDefinition& day = cursor->Layout().GetFieldDefinition(field);
                const TFieldDefinition& amount = cursor->Layout().GetFieldDefinition(field + 1);
                if (day.Default != "2021-03-04" || amount.Minimum != "1.5") ++misread;
            }
            EXPECT_EQ(misread, 0);
            cursor->CloseCursor();
        }
    }
    // Must come before the join: the converter loops until it sees this flag.
    done = true;
    converter.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(FormatSettings(), process);
    // The settings belong to the whole process, so the tests that run later need the saved ones
    // back.
    SetFormatSettings(saved);
}

TEST_F(TableUpgradeTest, ABlobOffsetOfAVersionFourRecordBecomesItsBlockNumber) {
    OlderTable t;
    t.Version = 4;
    t.BlobBlockSize = 64;
    t.LastRecordID = 4;
    t.Fields = {Fld("Nota", dtBlob)};
    for (int32_t i = 1; i <= 4; ++i)
        t.Records.push_back(Rec(i, {std::string(20, static_cast<char>('a' + i))}));
    OlderFiles files = testing::WriteOlderTable(Dir(), Table, t);
    // The fourth value starts at 512 + 3 x 64; a fifth slot points into a
    // block and is logged and dropped.
    EXPECT_EQ(GetLE<int32_t>(files.Data.data() + files.RecordsStart + 3 * files.RecordLength + 10),
              512 + 3 * 64);
    // Moves the offset of slot 3 from its block's start, 512 + 2 x 64 = 640, to 645, where no
    // block begins. The 10 bytes skipped are the 9-byte slot header and the presence byte.
    PutLE<int32_t>(files.Data.data() + files.RecordsStart + 2 * files.RecordLength + 10, 512 + 2 * 64 + 5);
    testing::PutFileBytes(Path(".dat"), files.Data);
    Upgrade();
    EXPECT_TRUE(log.Has("BLOB offset 645 in field Nota of record 3 of " + Table +
                        " is invalid and has been set to 0"));
    auto cursor = NewCursor(*world->directory, Table, true);
    cursor->OpenCursor();
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor->GetDataRecord(4, false, false, record));
    // Block numbers count from 1: (704 - 512) / 64 + 1 = 4. The + 1 after the field's offset steps
    // over the presence byte.
    EXPECT_EQ(GetLE<int32_t>(record->Buffer() + cursor->Layout().GetFieldDefinition(1).Offset + 1), 4);
    const auto value = testing::ReadValue(*cursor, record->Buffer(), 1);
    EXPECT_EQ(std::string(value.begin(), value.end()), std::string(20, 'e'));
    cursor->PutDataRecord(record);
}

TEST_F(TableUpgradeTest, WidenedBlocksHoldFullChainsPaddedWithZeros) {
    // Blocks of 100 bytes become 104: the values are laid out anew, every
    // block of a chain but the last full, and no byte past a block's data
    // is anything but zero.
    testing::WriteOlderTable(Dir(), Table, SmallTable(2));
    Upgrade();
    EXPECT_TRUE(Verify());
    const auto blob = FileBytes(Path(".blb"));
    ASSERT_EQ((blob.size() - 512) % 104, 0u);
    const size_t blocks = (blob.size() - 512) / 104;
    // 300 bytes in 86-byte blocks, then 5 bytes.
    EXPECT_EQ(blocks, 4u + 1u);
    for (size_t b = 0; b < blocks; ++b) {
        const uint8_t* block = blob.data() + 512 + b * 104;
        const uint16_t length = GetLE<uint16_t>(block + 8);
        // Bytes 4 to 7 of a block name the next block, 0 at the end of a chain, and bytes 8 and 9
        // hold the data length. The 300-byte note fills three blocks of 86 bytes and leaves 42 for
        // the fourth, whose remaining bytes must be zero.
        EXPECT_TRUE(GetLE<int32_t>(block + 4) == 0 || length == 104 - 18) << "block " << b + 1;
        for (size_t i = 18 + length; i < 104; ++i)
            EXPECT_EQ(block[i], 0) << "block " << b + 1 << " byte " << i;
    }
}

TEST_F(TableUpgradeTest, ABlobChainThatLoopsIsCutAndLogged) {
    // Blocks widen (100 to 104), so values are laid out anew: the 300-byte
    // note of slot 1 lies in blocks 1 to 4, and block 2 links to itself.
    OlderTable t = SmallTable(2);
    OlderFiles files = testing::WriteOlderFiles(t);
    // Block 2 starts at 512 + 100, and its next link lies 4 bytes in. It now holds the block's own
    // byte offset, so following the chain would never reach an end.
    PutLE<int32_t>(files.Blob.data() + 512 + 100 + 4, 512 + 100);
    testing::WriteOlderTable(Dir(), Table, t);
    // Replaces just the .blb that WriteOlderTable() has written. The data and index files still
    // describe the table with its whole note.
    testing::PutFileBytes(Path(".blb"), files.Blob);
    Upgrade();
    EXPECT_TRUE(log.Has("BLOB value of field Nota of record 1 of " + Table +
                        " is damaged and has been cut to 164 bytes"));
    EXPECT_TRUE(Verify());
    auto cursor = NewCursor(*world->directory, Table, true);
    cursor->OpenCursor();
    // An old block of 100 bytes carries 82 data bytes. Blocks 1 and 2 are read once each before
    // the loop is noticed, so 2 x 82 = 164 bytes of the note remain.
    EXPECT_EQ(Rows(*cursor)[1].Nota, std::string(2 * 82, 'z'));
    cursor->CloseCursor();
}

TEST_F(TableUpgradeTest, TextIndexParametersAndKeysComeAlong) {
    OlderTable t = SmallTable(5);
    t.TextKeyFields = {fNome};
    // One stop word long enough that the include set starts the second
    // page of the chain.
    std::vector<uint8_t> first;
    const auto put32 = [](std::vector<uint8_t>& Body, int32_t Value) {
        const auto bytes = LE<int32_t>(Value);
        Body.insert(Body.end(), bytes.begin(), bytes.end());
    };
    // The body holds the number of stop words, then length and text of each, then the set of space
    // characters with its size in front. That makes 4 + 4 + 4037 + 4 + 32 = 4081 of the 4083 bytes
    // a page has after its 13-byte header. The next 4-byte size no longer fits.
    put32(first, 1);
    put32(first, 4037);
    first.insert(first.end(), 4037, 'w');
    put32(first, 32);
    std::vector<uint8_t> spaces(32, 0);
    // A set has one bit per character. The space is character 32, so it is bit 0 of byte 4.
    spaces[' ' / 8] = 1 << (' ' % 8);
    first.insert(first.end(), spaces.begin(), spaces.end());
    std::vector<uint8_t> second;
    put32(second, 32);
    // All bits set: every character belongs to the include set, so the check below may pick 'q' or
    // any other.
    second.insert(second.end(), 32, 0xFF);
    t.TextParamBodies = {first, second};
    testing::WriteOlderTable(Dir(), Table, t);
    Upgrade();
    EXPECT_TRUE(Verify());
    auto cursor = NewCursor(*world->directory, Table, true);
    cursor->OpenCursor();
    EXPECT_EQ(TTextIndexParams::TextStopWords(*cursor).Count(), 1);
    EXPECT_TRUE(TTextIndexParams::TextSpaceChars(*cursor).Contains(' '));
    EXPECT_TRUE(TTextIndexParams::TextIncludeChars(*cursor).Contains('q'));
    EXPECT_TRUE(TTextIndexWords::IsTextIndexedField(*cursor, fNome));
    cursor->CloseCursor();
}

// ---- Damaged older files ----

struct Damage {
    const char* Name;
    int Code;
    // Spoils one field of a sound set of files in memory, before they are written to the folder.
    std::function<void(OlderFiles&)> Apply;
};

TEST_F(TableUpgradeTest, DamagedOlderFilesAreRefusedWithTheFolderUnchanged) {
    // Address of byte At in the definition of field number Field, counted from 0: 127 header
    // bytes, then 768 bytes per definition. For example, field 4 is Nota, and byte 90 is where its
    // value's offset is stored.
    const auto field = [](OlderFiles& f, size_t Field, size_t At) {
        return f.Data.data() + 127 + Field * 768 + At;
    };
    // Each entry breaks one rule and leaves the rest intact, so the code shows which check refused
    // it. Examples: 9 at offset 13 claims 8 slots where 3 exist; a value offset of 3 lies inside
    // the 9-byte slot header; key field 6 names a field in a table of 5; page 2 linked back to
    // page 1 makes the parameter chain a loop.
    const std::vector<Damage> damages = {
        {"field count", VELQOR_HEADERCORRUPT,
         [](OlderFiles& f) { PutLE<uint16_t>(f.Data.data() + 23, 2000); }},
        {"field count past the file", VELQOR_HEADERCORRUPT,
         [](OlderFiles& f) { PutLE<uint16_t>(f.Data.data() + 23, 9); }},
        {"record length", VELQOR_HEADERCORRUPT,
         [](OlderFiles& f) { PutLE<uint16_t>(f.Data.data() + 21, 4); }},
        {"slots past the file", VELQOR_HEADERCORRUPT,
         [](OlderFiles& f) { PutLE<int32_t>(f.Data.data() + 13, 9); }},
        {"free slot", VELQOR_HEADERCORRUPT, [](OlderFiles& f) { PutLE<int32_t>(f.Data.data() + 9, 4); }},
        {"value offset", VELQOR_HEADERCORRUPT,
         [&](OlderFiles& f) { PutLE<uint16_t>(field(f, 4, 90), static_cast<uint16_t>(f.RecordLength - 2)); }},
        {"value offset in the header", VELQOR_HEADERCORRUPT,
         [&](OlderFiles& f) { PutLE<uint16_t>(field(f, 0, 90), 3); }},
        {"data type", VELQOR_HEADERCORRUPT, [&](OlderFiles& f) { *field(f, 1, 84) = 99; }},
        {"BLOB field count", VELQOR_HEADERCORRUPT,
         [](OlderFiles& f) { PutLE<uint16_t>(f.Data.data() + 25, 2); }},
        {"block size", VELQOR_HEADERCORRUPT, [](OlderFiles& f) { PutLE<int32_t>(f.Data.data() + 4, 8); }},
        {"index count", VELQOR_INDEXCORRUPT, [](OlderFiles& f) { f.Index[13] = 31; }},
        {"key field count", VELQOR_INDEXCORRUPT, [](OlderFiles& f) { f.Index[14 + 120 + 37] = 17; }},
        {"key field", VELQOR_INDEXCORRUPT,
         [](OlderFiles& f) { PutLE<uint16_t>(f.Index.data() + 14 + 120 + 54, 6); }},
        {"index area", VELQOR_INDEXCORRUPT, [](OlderFiles& f) { f.Index.resize(4000); }},
        {"parameter chain outside", VELQOR_INDEXCORRUPT,
         [](OlderFiles& f) { PutLE<int32_t>(f.Index.data() + 3950, 7); }},
        {"parameter chain loop", VELQOR_INDEXCORRUPT,
         [](OlderFiles& f) { PutLE<int32_t>(f.Index.data() + 2 * 4096 + 7, 1); }},
        {"next ending block", VELQOR_MEMOCORRUPT,
         [](OlderFiles& f) { PutLE<int32_t>(f.Blob.data() + 29, 99); }},
        {"BLOB header", VELQOR_MEMOCORRUPT, [](OlderFiles& f) { f.Blob.resize(100); }},
    };
    OlderTable t = SmallTable(5);
    t.TextKeyFields = {fNome};
    t.TextParamBodies = {{0}, {0}};
    for (const Damage& damage : damages) {
        // The engine and its directory must go before the folder under them is emptied. A new
        // world also makes sure that nothing remembered from the previous damage has a say in the
        // next.
        world.reset();
        fs::remove_all(folder.Path());
        fs::create_directories(folder.Path());
        world = std::make_unique<TableWorld>(folder.Path());
        OlderFiles files = testing::WriteOlderFiles(t);
        damage.Apply(files);
        testing::PutFileBytes(Path(".dat"), files.Data);
        testing::PutFileBytes(Path(".idx"), files.Index);
        testing::PutFileBytes(Path(".blb"), files.Blob);
        const auto before = FolderFiles();
        EXPECT_EQ(UpgradeCode(), damage.Code) << damage.Name;
        EXPECT_EQ(FolderFiles(), before) << damage.Name;
    }
}

TEST_F(TableUpgradeTest, AnOlderAmountNoCurrencyHoldsIsRefused) {
    OlderTable t = SmallTable(4);
    OlderFiles files = testing::WriteOlderFiles(t);
    // 9 x 10^17 with no decimals: beyond the largest currency.
    PutLE<int64_t>(files.Data.data() + files.RecordsStart + files.Offsets[1] + 1, 900000000000000000);
    // Writes all three files, after which the .dat is replaced by the altered one.
    testing::WriteOlderTable(Dir(), Table, t);
    testing::PutFileBytes(Path(".dat"), files.Data);
    const auto before = FolderFiles();
    EXPECT_EQ(UpgradeCode(), VELQOR_FILECORRUPT);
    EXPECT_EQ(FolderFiles(), before);
}

TEST_F(TableUpgradeTest, ARecordThatWouldGrowTooLongIsRefused) {
    // Each BCD value grows from 9 to 35 bytes: a record of 65417 bytes
    // with 300 of them would need 73233.
    OlderTable t;
    t.Version = 1;
    // A string of 255 takes 257 bytes with its presence byte and one more at the end. The slot is
    // 9 + 244 x 257 + 300 x 9 = 65417 bytes, which the 16-bit record length in the header can
    // still hold. 73233 is past its limit of 65535.
    for (int i = 0; i < 244; ++i)
        t.Fields.push_back(Fld("S" + std::to_string(i), dtString, 255));
    for (int i = 0; i < 300; ++i)
        t.Fields.push_back(testing::BcdFld("V" + std::to_string(i), 2));
    testing::WriteOlderTable(Dir(), Table, t);
    const auto before = FolderFiles();
    EXPECT_EQ(UpgradeCode(), VELQOR_RECTOOBIG);
    EXPECT_EQ(FolderFiles(), before);
}

// ---- Crashes ----

class UpgradeCrashTest : public TableUpgradeTest {
  protected:
    // Gives every crash the same start: an empty folder, a new engine, a version 4 table and an
    // earlier .dup. The members files and Earlier are what CheckOldOrNew() compares with later.
    void Fresh() {
        world.reset();
        fs::remove_all(folder.Path());
        fs::create_directories(folder.Path());
        world = std::make_unique<TableWorld>(folder.Path());
        files = testing::WriteOlderTable(Dir(), Table, SmallTable(4));
        // A copy an earlier upgrade kept goes only when the new one is kept.
        testing::PutFileBytes(Path(".dup"), Earlier);
    }
    const std::vector<uint8_t> Earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    // After a crash: the old table, which a new upgrade converts, or the
    // complete new one beside the old files, which needs no repair. Either
    // way a new upgrade leaves no folder of the run behind. Counts the
    // outcomes in Olds and News.
    void CheckOldOrNew(const std::string& Context) {
        // Comes first because a killed run may leave a journal behind. The files can be judged as
        // old or new only after recovery has dealt with it.
        world->directory->RecoverJournals();
        const auto data = FileBytes(Path(".dat"));
        std::cerr << Context << ": " << (data == files.Data ? "old" : "new") << "\n";
        // The else branch reads data[8]. A fatal check ends only this helper, so the caller's loop
        // goes on to the next crash.
        ASSERT_GT(data.size(), 8u) << Context;
        if (data == files.Data) {
            ++Olds;
            EXPECT_EQ(FileBytes(Path(".idx")), files.Index) << Context;
            EXPECT_EQ(FileBytes(Path(".blb")), files.Blob) << Context;
            // The earlier copy is the sign that the swap never took effect. In the new state .dup
            // holds the old data file instead.
            EXPECT_EQ(FileBytes(Path(".dup")), Earlier) << Context;
            Upgrade();
        } else {
            ++News;
            EXPECT_EQ(data[8], TableFileVersion) << Context;
            EXPECT_EQ(FileBytes(Path(".dup")), files.Data) << Context;
            EXPECT_EQ(FileBytes(Path(".iup")), files.Index) << Context;
            EXPECT_EQ(FileBytes(Path(".bup")), files.Blob) << Context;
            // Runs before the next upgrade, to show that the table was complete as soon as the
            // journals had been recovered.
            ExpectComplete(Context);
            // Removes the lines of earlier rounds, which could otherwise satisfy the check after
            // the upgrade.
            log.Lines.clear();
            Upgrade();
            EXPECT_TRUE(log.HasStart(Table + " is already at the highest table version")) << Context;
        }
        ExpectComplete(Context);
        EXPECT_FALSE(fs::exists(Path(UpgradeFolderSuffix))) << Context;
        for (const auto& [name, bytes] : FolderFiles())
            EXPECT_FALSE(name.ends_with(".tmp") || name.ends_with(".jnl")) << Context << ": " << name;
    }
    // Verify passes, the header counts the two live records and each index
    // leads to both.
    void ExpectComplete(const std::string& Context) {
        EXPECT_TRUE(Verify()) << Context;
        auto cursor = NewCursor(*world->directory, Table, true);
        cursor->OpenCursor();
        EXPECT_EQ(cursor->TotalRecordCount(), 2) << Context;
        EXPECT_EQ(Rows(*cursor).size(), 2u) << Context;
        // Position 0 follows the record IDs, so record 1 comes before record 3. Position 1 follows
        // the names, so the same two records come out the other way round.
        const std::vector<std::string> byID = {"Troca de oleo", "Pneu"};
        EXPECT_EQ(NamesThrough(*cursor, 0), byID) << Context;
        const std::vector<std::string> byName = {"Pneu", "Troca de oleo"};
        EXPECT_EQ(NamesThrough(*cursor, 1), byName) << Context;
        cursor->CloseCursor();
    }
    // The names of the records in the order of the index at Position.
    static std::vector<std::string> NamesThrough(TDataCursor& Cursor, uint8_t Position) {
        // Chosen before anything is read, since the order of GetNextRecord() depends on it.
        // SetToBegin() stands before the first record, so the loop starts with a step and ends at
        // the first result other than NavOk.
        Cursor.SetIndexPos(Position);
        EXPECT_EQ(Cursor.RecordCount(), 2);
        Cursor.SetToBegin();
        std::vector<uint8_t> row(Cursor.RecordSize());
        std::vector<uint8_t> value(64);
        std::vector<std::string> names;
        while (Cursor.GetNextRecord(row.data()) == TDataCursor::NavOk) {
            bool blank = false;
            Cursor.Layout().GetField(fNome, row.data(), value.data(), blank);
            names.emplace_back(reinterpret_cast<const char*>(value.data()));
        }
        return names;
    }
    OlderFiles files;
    int32_t Olds = 0, News = 0;
};

TEST_F(UpgradeCrashTest, AChildKilledDuringTheConversionOrItsRepairLeavesTheOldTable) {
    // The repair of the new files runs before they are swapped in.
    const char* steps[] = {"Upgrading field definitions",
                           "Upgrading records",
                           "Upgrading index definitions",
                           "Upgrading BLOB blocks",
                           "Repairing headers",
                           "Repairing record, index",
                           "Repairing index"};
    const int32_t stepCount = static_cast<int32_t>(std::size(steps));
    const int32_t crashes = EnvCount("VELQOR_UPGRADE_CRASHES", stepCount);
    for (int32_t crash = 0; crash < crashes; ++crash) {
        Fresh();
        // A count above the number of steps starts again from the first one.
        const std::string step = steps[crash % stepCount];
        const int killed = InChildProcess([&] {
            auto cursor = NewCursor(*world->directory, Table, true);
            struct Kill {
                std::string Step;
                static bool Progress(void* Data, const std::string& Step, uint16_t) {
                    // The reported text may go on after the step's name, for instance with the
                    // table, so only its start is compared. SIGKILL can't be caught: no destructor
                    // or clean-up runs in the child, much as if the machine had stopped.
                    if (Step.starts_with(static_cast<Kill*>(Data)->Step)) ::raise(SIGKILL);
                    return true;
                }
            } kill{step};
            cursor->SetSteppedProgressCallback(&kill, Kill::Progress);
            cursor->UpgradeTable(true, false);
            return 0;
        });
        // -1 stands for a child that was killed. The 0 returned after UpgradeTable() would mean
        // that the step never came up, for example because its text has changed.
        EXPECT_EQ(killed, -1) << "the child finished its upgrade";
        // All of these steps lie before the swap, so the old data file and the earlier copy must
        // be untouched even before CheckOldOrNew() recovers the journals.
        EXPECT_EQ(FileBytes(Path(".dat")), files.Data) << step;
        EXPECT_EQ(FileBytes(Path(".dup")), Earlier) << step;
        CheckOldOrNew(step);
    }
}

TEST_F(UpgradeCrashTest, AChildKilledDuringTheSwapLeavesTheOldTableOrTheNewOne) {
    // Each run ends the child right after its n-th write, rename or delete
    // of a replacement: through the repair of the new files in their own
    // folder and the swap after it. A torn first write of the swap's record
    // leaves an incomplete record: the old table.
    const int32_t points = EnvCount("VELQOR_UPGRADE_SWAP_CRASHES", 18);
    for (int32_t point = 1; point <= points; ++point) {
        Fresh();
        const int status = InChildProcess([&] {
            // Ends the child at the given operation. Point 1 stops at the first, and a point
            // beyond the last operation lets the upgrade finish.
            testing_files::TCrashPointJournalIO io(point);
            // Odd points tear the write they stop at, as a power loss may.
            io.Torn = point % 2 == 1;
            world->directory->SetJournalIO(&io);
            NewCursor(*world->directory, Table, true)->UpgradeTable(false, false);
            // The directory holds a pointer to io, a local of this lambda, so it is cleared before
            // io goes away.
            world->directory->SetJournalIO(nullptr);
            return 0;
        });
        // kCrashExit means that the point was reached, 0 that the upgrade needed fewer operations.
        // In both cases the table must then be whole.
        EXPECT_TRUE(status == testing_files::kCrashExit || status == 0) << point;
        CheckOldOrNew("crash point " + std::to_string(point));
    }
    // Guards the test itself: if all points fell on one side of the swap, the other outcome would
    // go untested. One point gives only one outcome, so at least two are needed to ask for both.
    if (points >= 2) {
        EXPECT_TRUE(Olds > 0 && News > 0) << Olds << " old, " << News << " new";
    }
}

} // namespace
} // namespace velqor
