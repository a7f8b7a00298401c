/*
 * Checks the lock positions of an initialized TDataEngine in two ways. One test compares them with
 * literal addresses, which pins the bytes that the default layout uses. The other runs with large
 * file support off and on and checks how the ranges lie to each other for every table ID. Both see
 * a region as its first and last byte, through the small helpers at the top.
 */
#include "engine/storage/lock_regions.h"

#include <gtest/gtest.h>

#include "engine/storage/data_engine.h"

namespace velqor {
namespace {

// The last byte inside the region, not the one after it: offset 100 with length 10 ends at 109.
int64_t End(const TLockRegion& r) {
    return r.Offset + r.Length - 1;
}

bool Inside(const TLockRegion& inner, const TLockRegion& outer) {
    return inner.Offset >= outer.Offset && End(inner) <= End(outer);
}

// Both comparisons are strict because ends are inclusive: 100..109 and 110..119 touch but share no
// byte, so they count as apart.
bool Apart(const TLockRegion& a, const TLockRegion& b) {
    return End(a) < b.Offset || End(b) < a.Offset;
}

TEST(LockRegions, DefaultLayoutPlacesEveryLockAtItsByte) {
    TDataEngine engine;
    engine.Initialize("velqor.lck");

    const int64_t readBase = DatabaseReadLockBase(engine.LockLayout());
    EXPECT_EQ(SlotByte(readBase, 1), 0xFFFF0000);
    // 0xFFFF0000 + 65534 - 1: the last slot lies one byte below the end of the write range,
    // 0xFFFFFFFE.
    EXPECT_EQ(SlotByte(readBase, kMaxLockSlot), 0xFFFFFFFD);

    struct Case {
        const char* lock;
        TLockRegion region;
        int64_t first, last;
    } cases[] = {
        {"database write", DatabaseWriteLockRegion(engine.LockLayout()), 0xFFFF0000, 0xFFFFFFFE},
        {"database transaction", DatabaseTransLockRegion(engine.LockLayout()), 0xFFFEF000, 0xFFFEFFFF},
        {"transaction write", TransWriteLockRegion(engine.LockLayout()), 0xEFFF0000, 0xFFFEEFFF},
        {"table 1 write", TableWriteLockRegion(engine.LockLayout(), 1), 0xFFFDF001, 0xFFFEEFFF},
        {"table 4096 write", TableWriteLockRegion(engine.LockLayout(), kMaxLockFileTables), 0xEFFF0000,
         0xEFFFFFFE},
        {"table 1 transaction", {TableTransLockByte(engine.LockLayout(), 1), 1}, 0xFFFEFFFF, 0xFFFEFFFF},
        {"table 4096 transaction",
         {TableTransLockByte(engine.LockLayout(), kMaxLockFileTables), 1},
         0xFFFEF000,
         0xFFFEF000},
        {"table 1 turn", {TableTurnByte(engine.LockLayout(), 1), 1}, 0xEFFEFFFF, 0xEFFEFFFF},
        {"table 4096 turn",
         {TableTurnByte(engine.LockLayout(), kMaxLockFileTables), 1},
         0xEFFEF000,
         0xEFFEF000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.region.Offset, c.first) << c.lock;
        EXPECT_EQ(End(c.region), c.last) << c.lock;
    }
}

// The locks exclude each other only because their ranges nest as they do;
// both layouts must keep that, for every table ID.
class LockRegionNesting : public ::testing::TestWithParam<bool> {};

TEST_P(LockRegionNesting, RangesNestForEveryTable) {
    TDataEngine engine;
    // Must come before Initialize, since the engine computes its layout when it starts.
    engine.SetLargeFileSupport(GetParam());
    engine.Initialize("velqor.lck");

    const TLockRegion dbWrite = DatabaseWriteLockRegion(engine.LockLayout());
    const TLockRegion trans = DatabaseTransLockRegion(engine.LockLayout());
    const TLockRegion transWrite = TransWriteLockRegion(engine.LockLayout());
    const int64_t readBase = DatabaseReadLockBase(engine.LockLayout());
    EXPECT_TRUE(Inside({SlotByte(readBase, 1), 1}, dbWrite));
    EXPECT_TRUE(Inside({SlotByte(readBase, kMaxLockSlot), 1}, dbWrite));
    EXPECT_TRUE(Apart(dbWrite, trans));
    EXPECT_TRUE(Apart(trans, transWrite));
    // Locks must not fall on bytes that can hold file content, so the lowest table range has to
    // start beyond the largest file.
    EXPECT_GT(transWrite.Offset, engine.MaximumFileSize());

    TLockRegion previous{};
    for (int32_t id = 1; id <= kMaxLockFileTables; ++id) {
        const TLockRegion table = TableWriteLockRegion(engine.LockLayout(), id);
        const TLockRegion transByte{TableTransLockByte(engine.LockLayout(), id), 1};
        // ASSERT stops at the first bad ID, where EXPECT could report thousands of them.
        ASSERT_TRUE(Inside(table, transWrite)) << id;
        ASSERT_TRUE(Inside({SlotByte(table.Offset, kMaxLockSlot), 1}, table)) << id;
        ASSERT_TRUE(Inside(transByte, trans)) << id;
        // The turn byte lies below every range and above every file.
        const int64_t turnByte = TableTurnByte(engine.LockLayout(), id);
        ASSERT_LT(turnByte, transWrite.Offset) << id;
        ASSERT_GT(turnByte, engine.MaximumFileSize()) << id;
        ASSERT_EQ(turnByte, TableTurnByte(engine.LockLayout(), 1) - (id - 1)) << id;
        if (id > 1) {
            // Ranges descend as IDs rise, so table 2 must end on the byte just before table 1
            // begins, with no gap and no overlap. Table 1 has no predecessor to compare with.
            ASSERT_EQ(End(table) + 1, previous.Offset) << id;
        }
        previous = table;
    }
    // The loop leaves table 4096 here; its start must be the bottom of the transaction write
    // range, so that the tables fill it exactly.
    EXPECT_EQ(previous.Offset, transWrite.Offset);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, LockRegionNesting, ::testing::Bool());

} // namespace
} // namespace velqor
