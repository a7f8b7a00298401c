/*
 * Converts a BLOB block between its file image and its cached form, and bounds access to its data.
 * Read deciphers the image if needed, decodes the header and checks it before taking the data;
 * Write and WriteImage go the other way and clear the dirty mark. The setters and data transfers
 * work on the cached copy, and what they change reaches the file with a later write. Lengths are
 * held against the data area, and one that does not fit raises an error.
 */
#include "engine/storage/blob_block.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/storage/write_capture.h"
#include "engine/support/engine_error.h"

namespace velqor {

TBlock::TBlock(TBlobFile* Owner) : TBuffer(Owner) {}

TBlobFile* TBlock::BlobFile() const {
    // The cast holds because the constructor takes nothing but a TBlobFile as owner.
    return static_cast<TBlobFile*>(BufferedFile());
}

// The block keeps its whole data area whatever its Length, so that a write
// always has the area's bytes to give.
int32_t TBlock::DataSize() const {
    return std::min(Size(), BlobFile()->BufferSize());
}

void TBlock::RaiseInvalidLength() const {
    RaiseTableError(*BlobFile()->Owner(), VELQOR_INVALIDBLOBLEN);
}

void TBlock::Copy(const TBuffer& BufferToCopy) {
    TBuffer::Copy(BufferToCopy);
    // The cast is unchecked, so the source must be a TBlock. The damage mark goes along, or a copy
    // of a damaged block would pass for a sound, empty one.
    const auto& source = static_cast<const TBlock&>(BufferToCopy);
    FHeader = source.FHeader;
    FDamaged = source.FDamaged;
}

void TBlock::Initialize(uint8_t DefinitionPos) {
    TBuffer::Initialize(DefinitionPos);
    FHeader = TBlockHeader{};
    FDamaged = false;
}

void TBlock::Read(const uint8_t* ReadBuffer) {
    // A set read flag is used up by one call, which leaves the block's content as it is.
    if (ReadFlag()) {
        SetReadFlag(false);
        return;
    }
    // A block in use or with unwritten changes keeps its memory state; loading the file's image
    // would lose those changes or alter data under its user.
    if (UseCount() > 0 || IsDirty()) return;
    TBlobFile& file = *BlobFile();
    const int32_t blockSize = file.IOBlockSize();
    // Read in place unless it must be deciphered first.
    const uint8_t* block = ReadBuffer;
    // Declared outside the branch because block may point into it until the data is copied.
    std::vector<uint8_t> deciphered;
    if (file.Owner()->IsEncrypted()) {
        deciphered.assign(ReadBuffer, ReadBuffer + blockSize);
        file.Owner()->Decrypt(deciphered.data(), blockSize);
        block = deciphered.data();
    }
    DecodeBlockHeader(std::span<const uint8_t, BlockHeaderSize>(block, BlockHeaderSize), FHeader);
    // Nothing after this trusts a length or a chain number it could not use.
    const bool damaged = FHeader.Length > file.BufferSize() || FHeader.TotalLength < 0 ||
                         !file.ValidBlockNumber(FHeader.PrevNumber) ||
                         !file.ValidBlockNumber(FHeader.NextNumber) || FHeader.PrevNumber == Number() ||
                         FHeader.NextNumber == Number();
    // A damaged block is emptied, so code that still reaches it finds no bad length or link;
    // FDamaged alone tells it from an empty block.
    if (damaged) {
        FDamaged = true;
        FHeader = TBlockHeader{};
        std::fill(Buffer(), Buffer() + Size(), 0);
    } else {
        FDamaged = false;
        std::copy_n(block + BlockHeaderSize, DataSize(), Buffer());
    }
    // This holds for a damaged block too: its zeros exist in memory, and reading it gives no
    // reason to write them over the file's bytes.
    SetIsDirty(false);
}

void TBlock::Write(uint8_t* WriteBuffer) {
    TBlobFile& file = *BlobFile();
    EncodeBlockHeader(FHeader, std::span<uint8_t, BlockHeaderSize>(WriteBuffer, BlockHeaderSize));
    const int32_t area = file.BufferSize();
    // Clearing the whole area first keeps old bytes of WriteBuffer out of the file when the data
    // is shorter than the area.
    std::memset(WriteBuffer + BlockHeaderSize, 0, static_cast<size_t>(area));
    std::copy_n(Buffer(), DataSize(), WriteBuffer + BlockHeaderSize);
    // Enciphering comes last because it covers header and data together, as Read deciphers them.
    if (file.Owner()->IsEncrypted()) file.Owner()->Encrypt(WriteBuffer, file.IOBlockSize());
    SetWriteFlag(false);
    SetIsDirty(false);
}

void TBlock::WriteImage(TWriteCapture& Capture, std::vector<TFilePiece>& Pieces) {
    TBlobFile& file = *BlobFile();
    // The pieces below hand out the cached bytes in the clear, so an encrypted block takes the
    // base class's way.
    if (file.Owner()->IsEncrypted()) {
        TBuffer::WriteImage(Capture, Pieces);
        return;
    }
    // Only the header is encoded; the data area goes as it is, and what it
    // does not hold of the area as zeros.
    uint8_t* header = Capture.Scratch(BlockHeaderSize);
    EncodeBlockHeader(FHeader, std::span<uint8_t, BlockHeaderSize>(header, BlockHeaderSize));
    Pieces.push_back({header, BlockHeaderSize});
    const auto data = static_cast<size_t>(DataSize());
    const auto area = static_cast<size_t>(file.BufferSize());
    // This piece is the block's own buffer, not a copy, so the data must stay unchanged until the
    // pieces are written.
    Pieces.push_back({Buffer(), data});
    if (data < area) Pieces.push_back({Capture.Scratch(area - data), area - data});
    SetWriteFlag(false);
    SetIsDirty(false);
}

void TBlock::SetPrevNumber(int32_t Value) {
    // Setting the same value again leaves a clean block clean and saves a write.
    if (FHeader.PrevNumber == Value) return;
    FHeader.PrevNumber = Value;
    SetIsDirty(true);
}

void TBlock::SetNextNumber(int32_t Value) {
    if (FHeader.NextNumber == Value) return;
    FHeader.NextNumber = Value;
    SetIsDirty(true);
}

void TBlock::SetLength(uint16_t Value) {
    if (Value > DataSize()) RaiseInvalidLength();
    FHeader.Length = Value;
    SetIsDirty(true);
}

void TBlock::SetSignature(int32_t Value) {
    if (FHeader.Signature == Value) return;
    FHeader.Signature = Value;
    SetIsDirty(true);
}

void TBlock::SetTotalLength(int32_t Value) {
    if (FHeader.TotalLength == Value) return;
    FHeader.TotalLength = Value;
    SetIsDirty(true);
}

uint16_t TBlock::GetBlockData(uint16_t Offset, uint16_t LengthToGet, uint8_t* BlobBuffer) const {
    if (LengthToGet > BlobFile()->BufferSize()) RaiseInvalidLength();
    // With Length 100, a request for 200 bytes at offset 0 copies and returns 100.
    const int32_t count = std::min(LengthToGet, FHeader.Length);
    if (Offset + count > DataSize()) RaiseInvalidLength();
    if (count > 0) std::memcpy(BlobBuffer, Buffer() + Offset, static_cast<size_t>(count));
    return static_cast<uint16_t>(count);
}

uint16_t TBlock::PutBlockData(uint16_t Offset, uint16_t LengthToSet, const uint8_t* BlobBuffer) {
    if (LengthToSet > BlobFile()->BufferSize() || Offset + LengthToSet > DataSize()) RaiseInvalidLength();
    // Length is set, not just raised: 20 bytes put at offset 10 into a block of Length 100 leave
    // Length 30. A block is therefore filled from front to back.
    FHeader.Length = static_cast<uint16_t>(Offset + LengthToSet);
    if (LengthToSet > 0) std::memcpy(Buffer() + Offset, BlobBuffer, LengthToSet);
    SetIsDirty(true);
    return LengthToSet;
}

void TBlock::TruncateBlockData(uint16_t Offset) {
    // An offset equal to the data size raises here, though SetLength accepts that value.
    if (Offset >= DataSize()) RaiseInvalidLength();
    FHeader.Length = Offset;
    // Writes give the whole data area whatever the Length, so cut bytes left in place would still
    // reach the file.
    std::fill(Buffer() + Offset, Buffer() + DataSize(), 0);
    SetIsDirty(true);
}

} // namespace velqor
