#pragma once
// A stand-in block file for the block cache, with every setting open to the
// caller: by default a 16-byte header and 8-byte blocks, which the tests keep
// in a memory file that counts its reads and writes.

#include "engine/storage/buffered_file.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/file_registry.h"
#include "engine/storage/test_files.h"
#include "engine/support/engine_error.h"

#include <memory>
#include <string>
#include <vector>

namespace velqor::testing_files {

// Makes counting memory files, and remembers the last one.
class TCountingRegistry : public TFileRegistry {
  public:
    using TFileRegistry::TFileRegistry;
    TCountingMemoryFile* Last = nullptr;

  protected:
    std::unique_ptr<TBaseFile> NewFile(bool isMemory, const std::string& name) override {
        if (!isMemory) return TFileRegistry::NewFile(isMemory, name);
        auto file = std::make_unique<TCountingMemoryFile>();
        file->SetFileName(name);
        Last = file.get();
        return file;
    }
};

class TTestTable : public TBufferedFileOwner {
  public:
    bool Written = false;
    bool Force = false;
    bool Changed = false; // reported once, at the next miss
    int ChangeChecks = 0;

    bool WrittenTo() const override { return Written; }
    void MarkWrittenTo() override { Written = true; }
    bool ForceBufferFlush() const override { return Force; }
    bool CheckForTableChanges(TBufferedFileReader*) override {
        ++ChangeChecks;
        const bool changed = Changed;
        Changed = false;
        return changed;
    }
    std::string TableName() const override { return "blocks"; }
    std::string ProperDataDirectoryName() const override { return "db"; }
};

// A block whose content cannot be taken in when its number is refused.
class TRefusingBuffer : public TBuffer {
  public:
    TRefusingBuffer(TBufferedFile* file, const int32_t& refused) : TBuffer(file), FRefused(refused) {}
    void Read(const uint8_t* readBuffer) override {
        TBuffer::Read(readBuffer);
        if (Number() == FRefused) RaiseEngineError(VELQOR_FILECORRUPT);
    }

  private:
    const int32_t& FRefused;
};

class TTestBlockFile : public TBufferedFile {
  public:
    // The default geometry.
    static constexpr int32_t Block = 8;
    static constexpr int64_t Header = 16;

    TTestBlockFile(TTestTable* table, TFileRegistry* registry, int32_t blockSize = Block,
                   int64_t headerSize = Header)
        : TBufferedFile(table, *registry), FBlockSize(blockSize), FHeaderSize(headerSize) {}

    int32_t Used = 0;
    int32_t MaxBuffers = 8;
    int32_t ReadAheadBufferCount = 1;
    int32_t ReadAhead = 8;
    int32_t Limit = 1000;
    int32_t Refused = 0; // the block whose content is refused when read
    uint8_t MRU = 2;
    uint8_t Expand = 4;

    // Makes the named file with content Bytes, header and `blocks` blocks,
    // and opens it again with an empty cache of maxBuffers buffers.
    void MakeWith(const std::vector<uint8_t>& bytes, int32_t blocks, bool exclusive, int32_t maxBuffers) {
        CreateFile();
        Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        CloseFile();
        SetExclusive(exclusive);
        OpenFile();
        Used = blocks;
        MaxBuffers = maxBuffers;
        InitializeBuffers();
    }

    std::unique_ptr<TBuffer> CreateBuffer() override {
        return std::make_unique<TRefusingBuffer>(this, Refused);
    }
    void RaiseBuffersCorrupt() override {
        TErrorContext context;
        context.TableName = TableName();
        RaiseEngineError(VELQOR_FILECORRUPT, context);
    }
    void CheckFileLimits() override {
        if (Used >= Limit) RaiseEngineError(VELQOR_TABLEFULL);
    }
    void IncIOBlocksUsed() override { ++Used; }
    int32_t GetMaxBufferCount() override { return MaxBuffers; }
    int32_t GetReadAheadBufferCount() override { return ReadAheadBufferCount; }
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

} // namespace velqor::testing_files
