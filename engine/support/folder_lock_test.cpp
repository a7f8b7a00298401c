#include "engine/support/folder_lock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

// The engine names folders in Windows-1252; the folder on disk has the
// UTF-8 name that other programs show.
TEST(FolderLock, AnAccentedFolderIsFoundByItsUTF8Name) {
    TempFolder folder;
    ASSERT_EQ(::mkdir((folder / "jo\xC3\xA3o").c_str(), 0700), 0);
    TFolderLock lock;
    EXPECT_TRUE(lock.Lock(folder / "jo\xE3o", false)) << LastOSError();
    // A byte the code page leaves undefined names no folder.
    TFolderLock other;
    EXPECT_FALSE(other.Lock(folder / "jo\x81o", false));
    EXPECT_EQ(LastOSError(), EILSEQ);
}

} // namespace
} // namespace velqor
