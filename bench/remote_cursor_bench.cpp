// Remote cursors beside local ones and PostgreSQL on the record-change rows
// (a million: K integer key, A and B indexed integers, S text): the server
// engine in a forked process on 127.0.0.1 (bench_change_server.h), the
// local table of the record-change benchmarks, and the same rows copied
// into the throw-away PostgreSQL cluster.
//
// - PointLookup: one lookup by K per iteration, each client with its own
//   remote session and cursor or libpq connection (a prepared SELECT), with
//   1 and 16 clients; lookups per second and each client's p50/p99 latency.
// - RowFetch10k: the 10,000 records of a random range of A per iteration,
//   remote through the cursor's read-ahead (RecordsToRead) and through
//   block reads (the first block, then the next ones), each with the
//   argument's records per request; local; and PostgreSQL's prepared range
//   SELECT read whole.
//
// Every side reads cached rows: the remote clients keep their sessions for
// the whole run and each benchmark warms up for a second first.
//
// Run with --benchmark_filter='PointLookup|RowFetch10k'.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bench_change_rows.h"
#include "bench/bench_change_server.h"
#include "bench/bench_latencies.h"
#include "bench/bench_size.h"
#include "engine/cursor/data_cursor.h"
#include "engine/server/remote_sessions.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

#ifdef VELQOR_BENCH_LIBPQ
#include <libpq-fe.h>

#include "bench/bench_postgres.h"
#endif

namespace {

using namespace velqor;
using namespace velqor::bench;
using Clock = TLatencies::Clock;

const long kFetchRecords = 10000;
// Each side reads its cached rows: the server's cache fills as it serves,
// and the clock starts once every range has been read (not in the tiny run
// that only checks that the benchmarks still run).
const double kWarmUpSeconds = Tiny() ? 0.0 : 1.0;
// Each client cycles through keys of its own, spread over the table.
const int kKeysPerClient = 10000;
const int kRanges = 10;

int32_t FetchWidth() {
    return static_cast<int32_t>(std::min(Scaled(kChangeRows), kFetchRecords));
}

// The first A of each range, a cycle the fetches go through.
std::vector<int32_t> RangeStarts() {
    return RandomValues(kRanges, std::max<long>(Scaled(kChangeRows) - FetchWidth(), 1), 7);
}

// The client engine all remote clients share, each with its own session.
TDataEngine& ClientEngine() {
    static TDataEngine engine;
    static const bool initialized = [] {
        InstallRemoteSessions(engine);
        engine.Initialize("cliente.lck");
        return true;
    }();
    (void)initialized;
    return engine;
}

// One client of the forked server: logged in, the table's cursor open.
struct TRemoteClient {
    explicit TRemoteClient(int32_t Port) : session(ClientEngine()) {
        session.SetIsRemote(true);
        session.SetPort(Port);
        session.SetUserName("frota");
        session.SetPassword("senha");
        session.Remote().Connect();
        session.Remote().Login();
        directory = session.OpenDataDirectory("Frota", "", false, false, true);
        cursor = std::make_unique<TDataCursor>(*directory);
        cursor->SetTableName(kChangeTableName);
        cursor->OpenCursor();
    }
    ~TRemoteClient() {
        try {
            cursor->CloseCursor();
        } catch (...) {
        }
        cursor.reset();
    }
    TRemoteClient(const TRemoteClient&) = delete;
    TRemoteClient& operator=(const TRemoteClient&) = delete;

    TDataSession session;
    TDataDirectory* directory = nullptr;
    std::unique_ptr<TDataCursor> cursor;
};

// The clients of the run, one per purpose and thread, kept from one
// benchmark run to the next as an application keeps its session: each
// server session has its own open tables and their cached blocks, which a
// new session would read again.
class TRemoteClients {
  public:
    // The client of Purpose on the calling thread, or none with the reason
    // given to State.
    static TRemoteClient* Of(benchmark::State& State, const std::string& Purpose) {
        TChangeServer& server = SharedChangeServer();
        if (!server.Absent().empty()) {
            State.SkipWithError(("remote skipped: " + server.Absent()).c_str());
            return nullptr;
        }
        // Made after the server and the client engine, so gone before them.
        ClientEngine();
        static TRemoteClients clients;
        const std::string key = Purpose + "/" + std::to_string(State.thread_index());
        std::lock_guard lock(clients.FSection);
        std::unique_ptr<TRemoteClient>& client = clients.FClients[key];
        try {
            if (!client) client = std::make_unique<TRemoteClient>(server.Port());
        } catch (const std::exception& e) {
            State.SkipWithError((std::string("remote client failed: ") + e.what()).c_str());
            return nullptr;
        }
        return client.get();
    }

  private:
    std::mutex FSection;
    std::map<std::string, std::unique_ptr<TRemoteClient>> FClients;
};

void PointLookup_VelqorRemote(benchmark::State& state) {
    TRemoteClient* client = TRemoteClients::Of(state, "lookup");
    if (client == nullptr) return;
    TDataCursor& cursor = *client->cursor;
    const long rows = Scaled(kChangeRows);
    std::vector<std::vector<uint8_t>> searches;
    for (int32_t k :
         RandomValues(std::min<long>(kKeysPerClient, rows), rows, 5u + unsigned(state.thread_index())))
        searches.push_back(ChangeRow(cursor, k, 0, 0, ""));
    std::vector<uint8_t> found(cursor.RecordSize());
    TLatencies latencies;
    size_t next = 0;
    for (auto _ : state) {
        const Clock::time_point started = Clock::now();
        const bool hit = cursor.Find(false, searches[next].data(), 0, false, 0, found.data());
        latencies.Add(started);
        if (!hit) {
            state.SkipWithError("a key was not found");
            break;
        }
        next = (next + 1) % searches.size();
    }
    latencies.Report(state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PointLookup_VelqorRemote)
    ->Name("PointLookup/VelqorRemote")
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime()
    ->MinWarmUpTime(kWarmUpSeconds);

// Each fetch's records counted and their A read, as a caller would.
void ReportFetch(benchmark::State& State, long Seen, long Fetches) {
    if (Fetches > 0 && Seen != Fetches * FetchWidth()) State.SkipWithError("a fetch did not read its range");
    State.SetItemsProcessed(Seen);
}

void SetFetchRange(TDataCursor& Cursor, int32_t Start) {
    const auto low = ChangeRow(Cursor, 0, Start, 0, ""),
               high = ChangeRow(Cursor, 0, Start + FetchWidth() - 1, 0, "");
    Cursor.SetRange(false, low.data(), 0, high.data(), 0);
    Cursor.SetToBegin();
}

long FetchByRecords(TDataCursor& Cursor, int32_t Start) {
    SetFetchRange(Cursor, Start);
    std::vector<uint8_t> row(Cursor.RecordSize());
    long seen = 0;
    while (Cursor.GetNextRecord(row.data()) == 0) {
        benchmark::DoNotOptimize(ChangeRowA(Cursor, row.data()));
        ++seen;
    }
    return seen;
}

void RowFetch10k_Velqor(benchmark::State& state) {
    TChangeTable& table = LoadedChangeTable();
    TDataCursor& cursor = *table.cursor;
    cursor.SetIndexPos(1);
    const std::vector<int32_t> starts = RangeStarts();
    long seen = 0, fetches = 0;
    for (auto _ : state)
        seen += FetchByRecords(cursor, starts[size_t(fetches++) % starts.size()]);
    cursor.ResetRange();
    ReportFetch(state, seen, fetches);
}
BENCHMARK(RowFetch10k_Velqor)
    ->Name("RowFetch10k/Velqor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(kWarmUpSeconds);

void RowFetch10k_VelqorRemoteReadAhead(benchmark::State& state) {
    TRemoteClient* client = TRemoteClients::Of(state, "fetch");
    if (client == nullptr) return;
    TDataCursor& cursor = *client->cursor;
    cursor.SetIndexName("ByA");
    cursor.SetRecordsToRead(static_cast<int32_t>(state.range(0)));
    const std::vector<int32_t> starts = RangeStarts();
    long seen = 0, fetches = 0;
    for (auto _ : state)
        seen += FetchByRecords(cursor, starts[size_t(fetches++) % starts.size()]);
    ReportFetch(state, seen, fetches);
}
BENCHMARK(RowFetch10k_VelqorRemoteReadAhead)
    ->Name("RowFetch10k/VelqorRemoteReadAhead")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(kWarmUpSeconds);

void RowFetch10k_VelqorRemoteBlocks(benchmark::State& state) {
    TRemoteClient* client = TRemoteClients::Of(state, "fetch");
    if (client == nullptr) return;
    TDataCursor& cursor = *client->cursor;
    cursor.SetIndexName("ByA");
    const auto perBlock = static_cast<int32_t>(state.range(0));
    std::vector<uint8_t> records(size_t(perBlock) * cursor.RecordSize());
    std::vector<uint8_t> bookmarks(size_t(perBlock) * cursor.BookmarkSize());
    const TDataCursor::TRecordBlock block{records.data(), records.size(), bookmarks.data(), bookmarks.size()};
    const std::vector<int32_t> starts = RangeStarts();
    long seen = 0, fetches = 0;
    for (auto _ : state) {
        SetFetchRange(cursor, starts[size_t(fetches++) % starts.size()]);
        int32_t count = perBlock;
        int32_t result = cursor.ReadFirstRecordBlock(count, block);
        for (;;) {
            for (int32_t i = 0; i < count; ++i)
                benchmark::DoNotOptimize(
                    ChangeRowA(cursor, records.data() + size_t(i) * cursor.RecordSize()));
            seen += count;
            if (result != 0 || count < perBlock) break;
            count = perBlock;
            result = cursor.ReadNextRecordBlock(count, block);
        }
    }
    ReportFetch(state, seen, fetches);
}
BENCHMARK(RowFetch10k_VelqorRemoteBlocks)
    ->Name("RowFetch10k/VelqorRemoteBlocks")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(kWarmUpSeconds);

#ifdef VELQOR_BENCH_LIBPQ
// The rows copied into the cluster once, with the same key and indexes;
// empty when they are there, else why not.
std::string LoadPostgres() {
    TBenchPostgres& cluster = SharedPostgres();
    if (!cluster.Absent().empty()) return cluster.Absent();
    PGconn* connection = PQconnectdb(cluster.ConnectionText().c_str());
    std::string failed;
    const auto exec = [&](const char* Sql, ExecStatusType Expected) {
        if (!failed.empty()) return;
        PGresult* result = PQexec(connection, Sql);
        if (PQresultStatus(result) != Expected) failed = std::string(Sql) + ": " + PQerrorMessage(connection);
        PQclear(result);
    };
    if (PQstatus(connection) != CONNECTION_OK) failed = "a connection was refused";
    exec("CREATE TABLE changes(k integer PRIMARY KEY, a integer NOT NULL, b integer NOT NULL, s text NOT "
         "NULL)",
         PGRES_COMMAND_OK);
    exec("COPY changes FROM STDIN", PGRES_COPY_IN);
    if (failed.empty()) {
        const long rows = Scaled(kChangeRows);
        std::string chunk;
        for (long i = 0; i < rows && failed.empty(); ++i) {
            chunk += std::to_string(i + 1) + '\t' + std::to_string(AValue(i, rows)) + '\t' +
                     std::to_string(BValue(i)) + '\t' + SValue(i) + '\n';
            if (chunk.size() > (1 << 20) || i + 1 == rows) {
                if (PQputCopyData(connection, chunk.data(), static_cast<int>(chunk.size())) != 1)
                    failed = "COPY failed";
                chunk.clear();
            }
        }
        if (PQputCopyEnd(connection, nullptr) != 1) failed = "COPY failed";
        PGresult* result = PQgetResult(connection);
        if (failed.empty() && PQresultStatus(result) != PGRES_COMMAND_OK) failed = "COPY failed";
        PQclear(result);
        while ((result = PQgetResult(connection)) != nullptr)
            PQclear(result);
    }
    exec("CREATE INDEX changes_a ON changes(a)", PGRES_COMMAND_OK);
    exec("CREATE INDEX changes_b ON changes(b)", PGRES_COMMAND_OK);
    exec("VACUUM ANALYZE changes", PGRES_COMMAND_OK);
    PQfinish(connection);
    return failed;
}

// A connection with Sql prepared as "q", or none with the reason given to
// State.
PGconn* ConnectPostgres(benchmark::State& State, const char* Sql) {
    static const std::string absent = LoadPostgres();
    if (!absent.empty()) {
        State.SkipWithError(("PostgreSQL skipped: " + absent).c_str());
        return nullptr;
    }
    PGconn* connection = PQconnectdb(SharedPostgres().ConnectionText().c_str());
    PGresult* prepared = PQprepare(connection, "q", Sql, 0, nullptr);
    const bool ok = PQstatus(connection) == CONNECTION_OK && PQresultStatus(prepared) == PGRES_COMMAND_OK;
    PQclear(prepared);
    if (!ok) {
        PQfinish(connection);
        State.SkipWithError("PostgreSQL refused a connection or the statement");
        return nullptr;
    }
    return connection;
}

void PointLookup_Postgres(benchmark::State& state) {
    PGconn* connection = ConnectPostgres(state, "SELECT k, a, b, s FROM changes WHERE k = $1");
    if (connection == nullptr) return;
    const long rows = Scaled(kChangeRows);
    std::vector<std::string> keys;
    for (int32_t k :
         RandomValues(std::min<long>(kKeysPerClient, rows), rows, 5u + unsigned(state.thread_index())))
        keys.push_back(std::to_string(k));
    TLatencies latencies;
    size_t next = 0;
    for (auto _ : state) {
        const Clock::time_point started = Clock::now();
        const char* values[] = {keys[next].c_str()};
        PGresult* result = PQexecPrepared(connection, "q", 1, values, nullptr, nullptr, 0);
        const bool hit = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
        if (hit) benchmark::DoNotOptimize(PQgetvalue(result, 0, 3));
        PQclear(result);
        latencies.Add(started);
        if (!hit) {
            state.SkipWithError("a key was not found");
            break;
        }
        next = (next + 1) % keys.size();
    }
    PQfinish(connection);
    latencies.Report(state);
    state.SetItemsProcessed(state.iterations());
}

void RowFetch10k_Postgres(benchmark::State& state) {
    PGconn* connection =
        ConnectPostgres(state, "SELECT k, a, b, s FROM changes WHERE a BETWEEN $1 AND $2 ORDER BY a");
    if (connection == nullptr) return;
    const std::vector<int32_t> starts = RangeStarts();
    long seen = 0, fetches = 0;
    for (auto _ : state) {
        const int32_t start = starts[size_t(fetches++) % starts.size()];
        const std::string low = std::to_string(start), high = std::to_string(start + FetchWidth() - 1);
        const char* values[] = {low.c_str(), high.c_str()};
        PGresult* result = PQexecPrepared(connection, "q", 2, values, nullptr, nullptr, 0);
        if (PQresultStatus(result) == PGRES_TUPLES_OK) {
            const int count = PQntuples(result);
            for (int i = 0; i < count; ++i)
                benchmark::DoNotOptimize(std::atoi(PQgetvalue(result, i, 1)));
            seen += count;
        }
        PQclear(result);
    }
    PQfinish(connection);
    ReportFetch(state, seen, fetches);
}
#else
void PointLookup_Postgres(benchmark::State& state) {
    state.SkipWithError("PostgreSQL skipped: built without libpq's headers (Debian's libpq-dev)");
}
void RowFetch10k_Postgres(benchmark::State& state) {
    state.SkipWithError("PostgreSQL skipped: built without libpq's headers (Debian's libpq-dev)");
}
#endif
BENCHMARK(PointLookup_Postgres)
    ->Name("PointLookup/Postgres")
    ->Threads(1)
    ->Threads(16)
    ->UseRealTime()
    ->MinWarmUpTime(kWarmUpSeconds);
BENCHMARK(RowFetch10k_Postgres)
    ->Name("RowFetch10k/Postgres")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinWarmUpTime(kWarmUpSeconds);

} // namespace
