// The lock file: its creation, its list of tables, its limits and its
// read-only and damaged forms.

#include "engine/storage/data_directory_locks.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>

#include "engine/storage/lock_file_format.h"
#include "engine/storage/test_lock_folder.h"
#include "engine/support/bytes.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::FileBytes;
using testing::FolderEntries;
using testing::InChild;
using testing::LockFolderTest;
using testing::Outcome;
using testing::PutFileBytes;
using testing::Short;

using LockFile = LockFolderTest;

TEST_F(LockFile, ANewFolderGetsItsTablesInListingOrder) {
    MakeTables({"BC", "A"});
    auto locks = OpenLocks();

    EXPECT_FALSE(locks->ReadOnly());
    EXPECT_EQ(FileBytes(LockFilePath()), (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,
                                                               0x01, 0x41, 0x02, 0x42, 0x43}));
    ASSERT_EQ(locks->DataTableLocksCount(), 2u);
    EXPECT_EQ(locks->DataTableLocks(0).TableName(), "A");
    EXPECT_EQ(locks->DataTableLocks(0).TableID(), 1);
    EXPECT_EQ(locks->DataTableLocks(1).TableName(), "BC");
    EXPECT_EQ(locks->DataTableLocks(1).TableID(), 2);
    EXPECT_EQ(locks->UpdateCount(), 1);
    // Nothing but the tables and the lock file: the list was written under
    // a private name and moved into place.
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"A.dat", "BC.dat", "velqor.lck"}));
}

TEST_F(LockFile, NewTablesAreAppendedAndEveryProcessFindsTheSameID) {
    MakeTables({"A"});
    auto locks = OpenLocks();
    EXPECT_EQ(locks->FindDataTable("a"), 0);
    EXPECT_EQ(locks->FindDataTable("B"), -1);

    TDataTableLocks& b = locks->AddDataTable("B");
    EXPECT_EQ(b.TableID(), 2);
    EXPECT_EQ(locks->UpdateCount(), 2);
    EXPECT_EQ(&locks->AddDataTable("b"), &b);
    EXPECT_EQ(locks->UpdateCount(), 2);

    // Another process appends C, then finds B where this one put it.
    EXPECT_EQ(InChild([&] {
                  auto other = OpenLocks();
                  if (other->AddDataTable("b").TableID() != 2) return 1;
                  return other->AddDataTable("C").TableID();
              }),
              3);
    // This object learns of C when it next looks at the list.
    EXPECT_EQ(locks->FindDataTable("C"), -1);
    EXPECT_EQ(locks->AddDataTable("c").TableID(), 3);
    EXPECT_EQ(locks->DataTableLocks(2).TableName(), "C");
    EXPECT_EQ(locks->UpdateCount(), 3);
    EXPECT_EQ(FileBytes(LockFilePath()),
              (std::vector<uint8_t>{3, 0, 0, 0, 10, 0, 0, 0, 1, 'A', 1, 'B', 1, 'C'}));

    // A table created later under a listed name keeps its entry.
    MakeTables({"D"});
    auto later = OpenLocks();
    EXPECT_EQ(later->DataTableLocksCount(), 3u);
    EXPECT_EQ(later->AddDataTable("B").TableID(), 2);
    EXPECT_EQ(later->AddDataTable("D").TableID(), 4);
}

TEST_F(LockFile, ProcessesOpeningANewFolderTogetherShareOneList) {
    MakeTables({"A", "B"});
    constexpr int kChildren = 4;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> pids;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(start[1]);
            char go;
            int result = 99;
            if (::read(start[0], &go, 1) == 0) {
                try {
                    testing::TakeOwnEngine();
                    auto locks = OpenLocks();
                    // Every child must see the two tables at 1 and 2 and
                    // gets its own table an ID of its own.
                    if (locks->AddDataTable("A").TableID() == 1 && locks->AddDataTable("B").TableID() == 2)
                        result = locks->AddDataTable("T" + std::to_string(c)).TableID();
                } catch (...) {
                }
            }
            ::_exit(result);
        }
        pids.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]); // all start together
    std::set<int> ids;
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ids.insert(WEXITSTATUS(status));
    }
    EXPECT_EQ(ids, (std::set<int>{3, 4, 5, 6}));

    auto locks = OpenLocks();
    ASSERT_EQ(locks->DataTableLocksCount(), 2u + kChildren);
    for (int c = 0; c < kChildren; ++c) {
        const int32_t index = locks->FindDataTable("T" + std::to_string(c));
        ASSERT_GE(index, 2);
    }
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"A.dat", "B.dat", "velqor.lck"}));
}

// An append cut short at any byte (the file-size limit here, a full disk or
// a crash alike) leaves the list as it was for every process: the next
// opener reads the old list, and the table can be added again.
TEST_F(LockFile, AnAppendCutShortLeavesTheListAsItWas) {
    MakeTables({"A", "BC"});
    OpenLocks().reset();
    const std::vector<uint8_t> before = FileBytes(LockFilePath());
    const std::vector<uint8_t> after = EncodeLockFile(2, {"A", "BC", "NEW"});
    const size_t tail = after.size() - before.size();

    for (size_t k = 0; k < tail; ++k) {
        SCOPED_TRACE(k);
        PutFileBytes(LockFilePath(), before);
        EXPECT_EQ(InChild([&] {
                      ::signal(SIGXFSZ, SIG_IGN);
                      auto locks = OpenLocks();
                      const rlimit limit{before.size() + k, RLIM_INFINITY};
                      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 98;
                      const int outcome = Outcome([&] { locks->AddDataTable("NEW"); });
                      // The object forgot the entry the file did not take.
                      return outcome != 0 && locks->FindDataTable("NEW") < 0 ? 0 : 1;
                  }),
                  0);
        const std::vector<uint8_t> bytes = FileBytes(LockFilePath());
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
                  std::vector<uint8_t>(before.begin(), before.begin() + 8));
        auto locks = OpenLocks();
        EXPECT_EQ(locks->DataTableLocksCount(), 2u);
        EXPECT_EQ(locks->AddDataTable("NEW").TableID(), 3);
    }
    // Stopped after every name byte but before the header: the same.
    std::vector<uint8_t> stopped = before;
    stopped.insert(stopped.end(), after.begin() + static_cast<ptrdiff_t>(before.size()), after.end());
    PutFileBytes(LockFilePath(), stopped);
    EXPECT_EQ(OpenLocks()->DataTableLocksCount(), 2u);
}

TEST_F(LockFile, TheListHoldsAtMostTheLimitOfTables) {
    std::vector<std::string> names;
    for (int i = 0; i < kMaxLockFileTables; ++i)
        names.push_back("T" + std::to_string(i));
    PutFileBytes(LockFilePath(), EncodeLockFile(5, names));

    auto locks = OpenLocks();
    ASSERT_EQ(locks->DataTableLocksCount(), static_cast<size_t>(kMaxLockFileTables));
    EXPECT_EQ(locks->AddDataTable("T4095").TableID(), kMaxLockFileTables);
    EXPECT_EQ(Outcome([&] { locks->AddDataTable("New"); }), Short(VELQOR_DATABASEFULL));
    EXPECT_EQ(locks->DataTableLocksCount(), static_cast<size_t>(kMaxLockFileTables));
    EXPECT_EQ(engine.LastErrorDatabaseName(), folder.Path());

    // The last table's locks work like any other's.
    TDataTableLocks& last = locks->DataTableLocks(kMaxLockFileTables - 1);
    EXPECT_TRUE(last.WriteLock(true));
    last.WriteUnlock(true);
}

TEST_F(LockFile, AFolderWithMoreTablesThanTheLimitListsOnlyTheLimit) {
    std::vector<std::string> names;
    for (int i = 0; i <= kMaxLockFileTables; ++i)
        names.push_back("T" + std::to_string(i));
    testing::TestDataDirectory many(folder.Path(), true);
    many.memoryTables = names;
    TDataDirectoryLocks locks(many, engine);
    locks.Open();
    EXPECT_EQ(locks.DataTableLocksCount(), static_cast<size_t>(kMaxLockFileTables));
    EXPECT_EQ(Outcome([&] { locks.AddDataTable(names.back()); }), Short(VELQOR_DATABASEFULL));
}

TEST_F(LockFile, ADamagedListIsACorruptLockFileNeverAnOverrun) {
    auto header = [](int32_t count, int32_t size) {
        std::vector<uint8_t> bytes(8);
        PutLE<int32_t>(bytes.data(), count);
        PutLE<int32_t>(bytes.data() + 4, size);
        return bytes;
    };
    auto with = [](std::vector<uint8_t> bytes, const std::vector<uint8_t>& tail) {
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    std::vector<uint8_t> tooMany = header(1, 4 + kMaxLockFileTables + 1);
    tooMany.resize(tooMany.size() + kMaxLockFileTables + 1, 0); // empty names

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"shorter than its header", {1, 0, 0}},
        {"empty", {}},
        {"list size beyond the file", with(header(1, 9), {1, 'A', 2, 'B'})},
        {"list size below its own field", header(1, 3)},
        {"negative list size", header(1, -100)},
        {"name past the list", with(header(1, 7), {1, 'A', 5})},
        {"more names than the limit", tooMany},
        // A count no write ever gives: a new object, which has read nothing
        // yet, would take the list for one it had read and lose its tables.
        {"update count zero", with(header(0, 6), {1, 'A'})},
        {"negative update count", with(header(-1, 6), {1, 'A'})},
    };
    for (const auto& c : cases) {
        PutFileBytes(LockFilePath(), c.bytes);
        TDataDirectoryLocks locks(directory, engine);
        EXPECT_EQ(Outcome([&] { locks.Open(); }), Short(VELQOR_HEADERCORRUPT)) << c.what;
        EXPECT_EQ(engine.LastErrorTableName(), LockFilePath()) << c.what;
        EXPECT_EQ(engine.LastErrorDatabaseName(), folder.Path()) << c.what;
    }
}

TEST_F(LockFile, AListThatShrankBehindTheObjectIsCorrupt) {
    MakeTables({"A", "B"});
    auto locks = OpenLocks();
    // Rewritten in place with fewer tables and a new count.
    PutFileBytes(LockFilePath(), EncodeLockFile(7, {"A"}));
    EXPECT_EQ(Outcome([&] { locks->AddDataTable("C"); }), Short(VELQOR_HEADERCORRUPT));
    // The failed call left the database write lock free.
    PutFileBytes(LockFilePath(), EncodeLockFile(8, {"A", "B"}));
    EXPECT_EQ(locks->AddDataTable("C").TableID(), 3);
}

TEST_F(LockFile, AReadOnlyLockFileTakesNoLocksAndWritesNothing) {
    MakeTables({"A"});
    OpenLocks().reset();
    const std::vector<uint8_t> before = FileBytes(LockFilePath());
    ASSERT_EQ(::chmod(LockFilePath().c_str(), 0444), 0);

    auto locks = OpenLocks();
    ASSERT_TRUE(locks->ReadOnly());
    TDataTableLocks& a = locks->AddDataTable("A");
    TDataTableLocks& b = locks->AddDataTable("B");
    EXPECT_TRUE(a.WriteLock(true));
    EXPECT_TRUE(b.TransLock());
    locks->TransLockDataDirectory();
    locks->TransWriteLockDataDirectory();
    EXPECT_EQ(FileBytes(LockFilePath()), before);

    // Another process that can write the file finds every byte free.
    ASSERT_EQ(::chmod(LockFilePath().c_str(), 0644), 0);
    EXPECT_EQ(InChild([&] {
                  engine.SetWriteLockRetries(0);
                  engine.SetTransLockRetries(0);
                  auto other = OpenLocks();
                  if (other->ReadOnly()) return 1;
                  return Outcome([&] {
                      other->TransLockDataDirectory();
                      other->TransWriteLockDataDirectory();
                      other->AddDataTable("A").WriteLock(true);
                  });
              }),
              0);
}

TEST_F(LockFile, AReadOnlyFolderWithoutALockFileIsReadOnlyAtOnce) {
    MakeTables({"A"});
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
    const auto started = std::chrono::steady_clock::now();
    auto locks = OpenLocks();
    const auto took = std::chrono::steady_clock::now() - started;
    ::chmod(folder.Path().c_str(), 0755);

    EXPECT_TRUE(locks->ReadOnly());
    EXPECT_FALSE(std::filesystem::exists(LockFilePath()));
    EXPECT_LT(took, std::chrono::milliseconds(100)); // no pauses between tries
    EXPECT_TRUE(locks->AddDataTable("A").ReadLock());
}

TEST_F(LockFile, TheInMemoryDatabaseKeepsItsLockFileInMemory) {
    testing::TestDataDirectory memory("", true);
    memory.memoryTables = {"A", "BC"};
    TDataDirectoryLocks first(memory, engine);
    first.Open();
    EXPECT_FALSE(first.ReadOnly());
    EXPECT_FALSE(std::filesystem::exists("velqor.lck"));
    TDataDirectoryLocks second(memory, engine);
    second.Open();
    ASSERT_EQ(second.DataTableLocksCount(), 2u);
    EXPECT_EQ(second.DataTableLocks(1).TableName(), "BC");
    EXPECT_EQ(first.AddDataTable("D").TableID(), 3);
    EXPECT_EQ(second.AddDataTable("D").TableID(), 3);

    // The two objects exclude each other as two processes would.
    EXPECT_TRUE(first.DataTableLocks(0).WriteLock(true));
    EXPECT_EQ(Outcome([&] { second.DataTableLocks(0).ReadLock(); }), Short(VELQOR_READLOCK));
}

TEST_F(LockFile, ALockFileReplacedBehindTheObjectRefusesEveryLock) {
    MakeTables({"A"});
    auto locks = OpenLocks();
    TDataTableLocks& a = locks->DataTableLocks(0);
    ASSERT_TRUE(a.ReadLock());
    a.ReadUnlock();

    // Deleted: nobody else would see these locks.
    ASSERT_TRUE(std::filesystem::remove(LockFilePath()));
    EXPECT_EQ(Outcome([&] { a.ReadLock(); }), Short(VELQOR_READLOCK));
    EXPECT_EQ(engine.LastOSErrorNumber(), ESTALE);
    EXPECT_EQ(Outcome([&] { locks->TransLockDataDirectory(); }), Short(VELQOR_TRANSLOCK));

    // Put back by hand: still not the file this object holds.
    PutFileBytes(LockFilePath(), EncodeLockFile(1, {"A"}));
    EXPECT_EQ(Outcome([&] { a.WriteLock(true); }), Short(VELQOR_WRITELOCK));
    EXPECT_EQ(Outcome([&] { locks->AddDataTable("B"); }), Short(VELQOR_LOCKWRITELOCK));
    EXPECT_TRUE(a.LockStates().Empty());
}

// A process that finds no lock file while another still holds locks in the
// deleted one must not make a new one: its locks would exclude nothing.
TEST_F(LockFile, NoNewLockFileWhileTheFolderIsInUse) {
    MakeTables({"A"});
    auto holder = OpenLocks();
    ASSERT_TRUE(holder->DataTableLocks(0).WriteLock(true));
    ASSERT_TRUE(std::filesystem::remove(LockFilePath()));

    EXPECT_EQ(InChild([&] {
                  TDataDirectoryLocks other(directory, engine);
                  const int outcome = Outcome([&] { other.Open(); });
                  if (outcome == 0) return other.AddDataTable("A").ReadLock() ? 50 : 51;
                  const bool named = engine.LastErrorTableName() == LockFilePath() &&
                                     engine.LastErrorDatabaseName() == folder.Path();
                  return named ? outcome : 52;
              }),
              Short(VELQOR_OSEACCES));
    EXPECT_FALSE(std::filesystem::exists(LockFilePath()));
    // In this process the registry still holds the deleted file: its locks
    // are refused as the holder's are.
    TDataDirectoryLocks other(directory, engine);
    EXPECT_NE(Outcome([&] { other.Open(); }), 0);
    EXPECT_FALSE(std::filesystem::exists(LockFilePath()));

    // Once the holder is gone the folder gets a lock file again.
    holder.reset();
    EXPECT_EQ(InChild([&] {
                  auto again = OpenLocks();
                  return !again->ReadOnly() && again->AddDataTable("A").WriteLock(true) ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(std::filesystem::exists(LockFilePath()));
}

// A folder that cannot be opened at all is not one that others use: the
// open reports the cause at once, naming the lock file, instead of 11013
// after its retries.
TEST_F(LockFile, AFolderThatCannotBeOpenedReportsItsCause) {
    std::ofstream(folder / "plain") << "x";
    const struct {
        const char* Name;
        std::string Folder;
        uint16_t Code;
        int32_t Error;
    } cases[] = {
        {"missing", folder / "missing", VELQOR_OSENOENT, ENOENT},
        {"inside a missing folder", folder / "missing/inner", VELQOR_OSENOENT, ENOENT},
        {"a file", folder / "plain", VELQOR_OSENOENT, ENOTDIR},
        {"inside a file", folder / "plain/inner", VELQOR_OSENOENT, ENOTDIR},
        {"no spelling on disk", folder / "\x81", VELQOR_OSUNKNOWN, EILSEQ},
    };
    for (const auto& c : cases) {
        testing::TestDataDirectory directory(c.Folder);
        TDataDirectoryLocks locks(directory, engine);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Outcome([&] { locks.Open(); }), Short(c.Code)) << c.Name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100)) << c.Name;
        EXPECT_EQ(engine.LastErrorNumber(), c.Code) << c.Name;
        EXPECT_EQ(engine.LastOSErrorNumber(), c.Error) << c.Name;
        EXPECT_EQ(engine.LastErrorTableName(), c.Folder + "/velqor.lck") << c.Name;
        EXPECT_EQ(engine.LastErrorDatabaseName(), c.Folder) << c.Name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

} // namespace
} // namespace velqor
