/*
 * Sorts keys in batches, writes each full batch to the end of one shared file and merges the
 * sorted runs back. An entry is the key followed by its slot, of the same size throughout, so runs
 * can be cut into windows without separators. In the merge a heap of run numbers picks the run
 * with the earliest head, and Advance moves that run on, refilling its window when it is used up.
 */
#include "engine/cursor/key_runs.h"

#include "engine/cursor/cursor_parts.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/text_index_key.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// Bytes written at once while a run goes out, and read at once per run
// while the runs merge.
constexpr size_t RunWriteBytes = size_t(1) << 20;
// Held once per run during the merge: 40 runs take about 10 MB.
constexpr size_t RunWindowBytes = size_t(256) << 10;

} // namespace

// FBatch is built from FKeySize and FTextKeys, so it must stay declared after them. Text keys
// start out as bytewise; Add withdraws that at a key WordZeroPadded refuses.
TKeyRuns::TKeyRuns(TDataCursor& Cursor, size_t BatchBytes)
    : FCursor(Cursor), FKeySize(Cursor.KeySize()),
      FTextKeys(Cursor.IndexPos() == TextIndexPos && Cursor.LocaleID() == 0 &&
                FKeySize >= size_t{TextIDOffset}),
      FBatch(FKeySize, BatchBytes, Cursor.Tree().Key().KeyBytewise() || FTextKeys) {}

// A word that fills its whole length passes too, as nothing follows it.
bool TKeyRuns::WordZeroPadded(const uint8_t* Key) {
    const uint8_t* word = Key + TextWordOffset;
    const uint8_t* end = word + TextWordLength;
    const uint8_t* zero = std::find(word, end, uint8_t{0});
    return std::all_of(zero, end, [](uint8_t Byte) { return Byte == 0; });
}

int TKeyRuns::Compare(const uint8_t* A, const uint8_t* B) const {
    return FCursor.CompareKeys(A, B, static_cast<int32_t>(FKeySize));
}

TKeyRuns::~TKeyRuns() {
    // A temporary file goes when it closes.
    if (FFile) FFile->CloseFile();
}

void TKeyRuns::Spill() {
    if (!FFile) {
        TDataDirectory& directory = FCursor.DataDirectory();
        TFileRegistry& registry = directory.DataEngine().FileRegistry();
        FName.emplace(registry, directory.Directory(), ".tmp", directory.InMemory(), false);
        if (FName->Name().empty()) directory.DataEngine().RaiseError(VELQOR_OSENOENT);
        FFile.emplace(registry);
        FFile->SetInMemory(directory.InMemory());
        FFile->SetFileName(FName->Name());
        FFile->SetExclusive(true);
        FFile->SetTemporary(true);
        FFile->CreateFile();
    }
    TRun run;
    run.Next = FWritten;
    FOut.clear();
    const auto writeOut = [&] {
        FFile->Seek(FWritten, 0);
        FFile->Write(FOut.data(), static_cast<int32_t>(FOut.size()));
        FWritten += static_cast<int64_t>(FOut.size());
        FOut.clear();
    };
    FBatch.Drain([this](const uint8_t* A, const uint8_t* B) { return Compare(A, B); },
                 [&](const uint8_t* Key, int32_t Slot) {
                     FOut.insert(FOut.end(), Key, Key + FKeySize);
                     const auto* slot = reinterpret_cast<const uint8_t*>(&Slot);
                     FOut.insert(FOut.end(), slot, slot + sizeof(Slot));
                     if (FOut.size() >= RunWriteBytes) writeOut();
                     return true;
                 });
    if (!FOut.empty()) writeOut();
    run.End = FWritten;
    // An empty batch adds no run, so Drain can spill once more even when the last Add has just
    // done so.
    if (run.End > run.Next) FRuns.push_back(std::move(run));
}

bool TKeyRuns::Fill(TRun& Run) {
    if (Run.Next >= Run.End) return false;
    const size_t entries = std::max<size_t>(1, RunWindowBytes / EntrySize());
    // Whole entries only: with 20-byte keys an entry is 24 bytes and a window 10922 entries,
    // 262128 bytes. The new window overwrites the old, so a pointer from Head doesn't outlast this
    // call.
    const size_t bytes = static_cast<size_t>(std::min<int64_t>(Run.End - Run.Next, entries * EntrySize()));
    Run.Window.resize(bytes);
    FFile->Seek(Run.Next, 0);
    FFile->Read(Run.Window.data(), static_cast<int32_t>(bytes), false);
    Run.Next += static_cast<int64_t>(bytes);
    Run.At = 0;
    return true;
}

void TKeyRuns::StartMerge() {
    FHeap.clear();
    for (uint32_t run = 0; run < FRuns.size(); ++run)
        if (Fill(FRuns[run])) FHeap.push_back(run);
    // The heap compares the runs' heads, so each window must be filled first.
    std::make_heap(FHeap.begin(), FHeap.end(), After());
}

// Call it only while the run is out of the heap order, between pop_heap and push_heap, since it
// changes the head the order depends on.
bool TKeyRuns::Advance(uint32_t Run) {
    TRun& run = FRuns[Run];
    run.At += EntrySize();
    if (run.At < run.Window.size()) return true;
    return Fill(run);
}

} // namespace velqor
