// One request and its reply over 127.0.0.1 on a session that stays logged
// in, with 1 and 16 clients at once: request 1240 (the server's date and
// time) beside PostgreSQL's "SELECT 1" through libpq, against the
// throw-away cluster of the connection benchmark. Besides the requests per
// second, each client's median and 99th percentile latency (p50_us,
// p99_us; with 16 clients the average of theirs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/bench_latencies.h"
#include "bench/bench_remote_server.h"

#ifdef VELQOR_BENCH_LIBPQ
#include <libpq-fe.h>

#include "bench/bench_postgres.h"
#endif

namespace {

using namespace velqor;
using namespace velqor::bench;
using Clock = TLatencies::Clock;

void RoundTrip_VelqorRemote(benchmark::State& state) {
    TRemoteBenchWorld& world = RemoteBenchWorld();
    TWireFramer framer(world.client);
    const std::shared_ptr<void> cipher = RemoteBenchCipher(world.client);
    const std::unique_ptr<TDataSocket> socket = ConnectAndLogin(world, framer, cipher.get());
    if (!socket) {
        state.SkipWithError("the connect or login was refused");
        return;
    }
    TLatencies latencies;
    for (auto _ : state) {
        const Clock::time_point started = Clock::now();
        if (Exchange(*socket, framer, REQUEST_GETDATETIME, {}) != 0) {
            state.SkipWithError("request 1240 failed");
            break;
        }
        latencies.Add(started);
    }
    Logout(*socket, framer);
    latencies.Report(state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RoundTrip_VelqorRemote)->Name("RoundTrip/VelqorRemote")->Threads(1)->Threads(16)->UseRealTime();

#ifdef VELQOR_BENCH_LIBPQ
void RoundTrip_Postgres(benchmark::State& state) {
    TBenchPostgres& cluster = SharedPostgres();
    if (!cluster.Absent().empty()) {
        state.SkipWithError(("PostgreSQL skipped: " + cluster.Absent()).c_str());
        return;
    }
    PGconn* connection = PQconnectdb(cluster.ConnectionText().c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        PQfinish(connection);
        state.SkipWithError("PostgreSQL refused a connection");
        return;
    }
    TLatencies latencies;
    for (auto _ : state) {
        const Clock::time_point started = Clock::now();
        PGresult* result = PQexec(connection, "SELECT 1");
        const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
        PQclear(result);
        if (!ok) {
            state.SkipWithError("SELECT 1 failed");
            break;
        }
        latencies.Add(started);
    }
    PQfinish(connection);
    latencies.Report(state);
    state.SetItemsProcessed(state.iterations());
}
#else
void RoundTrip_Postgres(benchmark::State& state) {
    state.SkipWithError("PostgreSQL skipped: built without libpq's headers (Debian's libpq-dev)");
}
#endif
BENCHMARK(RoundTrip_Postgres)->Name("RoundTrip/Postgres")->Threads(1)->Threads(16)->UseRealTime();

} // namespace
