/*
 * Manages a table's BLOB file: its header, and the blocks that pass through the buffer cache as
 * TBlock objects. The header in memory holds the next number past the used blocks, the head of the
 * free blocks and an update stamp. Changes to it set IsDirty, and WriteHeader stores them and
 * clears the mark. A block fetched with GetBlock is handed back with PutBlock.
 */
#include "engine/storage/blob_file.h"

#include <algorithm>
#include <array>

#include "engine/storage/blob_block.h"
#include "engine/storage/blob_header_check.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_header.h"
#include "engine/support/engine_error.h"

namespace velqor {

TBlobFile::TBlobFile(ITableFileOwner* Owner, TDataEngine& Engine) : TTableFile(Owner, Engine) {}

TBlobFile::~TBlobFile() {
    try {
        TBlobFile::CloseFile();
    } catch (...) {
        // A destructor cannot report; the handle is gone either way.
    }
}

void TBlobFile::CreateFile() {
    TBufferedFile::CreateFile();
    FHeader = TBlobHeader{};
    FHeader.VersionNum = TableFileVersion;
    FHeader.FileSignature = FDataEngine.SignatureDigest();
    // Block numbers start at 1, so this value means that the file has no blocks yet.
    FHeader.NextEndingBlock = 1;
    FHeader.IsDirty = true;
}

void TBlobFile::OpenFile() {
    TBufferedFile::OpenFile();
    FHeader = TBlobHeader{};
    ReadHeader();
    // The stamp is checked before anything else in the header is relied on, and buffers are set up
    // last, once the block size is known to be in range.
    CheckStamp(FHeader.VersionNum, FHeader.FileSignature);
    // The block size comes from the data header; blocks of a size no table
    // can be made with would not be read as blocks.
    const int32_t blockSize = FOwner->BlobBlockSize();
    if (blockSize < MinBlobBlockSize || blockSize > MaxBlobBlockSize)
        RaiseTableError(*FOwner, VELQOR_HEADERCORRUPT);
    InitializeBuffers();
}

std::unique_ptr<TBuffer> TBlobFile::CreateBuffer() {
    // Passing this as owner is what makes the cast in TBlock::BlobFile valid.
    return std::unique_ptr<TBuffer>(new (ObjectPoolForNewBuffer()) TBlock(this));
}

void TBlobFile::RaiseBuffersCorrupt() {
    RaiseTableError(*FOwner, VELQOR_MEMOCORRUPT);
}

void TBlobFile::IncIOBlocksUsed() {
    // ValidBlockNumber measures links against this number, so it has to rise before a link to the
    // new block is checked.
    ++FHeader.NextEndingBlock;
    FHeader.IsDirty = true;
}

int32_t TBlobFile::GetMaxBufferCount() {
    if (BufferSize() <= 0) return FDataEngine.MaxBlobBufferCount();
    // Each buffer is charged for its data and its object: a budget of 1000000 with 900 + 100 bytes
    // each gives 1000, which a count limit of 500 cuts to 500. The result is at least 1, so a
    // block larger than the budget can still be held.
    const int32_t count =
        FDataEngine.MaxBlobBufferSize() / (BufferSize() + static_cast<int32_t>(sizeof(TBlock)));
    return std::max(1, std::min(count, FDataEngine.MaxBlobBufferCount()));
}

int32_t TBlobFile::GetReadAheadCount(TBufferedFileReader* DataCursor, uint8_t) {
    return std::min(FOwner->BlobReadAheadBlocks(DataCursor), ReadAheadBuffers());
}

bool TBlobFile::GetBlock(TBufferedFileReader* DataCursor, int32_t BlockNum, bool ReadAhead, uint8_t Direction,
                         TBlock*& BlockToGet) {
    return GetSoundBuffer(DataCursor, 0, BlockNum, ReadAhead, Direction, BlockToGet);
}

void TBlobFile::PutBlock(TBlock* BlockToRelease) {
    PutBuffer(BlockToRelease);
}

bool TBlobFile::CleanHeaderImage(std::vector<uint8_t>& Image) const {
    // A dirty header differs from the stored one, so no image is given and Image stays untouched.
    if (FHeader.IsDirty) return false;
    std::array<uint8_t, BlobHeaderSize> bytes{};
    EncodeBlobHeader(FHeader, bytes);
    Image.assign(bytes.begin(), bytes.end());
    return true;
}

void TBlobFile::ReadHeader() {
    std::array<uint8_t, BlobHeaderSize> bytes{};
    ReadRun(0, bytes.data(), BlobHeaderSize, FOwner->IsEncrypted());
    DecodeBlobHeader(bytes, FHeader);
    FHeader.IsDirty = false;
}

bool TBlobFile::WriteHeader(bool ForceHeader) {
    if (!ForceHeader && !FHeader.IsDirty) return false;
    // The stamp rises before encoding so that the stored bytes carry the new value.
    ++FHeader.UpdateStamp;
    std::array<uint8_t, BlobHeaderSize> bytes{};
    EncodeBlobHeader(FHeader, bytes);
    WriteRun(0, bytes.data(), BlobHeaderSize, FOwner->IsEncrypted());
    FOwner->MarkWrittenTo();
    // Cleared after the write, so a write that raises leaves the header marked as unsaved.
    FHeader.IsDirty = false;
    return true;
}

void TBlobFile::UpdateHeaderStamp() {
    // WriteHeader raises the stamp once more: 7 becomes 8 here and 9 in the file. Compare stamps
    // for change, not for distance.
    ++FHeader.UpdateStamp;
    FHeader.IsDirty = true;
    FOwner->MarkWrittenTo();
}

// Returns the header to the state without blocks but, unlike CreateFile, does not set
// FileSignature.
void TBlobFile::ClearHeader() {
    TBufferedFile::ClearHeader();
    FHeader.VersionNum = TableFileVersion;
    FHeader.UpdateStamp = 0;
    FHeader.NextEndingBlock = 1;
    FHeader.NextFreeBlock = 0;
    FHeader.IsDirty = true;
}

void TBlobFile::CheckHeader() {
    const uint16_t code = CheckBlobHeader(FHeader);
    if (code != 0) RaiseTableError(*FOwner, code);
}

bool TBlobFile::RepairHeader(TBufferedFileReader* DataCursor, bool VerifyOnly) {
    // The repair works on a copy, so a run that only verifies leaves the live header alone.
    // Otherwise the copy is taken over even when the result is false.
    TBlobHeader header = FHeader;
    int64_t fileSize = GetSize();
    const bool valid = RepairBlobHeader(
        header, FOwner->BlobBlockSize(), fileSize, VerifyOnly,
        [&](const std::string& line) { FOwner->DoLog(DataCursor, line); },
        [&](int64_t newSize) { TruncateForRepair(newSize); });
    if (!VerifyOnly) FHeader = header;
    return valid;
}

int32_t TBlobFile::GetNextFreeBlockNumber() const {
    // Zero means no free block, so the file grows: with ending number 8 the answer is 8, while a
    // free head of 3 gives 3. The header is not changed here; the caller moves the free head or
    // the ending number itself.
    if (FHeader.NextFreeBlock == 0) return FHeader.NextEndingBlock;
    // The free head may come from the file, so it is checked before it is used as a block number.
    if (!ValidBlockNumber(FHeader.NextFreeBlock)) RaiseTableError(*FOwner, VELQOR_MEMOCORRUPT);
    return FHeader.NextFreeBlock;
}

void TBlobFile::SetNextFreeBlockNumber(int32_t Value) {
    if (FHeader.NextFreeBlock == Value) return;
    FHeader.NextFreeBlock = Value;
    FHeader.IsDirty = true;
}

bool TBlobFile::ValidBlockNumber(int32_t BlockNum) const {
    return ValidChainNumber(BlockNum, FHeader.NextEndingBlock);
}

} // namespace velqor
