/*
 * Runs the cursor's table operations against real files in a temporary folder and checks both the
 * error codes and what is left on disk. The fixture supplies a folder, a world with a session and
 * a directory on it, and short ways to make tables and cursors. The tests then look at file names,
 * file sizes, the number of files or the log of file events, because a table operation that fails
 * has to leave the old files as they were. Counts of files are taken after the directory has
 * settled its written files, since journals would otherwise disturb them.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_files.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/cursor/text_index_params.h"
#include "engine/storage/data_table.h"
#include "engine/support/bytes.h"
#include "engine/support/test_file_events.h"

namespace velqor {
namespace {

using testing::AppendRecord;
using testing::CodeOf;
using testing::NewCursor;
using testing::TableWorld;
using testing::TempFolder;
using testing::VehicleTable;
namespace fs = std::filesystem;

class DataCursorTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        world = std::make_unique<TableWorld>(folder.Path());
    }

    // Exclusive unless asked otherwise, because creating and emptying demand it. The cursor comes
    // back closed; a test that needs it open calls OpenCursor itself.
    std::unique_ptr<TDataCursor> Cursor(const std::string& Name, bool Exclusive = true) {
        return NewCursor(*world->directory, Name, Exclusive);
    }

    // Params is taken by value because creating a table changes its parameters; the caller's own
    // copy stays as it was.
    void Create(const std::string& Name, TCursorCreateParams Params = VehicleTable()) {
        testing::CreateTable(*world->directory, Name, std::move(Params));
    }

    // The table's files in the folder, by extension.
    std::vector<std::string> FilesOf(const std::string& Name) const {
        // Found in the fixed order .dat, .idx, .blb, so tests can compare whole lists. Backup
        // extensions are not looked for, so a table set aside counts as having no files.
        std::vector<std::string> found;
        for (const char* ext : {".dat", ".idx", ".blb"})
            if (fs::exists(folder / (Name + ext))) found.push_back(ext);
        return found;
    }

    // Counts whatever is in the folder, under any name, so a file left behind by a replacement
    // under a temporary name shows up too.
    size_t FolderFileCount() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path()))
            ++count;
        return count;
    }

    // Declared before the world so that it is destroyed after it: the engine lets go of its files
    // while the folder still exists.
    TempFolder folder;
    std::unique_ptr<TableWorld> world;
};

TEST_F(DataCursorTablesTest, CreateChecksRoundsSizesAndMakesOnlyTheFilesNeeded) {
    auto cursor = Cursor("T05_COMB", false);
    TCursorCreateParams params = VehicleTable();
    EXPECT_EQ(CodeOf([&] { cursor->CreateTable(params); }), VELQOR_NEEDEXCLACCESS);
    cursor->SetExclusive(true);
    // CreateTable asks for exclusive access before it looks at the read-only flag, so the cursor
    // has to be exclusive for this second refusal to show.
    cursor->SetReadOnly(true);
    EXPECT_EQ(CodeOf([&] { cursor->CreateTable(params); }), VELQOR_OSEACCES);
    cursor->SetReadOnly(false);
    params.Table.IndexPageSize = 1020;
    // The numbers 7 and 9 are not positions on purpose. The fields must come out as 1 and 2, and
    // the index key, which names field 9, must come out naming field 2.
    params.Table.FieldDefinitions[0].FieldNum = 7;
    params.Table.FieldDefinitions[1].FieldNum = 9;
    params.Table.NumberOfIndexes = 1;
    params.Table.IndexDefinitions.resize(IndexSlotCount);
    // The one index goes into slot 1, not slot 0: the primary index has position 0 and is not
    // counted in NumberOfIndexes.
    params.Table.IndexDefinitions[1] = testing::Index("Por Km", false, {9}, 0);
    params.LeaveOpen = true;
    cursor->CreateTable(params);
    EXPECT_EQ(params.Table.IndexPageSize, 1024);
    ASSERT_TRUE(cursor->IsOpen());
    // Numbers became positions and the key followed its field.
    EXPECT_EQ(cursor->DataTable()->FieldDefinitions()[1].FieldNum, 2);
    EXPECT_EQ(cursor->GetIndexDefinition(1).KeyFields[0], 2);
    EXPECT_EQ(cursor->GetIndexDefinition(1).KeySize, 1 + 4 + 4);
    cursor->CloseCursor();
    // The plain vehicle table has no BLOB field, so no .blb file is made.
    EXPECT_EQ(FilesOf("T05_COMB"), (std::vector<std::string>{".dat", ".idx"}));

    auto blobs = Cursor("T08_OUTR");
    TCursorCreateParams withBlob = VehicleTable(true);
    withBlob.Table.IndexPageSize = 4097;
    blobs->CreateTable(withBlob);
    EXPECT_EQ(withBlob.Table.IndexPageSize, 4104);
    EXPECT_FALSE(blobs->IsOpen());
    EXPECT_EQ(FilesOf("T08_OUTR"), (std::vector<std::string>{".dat", ".idx", ".blb"}));
    TDataHeader header;
    std::string password;
    // The cursor is closed here, so the header comes from the file: 4104 is the size that was
    // written, not just the one left in the parameters.
    blobs->GetDataHeader(header, password);
    EXPECT_EQ(header.IndexPageSize, 4104);
    EXPECT_EQ(header.BlobFieldCount, 1);

    // A definition that fails its checks makes no file.
    TCursorCreateParams bad = VehicleTable();
    bad.Table.FieldDefinitions[1].FieldName = "RecordID";
    // The name is refused by the definition checks, which run before the directory is asked to
    // make anything.
    EXPECT_EQ(CodeOf([&] { Cursor("T09_OLEO")->CreateTable(bad); }), VELQOR_INVALIDFIELDNAME);
    EXPECT_TRUE(FilesOf("T09_OLEO").empty());
}

TEST_F(DataCursorTablesTest, TextIndexParametersAreSettledAtCreate) {
    auto defaults = Cursor("T05_COMB");
    TCursorCreateParams params = VehicleTable();
    // Left open so that the settled parameters can be read from the cursor.
    params.LeaveOpen = true;
    defaults->CreateTable(params);
    EXPECT_EQ(TTextIndexParams::TextStopWords(*defaults).Count(), 22);
    EXPECT_TRUE(TTextIndexParams::TextSpaceChars(*defaults).Contains(' '));
    // When the table is left open, CreateTable does not write the parameters itself; they stay
    // marked as changed until they are written.
    EXPECT_TRUE(TTextIndexParams::TextParamsDirty(*defaults));
    defaults->CloseCursor();

    auto none = Cursor("T06_DESP");
    // A list that is present but empty: it must clear the 22 default words, not fall back to them.
    params.TextIndexStopWords = std::vector<std::string>{};
    // One character is enough to replace the whole default set, which is why the space is no
    // longer in it below.
    params.TextIndexSpaceChars.Include('#');
    none->CreateTable(params);
    EXPECT_EQ(TTextIndexParams::TextStopWords(*none).Count(), 0);
    EXPECT_TRUE(TTextIndexParams::TextSpaceChars(*none).Contains('#'));
    EXPECT_FALSE(TTextIndexParams::TextSpaceChars(*none).Contains(' '));
    none->CloseCursor();
}

TEST_F(DataCursorTablesTest, AnExistingTableIsReplacedOnlyWhenAskedAndOnlyWhole) {
    Create("T04_VEIC");
    {
        auto cursor = Cursor("T04_VEIC");
        cursor->OpenCursor();
        AppendRecord(*cursor, 5);
        cursor->CloseCursor();
    }
    // The kept journals of the commits above settled first: what follows may settle them.
    world->directory->SyncWrittenFiles();
    // The number that each refused replacement below has to leave unchanged.
    const size_t files = FolderFileCount();
    EXPECT_EQ(CodeOf([&] {
                  TCursorCreateParams again = VehicleTable();
                  Cursor("T04_VEIC")->CreateTable(again);
              }),
              VELQOR_TABLEEXISTS);

    // The storage refuses more than 256 BLOB fields only while it writes
    // the files: the old table must survive that.
    TCursorCreateParams tooMany = VehicleTable();
    tooMany.OverwriteExisting = true;
    // Fields 3 to 259 are 257 BLOB fields, one more than the 256 allowed.
    for (uint16_t n = 3; n <= 259; ++n)
        tooMany.Table.FieldDefinitions.push_back(testing::Field(n, "B" + std::to_string(n), dtBlob, 0));
    // The creation under the temporary name fails before any rename. ReplaceTable has no clean-up
    // around that call, so the unchanged file count also shows that the storage removes what it
    // had begun to write.
    EXPECT_EQ(CodeOf([&] { Cursor("T04_VEIC")->CreateTable(tooMany); }), VELQOR_BLOBLIMIT);
    EXPECT_EQ(FolderFileCount(), files);

    // A table in use is not replaced either.
    auto reader = Cursor("T04_VEIC", false);
    // A shared cursor is enough to hold the table: the replacement must fail, and the reader must
    // still see its one record.
    reader->OpenCursor();
    TCursorCreateParams replace = VehicleTable(true);
    replace.OverwriteExisting = true;
    EXPECT_EQ(CodeOf([&] { Cursor("T04_VEIC")->CreateTable(replace); }), VELQOR_OSEACCES);
    EXPECT_EQ(reader->DataTable()->RecordCount(), 1);
    reader->CloseCursor();
    EXPECT_EQ(FolderFileCount(), files);

    auto cursor = Cursor("T04_VEIC");
    replace.LeaveOpen = true;
    // The same parameters go through CreateTable a second time. The rounding and renumbering
    // change nothing then, as settled values map to themselves.
    cursor->CreateTable(replace);
    // Two plain fields and the BLOB field. The record count of 0 below shows that the old record
    // was not carried over.
    EXPECT_EQ(cursor->FieldCount(), 3);
    EXPECT_EQ(cursor->DataTable()->RecordCount(), 0);
    cursor->CloseCursor();
    EXPECT_EQ(FilesOf("T04_VEIC"), (std::vector<std::string>{".dat", ".idx", ".blb"}));
    world->directory->SyncWrittenFiles();
    // The one file more is the .blb, which the old table did not have; nothing is left under the
    // temporary names.
    EXPECT_EQ(FolderFileCount(), files + 1);
}

TEST_F(DataCursorTablesTest, DeleteAndRenameWorkOnClosedTablesOnly) {
    Create("T04_VEIC");
    auto cursor = Cursor("T04_VEIC", false);
    cursor->OpenCursor();
    // The cursor's own open table is refused by the check on its state, before any file is looked
    // at.
    EXPECT_EQ(CodeOf([&] { cursor->DeleteTable(); }), VELQOR_TABLEOPEN);
    EXPECT_EQ(CodeOf([&] { cursor->RenameTable("T10_FORN"); }), VELQOR_TABLEOPEN);
    // Another cursor holds the table.
    EXPECT_EQ(CodeOf([&] { Cursor("T04_VEIC")->DeleteTable(); }), VELQOR_OSEACCES);
    cursor->CloseCursor();
    // Neither refused deletion took a file with it.
    EXPECT_EQ(FilesOf("T04_VEIC").size(), 2u);

    cursor->RenameTable("T10_FORN");
    EXPECT_TRUE(FilesOf("T04_VEIC").empty());
    EXPECT_EQ(FilesOf("T10_FORN").size(), 2u);
    // The old name is taken again so that the rename back runs into an existing table.
    Create("T04_VEIC");
    auto renamed = Cursor("T10_FORN");
    // Any error will do here; what counts is that the table being renamed keeps both its files.
    EXPECT_NE(CodeOf([&] { renamed->RenameTable("T04_VEIC"); }), 0);
    EXPECT_EQ(FilesOf("T10_FORN").size(), 2u);

    // No BLOB file: deleting does not miss it.
    renamed->DeleteTable();
    EXPECT_TRUE(FilesOf("T10_FORN").empty());
    // The header is read before the deletion, and it is that read which finds the table missing.
    EXPECT_EQ(CodeOf([&] { renamed->DeleteTable(); }), VELQOR_OSENOENT);
}

TEST_F(DataCursorTablesTest, EmptyTableNeedsAnExclusiveWritableCursor) {
    Create("T04_VEIC", VehicleTable(true));
    // The size of a data file without records, to compare with the emptied one at the end.
    const auto size = fs::file_size(folder / "T04_VEIC.dat");
    auto shared = Cursor("T04_VEIC", false);
    shared->OpenCursor();
    AppendRecord(*shared, 1);
    AppendRecord(*shared, 2);
    // The cursor is open and could write, but a shared cursor may not empty a table that others
    // may be reading.
    EXPECT_EQ(CodeOf([&] { shared->EmptyTable(); }), VELQOR_NEEDEXCLACCESS);
    shared->CloseCursor();

    auto cursor = Cursor("T04_VEIC");
    cursor->OpenCursor();
    cursor->EmptyTable();
    EXPECT_EQ(cursor->DataTable()->RecordCount(), 0);
    EXPECT_EQ(cursor->PhysicalRecordsUsed(), 0);
    EXPECT_TRUE(cursor->IsBOF());
    cursor->CloseCursor();
    // The two records' space is given back: the file is cut to the size it had when made, not just
    // marked as empty.
    EXPECT_EQ(fs::file_size(folder / "T04_VEIC.dat"), size);
}

TEST_F(DataCursorTablesTest, EmptyingAnEmptiedTableAgainCutsNoFileAndLeavesItUsable) {
    Create("T04_VEIC", VehicleTable(true));
    const auto size = fs::file_size(folder / "T04_VEIC.dat");
    auto cursor = Cursor("T04_VEIC");
    cursor->OpenCursor();
    AppendRecord(*cursor, 1);
    AppendRecord(*cursor, 2);
    // The cuts made by each emptying, by file.
    const auto cutsOf = [&](const testing::TFileEventLog& Log) {
        std::vector<std::string> cuts;
        for (const testing::TFileEventEntry& entry : Log.Entries())
            if (entry.Cut) cuts.push_back(fs::path(entry.Name).filename().string());
        return cuts;
    };
    {
        // Each emptying gets a log of its own, so that its cuts are not mixed with those of the
        // one before.
        testing::TFileEventLog log;
        cursor->EmptyTable();
        EXPECT_FALSE(cutsOf(log).empty()) << log.Text();
    }
    // EmptyTable marks the text parameters as changed each time, even on an empty table; that must
    // not lead to a cut in any file.
    for (int round = 0; round < 3; ++round) {
        testing::TFileEventLog log;
        cursor->EmptyTable();
        EXPECT_TRUE(cutsOf(log).empty()) << "round " << round << "\n" << log.Text();
        EXPECT_EQ(cursor->DataTable()->RecordCount(), 0);
        EXPECT_TRUE(cursor->IsBOF());
    }
    AppendRecord(*cursor, 3);
    cursor->CloseCursor();
    EXPECT_GT(fs::file_size(folder / "T04_VEIC.dat"), size);

    // Read through a new cursor after the old one was closed, so the count of 1 comes from what
    // reached the file.
    cursor = Cursor("T04_VEIC");
    cursor->OpenCursor();
    EXPECT_EQ(cursor->DataTable()->RecordCount(), 1);
    // Emptied for good, the file is back to its header alone.
    cursor->EmptyTable();
    cursor->CloseCursor();
    EXPECT_EQ(fs::file_size(folder / "T04_VEIC.dat"), size);
}

TEST_F(DataCursorTablesTest, HeadersOfOpenAndClosedTablesAgree) {
    TCursorCreateParams params = VehicleTable();
    params.Table.Description = "Veiculos";
    params.Table.LastAutoIncID = 7;
    Create("T04_VEIC", params);
    auto cursor = Cursor("T04_VEIC", false);
    TDataHeader closed;
    // Starts with a value so that the test can see it being cleared: a table without encryption
    // gives back an empty password.
    std::string password = "x";
    cursor->GetDataHeader(closed, password);
    EXPECT_EQ(password, "");
    EXPECT_EQ(closed.Description, "Veiculos");
    EXPECT_EQ(closed.LastAutoIncID, 7);
    TIndexHeader index;
    // A marker value. With the cursor closed, GetIndexHeader must leave the argument alone; once
    // the table is open, the marker must be gone.
    index.UpdateStamp = -5;
    cursor->GetIndexHeader(index);
    EXPECT_EQ(index.UpdateStamp, -5);

    cursor->OpenCursor();
    TDataHeader open;
    cursor->GetDataHeader(open, password);
    EXPECT_EQ(open.Description, closed.Description);
    EXPECT_EQ(open.RecordLength, closed.RecordLength);
    // An equal stamp shows that opening the table for reading does not count as a change.
    EXPECT_EQ(open.UpdateStamp, closed.UpdateStamp);
    cursor->GetIndexHeader(index);
    EXPECT_EQ(index.IndexCount, 0);
    EXPECT_NE(index.UpdateStamp, -5);
    cursor->CloseCursor();
}

TEST_F(DataCursorTablesTest, EncryptedTablesNeedTheirPasswordClosedToo) {
    TCursorCreateParams params = VehicleTable();
    params.Table.Encrypted = true;
    params.Table.Password = "segredo";
    Create("T01_USUA", params);
    auto cursor = Cursor("T01_USUA");
    TDataHeader header;
    std::string password;
    // No password is added here: after the table is made the session already knows it, and the
    // read returns it.
    cursor->GetDataHeader(header, password);
    EXPECT_TRUE(header.Encrypted);
    EXPECT_EQ(password, "segredo");

    // With the passwords forgotten, the same closed table can no longer be read. The deletion
    // fails too, as it reads the header first, and both files stay.
    world->session.DeleteAllPasswords();
    EXPECT_EQ(CodeOf([&] { cursor->GetDataHeader(header, password); }), VELQOR_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(CodeOf([&] { cursor->DeleteTable(); }), VELQOR_NOTSUFFTABLERIGHTS);
    EXPECT_EQ(FilesOf("T01_USUA").size(), 2u);
}

// A data file of an older format: its 127-byte header, padded.
void WriteOlderTable(const std::string& Path, bool Encrypted) {
    // All bytes start as zero, so whatever is not set below reads as 0.
    std::array<uint8_t, 512> bytes{};
    PutLE<int32_t>(bytes.data() + 0, 11);   // update stamp
    PutLE<int32_t>(bytes.data() + 4, 1024); // BLOB block size
    // Comes back as the version number in the test below.
    bytes[8] = 5;
    PutLE<int32_t>(bytes.data() + 13, 4);  // next ending record
    PutLE<int32_t>(bytes.data() + 17, 42); // last record ID
    // The record length of 64, followed by the field count of 3.
    PutLE<uint16_t>(bytes.data() + 21, 64);
    PutLE<uint16_t>(bytes.data() + 23, 3);
    // The description is stored as a length byte and then its text: 6, then the six letters of
    // "Antiga".
    bytes[35] = 6;
    std::memcpy(bytes.data() + 36, "Antiga", 6);
    bytes[86] = Encrypted ? 1 : 0;
    // Comes back as the user's major version; the 9 after it comes back as the last BLOB
    // signature.
    PutLE<uint16_t>(bytes.data() + 107, 2);
    PutLE<int32_t>(bytes.data() + 112, 9);
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST_F(DataCursorTablesTest, ClosedHeadersOfOlderAndForeignFiles) {
    WriteOlderTable(folder / "VELHA.dat", false);
    auto cursor = Cursor("VELHA");
    TDataHeader header;
    // Set beforehand to show that the read overwrites it; the older header yields a record count
    // of 0.
    header.RecordCount = 99;
    std::string password;
    cursor->GetDataHeader(header, password);
    EXPECT_EQ(header.VersionNum, 5);
    // The helper wrote no page size, so 4096 is supplied by the reading code and not by the file.
    EXPECT_EQ(header.IndexPageSize, 4096);
    EXPECT_EQ(header.RecordCount, 0);
    EXPECT_EQ(header.LastRecordID, 42);
    // The older header made here holds one counter, the last record ID of 42, and it serves for
    // both values. The file signature, too, is filled in from the engine.
    EXPECT_EQ(header.LastAutoIncID, 42);
    EXPECT_EQ(header.FileSignature, world->engine.SignatureDigest());
    EXPECT_EQ(header.Description, "Antiga");
    EXPECT_EQ(header.RecordLength, 64);
    EXPECT_EQ(header.FieldCount, 3);
    EXPECT_EQ(header.BlobBlockSize, 1024);
    EXPECT_EQ(header.UserMajorVersion, 2);
    EXPECT_EQ(header.LastBlobSignature, 9);
    EXPECT_EQ(header.Digest, TMD5Digest{});

    WriteOlderTable(folder / "CIFRADA.dat", true);
    // An older table can be read only when it is not encrypted; with byte 86 set, the version
    // itself is the reason for the refusal.
    EXPECT_EQ(CodeOf([&] { Cursor("CIFRADA")->GetDataHeader(header, password); }), VELQOR_OLDVERSION);

    Create("T04_VEIC");
    const auto patch = [&](size_t Offset, uint8_t Value) {
        // Opened for both reading and writing, so the file is not truncated and a single byte can
        // be changed in place.
        std::fstream file(folder / "T04_VEIC.dat", std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(Offset));
        file.put(static_cast<char>(Value));
    };
    patch(12, 0xA5); // inside the file signature
    EXPECT_EQ(CodeOf([&] { Cursor("T04_VEIC")->GetDataHeader(header, password); }), VELQOR_BADSIGNATURE);
    // The signature byte changed above is still wrong, so a changed version byte must not hide
    // that: the error stays the same.
    patch(8, 7);
    EXPECT_EQ(CodeOf([&] { Cursor("T04_VEIC")->GetDataHeader(header, password); }), VELQOR_BADSIGNATURE);
    EXPECT_EQ(CodeOf([&] { Cursor("Nada")->GetDataHeader(header, password); }), VELQOR_OSENOENT);
}

TEST_F(DataCursorTablesTest, BackupsOfATableMoveItsFilesAsideAndBack) {
    Create("T04_VEIC");
    auto cursor = Cursor("T04_VEIC");
    TTableFiles::InternalBackupTable(*cursor);
    EXPECT_TRUE(FilesOf("T04_VEIC").empty());
    EXPECT_TRUE(fs::exists(folder / "T04_VEIC.dbk"));
    EXPECT_TRUE(fs::exists(folder / "T04_VEIC.ibk"));

    // The name T04_VEIC is free since the backup, so another table can be moved into its place.
    Create("T04_NOVA");
    auto copy = Cursor("T04_NOVA");
    TTableFiles::InternalRestoreTable(*copy, *world->directory, "T04_VEIC");
    EXPECT_EQ(FilesOf("T04_VEIC").size(), 2u);
    EXPECT_TRUE(FilesOf("T04_NOVA").empty());
}

} // namespace
} // namespace velqor
