// Two engine objects in one process, as a server and its client in one test:
// every file and lock object follows the settings of the engine it was given,
// never those of the other one or of the process's instance.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "engine/storage/data_directory_locks.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/file_replacement.h"
#include "engine/storage/table_file_owner.h"
#include "engine/storage/test_raised_code.h"
#include "engine/storage/test_table_definitions.h"
#include "engine/storage/test_table_files.h"

namespace velqor {
namespace {

// A database folder without tables.
class TEmptyDirectory : public TDataDirectoryLocksOwner {
  public:
    explicit TEmptyDirectory(std::string Folder) : FFolder(std::move(Folder)) {}
    std::string ProperDataDirectoryName() const override { return FFolder; }
    std::string Directory() const override { return FFolder + "/"; }
    bool InMemory() const override { return false; }
    void ListTableNames(std::vector<std::string>& Names) override { Names.clear(); }

  private:
    std::string FFolder;
};

class EnginesSideBySide : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        // The instance's engine (a) keeps the defaults; b differs in every
        // setting the files and locks read.
        a.Initialize("a.lck");
        b.SetLargeFileSupport(true);
        b.SetSignature("'Outro Motor'");
        b.SetMaxDataBufferSize(1000);
        b.SetMaxDataBufferCount(3);
        b.Initialize("b.lck");
    }

    // A data file of engine `engine` with one 48-byte record slot layout.
    std::unique_ptr<TDataFile> Created(TDataEngine& engine, testing::TFakeTable& table,
                                       const std::string& name) {
        auto file = std::make_unique<TDataFile>(&table, engine);
        file->SetFileName(folder / name);
        file->CreateFile();
        file->UpdateHeader(1046, 0, 0, false, {}, "", 4096, 512, 0);
        file->SetFieldDefinitions({testing::Field(1, "Placa", dtString, 10, 25)});
        file->WriteHeader(true);
        file->WriteFieldDefinitions();
        file->CloseFile();
        file->OpenFile();
        return file;
    }

    // Whether a byte of the open file can be locked by another handle of the
    // same engine: false while the file object already holds it.
    static bool Free(TDataEngine& engine, const std::string& path, int64_t offset, int64_t length = 1) {
        TEngineFile probe(engine.FileRegistry());
        probe.SetFileName(path);
        probe.OpenFile();
        const bool free = probe.LockRegion(offset, length, true);
        if (free) probe.LockRegion(offset, length, false);
        return free;
    }

    testing::TempFolder folder;
    TEngineInstance instance;
    TDataEngine& a = instance.Handle();
    TDataEngine b;
};

TEST_F(EnginesSideBySide, TableFilesFollowTheirOwnEngine) {
    testing::TFakeTable tableA, tableB;
    auto fileA = Created(a, tableA, "A.dat");
    auto fileB = Created(b, tableB, "B.dat");

    // Each file is stamped with its own engine's signature, so the other
    // engine does not take it as one of its tables.
    EXPECT_EQ(fileA->GetHeader().FileSignature, a.SignatureDigest());
    EXPECT_EQ(fileB->GetHeader().FileSignature, b.SignatureDigest());
    testing::TFakeTable stranger;
    TDataFile foreign(&stranger, a);
    foreign.SetFileName(folder / "B.dat");
    EXPECT_EQ(testing::RaisedCode([&] { foreign.OpenFile(); }), VELQOR_BADSIGNATURE);

    // Each cache is sized by its own engine's budget.
    EXPECT_GT(fileA->BufferCapacity(), 3);
    EXPECT_LE(fileB->BufferCapacity(), 3);

    // Record locks lie in each engine's own lock range.
    ASSERT_TRUE(fileA->LockRecord(7));
    ASSERT_TRUE(fileB->LockRecord(7));
    EXPECT_FALSE(Free(a, folder / "A.dat", a.RecordLockByte() - 7));
    EXPECT_TRUE(Free(a, folder / "A.dat", b.RecordLockByte() - 7));
    EXPECT_FALSE(Free(b, folder / "B.dat", b.RecordLockByte() - 7));
    EXPECT_TRUE(Free(b, folder / "B.dat", a.RecordLockByte() - 7));
    EXPECT_NE(a.RecordLockByte(), b.RecordLockByte());
}

TEST_F(EnginesSideBySide, LockFilesFollowTheirOwnEngineAndRecordTheirOwnErrors) {
    TEmptyDirectory directory(folder.Path());
    // Making a lock file needs the folder to itself, so b's is made before a
    // starts using the folder.
    {
        TDataDirectoryLocks maker(directory, b);
        maker.Open();
    }
    TDataDirectoryLocks locksA(directory, a);
    TDataDirectoryLocks locksB(directory, b);
    locksA.Open();
    locksB.Open();
    EXPECT_TRUE(std::filesystem::exists(folder / "a.lck"));
    EXPECT_TRUE(std::filesystem::exists(folder / "b.lck"));

    locksA.AddDataTable("T07_ABAS").WriteLock(false);
    locksB.AddDataTable("T07_ABAS").WriteLock(false);
    const TLockRegion rangeA = TableWriteLockRegion(a.LockLayout(), 1);
    const TLockRegion rangeB = TableWriteLockRegion(b.LockLayout(), 1);
    ASSERT_NE(rangeA.Offset, rangeB.Offset);
    EXPECT_FALSE(Free(a, folder / "a.lck", rangeA.Offset, rangeA.Length));
    EXPECT_TRUE(Free(a, folder / "a.lck", rangeB.Offset, rangeB.Length));
    EXPECT_FALSE(Free(b, folder / "b.lck", rangeB.Offset, rangeB.Length));
    EXPECT_TRUE(Free(b, folder / "b.lck", rangeA.Offset, rangeA.Length));

    // A refusal is recorded by the engine whose lock was refused, with that
    // engine's retries, though b was made after it.
    a.SetReadLockRetries(0);
    a.SetReadLockWaitTime(0);
    TDataDirectoryLocks otherA(directory, a);
    otherA.Open();
    EXPECT_EQ(testing::RaisedCode([&] { otherA.AddDataTable("T07_ABAS").ReadLock(); }), VELQOR_READLOCK);
    EXPECT_EQ(a.LastErrorNumber(), VELQOR_READLOCK);
    EXPECT_EQ(a.LastErrorTableName(), "T07_ABAS");
    EXPECT_EQ(b.LastErrorNumber(), 0);
}

// A failure raised where no engine object is at hand (a file, the compression,
// a table file's check, a replacement's record) is recorded by the engine the
// failing object works for, whichever engine was made last or is gone.
TEST_F(EnginesSideBySide, FailuresAreRecordedByTheEngineTheyWereRaisedFor) {
    struct TCase {
        const char* what;
        uint16_t code;
        std::function<void(TDataEngine&)> fail;
    };
    const std::string missing = folder / "Ausente.dat";
    const std::vector<TCase> cases = {
        {"engine file", VELQOR_OSENOENT,
         [&](TDataEngine& engine) {
             TEngineFile file(engine.FileRegistry());
             file.SetFileName(missing);
             file.OpenFile();
         }},
        {"compression", VELQOR_UNCOMPRESS,
         [](TDataEngine& engine) {
             const uint8_t damaged[] = {1, 2, 3, 4};
             std::vector<uint8_t> out;
             engine.Hooks().Decompress(damaged, 4, out);
         }},
        {"table file", VELQOR_TABLEFULL,
         [](TDataEngine& engine) {
             testing::TFakeTable table;
             table.Engine = &engine;
             RaiseTableError(table, VELQOR_TABLEFULL);
         }},
        {"file replacement", VELQOR_WRITEERR,
         [&](TDataEngine& engine) {
             TFileReplacement replacement(folder / "Ausente", OSJournalIO(), &engine);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TDataEngine first;
        TDataEngine second; // made last
        EXPECT_EQ(testing::RaisedCode([&] { c.fail(first); }), c.code);
        EXPECT_EQ(first.LastErrorNumber(), c.code);
        EXPECT_EQ(second.LastErrorNumber(), 0);

        std::optional<TDataEngine> other(std::in_place);
        EXPECT_EQ(testing::RaisedCode([&] { c.fail(second); }), c.code);
        EXPECT_EQ(second.LastErrorNumber(), c.code);
        EXPECT_EQ(other->LastErrorNumber(), 0);
        // Once the engine made after it is gone, an engine still records
        // its own failures.
        other.reset();
        TEngineFile file(first.FileRegistry());
        file.SetFileName(folder / "Outro.dat");
        EXPECT_EQ(testing::RaisedCode([&] { file.OpenFile(); }), VELQOR_OSENOENT);
        EXPECT_EQ(first.LastErrorNumber(), VELQOR_OSENOENT);
        EXPECT_EQ(first.LastErrorTableName(), folder / "Outro.dat");
    }
}

} // namespace
} // namespace velqor
