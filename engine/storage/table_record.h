#pragma once
// One record slot of a data file held in the block cache: the 25-byte record
// header read and written in place in the slot's bytes, deciphered when read
// and enciphered when written on an encrypted table.

#include <cstdint>

#include "engine/storage/buffer.h"
#include "engine/support/md5.h"

namespace velqor {

class TDataFile;

class TRecord : public TBuffer {
  public:
    explicit TRecord(TDataFile* Owner);

    void Read(const uint8_t* ReadBuffer) override;
    void Write(uint8_t* WriteBuffer) override;
    void WriteImage(TWriteCapture& Capture, std::vector<TFilePiece>& Pieces) override;

    uint8_t Status() const;
    void SetStatus(uint8_t Value);
    // The next deleted slot; 0 unless the slot is deleted.
    int32_t NextFreeNumber() const;
    void SetNextFreeNumber(int32_t Value);
    // The slot the record was read from or allocated at. Setting it does not
    // mark the record changed.
    int32_t OriginalNumber() const;
    void SetOriginalNumber(int32_t Value);
    int32_t ID() const;
    void SetID(int32_t Value);
    TMD5Digest Hash() const;
    void SetHash(const TMD5Digest& Value);

  private:
    TDataFile* DataFile() const;
};

} // namespace velqor
