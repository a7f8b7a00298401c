/*
 * Exercises the registry on a scratch folder and on memory names, checking result codes, use
 * counts and what is left behind. The fixture owns an engine and reaches the registry through it,
 * so each test has lists of its own. Where a rule must hold between processes, InChild forks,
 * builds a second engine in the child and returns a small number as exit status while the parent
 * keeps its handles. The lock tests take the file object that Open returns and compare the
 * process's own view with the child's.
 */
#include "engine/storage/file_registry.h"

#include "engine/storage/data_engine.h"
#include "engine/storage/physical_file.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_system.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace velqor {
namespace {

constexpr int32_t kDenied = -VELQOR_OSEACCES;
constexpr int32_t kMissing = -VELQOR_OSENOENT;

// Runs fn in a forked child with an engine of its own; its result is the
// child's exit status (engine codes by their last two digits).
int InChild(const std::function<int(TFileRegistry&)>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child's engine starts with lists of its own, so the parent's entries cannot cause a
        // refusal there. _exit ends the child without running destructors or the exit handlers
        // inherited from the parent.
        TDataEngine engine;
        ::_exit(fn(engine.FileRegistry()));
    }
    int status = 0;
    // -1 stands for a failed fork, a failed wait or a child ended by a signal, and equals none of
    // the values the tests expect.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
int Code(int32_t result) {
    // An exit status carries eight bits: 11013 is 43 times 256 plus 5 and would arrive as 5, while
    // its last two digits give 13. A handle becomes 0, since only success matters.
    return result < 0 ? -result % 100 : 0;
}
constexpr int kRefusedCode = VELQOR_OSEACCES % 100;

std::string Slurp(const std::string& path) {
    // A file that cannot be opened gives an empty string, so the caller's comparison with the
    // expected content is what fails.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Registry : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }

    int32_t Open(const std::string& name, bool isMemory, TBaseFile*& file, bool exclusive = false,
                 bool readOnly = false) {
        // OpenFile reads readOnly as the request and overwrites it with the outcome, so it is set
        // anew for each call. The parameter hides the member, hence this->.
        marked = false;
        this->readOnly = readOnly;
        return registry.OpenFile(name, isMemory, file, marked, this->readOnly, exclusive, false, false);
    }
    void MakeFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

    // The order matters: registry is bound from engine, and members go in reverse, so the engine
    // gives up its claims while folder still exists.
    testing::TempFolder folder;
    TDataEngine engine;
    TFileRegistry& registry = engine.FileRegistry();
    bool marked = false;
    bool readOnly = false;
};

TEST_F(Registry, OneFileObjectPerNameWhateverItsCaseAndBlanks) {
    MakeFile(folder / "T07_ABAS.dat", "0123456789");
    TBaseFile* a = nullptr;
    TBaseFile* b = nullptr;
    const int32_t ha = Open(folder / "T07_ABAS.dat", false, a);
    // Case and the trailing blank do not count in CompareNames, so this open lands on the first
    // entry and raises its use count to 2.
    const int32_t hb = Open(folder / "t07_abas.DAT ", false, b);
    ASSERT_GT(ha, 0);
    ASSERT_GT(hb, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->UseCount(), 2);
    EXPECT_EQ(registry.Count(false), 1u);
    EXPECT_EQ(registry.CloseFile(a, false, ha), 0);
    // The other handle still reads the file.
    char buf[4];
    a->Seek(hb, 2, 0);
    EXPECT_EQ(a->Read(hb, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "2345");
    EXPECT_EQ(registry.CloseFile(a, false, hb), 0);
    EXPECT_EQ(registry.Count(false), 0u);
    // The last close destroyed the object, so a now dangles. FindObject compares addresses only,
    // which is why the call can answer kMissing without reading through it.
    EXPECT_EQ(registry.CloseFile(a, false, hb), kMissing);
}

TEST_F(Registry, AnotherSpellingOnDiskIsFoundWhenTheExactOneIsAbsent) {
    MakeFile(folder / "Customer.DAT", "abc");
    TBaseFile* f = nullptr;
    // No entry exists yet, so the two spellings are matched on disk. The size of 3 shows that the
    // existing file was opened.
    const int32_t h = Open(folder / "customer.dat", false, f);
    ASSERT_GT(h, 0);
    EXPECT_EQ(f->FileSize(), 3);
    EXPECT_TRUE(registry.FileExists(folder / "CUSTOMER.dat", false, false));
    EXPECT_FALSE(registry.FileExists(folder / "customers.dat", false, false));
    registry.CloseFile(f, false, h);
    // Renaming onto another spelling of an existing name is refused.
    MakeFile(folder / "other.dat", "x");
    // Both files are closed and have no entry, so the refusal comes from the rename on disk and
    // not from the registry's own search for newName.
    EXPECT_EQ(registry.RenameFile(folder / "OTHER.DAT", false, folder / "customer.dat"), kDenied);
    EXPECT_EQ(registry.DeleteFile(folder / "CUSTOMER.dat", false), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "Customer.DAT"));
}

// A database folder "joão" with a table "Manutenção", as another program
// shows them (UTF-8), reached through the engine's Windows-1252 names in any
// case; a name the engine cannot spell in the folder is no obstacle.
TEST_F(Registry, AccentedNamesAreFoundInAnyCase) {
    // On disk each accented letter is two UTF-8 bytes, while db below spells the same folder with
    // one Windows-1252 byte: E3 for C3 A3.
    ASSERT_EQ(::mkdir((folder / "jo\xC3\xA3o").c_str(), 0755), 0);
    MakeFile(folder / "jo\xC3\xA3o/Manuten\xC3\xA7\xC3\xA3o.dat", "abc");
    // This character has no Windows-1252 form. Listing and lookup must pass over the file, and the
    // last check finds it untouched.
    MakeFile(folder / "jo\xC3\xA3o/\xE6\x97\xA5.dat", "");
    const std::string db = folder / "jo\xE3o/";

    TBaseFile* f = nullptr;
    const int32_t h = Open(db + "MANUTEN\xC7\xC3O.DAT", false, f);
    ASSERT_GT(h, 0);
    EXPECT_EQ(f->FileSize(), 3);
    registry.CloseFile(f, false, h);
    EXPECT_TRUE(registry.FileExists(db + "manuten\xE7\xE3o.dat", false, false));
    EXPECT_FALSE(registry.FileExists(db + "manutencao.dat", false, false)); // accents count

    std::vector<std::string> names;
    registry.GetFileNames(false, db + "MANUTEN\xC7*.dat", false, false, names);
    // The name comes back in the engine's encoding and with the case it has on disk, not with that
    // of the mask.
    EXPECT_EQ(names, std::vector<std::string>{"Manuten\xE7\xE3o"});

    EXPECT_EQ(registry.RenameFile(db + "MANUTEN\xC7\xC3O.dat", false, db + "Revis\xE3o.dat"), 0);
    EXPECT_EQ(Slurp(folder / "jo\xC3\xA3o/Revis\xC3\xA3o.dat"), "abc");
    EXPECT_EQ(registry.DeleteFile(db + "REVIS\xC3O.DAT", false), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "jo\xC3\xA3o/Revis\xC3\xA3o.dat"));
    EXPECT_TRUE(std::filesystem::exists(folder / "jo\xC3\xA3o/\xE6\x97\xA5.dat"));
}

TEST_F(Registry, ConflictingOpensInsideTheProcessAreRefusedFirst) {
    // The same steps run for both kinds, though closing drops the disk entry, so that the next
    // open makes a new one, while the memory entry stays and is reused.
    for (bool isMemory : {false, true}) {
        SCOPED_TRACE(isMemory);
        const std::string name = isMemory ? "memory/t.dat" : folder / "t.dat";
        TBaseFile* f = nullptr;
        TBaseFile* g = nullptr;
        const int32_t created = registry.CreateFile(name, isMemory, f, false, false);
        ASSERT_GT(created, 0);
        // Created files are exclusive.
        EXPECT_EQ(Open(name, isMemory, g), kDenied);
        EXPECT_EQ(registry.CreateFile(name, isMemory, g, false, false), kDenied);
        // The refused create hands back the entry that holds the name, whereas the refused open
        // just before left g null.
        EXPECT_EQ(g, f);
        registry.CloseFile(f, isMemory, created);

        const int32_t shared = Open(name, isMemory, f);
        ASSERT_GT(shared, 0);
        // Here the entry is shared and the newcomer wants it exclusively; further down it is the
        // other way round, so both halves of the condition in OpenFile are reached.
        EXPECT_EQ(Open(name, isMemory, g, true), kDenied);
        EXPECT_EQ(registry.RenameFile(name, isMemory, name + ".new"), kDenied);
        EXPECT_EQ(registry.DeleteFile(name, isMemory), kDenied);
        registry.CloseFile(f, isMemory, shared);

        const int32_t exclusive = Open(name, isMemory, f, true);
        ASSERT_GT(exclusive, 0);
        EXPECT_EQ(Open(name, isMemory, g), kDenied);
        registry.CloseFile(f, isMemory, exclusive);
        EXPECT_EQ(registry.DeleteFile(name, isMemory), 0);
    }
}

TEST_F(Registry, MemoryFilesLiveInTheRegistry) {
    TBaseFile* f = nullptr;
    int32_t h = registry.CreateFile("memory/keep.dat", true, f, false, false);
    f->Write(h, "kept", 4);
    registry.CloseFile(f, true, h);
    // Closing kept the entry, so another spelling reaches the same bytes. The new handle reads
    // from the start although the earlier one had written four bytes.
    h = Open("MEMORY/KEEP.DAT", true, f);
    ASSERT_GT(h, 0);
    char buf[4];
    EXPECT_EQ(f->Read(h, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "kept");
    registry.CloseFile(f, true, h);

    // Created as temporary, so its last close removes the entry and the open that follows finds
    // nothing.
    h = registry.CreateFile("memory/scratch.dat", true, f, true, false);
    registry.CloseFile(f, true, h);
    EXPECT_EQ(Open("memory/scratch.dat", true, f), kMissing);

    EXPECT_EQ(registry.RenameFile("memory/keep.dat", true, "memory/kept.dat"), 0);
    EXPECT_EQ(Open("memory/keep.dat", true, f), kMissing);
    EXPECT_EQ(registry.RenameFile("memory/none.dat", true, "memory/x.dat"), kMissing);
    // The source does not exist either, but the target is looked up first, so the answer is
    // kDenied and not kMissing.
    EXPECT_EQ(registry.RenameFile("memory/a.dat", true, "memory/kept.dat"), kDenied);
    EXPECT_EQ(registry.DeleteFile("memory/none.dat", true), kMissing);
    EXPECT_TRUE(registry.FileExists("memory/kept.dat", true, false));

    // The engine's reset loses the in-memory database.
    engine.Reset();
    EXPECT_FALSE(registry.FileExists("memory/kept.dat", true, false));
}

TEST_F(Registry, FileNamesOfAFolder) {
    TBaseFile* f = nullptr;
    for (const char* name : {"db/b.dat", "db/A.dat", "db/a.idx", "other/c.dat"})
        registry.CloseFile(f, true, registry.CreateFile(name, true, f, false, false)), f = nullptr;
    std::vector<std::string> names;
    // Case does not count in the match, so the mask takes both .dat files of db and leaves a.idx
    // and other/c.dat out. A comes before b because the registry is sorted, although b was created
    // first.
    registry.GetFileNames(true, "db/*.DAT", true, true, names);
    EXPECT_EQ(names, (std::vector<std::string>{"db/A.dat", "db/b.dat"}));
    registry.GetFileNames(true, "db/*.dat", false, false, names);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b"}));
    registry.GetFileNames(true, "db/*.dat", true, false, names);
    EXPECT_EQ(names, (std::vector<std::string>{"db/A", "db/b"}));

    MakeFile(folder / "x.dat", "");
    MakeFile(folder / "Y.DAT", "");
    MakeFile(folder / "z.idx", "");
    // On disk the names come without their folder even though includePath is true. Y stands before
    // x, which the registry's order without regard to case would reverse.
    registry.GetFileNames(false, folder / "*.dat", true, false, names);
    EXPECT_EQ(names, (std::vector<std::string>{"Y", "x"}));
}

TEST_F(Registry, DiskFilesOutsideTheRegistryAreRenamedAndDeletedDirectly) {
    MakeFile(folder / "a.dat", "a");
    // Neither name is open, so the rename runs through a disk object made for this one call, and
    // the list is still empty at the end.
    EXPECT_EQ(registry.RenameFile(folder / "a.dat", false, folder / "b.dat"), 0);
    EXPECT_EQ(Slurp(folder / "b.dat"), "a");
    MakeFile(folder / "c.dat", "c");
    EXPECT_EQ(registry.RenameFile(folder / "b.dat", false, folder / "c.dat"), kDenied); // never replaces
    EXPECT_EQ(registry.DeleteFile(folder / "b.dat", false), 0);
    EXPECT_EQ(registry.DeleteFile(folder / "b.dat", false), kMissing);
    EXPECT_EQ(registry.RenameFile(folder / "b.dat", false, folder / "d.dat"), kMissing);
    TBaseFile* f = nullptr;
    EXPECT_EQ(Open(folder / "missing.dat", false, f), kMissing);
    // OpenFile clears the pointer before it tries, and the object made for a failed open is
    // dropped unlisted, hence the count of 0.
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(registry.Count(false), 0u);
}

TEST_F(Registry, AReadOnlyFileOpensReadOnly) {
    MakeFile(folder / "ro.dat", "data");
    ::chmod((folder / "ro.dat").c_str(), 0444);
    TBaseFile* f = nullptr;
    const int32_t h = Open(folder / "ro.dat", false, f);
    ASSERT_GT(h, 0);
    // The open asked for write access, but mode 0444 made it a read-only one, and both flags
    // report that.
    EXPECT_TRUE(marked);
    EXPECT_TRUE(readOnly);
    EXPECT_LT(f->Write(h, "x", 1), 0);
    // A later opener shares the read-only opening.
    TBaseFile* g = nullptr;
    const int32_t h2 = Open(folder / "ro.dat", false, g);
    EXPECT_TRUE(readOnly);
    registry.CloseFile(f, false, h);
    registry.CloseFile(g, false, h2);
}

TEST_F(Registry, TheSizeComesFromTheFileAndAZeroByteWriteCutsIt) {
    MakeFile(folder / "cut.dat", std::string(1000, 'x'));
    TBaseFile* f = nullptr;
    const int32_t h = Open(folder / "cut.dat", false, f);
    // The last argument of Seek picks the base: 0 is the start, 1 the current position, 2 the end.
    EXPECT_EQ(f->Seek(h, 512, 0), 512);
    EXPECT_EQ(f->FileSize(), 1000);
    EXPECT_EQ(f->Seek(h, 0, 1), 512); // asking the size moved nothing
    EXPECT_EQ(f->Write(h, nullptr, 0), 0);
    EXPECT_EQ(f->FileSize(), 512);
    // Twelve back from the new end is 512 - 12 = 500; with the old size it would be 988.
    EXPECT_EQ(f->Seek(h, -12, 2), 500);
    registry.CloseFile(f, false, h);
    EXPECT_EQ(std::filesystem::file_size(folder / "cut.dat"), 512u);
}

TEST_F(Registry, ShareModesHoldAgainstOtherProcesses) {
    MakeFile(folder / "s.dat", "s");
    const std::string name = folder / "s.dat";
    // Each call is a new process that opens the file once and ends, so its own open is gone before
    // the next check.
    auto childOpen = [&](bool exclusive) {
        return InChild([&](TFileRegistry& r) {
            TBaseFile* f = nullptr;
            bool m = false, ro = false;
            return Code(r.OpenFile(name, false, f, m, ro, exclusive, false, false));
        });
    };
    TBaseFile* f = nullptr;
    int32_t h = Open(name, false, f);
    // A shared open here lets the child share the file too, but not take it exclusively.
    EXPECT_EQ(childOpen(false), 0);
    EXPECT_EQ(childOpen(true), kRefusedCode);
    registry.CloseFile(f, false, h);
    h = Open(name, false, f, true);
    // Refused for writing and for reading alike.
    EXPECT_EQ(childOpen(false), kRefusedCode);
    registry.CloseFile(f, false, h);
    EXPECT_EQ(childOpen(true), 0);
}

// Byte locks: the process's own list refuses overlaps even where the
// operating system would not (one descriptor), and the operating system
// refuses other processes.
TEST_F(Registry, ByteLocksRefuseTheProcessItselfAndOtherProcesses) {
    MakeFile(folder / "l.dat", "l");
    const std::string name = folder / "l.dat";
    TBaseFile* f = nullptr;
    const int32_t h = Open(name, false, f);
    // Holds bytes 100 to 109. The next try lies inside that range; the one after covers 95 to 100
    // and overlaps in byte 100 alone.
    ASSERT_TRUE(f->Lock(100, 10));
    EXPECT_FALSE(f->Lock(105, 1));
    EXPECT_FALSE(f->Lock(95, 6));

    auto childLock = [&](int64_t offset, int64_t length) {
        return InChild([&](TFileRegistry& r) {
            TBaseFile* c = nullptr;
            bool m = false, ro = false;
            // 99 marks a failed open, so that it is not taken for a refused lock, which is 1.
            if (r.OpenFile(name, false, c, m, ro, false, false, false) < 0) return 99;
            return c->Lock(offset, length) ? 0 : 1;
        });
    };
    // 105 lies inside the parent's range, while 110 is the first byte after it and therefore free.
    EXPECT_EQ(childLock(105, 1), 1);
    EXPECT_EQ(childLock(110, 1), 0);
    EXPECT_EQ(childLock(0x7FFFFFFFFFFFFFFF, 1), 0); // the engine's highest lock byte
    // Unlocking by the start releases the whole range that was locked.
    EXPECT_TRUE(f->Unlock(100, 1));
    EXPECT_EQ(childLock(109, 1), 0);
    // The whole range went with the unlock above, so no lock starting at 100 is left to release.
    EXPECT_FALSE(f->Unlock(100, 10));
    registry.CloseFile(f, false, h);
}

TEST_F(Registry, ASetOfOneByteLocksIsReleasedWholeOrNotAtAll) {
    MakeFile(folder / "r.dat", "r");
    const std::string name = folder / "r.dat";
    TBaseFile* f = nullptr;
    const int32_t h = Open(name, false, f);
    // Ten separate one-byte locks on 200 to 209, followed directly by one lock on 210 and 211.
    // UnlockBytes must tell the two kinds apart although their bytes are adjacent.
    for (int64_t b = 200; b < 210; ++b)
        ASSERT_TRUE(f->Lock(b, 1));
    ASSERT_TRUE(f->Lock(210, 2)); // a wider lock just after the run
    ASSERT_TRUE(f->Lock(190, 1));
    // Scattered, with a lock between two of them that stays.
    for (int64_t b : {220, 222, 223, 224, 230})
        ASSERT_TRUE(f->Lock(b, 1));
    auto childLock = [&](int64_t offset) {
        return InChild([&](TFileRegistry& r) {
            TBaseFile* c = nullptr;
            bool m = false, ro = false;
            if (r.OpenFile(name, false, c, m, ro, false, false, false) < 0) return 99;
            return c->Lock(offset, 1) ? 0 : 1;
        });
    };
    // Byte 210 belongs to the two-byte lock, 199 and 221 are not held, and the last three sets are
    // unsorted, repeated or empty. The other bytes are held, so a partial release could be
    // noticed.
    struct Case {
        const char* set;
        std::vector<int64_t> offsets;
    } refused[] = {
        {"past the run's end", {205, 206, 207, 208, 209, 210}},
        {"over a wider lock", {209, 210}},
        {"starting at a gap", {199, 200}},
        {"with a byte not held", {220, 221, 222}},
        {"out of order", {201, 200}},
        {"twice the same", {201, 201}},
        {"empty", {}},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(f->UnlockBytes(c.offsets)) << c.set;
    // A refused set released nothing, here or for other processes.
    EXPECT_FALSE(f->Lock(205, 1));
    EXPECT_FALSE(f->Lock(220, 1));
    EXPECT_EQ(childLock(209), 1);
    EXPECT_EQ(childLock(200), 1);

    // Releases the run from its third byte to its end, then four scattered bytes. 200, 201 and 223
    // are left out and must stay locked.
    ASSERT_TRUE(f->UnlockBytes({202, 203, 204, 205, 206, 207, 208, 209}));
    ASSERT_TRUE(f->UnlockBytes({220, 222, 224, 230}));
    for (int64_t b : {202, 209, 220, 222, 224, 230})
        EXPECT_EQ(childLock(b), 0) << b;
    for (int64_t b : {190, 200, 201, 210, 211, 223})
        EXPECT_EQ(childLock(b), 1) << b;
    // One lock over 202 to 209 succeeds only if the process's own list has dropped all eight
    // bytes.
    EXPECT_TRUE(f->Lock(202, 8));
    EXPECT_TRUE(f->Lock(224, 1));
    EXPECT_FALSE(f->Lock(223, 1));
    registry.CloseFile(f, false, h);
}

TEST_F(Registry, ANarrowedLockKeepsItsKeptBytesAndFreesTheRest) {
    MakeFile(folder / "n.dat", "n");
    const std::string name = folder / "n.dat";
    TBaseFile* f = nullptr;
    const int32_t h = Open(name, false, f);
    // Holds 100 to 119. The refused cases keep nothing, step just outside the range with 99 or
    // 120, break the order, or name 101, where no lock starts.
    ASSERT_TRUE(f->Lock(100, 20));
    auto childLock = [&](int64_t offset) {
        return InChild([&](TFileRegistry& r) {
            TBaseFile* c = nullptr;
            bool m = false, ro = false;
            if (r.OpenFile(name, false, c, m, ro, false, false, false) < 0) return 99;
            return c->Lock(offset, 1) ? 0 : 1;
        });
    };
    struct Case {
        const char* keep;
        int64_t offset;
        std::vector<int64_t> bytes;
    } refused[] = {
        {"none", 100, {}},
        {"below the lock", 100, {99, 101}},
        {"above the lock", 100, {118, 120}},
        {"out of order", 100, {104, 102}},
        {"not the lock's start", 101, {102}},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(f->NarrowLock(c.offset, c.bytes)) << c.keep;
    // Byte 110 is in none of the refused sets, so it would be free had one of them narrowed the
    // lock.
    EXPECT_EQ(childLock(110), 1);

    // Four bytes stay locked, while 101 to 104 and 107 to 118 become free. The checks below test
    // the edges of both gaps.
    ASSERT_TRUE(f->NarrowLock(100, {100, 105, 106, 119}));
    for (int64_t b : {100, 105, 106, 119}) {
        EXPECT_EQ(childLock(b), 1) << b;
        EXPECT_FALSE(f->Lock(b, 1)) << b;
    }
    for (int64_t b : {101, 104, 107, 118})
        EXPECT_EQ(childLock(b), 0) << b;
    // Fills the first gap exactly, between bytes 100 and 105, which are still held.
    EXPECT_TRUE(f->Lock(101, 4));
    // The kept bytes now behave as one-byte locks: UnlockBytes accepts two of them, and Unlock
    // finds another by its own start, 119.
    EXPECT_TRUE(f->UnlockBytes({105, 106}));
    EXPECT_EQ(childLock(105), 0);
    EXPECT_TRUE(f->Unlock(119, 1));
    EXPECT_EQ(childLock(119), 0);
    registry.CloseFile(f, false, h);
}

TEST_F(Registry, ATemporaryNameIsClaimedForItsCaller) {
    const std::string prefix = std::to_string(CurrentThreadID()).substr(0, 5);
    const std::string first = registry.GetTempFileName(folder.Path(), ".tmp", false, false);
    EXPECT_EQ(first, folder / (prefix + "0.tmp"));
    EXPECT_TRUE(std::filesystem::exists(first));
    // Without creating it, the caller still owns it: the next name differs.
    EXPECT_EQ(registry.GetTempFileName(folder.Path() + "/", ".tmp", false, false),
              folder / (prefix + "1.tmp"));
    // Memory names are checked against the memory list alone, so the counter begins at 0 again in
    // spite of the files on disk.
    EXPECT_EQ(registry.GetTempFileName("memory", ".dat", true, false), "memory/" + prefix + "0.dat");
    EXPECT_EQ(registry.GetTempFileName("memory", ".dat", true, false), "memory/" + prefix + "1.dat");

    // Another engine (as in another process) does not get it either: the
    // claim is the file itself, taken with an exclusive create.
    TDataEngine other;
    // This registry has recorded no claims; it passes over 0 and 1 because those files exist. The
    // prefix is the same because both engines run on one thread.
    EXPECT_EQ(other.FileRegistry().GetTempFileName(folder.Path(), ".tmp", false, false),
              folder / (prefix + "2.tmp"));
    // The search begins at 0 on each call, so a name freed on disk is handed out again.
    std::filesystem::remove(first);
    EXPECT_EQ(other.FileRegistry().GetTempFileName(folder.Path(), ".tmp", false, false), first);
}

// A claimed name that is never used leaves no file behind: not when its
// claim object goes, not when it is given up, not when the engine goes. A
// name that was used is the caller's and stays.
TEST_F(Registry, UnusedTemporaryNamesLeaveNoFileBehind) {
    const size_t inMemory = registry.Count(true);
    {
        TTempFileName unused(registry, folder.Path(), ".tmp", false, false);
        TTempFileName unusedInMemory(registry, "memory", ".tmp", true, false);
        ASSERT_TRUE(std::filesystem::exists(unused.Name()));
        EXPECT_EQ(registry.Count(true), inMemory + 1);
    }
    // The two objects went at the end of their block and gave up both claims, one a file and the
    // other an entry.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    EXPECT_EQ(registry.Count(true), inMemory);

    const std::string given = registry.GetTempFileName(folder.Path(), ".tmp", false, false);
    registry.ReleaseTempFileName(given, false);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    registry.ReleaseTempFileName(given, false); // twice is nothing
    {
        // This claim is neither used nor given up, so the engine's own end must remove the file.
        TDataEngine other;
        EXPECT_FALSE(other.FileRegistry().GetTempFileName(folder.Path(), ".tmp", false, false).empty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));

    std::string used, usedInMemory;
    {
        TTempFileName name(registry, folder.Path(), ".tmp", false, false);
        TTempFileName memoryName(registry, "memory", ".tmp", true, false);
        used = name.Name();
        usedInMemory = memoryName.Name();
        // CreateFile ends the claim on each name, so when the two name objects go, their release
        // finds no claim and leaves the content alone.
        for (const auto& [fileName, isMemory] : {std::pair{used, false}, std::pair{usedInMemory, true}}) {
            TBaseFile* file = nullptr;
            const int32_t h = registry.CreateFile(fileName, isMemory, file, false, false);
            ASSERT_GE(h, 0);
            ASSERT_EQ(file->Write(h, "x", 1), 1);
            registry.CloseFile(file, isMemory, h);
        }
    }
    // One byte shows that this is the written file and not the empty one made as the claim.
    EXPECT_EQ(std::filesystem::file_size(used), 1u);
    EXPECT_TRUE(registry.FileExists(usedInMemory, true, false));
}

TEST_F(Registry, CopiesThroughTheRegistry) {
    const std::string original(150000, 'q');
    MakeFile(folder / "src.dat", original);
    TBaseFile* src = nullptr;
    const int32_t h = Open(folder / "src.dat", false, src);
    // 150000 equal bytes come out below 2000, which shows that the compression argument reaches
    // the copy.
    EXPECT_EQ(registry.CopyToFile(*src, h, false, folder / "packed.bin", 9), 0);
    EXPECT_LT(std::filesystem::file_size(folder / "packed.bin"), 2000u);
    EXPECT_EQ(registry.CopyToFile(*src, h, true, "memory/raw.dat", 0), 0);

    TBaseFile* dst = nullptr;
    const int32_t d = registry.CreateFile(folder / "back.dat", false, dst, false, false);
    // No compression is passed here, so unpacking must rely on what the stream itself says.
    EXPECT_EQ(registry.CopyFromFile(*dst, d, false, folder / "packed.bin"), 0);
    registry.CloseFile(dst, false, d);
    EXPECT_EQ(Slurp(folder / "back.dat"), original);
    // The copies leave no entry of their own behind.
    EXPECT_EQ(registry.Count(false), 1u);

    // A source open elsewhere in the process is not taken.
    TBaseFile* other = nullptr;
    const int32_t o = Open(folder / "packed.bin", false, other);
    const int32_t d2 = registry.CreateFile("memory/back2.dat", true, dst, false, false);
    // CopyFromFile opens its source exclusively, so the handle in other is enough for a refusal.
    // dst stays open and serves the next copy.
    EXPECT_EQ(registry.CopyFromFile(*dst, d2, false, folder / "packed.bin"), kDenied);
    EXPECT_EQ(registry.CopyFromFile(*dst, d2, true, "memory/raw.dat"), 0);
    EXPECT_EQ(dst->FileSize(), 150000);
    // The same handle also bars packed.bin as a target, since CreateFile refuses a name that is in
    // use before it empties anything.
    EXPECT_EQ(registry.CopyToFile(*src, h, false, folder / "packed.bin", 1), kDenied);
    registry.CloseFile(other, false, o);
    registry.CloseFile(dst, true, d2);
    registry.CloseFile(src, false, h);
}

} // namespace
} // namespace velqor
