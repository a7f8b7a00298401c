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

#include "engine/cursor/blob_chains.h"
#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/index_build.h"
#include "engine/cursor/index_page_access.h"
#include "engine/cursor/index_tree_walk.h"
#include "engine/cursor/key_batch.h"
#include "engine/cursor/maintenance_checks.h"
#include "engine/cursor/open_state.h"
#include "engine/cursor/record_buffer.h"
#include "engine/cursor/record_id_set.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/step_progress.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/table_checks.h"
#include "engine/cursor/table_definitions.h"
#include "engine/cursor/table_files.h"
#include "engine/cursor/table_sizes.h"
#include "engine/cursor/text_index_params.h"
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

bool TDataCursor::RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress, bool SendLog,
                              bool ForceIndexRebuild, bool RecoverDeletedRecords) {
    TRepairRun run;
    run.SendProgress = SendProgress;
    run.SendLog = SendLog;
    run.VerifyOnly = VerifyOnly;
    run.FixBlobSignatures = FixBlobSignatures;
    run.ForceRebuild = ForceIndexRebuild || RecoverDeletedRecords;
    run.RecoverDeleted = RecoverDeletedRecords;
    run.Fixed = VerifyOnly ? "" : ", error fixed";
    return TTableChecks::RunRepair(*this, run);
}

bool TTableChecks::RunRepair(TDataCursor& Cursor, TRepairRun& Run) {
    const bool VerifyOnly = Run.VerifyOnly;
    TMaintenanceChecks::CheckTransaction(Cursor);
    TMaintenanceChecks::CheckNotOpen(Cursor);
    TMaintenanceChecks::CheckExclusive(Cursor);
    if (!VerifyOnly) TMaintenanceChecks::CheckNotReadOnly(Cursor);
    // The server recovers no deleted records for a client.
    if (Cursor.IsRemote())
        return TRemoteBranch::RepairTable(Cursor, VerifyOnly, Run.FixBlobSignatures, Run.SendProgress,
                                          Run.SendLog, Run.ForceRebuild);
    if (VerifyOnly) {
        // A replacement that a crash or a power loss cut short may have the
        // index file aside: its record puts it back, as any open would.
        Cursor.DataDirectory().RecoverJournals();
        // Opening would make a missing index file anew: verify reports it
        // instead, as the open of a missing file does.
        TDataEngine& engine = Cursor.DataDirectory().DataEngine();
        TEngineFile index(engine.FileRegistry());
        index.SetInMemory(Cursor.DataDirectory().InMemory());
        index.SetFileName(Cursor.DataDirectory().Directory() + Cursor.TableName() + engine.IndexExtension());
        if (!index.Exists()) Cursor.Context().RaiseError(VELQOR_OSENOENT);
    }
    const std::string what = VerifyOnly ? "Verification" : "Repair";
    const int32_t readAhead = Cursor.FReadAheadRecords;
    Cursor.FParts->Maintenance.SetRepairing(true);
    try {
        Cursor.OpenCursor();
        // Its headers may count blocks the files do not hold.
        Cursor.Table().SetRepairing(true);
        std::optional<TTableRebuild> rebuild;
        if (!VerifyOnly) {
            rebuild.emplace(Cursor.Table());
            rebuild->RedirectIndexFile();
            rebuild->RedirectDataFiles();
        }
        Cursor.DoLog(what + " of table " + Cursor.TableName() + " started at " + LogTimeText());

        const std::string headerStep = VerifyOnly ? "Verifying headers" : "Repairing headers";
        Cursor.DoSteppedProgress(headerStep, 0);
        bool dataValid = true;
        bool indexValid = true;
        bool blobValid = true;
        Cursor.Table().RepairHeaders(&Cursor, VerifyOnly, dataValid, indexValid, blobValid);
        // A mended header may have changed the record layout.
        if (!VerifyOnly) TOpenState::CopyTableDefinitions(Cursor);
        Cursor.DoSteppedProgress(headerStep, 100);
        if (VerifyOnly) TTableChecks::LimitCountsToFiles(Cursor);
        Run.Valid = dataValid && indexValid && blobValid;
        Run.IndexValid = indexValid;

        try {
            TTextIndexParams::ReadTextIndexParams(Cursor);
            Cursor.FParts->TextParams.MarkRead();
        } catch (const std::exception&) {
            Cursor.DoLog("Invalid or corrupt text indexing parameters in index" + Run.Fixed);
            if (!VerifyOnly) {
                TLocaleStringList stopWords;
                stopWords.SetLocaleID(Cursor.LocaleID());
                TCharSet spaceChars;
                TCharSet includeChars;
                GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
                TTextIndexParams::SetTextIndexParams(Cursor, &stopWords, spaceChars, includeChars);
            }
            Run.IndexValid = false;
        }

        Cursor.FIndexPos = TDataCursor::NoIndexPos;
        Cursor.SelectIndex(TDataCursor::PhysicalIndexPos);
        Cursor.FReadAheadRecords = RepairReadAheadRecords;
        TTableChecks::RepairRecords(Cursor, Run);
        if (Run.IndexValid) TTableChecks::VerifyIndexTrees(Cursor, Run);
        if (Run.ForceRebuild || !Run.IndexValid) {
            if (VerifyOnly) {
                Cursor.DoLog("Indexes do not match record data and are invalid");
            } else {
                TTableChecks::RebuildIndexesForRepair(Cursor, Run);
            }
            if (!Run.ForceRebuild) Run.Valid = false;
        }
        TTableChecks::RepairCounters(Cursor, Run);
        Cursor.DoLog(what + " of table " + Cursor.TableName() + " completed at " + LogTimeText());
        if (rebuild) {
            TTextIndexParams::WriteTextIndexParams(Cursor);
            rebuild->Commit();
        }
    } catch (...) {
        TTableChecks::EndRepairRun(Cursor, readAhead, false);
        throw;
    }
    TTableChecks::EndRepairRun(Cursor, readAhead, true);
    return Run.Valid;
}

void TTableChecks::LimitCountsToFiles(TDataCursor& Cursor) {
    TDataTable& table = Cursor.Table();
    Cursor.FParts->Maintenance.LimitCountsTo(table.DataFile().BlocksInFile(),
                                             table.IndexFile().BlocksInFile(),
                                             table.HasBlobFields() ? table.BlobFile().BlocksInFile() : 0);
}

void TTableChecks::EndRepairRun(TDataCursor& Cursor, int32_t ReadAheadRecords, bool ReportFailure) {
    Cursor.FReadAheadRecords = ReadAheadRecords;
    Cursor.FParts->Maintenance.ClearLimits();
    if (Cursor.DataTable() != nullptr) Cursor.DataTable()->SetRepairing(false);
    try {
        Cursor.CloseCursor();
    } catch (...) {
        Cursor.FParts->Maintenance.SetRepairing(false);
        // After a failure, that failure is the one to report.
        if (ReportFailure) throw;
        return;
    }
    Cursor.FParts->Maintenance.SetRepairing(false);
}

void TTableChecks::RepairRecords(TDataCursor& Cursor, TRepairRun& Run) {
    Run.LastID = Cursor.LastRecordID();
    const int32_t used = Cursor.PhysicalRecordsUsed();
    Run.RecordIDs.clear();
    Run.RecordIDs.reserve(static_cast<size_t>(used));
    Run.Seen.Reset(static_cast<size_t>(used));
    Run.BlockOffsets.SetBitCount(0);
    Run.BlockOffsets.SetBitCount(Cursor.Table().HasBlobFields() ? TTableSizes::PhysicalBlocksUsed(Cursor)
                                                                : 0);
    CollectLeafKeys(Cursor, Run);
    TStepProgress progress(Cursor, Run.VerifyOnly ? "Verifying record, index, and BLOB data"
                                                  : "Repairing record, index, and BLOB data");
    std::vector<uint8_t> work(Cursor.RecordSize());
    for (int32_t n = 1; n <= used; ++n) {
        TRecord* slot = nullptr;
        if (!Cursor.GetDataRecord(n, true, false, slot, TDataCursor::DirectionForward) &&
            !Cursor.GetDataRecord(n, true, false, slot, TDataCursor::DirectionForward))
            Cursor.RaiseError(VELQOR_HEADERCORRUPT);
        std::memcpy(work.data(), slot->Buffer(), work.size());
        bool changed = false;
        try {
            RepairRecord(Cursor, Run, n, work.data(), changed);
        } catch (const std::exception& e) {
            Cursor.DoLog("Unexpected error '" + std::string(e.what()) + "' during " +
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
                if (GetRecordStatus(work.data()) == rsDeleted) TStorageAccess::FreeDataRecord(Cursor, slot);
            }
        } catch (...) {
            Cursor.PutDataRecord(slot);
            throw;
        }
        Cursor.PutDataRecord(slot);
        progress.Report(n, used);
    }
    RenumberRecords(Cursor, Run);
    CheckPendingKeys(Cursor, Run);
    progress.Finish();
    std::sort(Run.RecordIDs.begin(), Run.RecordIDs.end());
}

void TTableChecks::RepairRecord(TDataCursor& Cursor, TRepairRun& Run, int32_t RecordNumber, uint8_t* Record,
                                bool& Changed) {
    int32_t id = GetRecordID(Record);
    // A record with an invalid ID gets its new one after the walk, above
    // every ID the walk has seen: one taken from a counter that is too low
    // could repeat the ID of a later record.
    const bool renumber = Run.Seen.Contains(id) || id == 0;
    if (renumber) {
        Cursor.DoLog("Record ID " + std::to_string(id) + " for physical record # " +
                     std::to_string(RecordNumber) + " is invalid" + Run.Fixed);
        Run.Renumber.push_back(RecordNumber);
        Run.Valid = false;
    } else {
        Run.Seen.Insert(id);
        Run.RecordIDs.push_back(id);
        Run.MaxID = std::max(Run.MaxID, id);
    }

    if (GetRecordStatus(Record) == rsDeleted && Run.RecoverDeleted) {
        PutRecordStatus(0, Record);
        PutRecordNo(0, Record);
        Changed = true;
    }
    if (GetRecordStatus(Record) == rsDeleted) {
        RepairRecordBlobs(Cursor, Run, RecordNumber, Record, Changed);
        return;
    }

    const TMD5Digest hash = Cursor.Layout().CalcRecordHash(Record);
    if (!(hash == GetRecordHash(Record))) {
        Cursor.DoLog("Checksum for physical record # " + RecordText(RecordNumber, id) +
                     " is invalid and the data is most likely corrupted" + Run.Fixed);
        PutRecordHash(hash, Record);
        Changed = true;
        Run.Valid = false;
    }
    ++Run.Live;

    if (!renumber) CheckRecordKeys(Cursor, Run, Record, RecordNumber);

    for (const TFieldDefinition& field : Cursor.Table().FieldDefinitions()) {
        if (field.DataType != dtInteger || field.SubType != fsAutoInc) continue;
        const int32_t value = GetLE<int32_t>(Record + field.Offset + 1);
        if (Record[field.Offset] != 0 && value != 0) Run.MaxAutoInc = std::max(Run.MaxAutoInc, value);
    }

    RepairRecordBlobs(Cursor, Run, RecordNumber, Record, Changed);

    if (!Run.ForceRebuild && Run.IndexValid) {
        try {
            if (!TTextIndexWords::VerifyTextIndexWords(Cursor, Record, RecordNumber)) Run.IndexValid = false;
        } catch (const std::exception&) {
            Run.IndexValid = false;
        }
    }
}

void TTableChecks::CheckRecordKeys(TDataCursor& Cursor, TRepairRun& Run, const uint8_t* Record,
                                   int32_t RecordNumber) {
    if (Run.ForceRebuild || !Run.IndexValid) return;
    const size_t size = Cursor.RecordSize();
    Run.PendingRecords.insert(Run.PendingRecords.end(), Record, Record + size);
    Run.PendingSlots.push_back(RecordNumber);
    if (Run.PendingSlots.size() >= KeyCheckBatchRecords) CheckPendingKeys(Cursor, Run);
}

void TTableChecks::CheckPendingKeys(TDataCursor& Cursor, TRepairRun& Run) {
    const size_t size = Cursor.RecordSize();
    if (!Run.ForceRebuild && Run.IndexValid && !Run.PendingSlots.empty()) {
        Run.PendingKey.resize(MaxKeyBufferSize);
        try {
            for (uint8_t pos = 0; pos <= Cursor.IndexCount() && Run.IndexValid; ++pos) {
                Cursor.SelectIndex(pos);
                const std::vector<uint64_t>& leafKeys = Run.LeafKeys[pos];
                for (size_t i = 0; i < Run.PendingSlots.size(); ++i) {
                    Cursor.GetKeyValues(&Run.PendingRecords[i * size], Run.PendingKey.data());
                    if (KeyDigest(Run.PendingKey.data(), Cursor.Tree().KeySize()) !=
                        leafKeys[Run.PendingSlots[i]]) {
                        Run.IndexValid = false;
                        break;
                    }
                }
            }
        } catch (const std::exception&) {
            Run.IndexValid = false;
        }
        Cursor.SelectIndex(TDataCursor::PhysicalIndexPos);
    }
    Run.PendingRecords.clear();
    Run.PendingSlots.clear();
}

void TTableChecks::CollectLeafKeys(TDataCursor& Cursor, TRepairRun& Run) {
    if (Run.ForceRebuild || !Run.IndexValid) return;
    const int32_t used = Cursor.PhysicalRecordsUsed();
    const uint8_t count = Cursor.IndexCount();
    Run.LeafKeys.assign(count + 1, {});
    try {
        for (uint8_t pos = 0; pos <= count && Run.IndexValid; ++pos) {
            Cursor.SelectIndex(pos);
            std::vector<uint64_t>& keys = Run.LeafKeys[pos];
            keys.assign(static_cast<size_t>(used) + 1, 0);
            if (TIndexPageAccess::RootPageNumber(Cursor) == 0) continue;
            TDataBitmap seen;
            seen.SetBitCount(std::max(TTableSizes::PhysicalPagesUsed(Cursor), 1));
            TIndexTreeWalk::WalkIndexTree(
                Cursor, TIndexPageAccess::RootPageNumber(Cursor), 1, seen,
                [&](TPage& Page, int32_t) {
                    if (!IsLeafPage(Page.PageType())) return;
                    for (int32_t k = 1; k <= Page.NumberOfKeys(); ++k) {
                        const int32_t n = Page.GetRecordNumber(k);
                        // A slot outside the file, or given two keys.
                        if (n < 1 || n > used || keys[n] != 0)
                            Run.IndexValid = false;
                        else
                            keys[n] = KeyDigest(Page.GetKey(k), Cursor.Tree().KeySize());
                    }
                },
                [](int32_t) {});
        }
    } catch (const std::exception&) {
        Run.IndexValid = false;
    }
    Cursor.SelectIndex(TDataCursor::PhysicalIndexPos);
}

void TTableChecks::RenumberRecords(TDataCursor& Cursor, TRepairRun& Run) {
    std::vector<uint8_t> work(Cursor.RecordSize());
    for (const int32_t n : Run.Renumber) {
        int32_t id = 0;
        if (Run.VerifyOnly) {
            Run.LastID = std::max(Run.LastID, Run.MaxID);
            Run.LastID = Run.LastID == INT32_MAX ? 1 : Run.LastID + 1;
            id = Run.LastID;
        } else {
            if (Cursor.LastRecordID() < Run.MaxID) Cursor.SetLastRecordID(Run.MaxID);
            id = Cursor.NextRecordID();
        }
        if (Run.Seen.Insert(id)) Run.RecordIDs.push_back(id);
        Run.MaxID = std::max(Run.MaxID, id);
        TRecord* slot = nullptr;
        if (!Cursor.GetDataRecord(n, false, false, slot) && !Cursor.GetDataRecord(n, false, false, slot))
            Cursor.RaiseError(VELQOR_HEADERCORRUPT);
        std::memcpy(work.data(), slot->Buffer(), work.size());
        PutRecordID(id, work.data());
        if (!Run.VerifyOnly) {
            PutRecordID(id, slot->Buffer());
            slot->SetIsDirty(true);
        }
        Cursor.PutDataRecord(slot);
        if (GetRecordStatus(work.data()) != rsDeleted) CheckRecordKeys(Cursor, Run, work.data(), n);
    }
}

void TTableChecks::RepairRecordBlobs(TDataCursor& Cursor, TRepairRun& Run, int32_t RecordNumber,
                                     uint8_t* Record, bool& Changed) {
    const int32_t id = GetRecordID(Record);
    for (const TFieldDefinition& field : Cursor.Table().FieldDefinitions()) {
        if (field.DataType != dtBlob) continue;
        uint8_t* value = Record + field.Offset;
        const bool present = value[0] != 0;
        const int32_t stored = GetLE<int32_t>(value + 1);
        int32_t block = stored;
        bool fieldValid = true;
        if (block < 0 || block > TTableSizes::PhysicalBlocksUsed(Cursor)) {
            block = 0;
            fieldValid = false;
        } else if (block > 0) {
            const int32_t signature = GetLE<int32_t>(value + 5);
            if (!CheckBlobChain(Cursor, Run.BlockOffsets, Run.VerifyOnly, block, signature, RecordNumber, id,
                                Run.FixBlobSignatures))
                Run.Valid = false;
        } else if (present) {
            fieldValid = false;
        }
        if (!fieldValid) {
            Cursor.DoLog("Invalid BLOB offset into BLOB file for physical record # " +
                         std::to_string(RecordNumber) +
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

void TTableChecks::VerifyIndexTrees(TDataCursor& Cursor, TRepairRun& Run) {
    TStepProgress progress(Cursor, Run.VerifyOnly ? "Verifying index data" : "Repairing index data");
    const uint8_t count = Cursor.IndexCount();
    for (uint8_t pos = 0; pos <= count && Run.IndexValid; ++pos) {
        if (Run.Live > 0) {
            try {
                Cursor.SelectIndex(pos);
                const int32_t root = TIndexPageAccess::RootPageNumber(Cursor);
                if (root == 0 || !VerifyIndexPage(Cursor, root, nullptr, Run.Live)) Run.IndexValid = false;
            } catch (const std::exception&) {
                Run.IndexValid = false;
            }
        }
        progress.Report(pos + 1, count + 1);
    }
    Cursor.SelectIndex(TDataCursor::PhysicalIndexPos);
    progress.Finish();
}

void TTableChecks::RebuildIndexesForRepair(TDataCursor& Cursor, TRepairRun& Run) {
    if (!Run.ForceRebuild)
        Cursor.DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
    TStepProgress progress(Cursor, Run.ForceRebuild ? "Rebuilding indexes" : "Repairing indexes");
    // The parameter pages go with the emptied file: they are written again.
    TTextIndexParams::GetTextIndexParams(Cursor);
    Cursor.FParts->TextParams.MarkDirty();
    TTableFiles::EmptyIndex(Cursor);
    const uint8_t count = Cursor.IndexCount();
    const int32_t used = Cursor.PhysicalRecordsUsed();
    std::vector<uint8_t> record;
    std::vector<uint8_t> key(MaxKeyBufferSize);
    // The keys of non-unique indexes (each ends in its record's ID, so no
    // two are equal) go in by batches in key order: one by one in slot order
    // they would fetch a page of a large tree per key. Unique keys are
    // checked and inserted record by record, as a violation drops the record.
    std::vector<std::optional<TKeyBatch>> batches(count + 1);
    for (uint8_t pos = 0; pos <= count; ++pos) {
        if (TTableDefinitions::IndexIsUnique(Cursor, pos)) continue;
        Cursor.SelectIndex(pos);
        batches[pos].emplace(Cursor.Tree().KeySize());
    }
    size_t batchedBytes = 0;
    const auto insertBatches = [&] {
        for (uint8_t pos = 0; pos <= count; ++pos) {
            if (!batches[pos]) continue;
            Cursor.SelectIndex(pos);
            batches[pos]->Drain(
                [&](const uint8_t* A, const uint8_t* B) {
                    return Cursor.Tree().CompareKeys(A, B, Cursor.Tree().KeySize());
                },
                [&](const uint8_t* Key, int32_t Slot) {
                    Cursor.Tree().InsertIndexKey(Key, Slot);
                    return true;
                });
        }
        batchedBytes = 0;
    };
    for (int32_t n = 1; n <= used; ++n) {
        if (TIndexBuild::ReadLiveRecord(Cursor, n, record)) {
            const int32_t id = GetRecordID(record.data());
            try {
                for (uint8_t pos = 0; pos <= count; ++pos) {
                    if (!TTableDefinitions::IndexIsUnique(Cursor, pos)) continue;
                    Cursor.SelectIndex(pos);
                    Cursor.GetKeyValues(record.data(), key.data());
                    if (Cursor.Tree().KeyExists(key.data())) Cursor.Tree().Key().RaiseKeyViolation();
                }
                // The batched keys only once the record has its unique keys.
                for (bool batched : {false, true}) {
                    for (uint8_t pos = 0; pos <= count; ++pos) {
                        if (batches[pos].has_value() != batched) continue;
                        Cursor.SelectIndex(pos);
                        Cursor.GetKeyValues(record.data(), key.data());
                        if (!batched) {
                            Cursor.Tree().InsertIndexKey(key.data(), n);
                            continue;
                        }
                        batches[pos]->Add(key.data(), n);
                        batchedBytes += Cursor.Tree().KeySize() + sizeof(int32_t);
                    }
                }
                TTextIndexWords::BuildTextIndexWords(Cursor, record.data(), n);
            } catch (const std::exception& e) {
                if (TDataEngine::ConvertExceptionToCode(e) == VELQOR_KEYVIOL) {
                    Cursor.DoLog("Error rebuilding index keys for physical record # " + RecordText(n, id) +
                                 ", error fixed but physical record deleted");
                    TTextIndexWords::DeleteTextIndexWords(Cursor, record.data(), n);
                    TRecord* slot = nullptr;
                    if (!Cursor.GetDataRecord(n, false, false, slot) &&
                        !Cursor.GetDataRecord(n, false, false, slot))
                        Cursor.RaiseError(VELQOR_HEADERCORRUPT);
                    TBlobChains::DeleteRecordBlobs(Cursor, slot->Buffer());
                    TStorageAccess::FreeDataRecord(Cursor, slot);
                    Cursor.PutDataRecord(slot);
                    --Run.Live;
                } else {
                    Cursor.DoLog("Unexpected error '" + std::string(e.what()) +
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
    Cursor.SelectIndex(TDataCursor::PhysicalIndexPos);
    progress.Finish();
    if (!Run.ForceRebuild) Cursor.DoLog("Invalid indexes fixed");
}

void TTableChecks::RepairCounters(TDataCursor& Cursor, TRepairRun& Run) {
    const int32_t lastID = Run.VerifyOnly ? Run.LastID : Cursor.LastRecordID();
    if (lastID < Run.MaxID || lastID == INT32_MAX) {
        Cursor.DoLog("Invalid next available record ID of " + std::to_string(lastID) + Run.Fixed);
        if (!Run.VerifyOnly) Cursor.SetLastRecordID(Run.MaxID);
        Run.Valid = false;
    }
    const int32_t lastAutoInc = Cursor.LastAutoIncID();
    if (lastAutoInc < Run.MaxAutoInc || lastAutoInc == INT32_MAX) {
        Cursor.DoLog("Invalid next available auto-increment value of " + std::to_string(lastAutoInc) +
                     Run.Fixed);
        if (!Run.VerifyOnly) TStorageAccess::SetLastAutoIncID(Cursor, Run.MaxAutoInc);
        Run.Valid = false;
    }
    const int32_t total = Cursor.TotalRecordCount();
    if (total != Run.Live) {
        if (Run.RecoverDeleted)
            Cursor.DoLog("Record count adjusted to reflect undeleted records");
        else
            Cursor.DoLog("Invalid total record count of " + std::to_string(total) + Run.Fixed);
        if (!Run.VerifyOnly) TStorageAccess::SetTotalRecordCount(Cursor, Run.Live);
        Run.Valid = false;
    }
}

bool TTableChecks::FindRecordID(const TRepairRun& Run, int32_t RecordID, int32_t& Index) {
    const auto at = std::lower_bound(Run.RecordIDs.begin(), Run.RecordIDs.end(), RecordID);
    Index = static_cast<int32_t>(at - Run.RecordIDs.begin());
    return at != Run.RecordIDs.end() && *at == RecordID;
}

} // namespace velqor
