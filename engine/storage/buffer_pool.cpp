#include "engine/storage/buffer_pool.h"

#include <algorithm>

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
// each next one doubles, up to a megabyte.
constexpr size_t kFirstChunkPieces = 16;
constexpr size_t kMostChunkBytes = size_t{1} << 20;
constexpr size_t kAlignment = alignof(std::max_align_t);
} // namespace

TBufferPool::~TBufferPool() {
    UnpoisonChunks();
}

// The chunks go back to the allocator as it handed them out.
void TBufferPool::UnpoisonChunks() {
    for (TChunk& chunk : FChunks)
        VELQOR_UNPOISON(chunk.Bytes.get(), chunk.Size);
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
    const size_t bytes = FChunkPieces * FStride;
    FChunks.push_back({std::make_unique_for_overwrite<uint8_t[]>(bytes), bytes});
    FNext = FChunks.back().Bytes.get();
    FLeft = FChunkPieces;
    VELQOR_POISON(FNext, bytes);
    FChunkPieces = std::max<size_t>(1, std::min(FChunkPieces * 2, kMostChunkBytes / FStride));
    FFree.reserve(FFree.capacity() + FLeft);
}

void TBufferPool::Release() {
    if (FOutstanding != 0) return;
    UnpoisonChunks();
    FChunks.clear();
    std::vector<uint8_t*>().swap(FFree);
    FNext = nullptr;
    FLeft = 0;
    FPieceBytes = 0;
    FStride = 0;
    FChunkPieces = 0;
}

} // namespace velqor
