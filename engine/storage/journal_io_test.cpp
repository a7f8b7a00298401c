#include "engine/storage/journal_io.h"

#include "engine/storage/test_file_bytes.h"
#include "engine/support/os_errors.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace velqor {
namespace {

// Logs "start X", "sync X" and "close X" by the file's last path part, and
// fails the sync of the file named FailSync with EIO.
class TSyncLoggingJournalIO : public TOSJournalIO {
  public:
    std::vector<std::string> Log;
    std::string FailSync;

    TFileHandle OpenFile(const std::string& fileName, bool forWriting) override {
        const TFileHandle handle = TOSJournalIO::OpenFile(fileName, forWriting);
        if (handle != kInvalidFileHandle) FNames[handle] = fileName.substr(fileName.rfind('/') + 1);
        return handle;
    }
    void StartWriteback(TFileHandle handle) override {
        Log.push_back("start " + FNames[handle]);
        TOSJournalIO::StartWriteback(handle);
    }
    bool Sync(TFileHandle handle) override {
        Log.push_back("sync " + FNames[handle]);
        if (FNames[handle] != FailSync) return TOSJournalIO::Sync(handle);
        SetLastOSError(EIO);
        return false;
    }
    bool Close(TFileHandle handle) override {
        Log.push_back("close " + FNames[handle]);
        return TOSJournalIO::Close(handle);
    }

  private:
    std::map<TFileHandle, std::string> FNames;
};

// Every file's writes are started before the first sync waits, every file
// present is synced and closed whatever happens, and a failure names the
// file and keeps its OS error.
TEST(SyncFilesByName, StartsEveryWriteBeforeTheFirstSyncAndNamesTheFileThatFails) {
    struct TCase {
        const char* Name;
        bool GoneIsSynced;
        std::string FailSync;
        bool Synced;
        std::string Unsynced;
        int32_t Error;
        std::vector<std::string> Log;
    };
    const std::vector<TCase> cases = {
        {"all there",
         true,
         "",
         true,
         "",
         0,
         {"start a.dat", "start b.idx", "sync a.dat", "sync b.idx", "close a.dat", "close b.idx"}},
        {"one gone, counted as synced",
         true,
         "",
         true,
         "",
         0,
         {"start a.dat", "start b.idx", "sync a.dat", "sync b.idx", "close a.dat", "close b.idx"}},
        {"one gone, a failure", false, "", false, "gone.blb", ENOENT, {"close a.dat"}},
        {"a sync fails",
         true,
         "b.idx",
         false,
         "b.idx",
         EIO,
         {"start a.dat", "start b.idx", "sync a.dat", "sync b.idx", "close a.dat", "close b.idx"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testing::TempFolder folder;
        const std::string a = JoinFolder(folder.Path(), "a.dat");
        const std::string b = JoinFolder(folder.Path(), "b.idx");
        testing::PutFileBytes(a, {1, 2, 3});
        testing::PutFileBytes(b, {4, 5, 6});
        std::vector<std::string> names = {a, b};
        if (std::string(c.Name).find("gone") != std::string::npos)
            names.insert(names.begin() + 1, JoinFolder(folder.Path(), "gone.blb"));
        TSyncLoggingJournalIO io;
        io.FailSync = c.FailSync;
        std::string unsynced;
        EXPECT_EQ(SyncFilesByName(io, names, c.GoneIsSynced, unsynced), c.Synced);
        if (!c.Synced) {
            EXPECT_EQ(unsynced.substr(unsynced.rfind('/') + 1), c.Unsynced);
            EXPECT_EQ(LastOSError(), c.Error);
        }
        EXPECT_EQ(io.Log, c.Log);
    }
}

// One file has no one to share its writes with: it is only synced.
TEST(SyncFilesByName, ALoneFileIsSyncedWithoutAHeadStart) {
    testing::TempFolder folder;
    const std::string a = JoinFolder(folder.Path(), "a.dat");
    testing::PutFileBytes(a, {1});
    TSyncLoggingJournalIO io;
    std::string unsynced;
    EXPECT_TRUE(SyncFilesByName(io, {a}, false, unsynced));
    EXPECT_EQ(io.Log, (std::vector<std::string>{"sync a.dat", "close a.dat"}));
}

} // namespace
} // namespace velqor
