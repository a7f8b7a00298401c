#pragma once
// The steps of one commit, in the order they were made: what a capture
// collects, what the journal file holds and what is applied in place. A
// commit of blocks writes and cuts files; a replacement of whole files
// renames and deletes them.

#include "engine/support/os_files.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace velqor {

enum class TJournalStep : uint8_t {
    Write = 0, // Length bytes at Offset
    Cut = 1,   // sets the file's size to Offset
    // A new file takes File's place; its bytes are four uint32 indices into
    // Files: the new file, File itself, the name the old file steps aside to
    // and the name it is kept under (kNoJournalFile: it goes).
    Replace = 2,
    // File goes; its bytes are two indices: File and the name it steps
    // aside to first.
    Remove = 3,
};

constexpr uint32_t kNoJournalFile = 0xFFFFFFFF;

struct TJournalEntry {
    uint32_t File = 0;      // index into TJournalEntries::Files
    int64_t Offset = 0;     // see TJournalStep
    uint64_t DataStart = 0; // where the bytes start in TJournalEntries::Bytes
    uint32_t Length = 0;    // the bytes' count
    TJournalStep Step = TJournalStep::Write;
    // A captured write whose bytes stay where they are (in the cache's
    // blocks): Pieces[FirstPiece] and the PieceCount - 1 after it, instead
    // of Bytes.
    uint32_t FirstPiece = 0;
    uint32_t PieceCount = 0;

    bool Cut() const { return Step == TJournalStep::Cut; }
    bool MovesFiles() const { return Step == TJournalStep::Replace || Step == TJournalStep::Remove; }
};

struct TJournalEntries {
    std::vector<std::string> Files; // the engine's (Windows-1252) names
    std::vector<TJournalEntry> Entries;
    // The entries' bytes; a decoded journal keeps the whole file here and its
    // entries point into it.
    std::vector<uint8_t> Bytes;
    // The pieces of the writes that keep their bytes elsewhere; whoever
    // holds the entries keeps those bytes unchanged meanwhile.
    std::vector<TFilePiece> Pieces;

    // The bytes of an entry that keeps them in Bytes.
    const uint8_t* Data(const TJournalEntry& entry) const { return Bytes.data() + entry.DataStart; }
    // The bytes of a write as pieces: its own, or its part of Bytes as one.
    const TFilePiece* EntryPieces(const TJournalEntry& entry, TFilePiece& whole) const {
        if (entry.PieceCount > 0) return Pieces.data() + entry.FirstPiece;
        whole = {Data(entry), entry.Length};
        return &whole;
    }
    size_t EntryPieceCount(const TJournalEntry& entry) const { return std::max<size_t>(entry.PieceCount, 1); }
};

} // namespace velqor
