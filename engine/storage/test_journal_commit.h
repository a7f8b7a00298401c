#pragma once
// A commit over two table files for the journal tests: a data file and an
// index file in one folder, each a header at offset 0 and blocks after it.
// The commit rewrites both headers (after some blocks, as a flush does),
// changes blocks, appends a block to the data file and cuts the index file's
// last block. The old and the new content of both files are known, so a test
// can tell whether a file holds either of them, or something in between.
// Gathered: each block is recorded as pieces the capture does not copy,
// kept in allocations of their own, as a commit takes the cache's blocks.

#include "engine/storage/buffered_file.h"
#include "engine/storage/journal_entries.h"
#include "engine/storage/redo_journal.h"
#include "engine/storage/test_lock_folder.h"
#include "engine/storage/write_capture.h"

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace velqor::testing_files {

using testing::FileBytes;
using testing::PutFileBytes;

class TTwoFileCommit {
  public:
    static constexpr size_t Header = 32;
    static constexpr size_t Block = 64;

    // blocks: per file, at least 2. seed varies the content and the choice of
    // changed blocks.
    TTwoFileCommit(const std::string& folder, uint32_t seed = 1, int blocks = 4, bool gathered = false)
        : DataName(folder + "/data.dat"), IndexName(folder + "/data.idx"), FRandom(seed),
          FGathered(gathered) {
        OldData = Random(Header + blocks * Block);
        OldIndex = Random(Header + blocks * Block);
        NewData = OldData;
        NewIndex = OldIndex;
        for (int block = 0; block < blocks; ++block)
            if (block == 0 || FRandom() % 2 == 0) Change(DataName, NewData, Header + block * Block, Block);
        Change(DataName, NewData, Header + blocks * Block, Block); // the append
        Change(DataName, NewData, 0, Header);
        Change(IndexName, NewIndex, Header + (FRandom() % (blocks - 1)) * Block, Block);
        Cut(IndexName, NewIndex, Header + (blocks - 1) * Block);
        Change(IndexName, NewIndex, 0, Header);
    }

    // Puts the old content on disk.
    void WriteOld() const {
        PutFileBytes(DataName, OldData);
        PutFileBytes(IndexName, OldIndex);
    }
    bool HoldsOld() const { return FileBytes(DataName) == OldData && FileBytes(IndexName) == OldIndex; }
    bool HoldsNew() const { return FileBytes(DataName) == NewData && FileBytes(IndexName) == NewIndex; }
    const TJournalEntries& Entries() const { return FCapture.Entries(); }

    const std::string DataName;
    const std::string IndexName;
    std::vector<uint8_t> OldData, OldIndex, NewData, NewIndex;

  private:
    std::vector<uint8_t> Random(size_t count) {
        std::vector<uint8_t> bytes(count);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(FRandom());
        return bytes;
    }
    void Change(const std::string& name, std::vector<uint8_t>& image, size_t offset, size_t count) {
        const std::vector<uint8_t> bytes = Random(count);
        if (image.size() < offset + count) image.resize(offset + count);
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
        if (!FGathered) {
            FCapture.Record(name, static_cast<int64_t>(offset), bytes.data(), static_cast<int32_t>(count));
            return;
        }
        // An empty piece, an uneven cut and the rest, each in its own memory.
        const size_t cut = 1 + count / 3;
        std::vector<TFilePiece> pieces;
        for (const auto& [from, to] : {std::pair{size_t{0}, size_t{0}}, {0, cut}, {cut, count}}) {
            const std::vector<uint8_t>& kept = FKept.emplace_back(bytes.begin() + from, bytes.begin() + to);
            pieces.push_back({kept.data(), kept.size()});
        }
        FCapture.RecordPieces(name, static_cast<int64_t>(offset), pieces.data(), pieces.size());
    }
    void Cut(const std::string& name, std::vector<uint8_t>& image, size_t size) {
        image.resize(size);
        FCapture.Record(name, static_cast<int64_t>(size), nullptr, 0);
    }

    std::mt19937 FRandom;
    bool FGathered;
    std::deque<std::vector<uint8_t>> FKept; // the gathered pieces' bytes
    TWriteCapture FCapture;
};

// Flushes file's waiting blocks as a commit does: captured, through a journal
// in folder, then confirmed.
inline void FlushThroughJournal(TBufferedFile& file, const std::string& folder) {
    TWriteCapture capture;
    capture.Attach(file);
    file.SetHoldWritten(true);
    file.FlushBuffers();
    capture.Detach();
    file.SetHoldWritten(false);
    TRedoJournal(folder).Commit(capture, false);
    file.ConfirmWritten();
}

} // namespace velqor::testing_files
