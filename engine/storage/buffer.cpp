#include "engine/storage/buffer.h"

#include "engine/storage/buffered_file.h"
#include "engine/storage/write_capture.h"

#include <algorithm>
#include <cstring>

namespace velqor {

TBuffer::TBuffer(TBufferedFile* owner) : FBufferedFile(owner) {
    SetSize(owner->BufferSize());
}

void TBuffer::SetSize(int32_t value) {
    if (value == FSize) return;
    if (value <= 0) {
        std::vector<uint8_t>().swap(FBuffer);
        FSize = 0;
        return;
    }
    if (value > static_cast<int32_t>(FBuffer.size())) FBuffer.resize(static_cast<size_t>(value));
    if (value > FSize) std::memset(FBuffer.data() + FSize, 0, static_cast<size_t>(value - FSize));
    FSize = value;
}

int32_t TBuffer::TransferSize() const {
    return std::min(FBufferedFile->BufferSize(), static_cast<int32_t>(FBuffer.size()));
}

void TBuffer::Copy(const TBuffer& toCopy) {
    FIsDirty = toCopy.FIsDirty;
    FNumber = toCopy.FNumber;
    const int32_t n = std::min(FSize, toCopy.FSize);
    if (n > 0) std::memcpy(FBuffer.data(), toCopy.FBuffer.data(), static_cast<size_t>(n));
}

void TBuffer::CopyBuffer(const uint8_t* bufferToCopy) {
    if (FSize > 0) std::memcpy(FBuffer.data(), bufferToCopy, static_cast<size_t>(FSize));
    FIsDirty = true;
}

void TBuffer::CopyToBuffer(uint8_t* bufferToCopyTo) const {
    if (FSize > 0) std::memcpy(bufferToCopyTo, FBuffer.data(), static_cast<size_t>(FSize));
}

void TBuffer::Initialize(uint8_t) {
    std::fill(FBuffer.begin(), FBuffer.end(), 0);
    FWriteFlag = false;
    FReadFlag = false;
    FIsDirty = false;
}

void TBuffer::Read(const uint8_t* readBuffer) {
    if (FReadFlag) {
        FReadFlag = false;
        return;
    }
    if (FUseCount > 0 || FIsDirty) return;
    const int32_t n = TransferSize();
    if (n > 0) std::memcpy(FBuffer.data(), readBuffer, static_cast<size_t>(n));
    FIsDirty = false;
}

void TBuffer::Write(uint8_t* writeBuffer) {
    const int32_t n = TransferSize();
    if (n > 0) std::memcpy(writeBuffer, FBuffer.data(), static_cast<size_t>(n));
    FWriteFlag = false;
    FIsDirty = false;
}

void TBuffer::WriteImage(TWriteCapture& capture, std::vector<TFilePiece>& pieces) {
    const auto size = static_cast<size_t>(FBufferedFile->IOBlockSize());
    uint8_t* image = capture.Scratch(size);
    Write(image);
    pieces.push_back({image, size});
}

bool TBuffer::IsEqualTo(const TBuffer& toCompare) const {
    if (toCompare.FSize < FSize) return false;
    return FSize == 0 ||
           std::memcmp(FBuffer.data(), toCompare.FBuffer.data(), static_cast<size_t>(FSize)) == 0;
}

bool TBuffer::IsEqualToBuffer(const uint8_t* bufferToCompare) const {
    return FSize == 0 || std::memcmp(FBuffer.data(), bufferToCompare, static_cast<size_t>(FSize)) == 0;
}

} // namespace velqor
