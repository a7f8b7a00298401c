#pragma once
// MD5 message digest (RFC 1321): the form of every signature, password and
// record digest the engine stores or sends.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velqor {

// Four 32-bit words; word A holds digest bytes 0-3 little-endian, and so on,
// so Bytes() is the digest in its standard byte order.
struct TMD5Digest {
    uint32_t A = 0;
    uint32_t B = 0;
    uint32_t C = 0;
    uint32_t D = 0;

    std::array<uint8_t, 16> Bytes() const;
    static TMD5Digest FromBytes(const uint8_t* bytes);
    bool operator==(const TMD5Digest&) const = default;
};

// Running state of one digest: four state words, the message length in bits
// (low word first) and the partial 64-byte block.
struct TMD5Context {
    uint32_t State[4];
    uint32_t Count[2];
    uint8_t Buffer[64];
};
static_assert(sizeof(TMD5Context) == 88);

void MD5Init(TMD5Context& context);
void MD5Update(TMD5Context& context, const void* data, size_t count);
// Pads, writes the digest and zeroes the context.
void MD5Final(TMD5Context& context, TMD5Digest& digest);

// Digest of the bytes of a single-byte string (no terminator).
void MD5DigestOfText(std::string_view text, TMD5Digest& digest);
void MD5DigestOfBuffer(const void* buffer, size_t count, TMD5Digest& digest);
bool SameMD5Digest(const TMD5Digest& a, const TMD5Digest& b);
// 32 upper-case hexadecimal characters, two per byte in stored order.
std::string MD5DigestToHex(const TMD5Digest& digest);

} // namespace velqor
