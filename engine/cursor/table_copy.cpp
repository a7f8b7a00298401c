// Optimize and copy: a table made anew from the cursor's records. The new
// table is built whole under a name of its own and takes the target's place
// only once every record is in it (ReplaceDataTableFiles), so a failure, a
// cancel or a crash leaves the old table as it was; a failure removes the
// half-made table.

#include <cstring>
#include <vector>

#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/key_deferral.h"
#include "engine/cursor/made_table.h"
#include "engine/cursor/maintenance_checks.h"
#include "engine/cursor/open_blobs.h"
#include "engine/cursor/placed_records.h"
#include "engine/cursor/record_buffer.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/storage_access.h"
#include "engine/cursor/temp_database.h"
#include "engine/cursor/text_index_params.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/name_comparators.h"
#include "engine/storage/record_header.h"
#include "engine/support/engine_error.h"
#include "engine/support/md5_lanes.h"
#include "engine/support/os_locale.h"
#include "engine/support/path_routines.h"
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

// The records a made table keeps unwritten at most, in bytes.
constexpr int32_t WriteOutBytes = 4 << 20;

} // namespace

// A ProgressPercent of 0 or less becomes a step of 1; with a step of 0 the same percentage would
// be reported again for record after record.
TTableCopyProgress::TTableCopyProgress(TDataCursor& Cursor)
    : FCursor(Cursor), FStep(std::max<int32_t>(1, Cursor.DataSession().ProgressPercent())) {}

// Calls DoProgress only when the share has grown by a full step since the last call. With a step
// of 30 and 100 records, counting from 0, it reports 30, 60 and 90, and Finish adds the 100. A
// Total of 0 returns at once, which also keeps it out of the division. What a progress callback
// throws passes through here and ends the copy.
void TTableCopyProgress::Report(int64_t Done, int64_t Total) {
    if (Total <= 0) return;
    const int32_t percent = static_cast<int32_t>(Done * 100 / Total);
    if (percent < FReported + FStep) return;
    FCursor.DoProgress(static_cast<uint16_t>(percent));
    FReported = percent;
}

// Closes the run at 100 when Report did not get there, as with an empty table or a step that does
// not divide 100; a second call reports nothing.
void TTableCopyProgress::Finish() {
    if (FReported != 100) FCursor.DoProgress(100);
    FReported = 100;
}

// FName is read back from the cursor after it is set, so that the destructor and the callers name
// the table in the form the cursor holds.
TMadeTable::TMadeTable(TDataDirectory& Directory, const std::string& ErrorTableName)
    : FCursor(Directory), FName(Directory.GetTempDataTableName()) {
    FCursor.SetTableName(FName);
    FName = FCursor.TableName();
    FCursor.SetErrorTableName(ErrorTableName);
    FCursor.SetExclusive(true);
}

// Unless the table was kept, closes it and deletes its files. The files are looked for first
// because the build may have failed before Create made them. Nothing may leave this destructor: it
// also runs while another exception unwinds, and a second one would end the process.
TMadeTable::~TMadeTable() {
    if (FKept) return;
    try {
        FCursor.FreeAllBlobs();
        FCursor.CloseCursor();
        if (FCursor.DataDirectory().DataTableExists(FName, false, false))
            FCursor.DataDirectory().DeleteDataTable(FName);
    } catch (...) {
        // The failure that ended the build is the one to report; files left
        // under this name lose nothing.
    }
}

// Makes the table and leaves its cursor open for placing records. Record IDs and triggers are
// suppressed because the records bring their own IDs and are copies, not new entries.
void TMadeTable::Create(TCursorCreateParams& Params) {
    Params.OverwriteExisting = true;
    Params.LeaveOpen = true;
    FCursor.CreateTable(Params);
    TPlacedRecords::WriteUnnamedFiles(FCursor);
    FCursor.SetSuppressRecordIDs(true);
    FCursor.SetSuppressTriggers(true);
    FCursor.SelectIndex(TDataCursor::PhysicalIndexPos);
    const int32_t recordSize = std::max<int32_t>(1, FCursor.Layout().PhysicalRecordSize());
    // How many records make up WriteOutBytes, and at least 1. Records of 4096 bytes give 4194304 /
    // 4096 = 1024.
    FWriteOutEvery = std::max<int32_t>(1, static_cast<int32_t>(WriteOutBytes / recordSize));
}

// To be called once after each placed record. With FWriteOutEvery at 1024 the first 1023 calls
// only count, and the 1024th starts the count again and flushes, so unwritten records do not pile
// up with the size of the table.
void TMadeTable::RecordPlaced() {
    if (++FPlacedSinceWrite < FWriteOutEvery) return;
    FPlacedSinceWrite = 0;
    FCursor.FlushBuffers(true, false, false, false, false);
}

// The auto-increment counter is only ever raised here: a source counter of 100 survives even if no
// copied record goes above 40. The cursor is closed last, because both callers go on to move the
// table's files.
void TMadeTable::Finish(int32_t LastAutoIncID, int32_t LastRecordID) {
    if (FCursor.LastAutoIncID() < LastAutoIncID) TStorageAccess::SetLastAutoIncID(FCursor, LastAutoIncID);
    FCursor.SetLastRecordID(LastRecordID);
    FCursor.CloseCursor();
}

TCursorCreateParams TDataCursor::TableDefinitionCopy() {
    TCursorCreateParams params;
    TCreateTableParams& made = params.Table;
    made.LocaleID = LocaleID();
    made.UserMajorVersion = UserMajorVersion();
    made.UserMinorVersion = UserMinorVersion();
    made.Encrypted = Encrypted();
    made.Password = Password();
    made.Description = Description();
    made.IndexPageSize = IndexPageSize();
    made.BlobBlockSize = BlobBlockSize();
    made.LastAutoIncID = LastAutoIncID();
    const std::span<const TFieldDefinition> fields = Table().FieldDefinitions();
    made.FieldDefinitions.assign(fields.begin(), fields.end());
    made.NumberOfIndexes = IndexCount();
    made.IndexDefinitions.resize(IndexSlotCount);
    // IndexCount leaves out position 0, hence the <=: a count of 1 means positions 0 and 1. The
    // text index has a fixed slot of its own outside this range and is copied separately.
    for (uint8_t pos = 0; pos <= made.NumberOfIndexes; ++pos)
        made.IndexDefinitions[pos] = GetIndexDefinition(pos);
    made.IndexDefinitions[TextIndexPos] = GetIndexDefinition(TextIndexPos);
    const TLocaleStringList& stopWords = TTextIndexParams::TextStopWords(*this);
    // Set even when there are no stop words, so that the new table gets an empty list rather than
    // an unset one.
    params.TextIndexStopWords.emplace();
    for (int i = 0; i < stopWords.Count(); ++i)
        params.TextIndexStopWords->push_back(stopWords.Strings(i));
    params.TextIndexSpaceChars = TTextIndexParams::TextSpaceChars(*this);
    params.TextIndexIncludeChars = TTextIndexParams::TextIncludeChars(*this);
    return params;
}

// Reads one BLOB value in full. It works on a copy of the record, since opening a BLOB takes a
// writable buffer and the caller's record is const; RecordBuffer must therefore hold RecordSize()
// bytes. The result is cut to the bytes really read, and the BLOB is freed whether GetBlob
// succeeds or throws.
std::vector<uint8_t> TDataCursor::ReadWholeBlob(uint16_t FieldNum, const uint8_t* RecordBuffer,
                                                bool UsePhysicalFields) {
    std::vector<uint8_t> copy(RecordBuffer, RecordBuffer + RecordSize());
    int32_t size = 0;
    OpenBlob(FieldNum, copy.data(), TBlobBuffer::omRead, UsePhysicalFields, false, size);
    std::vector<uint8_t> value(static_cast<size_t>(std::max(size, 0)));
    try {
        int32_t got = 0;
        if (size > 0) GetBlob(FieldNum, copy.data(), 0, value.data(), size, got, UsePhysicalFields);
        value.resize(static_cast<size_t>(std::max(got, 0)));
    } catch (...) {
        FreeBlob(FieldNum, copy.data(), UsePhysicalFields, false);
        throw;
    }
    FreeBlob(FieldNum, copy.data(), UsePhysicalFields, false);
    return value;
}

// Puts a value into a BLOB field of a record that is not stored yet. The BLOB stays open on
// return: the caller places the record first and then calls FreeAllBlobs.
void TDataCursor::WriteWholeBlob(uint16_t FieldPos, uint8_t* RecordBuffer, const uint8_t* Bytes,
                                 size_t Count) {
    const TFieldDefinition& field = FLayout.GetPhysicalFieldDefinition(FieldPos);
    // Clears the leading flag byte and the field's data. A record copied from another table still
    // carries that table's BLOB reference here, which means nothing in this one.
    std::memset(RecordBuffer + field.Offset, 0, size_t{field.DataSize} + 1);
    int32_t size = 0;
    OpenBlob(FieldPos, RecordBuffer, TBlobBuffer::omReadWrite, true, false, size);
    if (Count > 0) PutBlob(FieldPos, RecordBuffer, 0, Bytes, static_cast<int32_t>(Count), true);
}

// Rewrites the table in the order of one index, so that neighbours in that index become neighbours
// in the file and the holes of deleted records vanish. Returns the number of records written, or 0
// for a remote table. The cursor must be closed and exclusive; it is opened here and closed again.
int32_t TDataCursor::OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups,
                                   bool SendProgress) {
    TMaintenanceChecks::CheckTransaction(*this);
    TMaintenanceChecks::CheckNotOpen(*this);
    TMaintenanceChecks::CheckExclusive(*this);
    TMaintenanceChecks::CheckNotReadOnly(*this);
    if (IsRemote()) {
        // The server does not say how many records it wrote.
        TRemoteBranch::OptimizeTable(*this, OptimizeIndexName, SuppressBackups, SendProgress);
        return 0;
    }
    int32_t written = 0;
    TTableCopyProgress progress(*this);
    {
        // Declared before the made table, which lives in this directory and so must be destroyed
        // first. The table is optional so that the failure path can remove it at a moment of its
        // choosing.
        TTempDatabase temp(FDataDirectory);
        std::optional<TMadeTable> made;
        try {
            OpenCursor();
            // Index names match without regard to case or surrounding blanks. An unknown name is
            // refused before anything is made.
            const std::string wanted = TrimText(OptimizeIndexName);
            int32_t position = -1;
            for (uint8_t pos = 0; pos <= IndexCount() && position < 0; ++pos)
                if (CompareTextCI(TrimText(GetIndexDefinition(pos).IndexName), wanted) == 0) position = pos;
            if (position < 0) FContext.RaiseError(VELQOR_INVALIDINDEXNAME, {}, OptimizeIndexName);
            SetIndexPos(static_cast<uint8_t>(position));

            TCursorCreateParams params = TableDefinitionCopy();
            made.emplace(temp.Directory(), ProperTableName());
            made->Create(params);
            TDataCursor& target = made->Cursor();
            const int32_t total = TotalRecordCount();
            // The records come in the order of that index: its keys are
            // gathered as they are placed, and loaded as they stand.
            std::unique_ptr<TAppendedKeys> keys =
                TKeyDeferral::StartPlacedKeys(target, static_cast<uint8_t>(position), total);
            const uint16_t stored = FLayout.PhysicalRecordSize();
            std::vector<uint8_t> record(RecordSize());
            std::vector<uint8_t> fresh(target.RecordSize());
            // Records without BLOBs are placed a few at a time, their hashes
            // digested side by side.
            const size_t freshSize = fresh.size();
            // An empty queue also marks the table as one with BLOBs, and the loop below chooses
            // its path by that. The vector is never resized afterwards, so the pointers kept in
            // queued stay valid.
            std::vector<uint8_t> queue(FLayout.BlobFieldCount() == 0 ? freshSize * kMD5Lanes : 0);
            uint8_t* queued[kMD5Lanes];
            size_t queuedCount = 0;
            // Hashes the waiting records together, then places them in the order they were read.
            // The hash is already in each record, so PlaceNewRecord is told not to work it out
            // again.
            const auto placeQueued = [&] {
                target.Layout().PutRecordHashes(queued, queuedCount);
                for (size_t i = 0; i < queuedCount; ++i) {
                    TPlacedRecords::PlaceNewRecord(target, queued[i], false, true, keys.get());
                    made->RecordPlaced();
                    progress.Report(++written, total);
                }
                queuedCount = 0;
            };
            SetToBegin();
            while (GetNextRecord(record.data()) == NavOk) {
                if (!queue.empty()) {
                    uint8_t* next = queue.data() + queuedCount * freshSize;
                    // The two record sizes may differ, so no more is copied than both the source's
                    // stored part and the new record can hold.
                    std::memcpy(next, record.data(), std::min<size_t>(stored, freshSize));
                    queued[queuedCount] = next;
                    if (++queuedCount == kMD5Lanes) placeQueued();
                    continue;
                }
                std::memcpy(fresh.data(), record.data(), std::min<size_t>(stored, fresh.size()));
                // The copied record still points at BLOBs in the source's file. Each value is read
                // from there and written anew into the target, which gives the record references
                // of its own.
                TOpenBlobs::ForEachBlobField(*this, true, [&](uint16_t Pos, const TFieldDefinition& Field) {
                    const bool present = record[Field.Offset] != 0;
                    const std::vector<uint8_t> value =
                        present ? ReadWholeBlob(Pos, record.data(), true) : std::vector<uint8_t>();
                    target.WriteWholeBlob(Pos, fresh.data(), value.data(), value.size());
                    // WriteWholeBlob opens the field even for a missing value; clearing the flag
                    // byte again keeps null as null.
                    if (!present) fresh[Field.Offset] = 0;
                });
                TPlacedRecords::PlaceNewRecord(target, fresh.data(), true, true, keys.get());
                // Only after the record is placed, since placing it still needs the open BLOBs;
                // without this they would add up over the table.
                target.FreeAllBlobs();
                made->RecordPlaced();
                progress.Report(++written, total);
            }
            // The last records seldom fill a batch: with 8 lanes, 20 records go as 8, 8 and these
            // 4.
            placeQueued();
            TPlacedRecords::BuildPlacedIndexes(target, true, keys.get());
            keys.reset();
            // Every record or none: an index that misses keys would leave
            // records behind.
            if (written != total || target.TotalRecordCount() != total) RaiseError(VELQOR_INDEXCORRUPT);
            // Both tables have to be closed before their files change places: Finish closes the
            // new one and CloseCursor the old one.
            made->Finish(LastAutoIncID(), LastRecordID());
            CloseCursor();
            FDataDirectory.ReplaceDataTableFiles(TableName(), temp.Directory(), made->Name(),
                                                 !SuppressBackups);
            // Not before the files are in place: if the replacement throws, the made table is
            // still removed.
            made->Keep();
        } catch (...) {
            made.reset();
            try {
                CloseCursor();
            } catch (...) {
                // The first failure is the one to report.
            }
            throw;
        }
    }
    // Outside the try block, so 100 is reported only when the table has been replaced.
    progress.Finish();
    return written;
}

// Copies what the cursor shows, in its current order, into a new table, here or in another
// directory. Unlike OptimizeTable it works on an open, shared cursor and holds a read lock from
// before the definition is taken until the new table is in place. An existing target is replaced
// at the end and not touched before.
void TDataCursor::CopyTable(const std::string& NewDataDirectoryName, const std::string& NewTableName,
                            bool CopyIndexes, bool SendProgress, bool CopyData) {
    TMaintenanceChecks::CheckTransaction(*this);
    Table();
    if (IsRemote())
        return TRemoteBranch::CopyTable(*this, NewDataDirectoryName, NewTableName, CopyIndexes, SendProgress,
                                        CopyData);
    TDataSession& session = DataSession();
    std::string name = NewDataDirectoryName;
    // A trailing separator would make the same folder look like another one in the comparison
    // below.
    while (!name.empty() && IsPathSeparator(name.back()))
        name.pop_back();
    TDataDirectory* opened = nullptr;
    if (!TrimText(name).empty())
        opened =
            session.OpenDataDirectory(IsMemoryDatabase(name) ? "Memory" : name,
                                      IsMemoryDatabase(name) ? std::string() : name, false, false, false);
    TDataDirectory& target = opened != nullptr ? *opened : FDataDirectory;
    const auto closeTarget = [&] {
        if (opened != nullptr) session.CloseDataDirectory(opened, false);
    };
    bool locked = false;
    try {
        // Only lends its name handling: the target's name is compared and used in the form a
        // cursor gives it.
        TDataCursor probe(target);
        probe.SetTableName(NewTableName);
        // Two directories on disk are the same database when their paths agree, even if they were
        // opened separately. With a memory database on either side, only the very same object
        // counts.
        const bool sameDatabase =
            &target == &FDataDirectory || (!target.InMemory() && !FDataDirectory.InMemory() &&
                                           target.Directory() == FDataDirectory.Directory());
        const bool sourceTable = !FResultSet || FSourceTable;
        if (sameDatabase && sourceTable && CompareTableName(probe.TableName(), TableName()) == 0)
            RaiseError(VELQOR_TABLEOPEN);

        ReadLockTable();
        locked = true;
        TCursorCreateParams params = TableDefinitionCopy();
        std::vector<uint16_t> copied;
        params.Table.FieldDefinitions.clear();
        for (uint16_t pos = 1; pos <= FieldCount(); ++pos) {
            TFieldDefinition field = FLayout.GetFieldDefinitionByPos(pos);
            if (field.Hidden) continue;
            // The copy stores the value an expression field has now, as a plain field. Skipped
            // hidden fields close the numbering up: with field 2 of 4 hidden, copied is 1, 3, 4,
            // and the new field 2 reads position 3.
            field.ExpressionField = false;
            field.FieldNum = static_cast<uint16_t>(copied.size() + 1);
            copied.push_back(pos);
            params.Table.FieldDefinitions.push_back(field);
        }
        std::vector<TIndexDefinition> indexes(IndexSlotCount);
        uint8_t kept = 0;
        if (CopyIndexes) {
            // A key field list ends at its first 0. An index is left out when it names a field
            // beyond FieldCount; 65534 and 65535 are let through.
            const auto usable = [&](const TIndexDefinition& Index) {
                for (size_t k = 0; k < Index.KeyFields.size() && Index.KeyFields[k] != 0; ++k) {
                    const uint16_t field = Index.KeyFields[k];
                    if (field != 65535 && field != 65534 && field > FieldCount()) return false;
                }
                return true;
            };
            bool first = true;
            // The first usable index takes position 0 and the others follow without gaps: if 1 of
            // 0, 1 and 2 is unusable, 2 moves to 1 and kept is 1.
            for (uint8_t pos = 0; pos <= IndexCount(); ++pos) {
                const TIndexDefinition& index = GetIndexDefinition(pos);
                if (!usable(index)) continue;
                if (first) {
                    indexes[0] = index;
                    first = false;
                } else {
                    indexes[++kept] = index;
                }
            }
            indexes[TextIndexPos] = GetIndexDefinition(TextIndexPos);
            if (!usable(indexes[TextIndexPos])) indexes[TextIndexPos] = TIndexDefinition{};
        }
        params.Table.NumberOfIndexes = kept;
        params.Table.IndexDefinitions = std::move(indexes);

        // Local to the try block, so a failure destroys it before the handler runs, while the
        // target directory is still open for deleting its files.
        TMadeTable made(target, ProperTableName());
        made.Create(params);
        TDataCursor& fresh = made.Cursor();
        if (CopyData) {
            TTableCopyProgress progress(*this);
            const int32_t total = RecordCount();
            int32_t done = 0;
            std::vector<uint8_t> record(RecordSize());
            std::vector<uint8_t> values(fresh.RecordSize());
            std::vector<uint8_t> field(MaxRecordSize);
            const TReadAheadScope readAhead(*this);
            SetToBegin();
            while (GetNextRecord(record.data()) == NavOk) {
                // Counted before the deleted records are skipped.
                progress.Report(++done, total);
                if (GetRecordStatus(record.data()) == rsDeleted) continue;
                FLayout.CalculateExpressionFields(record.data());
                fresh.Layout().InitRecord(values.data());
                for (uint16_t to = 1; to <= copied.size(); ++to) {
                    const uint16_t pos = copied[to - 1];
                    const TFieldDefinition& from = FLayout.GetFieldDefinitionByPos(pos);
                    if (from.DataType == dtBlob) {
                        const bool present = record[from.Offset] != 0;
                        const std::vector<uint8_t> value =
                            present ? ReadWholeBlob(pos, record.data(), false) : std::vector<uint8_t>();
                        fresh.WriteWholeBlob(to, values.data(), value.data(), value.size());
                        continue;
                    }
                    bool blank = false;
                    // Cleared for each field, so that a short value is not followed by the rest of
                    // a longer one before it.
                    std::fill(field.begin(), field.end(), 0);
                    FLayout.GetField(pos, record.data(), field.data(), blank);
                    fresh.Layout().PutPhysicalField(to, values.data(), blank ? nullptr : field.data());
                }
                PutRecordID(GetRecordID(record.data()), values.data());
                // A row stored without its hash gets one from the copy.
                const bool hashed = HasRecordHash(record.data());
                if (hashed) PutRecordHash(GetRecordHash(record.data()), values.data());
                TPlacedRecords::PlaceNewRecord(fresh, values.data(), !hashed, true);
                fresh.FreeAllBlobs();
                made.RecordPlaced();
            }
            // No keys were gathered on the way as in OptimizeTable: the cursor's order need not be
            // that of an index of the copy.
            TPlacedRecords::BuildPlacedIndexes(fresh, true);
            progress.Finish();
        }
        made.Finish(LastAutoIncID(), LastRecordID());
        // The new table was built in the target directory itself, so the files only change names
        // there; no backup is asked for.
        target.ReplaceDataTableFiles(probe.TableName(), target, made.Name(), false);
        made.Keep();
    } catch (...) {
        // ReadLockTable may itself be what failed, so the lock is given back only if it was taken.
        if (locked) {
            try {
                ReadUnlockTable();
            } catch (...) {
            }
        }
        closeTarget();
        throw;
    }
    ReadUnlockTable();
    closeTarget();
}

} // namespace velqor
