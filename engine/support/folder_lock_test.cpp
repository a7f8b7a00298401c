#include "engine/support/folder_lock.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/support/os_errors.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::TempFolder;

// Every object has a descriptor of its own, so two objects of one process
// meet as two processes would.
TEST(FolderLock, SharedHoldersKeepAnExclusiveOneOutAndViceVersa) {
    TempFolder folder;
    TFolderLock first, second, third;
    ASSERT_TRUE(first.Lock(folder.Path(), false));
    ASSERT_TRUE(second.Lock(folder.Path(), false));
    EXPECT_FALSE(third.Lock(folder.Path(), true));
    EXPECT_EQ(LastOSError(), EWOULDBLOCK);
    EXPECT_FALSE(third.Locked());

    first.Unlock();
    second.Unlock();
    ASSERT_TRUE(third.Lock(folder.Path(), true));
    EXPECT_FALSE(first.Lock(folder.Path(), false));
    // Turned shared, it lets other sharers in but still keeps an exclusive
    // one out.
    ASSERT_TRUE(third.Share());
    EXPECT_TRUE(first.Lock(folder.Path(), false));
    EXPECT_FALSE(second.Lock(folder.Path(), true));
}

TEST(FolderLock, AMissingFolderIsAnOSError) {
    TempFolder folder;
    TFolderLock lock;
    EXPECT_FALSE(lock.Lock(folder / "absent", false));
    EXPECT_EQ(LastOSError(), ENOENT);
    EXPECT_FALSE(lock.Share());
}

} // namespace
} // namespace velqor
