/*
 * Runs the header check and repair on headers built in memory. No file is needed: its size is a
 * plain number, and log lines and cuts are collected in a TRun for comparison.
 */
#include "engine/storage/blob_header_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/support/engine_error.h"

namespace velqor {
namespace {

TBlobHeader Header(int32_t nextEnding, int32_t nextFree) {
    TBlobHeader h;
    h.VersionNum = 6;
    h.NextEndingBlock = nextEnding;
    h.NextFreeBlock = nextFree;
    return h;
}

// An ending of 5 means blocks 1 to 4, so 4 is the last pointer accepted and 5 the first refused. 0
// stands for an empty chain and passes even in a file without blocks.
TEST(BlobHeaderCheck, FreeBlockPointer) {
    EXPECT_EQ(CheckBlobHeader(Header(1, 0)), 0);
    EXPECT_EQ(CheckBlobHeader(Header(5, 4)), 0);
    EXPECT_EQ(CheckBlobHeader(Header(5, 5)), VELQOR_HEADERCORRUPT);
    EXPECT_EQ(CheckBlobHeader(Header(1, 1)), VELQOR_HEADERCORRUPT);
    EXPECT_EQ(CheckBlobHeader(Header(5, -1)), VELQOR_HEADERCORRUPT);
}

struct TRun {
    std::vector<std::string> log;
    std::vector<int64_t> cuts;
    bool valid;
};

TRun Repair(TBlobHeader& h, int64_t& size, bool verifyOnly) {
    TRun run{{}, {}, false};
    run.valid = RepairBlobHeader(
        h, 512, size, verifyOnly, [&](const std::string& l) { run.log.push_back(l); },
        [&](int64_t s) { run.cuts.push_back(s); });
    return run;
}

TEST(BlobHeaderRepair, PartialBlockIsCutBeforeTheCountIsChecked) {
    TBlobHeader h = Header(4, 0);
    // Three whole blocks agree with the ending of 4, so the 100 extra bytes are the only finding.
    int64_t size = 512 + 3 * 512 + 100;
    TRun v = Repair(h, size, true);
    EXPECT_FALSE(v.valid);
    EXPECT_EQ(v.log, std::vector<std::string>{"BLOB blocks not aligned on even block size boundaries"});
    EXPECT_TRUE(v.cuts.empty());
    // A verify leaves the header as it was, dirty flag included.
    EXPECT_EQ(h, Header(4, 0));

    TRun r = Repair(h, size, false);
    EXPECT_EQ(r.log,
              std::vector<std::string>{"BLOB blocks not aligned on even block size boundaries, error fixed"});
    EXPECT_EQ(r.cuts, std::vector<int64_t>{512 + 3 * 512});
    // The caller's size follows the cut, from 2148 to 2048.
    EXPECT_EQ(size, 512 + 3 * 512);
    EXPECT_TRUE(h.IsDirty);
}

TEST(BlobHeaderRepair, CountAndFreePointer) {
    TBlobHeader h = Header(9, 8);
    h.VersionNum = 5;
    int64_t size = 512 + 2 * 512;
    TRun v = Repair(h, size, true);
    // Pointer 8 passes the verify because it is below the recorded ending of 9. The repair first
    // lowers that to 3, and then the pointer fails too.
    EXPECT_EQ(v.log, (std::vector<std::string>{"Physical BLOB block count not correct"}));
    TRun r = Repair(h, size, false);
    EXPECT_EQ(r.log, (std::vector<std::string>{"Physical BLOB block count not correct, error fixed",
                                               "Invalid free BLOB block pointer in header, error fixed"}));
    EXPECT_EQ(h.NextEndingBlock, 3);
    EXPECT_EQ(h.NextFreeBlock, 0);
    EXPECT_EQ(h.VersionNum, 6);

    TBlobHeader sound = Header(3, 2);
    // Two blocks, an ending of 3 and a free head of 2 agree, so a repair reports nothing.
    TRun s = Repair(sound, size, false);
    EXPECT_TRUE(s.valid);
    EXPECT_TRUE(s.log.empty());
}

} // namespace
} // namespace velqor
