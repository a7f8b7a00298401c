/*
 * Moves a value between its plain bytes in memory and the form its chain stores, keeping the dirty
 * mark in step: a resize sets it, while bytes taken from storage clear it.
 */
#include "engine/cursor/blob_buffer.h"

#include "engine/storage/engine_hooks.h"

namespace velqor {

void TBlobBuffer::SetSize(int32_t Value) {
    if (Value == Size()) return;
    FBuffer.resize(static_cast<size_t>(Value), 0);
    FIsDirty = true;
}

void TBlobBuffer::Assign(std::vector<uint8_t>&& Value) {
    FBuffer = std::move(Value);
    FIsDirty = false;
}

const std::vector<uint8_t>& TBlobBuffer::CompressBuffer(TEngineHooks& Hooks,
                                                        std::vector<uint8_t>& Scratch) const {
    // The result refers to the value's own buffer or to Scratch, so both must outlive its use.
    if (!Compressed() || FBuffer.empty()) return FBuffer;
    Hooks.Compress(FBuffer.data(), Size(), FCompression, Scratch);
    return Scratch;
}

void TBlobBuffer::UncompressBuffer(TEngineHooks& Hooks, std::vector<uint8_t>&& Stored) {
    if (!Compressed() || Stored.empty()) {
        Assign(std::move(Stored));
        return;
    }
    std::vector<uint8_t> plain;
    Hooks.Decompress(Stored.data(), static_cast<int32_t>(Stored.size()), plain,
                     static_cast<int32_t>(MaxBlobSize));
    Assign(std::move(plain));
}

} // namespace velqor
