#pragma once
// The memory a block cache's buffers hold their bytes in: pieces of one size
// carved from a few large chunks. Filling a cache then costs one allocation
// per chunk rather than one per block, and blocks placed one after another
// lie side by side in memory. A piece is handed out uncleared: its taker
// fills it. The large chunks of a large cache are kept (up to a bound) when
// the pool goes, for the next large cache, which then takes no page faults.
// They take small pages: the memory a cache holds is what its blocks fill,
// not a huge page for each chunk it started.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velqor {

class TBufferPool {
  public:
    TBufferPool() = default;
    TBufferPool(const TBufferPool&) = delete;
    TBufferPool& operator=(const TBufferPool&) = delete;
    ~TBufferPool();

    // A piece of at least size bytes, or nil when size does not fit the
    // pool's pieces (their size is that of the first piece taken). Its
    // usable size is PieceBytes.
    uint8_t* Take(int32_t size);
    // Returns a piece got from Take.
    void Give(uint8_t* piece);
    int32_t PieceBytes() const { return FPieceBytes; }
    // Pieces handed out and not yet given back.
    size_t Outstanding() const { return FOutstanding; }
    // The memory the pool holds: its chunks, whether handed out or not.
    int64_t ChunkBytes() const {
        int64_t bytes = 0;
        for (const TChunk& chunk : FChunks)
            bytes += static_cast<int64_t>(chunk.Size);
        return bytes;
    }
    // Frees every chunk once no piece is out; the next Take sets the size anew.
    void Release();
    // Gives the huge chunks kept from closed caches back to the allocator:
    // for a program (or a measurement) that wants the memory of caches no
    // longer open returned rather than kept for the next one.
    static void FreeSpareChunks();
    // The bytes of those chunks kept now.
    static int64_t SpareChunkBytes();

  private:
    void AddChunk();
    void FreeChunks();

    int32_t FPieceBytes = 0;
    size_t FStride = 0; // piece size rounded up to keep every piece aligned
    struct TFreeChunk {
        void operator()(uint8_t* bytes) const;
    };
    struct TChunk {
        std::unique_ptr<uint8_t, TFreeChunk> Bytes;
        size_t Size = 0;
    };
    std::vector<TChunk> FChunks;
    std::vector<uint8_t*> FFree;
    uint8_t* FNext = nullptr; // the uncarved rest of the last chunk
    size_t FLeft = 0;         // pieces left there
    size_t FChunkPieces = 0;  // pieces of the next chunk
    size_t FOutstanding = 0;
};

} // namespace velqor
