#pragma once
// One block of a BLOB file held in the block cache: the 18-byte block header
// and the data area after it.
//
// A block read from the file is checked: a used length beyond the data area,
// a negative total length, or a chain number outside the file or pointing at
// the block itself marks it damaged, and every fetch of it through
// TBlobFile::GetBlock raises 8963.

#include <cstdint>

#include "engine/storage/blob_header.h"
#include "engine/storage/buffer.h"

namespace velqor {

class TBlobFile;

class TBlock : public TBuffer {
  public:
    explicit TBlock(TBlobFile* Owner);

    void Copy(const TBuffer& BufferToCopy) override;
    void Initialize(uint8_t DefinitionPos) override;
    void Read(const uint8_t* ReadBuffer) override;
    void Write(uint8_t* WriteBuffer) override;
    void WriteImage(TWriteCapture& Capture, std::vector<TFilePiece>& Pieces) override;

    int32_t PrevNumber() const { return FHeader.PrevNumber; }
    void SetPrevNumber(int32_t Value);
    int32_t NextNumber() const { return FHeader.NextNumber; }
    void SetNextNumber(int32_t Value);
    uint16_t Length() const { return FHeader.Length; }
    // 10029 for a length beyond the data area.
    void SetLength(uint16_t Value);
    int32_t Signature() const { return FHeader.Signature; }
    void SetSignature(int32_t Value);
    int32_t TotalLength() const { return FHeader.TotalLength; }
    void SetTotalLength(int32_t Value);
    const TBlockHeader& Header() const { return FHeader; }
    bool Damaged() const { return FDamaged; }

    // Data transfers; 10029 for a transfer longer than the data area.
    // Copies min(LengthToGet, Length) bytes from Offset; returns the count.
    uint16_t GetBlockData(uint16_t Offset, uint16_t LengthToGet, uint8_t* BlobBuffer) const;
    // Length := Offset + LengthToSet; returns LengthToSet.
    uint16_t PutBlockData(uint16_t Offset, uint16_t LengthToSet, const uint8_t* BlobBuffer);
    // Length := Offset, and the data after it zeroed.
    void TruncateBlockData(uint16_t Offset);

  private:
    TBlobFile* BlobFile() const;
    int32_t DataSize() const;
    [[noreturn]] void RaiseInvalidLength() const;

    TBlockHeader FHeader;
    bool FDamaged = false;
};

} // namespace velqor
