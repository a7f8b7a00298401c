#pragma once
// Verify and repair: the checks of the keys and trees of the indexes and of
// the BLOB chains, and the steps of a repair run over the records, their
// keys and the table's counters.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor_parts.h"
#include "engine/cursor/record_id_set.h"
#include "engine/support/data_bitmap.h"

namespace velqor {

// What a verify or repair run is asked and what it learns on its way.
struct TDataCursorParts::TRepairRun {
    bool VerifyOnly = false;
    bool FixBlobSignatures = false;
    // By the caller, or by RecoverDeletedRecords.
    bool ForceRebuild = false;
    bool RecoverDeleted = false;
    // What a remote run asks the server to report back.
    bool SendProgress = false;
    bool SendLog = false;
    bool Valid = true;
    bool IndexValid = true;
    int32_t LastID = 0;
    int32_t MaxID = 0;
    int32_t MaxAutoInc = 0;
    int32_t Live = 0;
    TRecordIDSet Seen;
    // Slots whose ID was 0 or seen before.
    std::vector<int32_t> Renumber;
    // Per index, the digest of the key its leaves give each slot: one
    // ordered walk over each tree instead of a descent per record and index.
    std::vector<std::vector<uint64_t>> LeafKeys;
    // Live records whose keys wait to be checked against LeafKeys, a batch
    // at a time: each index is selected once per batch, not per record.
    std::vector<uint8_t> PendingRecords;
    std::vector<int32_t> PendingSlots;
    std::vector<uint8_t> PendingKey;
    // ", error fixed" in repair, nothing in verify.
    std::string Fixed;
    // The IDs the records keep, sorted once the walk is done.
    std::vector<int32_t> RecordIDs;
    // The BLOB blocks a chain has reached so far.
    TDataBitmap BlockOffsets;
};

struct TDataCursorParts::TTableChecks {
    // One BLOB's chain from FirstBlock, its blocks marked in SeenBlocks;
    // never more steps than the file has blocks. Repair mends what it finds
    // (FirstBlock 0 when the value is given up). True when nothing was found.
    static bool CheckBlobChain(TDataCursor& Cursor, TDataBitmap& SeenBlocks, bool VerifyOnly,
                               int32_t& FirstBlock, int32_t ExpectedSignature, int32_t PhysicalRecordNumber,
                               int32_t LogicalRecordID, bool FixSignatures);
    // In the sorted record IDs of a finished run: true when present; Index
    // is where it is or would be.
    static bool FindRecordID(const TRepairRun& Run, int32_t RecordID, int32_t& Index);
    // RepairTable with the run's settings in Run, which keeps what it learnt.
    static bool RunRepair(TDataCursor& Cursor, TRepairRun& Run);
    // Bytes of the BLOB file taken by the values' chains and the free
    // blocks; 8963 for a free chain with a cycle.
    static int64_t GetBlobSpaceUsed(TDataCursor& Cursor);
    // Whether the current index holds Key for RecordNumber (repair checks).
    static bool VerifyKey(TDataCursor& Cursor, const uint8_t* Key, int32_t RecordNumber);
    // The whole tree under PageNumber; ParentKey nil for the root.
    static bool VerifyIndexPage(TDataCursor& Cursor, int32_t PageNumber, const uint8_t* ParentKey,
                                int32_t ParentCount);
    static bool VerifyKeyOnce(TDataCursor& Cursor, const uint8_t* Key, int32_t RecordNumber, bool& Valid);
    static bool IndexFileHasPage(const TDataCursor& Cursor, int32_t PageNumber);
    static bool VerifySubtree(TDataCursor& Cursor, int32_t PageNumber, const uint8_t* ParentKey,
                              int32_t ParentCount, int32_t Level, bool& Valid);
    // Closes the cursor and clears Repairing whatever happens; a failure to
    // close passes on when ReportFailure.
    static void EndRepairRun(TDataCursor& Cursor, int32_t ReadAheadRecords, bool ReportFailure);
    // A verify mends no header: from here to the end of the run the counts
    // of slots, pages and blocks go no further than the files reach.
    static void LimitCountsToFiles(TDataCursor& Cursor);
    static void RepairRecords(TDataCursor& Cursor, TRepairRun& Run);
    static void RepairRecord(TDataCursor& Cursor, TRepairRun& Run, int32_t RecordNumber, uint8_t* Record,
                             bool& Changed);
    static void RepairRecordBlobs(TDataCursor& Cursor, TRepairRun& Run, int32_t RecordNumber, uint8_t* Record,
                                  bool& Changed);
    static void CollectLeafKeys(TDataCursor& Cursor, TRepairRun& Run);
    static void CheckRecordKeys(TDataCursor& Cursor, TRepairRun& Run, const uint8_t* Record,
                                int32_t RecordNumber);
    static void CheckPendingKeys(TDataCursor& Cursor, TRepairRun& Run);
    static void RenumberRecords(TDataCursor& Cursor, TRepairRun& Run);
    static void VerifyIndexTrees(TDataCursor& Cursor, TRepairRun& Run);
    static void RebuildIndexesForRepair(TDataCursor& Cursor, TRepairRun& Run);
    static void RepairCounters(TDataCursor& Cursor, TRepairRun& Run);
    // For the chain check: the block, or nil when it cannot be used (damaged
    // or outside the file).
    static TBlock* FetchCheckedChainBlock(TDataCursor& Cursor, int32_t Number, int32_t ReadAhead);
};

} // namespace velqor
