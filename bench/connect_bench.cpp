// A client's connect, login and logout over 127.0.0.1, with 1 and 16 clients
// at once, beside a PostgreSQL connection opened and closed through libpq
// against a throw-away cluster that the run starts and stops.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_remote_server.h"

#ifdef VELQOR_BENCH_LIBPQ
#include <libpq-fe.h>

#include "bench/bench_postgres.h"
#endif

namespace {

using namespace velqor;
using namespace velqor::bench;

// Connect (0), login (20) and logout (30), as a remote session does them.
bool ConnectLoginLogout(TRemoteBenchWorld& World, TWireFramer& Framer, void* Cipher) {
    auto socket = ConnectAndLogin(World, Framer, Cipher);
    if (!socket) return false;
    Logout(*socket, Framer);
    return true;
}

void Connect_VelqorRemote(benchmark::State& state) {
    TRemoteBenchWorld& world = RemoteBenchWorld();
    TWireFramer framer(world.client);
    const std::shared_ptr<void> cipher = RemoteBenchCipher(world.client);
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
void Connect_Postgres(benchmark::State& state) {
    TBenchPostgres& cluster = SharedPostgres();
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
