#include "engine/storage/buffered_file.h"

#include "engine/support/prefetch.h"

#include "engine/storage/write_capture.h"
#include "engine/support/engine_error.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace velqor {

TBufferedFile::TBufferedFile(TBufferedFileOwner* owner, TFileRegistry& registry)
    : TEngineFile(registry), FDataTable(owner) {}

TBufferedFile::~TBufferedFile() {
    try {
        TBufferedFile::CloseFile();
    } catch (...) {
        // A destructor cannot report; the handle is gone either way.
    }
}

void TBufferedFile::OpenFile() {
    if (!IsOpen()) TEngineFile::OpenFile();
}

void TBufferedFile::CloseFile() {
    if (IsOpen()) FreeBuffers();
    TEngineFile::CloseFile();
}

void TBufferedFile::CreateFile() {
    TEngineFile::CreateFile();
}

// Lookup and the recency list.

int32_t TBufferedFile::FirstCachedBetween(int64_t first, int64_t end) const {
    end = std::min<int64_t>(end, static_cast<int64_t>(FBuffers.size() * kSlotsPerPage));
    for (int64_t n = std::max<int64_t>(first, 1); n < end;) {
        const TSlotPage* page = FBuffers[static_cast<size_t>(n) / kSlotsPerPage].get();
        if (page == nullptr) {
            n = (n / static_cast<int64_t>(kSlotsPerPage) + 1) * static_cast<int64_t>(kSlotsPerPage);
            continue;
        }
        if (page->Slots[static_cast<size_t>(n) % kSlotsPerPage] != nullptr) return static_cast<int32_t>(n);
        ++n;
    }
    return 0;
}

bool TBufferedFile::CachedBelow(int32_t number) {
    const int32_t lowest = FirstCachedBetween(FLowestCached, number);
    if (lowest != 0) {
        FLowestCached = lowest;
        return true;
    }
    FLowestCached = std::max(FLowestCached, number);
    return false;
}

void TBufferedFile::AddToClock(TBuffer* buffer) {
    buffer->SetClockSlot(static_cast<int32_t>(FClock.size()));
    buffer->SetReferenced(true);
    FClock.push_back(buffer);
}

void TBufferedFile::RemoveFromClock(TBuffer* buffer) {
    const int32_t slot = buffer->ClockSlot();
    if (slot < 0) {
        std::erase(FSetAside, buffer);
        return;
    }
    // The last buffer takes the slot; the hand looks at it next if it was
    // looking there.
    TBuffer* last = FClock.back();
    FClock[static_cast<size_t>(slot)] = last;
    last->SetClockSlot(slot);
    FClock.pop_back();
    buffer->SetClockSlot(-1);
}

void TBufferedFile::SetAside(TBuffer* buffer) {
    RemoveFromClock(buffer);
    FSetAside.push_back(buffer);
}

void TBufferedFile::ReturnSetAside() {
    for (TBuffer* b : FSetAside) {
        b->SetClockSlot(static_cast<int32_t>(FClock.size()));
        FClock.push_back(b);
    }
    FSetAside.clear();
}

TBuffer* TBufferedFile::FindReusableBuffer() {
    // Two turns of the hand: the first may only clear marks. A buffer in
    // the write list is changed by definition; checking its flag as well
    // keeps a queued buffer from ever being reused.
    size_t passes = 2 * FClock.size();
    while (!FClock.empty() && passes > 0) {
        if (FHand >= FClock.size()) FHand = 0;
        TBuffer* b = FClock[FHand];
        if (b->IsDirty() || b->WriteFlag()) {
            SetAside(b); // the hand now looks at the buffer moved into its slot
            continue;
        }
        ++FHand;
        --passes;
        if (b->UseCount() > 0) continue;
        if (b->Referenced()) {
            b->SetReferenced(false);
            continue;
        }
        return b;
    }
    return nullptr;
}

// Acquiring buffers.

std::unique_ptr<TBuffer> TBufferedFile::AcquireBuffer(uint8_t definitionPos, int32_t number, bool toBeRead) {
    if (FBufferCount >= FCapacity) return ReuseBuffer(definitionPos, number, toBeRead);
    // Past its run budget a read ahead in a large file reuses what it can,
    // keeping room for the blocks it is placing and those waiting to be
    // written; it never writes early, and grows the cache only when nothing
    // is free.
    if (FPlacingRun && FBufferCount >= FRunCapacity && !Exclusive() &&
        IOBlocksUsed() > kWholeFileRuns * int64_t{FRunCapacity} &&
        static_cast<int64_t>(FWriteBuffers.size()) + kMostReadAheadBytes / IOBlockSize() < FBufferCount)
        if (TBuffer* victim = FindReusableBuffer(); victim != nullptr)
            return Recycle(victim, definitionPos, number, toBeRead);
    return NewBuffer(definitionPos, number, toBeRead);
}

std::unique_ptr<TBuffer> TBufferedFile::NewBuffer(uint8_t definitionPos, int32_t number, bool toBeRead) {
    FMakingBuffer = true;
    std::unique_ptr<TBuffer> buffer;
    try {
        buffer = CreateBuffer();
    } catch (...) {
        FMakingBuffer = false;
        throw;
    }
    FMakingBuffer = false;
    if (toBeRead)
        buffer->InitializeForRead(definitionPos);
    else
        buffer->Initialize(definitionPos);
    buffer->SetNumber(number);
    AddToClock(buffer.get());
    return buffer;
}

std::unique_ptr<TBuffer> TBufferedFile::ReuseBuffer(uint8_t definitionPos, int32_t number, bool toBeRead) {
    TBuffer* victim = nullptr;
    if (Exclusive()) {
        if (!FBufferAll) {
            // Blocks waiting to be written must not crowd out the clean ones
            // reads go through: like a shared file, keep the read-ahead count
            // beyond the waiting blocks, here by writing them first.
            if (!FTransactionMode && !FHoldWritten &&
                static_cast<int32_t>(FWriteBuffers.size()) + FReadAheadBuffers >= FBufferCount)
                FlushBuffers();
            victim = FindReusableBuffer();
            // Writing waiting blocks early is what a transaction must not do.
            if (victim == nullptr && !FTransactionMode && FlushBuffers()) victim = FindReusableBuffer();
        }
    } else if (static_cast<int32_t>(FWriteBuffers.size()) + FReadAheadBuffers < FBufferCount) {
        victim = FindReusableBuffer();
    }
    if (victim == nullptr) {
        FCapacity += BufferExpand();
        return NewBuffer(definitionPos, number, toBeRead);
    }
    return Recycle(victim, definitionPos, number, toBeRead);
}

std::unique_ptr<TBuffer> TBufferedFile::Recycle(TBuffer* victim, uint8_t definitionPos, int32_t number,
                                                bool toBeRead) {
    std::unique_ptr<TBuffer> buffer = RemoveBuffer(victim);
    victim->SetReferenced(true);
    if (toBeRead)
        victim->InitializeForRead(definitionPos);
    else
        victim->Initialize(definitionPos);
    victim->SetNumber(number);
    return buffer;
}

TBuffer* TBufferedFile::InsertBuffer(std::unique_ptr<TBuffer> buffer) {
    const int32_t number = buffer->Number();
    if (number <= 0) RaiseBuffersCorrupt();
    const auto pageIndex = static_cast<size_t>(number) / kSlotsPerPage;
    if (pageIndex >= FBuffers.size()) FBuffers.resize(pageIndex + 1);
    if (FBuffers[pageIndex] == nullptr)
        FBuffers[pageIndex] = FSparePage != nullptr ? std::move(FSparePage) : std::make_unique<TSlotPage>();
    TSlotPage& page = *FBuffers[pageIndex];
    std::unique_ptr<TBuffer>& slot = page.Slots[static_cast<size_t>(number) % kSlotsPerPage];
    if (slot != nullptr) RaiseBuffersCorrupt();
    slot = std::move(buffer);
    ++page.Count;
    ++FBufferCount;
    FLowestCached = std::min(FLowestCached, number);
    return slot.get();
}

std::unique_ptr<TBuffer> TBufferedFile::RemoveBuffer(TBuffer* buffer) {
    if (FindBuffer(buffer->Number()) != buffer) RaiseBuffersCorrupt();
    const auto pageIndex = static_cast<size_t>(buffer->Number()) / kSlotsPerPage;
    std::unique_ptr<TBuffer> removed =
        std::move(FBuffers[pageIndex]->Slots[static_cast<size_t>(buffer->Number()) % kSlotsPerPage]);
    if (--FBuffers[pageIndex]->Count == 0) FSparePage = std::move(FBuffers[pageIndex]);
    --FBufferCount;
    return removed;
}

// Getting and releasing blocks.

void TBufferedFile::PrefetchEntry(int32_t number) const {
    if (number <= 0) return;
    const auto page = static_cast<size_t>(number) / kSlotsPerPage;
    if (page < FBuffers.size() && FBuffers[page] != nullptr)
        PrefetchForRead(&FBuffers[page]->Slots[static_cast<size_t>(number) % kSlotsPerPage]);
}

void TBufferedFile::PrefetchBufferObject(int32_t number) const {
    const TBuffer* buffer = FindBuffer(number);
    if (buffer == nullptr) return;
    PrefetchForRead(buffer);
    PrefetchForRead(reinterpret_cast<const char*>(buffer) + sizeof(TBuffer) - 1);
}

void TBufferedFile::PrefetchBytes(int32_t number) const {
    const TBuffer* buffer = FindBuffer(number);
    if (buffer == nullptr || buffer->Buffer() == nullptr) return;
    PrefetchForRead(buffer->Buffer());
    if (buffer->Size() > 64) PrefetchForRead(buffer->Buffer() + 64);
}

bool TBufferedFile::GetBuffer(TBufferedFileReader* dataCursor, uint8_t definitionPos, int32_t bufferNum,
                              bool readAhead, uint8_t direction, TBuffer*& bufferToGet) {
    bufferToGet = nullptr;
    if (bufferNum <= 0) RaiseBuffersCorrupt();
    const int32_t used = IOBlocksUsed();
    TBuffer* buffer = nullptr;
    if (bufferNum == used + 1) {
        // A new block at the end: zero-filled, never read.
        CheckFileLimits();
        // A block cached under the new number would be stale; one cached
        // further on is caught when the file reaches it.
        if (FindBuffer(bufferNum) != nullptr) RaiseBuffersCorrupt();
        buffer = InsertBuffer(AcquireBuffer(definitionPos, bufferNum, false));
        // The header will count the block: it must reach the file even when
        // the caller leaves its zeros as they are.
        buffer->SetIsDirty(true);
        buffer->IncUseCount();
        ++FCacheHits;
        IncIOBlocksUsed();
        bufferToGet = buffer;
        return true;
    }
    if ((buffer = FindBuffer(bufferNum)) != nullptr) {
        buffer->SetReferenced(true);
        ++FCacheHits;
    } else {
        if (FDataTable->CheckForTableChanges(dataCursor)) return false;
        int64_t count = 1;
        if (readAhead && (direction == DirectionForward || direction == DirectionBackward)) {
            count = std::min<int64_t>(GetReadAheadCount(dataCursor, direction),
                                      ReadAheadWindow(bufferNum, direction));
            if (direction == DirectionForward) {
                // Up to the next cached block when cached blocks lie on both
                // sides, else up to the end of the file. A cached block past
                // the reach of the read changes nothing.
                const int32_t next = FirstCachedBetween(bufferNum + 1, bufferNum + 1 + count);
                count = next != 0 && CachedBelow(bufferNum)
                            ? next - static_cast<int64_t>(bufferNum)
                            : std::min<int64_t>(count, static_cast<int64_t>(used) + 1 - bufferNum);
            } else {
                count = std::min<int64_t>(count, bufferNum); // never below block 1
            }
            count = std::clamp<int64_t>(count, 1, MaxBlocksPerRead());
        }
        if (count == 1 && readAhead && ReadAllOver())
            buffer = ReadBlocks(definitionPos, bufferNum, static_cast<int32_t>(WideReadCount(bufferNum)),
                                DirectionNone, true);
        else
            buffer = ReadBlocks(definitionPos, bufferNum, static_cast<int32_t>(count), direction);
    }
    if (buffer == nullptr || buffer->Number() != bufferNum) RaiseBuffersCorrupt();
    buffer->IncUseCount();
    bufferToGet = buffer;
    return true;
}

bool TBufferedFile::ReadAllOver() const {
    const int32_t used = IOBlocksUsed();
    return FCapacity >= used && FCacheMisses >= std::max(kMissesBeforeWideReads, used / 64);
}

int64_t TBufferedFile::WideReadCount(int32_t bufferNum) const {
    const int64_t most = std::max<int64_t>(1, kWideReadBytes / IOBlockSize());
    const int64_t end = std::min<int64_t>(bufferNum + most, static_cast<int64_t>(IOBlocksUsed()) + 1);
    const int32_t cached = FirstCachedBetween(bufferNum + 1, end);
    return std::max<int64_t>(1, (cached != 0 ? cached : end) - bufferNum);
}

int64_t TBufferedFile::ReadAheadWindow(int32_t bufferNum, uint8_t direction) {
    const int64_t first = std::max<int64_t>(1, kFirstReadAheadBytes / IOBlockSize());
    const bool continues =
        direction == FRunDirection &&
        (direction == DirectionForward
             ? bufferNum >= FRunNext && bufferNum - static_cast<int64_t>(FRunNext) <= FRunWindow
             : bufferNum <= FRunNext && FRunNext - static_cast<int64_t>(bufferNum) <= FRunWindow);
    const int64_t most = std::max<int64_t>(first, kMostReadAheadBytes / IOBlockSize());
    FRunWindow = continues ? std::min<int64_t>(FRunWindow * 2, most) : first;
    FRunDirection = direction;
    return FRunWindow;
}

TBuffer* TBufferedFile::ReadBlocks(uint8_t definitionPos, int32_t bufferNum, int32_t count, uint8_t direction,
                                   bool onlyFirstNeeded) {
    ++FCacheMisses;
    const int32_t blockSize = IOBlockSize();
    // Just the blocks asked for: one on a jump, the read-ahead window on a
    // run. Reading more on a jump would place blocks that are seldom used.
    const int32_t first = direction == DirectionBackward ? bufferNum - count + 1 : bufferNum;
    const int32_t last = first + count - 1;
    const int32_t readSize = blockSize * (last - first + 1);
    FReadSize = readSize;
    FReadFilePos = BlockPosition(first);
    // Whatever happens, no read is in progress afterwards, and the blocks a
    // flush wrote during it carry no skip mark beyond it.
    struct TReadEnd {
        TBufferedFile& file;
        ~TReadEnd() {
            file.FReadSize = 0;
            file.FReadFilePos = 0;
            // A first read-ahead window's worth is kept for the next miss;
            // a longer read gives its memory back.
            if (file.FReadBufferSize > kKeptReadBytes) {
                file.FReadBuffer.reset();
                file.FReadBufferSize = 0;
            }
            for (TBuffer* b : file.FFlaggedDuringRead)
                b->SetReadFlag(false);
            file.FFlaggedDuringRead.clear();
        }
    } readEnd{*this};

    // Not cleared first: only the whole blocks the read filled are used.
    if (FReadBufferSize < readSize) {
        FReadBuffer.reset();
        FReadBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(readSize));
        FReadBufferSize = readSize;
    }
    const int32_t got = ReadAt(FReadFilePos, FReadBuffer.get(), readSize, true);
    ++FReads;
    FTotalReads += got;
    // The blocks asked for must all be there, unless blocks appended in this
    // process are not on disk yet, or a damaged header counts blocks the
    // file does not hold, which a read ahead of a verify or repair must not
    // fail on.
    const bool tolerateShort =
        ((Exclusive() || FTransactionMode) && FDataTable->WrittenTo()) || FDataTable->Repairing();
    // A wide read needs only the block asked for: the header may count
    // blocks further on that another process has not written yet.
    if (!tolerateShort && got < (onlyFirstNeeded ? blockSize : readSize)) RaiseFileError(VELQOR_READERR);

    // Only whole blocks count. They are placed farthest from bufferNum first,
    // so that bufferNum is acquired last and is the most recently used.
    const int32_t lastWhole = first + got / blockSize - 1;
    if (direction == DirectionForward || direction == DirectionBackward)
        FRunNext = direction == DirectionForward ? lastWhole + 1 : first - 1;
    TBuffer* result = nullptr;
    // A read ahead of one block (records in index order, say) is a jump.
    FPlacingRun = (direction == DirectionForward || direction == DirectionBackward) && count > 1;
    struct TRunEnd {
        bool& placing;
        ~TRunEnd() { placing = false; }
    } runEnd{FPlacingRun};
    auto place = [&](int32_t number) {
        const uint8_t* bytes = FReadBuffer.get() + static_cast<size_t>(number - first) * blockSize;
        if (TBuffer* cached = FindBuffer(number); cached != nullptr) {
            if (cached->UseCount() == 0 && !cached->IsDirty()) cached->Read(bytes);
            return;
        }
        TBuffer* fresh = InsertBuffer(AcquireBuffer(definitionPos, number, true));
        try {
            fresh->Read(bytes);
        } catch (...) {
            // A block that could not be taken in must not be found later as
            // if it had been.
            DiscardBuffer(fresh);
            throw;
        }
        result = fresh;
    };
    if (direction == DirectionBackward) {
        for (int32_t n = first; n <= std::min(bufferNum, lastWhole); ++n)
            place(n);
    } else {
        for (int32_t n = lastWhole; n >= bufferNum; --n)
            place(n);
    }
    return result;
}

void TBufferedFile::PutBuffer(TBuffer* bufferToRelease) {
    if (bufferToRelease == nullptr) return;
    bufferToRelease->DecUseCount();
    if (bufferToRelease->IsDirty() && !bufferToRelease->WriteFlag()) {
        bufferToRelease->SetWriteFlag(true);
        FWriteBuffers.push_back(bufferToRelease);
    }
}

// Writing.

bool TBufferedFile::FlushBuffers() {
    if (FTransactionMode) return false;
    if (Exclusive()) {
        // In block order; buffers still in use wait for the next flush. Every
        // flagged block is in the write list or among those an earlier flush
        // left in use, so only these are looked at, not the whole cache.
        std::vector<TBuffer*> flagged = std::move(FWriteBuffers);
        flagged.insert(flagged.end(), FWaitingInUse.begin(), FWaitingInUse.end());
        FWriteBuffers.clear();
        FWaitingInUse.clear();
        for (TBuffer* b : flagged) {
            if (!b->WriteFlag()) continue;
            (b->UseCount() == 0 ? FWriteBuffers : FWaitingInUse).push_back(b);
        }
        // Blocks written once each, as a new file's are, come in order.
        const auto byNumber = [](const TBuffer* a, const TBuffer* b) { return a->Number() < b->Number(); };
        for (std::vector<TBuffer*>* list : {&FWriteBuffers, &FWaitingInUse}) {
            if (!std::is_sorted(list->begin(), list->end(), byNumber))
                std::sort(list->begin(), list->end(), byNumber);
            // A block flagged again after a failed write may be listed twice.
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
    }
    if (FWriteBuffers.empty()) return false;

    const int32_t blockSize = IOBlockSize();
    // A commit's capture takes the blocks' bytes where they lie (they stay
    // changed and unused until it is done); a write to the file gathers them
    // into one run first.
    TWriteCapture* capture = InMemory() ? nullptr : WriteCapture();
    // The run's image, uncleared: every block writes the whole of its part.
    std::unique_ptr<uint8_t[]> runImage;
    size_t runImageSize = 0;
    auto sizeRunImage = [&](size_t bytes) {
        if (runImageSize >= bytes) return;
        runImage = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        runImageSize = bytes;
    };
    std::vector<TFilePiece> pieces;
    size_t written = 0; // entries of the write list already on disk
    try {
        while (written < FWriteBuffers.size()) {
            size_t end = written + 1;
            while (end < FWriteBuffers.size() &&
                   FWriteBuffers[end]->Number() == FWriteBuffers[end - 1]->Number() + 1)
                ++end;
            for (size_t k = written; k < end; ++k)
                if (FWriteBuffers[k]->UseCount() > 0) RaiseBuffersCorrupt();
            const int32_t firstNumber = FWriteBuffers[written]->Number();
            const size_t runBytes = (end - written) * static_cast<size_t>(blockSize);
            try {
                if (capture != nullptr) {
                    pieces.clear();
                    for (size_t k = written; k < end; ++k)
                        FWriteBuffers[k]->WriteImage(*capture, pieces);
                    TEngineFileLock lock(*this);
                    capture->RecordPieces(FileName(), BlockPosition(firstNumber), pieces.data(),
                                          pieces.size());
                } else {
                    sizeRunImage(runBytes);
                    for (size_t k = written; k < end; ++k)
                        FWriteBuffers[k]->Write(runImage.get() + (k - written) * blockSize);
                    TEngineFileLock lock(*this);
                    Seek(BlockPosition(firstNumber), 0);
                    Write(runImage.get(), static_cast<int32_t>(runBytes));
                }
            } catch (...) {
                // The run did not reach the file: its blocks stay changed and
                // waiting, for the next flush to write.
                for (size_t k = written; k < end; ++k) {
                    FWriteBuffers[k]->SetIsDirty(true);
                    FWriteBuffers[k]->SetWriteFlag(true);
                }
                throw;
            }
            if (FHoldWritten)
                for (size_t k = written; k < end; ++k) {
                    FWriteBuffers[k]->SetIsDirty(true);
                    FWriteBuffers[k]->SetWriteFlag(true);
                }
            FDataTable->MarkWrittenTo();
            ++FWrites;
            if (FReadSize > 0) {
                // A read in progress holds the old bytes of these blocks: the
                // cached block skips its refresh from them, and the read gets
                // the new bytes in case the block leaves the cache and comes
                // back from that read.
                if (capture != nullptr) {
                    sizeRunImage(runBytes);
                    size_t at = 0;
                    for (const TFilePiece& piece : pieces) {
                        std::copy_n(piece.Data, piece.Length, runImage.get() + at);
                        at += piece.Length;
                    }
                }
                for (size_t k = written; k < end; ++k) {
                    const int64_t at = BlockPosition(FWriteBuffers[k]->Number());
                    if (at >= FReadFilePos && at < FReadFilePos + FReadSize) {
                        FWriteBuffers[k]->SetReadFlag(true);
                        FFlaggedDuringRead.push_back(FWriteBuffers[k]);
                        std::copy_n(runImage.get() + (k - written) * blockSize, blockSize,
                                    FReadBuffer.get() + (at - FReadFilePos));
                    }
                }
            }
            written = end;
        }
    } catch (...) {
        FWriteBuffers.erase(FWriteBuffers.begin(), FWriteBuffers.begin() + static_cast<ptrdiff_t>(written));
        ReturnSetAside();
        throw;
    }
    if (!FHoldWritten) FWriteBuffers.clear();
    ReturnSetAside();
    return true;
}

void TBufferedFile::ConfirmWritten() {
    for (TBuffer* buffer : FWriteBuffers) {
        buffer->SetIsDirty(false);
        buffer->SetWriteFlag(false);
    }
    FWriteBuffers.clear();
    ReturnSetAside();
}

int32_t TBufferedFile::BlocksInFile() {
    const int64_t blockSize = IOBlockSize();
    const int64_t body = GetSize() - HeaderSize();
    if (blockSize <= 0 || body <= 0) return 0;
    // One less than the largest count: the next block's number must fit.
    return static_cast<int32_t>(std::min<int64_t>(body / blockSize, std::numeric_limits<int32_t>::max() - 1));
}

void TBufferedFile::FreeBuffers() {
    FRunDirection = DirectionNone;
    FWriteBuffers.clear();
    FWaitingInUse.clear();
    FFlaggedDuringRead.clear();
    FClock.clear();
    FSetAside.clear();
    FHand = 0;
    FBuffers.clear();
    FSparePage.reset();
    FPools->Bytes.Release();
    FPools->Wide.Release();
    FPools->Objects.Release();
    FBufferCount = 0;
    FLowestCached = std::numeric_limits<int32_t>::max();
}

int64_t TBufferedFile::TKeptCache::Bytes() const {
    int64_t bytes = FPools->Bytes.ChunkBytes() + FPools->Wide.ChunkBytes() + FPools->Objects.ChunkBytes() +
                    static_cast<int64_t>(FClock.capacity() * sizeof(TBuffer*));
    for (const std::unique_ptr<TSlotPage>& page : FPages)
        if (page != nullptr) bytes += static_cast<int64_t>(sizeof(TSlotPage));
    return bytes + FHeapBytes;
}

std::unique_ptr<TBufferedFile::TKeptCache> TBufferedFile::TakeCache() {
    if (FBufferCount == 0 || FTransactionMode || FHoldWritten || !FWriteBuffers.empty() ||
        !FWaitingInUse.empty() || !FSetAside.empty() || !FFlaggedDuringRead.empty() || FReadSize > 0 ||
        static_cast<int32_t>(FClock.size()) != FBufferCount)
        return nullptr;
    // One walk over the blocks, which may be many thousands: each is
    // checked and its heap bytes counted while it is at hand.
    int64_t heapBytes = 0;
    for (const TBuffer* buffer : FClock) {
        if (buffer->IsDirty() || buffer->WriteFlag() || buffer->ReadFlag() || buffer->UseCount() > 0)
            return nullptr;
        heapBytes += buffer->HeapBytes();
    }
    auto kept = std::make_unique<TKeptCache>();
    kept->FHeapBytes = heapBytes;
    kept->FPools = std::exchange(FPools, std::make_unique<TPools>());
    kept->FPages = std::move(FBuffers);
    kept->FClock = std::move(FClock);
    kept->FCount = FBufferCount;
    kept->FLowest = FLowestCached;
    FClock = {};
    FHand = 0;
    FBuffers.clear();
    FBufferCount = 0;
    FLowestCached = std::numeric_limits<int32_t>::max();
    FRunDirection = DirectionNone;
    return kept;
}

void TBufferedFile::AdoptCache(std::unique_ptr<TKeptCache> kept) {
    if (kept == nullptr || kept->FCount == 0) return;
    if (FBufferCount != 0 || FPools->Bytes.Outstanding() != 0 || FPools->Objects.Outstanding() != 0 ||
        FPools->Wide.Outstanding() != 0)
        RaiseBuffersCorrupt();
    FPools = std::move(kept->FPools);
    FBuffers = std::move(kept->FPages);
    FClock = std::move(kept->FClock);
    FHand = 0;
    for (TBuffer* buffer : FClock)
        buffer->MoveToFile(this);
    FBufferCount = kept->FCount;
    FLowestCached = kept->FLowest;
    AdjustBuffers();
}

bool TBufferedFile::ReleaseOneBuffer() {
    TBuffer* victim = FindReusableBuffer();
    if (victim == nullptr && Exclusive() && !FTransactionMode && FlushBuffers())
        victim = FindReusableBuffer();
    if (victim == nullptr) return false;
    DiscardBuffer(victim);
    return true;
}

void TBufferedFile::DiscardBuffer(TBuffer* buffer) {
    if (FindBuffer(buffer->Number()) != buffer) RaiseBuffersCorrupt();
    RemoveFromClock(buffer);
    // A read in progress may have marked this buffer (a flush inside the
    // read wrote it, and the buffer was then reused); it must not reach the
    // freed object when the read ends.
    std::erase(FFlaggedDuringRead, buffer);
    RemoveBuffer(buffer);
}

void TBufferedFile::AdjustBuffers() {
    const int32_t target = GetMaxBufferCount();
    while (FBufferCount > target)
        if (!ReleaseOneBuffer()) break;
    FCapacity = std::max(FBufferCount, target);
}

void TBufferedFile::InitializeBuffers() {
    FCacheHits = 0;
    FCacheMisses = 0;
    FReads = 0;
    FWrites = 0;
    FCapacity = GetMaxBufferCount();
    FRunCapacity = static_cast<int32_t>(std::min<int64_t>(
        FCapacity, kRunCacheBytes / (std::max(IOBlockSize(), 1) + int64_t{sizeof(TBuffer)})));
    // The clock grows with the blocks cached, not to the budget: a program's
    // budget of 128 MB would give each small table a clock of megabytes.
    FReadAheadBuffers = GetReadAheadBufferCount();
}

void TBufferedFile::ClearHeader() {
    {
        TEngineFileLock lock(*this);
        // A file that holds its header alone (a result emptied again before
        // every run) is left as it is: the cut would change nothing but
        // still cost the file system its work.
        if (GetSize() != HeaderSize()) {
            Seek(HeaderSize(), 0);
            Write(nullptr, 0);
        }
    }
    if (FDataTable->ForceBufferFlush()) Flush();
    FDataTable->MarkWrittenTo();
}

} // namespace velqor
