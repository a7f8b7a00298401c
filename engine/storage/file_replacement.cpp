/*
 * Gathers file moves in memory, then carries them out through a journal record. Add and Remove
 * turn each move into an entry whose operands are indexes into one shared name list. No file moves
 * until Replace writes the record and applies it, while Guard writes the same record and stops
 * there. FReplaced tells the destructor what to do: while it is false the temporary files and the
 * record go, otherwise just the handle is closed.
 */
#include "engine/storage/file_replacement.h"

#include <algorithm>

#include "engine/storage/redo_journal.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// The record's name without ".jnl".
std::string Stem(const std::string& recordName) {
    return recordName.substr(0, recordName.size() - 4);
}

std::string FileNamePart(const std::string& path) {
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole name comes back.
    return path.substr(path.rfind('/') + 1);
}

} // namespace

// The dot before the star keeps records apart: "velqor.7.1.jnl" gives "velqor.7.1.*.tmp", which
// does not match "velqor.7.12.1.tmp".
std::string ReplacementTempMask(const std::string& recordName) {
    return FileNamePart(Stem(recordName)) + ".*.tmp";
}

// FName must stay declared before FRecord, since CreateJournalFile fills it in while FRecord is
// being initialised.
TFileReplacement::TFileReplacement(std::string folder, IJournalIO& io, IErrorRecorder* errorRecorder)
    : FFolder(std::move(folder)), FIO(io), FErrorRecorder(errorRecorder),
      FRecord(CreateJournalFile(FIO, FFolder, FName)) {
    if (FRecord == kInvalidFileHandle) RaiseJournalWriteError(FName, FErrorRecorder);
}

TFileReplacement::~TFileReplacement() {
    if (!FReplaced) {
        // The list also holds the names Add and Remove reserved for old files, which do not exist
        // before the moves, hence the Exists check.
        for (const std::string& name : FTempNames)
            if (FIO.Exists(name)) FIO.Delete(name);
        FIO.Delete(FName);
    }
    FIO.Close(FRecord);
}

std::string TFileReplacement::TempName() {
    FTempNames.push_back(Stem(FName) + "." + std::to_string(++FTempCount) + ".tmp");
    return FTempNames.back();
}

uint32_t TFileReplacement::FileIndex(const std::string& name) {
    const auto found = std::find(FMoves.Files.begin(), FMoves.Files.end(), name);
    if (found != FMoves.Files.end()) return static_cast<uint32_t>(found - FMoves.Files.begin());
    FMoves.Files.push_back(name);
    return static_cast<uint32_t>(FMoves.Files.size() - 1);
}

void TFileReplacement::AddStep(TJournalStep step, const std::string& finalName,
                               std::initializer_list<const std::string*> names) {
    TJournalEntry entry;
    entry.Step = step;
    // The final name is indexed first. In a first Add without keepAs it gets 0, the temporary name
    // 1 and the aside name 2, so the 16 bytes hold 1, 0, 2 and kNoJournalFile.
    entry.File = FileIndex(finalName);
    entry.DataStart = FMoves.Bytes.size();
    entry.Length = static_cast<uint32_t>(4 * names.size());
    for (const std::string* name : names) {
        uint8_t bytes[4];
        PutLE<uint32_t>(bytes, name == nullptr ? kNoJournalFile : FileIndex(*name));
        FMoves.Bytes.insert(FMoves.Bytes.end(), bytes, bytes + 4);
    }
    FMoves.Entries.push_back(entry);
}

void TFileReplacement::Add(const std::string& tempName, const std::string& finalName,
                           const std::string& keepAs) {
    FNewFiles.push_back(tempName);
    // The old file steps aside under a name of this record's own.
    const std::string aside = TempName();
    AddStep(TJournalStep::Replace, finalName,
            {&tempName, &finalName, &aside, keepAs.empty() ? nullptr : &keepAs});
}

void TFileReplacement::Remove(const std::string& finalName) {
    const std::string aside = TempName();
    AddStep(TJournalStep::Remove, finalName, {&finalName, &aside});
}

void TFileReplacement::SyncNewFiles() {
    std::string unsynced;
    if (!SyncFilesByName(FIO, FNewFiles, false, unsynced)) RaiseJournalWriteError(unsynced, FErrorRecorder);
}

void TFileReplacement::WriteRecord(bool forced) {
    const bool written = WriteJournalFile(FIO, FRecord, FMoves, FFolder);
    if (!written || (forced && !(FIO.Sync(FRecord) && FIO.SyncFolder(FFolder))))
        RaiseJournalWriteError(FName, FErrorRecorder);
}

void TFileReplacement::Replace(bool forced) {
    if (forced) SyncNewFiles();
    WriteRecord(forced);
    // Set before the moves, because they can raise halfway: the destructor would then delete the
    // record and the aside names that may hold the old files.
    FReplaced = true;
    // Whole from here: a failure leaves the record for the next recovery,
    // whose replay finishes the moves.
    ApplyJournalEntries(FIO, FMoves, forced, FErrorRecorder);
    FIO.Delete(FName);
    if (forced) FIO.SyncFolder(FFolder);
}

void TFileReplacement::Guard(bool forced) {
    WriteRecord(forced);
}

void TFileReplacement::Dismiss(bool forced) {
    if (!FIO.Delete(FName) || (forced && !FIO.SyncFolder(FFolder)))
        RaiseJournalWriteError(FName, FErrorRecorder);
    FReplaced = true;
}

} // namespace velqor
