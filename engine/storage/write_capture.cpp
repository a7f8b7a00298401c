/*
 * Queues the writes of attached files as journal entries in the order they came. An entry names
 * its file by index and holds its bytes either as a range of one shared byte store or as a run of
 * pieces that stay in the caller's memory. Record and RecordPieces build the entry, and AddEntry
 * appends it and moves the file's captured end, from which CapturedSize answers.
 */
#include "engine/storage/write_capture.h"

#include "engine/storage/engine_file.h"

#include <algorithm>

namespace velqor {

TWriteCapture::~TWriteCapture() {
    Detach();
}

void TWriteCapture::Attach(TEngineFile& file) {
    if (file.InMemory()) return;
    file.SetWriteCapture(this);
    FAttached.push_back(&file);
}

void TWriteCapture::Detach() {
    // A file may have been given another capture since Attach; that one is left in place.
    for (TEngineFile* file : FAttached)
        if (file->WriteCapture() == this) file->SetWriteCapture(nullptr);
    FAttached.clear();
}

uint32_t TWriteCapture::FileIndex(const std::string& fileName) {
    // A commit touches a handful of files.
    const auto found = std::find(FEntries.Files.begin(), FEntries.Files.end(), fileName);
    if (found != FEntries.Files.end()) return static_cast<uint32_t>(found - FEntries.Files.begin());
    FEntries.Files.push_back(fileName);
    // FEnds grows together with Files, since AddEntry and CapturedSize use one index for both.
    FEnds.emplace_back();
    return static_cast<uint32_t>(FEntries.Files.size() - 1);
}

void TWriteCapture::AddEntry(TJournalEntry& entry, int64_t position) {
    TCapturedEnd& end = FEnds[entry.File];
    // A cut sets the end even to a lower value, and later writes can raise it again: a cut at 120
    // followed by 20 bytes at 110 gives 130.
    if (entry.Step == TJournalStep::Cut)
        end = {position, true};
    else
        end.End = std::max(end.End, position + static_cast<int64_t>(entry.Length));
    FEntries.Entries.push_back(entry);
}

void TWriteCapture::Record(const std::string& fileName, int64_t position, const void* buffer,
                           int32_t numBytes) {
    TJournalEntry entry;
    entry.File = FileIndex(fileName);
    entry.Offset = position;
    if (numBytes <= 0) {
        entry.Step = TJournalStep::Cut;
    } else {
        // An offset into Bytes, taken before the insert; it stays right when the vector
        // reallocates, which a pointer would not.
        entry.DataStart = FEntries.Bytes.size();
        entry.Length = static_cast<uint32_t>(numBytes);
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        FEntries.Bytes.insert(FEntries.Bytes.end(), bytes, bytes + numBytes);
    }
    AddEntry(entry, position);
}

void TWriteCapture::RecordPieces(const std::string& fileName, int64_t position, const TFilePiece* pieces,
                                 size_t count) {
    TJournalEntry entry;
    // Even a write of nothing registers the name here. Its end stays 0 and uncut, so CapturedSize
    // still gives the real size.
    entry.File = FileIndex(fileName);
    entry.Offset = position;
    entry.FirstPiece = static_cast<uint32_t>(FEntries.Pieces.size());
    for (size_t i = 0; i < count; ++i) {
        if (pieces[i].Length == 0) continue;
        FEntries.Pieces.push_back(pieces[i]);
        entry.Length += static_cast<uint32_t>(pieces[i].Length);
    }
    entry.PieceCount = static_cast<uint32_t>(FEntries.Pieces.size()) - entry.FirstPiece;
    // No bytes: a write of nothing, which a replay would take for a cut.
    if (entry.Length == 0) return;
    AddEntry(entry, position);
}

uint8_t* TWriteCapture::Scratch(size_t count) {
    // Chunks double from a few blocks' room to their largest, so that a
    // small commit takes little memory and a large one few chunks.
    constexpr size_t kFirstChunkSize = 1 << 13;
    constexpr size_t kChunkSize = 1 << 16;
    // A request that does not fit leaves the rest of the last chunk unused: with 8000 of 8192
    // bytes taken, 500 more start a chunk of 16384.
    if (FScratch.empty() || FScratchSize - FScratchUsed < count) {
        const size_t next = FScratch.empty() ? kFirstChunkSize : std::min(FScratchSize * 2, kChunkSize);
        // A count above the usual chunk size gets a chunk of its own size.
        FScratchSize = std::max(count, next);
        FScratch.push_back(std::make_unique<uint8_t[]>(FScratchSize));
        FScratchUsed = 0;
    }
    uint8_t* bytes = FScratch.back().get() + FScratchUsed;
    FScratchUsed += count;
    return bytes;
}

int64_t TWriteCapture::CapturedSize(const std::string& fileName, int64_t realSize) const {
    const auto found = std::find(FEntries.Files.begin(), FEntries.Files.end(), fileName);
    if (found == FEntries.Files.end()) return realSize;
    const TCapturedEnd& end = FEnds[static_cast<size_t>(found - FEntries.Files.begin())];
    // Without a cut the file may reach further than the writes: 200 real bytes written up to 150
    // stay 200. After a cut the real size no longer counts.
    return end.Cut ? end.End : std::max(realSize, end.End);
}

} // namespace velqor
