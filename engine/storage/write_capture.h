#pragma once
// Collects the writes of a commit instead of letting them reach the disk.
// While a disk file is attached, each TEngineFile::Write is recorded here
// (name, position, bytes; a zero-byte write as a cut) and the file's position
// moves as the write would have moved it; TEngineFile::GetSize and seeks from
// the end see the captured size. Reads are not served from the capture: the
// callers capture only the writes of a flush, which reads nothing back.
// Memory files are never attached, as they need no journal.
//
// The writes stay in their order; a later write over the same bytes simply
// follows the earlier one, as the journal is replayed in order. The capture
// holds everything written to it until it is destroyed.

#include "engine/storage/journal_entries.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velqor {

class TEngineFile;

class TWriteCapture {
  public:
    TWriteCapture() = default;
    // Detaches every file still attached.
    ~TWriteCapture();
    TWriteCapture(const TWriteCapture&) = delete;
    TWriteCapture& operator=(const TWriteCapture&) = delete;

    // Routes file's writes here until Detach. The file must stay alive while
    // attached. A memory file is left writing to memory.
    void Attach(TEngineFile& file);
    void Detach();

    // What TEngineFile::Write hands over: numBytes 0 cuts the file at position.
    void Record(const std::string& fileName, int64_t position, const void* buffer, int32_t numBytes);
    // A write of the pieces one after another, which the capture does not
    // copy: their memory (cached blocks, or the capture's own Scratch) must
    // stay as it is until the capture is destroyed.
    void RecordPieces(const std::string& fileName, int64_t position, const TFilePiece* pieces, size_t count);
    // count zero bytes that stay where they are until the capture is
    // destroyed: room for what a block must be encoded into before it is
    // recorded as a piece.
    uint8_t* Scratch(size_t count);
    // The size fileName has once the captured writes are applied to a file of
    // realSize bytes.
    int64_t CapturedSize(const std::string& fileName, int64_t realSize) const;

    const TJournalEntries& Entries() const { return FEntries; }
    bool Empty() const { return FEntries.Entries.empty(); }

  private:
    // The furthest end written, or the size after the last cut and what
    // followed it.
    struct TCapturedEnd {
        int64_t End = 0;
        bool Cut = false;
    };

    uint32_t FileIndex(const std::string& fileName);
    void AddEntry(TJournalEntry& entry, int64_t position);

    TJournalEntries FEntries;
    std::vector<TCapturedEnd> FEnds; // by file index
    std::vector<TEngineFile*> FAttached;
    // Scratch memory: chunks that never move, the last one filled up to
    // FScratchUsed.
    std::vector<std::unique_ptr<uint8_t[]>> FScratch;
    size_t FScratchUsed = 0;
    size_t FScratchSize = 0;
};

} // namespace velqor
