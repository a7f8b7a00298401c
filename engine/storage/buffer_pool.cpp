#include "engine/storage/buffer_pool.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VELQOR_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define VELQOR_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define VELQOR_POISON(p, n) ((void)(p), (void)(n))
#define VELQOR_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace velqor {

namespace {
// The first chunk is small, for the many files that cache a few blocks;
// each next one doubles, up to a few huge pages.
constexpr size_t kFirstChunkPieces = 16;
constexpr size_t kHugePageBytes = size_t{2} << 20;
constexpr size_t kMostChunkBytes = 4 * kHugePageBytes;
constexpr size_t kAlignment = alignof(std::max_align_t);

// Huge chunks of the caches that closed, kept for the next cache that fills.
// A table's cache goes with the table's last cursor, and the next statement
// on that table fills it again: without these the allocator hands the
// memory back to the system, which zeroes every page of it again when it
// comes back. At most kMostSpareBytes are kept (the data and index caches of
// a half-million-record table); more goes back to the allocator.
constexpr size_t kMostSpareBytes = size_t{256} << 20;

class TSpareChunks {
  public:
    // A kept chunk of exactly bytes, or nil.
    uint8_t* Take(size_t bytes) {
        const std::lock_guard lock(FMutex);
        for (size_t i = FChunks.size(); i-- > 0;)
            if (FChunks[i].second == bytes) {
                uint8_t* chunk = FChunks[i].first;
                FChunks[i] = FChunks.back();
                FChunks.pop_back();
                FBytes -= bytes;
                return chunk;
            }
        return nullptr;
    }
    // False when keeping the chunk would pass the bound: the caller frees it.
    bool Keep(uint8_t* chunk, size_t bytes) {
        const std::lock_guard lock(FMutex);
        if (FBytes + bytes > kMostSpareBytes) return false;
        FChunks.emplace_back(chunk, bytes);
        FBytes += bytes;
        VELQOR_POISON(chunk, bytes);
        return true;
    }

    void FreeAll() {
        const std::lock_guard lock(FMutex);
        for (const auto& [chunk, bytes] : FChunks) {
            VELQOR_UNPOISON(chunk, bytes);
            std::free(chunk);
        }
        FChunks.clear();
        FBytes = 0;
    }
    size_t Bytes() {
        const std::lock_guard lock(FMutex);
        return FBytes;
    }

  private:
    std::mutex FMutex;
    std::vector<std::pair<uint8_t*, size_t>> FChunks;
    size_t FBytes = 0;
};

// Never destroyed: pools that live until the process ends still give their
// chunks back here.
TSpareChunks& Spares() {
    static TSpareChunks* spares = new TSpareChunks;
    return *spares;
}

// A chunk of at least a huge page starts on one and fills whole huge pages
// (bytes grows to their end), so that chunks kept for the next cache come
// in few sizes. It asks for no huge pages: the system would make a huge
// page resident for the first piece carved from it (and fold partly used
// ones into huge pages later), so that a cache holding a few records cost
// 2 MB a chunk; small pages cost the fill a fault per 4 KB, which the
// caches' fills did not show.
uint8_t* AllocateChunk(size_t& bytes) {
    if (bytes < kHugePageBytes) {
        if (void* p = std::malloc(bytes)) return static_cast<uint8_t*>(p);
        throw std::bad_alloc();
    }
    bytes = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    if (uint8_t* kept = Spares().Take(bytes)) return kept;
    void* p = std::aligned_alloc(kHugePageBytes, bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<uint8_t*>(p);
}
} // namespace

void TBufferPool::TFreeChunk::operator()(uint8_t* bytes) const {
    std::free(bytes);
}

TBufferPool::~TBufferPool() {
    FreeChunks();
}

// Huge chunks are kept for the next cache where there is room; the rest go
// back to the allocator as it handed them out.
void TBufferPool::FreeChunks() {
    for (TChunk& chunk : FChunks) {
        VELQOR_UNPOISON(chunk.Bytes.get(), chunk.Size);
        if (chunk.Size >= kHugePageBytes && Spares().Keep(chunk.Bytes.get(), chunk.Size))
            (void)chunk.Bytes.release();
    }
    FChunks.clear();
}

uint8_t* TBufferPool::Take(int32_t size) {
    if (size <= 0) return nullptr;
    if (FPieceBytes == 0) {
        FPieceBytes = size;
        FStride = (static_cast<size_t>(size) + kAlignment - 1) / kAlignment * kAlignment;
        FChunkPieces = kFirstChunkPieces;
    }
    if (size > FPieceBytes) return nullptr;
    uint8_t* piece = nullptr;
    if (!FFree.empty()) {
        piece = FFree.back();
        FFree.pop_back();
    } else {
        if (FLeft == 0) AddChunk();
        piece = FNext;
        FNext += FStride;
        --FLeft;
    }
    VELQOR_UNPOISON(piece, static_cast<size_t>(FPieceBytes));
    ++FOutstanding;
    return piece;
}

void TBufferPool::Give(uint8_t* piece) {
    if (piece == nullptr) return;
    VELQOR_POISON(piece, FStride);
    FFree.push_back(piece);
    --FOutstanding;
}

void TBufferPool::AddChunk() {
    size_t bytes = FChunkPieces * FStride;
    FChunks.push_back({std::unique_ptr<uint8_t, TFreeChunk>(AllocateChunk(bytes)), bytes});
    FNext = FChunks.back().Bytes.get();
    FLeft = bytes / FStride;
    VELQOR_POISON(FNext, bytes);
    FChunkPieces = std::max<size_t>(1, std::min(FChunkPieces * 2, kMostChunkBytes / FStride));
    FFree.reserve(FFree.capacity() + FLeft);
}

void TBufferPool::FreeSpareChunks() {
    Spares().FreeAll();
}

int64_t TBufferPool::SpareChunkBytes() {
    return static_cast<int64_t>(Spares().Bytes());
}

void TBufferPool::Release() {
    if (FOutstanding != 0) return;
    FreeChunks();
    std::vector<uint8_t*>().swap(FFree);
    FNext = nullptr;
    FLeft = 0;
    FPieceBytes = 0;
    FStride = 0;
    FChunkPieces = 0;
}

} // namespace velqor
