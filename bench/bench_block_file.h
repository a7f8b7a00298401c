/*
 * Gives the buffered file classes the smallest owner and file that let them run without a real
 * table. The file's overrides answer from plain fields, so a benchmark sets the cache's size and
 * read-ahead by assigning them. MakeWith comes first: it writes the content, opens the file again
 * and sets up the buffers. The header hooks do nothing, so the block count lives only in memory.
 */
#pragma once
// A block file for the cache benchmarks: the block cache over a plain file
// with a fixed header and block size, whose table never changes elsewhere.

#include "engine/storage/buffered_file.h"
#include "engine/support/engine_error.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velqor::bench {

// The written mark starts false and, once set, is not cleared here, so a benchmark that needs it
// false again takes a new table.
class TBenchTable : public TBufferedFileOwner {
  public:
    bool WrittenTo() const override { return FWritten; }
    void MarkWrittenTo() override { FWritten = true; }
    bool ForceBufferFlush() const override { return false; }
    bool CheckForTableChanges(TBufferedFileReader*) override { return false; }
    std::string TableName() const override { return "bench"; }
    std::string ProperDataDirectoryName() const override { return "bench"; }

  private:
    bool FWritten = false;
};

class TBenchBlockFile : public TBufferedFile {
  public:
    TBenchBlockFile(TBenchTable& table, TFileRegistry& registry, int32_t blockSize, int64_t headerSize)
        : TBufferedFile(&table, registry), FBlockSize(blockSize), FHeaderSize(headerSize) {}

    // The number of blocks in the file, set by MakeWith and raised by IncIOBlocksUsed.
    int32_t Used = 0;
    int32_t MaxBuffers = 8;
    int32_t ReadAheadBufferCount = 1;
    int32_t ReadAhead = 8;
    uint8_t MRU = 2;
    uint8_t Expand = 4;

    // Makes the file with content bytes, header and `blocks` blocks, and
    // opens it again with an empty cache of maxBuffers buffers.
    void MakeWith(const std::vector<uint8_t>& bytes, int32_t blocks, bool exclusive, int32_t maxBuffers) {
        // Closed and opened again so that the exclusive setting is in place when the file is
        // opened for use.
        CreateFile();
        Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        CloseFile();
        SetExclusive(exclusive);
        OpenFile();
        // Taken from the caller and not worked out from the bytes, so the two must agree: a
        // 512-byte header and 3 blocks of 4096 need 12800 bytes. Both fields are set before
        // InitializeBuffers, so that the overrides already answer with the new values.
        Used = blocks;
        MaxBuffers = maxBuffers;
        InitializeBuffers();
    }

    std::unique_ptr<TBuffer> CreateBuffer() override { return std::make_unique<TBuffer>(this); }
    [[noreturn]] void RaiseBuffersCorrupt() override { RaiseFileError(VELQOR_FILECORRUPT); }
    void CheckFileLimits() override {}
    void IncIOBlocksUsed() override { ++Used; }
    int32_t GetMaxBufferCount() override { return MaxBuffers; }
    int32_t GetReadAheadBufferCount() override { return ReadAheadBufferCount; }
    // Equal to BufferSize, so one buffer holds exactly one block.
    int32_t IOBlockSize() const override { return FBlockSize; }
    int32_t BufferSize() const override { return FBlockSize; }
    int64_t HeaderSize() const override { return FHeaderSize; }
    int32_t IOBlocksUsed() const override { return Used; }
    int32_t LastUpdateStamp() const override { return 0; }
    uint8_t MRUBuffers() const override { return MRU; }
    uint8_t BufferExpand() const override { return Expand; }
    int32_t GetReadAheadCount(TBufferedFileReader*, uint8_t) override { return ReadAhead; }
    void ReadHeader() override {}
    bool WriteHeader(bool) override { return false; }
    void UpdateHeaderStamp() override {}
    void CheckHeader() override {}
    bool RepairHeader(TBufferedFileReader*, bool) override { return false; }
    bool CheckForChanges() override { return false; }

  private:
    int32_t FBlockSize;
    int64_t FHeaderSize;
};

} // namespace velqor::bench
