/*
 * Runs the file routines against real files in a temporary folder and compares both the results
 * and what lies on disk afterwards. The fixture's helpers go through the standard library and raw
 * system calls, so they see a file's bytes and its UTF-8 name independently of the routines being
 * checked. A failure is judged by the thread's last OS error, read as an engine code or as plain
 * errno, so it has to be read before another call replaces it. Tests that change the current
 * folder or TMPDIR put them back before they compare, since both belong to the whole process.
 */
#include "engine/support/os_files.h"

#include "engine/support/engine_error.h"
#include "engine/support/os_errors.h"
#include "engine/support/test_file_events.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace velqor {
namespace {

// googletest builds a new fixture object for each test, so the tests share no files and may reuse
// names such as "l.dat" and "r.dat".
class OSFiles : public ::testing::Test {
  protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to build
    // names from an empty folder path.
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }

    // The name goes to the file system byte for byte, so accented names have to be given in UTF-8
    // here. The stream takes no share lock and is closed at the end of the statement, so the file
    // is free for the routine tried next.
    void WriteFile(const std::string& name, const std::string& content) {
        std::ofstream(folder / name, std::ios::binary) << content;
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file. Tests that
    // must tell the two apart use Exists.
    std::string ReadFile(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // lstat looks at the name itself, so a symbolic link counts as existing even when it leads
    // nowhere. Like the other helpers it takes the name in its UTF-8 form.
    bool Exists(const std::string& name) {
        struct stat st;
        return ::lstat((folder / name).c_str(), &st) == 0;
    }
    // The engine code of the last failure, checked in one place.
    static uint16_t LastCode() { return LastOSErrorToEngineError(); }

    testing::TempFolder folder;
};

// One handle is carried through a whole life, and each step relies on the position the step before
// left behind.
TEST_F(OSFiles, WritesSeeksReadsCutsAndFlushes) {
    TFileHandle h = CreateFileHandle(folder / "t.dat", false, false);
    ASSERT_NE(h, kInvalidFileHandle);
    std::string data(1000, 'x');
    // A cycle of 251 does not line up with powers of two, so data taken from a wrong block shows:
    // byte 0 is 0 while byte 512 is 512 - 2 * 251 = 10.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i % 251);
    EXPECT_EQ(WriteFileHandle(h, data.data(), 1000), 1000);
    EXPECT_EQ(SeekFileHandle(h, 2, 0), 1000);
    EXPECT_EQ(SeekFileHandle(h, 0, 990), 990);
    char buffer[100];
    EXPECT_EQ(ReadFileHandle(h, buffer, 100), 10); // short only at the end
    EXPECT_EQ(std::string(buffer, 10), data.substr(990));
    // At the end of the file a read gives 0, which callers can tell from the -1 of a failure.
    EXPECT_EQ(ReadFileHandle(h, buffer, 100), 0);
    // The short read moved the position by the 10 bytes it delivered, to 1000, so 500 back from
    // there is 500. Had it moved by the 100 asked for, this would give 590.
    EXPECT_EQ(SeekFileHandle(h, 1, -500), 500);
    EXPECT_EQ(ReadFileHandle(h, buffer, 12), 12);
    // Reading 12 bytes from 500 already ended at 512. The seek confirms the place, because the cut
    // that follows falls at the current position.
    EXPECT_EQ(SeekFileHandle(h, 0, 512), 512);
    EXPECT_TRUE(TruncateFileHandle(h));
    EXPECT_TRUE(FlushFileHandle(h));
    EXPECT_EQ(SeekFileHandle(h, 2, 0), 512);
    // Origins run from 0 to 2; 3 is refused as a bad argument.
    EXPECT_EQ(SeekFileHandle(h, 3, 0), -1);
    EXPECT_EQ(LastOSError(), EINVAL);
    EXPECT_TRUE(CloseFileHandle(h));
    EXPECT_EQ(ReadFile("t.dat"), data.substr(0, 512));

    // ReadFile has closed its own stream by now, so the descriptor number is free again and a
    // second close has to report a bad handle.
    EXPECT_FALSE(CloseFileHandle(h));
    EXPECT_EQ(LastCode(), VELQOR_OSEBADF);
    EXPECT_EQ(ReadFileHandle(h, buffer, 1), -1);
    EXPECT_EQ(WriteFileHandle(h, buffer, 1), -1);
}

// A gathered write puts its pieces down one after another at its offset,
// however many there are (more than one call takes) and with empty ones
// among them, and leaves the position alone.
TEST_F(OSFiles, APiecewiseWriteIsItsPiecesInOrder) {
    // Long enough for the largest case below: 1100 pieces of 251 bytes take 276100.
    std::string source(300000, 'x');
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<char>(i * 7 % 251);
    const auto* bytes = reinterpret_cast<const uint8_t*>(source.data());
    // Linux takes at most 1024 pieces in one gathered write, so 3000 pieces need at least three
    // calls and 1100 need two. The offset has to be carried from one call to the next.
    const struct {
        const char* Name;
        std::vector<size_t> Lengths;
    } cases[] = {
        {"one piece", {4096}},
        {"empty pieces around", {0, 18, 0, 4078, 0}},
        {"past one call's pieces", std::vector<size_t>(3000, 37)},
        {"large pieces past one call's", std::vector<size_t>(1100, 251)},
    };
    for (const auto& c : cases) {
        TFileHandle h = CreateFileHandle(folder / "g.dat", false, false);
        ASSERT_NE(h, kInvalidFileHandle) << c.Name;
        // Four bytes put the position at 4, which is also where the pieces go. The header bytes
        // then show that nothing before the offset was touched.
        ASSERT_EQ(WriteFileHandle(h, "head", 4), 4);
        std::vector<TFilePiece> pieces;
        std::string expected = "head";
        size_t at = 0;
        // Pieces and expected text are cut from the same source side by side. A length of 0 adds
        // an empty piece and leaves the place in the source where it was.
        for (const size_t length : c.Lengths) {
            pieces.push_back({bytes + at, length});
            expected.append(source, at, length);
            at += length;
        }
        EXPECT_TRUE(WriteFileHandlePieces(h, 4, pieces.data(), pieces.size())) << c.Name;
        // A seek of 0 from the current position moves nothing and reports where the handle stands.
        // After a write that used the position it would be 4 plus the length of the pieces.
        EXPECT_EQ(SeekFileHandle(h, 1, 0), 4) << c.Name;
        EXPECT_TRUE(CloseFileHandle(h));
        EXPECT_EQ(ReadFile("g.dat"), expected) << c.Name;
        ASSERT_TRUE(std::filesystem::remove(folder / "g.dat"));
    }

    // The open fails, so h is kInvalidFileHandle and the write must report a bad handle.
    TFileHandle h = OpenFileHandle(folder / "missing.dat", false, false, false, false);
    const TFilePiece piece{bytes, 1};
    EXPECT_FALSE(WriteFileHandlePieces(h, 0, &piece, 1));
    EXPECT_EQ(LastCode(), VELQOR_OSEBADF);
    // A negative offset is reported as EINVAL, apart from the EBADF of a bad handle.
    EXPECT_FALSE(WriteFileHandlePieces(3, -1, &piece, 1));
    EXPECT_EQ(LastOSError(), EINVAL);
}

TEST_F(OSFiles, ReadOnlyHandleCannotWrite) {
    WriteFile("r.dat", "abc");
    TFileHandle h = OpenFileHandle(folder / "r.dat", true, false, false, false);
    ASSERT_NE(h, kInvalidFileHandle);
    // The system answers a write on a descriptor opened for reading with EBADF, not with a
    // permission error, and the engine code keeps that difference.
    EXPECT_EQ(WriteFileHandle(h, "x", 1), -1);
    EXPECT_EQ(LastCode(), VELQOR_OSEBADF);
    CloseFileHandle(h);
    EXPECT_EQ(ReadFile("r.dat"), "abc");
}

TEST_F(OSFiles, OpenRefusesWhatIsNotAnOrdinaryFile) {
    EXPECT_EQ(OpenFileHandle(folder / "missing.dat", false, false, false, false), kInvalidFileHandle);
    EXPECT_EQ(LastCode(), VELQOR_OSENOENT);
    // A missing folder on the way gives the same code as a missing file.
    EXPECT_EQ(OpenFileHandle(folder / "no/such/folder.dat", false, false, false, false), kInvalidFileHandle);
    EXPECT_EQ(LastCode(), VELQOR_OSENOENT);
    // Linux would open a folder for reading without complaint, so this refusal has to come from a
    // check of the file's kind.
    EXPECT_EQ(OpenFileHandle(folder.Path(), true, false, false, false), kInvalidFileHandle);
    EXPECT_EQ(LastCode(), VELQOR_OSEACCES);
    // A named pipe would block an ordinary open until a writer came.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(OpenFileHandle(folder / "pipe", true, false, false, false), kInvalidFileHandle);
    EXPECT_EQ(LastCode(), VELQOR_OSEACCES);
}

TEST_F(OSFiles, NamesAreRefusedNeverCut) {
    // 260 characters are accepted.
    std::string name = folder.Path() + "/";
    // Fills the name up to the limit: a folder prefix of 20 characters gets 236 letters and the 4
    // of ".dat", 260 in all. The prefix has to be shorter than 256, or the subtraction wraps
    // round, and at least 5 long, as one part of a Linux path holds no more than 255 bytes.
    name += std::string(kMaxPathLength - name.size() - 4, 'n') + ".dat";
    ASSERT_EQ(name.size(), kMaxPathLength);
    TFileHandle h = CreateFileHandle(name, false, false);
    ASSERT_NE(h, kInvalidFileHandle);
    CloseFileHandle(h);

    // One more and it is refused, though a cut name would be that very file.
    EXPECT_EQ(OpenFileHandle(name + "x", false, false, false, false), kInvalidFileHandle);
    EXPECT_EQ(LastOSError(), ENAMETOOLONG);
    EXPECT_FALSE(DeleteFileByName(name + "x"));
    EXPECT_EQ(IsReadOnlyPath(name + "x"), -1);
    EXPECT_FALSE(FileExistsByName(name + "x"));
    // The delete above was given this name plus one letter. Had it cut the name to 260 characters,
    // this file would be gone.
    EXPECT_TRUE(FileExistsByName(name));

    // A zero byte inside a name would address the shorter name before it.
    WriteFile("a", "keep");
    std::string withZero = folder / "a";
    // The length of 5 is needed: built from the literal alone, the string would end at the leading
    // zero byte and be empty.
    withZero += std::string("\0.dat", 5);
    EXPECT_EQ(OpenFileHandle(withZero, false, false, false, false), kInvalidFileHandle);
    EXPECT_EQ(LastOSError(), EINVAL);
    EXPECT_EQ(CreateFileHandle(withZero, false, false), kInvalidFileHandle);
    EXPECT_FALSE(DeleteFileByName(withZero));
    // The zero is in the new name this time. Cut there, the target would be the source itself; the
    // content read next shows that the source stayed as it was.
    EXPECT_FALSE(MoveFileByName(folder / "a", withZero));
    EXPECT_EQ(ReadFile("a"), "keep");
}

TEST_F(OSFiles, CreateEmptiesAFileOnlyWhenNobodyHasItOpen) {
    WriteFile("c.dat", "old content");
    TFileHandle shared = OpenFileHandle(folder / "c.dat", false, false, false, false);
    ASSERT_NE(shared, kInvalidFileHandle);
    // The shared holder keeps the create from its exclusive lock. The file may be emptied only
    // once that lock is held: an open that truncates at once would wipe the content before finding
    // out that someone has it.
    EXPECT_EQ(CreateFileHandle(folder / "c.dat", false, false), kInvalidFileHandle);
    EXPECT_EQ(LastCode(), VELQOR_OSEACCES);
    EXPECT_EQ(ReadFile("c.dat"), "old content"); // the refused create emptied nothing
    CloseFileHandle(shared);

    TFileHandle h = CreateFileHandle(folder / "c.dat", false, false);
    ASSERT_NE(h, kInvalidFileHandle);
    // The end lies at 0, so the 11 old bytes are gone.
    EXPECT_EQ(SeekFileHandle(h, 2, 0), 0);
    // The create holds the file exclusively until it closes.
    EXPECT_EQ(OpenFileHandle(folder / "c.dat", true, false, false, false), kInvalidFileHandle);
    EXPECT_EQ(LastCode(), VELQOR_OSEACCES);
    CloseFileHandle(h);
}

TEST_F(OSFiles, DeleteRefusesMissingOpenAndReadOnlyFiles) {
    EXPECT_FALSE(DeleteFileByName(folder / "missing.dat"));
    EXPECT_EQ(LastCode(), VELQOR_OSENOENT);

    WriteFile("d.dat", "x");
    TFileHandle h = OpenFileHandle(folder / "d.dat", true, false, false, false);
    ASSERT_NE(h, kInvalidFileHandle);
    // A shared handle opened just for reading is enough to stop the delete. Plain unlink would
    // take the name away from under it.
    EXPECT_FALSE(DeleteFileByName(folder / "d.dat"));
    EXPECT_EQ(LastCode(), VELQOR_OSEACCES);
    EXPECT_TRUE(Exists("d.dat"));
    CloseFileHandle(h);
    EXPECT_TRUE(DeleteFileByName(folder / "d.dat"));
    EXPECT_FALSE(Exists("d.dat"));

    WriteFile("ro.dat", "x");
    ASSERT_EQ(::chmod((folder / "ro.dat").c_str(), 0444), 0);
    // To the file system, deleting is a matter of the folder's permissions, not the file's, so
    // unlink alone would remove this file. The routine has to look at the mode itself.
    EXPECT_FALSE(DeleteFileByName(folder / "ro.dat"));
    EXPECT_EQ(LastCode(), VELQOR_OSEACCES);
    EXPECT_TRUE(Exists("ro.dat"));

    ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0755), 0);
    EXPECT_FALSE(DeleteFileByName(folder / "sub"));
    EXPECT_EQ(LastCode(), VELQOR_OSEACCES);
}

TEST_F(OSFiles, MoveNeverReplacesAnExistingFile) {
    WriteFile("from.dat", "from");
    WriteFile("to.dat", "to");
    EXPECT_FALSE(MoveFileByName(folder / "from.dat", folder / "to.dat"));
    // A taken name (EEXIST) and a file in use both reach the engine as the access code, so callers
    // cannot tell them apart by it.
    EXPECT_EQ(LastCode(), VELQOR_OSEACCES);
    EXPECT_EQ(ReadFile("from.dat"), "from");
    EXPECT_EQ(ReadFile("to.dat"), "to");

    TFileHandle h = OpenFileHandle(folder / "from.dat", true, false, false, false);
    EXPECT_FALSE(MoveFileByName(folder / "from.dat", folder / "new.dat"));
    EXPECT_EQ(LastCode(), VELQOR_OSEACCES);
    CloseFileHandle(h);

    EXPECT_TRUE(MoveFileByName(folder / "from.dat", folder / "new.dat"));
    EXPECT_FALSE(Exists("from.dat"));
    EXPECT_EQ(ReadFile("new.dat"), "from");

    EXPECT_FALSE(MoveFileByName(folder / "missing.dat", folder / "other.dat"));
    EXPECT_EQ(LastCode(), VELQOR_OSENOENT);
}

TEST_F(OSFiles, RegionLocksOfTwoHandlesRefuseEachOtherAtOnce) {
    WriteFile("l.dat", "");
    TFileHandle a = OpenFileHandle(folder / "l.dat", false, false, false, false);
    TFileHandle b = OpenFileHandle(folder / "l.dat", false, false, false, false);
    ASSERT_NE(a, kInvalidFileHandle);
    ASSERT_NE(b, kInvalidFileHandle);
    // Lock ranges lie far past the end of the (empty) file, as the engine's do.
    const int64_t base = int64_t{1} << 40;
    // The first handle now holds bytes 100 to 109 above base. The other one is refused at 109, the
    // last byte, and for 95 to 100, which touches the first. It gets 110 and 90 to 99, which only
    // border on the range. So the end is Offset + Length, not counted in.
    EXPECT_TRUE(LockFileRegion(a, 10, base + 100));
    EXPECT_FALSE(LockFileRegion(b, 1, base + 109));
    EXPECT_EQ(LastCode(), VELQOR_OSEACCES);
    EXPECT_FALSE(LockFileRegion(b, 6, base + 95));
    EXPECT_TRUE(LockFileRegion(b, 1, base + 110));
    EXPECT_TRUE(LockFileRegion(b, 10, base + 90));
    EXPECT_TRUE(UnlockFileRegion(a, 10, base + 100));
    // The same handle already holds both neighbours, 90 to 99 and 110; the released range between
    // them can be taken as well.
    EXPECT_TRUE(LockFileRegion(b, 10, base + 100));

    // A zero or negative length would lock to the end of all files; refused.
    EXPECT_FALSE(LockFileRegion(a, 0, 0));
    EXPECT_EQ(LastOSError(), EINVAL);
    EXPECT_FALSE(LockFileRegion(a, 1, -1));
    // INT64_MAX bytes from 2 would end past the largest offset, so the sum has to be checked
    // before it overflows.
    EXPECT_FALSE(LockFileRegion(a, INT64_MAX, 2));
    EXPECT_EQ(LastOSError(), EINVAL);
    CloseFileHandle(a);
    CloseFileHandle(b);
}

TEST_F(OSFiles, ReadOnlyHandlesLockAgainstWriters) {
    WriteFile("l.dat", "");
    TFileHandle reader = OpenFileHandle(folder / "l.dat", true, false, false, false);
    TFileHandle writer = OpenFileHandle(folder / "l.dat", false, false, false, false);
    // The system grants a write lock only to a descriptor open for writing, so a read-only handle
    // needs another way to hold a range. Whatever it takes has to refuse a writer all the same.
    EXPECT_TRUE(LockFileRegion(reader, 4, 1000));
    EXPECT_FALSE(LockFileRegion(writer, 1, 1002));
    EXPECT_TRUE(UnlockFileRegion(reader, 4, 1000));
    EXPECT_TRUE(LockFileRegion(writer, 1, 1002));
    // The writer holds the single byte 1002, inside the 1000 to 1003 asked for. One shared byte is
    // enough to refuse the whole range.
    EXPECT_FALSE(LockFileRegion(reader, 4, 1000));
    EXPECT_EQ(LastCode(), VELQOR_OSEACCES);
    CloseFileHandle(reader);
    CloseFileHandle(writer);
}

// Read-only handles lock against each other too: a range belongs to one
// handle at a time, whatever the handles' access.
TEST_F(OSFiles, TwoReadOnlyHandlesRefuseEachOthersRanges) {
    // The system lets any number of read locks overlap, so two read-only handles that merely took
    // those would both succeed here. The test pins down that they exclude each other.
    WriteFile("r.dat", "");
    TFileHandle first = OpenFileHandle(folder / "r.dat", true, false, false, false);
    TFileHandle second = OpenFileHandle(folder / "r.dat", true, false, false, false);
    ASSERT_NE(first, kInvalidFileHandle);
    ASSERT_NE(second, kInvalidFileHandle);
    const int64_t base = int64_t{1} << 40;
    EXPECT_TRUE(LockFileRegion(first, 10, base));
    EXPECT_FALSE(LockFileRegion(second, 1, base + 9));
    EXPECT_EQ(LastCode(), VELQOR_OSEACCES);
    // The refused try leaves the holder's range whole.
    EXPECT_FALSE(LockFileRegion(second, 10, base));
    // The first handle holds 0 to 9 above base, so 10 to 14 are free for the second, and the first
    // is then refused at 12. The exclusion works in both directions.
    EXPECT_TRUE(LockFileRegion(second, 5, base + 10));
    EXPECT_FALSE(LockFileRegion(first, 1, base + 12));
    EXPECT_TRUE(UnlockFileRegion(first, 10, base));
    EXPECT_TRUE(LockFileRegion(second, 10, base));
    EXPECT_FALSE(LockFileRegion(first, 1, base));
    CloseFileHandle(first);
    CloseFileHandle(second);
}

TEST_F(OSFiles, ReadOnlyComesFromTheModeBitsEvenForRoot) {
    WriteFile("w.dat", "w");
    WriteFile("r.dat", "r");
    // 0444 has no write bit for anyone. Root could write to the file regardless, so asking the
    // system for access would answer differently depending on who runs the test.
    ASSERT_EQ(::chmod((folder / "r.dat").c_str(), 0444), 0);
    EXPECT_EQ(IsReadOnlyPath(folder / "w.dat"), 0);
    EXPECT_EQ(IsReadOnlyPath(folder / "r.dat"), 1);

    // Clearing the error first shows that the ENOENT below was set by this call and not left over
    // from an earlier one.
    SetLastOSError(0);
    EXPECT_EQ(IsReadOnlyPath(folder / "missing.dat"), -1);
    EXPECT_EQ(LastOSError(), ENOENT);

    // Writing to it is refused, as its owner would expect; reading is not.
    EXPECT_EQ(OpenFileHandle(folder / "r.dat", false, false, false, false), kInvalidFileHandle);
    EXPECT_EQ(LastCode(), VELQOR_OSEACCES);
    // The create would empty the file, so the content is read afterwards to show that the refusal
    // came before any change.
    EXPECT_EQ(CreateFileHandle(folder / "r.dat", false, false), kInvalidFileHandle);
    EXPECT_EQ(ReadFile("r.dat"), "r");
    TFileHandle h = OpenFileHandle(folder / "r.dat", true, false, false, false);
    EXPECT_NE(h, kInvalidFileHandle);
    CloseFileHandle(h);
}

// Sets a file's last-write time to the given local time.
void SetLocalMTime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so March 2024 is held as 124 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 lets mktime find out whether daylight saving time was in force on that day. A fixed 0
    // would put summer times an hour off in zones that have it.
    t.tm_isdst = -1;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::mktime(&t);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // A failed ASSERT in a helper leaves the helper alone; the calling test is marked as failed
    // but runs on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(OSFiles, FileAgeIsALocalDosDateTime) {
    WriteFile("a.dat", "x");
    SetLocalMTime(folder / "a.dat", 2024, 3, 15, 13, 45, 31);
    // From the top: 7 bits of years since 1980, 4 of month, 5 of day, 5 of hour, 6 of minute and 5
    // of seconds halved. So 2024 is stored as 44 and 31 seconds as 15, the odd second being lost.
    // The comparison is unsigned because from 2044 on (64 << 25) the date reaches the sign bit.
    uint32_t expected = ((2024u - 1980u) << 25) | (3u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 15u;
    EXPECT_EQ(static_cast<uint32_t>(FileAgeByName(folder / "a.dat")), expected);
    EXPECT_TRUE(FileExistsByName(folder / "a.dat"));

    EXPECT_EQ(FileAgeByName(folder / "missing.dat"), -1);
    EXPECT_EQ(LastCode(), VELQOR_OSENOENT);
    EXPECT_FALSE(FileExistsByName(folder / "missing.dat"));
    EXPECT_EQ(FileAgeByName(folder.Path()), -1); // a folder is no file
    EXPECT_FALSE(FileExistsByName(folder.Path()));
}

TEST_F(OSFiles, AFileDatedBeforeDosTimeStillExists) {
    // Linux keeps dates DOS cannot show; such a file has no DOS age, but
    // calling it missing would let a caller create over it.
    WriteFile("old.dat", "keep");
    SetLocalMTime(folder / "old.dat", 1975, 6, 1, 12, 0, 0);
    // DOS years start at 1980, so 1975 has no value and the age is -1, the same as for a missing
    // file. Existence therefore cannot be derived from the age.
    EXPECT_EQ(FileAgeByName(folder / "old.dat"), -1);
    EXPECT_TRUE(FileExistsByName(folder / "old.dat"));
}

TEST_F(OSFiles, ListFilesMatchesMasksWithoutRegardToCase) {
    // "Çao.dat" as the file system holds it, in UTF-8; listed in Windows-1252.
    for (const char* name : {"A.DAT", "b.dat", "c.idx", "noext", ".hidden.dat",
                             "\xC3\x87"
                             "ao.dat"})
        WriteFile(name, "");
    // The folder and the two links all fit "*.dat", so their kind decides: the folder and the link
    // to it are left out, while the link to a regular file is listed under its own name.
    ASSERT_EQ(::mkdir((folder / "d.dat").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((folder / "b.dat").c_str(), (folder / "link.dat").c_str()), 0);
    ASSERT_EQ(::symlink((folder / "d.dat").c_str(), (folder / "dirlink.dat").c_str()), 0);

    struct Case {
        const char* mask;
        bool withExtensions;
        std::vector<std::string> names;
    };
    // As under DOS, "*.*" and "noext.*" also match a name without a dot. "\xE7*" finds the name
    // that begins with \xC7, so case is folded for accented letters too, and that name comes last
    // because its byte lies above the ASCII letters.
    const Case cases[] = {
        {"*.dat",
         true,
         {"A.DAT", "b.dat", "link.dat",
          "\xC7"
          "ao.dat"}},
        {"*.DAT",
         false,
         {"A", "b", "link",
          "\xC7"
          "ao"}},
        {"?.dat", true, {"A.DAT", "b.dat"}},
        {"\xE7"
         "*",
         true,
         {"\xC7"
          "ao.dat"}},
        {"*.*",
         true,
         {"A.DAT", "b.dat", "c.idx", "link.dat", "noext",
          "\xC7"
          "ao.dat"}},
        {"noext.*", true, {"noext"}},
        {"*x*", true, {"c.idx", "noext"}},
        {"b.dat", true, {"b.dat"}},
        {"zz*", true, {}},
    };
    // The leftover entry, and after it the names of the case before, must be gone after each call,
    // also when nothing matches.
    std::vector<std::string> list = {"stale"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        ListFiles(list, folder / c.mask, c.withExtensions);
        EXPECT_EQ(list, c.names);
    }

    ListFiles(list, folder / "missing/*.dat", true);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(LastCode(), VELQOR_OSENOENT);
}

TEST_F(OSFiles, ListFilesWithoutAFolderLooksInTheCurrentOne) {
    WriteFile("here.dat", "");
    std::string saved = CurrentDirectoryPath();
    ASSERT_FALSE(saved.empty());
    ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
    // The system reports the current folder with links resolved, so the expected path has to be
    // resolved as well in case the temporary folder is reached through one.
    EXPECT_EQ(CurrentDirectoryPath(), std::filesystem::canonical(folder.Path()).string());
    std::vector<std::string> list;
    ListFiles(list, "*.dat", true);
    // Goes back before the result is compared, so that the tests after this one start from the
    // usual folder.
    ASSERT_EQ(::chdir(saved.c_str()), 0);
    EXPECT_EQ(list, std::vector<std::string>{"here.dat"});
}

// The engine's names are Windows-1252; the file system holds them in UTF-8,
// so that other programs show them as they are.
TEST_F(OSFiles, AccentedNamesAreUTF8OnTheFileSystem) {
    // A database folder "joão" as any other program makes it.
    ASSERT_EQ(::mkdir((folder / "jo\xC3\xA3o").c_str(), 0755), 0);
    // From here on db and table are in the engine's spelling, one byte for each accented letter,
    // while the helpers are given the two-byte UTF-8 form of the same names.
    const std::string db = folder / "jo\xE3o/";
    const std::string table = db + "Manuten\xE7\xE3o.dat";

    TFileHandle h = CreateFileHandle(table, false, false);
    ASSERT_NE(h, kInvalidFileHandle);
    EXPECT_EQ(WriteFileHandle(h, "abc", 3), 3);
    EXPECT_TRUE(IsFileAtName(h, table));
    CloseFileHandle(h);
    EXPECT_EQ(ReadFile("jo\xC3\xA3o/Manuten\xC3\xA7\xC3\xA3o.dat"), "abc");
    EXPECT_FALSE(Exists("jo\xE3o"));

    EXPECT_TRUE(FileExistsByName(table));
    EXPECT_EQ(IsReadOnlyPath(table), 0);
    // The folder is passed with its trailing '/', which has to be accepted.
    EXPECT_EQ(IsReadOnlyPath(db), 0);
    EXPECT_NE(FileAgeByName(table), -1);
    h = OpenFileHandle(table, true, false, false, false);
    EXPECT_NE(h, kInvalidFileHandle);
    CloseFileHandle(h);

    // The euro sign: a byte whose character lies far from its value.
    EXPECT_TRUE(MoveFileByName(table, db + "Pre\xE7o \x80.dat"));
    EXPECT_TRUE(Exists("jo\xC3\xA3o/Pre\xC3\xA7o \xE2\x82\xAC.dat"));
    EXPECT_FALSE(Exists("jo\xC3\xA3o/Manuten\xC3\xA7\xC3\xA3o.dat"));
    EXPECT_TRUE(ClaimNewFile(db + "\xC1rea.tmp"));
    EXPECT_TRUE(Exists("jo\xC3\xA3o/\xC3\x81rea.tmp"));
    EXPECT_TRUE(SyncFolder(db));

    std::vector<std::string> list;
    EXPECT_TRUE(ListFiles(list, db + "*", true));
    // Sorted by Windows-1252 bytes: 'P' is 0x50 and comes before 0xC1.
    EXPECT_EQ(list, (std::vector<std::string>{"Pre\xE7o \x80.dat", "\xC1rea.tmp"}));
    EXPECT_TRUE(ListFiles(list, db + "\xE1*", false));
    EXPECT_EQ(list, std::vector<std::string>{"\xC1rea"});

    EXPECT_TRUE(DeleteFileByName(db + "Pre\xE7o \x80.dat"));
    EXPECT_FALSE(Exists("jo\xC3\xA3o/Pre\xC3\xA7o \xE2\x82\xAC.dat"));

    const auto saved = std::filesystem::current_path();
    ASSERT_EQ(::chdir((folder / "jo\xC3\xA3o").c_str()), 0);
    // Kept in a variable so that the old folder can be restored before the comparison.
    const std::string here = CurrentDirectoryPath();
    std::filesystem::current_path(saved);
    EXPECT_EQ(here, std::filesystem::canonical(folder.Path()).string() + "/jo\xE3o");
}

// A name with no spelling on the other side is never handed on in some other
// form: the engine's is refused, and a listing leaves the system's out and
// says so.
TEST_F(OSFiles, NamesWithoutASpellingOnTheOtherSideAreReportedNotMangled) {
    // These are the five byte values Windows-1252 leaves unassigned: 81, 8D, 8F, 90 and 9D, placed
    // at the start, middle and end of a name.
    for (const char* name : {"a\x81.dat", "\x8D", "x\x8F", "\x90y", "z\x9D.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CreateFileHandle(folder / name, false, false), kInvalidFileHandle);
        EXPECT_EQ(LastOSError(), EILSEQ);
        EXPECT_FALSE(ClaimNewFile(folder / name));
        EXPECT_FALSE(FileExistsByName(folder / name));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));

    // Names other programs made: CJK, and a Latin-1 byte that is no UTF-8.
    for (const char* name : {"ok.dat", "x.idx", "\xE6\x97\xA5.dat", "bad\xFF.dat"})
        WriteFile(name, "");
    struct Case {
        const char* mask;
        bool whole;
        std::vector<std::string> names;
    };
    // The CJK name is three bytes before ".dat" but a single character, so "?.dat" matches it and
    // the listing is not whole. "bad*" has to match a name that is not even valid UTF-8, or its
    // omission would go unreported.
    const Case cases[] = {
        {"*.dat", false, {"ok.dat"}}, {"?.dat", false, {}},       // the CJK name is one character
        {"bad*", false, {}},          {"*.idx", true, {"x.idx"}}, // names the mask passes over do not count
        {"ok*", true, {"ok.dat"}},
    };
    std::vector<std::string> list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // With the error cleared, a whole listing has to leave it at 0, and an EILSEQ can come
        // from this listing alone.
        SetLastOSError(0);
        EXPECT_EQ(ListFiles(list, folder / c.mask, true), c.whole);
        EXPECT_EQ(list, c.names);
        EXPECT_EQ(LastOSError(), c.whole ? 0 : EILSEQ);
    }
    // Untouched, under their own names.
    EXPECT_TRUE(Exists("\xE6\x97\xA5.dat"));
    EXPECT_TRUE(Exists("bad\xFF.dat"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 4);

    // Nor is such a folder a current folder the engine can name.
    ASSERT_EQ(::mkdir((folder / "\xE6\x97\xA5").c_str(), 0755), 0);
    const auto saved = std::filesystem::current_path();
    ASSERT_EQ(::chdir((folder / "\xE6\x97\xA5").c_str()), 0);
    const std::string here = CurrentDirectoryPath();
    // Read before the old folder is restored, as that call could change errno.
    const int32_t error = LastOSError();
    std::filesystem::current_path(saved);
    EXPECT_EQ(here, "");
    EXPECT_EQ(error, EILSEQ);
}

TEST_F(OSFiles, AnOpenFileKnowsWhetherItsNameStillLeadsToIt) {
    WriteFile("a.lck", "one");
    TFileHandle h = OpenFileHandle(folder / "a.lck", false, false, false, false);
    ASSERT_NE(h, kInvalidFileHandle);
    EXPECT_TRUE(IsFileAtName(h, folder / "a.lck"));
    // The open handle keeps the file itself alive without a name. Its inode number therefore
    // cannot be given to the new "a.lck" below, and comparing identities stays reliable.
    ASSERT_TRUE(std::filesystem::remove(folder / "a.lck"));
    EXPECT_FALSE(IsFileAtName(h, folder / "a.lck"));
    EXPECT_EQ(LastCode(), VELQOR_OSENOENT);
    // Another file under the name is not this one.
    WriteFile("a.lck", "two");
    EXPECT_FALSE(IsFileAtName(h, folder / "a.lck"));
    CloseFileHandle(h);
}

TEST_F(OSFiles, TheObserverHearsEachChangeOnceDoneInOrderUntilRemoved) {
    using testing::TFileEventLog;
    // An accented name reaches the observer in the engine's spelling.
    const std::string a = folder / "\xC1rea.dat";
    const std::string b = folder / "b.dat";
    const std::string c = folder / "c.dat";
    std::vector<std::string> lines;
    std::vector<testing::TFileEventEntry> entries;
    {
        // The log listens for the length of this block. Lines and entries are copied out before it
        // ends, since they are compared after the log is gone.
        TFileEventLog log;
        TFileHandle h = CreateFileHandle(a, false, false);
        ASSERT_NE(h, kInvalidFileHandle);
        ASSERT_EQ(WriteFileHandle(h, "abcdef", 6), 6);
        ASSERT_EQ(WriteFileHandle(h, "", 0), 0); // changes nothing
        ASSERT_EQ(SeekFileHandle(h, 0, 3), 3);
        // The cut is told as a write too, so the expected list has two writes in a row; the
        // entry's Cut flag tells them apart.
        ASSERT_TRUE(TruncateFileHandle(h));
        ASSERT_TRUE(FlushFileHandle(h));
        ASSERT_TRUE(CloseFileHandle(h));
        ASSERT_TRUE(MoveFileByName(a, b));
        // Made through the standard library, so the observer hears nothing of it. It is there to
        // make the next move fail.
        WriteFile("c.dat", "c");
        EXPECT_FALSE(MoveFileByName(b, c)); // refused: nothing happened
        ASSERT_TRUE(SyncFolder(folder.Path()));
        // The held forms act while this process holds the file open.
        h = OpenFileHandle(b, false, true, false, false);
        ASSERT_NE(h, kInvalidFileHandle);
        // Even the held form will not replace a taken name. Once "c.dat" is deleted, the same move
        // goes through while h still holds its exclusive lock.
        EXPECT_FALSE(MoveHeldFile(b, c));
        EXPECT_EQ(LastOSError(), EEXIST);
        ASSERT_TRUE(DeleteHeldFile(c));
        ASSERT_TRUE(MoveHeldFile(b, c));
        ASSERT_TRUE(CloseFileHandle(h));
        WriteFile("d.dat", "d");
        // The name is taken at this point by the file moved there before. This routine puts the
        // new file over it and tells a single rename, with no delete for what was replaced.
        ASSERT_TRUE(ReplaceFileByName(folder / "d.dat", c));
        ASSERT_TRUE(DeleteFileByName(c));
        lines = log.Lines();
        entries = log.Entries();
    }
    // Events from a handle carry the file's full path at that moment, so the expected lines are
    // built on the folder's full form and not on the path the test passed in.
    const std::string full = TFileEventLog::Full(folder.Path());
    const std::string area = full + "/\xC1rea.dat";
    const std::string bFull = full + "/b.dat";
    const std::string cFull = full + "/c.dat";
    EXPECT_EQ(lines,
              (std::vector<std::string>{"create " + area, "write " + area, "write " + area, "sync " + area,
                                        "rename " + area + " -> " + bFull, "sync folder " + full,
                                        "delete " + cFull, "rename " + bFull + " -> " + cFull,
                                        "rename " + full + "/d.dat -> " + cFull, "delete " + cFull}));
    // A write tells its place and bytes, a cut the new size.
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[1].Offset, 0);
    EXPECT_EQ(entries[1].Bytes, "abcdef");
    EXPECT_FALSE(entries[1].Cut);
    EXPECT_EQ(entries[2].Offset, 3);
    EXPECT_EQ(entries[2].Bytes, "");
    EXPECT_TRUE(entries[2].Cut);
    // Gone with the log.
    EXPECT_EQ(SetFileObserver(nullptr), nullptr);
}

TEST(OSPaths, TheTemporaryFolder) {
    std::string temp = TempDirectoryPath();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.front(), '/');
    EXPECT_EQ(temp.back(), '/');
    // The limit counts the trailing '/' as well.
    EXPECT_LE(temp.size(), kMaxPathLength);
}

TEST(OSPaths, TheTemporaryFolderInTheEnginesSpelling) {
    // The text behind getenv's pointer may change or go away with the setenv calls below, so it is
    // copied first. The optional keeps a variable that was not set apart from one that was set to
    // an empty text.
    const char* env = std::getenv("TMPDIR");
    const std::optional<std::string> saved = env ? std::optional<std::string>(env) : std::nullopt;
    ::setenv("TMPDIR", "/tmp/jo\xC3\xA3o", 1);
    const std::string accented = TempDirectoryPath();
    ::setenv("TMPDIR", "/tmp/\xE6\x97\xA5", 1);
    const std::string unspellable = TempDirectoryPath();
    // Put back before the checks; a variable that was not there before is removed rather than left
    // empty.
    if (saved)
        ::setenv("TMPDIR", saved->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    // Neither folder is made by the test: the answer depends on how the path is spelled. The first
    // comes back with the two UTF-8 bytes of its accented letter as one and a '/' added, the
    // second falls back to "/tmp/".
    EXPECT_EQ(accented, "/tmp/jo\xE3o/");
    EXPECT_EQ(unspellable, "/tmp/");
}

} // namespace
} // namespace velqor
