// Building and reading messages.

#include "engine/server/wire_frame.h"

#include <cstring>

#include "engine/storage/engine_hooks.h"
#include "engine/storage/wire_versions.h"
#include "engine/support/bytes.h"
#include "engine/support/engine_error.h"

namespace velqor {

namespace {

// Turns a body that stands behind room for a header into a finished message, and a received
// message back into a body. EndPack compresses, pads, writes the header and enciphers last;
// BeginUnpack goes the other way, checking the total size before it deciphers and the body's size
// before it inflates. Both work in the caller's buffer, so the body BeginUnpack hands out is a
// view of that buffer or of Out.Inflated and is good only while they stay unchanged.
constexpr uint8_t kMaxLevel = 9;
// The chain leaves the last 4 bytes of an enciphered message plain: they are
// kept for padding.
constexpr size_t kPlainTail = 4;

// 27 becomes 32, and 32 stays 32.
size_t RoundUpTo8(size_t n) {
    return (n + 7) & ~size_t{7};
}

} // namespace

// Reads 27 bytes at fixed offsets and checks none of them, so the caller must see to the length
// first.
TWireHeader ReadWireHeader(const uint8_t* Bytes) {
    TWireHeader header;
    std::memcpy(header.Signature.data(), Bytes, kWireSignatureSize);
    header.TotalSize = GetLE<int32_t>(Bytes + 16);
    header.Compression = Bytes[20];
    header.Code = GetLE<uint16_t>(Bytes + 21);
    header.BodySize = GetLE<int32_t>(Bytes + 23);
    return header;
}

void WriteWireHeader(uint8_t* Bytes, const TWireHeader& Header) {
    std::memcpy(Bytes, Header.Signature.data(), kWireSignatureSize);
    PutLE(Bytes + 16, Header.TotalSize);
    Bytes[20] = Header.Compression;
    PutLE(Bytes + 21, Header.Code);
    PutLE(Bytes + 23, Header.BodySize);
}

// At level 0, or for a peer without the gate, the setting stands. Otherwise a body of 16 bytes
// gives 0, 17 to 1024 give 1, and 1025 the setting.
uint8_t EffectiveLevel(uint8_t Level, size_t BodySize, int64_t PeerVersion) {
    if (Level == 0 || !PeerKnows(PeerVersion, TWireGate::SmallBodyCompression)) return Level;
    if (BodySize <= 16) return 0;
    if (BodySize <= 1024) return 1;
    return Level;
}

void TWireFramer::EndPack(std::vector<uint8_t>& Message, uint16_t Code,
                          const TFrameSettings& Settings) const {
    if (Message.size() < kWireHeaderSize || Settings.Level > kMaxLevel)
        RaiseEngineError(VELQOR_COMPRESS, {}, FRecorder);
    size_t bodySize = Message.size() - kWireHeaderSize;
    const uint8_t level = EffectiveLevel(Settings.Level, bodySize, Settings.PeerVersion);
    if (level != 0) {
        std::vector<uint8_t> packed;
        // Only the client compresses at the lowered level, though the header states that level
        // from either side. BeginUnpack uses it just to tell whether to inflate.
        FHooks.Compress(Message.data() + kWireHeaderSize, static_cast<int32_t>(bodySize),
                        Settings.Side == TWireSide::Client ? level : Settings.Level, packed);
        Message.resize(kWireHeaderSize);
        Message.insert(Message.end(), packed.begin(), packed.end());
        bodySize = packed.size();
    }

    // The extra 4 bytes see to it that what the cipher leaves plain is padding and not body.
    const size_t total =
        RoundUpTo8(kWireHeaderSize + bodySize + (Settings.Cipher != nullptr ? kPlainTail : 0));
    if (total > static_cast<size_t>(kWireMaxLimit)) RaiseEngineError(VELQOR_COMPRESS, {}, FRecorder);
    Message.resize(total, 0);

    TWireHeader header;
    header.Signature = FSignature.Bytes();
    header.TotalSize = static_cast<int32_t>(total);
    // With a setting of 6, using 6 gives 6, using 1 gives 61 and using 0 gives 60; BeginUnpack
    // splits them again by ten.
    header.Compression = level == Settings.Level ? level : static_cast<uint8_t>(level + 10 * Settings.Level);
    header.Code = Code;
    header.BodySize = static_cast<int32_t>(bodySize);
    WriteWireHeader(Message.data(), header);

    // The total size at offset 16 must lie before kWireCipherStart, as BeginUnpack reads it before
    // deciphering.
    if (Settings.Cipher != nullptr)
        FHooks.Encrypt(Settings.Cipher, Message.data() + kWireCipherStart,
                       static_cast<int32_t>(total - kWireCipherStart));
}

bool TWireFramer::AcceptsSignature(const uint8_t* Bytes) const {
    const TMD5Digest digest = TMD5Digest::FromBytes(Bytes);
    return digest == FSignature || digest == TDataEngine::DefaultSignatureDigest();
}

void TWireFramer::Malformed() const {
    RaiseEngineError(VELQOR_UNCOMPRESS, {}, FRecorder);
}

void TWireFramer::BeginUnpack(std::vector<uint8_t>& Message, void* Cipher, int32_t Limit,
                              TUnpackedMessage& Out, TMessageBudget* Budget) const {
    // The length is tested first, so that reading at offset 16 stays inside the message.
    if (Message.size() < kWireHeaderSize || Message.size() > static_cast<size_t>(Limit) ||
        GetLE<int32_t>(Message.data() + 16) != static_cast<int32_t>(Message.size()))
        Malformed();
    if (Cipher != nullptr)
        FHooks.Decrypt(Cipher, Message.data() + kWireCipherStart,
                       static_cast<int32_t>(Message.size() - kWireCipherStart));

    Out.Header = ReadWireHeader(Message.data());
    Out.Inflated.clear();
    Out.Inflated.shrink_to_fit();
    Out.InflatedHold.Bind(Budget);
    const uint8_t byte = Out.Header.Compression;
    // Two decimal digits at most: the sender's level, then the level used.
    if (byte >= 10 * (kMaxLevel + 1)) Malformed();
    Out.Level = byte < 10 ? byte : byte % 10;
    Out.SenderLevel = byte < 10 ? byte : byte / 10;

    const int32_t sent = Out.Header.BodySize;
    // The sign is tested before the cast, which would turn -1 into a huge size.
    if (sent < 0 || static_cast<size_t>(sent) > Message.size() - kWireHeaderSize) Malformed();
    const uint8_t* body = Message.data() + kWireHeaderSize;
    if (Out.Level != 0) {
        // A body that would inflate past the room it has stops there.
        const size_t room = Out.InflatedHold.GrowUpTo(static_cast<size_t>(Limit) - kWireHeaderSize);
        FHooks.Decompress(body, sent, Out.Inflated, static_cast<int32_t>(room));
        Out.Body = Out.Inflated;
    } else {
        Out.Body = std::span<const uint8_t>(body, static_cast<size_t>(sent));
    }
    // From here on the header's sizes describe the inflated body and not what was sent.
    Out.Header.BodySize = static_cast<int32_t>(Out.Body.size());
    Out.Header.TotalSize = static_cast<int32_t>(kWireHeaderSize + Out.Body.size());
}

} // namespace velqor
