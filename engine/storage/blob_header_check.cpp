/*
 * Checks a BLOB header on its own, and verifies or mends one against the size of its file. The
 * repair's order matters: the file is cut to whole blocks, the count follows from the size, and
 * the free pointer is judged against the count.
 */
#include "engine/storage/blob_header_check.h"

#include <algorithm>
#include <climits>

#include "engine/storage/data_header.h"
#include "engine/support/engine_error.h"

namespace velqor {

uint16_t CheckBlobHeader(const TBlobHeader& Header) {
    return ValidChainNumber(Header.NextFreeBlock, Header.NextEndingBlock) ? 0 : VELQOR_HEADERCORRUPT;
}

bool RepairBlobHeader(TBlobHeader& Header, int32_t BlobBlockSize, int64_t& FileSize, bool VerifyOnly,
                      const THeaderRepairLog& Log, const std::function<void(int64_t)>& CutFile) {
    bool valid = true;
    const std::string fixed = RepairEnding(VerifyOnly, ", error fixed");
    auto finding = [&](const std::string& line) {
        valid = false;
        Log(line);
    };
    // Without a block size nothing can be counted, and nothing is cut.
    const int64_t body = std::max<int64_t>(FileSize - BlobHeaderSize, 0);
    const int64_t remainder = BlobBlockSize > 0 ? body % BlobBlockSize : 0;
    if (remainder != 0) {
        finding("BLOB blocks not aligned on even block size boundaries" + fixed);
        if (!VerifyOnly) {
            CutFile(FileSize - remainder);
            FileSize -= remainder;
        }
    }
    // The division drops a partial tail, so a verify that cuts nothing gets the same count as a
    // repair.
    const int64_t blocks =
        BlobBlockSize > 0 ? std::max<int64_t>(FileSize - BlobHeaderSize, 0) / BlobBlockSize : 0;
    // The cap leaves room for the 1 added. A file of 1536 bytes with 512-byte blocks gives 2
    // blocks and an ending of 3.
    const int32_t ending = static_cast<int32_t>(std::min<int64_t>(blocks, INT32_MAX - 1) + 1);
    if (Header.NextEndingBlock != ending) {
        finding("Physical BLOB block count not correct" + fixed);
        if (!VerifyOnly) Header.NextEndingBlock = ending;
    }
    // A verify still compares with the old count here, so a pointer may pass that a repair then
    // resets.
    if (!ValidChainNumber(Header.NextFreeBlock, Header.NextEndingBlock)) {
        finding("Invalid free BLOB block pointer in header" + fixed);
        if (!VerifyOnly) Header.NextFreeBlock = 0;
    }
    // Done even when nothing was found, and without a log line.
    if (!VerifyOnly) {
        Header.VersionNum = TableFileVersion;
        Header.IsDirty = true;
    }
    return valid;
}

} // namespace velqor
