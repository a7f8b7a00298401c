#pragma once
// Helpers for the engine's raw value buffers: the text held in a buffer, text
// written into one, and freeing a buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velqor {

// The null-terminated text at the start of a buffer; all BufferSize bytes
// when no terminator lies inside it.
inline std::string_view BufferText(const uint8_t* Buffer, size_t BufferSize) {
    const char* p = reinterpret_cast<const char*>(Buffer);
    return std::string_view(p, strnlen(p, BufferSize));
}

// Writes Text and its terminator. When they do not fit, writes an empty text
// (when at least the terminator fits) and returns false.
inline bool WriteBufferText(uint8_t* Buffer, size_t BufferSize, std::string_view Text) {
    if (Text.size() >= BufferSize) {
        if (BufferSize > 0) Buffer[0] = 0;
        return false;
    }
    std::memcpy(Buffer, Text.data(), Text.size());
    Buffer[Text.size()] = 0;
    return true;
}

// Frees a block from the C allocator (as the engine's resizable buffers are)
// and sets the reference to nil; a nil reference is accepted.
inline void FreeBuffer(void*& Buffer) {
    std::free(Buffer);
    Buffer = nullptr;
}

} // namespace velqor
