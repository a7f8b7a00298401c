/*
 * Checks the errno mapping three ways: value by value through a table, through a real failed open,
 * and across two threads. The tests share the calling thread's stored error, so each one sets it
 * before relying on it.
 */
#include "engine/support/os_errors.h"

#include "engine/support/engine_error.h"
#include "engine/support/os_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace velqor {
namespace {

TEST(OSErrorMapping, MapsEveryErrnoItKnowsAndTheRestToUnknown) {
    struct Case {
        int32_t error;
        uint16_t code;
    };
    // EWOULDBLOCK and EAGAIN are the same number on Linux, which a table may repeat but a switch
    // may not. Zero has no case of its own, so it too falls to the default.
    const Case cases[] = {
        {ENOENT, VELQOR_OSENOENT},        {ENOTDIR, VELQOR_OSENOENT},     {EMFILE, VELQOR_OSEMFILE},
        {ENFILE, VELQOR_OSEMFILE},        {EACCES, VELQOR_OSEACCES},      {EPERM, VELQOR_OSEACCES},
        {EBUSY, VELQOR_OSEACCES},         {EWOULDBLOCK, VELQOR_OSEACCES}, {EAGAIN, VELQOR_OSEACCES},
        {EEXIST, VELQOR_OSEACCES},        {EROFS, VELQOR_OSEACCES},       {EISDIR, VELQOR_OSEACCES},
        {ETXTBSY, VELQOR_OSEACCES},       {EBADF, VELQOR_OSEBADF},        {ENOMEM, VELQOR_OSENOMEM},
        {ENODEV, VELQOR_OSENODEV},        {ENXIO, VELQOR_OSENODEV},       {EXDEV, VELQOR_OSENOTSAM},
        {EINVAL, VELQOR_OSUNKNOWN},       {ENOSPC, VELQOR_OSUNKNOWN},     {EIO, VELQOR_OSUNKNOWN},
        {ENAMETOOLONG, VELQOR_OSUNKNOWN}, {EILSEQ, VELQOR_OSUNKNOWN},     {0, VELQOR_OSUNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(OSErrorToEngineError(c.error), c.code);
        // Runs the same value through the stored error: ENFILE, once set, must come back unchanged
        // and map to VELQOR_OSEMFILE.
        SetLastOSError(c.error);
        EXPECT_EQ(LastOSError(), c.error);
        EXPECT_EQ(LastOSErrorToEngineError(), c.code);
    }
}

TEST(OSErrorMapping, AFailedRoutineLeavesItsReasonAndASuccessfulOneLeavesItAlone) {
    // A known start, so that the ENOENT below can only come from the failed open.
    SetLastOSError(0);
    EXPECT_EQ(OpenFileHandle("/nonexistent-folder/x.dat", true, false, false, false), kInvalidFileHandle);
    EXPECT_EQ(LastOSError(), ENOENT);
    EXPECT_EQ(LastOSErrorToEngineError(), VELQOR_OSENOENT);
    // A later success does not clear it: the caller maps right after the
    // failure, and nothing in between may lose the reason.
    EXPECT_FALSE(TempDirectoryPath().empty());
    EXPECT_EQ(LastOSError(), ENOENT);
}

TEST(OSErrorMapping, TheLastErrorBelongsToEachThread) {
    SetLastOSError(EACCES);
    int32_t seen = -1;
    std::thread other([&] {
        SetLastOSError(ENOENT);
        seen = LastOSError();
    });
    // Joining first makes the other thread's write to seen safe to read.
    other.join();
    EXPECT_EQ(seen, ENOENT);
    // A slot shared between threads would hold ENOENT here, the value stored last.
    EXPECT_EQ(LastOSError(), EACCES);
}

} // namespace
} // namespace velqor
