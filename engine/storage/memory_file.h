#pragma once
// A file whose content lives in memory: the tables of the in-memory database
// and in-memory temporary files. The content is a list of 65,536-byte chunks;
// byte-range locks are the base file's in-process list. The chunks are
// taken from the file's memory budget, if it has one: a write that would
// pass the budget fails with -11016 and changes nothing.

#include "engine/storage/base_file.h"
#include "engine/storage/memory_budget.h"

#include <memory>

namespace velqor {

class TMemoryFile : public TBaseFile {
  public:
    static constexpr int64_t ChunkSize = 65536;

    explicit TMemoryFile(std::shared_ptr<TMemoryBudget> Budget = nullptr) : FBudget(std::move(Budget)) {}
    ~TMemoryFile() override;

    int32_t CreateNew() override;
    int32_t Read(int32_t fileHandle, void* buffer, int32_t numBytes) override;
    int32_t Write(int32_t fileHandle, const void* buffer, int32_t numBytes) override;

    // Bytes allocated: always a multiple of ChunkSize.
    int64_t FileBufferSize() const { return FFileBufferSize; }

  private:
    // Grows the content to hold newSize bytes; 0 or less frees every chunk.
    // Memory is never given back otherwise. False when the budget refuses
    // the growth, which then keeps what was there.
    bool ResizeFileBuffer(int64_t newSize);
    void CopyIn(int64_t position, const uint8_t* from, int64_t count);
    void CopyOut(int64_t position, uint8_t* to, int64_t count) const;
    void Zero(int64_t position, int64_t count);

    // Every allocated byte at or past the file's size is zero, so that a file
    // that grows again after a cut shows zeros and never stale bytes.
    std::vector<std::unique_ptr<uint8_t[]>> FFileBuffers;
    int64_t FFileBufferSize = 0;
    const std::shared_ptr<TMemoryBudget> FBudget;
};

} // namespace velqor
