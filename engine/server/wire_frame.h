#pragma once
// Messages of the client/server protocol: a 27-byte header, a body of items
// and zero padding up to a multiple of 8 bytes. Requests and replies share
// the layout (TRequestHeader: RequestSignature, TotalRequestSize,
// RequestCompression, RequestCode, RequestParamSize; TReplyHeader:
// ReplySignature, TotalReplySize, ReplyCompression, ResultCode, ResultSize):
//
//   offset 0  16 bytes  the engine's signature digest
//          16 int32     total size, header and padding included
//          20 byte      compression byte
//          21 word      request code or result code
//          23 int32     body size as sent (compressed size when compressed)
//
// The body may travel as one zlib stream, and from byte 20 on the message may
// be enciphered (Blowfish in CBC over whole blocks, a fresh chain for each
// message); bytes 0 to 19 always travel plain. An enciphered message is
// padded so that its last 4 bytes, which the chain leaves plain, are padding
// and never data.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/server/message_budget.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/wire_items.h"

namespace velqor {

class TEngineHooks;

constexpr size_t kWireHeaderSize = 27;
constexpr size_t kWireSignatureSize = 16;
// Where encipherment starts: after the signature and the total size.
constexpr size_t kWireCipherStart = 20;
// The most one socket call moves.
constexpr size_t kWireChunkSize = 65536;

// The most a reader takes in one message: before login, by default after it,
// and the most any setting may allow.
constexpr int32_t kWireLimitBeforeLogin = 64 * 1024;
constexpr int32_t kWireDefaultLimit = 256 * 1024 * 1024;
constexpr int32_t kWireMaxLimit = 1024 * 1024 * 1024;

struct TWireHeader {
    std::array<uint8_t, kWireSignatureSize> Signature{};
    int32_t TotalSize = 0;
    uint8_t Compression = 0;
    uint16_t Code = 0;
    int32_t BodySize = 0;
};

TWireHeader ReadWireHeader(const uint8_t* Bytes);
void WriteWireHeader(uint8_t* Bytes, const TWireHeader& Header);

// Which end builds: a client compresses at the level it marks, a server at
// the client's own level whatever it marks.
enum class TWireSide : uint8_t { Client, Server };

struct TFrameSettings {
    TWireSide Side = TWireSide::Client;
    // The configured level (a client's) or the client's level (a server's), 0 to 9.
    uint8_t Level = 0;
    // The peer's engine version, 0 before it is known.
    int64_t PeerVersion = 0;
    // The cipher context when this message is enciphered, else nil. A chain
    // starts afresh for every message.
    void* Cipher = nullptr;
};

// The effective level for a body: the configured one, except that a peer
// from 4.11 gets bodies up to 16 bytes plain and up to 1024 at level 1.
uint8_t EffectiveLevel(uint8_t Level, size_t BodySize, int64_t PeerVersion);

// A message read back: its header (body size and total as unpacked), the
// levels its compression byte names and its logical body.
struct TUnpackedMessage {
    TUnpackedMessage() = default;
    TUnpackedMessage(const TUnpackedMessage&) = delete;
    TUnpackedMessage& operator=(const TUnpackedMessage&) = delete;

    TWireHeader Header;
    // The level the body travelled at.
    uint8_t Level = 0;
    // The level the sender is configured with (a server answers at it).
    uint8_t SenderLevel = 0;
    std::span<const uint8_t> Body;
    std::vector<uint8_t> Inflated;
    // What the inflated body holds of the server's budget.
    TBudgetHold InflatedHold;

    TWireItemReader Items(IErrorRecorder* Recorder = nullptr) const {
        return TWireItemReader(Body, Recorder);
    }
};

// Frames messages with one engine's hooks (compression and cipher) and
// signature.
class TWireFramer {
  public:
    explicit TWireFramer(TDataEngine& Engine)
        : FHooks(Engine.Hooks()), FSignature(Engine.SignatureDigest()), FRecorder(&Engine) {}

    // Starts a message: the header's room, no items.
    static void BeginPack(std::vector<uint8_t>& Message) { Message.assign(kWireHeaderSize, 0); }
    // Finishes the message the items were appended to: compression,
    // header, padding and encipherment. Raises 15001 when compression fails.
    void EndPack(std::vector<uint8_t>& Message, uint16_t Code, const TFrameSettings& Settings) const;

    // Whether the first 16 bytes of a message are this engine's signature
    // digest or the digest of the default signature text.
    bool AcceptsSignature(const uint8_t* Bytes) const;

    // Reads a whole received message (its total size as sent, which the
    // receiver has checked against Limit): deciphers it in place when Cipher
    // is given, takes the header and inflates the body up to Limit, and up
    // to what Budget (when given) has room for: inflating stops there. A
    // malformed header or body raises 15002.
    void BeginUnpack(std::vector<uint8_t>& Message, void* Cipher, int32_t Limit, TUnpackedMessage& Out,
                     TMessageBudget* Budget = nullptr) const;

    IErrorRecorder* Recorder() const { return FRecorder; }

  private:
    [[noreturn]] void Malformed() const;

    TEngineHooks& FHooks;
    const TMD5Digest& FSignature;
    IErrorRecorder* FRecorder;
};

} // namespace velqor
