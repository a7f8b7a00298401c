// Temporary files made new are held in memory until they grow past their
// limit or are synced: they act as disk files throughout, reach the
// disk whole when they must, and leave nothing behind.

#include "engine/storage/data_engine.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/physical_file.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace velqor {
namespace {

namespace fs = std::filesystem;

// Reads through the file system and not through the engine, so it sees only what has really
// reached the disk. A path that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Reads the whole file with ReadAt, which leaves the shared position alone. The tests rely on that
// when they go on writing after a check.
std::string Content(TBaseFile& File, int32_t Handle) {
    std::string bytes(static_cast<size_t>(File.FileSize()), '\0');
    EXPECT_EQ(File.ReadAt(Handle, 0, bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
    return bytes;
}

class HeldFileTest : public ::testing::Test {
  protected:
    TDataEngine engine;
    // Bound to the engine's own registry, so it must stay declared after engine.
    TFileRegistry& registry = engine.FileRegistry();
    testing::TempFolder folder;

    int32_t Create(const std::string& Name, bool Temporary, TBaseFile*& File) {
        const int32_t handle = registry.CreateFile(Name, false, File, Temporary, false);
        EXPECT_GE(handle, 0);
        return handle;
    }
};

// Runs each case through the same steps: create, write in two halves, do the case's own action,
// check, append one byte, close, check again. The two flags of a case say whether the disk must
// show the file before and after the close.
TEST_F(HeldFileTest, ATemporaryFileReachesTheDiskOnlyWhenItMust) {
    const std::string small(1000, 's');
    // The halves written below are each HeldLimit / 2 + 500 bytes, so with a limit above 1000 the
    // first still fits in memory and the second is the one that passes the limit.
    const std::string big(static_cast<size_t>(TPhysicalFile::HeldLimit) + 1000, 'b');
    struct TCase {
        const char* Name;
        bool Temporary;
        // A reference, so small and big must outlive the table; the big text is not copied for
        // each case.
        const std::string& Written;
        // What is done to the open file after the write; the name it then has.
        std::function<std::string(TBaseFile&, int32_t, const std::string&)> Then;
        bool OnDiskWhileOpen;
        bool OnDiskAfterClose;
    };
    const auto nothing = [](TBaseFile&, int32_t, const std::string& Name) { return Name; };
    const TCase cases[] = {
        {"small", true, small, nothing, false, false},
        {"big", true, big, nothing, true, false},
        {"not temporary", false, small, nothing, true, true},
        {"synced", true, small,
         [](TBaseFile& File, int32_t Handle, const std::string& Name) {
             // A flush has to bring even these 1000 bytes to the disk. The file stays temporary,
             // so the close still removes it.
             EXPECT_TRUE(File.Flush(Handle));
             return Name;
         },
         true, false},
        {"temporary no more", true, small,
         [](TBaseFile& File, int32_t, const std::string& Name) {
             // Dropping the temporary mark writes nothing by itself: the case expects no file on
             // disk until the close, which then has to leave it there.
             File.SetTemporary(false);
             return Name;
         },
         false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = folder / (std::string(c.Name) + ".dat");
        TBaseFile* file = nullptr;
        const int32_t handle = Create(name, c.Temporary, file);
        ASSERT_NE(file, nullptr);
        // Written in two pieces, the second at the end of the first.
        const size_t half = c.Written.size() / 2;
        ASSERT_EQ(file->Write(handle, c.Written.data(), static_cast<int32_t>(half)),
                  static_cast<int32_t>(half));
        ASSERT_EQ(file->Write(handle, c.Written.data() + half, static_cast<int32_t>(c.Written.size() - half)),
                  static_cast<int32_t>(c.Written.size() - half));
        const std::string now = c.Then(*file, handle, name);
        // Asks the file system directly, since the registry also answers for files that are only
        // held.
        EXPECT_EQ(fs::exists(now), c.OnDiskWhileOpen);
        if (c.OnDiskWhileOpen) {
            EXPECT_EQ(Slurp(now), c.Written);
        }
        EXPECT_EQ(file->FileSize(), static_cast<int64_t>(c.Written.size()));
        EXPECT_EQ(Content(*file, handle), c.Written);
        // The position carried over to the disk goes on where it was.
        ASSERT_EQ(file->Write(handle, "!", 1), 1);
        EXPECT_EQ(Content(*file, handle), c.Written + "!");
        // A held file must exist for the registry even when fs::exists above found nothing.
        EXPECT_TRUE(registry.FileExists(now, false, false));
        registry.CloseFile(file, false, handle);
        EXPECT_EQ(fs::exists(now), c.OnDiskAfterClose);
        if (c.OnDiskAfterClose) {
            // The byte added after the action must be there too, so a copy made before the last
            // write would not pass.
            EXPECT_EQ(Slurp(now), c.Written + "!");
        }
        EXPECT_EQ(registry.FileExists(now, false, false), c.OnDiskAfterClose);
    }
}

TEST_F(HeldFileTest, AClaimedNameGoesWithTheHeldFile) {
    TBaseFile* file = nullptr;
    // The name comes back with a file already made under it, as the next check shows, so the held
    // file is created over an existing one.
    const std::string claimed = registry.GetTempFileName(folder.Path(), ".tmp", false, false);
    ASSERT_TRUE(fs::exists(claimed));
    const int32_t handle = Create(claimed, true, file);
    ASSERT_EQ(file->Write(handle, "held", 4), 4);
    // The claim keeps the name taken on disk while the file is held.
    EXPECT_TRUE(fs::exists(claimed));
    registry.CloseFile(file, false, handle);
    // The four bytes are far too few to be moved to disk by size, so what must go here is the
    // claim itself.
    EXPECT_FALSE(fs::exists(claimed));
}

// Every step on a held temporary file answers as the same step on a disk
// file, while it is held, when it grows past the limit and after.
TEST_F(HeldFileTest, AHeldFileAnswersAsADiskFile) {
    // The variable asks for longer runs without a rebuild. Text that is not a number makes atoi
    // give 0, and then no run is done.
    const char* runsText = std::getenv("VELQOR_HELD_FILE_RUNS");
    const int runs = runsText != nullptr ? std::atoi(runsText) : 8;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // Seeded with the run number, so a failure traced as run 3 comes back with the same steps
        // and bytes each time.
        std::mt19937 random(static_cast<uint32_t>(run));
        TBaseFile* held = nullptr;
        TBaseFile* disk = nullptr;
        const std::string heldName = folder / ("held" + std::to_string(run) + ".dat");
        const std::string diskName = folder / ("disk" + std::to_string(run) + ".dat");
        const int32_t h = Create(heldName, true, held);
        const int32_t d = Create(diskName, false, disk);
        // Pieces large enough that some runs pass the limit part way.
        const int32_t largest = static_cast<int32_t>(TPhysicalFile::HeldLimit / (run % 2 == 0 ? 8 : 40));
        // Both read buffers start as equal zeros and have the same size, which the whole-buffer
        // comparisons below need.
        std::vector<char> bytes, read(static_cast<size_t>(largest) + 100), readDisk(read.size());
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const int64_t size = disk->FileSize();
            // Two of the six values write, so that the files grow faster than the other steps are
            // tried.
            switch (random() % 6) {
            case 0:
            case 1: {
                bytes.resize(random() % static_cast<uint32_t>(largest));
                for (char& b : bytes)
                    b = static_cast<char>(random());
                const auto count = static_cast<int32_t>(bytes.size());
                ASSERT_EQ(held->Write(h, bytes.data(), count), disk->Write(d, bytes.data(), count));
                break;
            }
            case 2: {
                const auto origin = static_cast<uint16_t>(random() % 3);
                // For a size of 100, origin 0 gets -10 to 139 and the others -70 to 79. Targets
                // before the start, inside and past the end all come up, and the two files must
                // agree on each.
                const int64_t distance = static_cast<int64_t>(random() % static_cast<uint32_t>(size + 50)) -
                                         (origin == 0 ? 10 : static_cast<int64_t>(size / 2) + 20);
                ASSERT_EQ(held->Seek(h, distance, origin), disk->Seek(d, distance, origin));
                break;
            }
            case 3: {
                const auto count = static_cast<int32_t>(random() % read.size());
                ASSERT_EQ(held->Read(h, read.data(), count), disk->Read(d, readDisk.data(), count));
                // Compares the whole buffers and not just the bytes read, so a short read that
                // touched bytes beyond its count on one side only would show.
                ASSERT_EQ(read, readDisk);
                break;
            }
            case 4: {
                // Reaches up to 19 bytes past the end, where both files must answer alike without
                // moving the position.
                const int64_t at = random() % static_cast<uint32_t>(size + 20);
                const auto count = static_cast<int32_t>(random() % read.size());
                ASSERT_EQ(held->ReadAt(h, at, read.data(), count),
                          disk->ReadAt(d, at, readDisk.data(), count));
                ASSERT_EQ(read, readDisk);
                break;
            }
            default:
                ASSERT_EQ(held->Write(h, nullptr, 0), disk->Write(d, nullptr, 0));
                break;
            }
            ASSERT_EQ(held->FileSize(), disk->FileSize());
            // A seek of 0 from the position moves nothing and only reports it, so a drift is
            // caught at the step that made it.
            ASSERT_EQ(held->Seek(h, 0, 1), disk->Seek(d, 0, 1));
        }
        // The contents are compared in full only once, after the last step; the read steps sample
        // them before that.
        EXPECT_EQ(Content(*held, h), Content(*disk, d));
        registry.CloseFile(held, false, h);
        registry.CloseFile(disk, false, d);
        // Only the held file was created as temporary, so only its name must be gone.
        EXPECT_FALSE(fs::exists(heldName));
    }
}

} // namespace
} // namespace velqor
