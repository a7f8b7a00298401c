#pragma once
// Test helper: a client that speaks the protocol with hand-built frames, so
// that tests can send what a real client would never send.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/server/data_socket.h"
#include "engine/server/wire_credentials.h"
#include "engine/server/wire_frame.h"
#include "engine/server/wire_transfer.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/wire_items.h"
#include "engine/storage/wire_versions.h"

namespace velqor::testing {

// A reply read back: its result code and its items.
struct RawReply {
    uint16_t Code = 0;
    uint8_t Compression = 0;
    std::vector<uint8_t> Body;
    TWireItemReader Items() const { return TWireItemReader(Body); }
};

using RawItems = std::function<void(TWireItemWriter&)>;

class RawClient {
  public:
    // Engine: a client engine, whose hooks and signature frame the messages.
    // From: the loopback address the client connects from, so that the
    // server sees another address than 127.0.0.1 (empty: the system's choice).
    RawClient(TDataEngine& Engine, int32_t Port, const std::string& EncryptionPassword = "quorumplank",
              const std::string& From = {})
        : FEngine(Engine), FFramer(Engine) {
        Socket = From.empty() ? TDataSocket::Connect("127.0.0.1", Port, nullptr) : ConnectFrom(From, Port);
        TMD5Digest digest;
        MD5DigestOfText(EncryptionPassword, digest);
        const auto key = digest.Bytes();
        int32_t size = 0;
        Engine.Hooks().CryptoInit(key.data(), static_cast<int32_t>(key.size()), FCipher, size);
    }

    // Sends a request; no reply is awaited.
    void Send(uint16_t Code, const RawItems& Items = {}, uint8_t Level = 0) {
        std::vector<uint8_t> message;
        TWireFramer::BeginPack(message);
        TWireItemWriter writer(message);
        if (Items) Items(writer);
        TFrameSettings settings{TWireSide::Client, Level, FServerVersion,
                                Encrypted && FSetUp ? FCipher.get() : nullptr};
        FFramer.EndPack(message, Code, settings);
        SendMessage(*Socket, message);
    }

    // The next reply, or none when the connection closed or nothing came.
    std::optional<RawReply> Receive(int32_t TimeoutMs = 5000) {
        std::vector<uint8_t> message;
        if (ReceiveMessage(*Socket, FFramer, TimeoutMs, kWireDefaultLimit, message) !=
            TReceiveResult::Complete)
            return std::nullopt;
        TUnpackedMessage unpacked;
        FFramer.BeginUnpack(message, Encrypted && FSetUp ? FCipher.get() : nullptr, kWireDefaultLimit,
                            unpacked);
        FSetUp = true;
        RawReply reply;
        reply.Code = unpacked.Header.Code;
        reply.Compression = unpacked.Header.Compression;
        reply.Body.assign(unpacked.Body.begin(), unpacked.Body.end());
        return reply;
    }

    std::optional<RawReply> Call(uint16_t Code, const RawItems& Items = {}, uint8_t Level = 0) {
        Send(Code, Items, Level);
        return Receive();
    }

    // The result code of a call; -1 when no reply came.
    int32_t Result(uint16_t Code, const RawItems& Items = {}) {
        const auto reply = Call(Code, Items);
        return reply ? reply->Code : -1;
    }

    // Connect (0): the session's handle and unique ID are kept.
    int32_t Connect(int64_t Version = kWireEngineVersion, bool WithEncryption = false) {
        Version_ = Version;
        Encrypted = WithEncryption;
        const auto reply = Call(0, [&](TWireItemWriter& w) {
            w.PackInt64(Version);
            w.PackBool(WithEncryption);
            w.PackString(Process);
            w.PackInt32(Thread);
        });
        if (!reply) return -1;
        if (reply->Code == 0) {
            FServerVersion = kWireEngineVersion;
            TWireItemReader items = reply->Items();
            Handle = items.UnpackInt32();
            items.UnpackInt64();
            if (PeerKnows(Version, TWireGate::BuildNumber)) {
                items.UnpackInt32();
                items.UnpackString(64);
            }
            if (PeerKnows(Version, TWireGate::UniqueID)) UniqueID = items.UnpackString(64);
        }
        return reply->Code;
    }

    // Reconnect (10) to a session with the given identity.
    int32_t Reconnect(int32_t SessionHandle, const std::string& Identity, bool WithEncryption = false,
                      int64_t Version = kWireEngineVersion) {
        Encrypted = WithEncryption;
        FServerVersion = kWireEngineVersion;
        return Result(10, [&](TWireItemWriter& w) {
            w.PackInt64(Version);
            w.PackInt32(SessionHandle);
            w.PackBool(WithEncryption);
            w.PackString(Process);
            w.PackInt32(Thread);
            if (PeerKnows(Version, TWireGate::UniqueID)) w.PackString(Identity);
        });
    }

    // Login (20): the whole reply, or none when no reply came.
    std::optional<RawReply> LoginReply(const std::string& User, const std::string& Password) {
        return Call(20, [&](TWireItemWriter& w) {
            PackCredentials(w, FEngine.Hooks(), FCipher.get(), TCredentials{User, Password});
        });
    }
    int32_t Login(const std::string& User, const std::string& Password) {
        const auto reply = LoginReply(User, Password);
        return reply ? reply->Code : -1;
    }

    // True when the server closed the connection (nothing more to read).
    bool ClosedByServer(int32_t TimeoutMs = 5000) {
        if (!Socket->WaitForData(TimeoutMs)) return false;
        uint8_t byte = 0;
        try {
            return Socket->ReceiveBuf(&byte, 1) == 0;
        } catch (...) {
            return true;
        }
    }

    std::unique_ptr<TDataSocket> Socket;
    std::string Process = "ESTACAO01" + std::to_string(4242);
    int32_t Thread = 7;
    bool Encrypted = false;
    int32_t Handle = 0;
    std::string UniqueID;
    int64_t Version_ = kWireEngineVersion;

  private:
    static std::unique_ptr<TDataSocket> ConnectFrom(const std::string& From, int32_t Port) {
        const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, From.c_str(), &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(Port));
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(descriptor, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            close(descriptor);
            return nullptr;
        }
        return std::make_unique<TDataSocket>(descriptor, "127.0.0.1", nullptr);
    }

    TDataEngine& FEngine;
    TWireFramer FFramer;
    std::shared_ptr<void> FCipher;
    int64_t FServerVersion = 0;
    bool FSetUp = false;
};

} // namespace velqor::testing
