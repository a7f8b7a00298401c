// Creating, deleting, renaming and emptying the cursor's table, and setting
// its files aside as backups.

#include <algorithm>
#include <limits>

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/definition_checks.h"
#include "engine/cursor/maintenance_checks.h"
#include "engine/cursor/open_state.h"
#include "engine/cursor/remote_branch.h"
#include "engine/cursor/remote_cursor.h"
#include "engine/cursor/table_definitions.h"
#include "engine/cursor/table_files.h"
#include "engine/cursor/text_index_params.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/text_index_defaults.h"
#include "engine/support/engine_error.h"
#include "engine/support/os_system.h"

namespace velqor {

namespace {

// Page and block sizes are kept in multiples of 8.
int32_t RoundUpTo8(int32_t Value) {
    // The sum is taken in 64 bits so that adding 7 cannot overflow. 1020 becomes 1027 / 8 = 128,
    // times 8 = 1024; 4097 becomes 4104; a positive multiple of 8 stays as it is. A result past
    // the 32-bit range is cut to the largest int32_t.
    const int64_t rounded = (static_cast<int64_t>(Value) + 7) / 8 * 8;
    return static_cast<int32_t>(std::min<int64_t>(rounded, std::numeric_limits<int32_t>::max()));
}

} // namespace

// The cursor's state is checked first, then the definition, and only then is a file touched.
// Params is changed in place: after the call the caller sees the rounded sizes, the resized index
// list and the renumbered fields, and the remote side is sent the same settled values.
void TDataCursor::CreateTable(TCursorCreateParams& Params) {
    TMaintenanceChecks::CheckTransaction(*this);
    TMaintenanceChecks::CheckExclusive(*this);
    TMaintenanceChecks::CheckNotReadOnly(*this);
    TCreateTableParams& made = Params.Table;
    made.IndexPageSize = RoundUpTo8(made.IndexPageSize);
    made.BlobBlockSize = RoundUpTo8(made.BlobBlockSize);
    // The checks and the renumbering get a list of one fixed length, however many slots the caller
    // filled.
    made.IndexDefinitions.resize(IndexSlotCount);
    // Built after the rounding, so the sizes that are checked are the ones the files will have.
    const TTableDefinitionParams checked{made.LocaleID, made.Encrypted, made.Password, made.IndexPageSize,
                                         made.BlobBlockSize};
    TTableDefinitions::CheckTableDefinition(*this, checked, made.FieldDefinitions, made.NumberOfIndexes,
                                            made.IndexDefinitions, false);
    // The data header's checks expect each field's number to be its
    // position; the key fields follow their fields.
    TDefinitionChecks::RenumberDefinitions(made.FieldDefinitions, made.NumberOfIndexes,
                                           made.IndexDefinitions);
    if (IsRemote()) {
        Remote().CreateTable(FRemoteID, TableName(), FTemporary, Params);
        if (Params.LeaveOpen) OpenCursor();
        return;
    }
    // A temporary table made over whatever has its name is made the same
    // way whether there is one: the look (a listing of the folder when the
    // name is new) is spared.
    const bool exists = !(FTemporary && Params.OverwriteExisting) &&
                        FDataDirectory.DataTableExists(TableName(), false, FTemporary);
    if (exists && !Params.OverwriteExisting) RaiseError(VELQOR_TABLEEXISTS);
    // Both flags are set here from the request and the cursor, so whatever the caller had put in
    // them is lost.
    made.UseTemporaryFlag = Params.LeaveOpen;
    made.IsResultSet = FResultSet;
    // Either branch ends with FDataTable holding the new table's object, which the steps below
    // rely on.
    if (exists && !FTemporary)
        TTableFiles::ReplaceTable(*this, made);
    else
        FDataTable = static_cast<TDataTable*>(FDataDirectory.CreateDataTable(TableName(), made, FTemporary));
    // The cursor holds a table object from here on. If settling the parameters or opening fails,
    // the object must be given back before the error goes on, or the cursor would keep a table it
    // never opened.
    try {
        // Done before the branch because both ways need it: an open cursor keeps the parameters in
        // memory, still marked as unwritten, while a closed one writes them below.
        TTableFiles::SettleTextIndexParams(*this, Params);
        if (Params.LeaveOpen) {
            OpenCursor(false, true);
        } else {
            // The parameters are written now, since the table object they belong to is released by
            // the next statement.
            TTextIndexParams::WriteTextIndexParams(*this);
            TOpenState::ReleaseTableObject(*this, true);
        }
    } catch (...) {
        TOpenState::ReleaseTableObject(*this, true);
        throw;
    }
}

// Process 812 and thread 3 try _vq812_3_0, then _vq812_3_1, until a name has no table. The name is
// only looked up, not reserved, so a caller that needs two names must have made the first table
// before asking again.
std::string TTableFiles::UniqueTempTableName(const TDataCursor& Cursor) {
    // Process and thread both: two processes may share a thread number.
    const std::string prefix =
        "_vq" + std::to_string(CurrentProcessID()) + "_" + std::to_string(CurrentThreadID()) + "_";
    for (uint32_t counter = 0;; ++counter) {
        std::string candidate = prefix + std::to_string(counter);
        if (!Cursor.FDataDirectory.DataTableExists(candidate, false, false)) return candidate;
    }
}

// With T04_VEIC as the table, the new one is made as _vq812_3_0, the old one moves to _vq812_3_1,
// the new one takes the name T04_VEIC and the old files are deleted. A failure before the first
// rename leaves the old table under its own name.
void TTableFiles::ReplaceTable(TDataCursor& Cursor, const TCreateTableParams& Params) {
    const std::string name = Cursor.TableName();
    // Most calls are made while another error is on its way out, and a failed clean-up must not
    // take that error's place.
    const auto dropQuietly = [&Cursor](const std::string& Name) {
        try {
            Cursor.FDataDirectory.DeleteDataTable(Name);
        } catch (const EVELQOREngineError&) {
            // Leftover files under a name of our own lose nothing.
        }
    };
    // The new table is made whole beside the old one, which stays as it
    // was until the new files are complete.
    const std::string fresh = UniqueTempTableName(Cursor);
    // Creating hands back a table object, which is closed before its files are renamed; the table
    // is opened again under its final name at the end.
    IDataTable* made = Cursor.FDataDirectory.CreateDataTable(fresh, Params, false);
    try {
        Cursor.FDataDirectory.CloseDataTable(made, false, false, false, false);
    } catch (...) {
        dropQuietly(fresh);
        throw;
    }
    // Asked for only now that the new table exists, so the search passes over its name and the two
    // names differ.
    const std::string aside = UniqueTempTableName(Cursor);
    try {
        Cursor.FDataDirectory.RenameDataTable(name, Cursor.FDataDirectory, aside, false);
    } catch (...) {
        dropQuietly(fresh);
        throw;
    }
    try {
        // Between the two renames no table bears the real name. If this one fails, the old table
        // gets its name back first, and only then are the new files dropped.
        Cursor.FDataDirectory.RenameDataTable(fresh, Cursor.FDataDirectory, name, false);
    } catch (...) {
        Cursor.FDataDirectory.RenameDataTable(aside, Cursor.FDataDirectory, name, false);
        dropQuietly(fresh);
        throw;
    }
    // The old records are gone from here on. The new table is already in place, so a failure to
    // delete the old files does not undo the replacement.
    dropQuietly(aside);
    Cursor.FDataTable = static_cast<TDataTable*>(Cursor.FDataDirectory.OpenDataTable(
        name, Cursor.FContext.ErrorTableName, true, false, Cursor.FResultSet, Cursor.FSourceTable,
        Cursor.FSystemOpen, true));
}

// The defaults are loaded first and each setting the caller gave then replaces its default whole;
// nothing is merged.
void TTableFiles::SettleTextIndexParams(TDataCursor& Cursor, const TCursorCreateParams& Params) {
    TLocaleStringList stopWords;
    stopWords.SetLocaleID(Params.Table.LocaleID);
    TCharSet spaceChars;
    TCharSet includeChars;
    GetDefaultTextIndexParams(stopWords, spaceChars, includeChars);
    // A missing list keeps the default stop words, while a list that is present but empty means no
    // stop words at all.
    if (Params.TextIndexStopWords) {
        stopWords.Clear();
        for (const std::string& word : *Params.TextIndexStopWords)
            stopWords.Add(word);
    }
    // For the character sets an empty set stands for "not given", so here, unlike the stop words,
    // a caller cannot ask for none. A set holding only '#' drops the default space.
    if (Params.TextIndexSpaceChars != TCharSet{}) spaceChars = Params.TextIndexSpaceChars;
    if (Params.TextIndexIncludeChars != TCharSet{}) includeChars = Params.TextIndexIncludeChars;
    TTextIndexParams::SetTextIndexParams(Cursor, &stopWords, spaceChars, includeChars);
}

void TDataCursor::DeleteTable() {
    TMaintenanceChecks::CheckTransaction(*this);
    TMaintenanceChecks::CheckNotOpen(*this);
    if (IsRemote()) {
        Remote().DeleteTable(FRemoteID, TableName());
        return;
    }
    // Proves the table is there and the engine's own, and that the session
    // may open it.
    TDataHeader header;
    std::string password;
    // The header and password are not used afterwards; the call is made for the errors it raises,
    // which stop the method before any file is deleted.
    GetDataHeader(header, password);
    FDataDirectory.DeleteDataTable(TableName());
}

// Goes through the same checks as DeleteTable. The cursor's own table name is not set here, so a
// caller that wants to go on with the renamed table has to name it.
void TDataCursor::RenameTable(const std::string& NewTableName) {
    TMaintenanceChecks::CheckTransaction(*this);
    TMaintenanceChecks::CheckNotOpen(*this);
    if (IsRemote()) {
        Remote().RenameTable(FRemoteID, TableName(), NewTableName);
        return;
    }
    TDataHeader header;
    std::string password;
    GetDataHeader(header, password);
    FDataDirectory.RenameDataTable(TableName(), FDataDirectory, NewTableName, false);
}

void TDataCursor::EmptyTable() {
    TMaintenanceChecks::CheckTransaction(*this);
    TMaintenanceChecks::CheckExclusive(*this);
    TMaintenanceChecks::CheckNotReadOnly(*this);
    if (IsRemote()) return TRemoteBranch::TakeState(*this, Remote().EmptyTable(FRemoteID, BookmarkSize()));
    TDataTable& table = Table();
    // The text index's parameters live in the index file: keep a copy to
    // write back.
    TTextIndexParams::GetTextIndexParams(*this);
    table.EmptyTable();
    // Emptying the table took the stored parameters with it. Marking the copy in memory as changed
    // gets it written again, so the copy must be read before the emptying and marked after it.
    FParts->TextParams.MarkDirty();
    // The range, the filters and the position still refer to records that no longer exist, so they
    // are brought up to date before the cursor moves to the beginning.
    RefreshRangeAndFilters();
    SetToBegin();
}

void TTableFiles::EmptyIndex(TDataCursor& Cursor) {
    Cursor.Table().EmptyIndex();
}

// Folder and name stay the same; the last argument makes it a backup, which changes only the
// extensions: .dat becomes .dbk and .idx becomes .ibk.
void TTableFiles::InternalBackupTable(TDataCursor& Cursor) {
    Cursor.FDataDirectory.RenameDataTable(Cursor.TableName(), Cursor.FDataDirectory, Cursor.TableName(),
                                          true);
}

// Moves the files of the cursor's own table to the given folder and name. It does not look for
// .dbk or .ibk files: the cursor has to stand on the table that is to take the place.
void TTableFiles::InternalRestoreTable(TDataCursor& Cursor, TDataDirectory& ActualDataDirectory,
                                       const std::string& ActualTableName) {
    Cursor.FDataDirectory.RenameDataTable(Cursor.TableName(), ActualDataDirectory, ActualTableName, false);
}

void TTableFiles::InternalBackupIndex(TDataCursor& Cursor, TDataDirectory& TempDataDirectory) {
    Cursor.Table().InternalBackupIndex(TempDataDirectory.Directory());
}

void TTableFiles::InternalRestoreIndex(TDataCursor& Cursor, TDataDirectory& TempDataDirectory,
                                       bool RemoveOnly, bool RemoveBackup) {
    Cursor.Table().InternalRestoreIndex(TempDataDirectory.Directory(), RemoveOnly, RemoveBackup);
}

} // namespace velqor
