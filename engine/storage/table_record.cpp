/*
 * Treats a cached slot as raw bytes with header fields at fixed offsets: status at 0, a shared
 * number at 1, ID at 5 and hash from 9 to 24. Read fills the slot from a file block, and Write
 * copies it back out and clears the dirty flag. The slot stays deciphered in memory, whatever the
 * file holds.
 */
#include "engine/storage/table_record.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/data_file.h"
#include "engine/storage/record_header.h"
#include "engine/storage/write_capture.h"
#include "engine/support/bytes.h"

namespace velqor {

// A large cache holds one per record: the object should cost less than the
// record it holds.
static_assert(sizeof(TRecord) <= 64, "a cached record's object grew");

TRecord::TRecord(TDataFile* Owner) : TBuffer(Owner) {}

TDataFile* TRecord::DataFile() const {
    return static_cast<TDataFile*>(BufferedFile());
}

void TRecord::Read(const uint8_t* ReadBuffer) {
    // A set read flag makes this one call keep the bytes already in the slot; the next call can
    // copy again.
    if (ReadFlag()) {
        SetReadFlag(false);
        return;
    }
    // Copying now would lose unwritten changes or alter bytes under a current user.
    if (UseCount() > 0 || IsDirty()) return;
    const int32_t n = std::min(Size(), DataFile()->IOBlockSize());
    if (n > 0) std::memcpy(Buffer(), ReadBuffer, static_cast<size_t>(n));
    if (DataFile()->Encrypted()) DataFile()->Owner()->Decrypt(Buffer(), n);
    SetIsDirty(false);
}

void TRecord::Write(uint8_t* WriteBuffer) {
    const int32_t block = DataFile()->IOBlockSize();
    const int32_t n = std::max(0, std::min(Size(), block));
    if (n > 0) std::memcpy(WriteBuffer, Buffer(), static_cast<size_t>(n));
    // A 100-byte slot in a 128-byte block gets 28 zero bytes, so nothing left in the write buffer
    // reaches the file.
    if (n < block) std::memset(WriteBuffer + n, 0, static_cast<size_t>(block - n));
    // Works on the copy, so the cached slot stays readable.
    if (DataFile()->Encrypted()) DataFile()->Owner()->Encrypt(WriteBuffer, n);
    SetWriteFlag(false);
    SetIsDirty(false);
}

void TRecord::WriteImage(TWriteCapture& Capture, std::vector<TFilePiece>& Pieces) {
    if (DataFile()->Encrypted()) {
        TBuffer::WriteImage(Capture, Pieces);
        return;
    }
    // The slot's bytes are the file's: they go as they are.
    const auto blockSize = static_cast<size_t>(DataFile()->IOBlockSize());
    const auto n = std::min(static_cast<size_t>(Size()), blockSize);
    Pieces.push_back({Buffer(), n});
    if (n < blockSize) Pieces.push_back({Capture.Scratch(blockSize - n), blockSize - n});
    SetWriteFlag(false);
    SetIsDirty(false);
}

// A record buffer is at least a record header long (the data file refuses
// shorter slots), so the header bytes are always there.

uint8_t TRecord::Status() const {
    return Buffer()[0];
}

void TRecord::SetStatus(uint8_t Value) {
    Buffer()[0] = Value;
    SetIsDirty(true);
}

int32_t TRecord::NextFreeNumber() const {
    // In other slots these four bytes hold the original number, which must not be followed as a
    // chain link.
    return Status() == rsDeleted ? GetLE<int32_t>(Buffer() + 1) : 0;
}

void TRecord::SetNextFreeNumber(int32_t Value) {
    // Overwrites the original number, as both share bytes 1 to 4.
    PutLE<int32_t>(Buffer() + 1, Value);
    SetIsDirty(true);
}

int32_t TRecord::OriginalNumber() const {
    return GetLE<int32_t>(Buffer() + 1);
}

void TRecord::SetOriginalNumber(int32_t Value) {
    PutLE<int32_t>(Buffer() + 1, Value);
}

int32_t TRecord::ID() const {
    return GetLE<int32_t>(Buffer() + 5);
}

void TRecord::SetID(int32_t Value) {
    PutLE<int32_t>(Buffer() + 5, Value);
    SetIsDirty(true);
}

TMD5Digest TRecord::Hash() const {
    return TMD5Digest::FromBytes(Buffer() + 9);
}

void TRecord::SetHash(const TMD5Digest& Value) {
    const auto bytes = Value.Bytes();
    std::memcpy(Buffer() + 9, bytes.data(), bytes.size());
    SetIsDirty(true);
}

} // namespace velqor
