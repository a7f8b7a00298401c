/*
 * Holds the bytes of one file block in memory and manages where they live: in a piece of the
 * cache's pool, in a wider piece, or on the heap. The object and its bytes are allocated
 * separately, and each remembers the pool it must go back to. Read and Write move the bytes
 * between the buffer and a block image, and the use count and flags decide whether a read may
 * replace what is held.
 */
#include "engine/storage/buffer.h"

#include "engine/storage/buffer_pool.h"
#include "engine/storage/buffered_file.h"
#include "engine/storage/write_capture.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace velqor {

namespace {
// The hidden word before a buffer object: the pool it came from, or nil for
// the heap. Sized to keep the object aligned as the heap would.
constexpr std::size_t kPoolWordBytes = alignof(std::max_align_t);

// The address returned lies past the start of the allocation, so it can only be freed by stepping
// back over the hidden word.
uint8_t* PlaceObject(uint8_t* memory, TBufferPool* pool) {
    *reinterpret_cast<TBufferPool**>(memory) = pool;
    return memory + kPoolWordBytes;
}
} // namespace

void* TBuffer::operator new(std::size_t size) {
    return operator new(size, nullptr);
}

void* TBuffer::operator new(std::size_t size, TBufferPool* pool) {
    const std::size_t bytes = size + kPoolWordBytes;
    uint8_t* memory = pool != nullptr ? pool->Take(static_cast<int32_t>(bytes)) : nullptr;
    if (memory == nullptr) {
        // A size the pool's pieces do not fit goes to the heap.
        pool = nullptr;
        // The word must say nil here, or operator delete would give heap memory to the pool.
        memory = static_cast<uint8_t*>(::operator new(bytes));
    }
    return PlaceObject(memory, pool);
}

void TBuffer::operator delete(void* object) {
    if (object == nullptr) return;
    uint8_t* memory = static_cast<uint8_t*>(object) - kPoolWordBytes;
    // The word lies outside the object, so it is still intact after the destructor has run.
    TBufferPool* pool = *reinterpret_cast<TBufferPool**>(memory);
    if (pool != nullptr)
        pool->Give(memory);
    else
        ::operator delete(memory);
}

// The language calls this form when a constructor throws after the matching operator new has taken
// memory.
void TBuffer::operator delete(void* object, TBufferPool*) {
    operator delete(object);
}

TBuffer::TBuffer(TBufferedFile* owner) : FBufferedFile(owner), FPool(owner->PoolForNewBuffer()) {
    const int32_t size = owner->BufferSize();
    if (size <= 0) return;
    // FSize is still 0 at this point, so Reallocate has no old bytes to copy.
    Reallocate(size);
    FSize = size;
    if (FPool == nullptr) std::memset(FBytes, 0, static_cast<size_t>(size));
}

TBuffer::~TBuffer() {
    FreeBytes();
}

// Leaves FSize alone; the callers set it or are about to install new bytes.
void TBuffer::FreeBytes() {
    if (FBytesPool != nullptr)
        FBytesPool->Give(FBytes);
    else
        delete[] FBytes;
    FBytes = nullptr;
    FAllocated = 0;
    FBytesPool = nullptr;
}

void TBuffer::Reallocate(int32_t size) {
    TBufferPool* pool = nullptr;
    uint8_t* bytes = nullptr;
    if (FPool != nullptr) {
        // A block of the cache that grows past its piece (an index page's
        // unpacked slots) moves to a piece twice as large: fresh heap memory
        // for each such page costs a page fault per 4 KB the first time it
        // is touched, the pools' chunks one per 2 MB.
        const bool first = FAllocated == 0;
        pool = first ? FPool : &FBufferedFile->WidePool();
        // With pieces of 4096 bytes, growth to 6000 asks for a wide piece of 8192, while growth to
        // 9000 goes to the heap.
        const int32_t piece = first ? size : 2 * FPool->PieceBytes();
        if (size <= piece) bytes = pool->Take(piece);
        if (bytes == nullptr) pool = nullptr;
    }
    // The whole piece counts as allocated, so later growth within it needs no move.
    const int32_t allocated = pool != nullptr ? pool->PieceBytes() : size;
    if (bytes == nullptr) bytes = new uint8_t[static_cast<size_t>(size)];
    if (FSize > 0) std::memcpy(bytes, FBytes, static_cast<size_t>(FSize));
    // The old bytes go only after the new ones are allocated and filled, so a failed heap
    // allocation leaves the buffer as it was.
    FreeBytes();
    FBytes = bytes;
    FAllocated = allocated;
    FBytesPool = pool;
}

void TBuffer::SetSize(int32_t value) {
    if (value == FSize) return;
    if (value <= 0) {
        FreeBytes();
        FSize = 0;
        return;
    }
    if (value > FAllocated) Reallocate(value);
    // Memory kept from an earlier shrink still holds old bytes. Going from 100 to 40 and then to
    // 60 clears bytes 40 to 59.
    if (value > FSize) std::memset(FBytes + FSize, 0, static_cast<size_t>(value - FSize));
    FSize = value;
}

void TBuffer::Reserve(int32_t Capacity) {
    if (Capacity > FAllocated) Reallocate(Capacity);
}

int32_t TBuffer::TransferSize() const {
    // A buffer that has grown past its block still transfers no more than the block's share.
    return std::min(FBufferedFile->BufferSize(), FAllocated);
}

void TBuffer::Copy(const TBuffer& toCopy) {
    FIsDirty = toCopy.FIsDirty;
    FNumber = toCopy.FNumber;
    const int32_t n = std::min(FSize, toCopy.FSize);
    if (n > 0) std::memcpy(FBytes, toCopy.FBytes, static_cast<size_t>(n));
}

void TBuffer::CopyBuffer(const uint8_t* bufferToCopy) {
    if (FSize > 0) std::memcpy(FBytes, bufferToCopy, static_cast<size_t>(FSize));
    FIsDirty = true;
}

void TBuffer::CopyToBuffer(uint8_t* bufferToCopyTo) const {
    if (FSize > 0) std::memcpy(bufferToCopyTo, FBytes, static_cast<size_t>(FSize));
}

// Clears by allocation, not by size, so that nothing stale lies beyond FSize either.
void TBuffer::Initialize(uint8_t) {
    if (!FKeepBytes && FAllocated > 0) std::memset(FBytes, 0, static_cast<size_t>(FAllocated));
    FKeepBytes = false;
    FWriteFlag = false;
    FReadFlag = false;
    FIsDirty = false;
}

void TBuffer::InitializeForRead(uint8_t definitionPos) {
    // A member carries the request because Initialize is virtual: it reaches this class's version
    // through whatever a descendant does first.
    FKeepBytes = true;
    try {
        Initialize(definitionPos);
    } catch (...) {
        // Left set, the flag would make the next plain Initialize skip its clearing.
        FKeepBytes = false;
        throw;
    }
    FKeepBytes = false;
}

void TBuffer::Read(const uint8_t* readBuffer) {
    // The flag is used up here, so it holds back one read only.
    if (FReadFlag) {
        FReadFlag = false;
        return;
    }
    // Bytes that someone is using or that await writing are newer than the file's and must not be
    // replaced.
    if (FUseCount > 0 || FIsDirty) return;
    const int32_t n = TransferSize();
    if (n > 0) std::memcpy(FBytes, readBuffer, static_cast<size_t>(n));
    FIsDirty = false;
}

void TBuffer::Write(uint8_t* writeBuffer) {
    const int32_t n = std::max(0, TransferSize());
    if (n > 0) std::memcpy(writeBuffer, FBytes, static_cast<size_t>(n));
    // The block reaches the file whole, whatever the buffer held of it.
    const int32_t block = FBufferedFile->IOBlockSize();
    // With a 512-byte block and 494 bytes held, the last 18 are zeroed. The caller's memory must
    // have room for the whole block.
    if (n < block) std::memset(writeBuffer + n, 0, static_cast<size_t>(block - n));
    FWriteFlag = false;
    FIsDirty = false;
}

void TBuffer::WriteImage(TWriteCapture& capture, std::vector<TFilePiece>& pieces) {
    const auto size = static_cast<size_t>(FBufferedFile->IOBlockSize());
    uint8_t* image = capture.Scratch(size);
    // Write is virtual, so a descendant's own encoding lands in the image. The piece only points
    // at the scratch memory, which has to outlast it.
    Write(image);
    pieces.push_back({image, size});
}

bool TBuffer::IsEqualTo(const TBuffer& toCompare) const {
    // The comparison is one-sided: a longer buffer that starts with the same bytes counts as
    // equal, a shorter one does not.
    if (toCompare.FSize < FSize) return false;
    return FSize == 0 || std::memcmp(FBytes, toCompare.FBytes, static_cast<size_t>(FSize)) == 0;
}

bool TBuffer::IsEqualToBuffer(const uint8_t* bufferToCompare) const {
    return FSize == 0 || std::memcmp(FBytes, bufferToCompare, static_cast<size_t>(FSize)) == 0;
}

} // namespace velqor
