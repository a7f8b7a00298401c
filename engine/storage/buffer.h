#pragma once
// One numbered block of a buffered file, held in memory by the file's block
// cache. Records, index pages and BLOB blocks derive from it.

#include "engine/support/os_files.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velqor {

class TBufferedFile;
class TBufferPool;
class TWriteCapture;

class TBuffer {
  public:
    // Sized to the owner's BufferSize. One the cache makes for itself keeps
    // its bytes in the cache's pool and they mean nothing until Initialize
    // or InitializeForRead; any other is zero-filled on the heap, as it may
    // outlive the cache.
    explicit TBuffer(TBufferedFile* owner);
    virtual ~TBuffer();
    TBuffer(const TBuffer&) = delete;
    // A buffer the cache makes for itself is placed in the cache's object
    // pool (new (pool) TRecord(...)), so that filling a large cache costs no
    // heap allocation per block; any other, and every one with a nil pool,
    // comes from the heap. A hidden word before the object names the pool
    // that takes it back.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, TBufferPool* pool);
    static void operator delete(void* object);
    static void operator delete(void* object, TBufferPool* pool);
    TBuffer& operator=(const TBuffer&) = delete;

    // Takes IsDirty, Number and the bytes both sizes hold.
    virtual void Copy(const TBuffer& toCopy);
    // Size bytes in, marking the buffer changed; Size bytes out.
    virtual void CopyBuffer(const uint8_t* bufferToCopy);
    virtual void CopyToBuffer(uint8_t* bufferToCopyTo) const;
    // Zero-fills the whole allocation and clears the flags; use count and
    // number stay. Descendants use definitionPos.
    virtual void Initialize(uint8_t definitionPos);
    // Initialize, leaving the bytes as they are: a read of the block is
    // about to overwrite them.
    void InitializeForRead(uint8_t definitionPos);
    // Refreshes the bytes from a block read from the file, unless the buffer
    // is in use or changed, or its ReadFlag says to skip this once.
    virtual void Read(const uint8_t* readBuffer);
    // Puts the bytes into a block about to be written; the buffer is clean.
    virtual void Write(uint8_t* writeBuffer);
    // The block about to be written, for the capture of a commit: appends
    // to pieces the block's bytes as the file holds them, in place where the
    // buffer holds them so, else encoded into the capture's scratch memory.
    // The buffer is clean, as after Write.
    virtual void WriteImage(TWriteCapture& capture, std::vector<TFilePiece>& pieces);
    virtual bool IsEqualTo(const TBuffer& toCompare) const;
    virtual bool IsEqualToBuffer(const uint8_t* bufferToCompare) const;

    void IncUseCount() { ++FUseCount; }
    void DecUseCount() {
        if (FUseCount > 0) --FUseCount;
    }
    void ClearUseCount() { FUseCount = 0; }

    TBufferedFile* BufferedFile() const { return FBufferedFile; }
    // Hands the buffer to another object of the same file, which takes in
    // the cache it belongs to with the pools its memory lies in.
    void MoveToFile(TBufferedFile* owner) { FBufferedFile = owner; }
    // Bytes of its own on the heap rather than in a pool of its cache.
    int32_t HeapBytes() const { return FBytesPool == nullptr ? FAllocated : 0; }
    uint8_t* Buffer() { return FBytes; }
    const uint8_t* Buffer() const { return FBytes; }
    uint16_t UseCount() const { return FUseCount; }
    bool IsDirty() const { return FIsDirty; }
    void SetIsDirty(bool value) { FIsDirty = value; }
    bool WriteFlag() const { return FWriteFlag; }
    void SetWriteFlag(bool value) { FWriteFlag = value; }
    bool ReadFlag() const { return FReadFlag; }
    void SetReadFlag(bool value) { FReadFlag = value; }
    int32_t Number() const { return FNumber; }
    void SetNumber(int32_t value) { FNumber = value; }
    int32_t Size() const { return FSize; }
    // Growing zero-fills the new part; shrinking keeps the memory; 0 frees it.
    void SetSize(int32_t value);
    // Room for Capacity bytes without changing Size: a buffer that grows
    // piece by piece moves its bytes a few times instead of at every piece.
    void Reserve(int32_t Capacity);
    // Bytes allocated; never less than Size.
    int32_t BufferSize() const { return FAllocated; }
    // Used since the cache's clock hand last passed it: it is passed over
    // once more before it may be reused.
    bool Referenced() const { return FReferenced; }
    void SetReferenced(bool value) { FReferenced = value; }
    // Its place on the owning cache's clock; -1 while it is off the clock.
    int32_t ClockSlot() const { return FClockSlot; }
    void SetClockSlot(int32_t value) { FClockSlot = value; }

  private:
    // Bytes of a block transfer: the owner's BufferSize, within the allocation.
    int32_t TransferSize() const;
    // Moves the bytes to an allocation of at least size bytes: a piece of
    // the cache's pool when it fits one, one of its wide pool when a cache's
    // block grows within twice that, else the heap.
    void Reallocate(int32_t size);
    void FreeBytes();

    // Widest first, the flags packed at the end: a large cache holds one of
    // these for every block, a record of a hundred bytes or so.
    TBufferedFile* FBufferedFile;
    TBufferPool* FPool;                // nil for a buffer made outside the cache
    TBufferPool* FBytesPool = nullptr; // the pool FBytes is a piece of; nil: the heap
    uint8_t* FBytes = nullptr;
    int32_t FNumber = 0;
    int32_t FAllocated = 0;
    int32_t FSize = 0;
    int32_t FClockSlot = -1;
    uint16_t FUseCount = 0;
    bool FIsDirty = false;
    bool FWriteFlag = false;
    bool FReadFlag = false;
    bool FReferenced = false;
    bool FKeepBytes = false; // the Initialize under way leaves the bytes
};

} // namespace velqor
