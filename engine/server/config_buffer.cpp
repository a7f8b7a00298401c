/*
 * Turns numbers and texts into the bytes of a configuration body and back. The writers here hand
 * their bytes to Write, which appends them; the number readers take theirs through Read, which
 * checks and advances FPos. Shifts fix the byte order whatever the host's. Nothing in the body
 * marks a field's type, so reads must follow the order of the writes.
 */
#include "engine/server/config_buffer.h"

#include <cstring>

namespace velqor {

void TConfigWriter::Write(const void* Buffer, size_t NumBytes) {
    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    FBytes.insert(FBytes.end(), bytes, bytes + NumBytes);
}

void TConfigWriter::WriteWord(uint16_t Value) {
    const uint8_t bytes[2] = {uint8_t(Value), uint8_t(Value >> 8)};
    Write(bytes, 2);
}

void TConfigWriter::WriteInt32(int32_t Value) {
    const auto v = static_cast<uint32_t>(Value);
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Write(bytes, 4);
}

void TConfigWriter::WriteDouble(double Value) {
    uint64_t v = 0;
    // The bits are copied, not converted, so ReadDouble restores the exact value.
    std::memcpy(&v, &Value, 8);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(v >> (8 * i));
    Write(bytes, 8);
}

void TConfigWriter::WriteString(const std::string& Text) {
    WriteInt32(static_cast<int32_t>(Text.size()));
    Write(Text.data(), Text.size());
}

void TConfigReader::Read(void* Buffer, size_t NumBytes) {
    // The check comes before the copy, so a read that fails leaves both Buffer and FPos as they
    // were.
    if (NumBytes > Left()) throw TConfigBufferError("the configuration body ends too early");
    if (NumBytes != 0) std::memcpy(Buffer, FData + FPos, NumBytes);
    FPos += NumBytes;
}

uint8_t TConfigReader::ReadByte() {
    uint8_t value = 0;
    Read(&value, 1);
    return value;
}

uint16_t TConfigReader::ReadWord() {
    uint8_t bytes[2];
    Read(bytes, 2);
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

int32_t TConfigReader::ReadInt32() {
    uint8_t bytes[4];
    Read(bytes, 4);
    return static_cast<int32_t>(uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
                                (uint32_t(bytes[3]) << 24));
}

double TConfigReader::ReadDouble() {
    uint8_t bytes[8];
    Read(bytes, 8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(bytes[i]) << (8 * i);
    double value = 0;
    std::memcpy(&value, &v, 8);
    return value;
}

std::string TConfigReader::ReadString() {
    const int32_t length = ReadInt32();
    // The negative test guards the cast to size_t. On failure the four length bytes are already
    // consumed.
    if (length < 0 || static_cast<size_t>(length) > Left())
        throw TConfigBufferError("a text of the configuration body is longer than the body");
    std::string text(reinterpret_cast<const char*>(FData + FPos), static_cast<size_t>(length));
    FPos += static_cast<size_t>(length);
    return text;
}

int32_t TConfigReader::ReadCount(size_t MinItemBytes) {
    const int32_t count = ReadInt32();
    // Dividing avoids a product that could overflow: with 20 bytes left and items of at least 8, a
    // count of 2 passes and 3 throws. A minimum of 0 counts as 1, which avoids dividing by zero.
    if (count < 0 || static_cast<size_t>(count) > Left() / (MinItemBytes == 0 ? 1 : MinItemBytes))
        throw TConfigBufferError("a count of the configuration body is larger than the body");
    return count;
}

} // namespace velqor
