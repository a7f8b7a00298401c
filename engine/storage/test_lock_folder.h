#pragma once
// Test support for the lock file: a database folder standing in for the
// database object, a fixture with an engine set to short lock retries, and
// forked children that work with an engine of their own.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/data_directory_locks.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/test_file_bytes.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_files.h"
#include "engine/support/test_temp_folder.h"

namespace velqor::testing {

// A folder database: its tables are the folder's ".dat" files, listed sorted.
class TestDataDirectory : public TDataDirectoryLocksOwner {
  public:
    explicit TestDataDirectory(std::string Folder, bool InMemory = false)
        : folder_(std::move(Folder)), inMemory_(InMemory) {}
    std::string ProperDataDirectoryName() const override { return folder_; }
    std::string Directory() const override { return folder_.empty() ? "" : folder_ + "/"; }
    bool InMemory() const override { return inMemory_; }
    void ListTableNames(std::vector<std::string>& Names) override {
        if (inMemory_) {
            Names = memoryTables;
            return;
        }
        ListFiles(Names, Directory() + "*.dat", false);
    }
    std::vector<std::string> memoryTables;

  private:
    std::string folder_;
    bool inMemory_;
};

// The last two digits of an engine code: what a child's exit status carries.
constexpr int Short(uint16_t code) {
    return code % 100;
}

// Runs fn and turns an engine error into its short code, success into 0.
inline int Outcome(const std::function<void()>& fn) {
    try {
        fn();
        return 0;
    } catch (const EVELQOREngineError& e) {
        return Short(e.ErrorCode);
    }
}

// In a forked child the files of the parent's engine are the parent's open
// file descriptions, and with them the parent's locks: the child first lets
// them go, so that every file it opens is its own.
inline void TakeOwnEngine() {
    TDataEngine& engine = GetDataEngine();
    engine.Reset();
    engine.Initialize("velqor.lck");
}

// Runs fn in a forked child with its own files; the child's exit status.
inline int InChild(const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int result = 99;
        try {
            TakeOwnEngine();
            result = fn();
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Refusals of the lock file's locks come back after a few quick tries.
inline void UseQuickLockRetries(TDataEngine& engine) {
    engine.SetReadLockRetries(2);
    engine.SetReadLockWaitTime(1);
    engine.SetWriteLockRetries(2);
    engine.SetWriteLockWaitTime(1);
    engine.SetTransLockRetries(2);
    engine.SetTransLockWaitTime(1);
}

class LockFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        engine.Initialize("velqor.lck");
        UseQuickLockRetries(engine);
    }

    void MakeTables(const std::vector<std::string>& names) {
        for (const std::string& name : names)
            std::ofstream(folder / (name + ".dat")) << "";
    }

    std::unique_ptr<TDataDirectoryLocks> OpenLocks() {
        auto locks = std::make_unique<TDataDirectoryLocks>(directory, engine);
        locks->Open();
        return locks;
    }

    std::string LockFilePath() const { return folder / "velqor.lck"; }

    TEngineInstance instance;
    TDataEngine& engine = instance.Handle();
    TempFolder folder;
    TestDataDirectory directory{folder.Path()};
};

} // namespace velqor::testing
