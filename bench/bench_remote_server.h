#pragma once
// A database server engine on 127.0.0.1 (a free port, the user "frota" with
// the password "senha") and a client engine that frames the messages of
// the benchmarks' raw clients; made once and kept for the whole run.

#include <functional>
#include <memory>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_server_settings.h"
#include "engine/server/data_socket.h"
#include "engine/server/database_server.h"
#include "engine/server/wire_credentials.h"
#include "engine/server/wire_frame.h"
#include "engine/server/wire_transfer.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/wire_items.h"
#include "engine/storage/wire_versions.h"

namespace velqor::bench {

constexpr const char* kRemoteBenchKey = "quorumplank";

struct TRemoteBenchWorld {
    TRemoteBenchWorld() {
        server.SetIsServer(true);
        InstallDataServer(server);
        TDataServerSettings settings = LoopbackServerSettings(folder / "bench");
        settings.ServerEncryptionPassword = kRemoteBenchKey;
        server.Initialize("velqor.lck", settings);
        server.AddServerUser("frota", "senha", "", false, 1000);
        server.StartMainServer();
        port = static_cast<TDatabaseServer&>(*server.DataServer()).MainPort();
        client.Initialize(folder / "client.lck");
    }
    ~TRemoteBenchWorld() {
        server.Reset();
        client.Reset();
    }
    TBenchFolder folder;
    TDataEngine server;
    TDataEngine client;
    int32_t port = 0;
};

inline TRemoteBenchWorld& RemoteBenchWorld() {
    static TRemoteBenchWorld world;
    return world;
}

// A cipher context of the shared key, as each session keeps its own.
inline std::shared_ptr<void> RemoteBenchCipher(TDataEngine& Engine) {
    std::shared_ptr<void> cipher;
    TMD5Digest digest;
    MD5DigestOfText(kRemoteBenchKey, digest);
    const auto key = digest.Bytes();
    int32_t size = 0;
    Engine.Hooks().CryptoInit(key.data(), static_cast<int32_t>(key.size()), cipher, size);
    return cipher;
}

// One request and, unless no reply is awaited, its reply's result code; -1
// when the connection failed.
inline int32_t Exchange(TDataSocket& Socket, TWireFramer& Framer, uint16_t Code,
                        const std::function<void(TWireItemWriter&)>& Items, bool AwaitReply = true) {
    std::vector<uint8_t> message;
    TWireFramer::BeginPack(message);
    TWireItemWriter writer(message);
    if (Items) Items(writer);
    Framer.EndPack(message, Code, {TWireSide::Client, 0, kWireEngineVersion, nullptr});
    if (!SendMessage(Socket, message)) return -1;
    if (!AwaitReply) return 0;
    if (ReceiveMessage(Socket, Framer, 10000, kWireDefaultLimit, message) != TReceiveResult::Complete)
        return -1;
    TUnpackedMessage reply;
    Framer.BeginUnpack(message, nullptr, kWireDefaultLimit, reply);
    return reply.Header.Code;
}

// Connect (0) and login (20), as a remote session does them; the socket, or
// none when either was refused.
inline std::unique_ptr<TDataSocket> ConnectAndLogin(TRemoteBenchWorld& World, TWireFramer& Framer,
                                                    void* Cipher) {
    auto socket = TDataSocket::Connect("127.0.0.1", World.port, nullptr);
    const int32_t connected = Exchange(*socket, Framer, REQUEST_CONNECTPARAMS, [](TWireItemWriter& w) {
        w.PackInt64(kWireEngineVersion);
        w.PackBool(false);
        w.PackString("BENCH4242");
        w.PackInt32(1);
    });
    if (connected != 0) return nullptr;
    const int32_t loggedIn = Exchange(*socket, Framer, REQUEST_LOGIN, [&](TWireItemWriter& w) {
        PackCredentials(w, World.client.Hooks(), Cipher, TCredentials{"frota", "senha"});
    });
    if (loggedIn != 0) return nullptr;
    return socket;
}

inline void Logout(TDataSocket& Socket, TWireFramer& Framer) {
    Exchange(Socket, Framer, REQUEST_LOGOUT, {}, false);
}

} // namespace velqor::bench
