#pragma once
// The block cache under each of a table's files. Such a file is a fixed
// header followed by numbered blocks of one size; block n (from 1) lies at
// HeaderSize + (n - 1) * IOBlockSize. The cache keeps blocks in memory as
// buffers, finds them by number (a table indexed by block number), reads runs of neighbouring
// blocks ahead in the direction a cursor moves, keeps changed blocks until the
// table flushes, and then writes each run of neighbouring changed blocks with
// one write.
//
// A miss reads with one positioned read: the one block asked for when reads
// jump about, so that a record read at random places one block and not its
// neighbours too. Read-ahead, asked for while a cursor moves in one
// direction, starts at kFirstReadAheadBytes and doubles while the misses
// continue in that direction, up to what the reader asks for and at most
// kMostReadAheadBytes, so that a fresh cache reads what a statement reads
// rather than its allowance.
//
// Eviction runs a clock over the cached buffers: a hit only marks its buffer
// referenced, and the hand passes a referenced buffer once (clearing the
// mark) before it reuses it. A buffer in use is never reused; a changed one
// leaves the clock until it is written, so that the hand does not walk the
// changed blocks of a long transaction again and again. A file opened exclusively writes its waiting blocks
// to make one reusable; a shared file never writes early and keeps at least ReadAheadBuffers buffers beyond
// the waiting ones before it reuses. In transaction mode no changed block is written before the commit,
// exclusive or not: the cache grows instead, so that a rollback really undoes.
//
// The data, index and BLOB files derive from it and supply the block
// geometry, the budget and the header.

#include "engine/storage/buffer.h"
#include "engine/storage/buffer_pool.h"
#include "engine/storage/buffered_file_reader.h"
#include "engine/storage/engine_file.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace velqor {

// What a block cache asks of the table object that owns it.
class TBufferedFileOwner {
  public:
    virtual ~TBufferedFileOwner() = default;
    // A file of the table was written since the table was opened.
    virtual bool WrittenTo() const = 0;
    virtual void MarkWrittenTo() = 0;
    // The session flushes every write to disk at once.
    virtual bool ForceBufferFlush() const = 0;
    // The table is open to be verified or repaired: a header not yet mended
    // may count blocks the file does not hold.
    virtual bool Repairing() const { return false; }
    // Asked on a cache miss, before reading: true when another process
    // changed the table since the cursor's read lock was taken (never under
    // strict change detection, which checks when the lock is taken).
    virtual bool CheckForTableChanges(TBufferedFileReader* cursor) = 0;
    virtual std::string TableName() const = 0;
    virtual std::string ProperDataDirectoryName() const = 0;
};

class TBufferedFile : public TEngineFile {
  public:
    enum : uint8_t { DirectionNone = 0, DirectionForward = 1, DirectionBackward = 2 };

    TBufferedFile(TBufferedFileOwner* owner, TFileRegistry& registry);
    ~TBufferedFile() override;

    void OpenFile() override;
    void CloseFile() override;
    void CreateFile() override;

    // The cached block bufferNum with its use count raised by one. False, with
    // no buffer, only when the owner reports that another process changed the
    // table; the caller refreshes its state and asks again.
    bool GetBuffer(TBufferedFileReader* dataCursor, uint8_t definitionPos, int32_t bufferNum, bool readAhead,
                   uint8_t direction, TBuffer*& bufferToGet);
    // Hints for a cached block that a read will ask for soon, in three steps
    // taken some reads apart, each reaching what the one before brought near:
    // its entry in the table of cached blocks, the buffer there, the buffer's
    // bytes. Nothing changes; a block not cached is left alone.
    void PrefetchEntry(int32_t number) const;
    void PrefetchBufferObject(int32_t number) const;
    void PrefetchBytes(int32_t number) const;
    // Releases a buffer got from GetBuffer; a changed one joins the write list.
    void PutBuffer(TBuffer* bufferToRelease);
    // Writes every waiting changed block; true when anything was written.
    // Writes nothing in transaction mode.
    bool FlushBuffers();
    // While held, a flush leaves the blocks it wrote changed and waiting:
    // their writes went to a journal, and they are clean only once
    // ConfirmWritten says the journal reached the file. A failed commit then
    // loses nothing.
    bool HoldWritten() const { return FHoldWritten; }
    void SetHoldWritten(bool value) { FHoldWritten = value; }
    void ConfirmWritten();
    // Drops every cached block, changed or not.
    void FreeBuffers();
    // Shrinks the cache to GetMaxBufferCount after the budget changed.
    void AdjustBuffers();
    virtual void InitializeBuffers();
    // Cuts the file off after its header.
    virtual void ClearHeader();
    // The logical size, counting blocks that exist only in the cache.
    int64_t GetFileSize() { return HeaderSize() + static_cast<int64_t>(IOBlocksUsed()) * IOBlockSize(); }
    // The whole blocks after the header in the file itself, whatever its
    // header counts: the bound for a header not yet checked or mended.
    int32_t BlocksInFile();

    // Set by the table for the length of a transaction.
    bool TransactionMode() const { return FTransactionMode; }
    void SetTransactionMode(bool value) {
        FTransactionMode = value;
        ReturnSetAside();
    }

    TBufferedFileOwner* DataTable() const { return FDataTable; }
    std::string TableName() const { return FDataTable->TableName(); }
    std::string ProperDataDirectoryName() const { return FDataTable->ProperDataDirectoryName(); }
    int32_t CacheHits() const { return FCacheHits; }
    int32_t CacheMisses() const { return FCacheMisses; }
    int32_t Reads() const { return FReads; }
    int64_t TotalReads() const { return FTotalReads; }
    int32_t Writes() const { return FWrites; }
    int32_t ReadAheadBuffers() const { return FReadAheadBuffers; }
    bool BufferAll() const { return FBufferAll; }
    void SetBufferAll(bool value) { FBufferAll = value; }
    // Cached blocks, and how many the cache holds before it must reuse.
    int32_t BufferCount() const { return FBufferCount; }
    int32_t BufferCapacity() const { return FCapacity; }
    int32_t WaitingCount() const { return static_cast<int32_t>(FWriteBuffers.size()); }
    // Where a buffer being made keeps its bytes: the cache's pool while the
    // cache makes one for itself, else nil (the heap).
    TBufferPool* PoolForNewBuffer() { return FMakingBuffer ? &FPools->Bytes : nullptr; }
    // Where a buffer being made is placed itself: the cache's object pool
    // while the cache makes one for itself, else nil (the heap). For
    // CreateBuffer: new (ObjectPoolForNewBuffer()) TRecord(this).
    TBufferPool* ObjectPoolForNewBuffer() { return FMakingBuffer ? &FPools->Objects : nullptr; }
    // Where a block of the cache whose bytes outgrow their piece of the
    // pool moves them: pieces twice that size.
    TBufferPool& WidePool() { return FPools->Wide; }

  private:
    // Every cached block lies in a table indexed by its number: pages of
    // slots (FBuffers below).
    static constexpr size_t kSlotsPerPage = 1024;
    struct TSlotPage {
        std::unique_ptr<TBuffer> Slots[kSlotsPerPage];
        size_t Count = 0;
    };
    // Where the blocks' objects and bytes lie.
    struct TPools {
        TBufferPool Bytes;
        TBufferPool Wide;
        TBufferPool Objects;
    };

  public:
    // The clean blocks of a cache taken out of it whole, with the pools
    // their memory lies in, so that another object of the same file can
    // take them in again: what a table keeps across a close (kept_blocks.h
    // says when they may be used).
    class TKeptCache {
      public:
        // The memory the blocks hold.
        int64_t Bytes() const;
        int32_t Count() const { return FCount; }

      private:
        friend class TBufferedFile;
        // Declared first, so that it outlives the blocks.
        std::unique_ptr<TPools> FPools;
        std::vector<std::unique_ptr<TSlotPage>> FPages;
        std::vector<TBuffer*> FClock;
        int32_t FCount = 0;
        int32_t FLowest = 0;
        // The blocks' own heap bytes, summed in the walk that took them.
        int64_t FHeapBytes = 0;
    };
    // The cached blocks, taken out, when there are any and none of them is
    // changed, waiting to be written or in use, and the cache is in no
    // transaction or commit; else nil, and the cache is as it was.
    std::unique_ptr<TKeptCache> TakeCache();
    // Takes in the blocks of another object of the same file: this cache
    // must hold none. Shrinks them to this cache's budget.
    void AdoptCache(std::unique_ptr<TKeptCache> kept);

    // What a kind of file supplies.
    virtual std::unique_ptr<TBuffer> CreateBuffer() = 0;
    [[noreturn]] virtual void RaiseBuffersCorrupt() = 0;
    // Before a block is appended: raises when the file would pass the limits.
    virtual void CheckFileLimits() = 0;
    virtual void IncIOBlocksUsed() = 0;
    virtual int32_t GetMaxBufferCount() = 0;
    virtual int32_t GetReadAheadBufferCount() = 0;
    virtual int32_t IOBlockSize() const = 0;
    virtual int32_t BufferSize() const = 0;
    virtual int64_t HeaderSize() const = 0;
    virtual int32_t IOBlocksUsed() const = 0;
    virtual int32_t LastUpdateStamp() const = 0;
    virtual uint8_t MRUBuffers() const = 0;
    virtual uint8_t BufferExpand() const = 0;
    virtual int32_t GetReadAheadCount(TBufferedFileReader* /*dataCursor*/, uint8_t /*direction*/) {
        return 1;
    }
    virtual void ReadHeader() = 0;
    virtual bool WriteHeader(bool forceHeader) = 0;
    virtual void UpdateHeaderStamp() = 0;
    virtual void CheckHeader() = 0;
    virtual bool RepairHeader(TBufferedFileReader* dataCursor, bool verifyOnly) = 0;
    virtual bool CheckForChanges() = 0;

  private:
    // The cached block, or nil.
    TBuffer* FindBuffer(int32_t number) const {
        if (number <= 0) return nullptr;
        const auto page = static_cast<size_t>(number) / kSlotsPerPage;
        return page < FBuffers.size() && FBuffers[page] != nullptr
                   ? FBuffers[page]->Slots[static_cast<size_t>(number) % kSlotsPerPage].get()
                   : nullptr;
    }
    // The first cached block numbered from first to before end, or 0.
    int32_t FirstCachedBetween(int64_t first, int64_t end) const;
    // Whether a block numbered below the given one is cached.
    bool CachedBelow(int32_t number);
    // Puts the buffer on the clock, marked referenced.
    void AddToClock(TBuffer* buffer);
    // Takes the buffer off the clock, or out of the changed ones set aside.
    void RemoveFromClock(TBuffer* buffer);
    // Sets a changed buffer aside until it is written.
    void SetAside(TBuffer* buffer);
    // Puts the buffers set aside back on the clock: they may be clean now.
    void ReturnSetAside();
    // The next buffer the clock may reuse: neither changed nor in use, and
    // not used since the hand last passed it; nil when there is none.
    TBuffer* FindReusableBuffer();
    // A buffer for the number, on the clock and not yet in FBuffers; zero-
    // filled unless a read is about to fill it.
    std::unique_ptr<TBuffer> AcquireBuffer(uint8_t definitionPos, int32_t number, bool toBeRead);
    // The victim taken out of the cache and made ready for the number.
    std::unique_ptr<TBuffer> Recycle(TBuffer* victim, uint8_t definitionPos, int32_t number, bool toBeRead);
    std::unique_ptr<TBuffer> ReuseBuffer(uint8_t definitionPos, int32_t number, bool toBeRead);
    std::unique_ptr<TBuffer> NewBuffer(uint8_t definitionPos, int32_t number, bool toBeRead);
    // Stores it under its number; the stored pointer.
    TBuffer* InsertBuffer(std::unique_ptr<TBuffer> buffer);
    // Takes the block out of the table, checking it is the one stored.
    std::unique_ptr<TBuffer> RemoveBuffer(TBuffer* buffer);
    // Takes a clean, unused buffer out of the cache and frees it.
    void DiscardBuffer(TBuffer* buffer);
    TBuffer* ReadBlocks(uint8_t definitionPos, int32_t bufferNum, int32_t count, uint8_t direction,
                        bool onlyFirstNeeded = false);
    // The blocks a read ahead from bufferNum may cover: the first window of
    // a run, or twice the last one when the miss continues that run.
    int64_t ReadAheadWindow(int32_t bufferNum, uint8_t direction);
    // Whether the cache holds the whole file and misses keep coming at
    // scattered places (a statement run once per vehicle, say): the file is
    // then better read once in long pieces than a block at a time.
    bool ReadAllOver() const;
    // The blocks a miss in such a file reads: from the block on, up to the
    // next cached block or kWideReadBytes.
    int64_t WideReadCount(int32_t bufferNum) const;
    int32_t MaxBlocksPerRead() const { return std::numeric_limits<int32_t>::max() / IOBlockSize(); }
    bool ReleaseOneBuffer();
    int64_t BlockPosition(int32_t number) const {
        return HeaderSize() + static_cast<int64_t>(number - 1) * IOBlockSize();
    }

    TBufferedFileOwner* FDataTable;
    // Declared before every holder of buffers, so that it outlives them.
    // On the heap, so that the blocks whose memory lies in them can move to
    // another object with them.
    std::unique_ptr<TPools> FPools = std::make_unique<TPools>();
    bool FMakingBuffer = false;
    // One physical read; kept between reads up to kKeptReadBytes, which a
    // read-ahead never exceeds once it has grown.
    std::unique_ptr<uint8_t[]> FReadBuffer;
    int32_t FReadBufferSize = 0;
    static constexpr int32_t kKeptReadBytes = 262144;
    int32_t FReadSize = 0;
    int64_t FReadFilePos = 0;
    // The clock: every cached buffer not set aside, in no particular order,
    // each knowing its slot; the hand is the slot looked at next.
    std::vector<TBuffer*> FClock;
    size_t FHand = 0;
    // Changed buffers the hand met, off the clock until they are written.
    std::vector<TBuffer*> FSetAside;
    // Every cached block, in a table indexed by its number: pages of slots,
    // a page present only while it holds a block. Block numbers are dense
    // from 1, so a block is found in constant time however many are cached,
    // and a few cached blocks far into a large file cost a page each.
    std::vector<std::unique_ptr<TSlotPage>> FBuffers;
    // The last page emptied, kept for the next page needed: reads scattered
    // over a large file empty and fill pages at every block they replace.
    std::unique_ptr<TSlotPage> FSparePage;
    int32_t FBufferCount = 0;
    // No cached block lies below this number (a bound kept cheaply: raised
    // by the searches that find nothing below it, lowered by inserts).
    int32_t FLowestCached = std::numeric_limits<int32_t>::max();
    int32_t FCapacity = 0;
    // The buffers a shared file's reads ahead may fill before they reuse
    // one, in a file of more than kWholeFileRuns times that: a run passes
    // its blocks once and the file gives them back cheaply in long pieces,
    // so a budget sized for blocks read at scattered places would only hold
    // what the run passed by. A smaller file, up to some 32 MB cached, is
    // kept whole: statements that scan it again and again (one per vehicle,
    // say) then read it once.
    int32_t FRunCapacity = 0;
    static constexpr int64_t kRunCacheBytes = int64_t{2} << 20;
    static constexpr int64_t kWholeFileRuns = 16;
    // A read ahead is placing its blocks.
    bool FPlacingRun = false;
    std::vector<TBuffer*> FWriteBuffers;
    // Flagged blocks an exclusive flush found in use: the next one writes
    // them once they are let go.
    std::vector<TBuffer*> FWaitingInUse;
    // Blocks a flush wrote while a read was in progress; their skip mark
    // lasts only as long as that read.
    std::vector<TBuffer*> FFlaggedDuringRead;
    int32_t FCacheHits = 0;
    int32_t FCacheMisses = 0;
    int32_t FReads = 0;
    int64_t FTotalReads = 0;
    int32_t FWrites = 0;
    int32_t FReadAheadBuffers = 0;
    static constexpr int64_t kFirstReadAheadBytes = 65536;
    // A run's window grows no further: a longer read would only pass through
    // memory twice (a fresh buffer the kernel must zero, then the blocks) for
    // no fewer calls worth counting.
    static constexpr int64_t kMostReadAheadBytes = kKeptReadBytes;
    static constexpr int64_t kWideReadBytes = 32768;
    // Misses before a file read all over is read in wide pieces: a few
    // scattered lookups keep reading just their blocks.
    static constexpr int32_t kMissesBeforeWideReads = 64;
    // The run of reads ahead: its direction, the block a continuing miss
    // comes at or after, and its present window in blocks.
    uint8_t FRunDirection = DirectionNone;
    int32_t FRunNext = 0;
    int64_t FRunWindow = 0;
    bool FBufferAll = false;
    bool FTransactionMode = false;
    bool FHoldWritten = false;
};

} // namespace velqor
