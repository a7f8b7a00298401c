/*
 * Keeps a file's bytes in fixed-size chunks, while TBaseFile looks after handles, positions and
 * the file size. Read and Write let the base class do its part and then copy between the caller's
 * buffer and the chunks; Write makes room beforehand. CreateNew, Read and Write hold the section
 * guard throughout, because the private helpers take none themselves. The budget's charge follows
 * FFileBufferSize, so both have to change together.
 */
#include "engine/storage/memory_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/support/engine_error.h"

namespace velqor {

TMemoryFile::~TMemoryFile() {
    if (FBudget != nullptr) FBudget->Give(FFileBufferSize);
}

bool TMemoryFile::ResizeFileBuffer(int64_t newSize) {
    if (newSize <= 0) {
        FFileBuffers.clear();
        if (FBudget != nullptr) FBudget->Give(FFileBufferSize);
        FFileBufferSize = 0;
        return true;
    }
    // Rounds up to whole chunks: 70000 becomes 131072, while 65536 stays as it is.
    const int64_t rounded = (newSize + ChunkSize - 1) / ChunkSize * ChunkSize;
    if (rounded <= FFileBufferSize) return true;
    // The whole growth is taken at once, so that a refusal leaves the file
    // as it was.
    const int64_t growth = rounded - FFileBufferSize;
    if (FBudget != nullptr && !FBudget->Take(growth)) return false;
    const size_t kept = FFileBuffers.size();
    try {
        while (FFileBufferSize < rounded) {
            FFileBuffers.push_back(std::make_unique<uint8_t[]>(ChunkSize)); // zero-filled
            FFileBufferSize += ChunkSize;
        }
    } catch (const std::bad_alloc&) {
        // Drops the chunks added so far and returns the whole growth, not just the part allocated,
        // since all of it was taken above.
        FFileBuffers.resize(kept);
        FFileBufferSize = static_cast<int64_t>(kept) * ChunkSize;
        if (FBudget != nullptr) FBudget->Give(growth);
        return false;
    }
    return true;
}

void TMemoryFile::CopyIn(int64_t position, const uint8_t* from, int64_t count) {
    while (count > 0) {
        const int64_t offset = position % ChunkSize;
        // Stops at the chunk's end: 10 bytes at position 65530 go as 6 into chunk 0 and 4 into
        // chunk 1. Chunk indexes are not checked, so the room must exist already.
        const int64_t n = std::min(count, ChunkSize - offset);
        std::memcpy(FFileBuffers[position / ChunkSize].get() + offset, from, n);
        position += n;
        from += n;
        count -= n;
    }
}

void TMemoryFile::CopyOut(int64_t position, uint8_t* to, int64_t count) const {
    while (count > 0) {
        const int64_t offset = position % ChunkSize;
        const int64_t n = std::min(count, ChunkSize - offset);
        std::memcpy(to, FFileBuffers[position / ChunkSize].get() + offset, n);
        position += n;
        to += n;
        count -= n;
    }
}

void TMemoryFile::Zero(int64_t position, int64_t count) {
    while (count > 0) {
        const int64_t offset = position % ChunkSize;
        const int64_t n = std::min(count, ChunkSize - offset);
        std::memset(FFileBuffers[position / ChunkSize].get() + offset, 0, n);
        position += n;
        count -= n;
    }
}

int32_t TMemoryFile::CreateNew() {
    TFileSectionGuard guard(*this);
    ResizeFileBuffer(0);
    return TBaseFile::CreateNew();
}

int32_t TMemoryFile::Read(int32_t fileHandle, void* buffer, int32_t numBytes) {
    TFileSectionGuard guard(*this);
    const int32_t count = TBaseFile::Read(fileHandle, buffer, numBytes);
    if (count > 0) {
        // The base read has moved the position past the bytes it counted, so they begin count
        // bytes before it.
        const int64_t end = FindHandle(fileHandle)->Position;
        CopyOut(end - count, static_cast<uint8_t*>(buffer), count);
    }
    return count;
}

int32_t TMemoryFile::Write(int32_t fileHandle, const void* buffer, int32_t numBytes) {
    TFileSectionGuard guard(*this);
    const THandleRecord* h = FindHandle(fileHandle);
    if (h == nullptr) return 0;
    // Size and position are saved now because the base write changes them, and the steps after it
    // need the old values.
    const int64_t oldSize = FFileSize;
    const int64_t start = h->Position;
    // A negative start makes no room here and is left to the base write, which refuses it.
    if (numBytes > 0 && start >= 0) {
        // Compares by subtraction, since start + numBytes itself could overflow.
        if (start > std::numeric_limits<int64_t>::max() - numBytes) return -1;
        // Make room first, so that a failed allocation changes nothing.
        if (start + numBytes > oldSize && !ResizeFileBuffer(start + numBytes)) return -VELQOR_OSENOMEM;
    }
    const int32_t result = TBaseFile::Write(fileHandle, buffer, numBytes);
    if (result < 0) return result;
    // A write of no bytes sets the file size to the handle's position, so it can empty, cut or
    // extend the file.
    if (numBytes == 0) {
        if (FFileSize == 0) {
            ResizeFileBuffer(0);
        } else if (FFileSize < oldSize) {
            // Clears what was cut off, bytes 10 to 69999 when 70000 bytes are cut at 10. Bytes
            // past the old size are zero already.
            Zero(FFileSize, std::min(oldSize, FFileBufferSize) - FFileSize);
        } else if (!ResizeFileBuffer(FFileSize)) {
            // The base write has already set the larger size, so a refused growth must put the old
            // one back.
            FFileSize = oldSize;
            return -VELQOR_OSENOMEM;
        }
        return 0;
    }
    // A gap between the old end and start needs no filling, because allocated bytes past the size
    // are kept zero.
    CopyIn(start, static_cast<const uint8_t*>(buffer), numBytes);
    return result;
}

} // namespace velqor
