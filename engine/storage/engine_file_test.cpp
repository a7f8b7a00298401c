/*
 * Exercises engine files against real files in a temporary folder, against memory files, and
 * against a registry whose flush can be made to fail. The cases cover counted strings, short
 * reads, closed and missing files, sharing and locks, read-only files and whole-file copies.
 * Expected failures go through Raised, which reduces an engine error to its code and table name,
 * so a test can check both what went wrong and which file is blamed. TTableFile supplies a fixed
 * table name to tell ProperFileName apart from the file name.
 */
#include "engine/storage/engine_file.h"

#include "engine/storage/engine_instance.h"
#include "engine/storage/test_block_file.h"
#include "engine/support/engine_error.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace velqor {
namespace {

// The code and table name of the engine error fn raises.
std::pair<uint16_t, std::string> Raised(const std::function<void()>& fn) {
    // Only engine errors are caught; another exception type leaves this function and fails the
    // test. The pair of 0 and an empty name means that nothing was raised.
    try {
        fn();
    } catch (const EVELQOREngineError& e) {
        return {e.ErrorCode, e.ErrorTableName};
    }
    return {0, ""};
}

// Table files name the table in messages.
class TTableFile : public TEngineFile {
  public:
    using TEngineFile::TEngineFile;
    std::string ProperFileName() const override { return "T07_ABAS"; }
};

// Members are destroyed in reverse order, so the engine instance goes before the folder its files
// lie in. The TEngineFile objects are locals of the tests and are gone before either, which their
// use of the registry requires.
class EngineFile : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }
    void Named(TEngineFile& f, const std::string& name) { f.SetFileName(folder / name); }
    TFileRegistry& Registry() { return instance.Handle().FileRegistry(); }

    testing::TempFolder folder;
    TEngineInstance instance;
};

TEST_F(EngineFile, CountedStringsAreCutTo255Characters) {
    TEngineFile f(Registry());
    Named(f, "s.dat");
    f.CreateFile();
    f.WriteString(std::string(300, 'z'));
    f.WriteString("");
    f.WriteString("abc");
    // Each string costs its count byte as well: 256 for the cut one, 1 for the empty one and 4 for
    // "abc", 261 in all.
    EXPECT_EQ(f.GetSize(), 1 + 255 + 1 + 1 + 3);
    f.Seek(0, 0);
    std::string s;
    EXPECT_EQ(f.ReadString(s, false), 255);
    EXPECT_EQ(s, std::string(255, 'z'));
    EXPECT_EQ(f.ReadString(s, false), 0);
    EXPECT_EQ(s, "");
    EXPECT_EQ(f.ReadString(s, false), 3);
    EXPECT_EQ(s, "abc");
    // The position is now at the end, so not even a length byte can be read.
    EXPECT_EQ(Raised([&] { f.ReadString(s, false); }).first, VELQOR_READERR);
}

TEST_F(EngineFile, ShortReadsRaiseUnlessAllowed) {
    TTableFile f(Registry());
    Named(f, "r.dat");
    f.CreateFile();
    std::vector<uint8_t> bytes(1000, 7);
    f.Write(bytes.data(), 1000);
    // Leaves the position at 900, so a request for 512 bytes finds only 100.
    f.Seek(-100, 2);
    std::vector<uint8_t> buf(512);
    EXPECT_EQ(Raised([&] { f.Read(buf.data(), 512, false); }),
              std::make_pair(uint16_t(VELQOR_READERR), std::string("T07_ABAS")));
    // Sought again so that the second read does not depend on where the failed one left the
    // position.
    f.Seek(-100, 2);
    EXPECT_EQ(f.Read(buf.data(), 512, true), 100);
    // Asking the size leaves the position.
    f.Seek(300, 0);
    EXPECT_EQ(f.GetSize(), 1000);
    EXPECT_EQ(f.GetPos(), 300);
}

// Lock, seek and size calls answer false or 0, while Read and Write raise. Read is asked with
// short reads allowed, to show that the flag does not excuse a closed file. Flush and CloseFile
// must pass without raising.
TEST_F(EngineFile, AClosedFileRefusesEverything) {
    TEngineFile f(Registry());
    Named(f, "c.dat");
    uint8_t b = 0;
    EXPECT_FALSE(f.LockRegion(0, 1, true));
    EXPECT_EQ(f.Seek(5, 0), 0);
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(Raised([&] { f.Read(&b, 1, true); }).first, VELQOR_READERR);
    EXPECT_EQ(Raised([&] { f.Write(&b, 1); }).first, VELQOR_WRITEERR);
    f.Flush();
    f.CloseFile();
}

TEST_F(EngineFile, OpeningAMissingFileNamesIt) {
    // Disk and memory files take the same existence check in OpenFile, so both must give the same
    // code and the table's name.
    for (bool inMemory : {false, true}) {
        TTableFile f(Registry());
        f.SetInMemory(inMemory);
        Named(f, "nothing.dat");
        EXPECT_EQ(Raised([&] { f.OpenFile(); }),
                  std::make_pair(uint16_t(VELQOR_OSENOENT), std::string("T07_ABAS")));
        EXPECT_FALSE(f.IsOpen());
    }
}

TEST_F(EngineFile, OpensShareTheBaseFileAndExclusiveOnesAreRefused) {
    TEngineFile a(Registry()), b(Registry()), c(Registry());
    for (TEngineFile* f : {&a, &b, &c})
        Named(*f, "shared.dat");
    // The file is created and closed first because OpenFile raises for a name that does not exist.
    a.CreateFile();
    a.CloseFile();
    a.OpenFile();
    b.OpenFile();
    EXPECT_EQ(a.BaseFile(), b.BaseFile());
    EXPECT_NE(a.Handle(), b.Handle());
    c.SetExclusive(true);
    // The handles of a and b are still open, which is enough to refuse both an exclusive open and
    // a delete by name.
    EXPECT_EQ(Raised([&] { c.OpenFile(); }).first, VELQOR_OSEACCES);
    EXPECT_EQ(Raised([&] { c.DeleteFile(); }).first, VELQOR_OSEACCES);
    // Byte locks of one object refuse the other: they are the process's.
    EXPECT_TRUE(a.LockRegion(10, 5, true));
    // The lock at 10 with length 5 covers bytes 10 to 14, so byte 12 is refused until a releases
    // it.
    EXPECT_FALSE(b.LockRegion(12, 1, true));
    EXPECT_TRUE(a.LockRegion(10, 5, false));
    EXPECT_TRUE(b.LockRegion(12, 1, true));
    a.CloseFile();
    b.CloseFile();
    c.OpenFile();
    // Here c's own handle is what stands in the way. The refused rename keeps the old name, which
    // the same call needs once c is closed.
    EXPECT_EQ(Raised([&] { c.RenameFile(folder / "moved.dat"); }).first, VELQOR_OSEACCES);
    c.CloseFile();
    c.RenameFile(folder / "moved.dat");
    EXPECT_EQ(c.FileName(), folder / "moved.dat");
    c.DeleteFile();
    EXPECT_FALSE(c.Exists());
}

TEST_F(EngineFile, CreatingAgainOnAnOpenObjectLeavesNoHandleBehind) {
    TEngineFile a(Registry()), other(Registry());
    Named(a, "again.dat");
    Named(other, "again.dat");
    a.CreateFile();
    a.CreateFile(); // made anew through the same object, not refused by its own handle
    a.CloseFile();
    // An exclusive open is refused while another handle on the file exists, so its success proves
    // that the second CreateFile gave up the first handle.
    other.SetExclusive(true);
    other.OpenFile(); // nothing of a's is left open
    other.CloseFile();
}

// SetReadOnly is never called: opening a file without write permission succeeds and turns on both
// flags, and the refusal comes only with the write.
TEST_F(EngineFile, AReadOnlyFileRefusesWrites) {
    std::ofstream(folder / "ro.dat") << "data";
    std::filesystem::permissions(folder / "ro.dat", std::filesystem::perms::owner_read);
    TEngineFile f(Registry());
    Named(f, "ro.dat");
    f.OpenFile();
    EXPECT_TRUE(f.ReadOnly());
    EXPECT_TRUE(f.MarkedReadOnly());
    EXPECT_EQ(Raised([&] { f.Write("x", 1); }).first, VELQOR_WRITEERR);
}

TEST_F(EngineFile, AFlushTheSystemCannotMakeDurableIsAWriteError) {
    TDataEngine engine;
    // Declared before the file, so the file is destroyed first and can still close through this
    // registry.
    testing_files::TCountingRegistry registry(engine);
    TTableFile f(registry);
    f.SetInMemory(true);
    f.SetFileName("memory/f.dat");
    f.CreateFile();
    // This flush must succeed, so that the error below can come only from FailFlush.
    f.Flush();
    registry.Last->FailFlush = true;
    EXPECT_EQ(Raised([&] { f.Flush(); }), std::make_pair(uint16_t(VELQOR_WRITEERR), std::string("T07_ABAS")));
}

// Whole-file copies: into a backup at its current position and back, skipped
// over, into a file of their own and back.
TEST_F(EngineFile, CopiesRoundTripAndSkip) {
    TEngineFile data(Registry()), backup(Registry()), restored(Registry());
    Named(data, "data.dat");
    Named(backup, "backup.bkp");
    Named(restored, "restored.dat");
    data.CreateFile();
    std::string content;
    // Gives 108,890 bytes, more than one 64 KiB piece, so the copies have to handle a stream of
    // several chunks.
    for (int i = 0; i < 20000; ++i)
        content += std::to_string(i) + ",";
    data.Write(content.data(), static_cast<int32_t>(content.size()));

    backup.CreateFile();
    backup.WriteString("header");
    // The same content goes in twice, at levels 6 and 0, between two counted strings that serve as
    // markers.
    data.CopyTo(backup, 6);
    data.CopyTo(backup, 0);
    backup.WriteString("end");

    restored.CreateFile();
    backup.Seek(0, 0);
    std::string s;
    backup.ReadString(s, false);
    // Skips the level 6 stream so that CopyFrom reads the level 0 one. Both calls take the length
    // of the content, not of the stream; reading "end" afterwards shows that each stopped exactly
    // behind its stream.
    restored.SkipFrom(backup, static_cast<int64_t>(content.size()));
    restored.CopyFrom(backup, static_cast<int64_t>(content.size()));
    backup.ReadString(s, false);
    EXPECT_EQ(s, "end");
    std::string back(content.size(), '\0');
    restored.Seek(0, 0);
    restored.Read(back.data(), static_cast<int32_t>(back.size()), false);
    EXPECT_EQ(back, content);

    data.CopyToFile(folder / "copy.z", 9);
    restored.CopyFromFile(folder / "copy.z");
    EXPECT_EQ(restored.GetSize(), static_cast<int64_t>(content.size()));

    // A stream whose stated length is wrong names the file being restored:
    // past the compressed stream's end, the raw bytes that follow do not
    // read as a chunk size.
    TTableFile table(Registry());
    Named(table, "table.dat");
    table.CreateFile();
    // Back to just behind the header, where the level 6 stream starts; the length given below is
    // one byte too long.
    backup.Seek(0, 0);
    backup.ReadString(s, false);
    EXPECT_EQ(Raised([&] { table.CopyFrom(backup, static_cast<int64_t>(content.size()) + 1); }),
              std::make_pair(uint16_t(VELQOR_UNCOMPRESS), std::string("T07_ABAS")));
    // A missing source of a whole-file copy is named by its file name.
    EXPECT_EQ(Raised([&] { table.CopyFromFile(folder / "none.z"); }),
              std::make_pair(uint16_t(VELQOR_OSENOENT), folder / "table.dat"));
}

} // namespace
} // namespace velqor
