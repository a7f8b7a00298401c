// Share modes and byte-range locks as another process sees them.

#include "engine/support/engine_error.h"
#include "engine/support/os_errors.h"
#include "engine/support/os_files.h"
#include "engine/support/test_temp_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

namespace velqor {
namespace {

// Runs fn in a forked child and returns what it returned: the engine code of
// the child's failure, or 0 for success.
int InChild(const std::function<int()>& fn) {
    pid_t pid = ::fork();
    // _exit skips the exit handlers and does not flush stdio buffers copied from the parent, which
    // would repeat its output. fn's result becomes the exit status, so it must lie within 0 to
    // 255.
    if (pid == 0) ::_exit(fn());
    int status = 0;
    // A failed fork, a failed wait or a child killed by a signal gives -1, which no exit status of
    // 0 to 255 can equal.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Exit statuses carry 8 bits; the engine codes tell apart by their last two
// digits (11010 -> 10, 11013 -> 13).
int Outcome(bool ok) {
    // The last error must be read in the process whose call failed, before another call replaces
    // it, so callers pass the failing call directly as ok.
    return ok ? 0 : LastOSErrorToEngineError() % 100;
}
constexpr int kRefused = VELQOR_OSEACCES % 100;

class OSLocksAcrossProcesses : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        // The temporary stream closes at the end of this statement, so the content is written out
        // before a test opens the file.
        std::ofstream(file) << "content";
    }
    testing::TempFolder folder;
    // Members initialize in declaration order and this initializer uses folder, so folder must
    // stay above it.
    std::string file = folder / "shared.dat";
};

TEST_F(OSLocksAcrossProcesses, AHeldRangeIsRefusedAtOnceAndFreedByUnlockOrExit) {
    TFileHandle h = OpenFileHandle(file, false, false, false, false);
    ASSERT_NE(h, kInvalidFileHandle);
    // The arguments are length, then offset: bytes 5000 to 5099, far past the 7 bytes of content,
    // so a lock needs no data under it.
    ASSERT_TRUE(LockFileRegion(h, 100, 5000));

    // Each attempt opens its own handle in a new child, and a lock it gains ends with that child.
    // 99 marks a failed open, not a lock result.
    auto tryLock = [&](int64_t length, int64_t offset) {
        return InChild([&] {
            TFileHandle c = OpenFileHandle(file, false, false, false, false);
            return c == kInvalidFileHandle ? 99 : Outcome(LockFileRegion(c, length, offset));
        });
    };
    // 5099 is the last held byte: 5000 + 100 - 1.
    EXPECT_EQ(tryLock(1, 5099), kRefused);
    // Bytes 4500 to 5499 enclose the held range, so the overlap refuses the whole request.
    EXPECT_EQ(tryLock(1000, 4500), kRefused);
    EXPECT_EQ(tryLock(1, 5100), 0);
    EXPECT_TRUE(UnlockFileRegion(h, 100, 5000));
    EXPECT_EQ(tryLock(1, 5099), 0);

    // A child that dies holding a lock leaves nothing behind.
    EXPECT_EQ(InChild([&] {
                  // The child neither unlocks nor closes; only its exit can release the range that
                  // the parent takes next.
                  TFileHandle c = OpenFileHandle(file, false, false, false, false);
                  return Outcome(LockFileRegion(c, 100, 5000));
              }),
              0);
    EXPECT_TRUE(LockFileRegion(h, 100, 5000));
    CloseFileHandle(h);
}

TEST_F(OSLocksAcrossProcesses, ALockSurvivesTheCloseOfAnotherDescriptorOfTheFile) {
    TFileHandle locked = OpenFileHandle(file, false, false, false, false);
    ASSERT_TRUE(LockFileRegion(locked, 1, 7000));
    // Classic POSIX record locks would vanish here, with any close of the
    // file by this process.
    TFileHandle other = OpenFileHandle(file, true, false, false, false);
    ASSERT_NE(other, kInvalidFileHandle);
    ASSERT_TRUE(CloseFileHandle(other));

    EXPECT_EQ(InChild([&] {
                  TFileHandle c = OpenFileHandle(file, false, false, false, false);
                  return Outcome(LockFileRegion(c, 1, 7000));
              }),
              kRefused);
    CloseFileHandle(locked);
}

TEST_F(OSLocksAcrossProcesses, ShareModesDecideWhoElseMayOpenCreateDeleteOrMove) {
    enum Action { kOpenShared, kOpenSharedReadOnly, kOpenExclusive, kCreate, kDelete, kMove };
    // The child's exit closes whichever handle the action opened, so a successful open does not
    // hold the file in later cases.
    auto act = [&](Action action) {
        return InChild([&] {
            switch (action) {
            case kOpenShared:
                return Outcome(OpenFileHandle(file, false, false, false, false) >= 0);
            case kOpenSharedReadOnly:
                return Outcome(OpenFileHandle(file, true, false, false, false) >= 0);
            case kOpenExclusive:
                return Outcome(OpenFileHandle(file, false, true, false, false) >= 0);
            case kCreate:
                return Outcome(CreateFileHandle(file, false, false) >= 0);
            case kDelete:
                return Outcome(DeleteFileByName(file));
            case kMove:
                return Outcome(MoveFileByName(file, file + ".moved"));
            }
            return 99;
        });
    };
    struct Case {
        const char* holder;
        bool readOnly, exclusive;
        Action action;
        int expected;
    };
    // A shared holder admits further shared opens, read-only or not, and refuses the other actions
    // tried; an exclusive holder refuses all six.
    const Case cases[] = {
        {"shared", false, false, kOpenShared, 0},
        {"shared", false, false, kOpenSharedReadOnly, 0},
        {"shared", false, false, kOpenExclusive, kRefused},
        {"shared", false, false, kCreate, kRefused},
        {"shared", false, false, kDelete, kRefused},
        {"shared", false, false, kMove, kRefused},
        {"shared read-only", true, false, kOpenExclusive, kRefused},
        {"shared read-only", true, false, kDelete, kRefused},
        {"exclusive", false, true, kOpenShared, kRefused},
        {"exclusive", false, true, kOpenSharedReadOnly, kRefused},
        {"exclusive", false, true, kOpenExclusive, kRefused},
        {"exclusive", false, true, kCreate, kRefused},
        {"exclusive", false, true, kDelete, kRefused},
        {"exclusive", false, true, kMove, kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.holder) + " holder, action " + std::to_string(c.action));
        TFileHandle h = OpenFileHandle(file, c.readOnly, c.exclusive, false, false);
        ASSERT_NE(h, kInvalidFileHandle);
        EXPECT_EQ(act(c.action), c.expected);
        CloseFileHandle(h);
        // Whatever was refused left the file as it was.
        std::ifstream in(file);
        std::string content;
        in >> content;
        EXPECT_EQ(content, "content");
    }

    // With nobody holding it, everything goes through.
    EXPECT_EQ(act(kOpenExclusive), 0);
    EXPECT_EQ(act(kMove), 0);
    EXPECT_EQ(MoveFileByName(file + ".moved", file), true);
    EXPECT_EQ(act(kDelete), 0);
    // The first delete removed the file, so the second reports a missing name instead of a
    // refusal.
    EXPECT_EQ(act(kDelete), VELQOR_OSENOENT % 100);
    EXPECT_EQ(act(kCreate), 0);
}

} // namespace
} // namespace velqor
