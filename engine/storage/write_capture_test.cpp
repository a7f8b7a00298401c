/*
 * Checks the capture against plain writing. The same series of writes runs once directly on one
 * pair of files and once through a capture on an equal pair; the sizes reported on the way must
 * agree, and after the journal's commit the bytes on disk must too. A second test shows that a
 * memory file goes on writing to itself.
 */
#include "engine/storage/write_capture.h"

#include "engine/storage/engine_file.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/redo_journal.h"
#include "engine/storage/test_journal_commit.h"
#include "engine/storage/test_journal_io.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velqor {
namespace {

using testing::FileBytes;
using testing::PutFileBytes;

class WriteCapture : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works without its
    // folder.
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }
    TFileRegistry& Registry() { return instance.Handle().FileRegistry(); }

    // Opens the file name, first made with old content.
    void Open(TEngineFile& file, const std::string& name, const std::vector<uint8_t>& old) {
        PutFileBytes(folder / name, old);
        file.SetFileName(folder / name);
        file.OpenFile();
    }

    // Declared before instance and so destroyed after it.
    testing::TempFolder folder;
    TEngineInstance instance;
};

// What a flush does to a data file and an index file: blocks and headers in
// place, appends at the end, and a cut; the sizes the files report between.
std::vector<int64_t> Scribble(TEngineFile& data, TEngineFile& index) {
    std::vector<int64_t> sizes;
    const auto put = [](TEngineFile& f, int64_t at, size_t count, char fill) {
        f.Seek(at, 0);
        const std::string bytes(count, fill);
        f.Write(bytes.data(), static_cast<int32_t>(count));
    };
    put(data, 100, 50, 'b');
    put(data, 0, 16, 'h');
    data.Seek(0, 2);
    const std::string tail(30, 't');
    data.Write(tail.data(), 30);
    // The old 200 bytes and the 30 appended give 230.
    sizes.push_back(data.GetSize());
    put(data, 150, 40, 'x'); // over the old end and into the append
    // Still 230, as a write that ends below the captured end does not move it.
    sizes.push_back(data.GetSize());
    put(index, 0, 16, 'H');
    index.Seek(120, 0);
    index.Write(nullptr, 0);
    // 120, though the old file holds 200 bytes: the cut overrides the real size.
    sizes.push_back(index.GetSize());
    put(index, 110, 20, 'y'); // past the cut
    // 110 + 20 = 130, counted from the cut and not from the old 200.
    sizes.push_back(index.GetSize());
    // The seek from the end must land at 130, the captured size, for the next 5 bytes to give 135
    // as both size and position.
    index.Seek(0, 2);
    index.Write(tail.data(), 5);
    sizes.push_back(index.GetSize());
    sizes.push_back(index.GetPos());
    return sizes;
}

TEST_F(WriteCapture, WritesReachTheDiskOnlyAtCommitAndGiveWhatDirectWritesGive) {
    const std::vector<uint8_t> old(200, 'o');
    TEngineFile directData(Registry()), directIndex(Registry()), data(Registry()), index(Registry());
    Open(directData, "direct.dat", old);
    Open(directIndex, "direct.idx", old);
    Open(data, "t.dat", old);
    Open(index, "t.idx", old);
    const std::vector<int64_t> directSizes = Scribble(directData, directIndex);

    TWriteCapture capture;
    capture.Attach(data);
    capture.Attach(index);
    EXPECT_EQ(Scribble(data, index), directSizes);
    EXPECT_EQ(FileBytes(folder / "t.dat"), old);
    EXPECT_EQ(FileBytes(folder / "t.idx"), old);
    capture.Detach();
    EXPECT_EQ(data.WriteCapture(), nullptr);
    // Once detached the file reports its real size again, as nothing has been committed yet.
    EXPECT_EQ(data.GetSize(), 200);

    // Forced, so that its journal goes with it.
    TRedoJournal(folder.Path()).Commit(capture, true);
    EXPECT_EQ(FileBytes(folder / "t.dat"), FileBytes(folder / "direct.dat"));
    EXPECT_EQ(FileBytes(folder / "t.idx"), FileBytes(folder / "direct.idx"));
    EXPECT_TRUE(testing_files::JournalFiles(folder.Path()).empty());
}

TEST_F(WriteCapture, MemoryFilesKeepWritingToMemory) {
    TEngineFile file(Registry());
    file.SetInMemory(true);
    file.SetFileName("m.dat");
    file.CreateFile();
    TWriteCapture capture;
    capture.Attach(file);
    file.Write("abc", 3);
    // Attach returned early for the memory file, so Write had no capture to go to.
    EXPECT_TRUE(capture.Empty());
    EXPECT_EQ(file.GetSize(), 3);
}

} // namespace
} // namespace velqor
