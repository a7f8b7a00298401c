// Backups of a database: round trips, the description, restoring some of the
// tables, refusals while a table is open elsewhere, crafted backup files, and
// processes killed while they back up or restore.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "engine/storage/copy_stream.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/test_journal_io.h"
#include "engine/storage/test_piecewise_stream.h"
#include "engine/storage/test_table_world.h"
#include "engine/support/bytes.h"
#include "engine/support/calendar.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::AppendRecord;
using testing::FileBytes;
using testing::InChildProcess;
using testing::InflatePieceByPiece;
using testing::OnePieceAtATime;
using testing::PieceSizes;
using testing::PutFileBytes;
using testing::TableWorld;
using testing::TempFolder;
using testing::TInflatedStream;
using testing_files::kCrashExit;
using testing_files::TCrashPointJournalIO;

using TFolderImage = std::map<std::string, std::vector<uint8_t>>;

// Each test starts with two closed tables in a folder of its own: T07_ABAS with three records and
// no BLOB file, T08_OUTR with two records and a memo field. Later counts such as 4 or 8003 build
// on these numbers.
class BackupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Everything below works in this folder, so an empty path ends the test here.
        ASSERT_FALSE(folder.Path().empty());
        world = std::make_unique<TableWorld>(folder.Path());
        // The lambda captures nothing, so that it can serve as a plain function pointer; the
        // fixture travels through the Self argument instead.
        world->directory->SetLogCallback(this, [](void* Self, const std::string& Line) {
            static_cast<BackupTest*>(Self)->log.push_back(Line);
            return true;
        });
        world->Create("T07_ABAS");
        CreateWithBlobs("T08_OUTR");
        AddRecords("T07_ABAS", 1, 3);
        AddRecords("T08_OUTR", 1, 2);
    }

    // The memo field gives this table a BLOB file, so its backup has three files where T07_ABAS
    // has two. The new table comes back open and is closed at once, because a restore refuses an
    // open table.
    void CreateWithBlobs(const std::string& Name) {
        TCreateTableParams params;
        params.IndexPageSize = 1024;
        params.BlobBlockSize = 512;
        params.FieldDefinitions = {testing::Field(1, "Obs", dtBlob, 0, 25, fsMemo)};
        world->directory->CloseDataTable(world->directory->CreateDataTable(Name, params, false), true, false,
                                         false, false);
    }

    // Adds the ids First to First + Count - 1; callers pick ranges that don't overlap. The table
    // is flushed and closed because Image reads the files from disk and Restore refuses open
    // tables.
    void AddRecords(const std::string& Name, int32_t First, int32_t Count) {
        TDataTable& table = world->Open(Name);
        table.WriteLockTable();
        for (int32_t id = First; id < First + Count; ++id)
            AppendRecord(table, id);
        table.FlushBuffers(false, false, false, false, false);
        table.WriteUnlockTable();
        world->Close(table);
    }

    // The table files of the folder and their bytes.
    TFolderImage Image() const {
        // Maps names to contents, so comparing two images finds a missing or extra file as well as
        // a changed byte. The prefix keeps out backups, journals and the lock file.
        TFolderImage image;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("T0")) image[name] = FileBytes(entry.path().string());
        }
        return image;
    }

    // Files that are neither tables nor the lock file: journals, temporaries
    // (the journals of commits without force settled first).
    std::vector<std::string> Leftovers() const {
        world->directory->SyncWrittenFiles();
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            const std::string name = entry.path().filename().string();
            // Backups are left out because the tests write them into this same folder. A ".tmp"
            // file that a failed backup or restore left behind is reported.
            if (!name.starts_with("T0") && name != "velqor.lck" && !name.ends_with(".bkp"))
                names.push_back(name);
        }
        return names;
    }

    // Looks through the lines gathered since the log was last cleared and compares only their
    // start, so dates and byte counts further on don't matter.
    bool LogHas(const std::string& Start) const {
        for (const std::string& line : log)
            if (line.starts_with(Start)) return true;
        return false;
    }

    TDataDirectory& directory() { return *world->directory; }
    // Lies in the database's own folder, which makes the backup's temporary file appear there too,
    // where Leftovers can find it.
    std::string BackupName() const { return folder / "z3OV-2026-12-12.bkp"; }

    // Declared before the world so that it is destroyed after it: the tables close while their
    // folder still exists.
    TempFolder folder;
    std::unique_ptr<TableWorld> world;
    std::vector<std::string> log;
};

TEST_F(BackupTest, ARestoreBringsBackTheTablesByteForByte) {
    // Once stored plainly and once packed. The second round starts from the tables that the first
    // one restored, so the ids from 10 are free again and the count is 3 both times.
    for (const uint8_t compression : {0, 6}) {
        const TFolderImage before = Image();
        ASSERT_TRUE(
            directory().Backup(BackupName(), "Diária", compression, {"T07_ABAS", "T08_OUTR"}, false, false));
        AddRecords("T07_ABAS", 10, 5);
        AddRecords("T08_OUTR", 10, 5);
        // Without a real change in between, the comparison after the restore would prove nothing.
        EXPECT_NE(Image(), before);
        ASSERT_TRUE(directory().Restore(BackupName(), {"T07_ABAS", "T08_OUTR.dat"}, false, false));
        EXPECT_EQ(Image(), before) << "compression " << int(compression);
        EXPECT_TRUE(Leftovers().empty());
        // Equal bytes on disk aren't enough: the engine must also open the table and see the old
        // record count, not one kept from before the restore.
        TDataTable& restored = world->Open("T07_ABAS");
        EXPECT_EQ(restored.RecordCount(), 3);
        world->Close(restored);
    }
    EXPECT_TRUE(LogHas("Backup of table T08_OUTR completed"));
    EXPECT_TRUE(LogHas("Restoring table T08_OUTR (BLOBs) "));
}

// Older builds wrote one compress2 stream per piece and read each piece with
// zlib. A backup at 6 of tables of many pieces holds, for every file, zlib
// streams of its pieces in order (so those builds restore it); and the same
// backup as the older writer made it, the streams swapped for compress2's,
// restores the tables.
TEST_F(BackupTest, ABackupAtSixHoldsZlibPiecesAndTheOlderWritersFileRestores) {
    // Enough records to spread the data file over more than three copy pieces, so that piece
    // boundaries are really tested. With the three from SetUp that makes 8003.
    AddRecords("T07_ABAS", 100, 8000);
    const TFolderImage before = Image();
    ASSERT_GT(before.at("T07_ABAS.dat").size(), size_t(3 * CopyPieceSize));
    ASSERT_TRUE(directory().Backup(BackupName(), "old", 6, {"T07_ABAS", "T08_OUTR"}, false, false));
    const std::vector<uint8_t> written = FileBytes(BackupName());

    // Header: signature, version, date, "old", 2, the two names.
    size_t at = 16 + 8 + 8 + 4 + 4 + 2 * 9;
    // The first 58 bytes, the header, are the same in both files and are copied unchanged.
    std::vector<uint8_t> older(written.begin(), written.begin() + at);
    // Copies the next n bytes and moves on. A gtest ASSERT returns from the function it stands in,
    // which is why this lambda and the next return nothing.
    const auto take = [&](size_t n) {
        ASSERT_LE(at + n, written.size());
        older.insert(older.end(), written.begin() + at, written.begin() + at + n);
        at += n;
    };
    // Each file's name, its BLOB field count (data files only) and size as
    // written, then the stream the older writer made of it.
    const auto section = [&](bool dataFile, int32_t& blobFields) {
        ASSERT_LT(at, written.size());
        // The length byte is checked against the end of the file before the name behind it is
        // built.
        ASSERT_LE(at + 1 + written[at], written.size());
        const std::string name(written.begin() + at + 1, written.begin() + at + 1 + written[at]);
        take(1 + name.size());
        // Only a data file carries the count. The other calls leave the variable as it is, so the
        // loop below can tell whether a BLOB file follows.
        if (dataFile) {
            ASSERT_LE(at + 4, written.size());
            blobFields = GetLE<int32_t>(&written[at]);
            take(4);
        }
        take(8);
        // If the walk through the file were out of step, it would show here as a name that no
        // table has.
        ASSERT_EQ(before.count(name), 1u) << name;
        const std::vector<uint8_t>& content = before.at(name);
        const TInflatedStream inflated =
            InflatePieceByPiece(&written[at], written.size() - at, content.size());
        // Must hold before the position moves on, as StreamBytes of a failed inflation says
        // nothing about where the next file starts.
        ASSERT_TRUE(inflated.Ok) << name;
        EXPECT_EQ(inflated.Level, 6) << name;
        // The stream must be cut at the same places as the older format, not merely unpack to the
        // right content, since an older reader takes it piece by piece.
        EXPECT_EQ(inflated.Pieces, PieceSizes(content.size())) << name;
        EXPECT_EQ(inflated.Content, content) << name;
        const std::vector<uint8_t> expected = OnePieceAtATime(content, 6);
        older.insert(older.end(), expected.begin(), expected.end());
        // Moves by the length of the stream just read, not of the one just written, because the
        // two may differ in size.
        at += inflated.StreamBytes;
    };
    // Follows the order that Backup writes: data, index and then, for a table with BLOB fields,
    // the BLOB file.
    for (int table = 0; table < 2; ++table) {
        int32_t blobFields = 0;
        section(true, blobFields);
        section(false, blobFields);
        if (blobFields > 0) section(false, blobFields);
    }
    // Nothing may stand behind the last table's files.
    EXPECT_EQ(at, written.size());

    const std::string olderName = folder / "older.bkp";
    PutFileBytes(olderName, older);
    // The ids start at 10000 to stay clear of 100 to 8099, which were added above.
    AddRecords("T07_ABAS", 10000, 10);
    AddRecords("T08_OUTR", 10, 5);
    ASSERT_TRUE(directory().Restore(olderName, {"T07_ABAS", "T08_OUTR"}, false, false));
    EXPECT_EQ(Image(), before);
    TDataTable& restored = world->Open("T07_ABAS");
    EXPECT_EQ(restored.RecordCount(), 8003);
    world->Close(restored);
}

TEST_F(BackupTest, TheDescriptionDateAndTablesCanBeReadBack) {
    // Longer than a stored text can be: its length takes one byte, so 255 of the 300 characters
    // come back.
    const std::string longDescription(300, 'x');
    ASSERT_TRUE(directory().Backup(BackupName(), longDescription, 0, {"T07_ABAS", "T08_OUTR"}, false, false));
    std::string description;
    double when = 0;
    std::vector<std::string> tables;
    ASSERT_TRUE(directory().BackupInfo(BackupName(), description, when, tables));
    EXPECT_EQ(description, std::string(255, 'x'));
    // Dates count in days, so 1.0 / 24 allows one hour between the backup and this check.
    EXPECT_NEAR(when, Now(), 1.0 / 24);
    EXPECT_EQ(tables, (std::vector<std::string>{"T07_ABAS", "T08_OUTR"}));
    // A file that is no backup answers false.
    EXPECT_FALSE(directory().BackupInfo(folder / "T07_ABAS.dat", description, when, tables));
    // A name with no file behind it must also end in false and not in an exception.
    EXPECT_FALSE(directory().BackupInfo(folder / "none.bkp", description, when, tables));
}

TEST_F(BackupTest, ARestoreOfOneTableLeavesTheOthersAlone) {
    ASSERT_TRUE(directory().Backup(BackupName(), "", 0, {"T07_ABAS", "T08_OUTR"}, false, false));
    AddRecords("T07_ABAS", 10, 1);
    AddRecords("T08_OUTR", 10, 1);
    ASSERT_TRUE(directory().Restore(BackupName(), {"T08_OUTR"}, false, false));
    // Three records and the one added after the backup: this table was in the file but not asked
    // for. The other one is back at its two.
    EXPECT_EQ(world->Open("T07_ABAS").RecordCount(), 4);
    EXPECT_EQ(world->Open("T08_OUTR").RecordCount(), 2);
}

TEST_F(BackupTest, ABlobFileTheBackupDoesNotHoldGoesWithTheReplacedFiles) {
    ASSERT_TRUE(directory().Backup(BackupName(), "", 0, {"T07_ABAS"}, false, false));
    // T07_ABAS has no BLOB fields, so the backup records a count of 0 for it, and that makes
    // Restore remove a BLOB file of that name. The content doesn't matter.
    PutFileBytes(folder / "T07_ABAS.blb", {1, 2, 3});
    ASSERT_TRUE(directory().Restore(BackupName(), {"T07_ABAS"}, false, false));
    EXPECT_FALSE(std::filesystem::exists(folder / "T07_ABAS.blb"));
}

TEST_F(BackupTest, ATableTheBackupDoesNotHoldFailsTheRestore) {
    ASSERT_TRUE(directory().Backup(BackupName(), "", 0, {"T07_ABAS"}, false, false));
    AddRecords("T07_ABAS", 10, 1);
    const TFolderImage before = Image();
    // T07_ABAS is in the backup and has been copied to temporary files by the time T08_OUTR is
    // found missing. The unchanged image shows that the copy was not put in place.
    EXPECT_FALSE(directory().Restore(BackupName(), {"T07_ABAS", "T08_OUTR"}, false, false));
    EXPECT_TRUE(LogHas("Error during restore of database "));
    EXPECT_EQ(Image(), before);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(BackupTest, AFailedBackupLeavesTheEarlierOneAsItWas) {
    ASSERT_TRUE(directory().Backup(BackupName(), "earlier", 0, {"T07_ABAS"}, false, false));
    const std::vector<uint8_t> earlier = FileBytes(BackupName());
    // Another cursor of this database holds the table exclusively.
    TDataTable& held = world->Open("T08_OUTR", true);
    // T07_ABAS comes first and is written before opening T08_OUTR fails, so this failure leaves a
    // partly written temporary file to clean up.
    EXPECT_FALSE(directory().Backup(BackupName(), "later", 0, {"T07_ABAS", "T08_OUTR"}, false, false));
    EXPECT_TRUE(LogHas("Error during backup of database "));
    // The handler logs the error last, after its cleanup, so the code must be in the final line.
    EXPECT_NE(log.back().find("11013"), std::string::npos) << log.back();
    EXPECT_EQ(FileBytes(BackupName()), earlier);
    EXPECT_TRUE(Leftovers().empty());
    world->Close(held);
}

TEST_F(BackupTest, ATableOpenElsewhereIsNotRestored) {
    ASSERT_TRUE(directory().Backup(BackupName(), "", 0, {"T07_ABAS"}, false, false));
    AddRecords("T07_ABAS", 10, 1);
    const TFolderImage before = Image();
    TDataTable& open = world->Open("T07_ABAS");
    EXPECT_FALSE(directory().Restore(BackupName(), {"T07_ABAS"}, false, false));
    // Closed before the child starts, so that the second refusal can come only from the other
    // process.
    world->Close(open);
    // Another process has it open.
    testing::TChildHolding holder([&] {
        // Static, so that the world and its open table outlive the return of this lambda in the
        // child.
        static TableWorld other(folder.Path(), "Outro");
        other.Open("T07_ABAS");
    });
    // Until the child is known to hold the table, a refusal below would prove nothing.
    ASSERT_TRUE(holder.Holding());
    EXPECT_FALSE(directory().Restore(BackupName(), {"T07_ABAS"}, false, false));
    holder.Release();
    EXPECT_EQ(Image(), before);
    EXPECT_TRUE(Leftovers().empty());
}

// A backup file written by hand, so that its names and sizes can be wrong.
struct TCraftedSection {
    // The defaults fit together: names of one table, and sizes equal to the four content bytes
    // that follow each size. A case changes just what it wants to be wrong.
    std::string DataName = "T07_ABAS.dat";
    std::string IndexName = "T07_ABAS.idx";
    int64_t DataSize = 4;
    int64_t IndexSize = 4;
};

// Count is separate from the number of sections so that the header can claim tables which the file
// doesn't hold.
std::vector<uint8_t> CraftBackup(const TDataEngine& Engine, int32_t Count,
                                 const std::vector<TCraftedSection>& Sections) {
    std::vector<uint8_t> bytes;
    const auto put = [&](const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    };
    const auto putString = [&](const std::string& text) {
        bytes.push_back(static_cast<uint8_t>(text.size()));
        put(text.data(), text.size());
    };
    const auto put64 = [&](int64_t value) {
        uint8_t b[8];
        PutLE<int64_t>(b, value);
        put(b, 8);
    };
    const auto put32 = [&](int32_t value) {
        uint8_t b[4];
        PutLE<int32_t>(b, value);
        put(b, 4);
    };
    // The real signature, so that a refusal comes from the later checks and not from the first
    // one.
    const auto signature = Engine.SignatureDigest().Bytes();
    put(signature.data(), 16);
    put64(44300);
    put64(0);
    putString("crafted");
    put32(Count);
    // Cut at the first dot, so "../T07_ABAS.dat" gives an empty name here. That does no harm to
    // the cases, since Restore reads past this list and checks the names in the sections.
    for (const TCraftedSection& section : Sections)
        putString(section.DataName.substr(0, section.DataName.find('.')));
    for (const TCraftedSection& section : Sections) {
        putString(section.DataName);
        // No BLOB fields, so the section ends with the index file.
        put32(0);
        put64(section.DataSize);
        // Always four bytes, whatever size was written before them; that is how a case gets a size
        // that the file cannot hold.
        bytes.insert(bytes.end(), 4, 'd');
        putString(section.IndexName);
        put64(section.IndexSize);
        bytes.insert(bytes.end(), 4, 'i');
    }
    return bytes;
}

TEST_F(BackupTest, CraftedBackupsAreRefusedBeforeAnyTableChanges) {
    struct TCase {
        const char* What;
        int32_t Count;
        TCraftedSection Section;
    };
    const std::vector<TCase> cases = {
        {"a path that climbs", 1, {"../T07_ABAS.dat", "../T07_ABAS.idx"}},
        {"a path into a folder", 1, {"a/T07_ABAS.dat", "a/T07_ABAS.idx"}},
        {"a backslash path", 1, {"a\\T07_ABAS.dat", "a\\T07_ABAS.idx"}},
        {"the wrong extension", 1, {"T07_ABAS.exe", "T07_ABAS.idx"}},
        {"another table's index", 1, {"T07_ABAS.dat", "T08_OUTR.idx"}},
        {"a negative size", 1, {"T07_ABAS.dat", "T07_ABAS.idx", -4, 4}},
        {"a size beyond the file", 1, {"T07_ABAS.dat", "T07_ABAS.idx", 4, 1'000'000'000}},
        {"an impossible table count", 1'000'000, {}},
        {"a negative table count", -1, {}},
    };
    const TFolderImage before = Image();
    for (const TCase& c : cases) {
        // Two cases in numbers: an index size of 1,000,000,000 needs at least 968,992 packed bytes
        // and finds 4 left, and a count of 1,000,000 meets a file of little more than a hundred
        // bytes. Both are refused before anything of that size is read.
        PutFileBytes(BackupName(), CraftBackup(world->engine, c.Count, {c.Section}));
        // Cleared so that the error line found below belongs to this case and not to an earlier
        // one.
        log.clear();
        EXPECT_FALSE(directory().Restore(BackupName(), {"T07_ABAS"}, false, false)) << c.What;
        EXPECT_TRUE(LogHas("Error during restore of database ")) << c.What;
        EXPECT_EQ(Image(), before) << c.What;
        EXPECT_TRUE(Leftovers().empty()) << c.What;
    }
    // Cut short anywhere, a real backup is refused as well.
    ASSERT_TRUE(directory().Backup(BackupName(), "", 0, {"T07_ABAS"}, false, false));
    const std::vector<uint8_t> whole = FileBytes(BackupName());
    // Starts with an empty file and stays below the full length, so each cut really lacks
    // something. The cuts fall in the header, in the sections' fields or inside a stream.
    for (size_t length = 0; length < whole.size(); length += 97) {
        PutFileBytes(BackupName(), {whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length)});
        EXPECT_FALSE(directory().Restore(BackupName(), {"T07_ABAS"}, false, false)) << length;
        EXPECT_EQ(Image(), before) << length;
    }
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(BackupTest, AKilledBackupLeavesTheEarlierBackupIntact) {
    ASSERT_TRUE(directory().Backup(BackupName(), "earlier", 0, {"T07_ABAS"}, false, false));
    const std::vector<uint8_t> earlier = FileBytes(BackupName());
    // The child opens the database through a world of its own, as a second user would.
    const int status = InChildProcess([&] {
        TableWorld other(folder.Path(), "Outro");
        // Killed while the first file is being copied.
        other.directory->SetSteppedProgressCallback(nullptr, [](void*, const std::string&, uint16_t Percent) {
            // Waits for the first progress above zero, so that part of a file has been copied.
            // _exit runs no destructors or handlers, so the backup gets no chance to clean up.
            if (Percent > 0) ::_exit(kCrashExit);
            return true;
        });
        other.directory->Backup(BackupName(), "later", 0, {"T07_ABAS", "T08_OUTR"}, false, false);
        return 0;
    });
    // Any other status would mean that the child was not stopped in the middle of the copy, and
    // the comparison below would show nothing.
    ASSERT_EQ(status, kCrashExit);
    EXPECT_EQ(FileBytes(BackupName()), earlier);
}

TEST_F(BackupTest, AKilledRestoreLeavesEveryTableWhollyOldOrWhollyNew) {
    ASSERT_TRUE(directory().Backup(BackupName(), "", 6, {"T07_ABAS", "T08_OUTR"}, false, false));
    const TFolderImage backedUp = Image();
    AddRecords("T07_ABAS", 10, 2);
    AddRecords("T08_OUTR", 10, 2);
    const TFolderImage changed = Image();
    bool completed = false;
    // Each round stops the restore one step later, until a round gets through and the child
    // answers 0. The limit of 100 keeps a restore that never completes from looping forever.
    for (int k = 1; !completed && k < 100; ++k) {
        // An earlier round may have ended with the restored tables in place, so each round begins
        // by putting the changed ones back.
        for (const auto& [name, bytes] : changed)
            PutFileBytes(folder / name, bytes);
        const int status = InChildProcess([&] {
            TableWorld other(folder.Path(), "Outro");
            // Killed during the copies (k = 1) or at the k-th step of the
            // replacement.
            if (k == 1)
                other.directory->SetSteppedProgressCallback(nullptr, [](void*, const std::string&, uint16_t) {
                    ::_exit(kCrashExit);
                    return true;
                });
            // Lives on the child's stack until Restore has returned, as the directory is given
            // only its address.
            TCrashPointJournalIO io(k - 1);
            other.directory->SetJournalIO(&io);
            return other.directory->Restore(BackupName(), {"T07_ABAS", "T08_OUTR"}, false, false) ? 0 : 1;
        });
        // The restore may die or succeed; a status of 1, where it returned false, is a failure of
        // the test.
        ASSERT_TRUE(status == 0 || status == kCrashExit) << "k=" << k << " status " << status;
        completed = status == 0;
        // The next opener finishes or undoes what the restore left.
        TableWorld after(folder.Path(), "Depois");
        // Opening one table is enough to settle what was left, as the checks below cover the files
        // of both.
        after.Close(after.Open("T07_ABAS"));
        const TFolderImage image = Image();
        // The tables hold 3 and 2 records in one image and 5 and 4 in the other. A mix, such as 3
        // and 4, equals neither, so a half-done replacement is caught.
        EXPECT_TRUE(image == changed || image == backedUp) << "k=" << k;
        EXPECT_TRUE(Leftovers().empty()) << "k=" << k;
    }
    // Shows that the loop ended with a restore that ran to its end and not by reaching the limit,
    // so no later step was left untried.
    EXPECT_TRUE(completed);
}

} // namespace
} // namespace velqor
