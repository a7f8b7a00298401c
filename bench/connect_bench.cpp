// A client's connect, login and logout over 127.0.0.1, with 1 and 16 clients
// at once, beside a PostgreSQL connection opened and closed through libpq
// against a throw-away cluster that the run starts and stops.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>

#include "bench/bench_folder.h"
#include "engine/server/data_socket.h"
#include "engine/server/database_server.h"
#include "engine/server/wire_credentials.h"
#include "engine/server/wire_frame.h"
#include "engine/server/wire_transfer.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/wire_items.h"
#include "engine/storage/wire_versions.h"

#ifdef VELQOR_BENCH_LIBPQ
#include <libpq-fe.h>

#include "bench/bench_postgres.h"
#endif

namespace {

using namespace velqor;

constexpr const char* kKey = "quorumplank";

// A server engine on 127.0.0.1 with a free port and the user the clients
// log in as, and a client engine that frames their messages; both live for
// the whole run.
struct TConnectWorld {
    TConnectWorld() {
        server.SetIsServer(true);
        InstallDataServer(server);
        TDataServerSettings settings;
        settings.ServerMainAddress = "127.0.0.1";
        settings.ServerMainPort = 0;
        settings.ServerMainThreadCacheSize = 32;
        settings.ServerAdminAddress = "127.0.0.1";
        settings.ServerAdminPort = 0;
        settings.ServerEncryptionPassword = kKey;
        settings.ServerConfigFileName = folder / "bench";
        server.Initialize("velqor.lck", settings);
        server.AddServerUser("frota", "senha", "", false, 1000);
        server.StartMainServer();
        port = static_cast<TDatabaseServer&>(*server.DataServer()).MainPort();
        client.Initialize(folder / "client.lck");
    }
    ~TConnectWorld() {
        server.Reset();
        client.Reset();
    }
    bench::TBenchFolder folder;
    TDataEngine server;
    TDataEngine client;
    int32_t port = 0;
};

TConnectWorld& World() {
    static TConnectWorld world;
    return world;
}

// One request and, unless it is the logout, its reply's result code.
int32_t Exchange(TDataSocket& Socket, TWireFramer& Framer, uint16_t Code,
                 const std::function<void(TWireItemWriter&)>& Items, bool AwaitReply = true) {
    std::vector<uint8_t> message;
    TWireFramer::BeginPack(message);
    TWireItemWriter writer(message);
    Items(writer);
    Framer.EndPack(message, Code, {TWireSide::Client, 0, kWireEngineVersion, nullptr});
    if (!SendMessage(Socket, message)) return -1;
    if (!AwaitReply) return 0;
    if (ReceiveMessage(Socket, Framer, 10000, kWireDefaultLimit, message) != TReceiveResult::Complete)
        return -1;
    TUnpackedMessage reply;
    Framer.BeginUnpack(message, nullptr, kWireDefaultLimit, reply);
    return reply.Header.Code;
}

// Connect (0), login (20) and logout (30), as a remote session does them.
bool ConnectLoginLogout(TConnectWorld& World, TWireFramer& Framer, void* Cipher) {
    auto socket = TDataSocket::Connect("127.0.0.1", World.port, nullptr);
    const int32_t connected = Exchange(*socket, Framer, REQUEST_CONNECTPARAMS, [](TWireItemWriter& w) {
        w.PackInt64(kWireEngineVersion);
        w.PackBool(false);
        w.PackString("BENCH4242");
        w.PackInt32(1);
    });
    if (connected != 0) return false;
    const int32_t loggedIn = Exchange(*socket, Framer, REQUEST_LOGIN, [&](TWireItemWriter& w) {
        PackCredentials(w, World.client.Hooks(), Cipher, TCredentials{"frota", "senha"});
    });
    if (loggedIn != 0) return false;
    Exchange(
        *socket, Framer, REQUEST_LOGOUT, [](TWireItemWriter&) {}, false);
    return true;
}

void Connect_VelqorRemote(benchmark::State& state) {
    TConnectWorld& world = World();
    TWireFramer framer(world.client);
    // Each client keeps its own cipher context, as each session does.
    std::shared_ptr<void> cipher;
    TMD5Digest digest;
    MD5DigestOfText(kKey, digest);
    const auto key = digest.Bytes();
    int32_t size = 0;
    world.client.Hooks().CryptoInit(key.data(), static_cast<int32_t>(key.size()), cipher, size);
    for (auto _ : state) {
        if (!ConnectLoginLogout(world, framer, cipher.get())) {
            state.SkipWithError("a connect, login or logout was refused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Connect_VelqorRemote)->Name("Connect/VelqorRemote")->Threads(1)->Threads(16)->UseRealTime();

#ifdef VELQOR_BENCH_LIBPQ
bench::TBenchPostgres& Postgres() {
    static bench::TBenchPostgres cluster;
    return cluster;
}

void Connect_Postgres(benchmark::State& state) {
    bench::TBenchPostgres& cluster = Postgres();
    if (!cluster.Absent().empty()) {
        state.SkipWithError(("PostgreSQL skipped: " + cluster.Absent()).c_str());
        return;
    }
    const std::string text = cluster.ConnectionText();
    for (auto _ : state) {
        PGconn* connection = PQconnectdb(text.c_str());
        const bool ok = PQstatus(connection) == CONNECTION_OK;
        PQfinish(connection);
        if (!ok) {
            state.SkipWithError("PostgreSQL refused a connection");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
#else
void Connect_Postgres(benchmark::State& state) {
    state.SkipWithError("PostgreSQL skipped: built without libpq's headers (Debian's libpq-dev)");
}
#endif
BENCHMARK(Connect_Postgres)->Name("Connect/Postgres")->Threads(1)->Threads(16)->UseRealTime();

} // namespace
