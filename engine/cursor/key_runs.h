#pragma once
// Keys with their record slots handed back once, all in key order (equal
// keys in the order they came), however many there are: a batch that fills
// is sorted and written as a run to a temporary file, and the runs are
// merged at the end. A build can so load an empty tree bottom-up whatever
// its size, with memory for one batch and a read window per run.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/key_batch.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/file_registry.h"

namespace velqor {

class TDataCursor;

class TKeyRuns {
  public:
    // Keys of the cursor's current index, compared as it compares them.
    // Runs go to a temporary file of the cursor's database, made on the
    // first spill and removed with this object.
    // BatchBytes bounds the keys sorted in memory at once (at least 1024).
    explicit TKeyRuns(TDataCursor& Cursor, size_t BatchBytes = TKeyBatch::kBatchBytes);
    ~TKeyRuns();
    TKeyRuns(const TKeyRuns&) = delete;
    TKeyRuns& operator=(const TKeyRuns&) = delete;

    void Add(const uint8_t* Key, int32_t Slot) {
        FBatch.Add(Key, Slot);
        if (FTextKeys && !WordZeroPadded(Key)) FBatch.AddedKeyNotBytewise();
        if (FBatch.Full()) Spill();
    }

    // Whether every key added is still in memory, none spilled.
    bool InOneBatch() const { return FRuns.empty(); }

    // Each(key, slot) in key order, until it returns false; nothing is
    // left afterwards. Likely: see TKeyBatch::Drain, while InOneBatch.
    template <class TEach> void Drain(TEach Each, const std::vector<uint32_t>* Likely = nullptr) {
        if (FRuns.empty()) {
            FBatch.Drain([this](const uint8_t* A, const uint8_t* B) { return Compare(A, B); }, Each, Likely);
            return;
        }
        Spill();
        StartMerge();
        while (!FHeap.empty()) {
            std::pop_heap(FHeap.begin(), FHeap.end(), After());
            const uint32_t run = FHeap.back();
            const uint8_t* entry = Head(run);
            int32_t slot = 0;
            std::memcpy(&slot, entry + FKeySize, sizeof(slot));
            if (!Each(entry, slot)) break;
            if (Advance(run))
                std::push_heap(FHeap.begin(), FHeap.end(), After());
            else
                FHeap.pop_back();
        }
        FHeap.clear();
        FRuns.clear();
    }

  private:
    struct TRun {
        int64_t Next = 0; // file offset of the first entry not yet read
        int64_t End = 0;
        std::vector<uint8_t> Window;
        size_t At = 0; // the head entry within the window
    };
    // Under the "ANSI Standard" locale a text index key orders as its bytes
    // do when nothing but zeros follows the end of its word: the word
    // compares up to its first zero byte.
    static bool WordZeroPadded(const uint8_t* Key);
    size_t EntrySize() const { return FKeySize + sizeof(int32_t); }
    int Compare(const uint8_t* A, const uint8_t* B) const;
    // The heap's order: a run whose head comes later sinks; equal keys by
    // run, the earlier run first. A named type, not a deduced one, so that
    // Drain above may use it.
    struct TAfter {
        const TKeyRuns* Runs;
        bool operator()(uint32_t A, uint32_t B) const {
            const int order = Runs->Compare(Runs->Head(A), Runs->Head(B));
            return order > 0 || (order == 0 && A > B);
        }
    };
    TAfter After() const { return TAfter{this}; }
    // The batch sorted and written after the runs before it.
    void Spill();
    void StartMerge();
    const uint8_t* Head(uint32_t Run) const { return &FRuns[Run].Window[FRuns[Run].At]; }
    // False when the run has no entry left.
    bool Advance(uint32_t Run);
    // The next window of entries of a run; false when none is left.
    bool Fill(TRun& Run);

    TDataCursor& FCursor;
    size_t FKeySize;
    bool FTextKeys;
    TKeyBatch FBatch;
    std::optional<TTempFileName> FName;
    std::optional<TEngineFile> FFile;
    int64_t FWritten = 0;
    std::vector<uint8_t> FOut;
    std::vector<TRun> FRuns;
    std::vector<uint32_t> FHeap;
};

} // namespace velqor
