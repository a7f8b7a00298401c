// The table of open BLOB values over memory: the handles it gives, its
// limit, and which slot values name a value.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/open_blobs.h"
#include "engine/cursor/test_cursor_tables.h"
#include "engine/storage/test_table_world.h"
#include "engine/support/test_temp_folder.h"

namespace velqor {
namespace {

using testing::NewCursor;
using testing::TableWorld;
using testing::TempFolder;

class OpenBlobsTest : public ::testing::Test {
  protected:
    // A value for the table, owned by the test until the table takes it.
    std::unique_ptr<TBlobBuffer> NewValue() { return std::make_unique<TBlobBuffer>(*owner); }
    // Adds a value and hands it over; its handle.
    int32_t Open() {
        auto value = NewValue();
        EXPECT_TRUE(blobs.Add(*value));
        return value.release()->Handle();
    }

    TempFolder folder;
    TableWorld world{folder.Path()};
    std::unique_ptr<TDataCursor> owner = NewCursor(*world.directory, "T_BLOBS");
    TOpenBlobs blobs;
};

TEST_F(OpenBlobsTest, HandlesAreTheLowestFreeOnesAndAFullTableLeavesTheValueToItsCaller) {
    EXPECT_FALSE(blobs.EverOpened());
    for (int32_t expected = 1; expected <= 3; ++expected)
        EXPECT_EQ(Open(), expected);
    // A freed handle is the next one given.
    blobs.Discard(blobs.Find(2));
    EXPECT_EQ(blobs.Find(2), nullptr);
    EXPECT_EQ(blobs.Count(), 2);
    EXPECT_EQ(Open(), 2);

    while (blobs.Count() < TOpenBlobs::MaxOpenValues)
        Open();
    auto refused = NewValue();
    EXPECT_FALSE(blobs.Add(*refused));
    EXPECT_EQ(refused->Handle(), 0);
    EXPECT_EQ(blobs.Count(), TOpenBlobs::MaxOpenValues);

    // Removed, a value is the caller's again; the table frees the rest.
    TBlobBuffer* first = blobs.Find(1);
    blobs.Remove(*first);
    std::unique_ptr<TBlobBuffer> taken(first);
    EXPECT_EQ(taken->Handle(), 0);
    EXPECT_EQ(blobs.Find(1), nullptr);
    EXPECT_EQ(blobs.Values().size(), size_t(TOpenBlobs::MaxOpenValues - 1));
    EXPECT_EQ(blobs.Values().front()->Handle(), 2);
}

TEST_F(OpenBlobsTest, OnlyTheNegatedHandleOfAnOpenValueNamesIt) {
    const int32_t handle = Open();
    const int32_t other = Open();
    blobs.Discard(blobs.Find(other));
    const struct {
        int32_t Slot;
        bool Named;
    } cases[] = {
        {-handle, true},   {handle, false}, // a block number
        {0, false},                         // no chain
        {-other, false},                    // freed
        {-300, false},                      // past the limit
        {INT32_MIN, false}                  // no positive counterpart
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Slot);
        EXPECT_EQ(blobs.FromSlot(c.Slot) != nullptr, c.Named);
    }
    EXPECT_EQ(blobs.FromSlot(-handle), blobs.Find(handle));
    // Once any value was open, it stays so after all are freed.
    for (TBlobBuffer* value : blobs.Values())
        blobs.Discard(value);
    EXPECT_EQ(blobs.Count(), 0);
    EXPECT_TRUE(blobs.EverOpened());
}

} // namespace
} // namespace velqor
