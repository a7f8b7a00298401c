// Verify and repair of a whole table: headers, every record slot, every key
// and BLOB chain, the counters. Verify only reads: the records it looks at
// are copies, and nothing it computes reaches a cached block. Repair runs
// on copies of the three files (TTableRebuild), so the table changes only
// when the run has finished; the block caches keep their budgets, and what
// the run keeps per record is its ID.

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_tree_walk.h"
#include "engine/cursor/key_batch.h"
#include "engine/cursor/record_buffer.h"
#include "engine/cursor/record_id_set.h"
#include "engine/cursor/step_progress.h"
#include "engine/cursor/text_index_words.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/table_rebuild.h"
#include "engine/storage/text_index_defaults.h"
#include "engine/support/bytes.h"
#include "engine/support/calendar.h"
#include "engine/support/engine_error.h"
#include "engine/support/format_settings.h"
#include "engine/support/formatted_conversions.h"

namespace velqor {

namespace {

// Slots read ahead while the walk goes through the data file in order.
constexpr int32_t RepairReadAheadRecords = 64;

// The records whose keys are checked together.
constexpr size_t KeyCheckBatchRecords = 4096;

// The keys an index rebuild holds back at most, over all its batches.
constexpr size_t RepairBatchBytes = size_t(16) << 20;

// A leaf key as one number; 0 stands for no key.
uint64_t KeyDigest(const uint8_t* Key, uint16_t KeySize) {
    const uint64_t digest =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(Key), KeySize));
    return digest == 0 ? 1 : digest;
}

std::string RecordText(int32_t RecordNumber, int32_t RecordID) {
    return std::to_string(RecordNumber) + " (logical record ID of " + std::to_string(RecordID) + ")";
}

} // namespace

struct TDataCursor::TRepairRun {
    bool VerifyOnly = false;
    bool FixBlobSignatures = false;
    // By the caller, or by RecoverDeletedRecords.
    bool ForceRebuild = false;
    bool RecoverDeleted = false;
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
};

bool TDataCursor::RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool /*SendProgress*/,
                              bool /*SendLog*/, bool ForceIndexRebuild, bool RecoverDeletedRecords) {
    CheckTransaction();
    CheckNotOpen();
    CheckExclusive();
    if (!VerifyOnly) CheckNotReadOnly();
    if (IsRemote()) RaiseError(VELQOR_REMOTECONNECT);
    if (VerifyOnly) {
        // A replacement that a crash or a power loss cut short may have the
        // index file aside: its record puts it back, as any open would.
        FDataDirectory.RecoverJournals();
        // Opening would make a missing index file anew: verify reports it
        // instead, as the open of a missing file does.
        TDataEngine& engine = FDataDirectory.DataEngine();
        TEngineFile index(engine.FileRegistry());
        index.SetInMemory(FDataDirectory.InMemory());
        index.SetFileName(FDataDirectory.Directory() + FContext.TableName + engine.IndexExtension());
        if (!index.Exists()) FContext.RaiseError(VELQOR_OSENOENT);
    }
    TRepairRun run;
    run.VerifyOnly = VerifyOnly;
    run.FixBlobSignatures = FixBlobSignatures;
    run.ForceRebuild = ForceIndexRebuild || RecoverDeletedRecords;
    run.RecoverDeleted = RecoverDeletedRecords;
    run.Fixed = VerifyOnly ? "" : ", error fixed";
    const std::string what = VerifyOnly ? "Verification" : "Repair";
    const int32_t readAhead = FReadAheadRecords;
    FRepairing = true;
    try {
        OpenCursor();
        // Its headers may count blocks the files do not hold.
        Table().SetRepairing(true);
        std::optional<TTableRebuild> rebuild;
        if (!VerifyOnly) {
            rebuild.emplace(Table());
            rebuild->RedirectIndexFile();
            rebuild->RedirectDataFiles();
        }
        DoLog(what + " of table " + TableName() + " started at " + LogTimeText());

        const std::string headerStep = VerifyOnly ? "Verifying headers" : "Repairing headers";
        DoSteppedProgress(headerStep, 0);
        bool dataValid = true;
        bool indexValid = true;
        bool blobValid = true;
        Table().RepairHeaders(this, VerifyOnly, dataValid, indexValid, blobValid);
        // A mended header may have changed the record layout.
        if (!VerifyOnly) CopyTableDefinitions();
        DoSteppedProgress(headerStep, 100);
        if (VerifyOnly) LimitCountsToFiles();
        run.Valid = dataValid && indexValid && blobValid;
        run.IndexValid = indexValid;

        try {
            ReadTextIndexParams();
            FTextParamsRead = true;
        } catch (const std::exception&) {
            DoLog("Invalid or corrupt text indexing parameters in index" + run.Fixed);
            if (!VerifyOnly) {
                TLocaleStringList stopWords;
                stopWords.SetLocaleID(LocaleID());
                TCharSet spaceChars;
                TCharSet includeChars;
                GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
                SetTextIndexParams(&stopWords, spaceChars, includeChars);
            }
            run.IndexValid = false;
        }

        FIndexPos = NoIndexPos;
        SelectIndex(PhysicalIndexPos);
        FReadAheadRecords = RepairReadAheadRecords;
        RepairRecords(run);
        if (run.IndexValid) VerifyIndexTrees(run);
        if (run.ForceRebuild || !run.IndexValid) {
            if (VerifyOnly) {
                DoLog("Indexes do not match record data and are invalid");
            } else {
                RebuildIndexesForRepair(run);
            }
            if (!run.ForceRebuild) run.Valid = false;
        }
        RepairCounters(run);
        DoLog(what + " of table " + TableName() + " completed at " + LogTimeText());
        if (rebuild) {
            WriteTextIndexParams();
            rebuild->Commit();
        }
    } catch (...) {
        EndRepairRun(readAhead, false);
        throw;
    }
    EndRepairRun(readAhead, true);
    return run.Valid;
}

void TDataCursor::LimitCountsToFiles() {
    TDataTable& table = Table();
    FRecordsInFile = table.DataFile().BlocksInFile();
    FPagesInFile = table.IndexFile().BlocksInFile();
    FBlocksInFile = table.HasBlobFields() ? table.BlobFile().BlocksInFile() : 0;
}

void TDataCursor::EndRepairRun(int32_t ReadAheadRecords, bool ReportFailure) {
    FReadAheadRecords = ReadAheadRecords;
    FRecordsInFile = INT32_MAX;
    FPagesInFile = INT32_MAX;
    FBlocksInFile = INT32_MAX;
    if (FDataTable != nullptr) FDataTable->SetRepairing(false);
    try {
        CloseCursor();
    } catch (...) {
        FRepairing = false;
        // After a failure, that failure is the one to report.
        if (ReportFailure) throw;
        return;
    }
    FRepairing = false;
}

void TDataCursor::RepairRecords(TRepairRun& Run) {
    Run.LastID = LastRecordID();
    const int32_t used = PhysicalRecordsUsed();
    FRecordIDList.clear();
    FRecordIDList.reserve(static_cast<size_t>(used));
    Run.Seen.Reset(static_cast<size_t>(used));
    FBlockOffsetBitmap.SetBitCount(0);
    FBlockOffsetBitmap.SetBitCount(Table().HasBlobFields() ? PhysicalBlocksUsed() : 0);
    CollectLeafKeys(Run);
    TStepProgress progress(*this, Run.VerifyOnly ? "Verifying record, index, and BLOB data"
                                                 : "Repairing record, index, and BLOB data");
    std::vector<uint8_t> work(RecordSize());
    for (int32_t n = 1; n <= used; ++n) {
        TRecord* slot = nullptr;
        if (!GetDataRecord(n, true, false, slot, DirectionForward) &&
            !GetDataRecord(n, true, false, slot, DirectionForward))
            RaiseError(VELQOR_HEADERCORRUPT);
        std::memcpy(work.data(), slot->Buffer(), work.size());
        bool changed = false;
        try {
            RepairRecord(Run, n, work.data(), changed);
        } catch (const std::exception& e) {
            DoLog("Unexpected error '" + std::string(e.what()) + "' during " +
                  (Run.VerifyOnly ? "verification" : "repair") + " for physical record # " +
                  RecordText(n, GetRecordID(work.data())) + ", continuing with " +
                  (Run.VerifyOnly ? "verification" : "repair"));
            Run.Valid = false;
        }
        try {
            if (!Run.VerifyOnly) {
                if (changed) {
                    std::memcpy(slot->Buffer(), work.data(), work.size());
                    slot->SetIsDirty(true);
                }
                // The header repair emptied the free chain: every deleted
                // slot joins it again.
                if (GetRecordStatus(work.data()) == rsDeleted) FreeDataRecord(slot);
            }
        } catch (...) {
            PutDataRecord(slot);
            throw;
        }
        PutDataRecord(slot);
        progress.Report(n, used);
    }
    RenumberRecords(Run);
    CheckPendingKeys(Run);
    progress.Finish();
    std::sort(FRecordIDList.begin(), FRecordIDList.end());
}

void TDataCursor::RepairRecord(TRepairRun& Run, int32_t RecordNumber, uint8_t* Record, bool& Changed) {
    int32_t id = GetRecordID(Record);
    // A record with an invalid ID gets its new one after the walk, above
    // every ID the walk has seen: one taken from a counter that is too low
    // could repeat the ID of a later record.
    const bool renumber = Run.Seen.Contains(id) || id == 0;
    if (renumber) {
        DoLog("Record ID " + std::to_string(id) + " for physical record # " + std::to_string(RecordNumber) +
              " is invalid" + Run.Fixed);
        Run.Renumber.push_back(RecordNumber);
        Run.Valid = false;
    } else {
        Run.Seen.Insert(id);
        FRecordIDList.push_back(id);
        Run.MaxID = std::max(Run.MaxID, id);
    }

    if (GetRecordStatus(Record) == rsDeleted && Run.RecoverDeleted) {
        PutRecordStatus(0, Record);
        PutRecordNo(0, Record);
        Changed = true;
    }
    if (GetRecordStatus(Record) == rsDeleted) {
        RepairRecordBlobs(Run, RecordNumber, Record, Changed);
        return;
    }

    const TMD5Digest hash = FLayout.CalcRecordHash(Record);
    if (!(hash == GetRecordHash(Record))) {
        DoLog("Checksum for physical record # " + RecordText(RecordNumber, id) +
              " is invalid and the data is most likely corrupted" + Run.Fixed);
        PutRecordHash(hash, Record);
        Changed = true;
        Run.Valid = false;
    }
    ++Run.Live;

    if (!renumber) CheckRecordKeys(Run, Record, RecordNumber);

    for (const TFieldDefinition& field : Table().FieldDefinitions()) {
        if (field.DataType != dtInteger || field.SubType != fsAutoInc) continue;
        const int32_t value = GetLE<int32_t>(Record + field.Offset + 1);
        if (Record[field.Offset] != 0 && value != 0) Run.MaxAutoInc = std::max(Run.MaxAutoInc, value);
    }

    RepairRecordBlobs(Run, RecordNumber, Record, Changed);

    if (!Run.ForceRebuild && Run.IndexValid) {
        try {
            if (!TTextIndexWords::VerifyTextIndexWords(*this, Record, RecordNumber)) Run.IndexValid = false;
        } catch (const std::exception&) {
            Run.IndexValid = false;
        }
    }
}

void TDataCursor::CheckRecordKeys(TRepairRun& Run, const uint8_t* Record, int32_t RecordNumber) {
    if (Run.ForceRebuild || !Run.IndexValid) return;
    const size_t size = RecordSize();
    Run.PendingRecords.insert(Run.PendingRecords.end(), Record, Record + size);
    Run.PendingSlots.push_back(RecordNumber);
    if (Run.PendingSlots.size() >= KeyCheckBatchRecords) CheckPendingKeys(Run);
}

void TDataCursor::CheckPendingKeys(TRepairRun& Run) {
    const size_t size = RecordSize();
    if (!Run.ForceRebuild && Run.IndexValid && !Run.PendingSlots.empty()) {
        Run.PendingKey.resize(MaxKeyBufferSize);
        try {
            for (uint8_t pos = 0; pos <= IndexCount() && Run.IndexValid; ++pos) {
                SelectIndex(pos);
                const std::vector<uint64_t>& leafKeys = Run.LeafKeys[pos];
                for (size_t i = 0; i < Run.PendingSlots.size(); ++i) {
                    GetKeyValues(&Run.PendingRecords[i * size], Run.PendingKey.data());
                    if (KeyDigest(Run.PendingKey.data(), FTree.KeySize()) != leafKeys[Run.PendingSlots[i]]) {
                        Run.IndexValid = false;
                        break;
                    }
                }
            }
        } catch (const std::exception&) {
            Run.IndexValid = false;
        }
        SelectIndex(PhysicalIndexPos);
    }
    Run.PendingRecords.clear();
    Run.PendingSlots.clear();
}

void TDataCursor::CollectLeafKeys(TRepairRun& Run) {
    if (Run.ForceRebuild || !Run.IndexValid) return;
    const int32_t used = PhysicalRecordsUsed();
    const uint8_t count = IndexCount();
    Run.LeafKeys.assign(count + 1, {});
    try {
        for (uint8_t pos = 0; pos <= count && Run.IndexValid; ++pos) {
            SelectIndex(pos);
            std::vector<uint64_t>& keys = Run.LeafKeys[pos];
            keys.assign(static_cast<size_t>(used) + 1, 0);
            if (RootPageNumber() == 0) continue;
            TDataBitmap seen;
            seen.SetBitCount(std::max(PhysicalPagesUsed(), 1));
            WalkIndexTree(
                RootPageNumber(), 1, seen,
                [&](TPage& Page, int32_t) {
                    if (!IsLeafPage(Page.PageType())) return;
                    for (int32_t k = 1; k <= Page.NumberOfKeys(); ++k) {
                        const int32_t n = Page.GetRecordNumber(k);
                        // A slot outside the file, or given two keys.
                        if (n < 1 || n > used || keys[n] != 0)
                            Run.IndexValid = false;
                        else
                            keys[n] = KeyDigest(Page.GetKey(k), FTree.KeySize());
                    }
                },
                [](int32_t) {});
        }
    } catch (const std::exception&) {
        Run.IndexValid = false;
    }
    SelectIndex(PhysicalIndexPos);
}

void TDataCursor::RenumberRecords(TRepairRun& Run) {
    std::vector<uint8_t> work(RecordSize());
    for (const int32_t n : Run.Renumber) {
        int32_t id = 0;
        if (Run.VerifyOnly) {
            Run.LastID = std::max(Run.LastID, Run.MaxID);
            Run.LastID = Run.LastID == INT32_MAX ? 1 : Run.LastID + 1;
            id = Run.LastID;
        } else {
            if (LastRecordID() < Run.MaxID) SetLastRecordID(Run.MaxID);
            id = NextRecordID();
        }
        if (Run.Seen.Insert(id)) FRecordIDList.push_back(id);
        Run.MaxID = std::max(Run.MaxID, id);
        TRecord* slot = nullptr;
        if (!GetDataRecord(n, false, false, slot) && !GetDataRecord(n, false, false, slot))
            RaiseError(VELQOR_HEADERCORRUPT);
        std::memcpy(work.data(), slot->Buffer(), work.size());
        PutRecordID(id, work.data());
        if (!Run.VerifyOnly) {
            PutRecordID(id, slot->Buffer());
            slot->SetIsDirty(true);
        }
        PutDataRecord(slot);
        if (GetRecordStatus(work.data()) != rsDeleted) CheckRecordKeys(Run, work.data(), n);
    }
}

void TDataCursor::RepairRecordBlobs(TRepairRun& Run, int32_t RecordNumber, uint8_t* Record, bool& Changed) {
    const int32_t id = GetRecordID(Record);
    for (const TFieldDefinition& field : Table().FieldDefinitions()) {
        if (field.DataType != dtBlob) continue;
        uint8_t* value = Record + field.Offset;
        const bool present = value[0] != 0;
        const int32_t stored = GetLE<int32_t>(value + 1);
        int32_t block = stored;
        bool fieldValid = true;
        if (block < 0 || block > PhysicalBlocksUsed()) {
            block = 0;
            fieldValid = false;
        } else if (block > 0) {
            const int32_t signature = GetLE<int32_t>(value + 5);
            if (!CheckBlobChain(Run.VerifyOnly, block, signature, RecordNumber, id, Run.FixBlobSignatures))
                Run.Valid = false;
        } else if (present) {
            fieldValid = false;
        }
        if (!fieldValid) {
            DoLog("Invalid BLOB offset into BLOB file for physical record # " + std::to_string(RecordNumber) +
                  (Run.VerifyOnly ? " (logical record ID of " + std::to_string(id) + ")"
                                  : "(logical record ID of " + std::to_string(id) + "), error fixed"));
            Run.Valid = false;
        }
        if (Run.VerifyOnly) continue;
        if (block != stored || (block == 0 && present)) {
            PutLE<int32_t>(value + 1, block);
            if (block == 0) value[0] = 0;
            Changed = true;
        }
    }
}

void TDataCursor::VerifyIndexTrees(TRepairRun& Run) {
    TStepProgress progress(*this, Run.VerifyOnly ? "Verifying index data" : "Repairing index data");
    const uint8_t count = IndexCount();
    for (uint8_t pos = 0; pos <= count && Run.IndexValid; ++pos) {
        if (Run.Live > 0) {
            try {
                SelectIndex(pos);
                const int32_t root = RootPageNumber();
                if (root == 0 || !VerifyIndexPage(root, nullptr, Run.Live)) Run.IndexValid = false;
            } catch (const std::exception&) {
                Run.IndexValid = false;
            }
        }
        progress.Report(pos + 1, count + 1);
    }
    SelectIndex(PhysicalIndexPos);
    progress.Finish();
}

void TDataCursor::RebuildIndexesForRepair(TRepairRun& Run) {
    if (!Run.ForceRebuild) DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
    TStepProgress progress(*this, Run.ForceRebuild ? "Rebuilding indexes" : "Repairing indexes");
    // The parameter pages go with the emptied file: they are written again.
    GetTextIndexParams();
    FTextParamsDirty = true;
    EmptyIndex();
    const uint8_t count = IndexCount();
    const int32_t used = PhysicalRecordsUsed();
    std::vector<uint8_t> record;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    // The keys of non-unique indexes (each ends in its record's ID, so no
    // two are equal) go in by batches in key order: one by one in slot order
    // they would fetch a page of a large tree per key. Unique keys are
    // checked and inserted record by record, as a violation drops the record.
    std::vector<std::optional<TKeyBatch>> batches(count + 1);
    for (uint8_t pos = 0; pos <= count; ++pos) {
        if (IndexIsUnique(pos)) continue;
        SelectIndex(pos);
        batches[pos].emplace(FTree.KeySize());
    }
    size_t batchedBytes = 0;
    const auto insertBatches = [&] {
        for (uint8_t pos = 0; pos <= count; ++pos) {
            if (!batches[pos]) continue;
            SelectIndex(pos);
            batches[pos]->Drain(
                [&](const uint8_t* A, const uint8_t* B) { return FTree.CompareKeys(A, B, FTree.KeySize()); },
                [&](const uint8_t* Key, int32_t Slot) {
                    FTree.InsertIndexKey(Key, Slot);
                    return true;
                });
        }
        batchedBytes = 0;
    };
    for (int32_t n = 1; n <= used; ++n) {
        if (ReadLiveRecord(n, record)) {
            const int32_t id = GetRecordID(record.data());
            try {
                for (uint8_t pos = 0; pos <= count; ++pos) {
                    if (!IndexIsUnique(pos)) continue;
                    SelectIndex(pos);
                    GetKeyValues(record.data(), key.data());
                    if (FTree.KeyExists(key.data())) FTree.Key().RaiseKeyViolation();
                }
                // The batched keys only once the record has its unique keys.
                for (bool batched : {false, true}) {
                    for (uint8_t pos = 0; pos <= count; ++pos) {
                        if (batches[pos].has_value() != batched) continue;
                        SelectIndex(pos);
                        GetKeyValues(record.data(), key.data());
                        if (!batched) {
                            FTree.InsertIndexKey(key.data(), n);
                            continue;
                        }
                        batches[pos]->Add(key.data(), n);
                        batchedBytes += FTree.KeySize() + sizeof(int32_t);
                    }
                }
                TTextIndexWords::BuildTextIndexWords(*this, record.data(), n);
            } catch (const std::exception& e) {
                if (TDataEngine::ConvertExceptionToCode(e) == VELQOR_KEYVIOL) {
                    DoLog("Error rebuilding index keys for physical record # " + RecordText(n, id) +
                          ", error fixed but physical record deleted");
                    TTextIndexWords::DeleteTextIndexWords(*this, record.data(), n);
                    TRecord* slot = nullptr;
                    if (!GetDataRecord(n, false, false, slot) && !GetDataRecord(n, false, false, slot))
                        RaiseError(VELQOR_HEADERCORRUPT);
                    DeleteRecordBlobs(slot->Buffer());
                    FreeDataRecord(slot);
                    PutDataRecord(slot);
                    --Run.Live;
                } else {
                    DoLog("Unexpected error '" + std::string(e.what()) +
                          "' during rebuild of index keys for physical record # " + RecordText(n, id) +
                          ", continuing with repair");
                }
                Run.Valid = false;
            }
        }
        if (batchedBytes >= RepairBatchBytes) insertBatches();
        progress.Report(n, used);
    }
    insertBatches();
    SelectIndex(PhysicalIndexPos);
    progress.Finish();
    if (!Run.ForceRebuild) DoLog("Invalid indexes fixed");
}

void TDataCursor::RepairCounters(TRepairRun& Run) {
    const int32_t lastID = Run.VerifyOnly ? Run.LastID : LastRecordID();
    if (lastID < Run.MaxID || lastID == INT32_MAX) {
        DoLog("Invalid next available record ID of " + std::to_string(lastID) + Run.Fixed);
        if (!Run.VerifyOnly) SetLastRecordID(Run.MaxID);
        Run.Valid = false;
    }
    const int32_t lastAutoInc = LastAutoIncID();
    if (lastAutoInc < Run.MaxAutoInc || lastAutoInc == INT32_MAX) {
        DoLog("Invalid next available auto-increment value of " + std::to_string(lastAutoInc) + Run.Fixed);
        if (!Run.VerifyOnly) SetLastAutoIncID(Run.MaxAutoInc);
        Run.Valid = false;
    }
    const int32_t total = TotalRecordCount();
    if (total != Run.Live) {
        if (Run.RecoverDeleted)
            DoLog("Record count adjusted to reflect undeleted records");
        else
            DoLog("Invalid total record count of " + std::to_string(total) + Run.Fixed);
        if (!Run.VerifyOnly) SetTotalRecordCount(Run.Live);
        Run.Valid = false;
    }
}

bool TDataCursor::FindRecordID(int32_t RecordID, int32_t& Index) const {
    const auto at = std::lower_bound(FRecordIDList.begin(), FRecordIDList.end(), RecordID);
    Index = static_cast<int32_t>(at - FRecordIDList.begin());
    return at != FRecordIDList.end() && *at == RecordID;
}

} // namespace velqor
