#pragma once
// A table's BLOB file: the 512-byte header and blocks of the table's BLOB
// block size, cached as TBlock buffers. One value is a chain of blocks; free
// blocks form a chain of their own. On an encrypted table the header and each
// block are enciphered.

#include <cstdint>
#include <string>

#include "engine/storage/blob_header.h"
#include "engine/storage/header_repair_log.h"
#include "engine/storage/table_file.h"

namespace velqor {

class TBlock;

// The block sizes a table may have.
constexpr int32_t MinBlobBlockSize = 64;
constexpr int32_t MaxBlobBlockSize = 65536;

class TBlobFile : public TTableFile {
  public:
    TBlobFile(ITableFileOwner* Owner, TDataEngine& Engine);
    ~TBlobFile() override;

    void OpenFile() override;
    void CreateFile() override;

    // Block cache.
    std::unique_ptr<TBuffer> CreateBuffer() override;
    [[noreturn]] void RaiseBuffersCorrupt() override;
    void IncIOBlocksUsed() override;
    int32_t GetMaxBufferCount() override;
    int32_t GetReadAheadBufferCount() override { return 1; }
    int32_t IOBlockSize() const override { return FOwner->BlobBlockSize(); }
    int32_t BufferSize() const override { return FOwner->BlobBlockSize() - BlockHeaderSize; }
    int64_t HeaderSize() const override { return BlobHeaderSize; }
    int32_t IOBlocksUsed() const override { return BlocksBeforeEnding(FHeader.NextEndingBlock); }
    int32_t LastUpdateStamp() const override { return FHeader.UpdateStamp; }
    uint8_t MRUBuffers() const override { return 4; }
    uint8_t BufferExpand() const override { return 32; }
    int32_t GetReadAheadCount(TBufferedFileReader* DataCursor, uint8_t Direction) override;
    // A block from the cache; raises 8963 for a block found damaged. False
    // only when another process changed the table (see GetBuffer).
    bool GetBlock(TBufferedFileReader* DataCursor, int32_t BlockNum, bool ReadAhead, uint8_t Direction,
                  TBlock*& BlockToGet);
    void PutBlock(TBlock* BlockToRelease);

    // Header.
    void ReadHeader() override;
    bool CleanHeaderImage(std::vector<uint8_t>& Image) const override;
    bool WriteHeader(bool ForceHeader) override;
    void UpdateHeaderStamp() override;
    void ClearHeader() override;
    void CheckHeader() override;
    bool RepairHeader(TBufferedFileReader* DataCursor, bool VerifyOnly) override;
    const TBlobHeader& GetHeader() const { return FHeader; }
    void AssignRemoteHeader(const TBlobHeader& Header) { FHeader = Header; }

    // The block the next new block takes: the head of the free chain, or the
    // end of the file when the chain is empty.
    int32_t GetNextFreeBlockNumber() const;
    void SetNextFreeBlockNumber(int32_t Value);
    bool ValidBlockNumber(int32_t BlockNum) const;

  private:
    TBlobHeader FHeader;
};

} // namespace velqor
