#pragma once
// Replaces whole files of one folder all or nothing: restores, and later
// optimize, alter, upgrade and repair, which make a table's files anew, and
// renames of tables, whose files move to free names.
//
// The record (a journal of moves, "velqor.<pid>.<seq>.jnl") is claimed
// first and held with its writer's lock; the new files are then made
// complete under temporary names that begin with the record's name
// ("velqor.<pid>.<seq>.<n>.tmp"). Replace syncs the new files, writes the
// record, listing every move, then moves the old files away, the new ones
// in, removes the old ones (or keeps them under backup names) and finally
// the record. The callers need not sync what they made: this is the one
// place that does, before any record can lead to it.
//
// A process that dies before the record is whole leaves an incomplete record:
// the next recovery removes it with its temporary files, and the old files
// stand. One that dies after leaves a whole record, which the next recovery
// finishes. Either way no table is left half replaced.
//
// A record can also guard work that must vanish unless it completes (a table
// being made): Guard writes it before the work, listing the removals that
// undo it, and Dismiss drops it once the work is complete and durable; a
// process that dies in between leaves them to the next recovery.

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/storage/journal_entries.h"
#include "engine/storage/journal_io.h"

namespace velqor {

class IErrorRecorder;

class TFileReplacement {
  public:
    // Claims the record in folder; raises 9218 when it cannot. errorRecorder:
    // the engine's, which records the failures raised.
    explicit TFileReplacement(std::string folder, IJournalIO& io = OSJournalIO(),
                              IErrorRecorder* errorRecorder = nullptr);
    // Without a replace, removes the temporary files and the record.
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // A fresh temporary name in the folder, for a new file.
    std::string TempName();
    // The file made under tempName takes the place of finalName. With
    // keepAs, an old finalName is kept under that name (an older file there
    // goes); otherwise it is removed.
    void Add(const std::string& tempName, const std::string& finalName, const std::string& keepAs = {});
    // An old file that goes without a successor.
    void Remove(const std::string& finalName);
    // Writes the record and makes every move. When forced, first syncs
    // every new file, so that after a power loss no name leads to blocks
    // the disk did not get, then the record and the folder, and the folder
    // again after the moves. Raises 9218 naming the file that could not be
    // moved (the whole record then stays for the next recovery), or the new
    // file that could not be synced or the record that could not be written
    // (nothing moved).
    void Replace(bool forced);
    // Writes the record without making its moves: they are left to the next
    // recovery, should this process die before Dismiss. Forced, the record
    // and the folder are synced first, so that no file the work makes can
    // outlast a power loss without it. Raises 9218 naming the record.
    void Guard(bool forced);
    // Removes the guarding record unmade, the work it guards being complete
    // (forced: and synced, by the caller). Forced, the folder is synced, so
    // that the record cannot come back after a power loss and undo it.
    void Dismiss(bool forced);

  private:
    void SyncNewFiles();
    void WriteRecord(bool forced);
    uint32_t FileIndex(const std::string& name);
    void AddStep(TJournalStep step, const std::string& finalName,
                 std::initializer_list<const std::string*> names);

    std::string FFolder;
    IJournalIO& FIO;
    IErrorRecorder* FErrorRecorder;
    std::string FName;
    TFileHandle FRecord;
    int FTempCount = 0;
    std::vector<std::string> FTempNames;
    std::vector<std::string> FNewFiles;
    TJournalEntries FMoves;
    // The record is whole: the destructor leaves it and the files alone.
    bool FReplaced = false;
};

// The temporary files that belong to the record recordName.
std::string ReplacementTempMask(const std::string& recordName);

} // namespace velqor
