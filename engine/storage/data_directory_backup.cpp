// A database's backups: chosen tables written into one backup file as copy
// streams, the description of such a file, and chosen tables restored from
// it. Each operation logs its steps; a failure is logged and answered with
// false.
//
// A backup is written under a temporary name beside its target and moved
// over it only when complete, so a failed one leaves an earlier backup of
// that name as it was. A restore reads every wanted table into temporary
// files first and then replaces them all through one replacement record,
// so a failed or killed restore leaves every table as it was. Nothing read
// from a backup is trusted: names, sizes and counts are checked before use.

#include <bit>
#include <memory>
#include <optional>

#include "engine/storage/data_directory.h"
#include "engine/storage/data_directory_locks.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/file_replacement.h"
#include "engine/storage/name_comparators.h"
#include "engine/storage/remote_session.h"
#include "engine/support/bytes.h"
#include "engine/support/calendar.h"
#include "engine/support/format_settings.h"
#include "engine/support/formatted_conversions.h"
#include "engine/support/os_errors.h"
#include "engine/support/os_files.h"
#include "engine/support/path_routines.h"
#include "engine/support/text_routines.h"

namespace velqor {

namespace {

// 4.43, as a currency value.
constexpr int64_t kBackupVersion = 44300;
// zlib cannot pack more than this many bytes into one.
constexpr int64_t kMaxCompressionRatio = 1032;

// Used for the log's start and completion lines alone; the date stored inside a backup is the raw
// value of Now(), so changed format settings don't affect the file.
std::string DateTimeText(TDateTime Value) {
    const TFormatSettings& settings = FormatSettings();
    return FormatDatePattern(Value, settings.ShortDateFormat) + " " +
           FormatTimePattern(Value, settings.LongTimeFormat);
}

// Cuts after the last slash of either kind: "/db/T1.dat" gives "T1.dat", and a name without a
// slash comes back whole. Backup stores this form because TBackupReader::FileName refuses a name
// with a separator in it.
std::string FilePart(const std::string& Path) {
    const size_t slash = Path.find_last_of("/\\");
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// Keeps the closing slash, so "/b/x.bkp" gives "/b/" and a bare "x.bkp" gives an empty text.
// Backup has to turn that empty text into "." before it can sync the folder.
std::string FolderPart(const std::string& Path) {
    const size_t slash = Path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
}

// Reports a copy's progress under the name of the table file it makes.
struct TCopyReport {
    // Not owned. The report is a local of the copying code and has to live until CopyTo or
    // CopyFrom returns, since the copy holds a plain pointer to it.
    TDataDirectory* Directory;
    std::string FileName;
};

// The name that the copy passes in is dropped in favour of the report's own: in a restore the file
// being written has a temporary name, and the listener should see the table file it will become.
void ReportCopy(void* ClientData, const std::string& /*FileName*/, int32_t Percent) {
    auto* report = static_cast<TCopyReport*>(ClientData);
    report->Directory->DoSteppedProgress(report->FileName, static_cast<uint16_t>(Percent));
}

// The backup file's fields, read with every bound checked: a damaged or
// foreign file raises 12036 naming it.
class TBackupReader {
  public:
    // Keeps references, so the file and the engine must outlive the reader. The methods share the
    // file's one position, so they must be called in exactly the order in which Backup wrote the
    // fields.
    TBackupReader(TEngineFile& File, TDataEngine& Engine) : FFile(File), FEngine(Engine) {}

    // One error code serves for any malformed field, not just a wrong signature. Since it doesn't
    // return, the code after a check may take the value as being in range.
    [[noreturn]] void Invalid() const {
        TErrorContext context;
        context.TableName = FFile.FileName();
        FEngine.RaiseError(VELQOR_BADSIGNATURE, context);
    }
    // Counted from the current position. Count and StreamSize call it after reading their own
    // field, so that field's bytes are no longer part of the result.
    int64_t Left() { return FFile.GetSize() - FFile.GetPos(); }
    // A short read ends in Invalid, so a caller never goes on with a partly filled buffer.
    void Bytes(void* Buffer, int32_t Count) {
        if (FFile.Read(Buffer, Count, true) != Count) Invalid();
    }
    // Goes through a byte array and GetLE, so the layout in the file stays little-endian whatever
    // the host uses. T must have the width that Backup wrote, or all later fields shift.
    template <class T> T Value() {
        uint8_t bytes[sizeof(T)];
        Bytes(bytes, sizeof bytes);
        return GetLE<T>(bytes);
    }
    // One length byte and then that many characters, so at most 255; a length of 0 gives an empty
    // text.
    std::string ShortString() {
        std::string text;
        const uint8_t length = Value<uint8_t>();
        text.resize(length);
        Bytes(text.data(), length);
        return text;
    }
    // Backup writes the engine's own digest, but the default digest is accepted too, so a backup
    // made under the default signature can be read by an engine that has its own.
    void Signature() {
        uint8_t bytes[16];
        Bytes(bytes, sizeof bytes);
        const TMD5Digest digest = TMD5Digest::FromBytes(bytes);
        if (!(digest == FEngine.SignatureDigest()) && !(digest == TDataEngine::DefaultSignatureDigest()))
            Invalid();
    }
    // A count of entries that each take at least one byte.
    int32_t Count() {
        // The bound matters because BackupInfo sizes a vector by this number: a count of 1,000,000
        // with 63 bytes left is refused before anything is allocated for it.
        const int32_t count = Value<int32_t>();
        if (count < 0 || count > Left()) Invalid();
        return count;
    }
    // The content size before a copy stream: what the stream can hold.
    int64_t StreamSize() {
        // With 10 bytes left, sizes up to 11351 pass (11351 / 1032 is 10) and 11352 is refused.
        // Dividing the size, instead of multiplying the bytes left, cannot overflow. This is only
        // an upper bound; the copy still has to find its data.
        const int64_t size = Value<int64_t>();
        const int64_t left = Left();
        if (size < 0 || size / kMaxCompressionRatio > left) Invalid();
        return size;
    }
    // A table file's stored name: the table's name (no path, at most 60
    // characters) and the given extension; Table, when set, must be it.
    std::string FileName(const std::string& Extension, const std::string& Table) {
        const std::string name = ShortString();
        // A result equal to the name is taken to mean that the extension was missing. The
        // separator, colon and ".." tests matter because Restore appends the name to the database
        // folder, and such a name could lead out of it.
        const std::string table = RemoveExtension(name, Extension);
        if (table == name || table.empty() || TrimText(table).empty() ||
            table.size() > TDataDirectory::MaxNameLength ||
            table.find_first_of("/\\:") != std::string::npos || table.find("..") != std::string::npos ||
            (!Table.empty() && CompareTableName(table, Table) != 0))
            Invalid();
        return name;
    }

  private:
    TEngineFile& FFile;
    TDataEngine& FEngine;
};

} // namespace

// --- Backup ---

bool TDataDirectory::Backup(const std::string& BackupName, const std::string& BackupDescription,
                            uint8_t Compression, const std::vector<std::string>& BackupTables,
                            bool SendProgress, bool SendLog) {
    // A remote database hands the whole operation to its session and returns that answer; nothing
    // below runs, the local log lines included.
    if (IsRemote())
        return FDataSession.Remote().Backup(FRemoteID, BackupName, BackupDescription, Compression,
                                            BackupTables, SendProgress, SendLog);
    // Stands before the try block, so an exception from it reaches the caller instead of becoming
    // a logged false.
    CheckTransaction();
    const std::string name = ProperDataDirectoryName();
    DoLog("Backup of database " + name + " started at " + DateTimeText(Now()));
    TDataEngine& engine = DataEngine();
    TFileRegistry& registry = engine.FileRegistry();
    std::unique_ptr<TEngineFile> backup;
    // Tells the catch block whether there is a lock to give back; it turns true only after the
    // lock call has returned.
    bool transLocked = false;
    try {
        // Taken once around the copies of all the tables, not table by table, and given back only
        // after the new file has taken its final name.
        FLocks->TransLockDataDirectory();
        transLocked = true;
        // Made whole beside its target, then moved over it.
        const std::string tempName = registry.GetTempFileName(FolderPart(BackupName), ".tmp", false, true);
        // The error names the backup that the caller asked for, as there is no temporary name to
        // report.
        if (tempName.empty()) RaiseTableError(VELQOR_WRITEERR, BackupName);
        // Created only now, so that a null pointer tells the catch block that there is no
        // temporary file to close and delete.
        backup = std::make_unique<TEngineFile>(registry);
        backup->SetFileName(tempName);
        backup->SetExclusive(true);
        backup->CreateFile();
        DoLog("Backup file " + BackupName + " created");

        // Scratch space for each little-endian number, shared with the copy lambda below, so each
        // PutLE must be followed by its Write. The header is signature, version, date,
        // description, table count and table names: with the description "old" and two names of
        // eight letters, 16 + 8 + 8 + 4 + 4 + 18 = 58 bytes.
        uint8_t bytes[16];
        const auto signature = engine.SignatureDigest().Bytes();
        backup->Write(signature.data(), 16);
        PutLE<int64_t>(bytes, kBackupVersion);
        backup->Write(bytes, 8);
        // The date's bit pattern is stored, and BackupInfo casts it back to a double. An ordinary
        // conversion to an integer would lose the fraction, which is the time of day.
        PutLE<uint64_t>(bytes, std::bit_cast<uint64_t>(Now()));
        backup->Write(bytes, 8);
        // The length has one byte in the file, so a longer description is stored cut to 255
        // characters.
        backup->WriteString(BackupDescription);
        // The list is taken as given: a table named twice is counted and copied twice, and Restore
        // then uses the first copy and skips the second.
        PutLE<int32_t>(bytes, static_cast<int32_t>(BackupTables.size()));
        backup->Write(bytes, 4);
        // The names stand in front of the table data so that BackupInfo can list them without
        // passing the streams. Restore reads past them and goes by the file names in the sections.
        for (const std::string& table : BackupTables)
            backup->WriteString(TableNameFromFileName(table, engine.DataExtension()));

        for (const std::string& listed : BackupTables) {
            const std::string tableName = TableNameFromFileName(listed, engine.DataExtension());
            DoLog("Starting backup of table " + tableName);
            // A table that another cursor holds exclusively makes this throw, which ends the whole
            // backup, not just this table's part.
            IDataTable* opened = OpenDataTable(tableName, "", false, false, false, false, false, true);
            try {
                auto& table = static_cast<TDataTable&>(*opened);
                // Writes one file as name, BLOB field count (data file only), content size and
                // copy stream. Restore reads the parts in the same order, so a change here needs
                // the same change there.
                const auto copy = [&](TTableFile& file, const char* kind) {
                    // Needed before the copy because it stands in front of the stream. The packed
                    // length isn't stored, so the content size is what the reader passes on to
                    // copy or skip the stream.
                    const int64_t size = file.GetSize();
                    backup->WriteString(FilePart(file.FileName()));
                    // The count goes with the data file alone. Restore learns from it, before it
                    // meets the other files, whether a BLOB file follows the index.
                    if (&file == &table.DataFile()) {
                        PutLE<int32_t>(bytes, table.DataFile().BlobFieldCount());
                        backup->Write(bytes, 4);
                    }
                    PutLE<int64_t>(bytes, size);
                    backup->Write(bytes, 8);
                    DoLog("Backing up table " + tableName + kind + std::to_string(size) + " bytes");
                    TCopyReport report{this, file.FileName()};
                    file.CopyTo(*backup, Compression, {&report, ReportCopy, ProgressPercent()});
                };
                copy(table.DataFile(), " (data) ");
                copy(table.IndexFile(), " (index) ");
                // This must agree with the count written for the data file: Restore expects a
                // third file exactly when that count is above zero.
                if (table.HasBlobFields()) copy(table.BlobFile(), " (BLOBs) ");
            } catch (...) {
                // Closed here before the exception goes on, because the outer handler knows only
                // the backup file and the lock, not the open table.
                CloseDataTable(opened, false, false, false, false);
                throw;
            }
            CloseDataTable(opened, false, false, false, false);
            DoLog("Backup of table " + tableName + " completed");
        }
        // Flushed and closed before the rename, so that the target name doesn't move to a file
        // whose content is still being written.
        backup->Flush();
        backup->CloseFile();
        if (!ReplaceFileByName(tempName, BackupName))
            RaiseTableError(engine.OSError(LastOSError()), BackupName);
        // Syncing the folder makes the rename itself last through a crash; syncing the file alone
        // would cover only its content.
        SyncFolder(FolderPart(BackupName).empty() ? "." : FolderPart(BackupName));
        // The temporary name is gone by now. With the pointer reset, a failure in the unlock below
        // doesn't send the catch block after a file that has been moved.
        backup.reset();
        FLocks->TransUnlockDataDirectory();
        DoLog("Backup of database " + name + " completed at " + DateTimeText(Now()));
        return true;
    } catch (const std::exception& e) {
        // Each cleanup step swallows its own exception, so that a second failure neither stops the
        // next step nor hides the error that is logged at the end.
        if (backup != nullptr) {
            try {
                backup->CloseFile();
                backup->DeleteFile();
            } catch (...) {
            }
        }
        if (transLocked) {
            try {
                FLocks->TransUnlockDataDirectory();
            } catch (...) {
            }
        }
        DoLog("Error during backup of database " + name + " - " + e.what());
        return false;
    }
}

// --- BackupInfo ---

bool TDataDirectory::BackupInfo(const std::string& BackupName, std::string& BackupDescription,
                                double& BackupDateTime, std::vector<std::string>& BackupTables) {
    if (IsRemote())
        return FDataSession.Remote().BackupInfo(FRemoteID, BackupName, BackupDescription, BackupDateTime,
                                                BackupTables);
    // Emptied at once, so a failed call returns no tables. The date and the description are
    // assigned only after the whole header has been read and the file closed, so on failure they
    // keep the caller's values.
    BackupTables.clear();
    TEngineFile backup(DataEngine().FileRegistry());
    try {
        backup.SetFileName(BackupName);
        backup.SetExclusive(true);
        backup.OpenFile();
        // Only the header is read. Damage in the table sections behind it doesn't show here.
        TBackupReader reader(backup, DataEngine());
        reader.Signature();
        reader.Value<int64_t>();
        const double when = std::bit_cast<double>(reader.Value<uint64_t>());
        std::string description = reader.ShortString();
        std::vector<std::string> tables(static_cast<size_t>(reader.Count()));
        for (std::string& table : tables)
            table = reader.ShortString();
        backup.CloseFile();
        BackupDateTime = when;
        BackupDescription = std::move(description);
        BackupTables = std::move(tables);
        return true;
    } catch (const std::exception&) {
        // False is the caller's only sign of failure; the reason isn't logged.
        try {
            backup.CloseFile();
        } catch (...) {
        }
        return false;
    }
}

// --- Restore ---

bool TDataDirectory::Restore(const std::string& BackupName, const std::vector<std::string>& BackupTables,
                             bool SendProgress, bool SendLog) {
    if (IsRemote())
        return FDataSession.Remote().Restore(FRemoteID, BackupName, BackupTables, SendProgress, SendLog);
    CheckTransaction();
    const std::string name = ProperDataDirectoryName();
    DoLog("Restore of database " + name + " started at " + DateTimeText(Now()));
    TDataEngine& engine = DataEngine();
    const std::string& dataExtension = engine.DataExtension();
    TEngineFile backup(engine.FileRegistry());
    bool transLocked = false;
    // Set back to false as soon as the write lock is released, so that a later failure doesn't
    // release it a second time.
    bool writeLocked = false;
    try {
        // The transaction lock comes first, then the backup file, then the write lock, so a backup
        // that cannot be opened fails before the write lock is taken. Both ways out let go in the
        // reverse order.
        FLocks->TransLockDataDirectory();
        transLocked = true;
        backup.SetFileName(BackupName);
        backup.SetExclusive(true);
        backup.OpenFile();
        DoLog("Backup file " + BackupName + " read");
        FLocks->TransWriteLockDataDirectory();
        writeLocked = true;

        TBackupReader reader(backup, engine);
        // The version, date, description and names are read past merely to reach the first
        // section, whose file names decide what gets restored.
        reader.Signature();
        reader.Value<int64_t>();
        reader.Value<uint64_t>();
        reader.ShortString();
        const int32_t count = reader.Count();
        for (int32_t i = 0; i < count; ++i)
            reader.ShortString();

        std::vector<std::string> wanted;
        // A caller may give "T08_OUTR" or "T08_OUTR.dat"; both become the bare table name.
        for (const std::string& listed : BackupTables)
            wanted.push_back(TableNameFromFileName(listed, dataExtension));
        std::vector<bool> found(wanted.size(), false);
        const auto wantedIndex = [&](const std::string& table) -> ptrdiff_t {
            for (size_t i = 0; i < wanted.size(); ++i)
                if (CompareTableName(wanted[i], table) == 0) return static_cast<ptrdiff_t>(i);
            return -1;
        };

        // The in-memory database cannot outlive a crash: it needs no record.
        std::optional<TFileReplacement> replacement;
        if (!InMemory()) {
            // No kept journal may name the files once they are replaced.
            SyncWrittenFiles();
            replacement.emplace(RemoveTrailingBackslash(FDirectory), JournalIO(), &DataEngine());
        }
        // Each wanted table's files, made whole under temporary names.
        std::vector<std::pair<std::string, std::string>> made;
        // Copies one file from the backup's current position to a temporary file and leaves the
        // backup at the next field. No table file in place is touched here.
        const auto restoreFile = [&](const std::string& fileName, int64_t size, const std::string& table,
                                     const char* kind) {
            DoLog("Restoring table " + table + kind + std::to_string(size) + " bytes");
            const std::string target = FDirectory + fileName;
            TEngineFile file(engine.FileRegistry());
            file.SetFileName(InMemory()
                                 ? engine.FileRegistry().GetTempFileName(FDirectory, ".tmp", true, false)
                                 : replacement->TempName());
            file.SetExclusive(true);
            file.SetInMemory(InMemory());
            file.CreateFile();
            try {
                TCopyReport report{this, target};
                file.CopyFrom(backup, size, {&report, ReportCopy, ProgressPercent()});
            } catch (...) {
                file.CloseFile();
                throw;
            }
            file.CloseFile();
            // Noted only once the copy is complete and closed, so a pair in this list always has a
            // finished file behind it.
            made.emplace_back(file.FileName(), target);
        };
        std::vector<std::string> restored;
        // There is no index of offsets, so each section is walked, even after the last wanted
        // table. A malformed section behind it therefore still fails the restore.
        for (int32_t section = 0; section < count; ++section) {
            const std::string dataName = reader.FileName(dataExtension, {});
            const std::string table = RemoveExtension(dataName, dataExtension);
            const int32_t blobFields = reader.Value<int32_t>();
            // A negative count would match neither test below: no BLOB file would be read and none
            // removed.
            if (blobFields < 0) reader.Invalid();
            const ptrdiff_t index = wantedIndex(table);
            // Only the first section of a table counts. A second one is skipped, so that no target
            // gets two replacements.
            const bool want = index >= 0 && !found[static_cast<size_t>(index)];
            if (want) {
                found[static_cast<size_t>(index)] = true;
                DoLog("Starting restore of table " + table);
            }
            // The file name is an argument, so it has been read from the backup before this body
            // reads the size; that keeps to the order in the file.
            const auto section_file = [&](const std::string& fileName, const char* kind) {
                const int64_t size = reader.StreamSize();
                // Skipping must end exactly where copying would, or the next file name would be
                // read from the middle of a stream.
                if (want)
                    restoreFile(fileName, size, table, kind);
                else
                    backup.SkipFrom(backup, size);
            };
            section_file(dataName, " (data) ");
            // Passing the table ties the index and BLOB names to the data file: a section for
            // T07_ABAS cannot bring an index that would replace T08_OUTR's.
            section_file(reader.FileName(engine.IndexExtension(), table), " (indexes) ");
            if (blobFields > 0) section_file(reader.FileName(engine.BlobExtension(), table), " (BLOBs) ");
            // Past this point a pair with an empty temporary name may be added. It stands for a
            // removal, and both the loop over the pairs and ReplaceMemoryFile read it that way.
            if (!want) continue;
            // A table without BLOB fields in the backup keeps no BLOB file.
            if (blobFields == 0)
                made.emplace_back(std::string(), FDirectory + table + engine.BlobExtension());
            restored.push_back(table);
            DoLog("Restore of table " + table + " completed");
        }
        // Checked after the last section and before the first replacement, so one missing table
        // keeps the others from being replaced too.
        for (size_t i = 0; i < wanted.size(); ++i)
            if (!found[i]) RaiseTableError(VELQOR_OSENOENT, wanted[i]);

        // Restored tables must not be open anywhere: this database's kept
        // files close, and another user's share lock refuses the exclusive
        // open that the check makes.
        for (const std::string& table : restored) {
            size_t position = 0;
            FindUnusedTable(table, position);
            for (const std::string& extension :
                 {dataExtension, engine.IndexExtension(), engine.BlobExtension()}) {
                TEngineFile check(engine.FileRegistry());
                check.SetFileName(FDirectory + table + extension);
                check.SetInMemory(InMemory());
                check.SetExclusive(true);
                // A table without BLOB fields has no BLOB file, and a restored table may not exist
                // yet, so a missing file counts as not in use.
                if (!check.Exists()) continue;
                check.OpenFile();
                check.CloseFile();
            }
        }
        // In memory each pair takes effect at once. On disk the loop only hands the pairs to the
        // replacement, and the single Replace call after it carries them out.
        for (const auto& [temp, target] : made) {
            if (InMemory()) {
                ReplaceMemoryFile(temp, target);
                continue;
            }
            if (temp.empty())
                replacement->Remove(target);
            else
                replacement->Add(temp, target);
        }
        if (replacement) replacement->Replace(true);

        FLocks->TransWriteUnlockDataDirectory();
        writeLocked = false;
        backup.CloseFile();
        FLocks->TransUnlockDataDirectory();
        DoLog("Restore of database " + name + " completed at " + DateTimeText(Now()));
        return true;
    } catch (const std::exception& e) {
        // The replacement and the other locals of the try block are destroyed before this handler
        // runs, so that happens while the locks taken are still held.
        if (writeLocked) {
            try {
                FLocks->TransWriteUnlockDataDirectory();
            } catch (...) {
            }
        }
        try {
            backup.CloseFile();
        } catch (...) {
        }
        if (transLocked) {
            try {
                FLocks->TransUnlockDataDirectory();
            } catch (...) {
            }
        }
        DoLog("Error during restore of database " + name + " - " + e.what());
        return false;
    }
}

// One object serves both names in turn: it deletes the old target, then takes the temporary name
// and renames that file. Deleting first frees the name for the rename. A missing target is fine,
// and an empty TempName ends after the deletion.
void TDataDirectory::ReplaceMemoryFile(const std::string& TempName, const std::string& Target) {
    TEngineFile file(DataEngine().FileRegistry());
    file.SetInMemory(true);
    file.SetFileName(Target);
    if (file.Exists()) file.DeleteFile();
    if (TempName.empty()) return;
    file.SetFileName(TempName);
    file.RenameFile(Target);
}

} // namespace velqor
