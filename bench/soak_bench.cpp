// The lookup-and-update part of the server's soak beside PostgreSQL:
// VELQOR_SOAK_CLIENTS forked clients (bench_soak_clients.h), each in turn
// reading one row by its key with a prepared SELECT and adding 1 to B of
// one row in a transaction of its own, committed with a forced flush
// (PostgreSQL: BEGIN; UPDATE ... WHERE k = $1; COMMIT with synchronous
// commit on), at random keys over the record-change rows
// (bench_change_rows.h), connecting and logging in 16 at a time
// (bench_soak_clients.h):
// - /VelqorRemote against the forked server that serves those rows on
//   127.0.0.1 (bench_change_server.h), which runs on the core named by
//   VELQOR_BENCH_SERVER_CPU when it is set; its resident size is taken at
//   the half and at the end of the run;
// - /Postgres against the throw-away cluster, its postmaster and so its
//   backends on that core too.
// One iteration is one run; requests per second counts the lookups and
// the update transactions. A transaction refused its lock is started again
// (retries), its latency counted from its first start.
//
// ServerUpdates/* runs update transactions alone, each client over rows of
// its own, with 1 and with 8 clients: how the commits a second grow with
// the clients when no two of them touch one row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_change_rows.h"
#include "bench/bench_change_server.h"
#include "bench/bench_integer_params.h"
#include "bench/bench_postgres_side.h"
#include "bench/bench_soak_clients.h"
#include "bench/bench_statement_rows.h"
#include "engine/server/remote_sessions.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/engine_error.h"

namespace {

using namespace velqor;
using Clock = std::chrono::steady_clock;
using TReady = std::function<Clock::time_point()>;

// The keys of a client, spread over every row.
std::mt19937 KeysOf(int Index) {
    return std::mt19937(static_cast<unsigned>(7919 * Index + 17));
}
int32_t NextKey(std::mt19937& Keys) {
    return static_cast<int32_t>(Keys() % static_cast<unsigned long>(bench::Scaled(bench::kChangeRows))) + 1;
}

// One remote session of a client process with the database open and its
// statements prepared.
class VelqorSoakClient {
  public:
    VelqorSoakClient(int Index, int32_t Port, const std::string& Folder) {
        InstallRemoteSessions(engine);
        engine.Initialize(Folder + "/cliente" + std::to_string(Index) + ".lck");
        session = std::make_unique<TDataSession>(engine);
        session->SetIsRemote(true);
        session->SetPort(Port);
        session->SetUserName("frota");
        session->SetPassword("senha");
        {
            bench::TLoginTurn turn;
            session->Remote().Connect();
            session->Remote().Login();
        }
        directory = session->OpenDataDirectory("Frota", "", false, false, true);
        lookup = Prepare("select K, A, B, S from T_CHANGES where K = ?", true);
        update = Prepare("update T_CHANGES set B = B + 1 where K = ?", false);
    }
    ~VelqorSoakClient() {
        lookup.reset();
        update.reset();
        try {
            if (directory != nullptr) session->CloseDataDirectory(directory, false);
            session.reset();
            engine.Reset();
        } catch (...) {
            // The process ends next: the server sweeps what it left open.
        }
    }

    // The key read back, as the check that the row was found.
    int64_t Lookup(int32_t Key) {
        lookupParams.Set(0, Key);
        return bench::SumOfFirstColumn(*lookup, lookupParams.Params, buffer);
    }
    // The rows changed; Retries counts the starts refused their lock.
    int32_t Update(int32_t Key, uint64_t& Retries) {
        for (;;) {
            try {
                directory->StartTransaction(false);
                break;
            } catch (const EVELQOREngineError& e) {
                if (e.ErrorCode != VELQOR_TRANSLOCK) throw;
                ++Retries;
            }
        }
        try {
            updateParams.Set(0, Key);
            TDataCursor* result = nullptr;
            std::string plan;
            update->ExecuteStatement(result, updateParams.Params, false, plan, false, false, false);
            const int32_t rows = update->RowsAffected();
            directory->CommitTransaction(true, true, false);
            return rows;
        } catch (...) {
            directory->RollbackTransaction(false);
            throw;
        }
    }

  private:
    std::unique_ptr<TQueryStatement> Prepare(const char* Text, bool Live) {
        auto statement = std::make_unique<TQueryStatement>(*directory);
        statement->SetWantLiveResult(Live);
        statement->PrepareStatement(Text, 1, 1);
        return statement;
    }

    TDataEngine engine;
    std::unique_ptr<TDataSession> session;
    TDataDirectory* directory = nullptr;
    std::unique_ptr<TQueryStatement> lookup, update;
    bench::TIntegerParams lookupParams{1}, updateParams{1};
    std::vector<uint8_t> buffer;
};

// A client's run: lookups and updates in turn until the time is up.
template <class TClient>
std::string SoakLoop(TClient& Client, int Index, const TReady& Ready, bench::TSoakFigures& Figures) {
    std::mt19937 keys = KeysOf(Index);
    const Clock::time_point until = Ready();
    const Clock::time_point began = Clock::now();
    while (Clock::now() < until) {
        const int32_t read = NextKey(keys);
        Clock::time_point started = Clock::now();
        if (Client.Lookup(read) != read) return "the row of key " + std::to_string(read) + " was not read";
        Figures.lookups.push_back(bench::MicrosecondsSince(started));
        const int32_t changed = NextKey(keys);
        started = Clock::now();
        if (Client.Update(changed, Figures.retries) != 1)
            return "the row of key " + std::to_string(changed) + " was not updated";
        Figures.updates.push_back(bench::MicrosecondsSince(started));
    }
    Figures.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    return {};
}

// A client's run of update transactions alone, over its own slice of the
// rows, until the time is up.
template <class TClient>
std::string UpdateLoop(TClient& Client, int Index, int Clients, const TReady& Ready,
                       bench::TSoakFigures& Figures) {
    const int32_t slice =
        std::max<int32_t>(1, static_cast<int32_t>(bench::Scaled(bench::kChangeRows)) / Clients);
    int32_t next = 0;
    const Clock::time_point until = Ready();
    const Clock::time_point began = Clock::now();
    while (Clock::now() < until) {
        const int32_t key = Index * slice + next + 1;
        next = (next + 1) % slice;
        const Clock::time_point started = Clock::now();
        if (Client.Update(key, Figures.retries) != 1)
            return "the row of key " + std::to_string(key) + " was not updated";
        Figures.updates.push_back(bench::MicrosecondsSince(started));
    }
    Figures.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    return {};
}

void SoakVelqorRemote(benchmark::State& state) {
    bench::TChangeServer& server = bench::SharedChangeServer();
    if (!server.Absent().empty()) {
        state.SkipWithError(("remote skipped: " + server.Absent()).c_str());
        return;
    }
    bench::TBenchFolder folder;
    bench::RunSoak(
        state,
        [&](int Index, const TReady& Ready, bench::TSoakFigures& Figures) {
            VelqorSoakClient client(Index, server.Port(), folder.Path());
            return SoakLoop(client, Index, Ready, Figures);
        },
        server.Pid());
}
BENCHMARK(SoakVelqorRemote)
    ->Name("Soak/VelqorRemote")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void ServerUpdatesVelqorRemote(benchmark::State& state) {
    bench::TChangeServer& server = bench::SharedChangeServer();
    if (!server.Absent().empty()) {
        state.SkipWithError(("remote skipped: " + server.Absent()).c_str());
        return;
    }
    const int clients = static_cast<int>(state.range(0));
    bench::TBenchFolder folder;
    bench::RunSoak(
        state,
        [&](int Index, const TReady& Ready, bench::TSoakFigures& Figures) {
            VelqorSoakClient client(Index, server.Port(), folder.Path());
            return UpdateLoop(client, Index, clients, Ready, Figures);
        },
        server.Pid(), clients);
}
BENCHMARK(ServerUpdatesVelqorRemote)
    ->Name("ServerUpdates/VelqorRemote")
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

#ifdef VELQOR_BENCH_LIBPQ
// The record-change rows in the cluster, indexed as the engine's are.
struct TPostgresSoakRows {
    TPostgresSoakRows() {
        const long rows = bench::Scaled(bench::kChangeRows);
        pg.Exec(
            "CREATE TABLE t_changes(k integer PRIMARY KEY, a integer NOT NULL, b integer NOT NULL, s text "
            "NOT NULL)");
        pg.Copy("t_changes", rows, [rows](long i) {
            return std::to_string(i + 1) + '\t' + std::to_string(bench::AValue(i, rows)) + '\t' +
                   std::to_string(bench::BValue(i)) + '\t' + bench::SValue(i);
        });
        pg.Exec("CREATE INDEX t_changes_a ON t_changes(a)");
        pg.Exec("CREATE INDEX t_changes_b ON t_changes(b)");
        pg.Exec("VACUUM ANALYZE t_changes");
    }
    bench::TPostgresSide pg;
};

// One cluster's rows serve every PostgreSQL run.
TPostgresSoakRows& SoakRows() {
    static TPostgresSoakRows rows;
    return rows;
}

// One libpq connection of a client process with its statements prepared.
class PostgresSoakClient {
  public:
    PostgresSoakClient() {
        pg.Prepare("lookup", "SELECT k, a, b, s FROM t_changes WHERE k = $1");
        pg.Prepare("update", "UPDATE t_changes SET b = b + 1 WHERE k = $1");
        if (!pg.Failed().empty()) throw std::runtime_error(pg.Failed());
    }
    int64_t Lookup(int32_t Key) {
        int64_t read = 0;
        pg.Run("lookup", {Key}, [&](PGresult* Result) {
            for (int row = 0; row < PQntuples(Result); ++row)
                read += std::atoi(PQgetvalue(Result, row, 0));
        });
        return read;
    }
    int32_t Update(int32_t Key, uint64_t&) {
        pg.Exec("BEGIN");
        const int64_t rows = pg.Run("update", {Key});
        pg.Exec("COMMIT");
        if (!pg.Failed().empty()) throw std::runtime_error(pg.Failed());
        return static_cast<int32_t>(rows);
    }
    bench::TPostgresSide pg;
};

void SoakPostgres(benchmark::State& state) {
    TPostgresSoakRows& rows = SoakRows();
    if (!rows.pg.Failed().empty()) {
        state.SkipWithError(("PostgreSQL skipped: " + rows.pg.Failed()).c_str());
        return;
    }
    bench::RunSoak(
        state,
        [](int Index, const TReady& Ready, bench::TSoakFigures& Figures) {
            PostgresSoakClient client;
            return SoakLoop(client, Index, Ready, Figures);
        },
        0);
}
BENCHMARK(SoakPostgres)->Name("Soak/Postgres")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void ServerUpdatesPostgres(benchmark::State& state) {
    TPostgresSoakRows& rows = SoakRows();
    if (!rows.pg.Failed().empty()) {
        state.SkipWithError(("PostgreSQL skipped: " + rows.pg.Failed()).c_str());
        return;
    }
    const int clients = static_cast<int>(state.range(0));
    bench::RunSoak(
        state,
        [clients](int Index, const TReady& Ready, bench::TSoakFigures& Figures) {
            PostgresSoakClient client;
            return UpdateLoop(client, Index, clients, Ready, Figures);
        },
        0, clients);
}
BENCHMARK(ServerUpdatesPostgres)
    ->Name("ServerUpdates/Postgres")
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
#endif

} // namespace
