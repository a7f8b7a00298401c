// GROUP BY with SUM beside SQLite on the same million rows in 1,000
// groups, with no index on the group column, both in file databases of one
// temporary folder and both warm; each statement is prepared once and run
// in every iteration, its result read to the end. Both sides hold the rows
// in 512 MB of cache and check for other processes' changes at each
// execution: the engine's tables are shared, SQLite's statement is its own
// read transaction (see bench_sqlite.h).
//
// Run with --benchmark_filter='GroupBySum' to see the pair.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_cursor_rows.h"
#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_sqlite.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/support/bytes.h"

namespace {

using namespace velqor;

const long kRows = 1000000;
const int32_t kGroups = 1000;

// Groups spread over the table rather than in runs.
int32_t GroupOf(long i) {
    return static_cast<int32_t>((static_cast<uint64_t>(i) * 2654435761u) % kGroups);
}
int32_t ValueOf(long i) {
    return static_cast<int32_t>(i % 977) - 488;
}

class VelqorGroupBy {
  public:
    explicit VelqorGroupBy(long Rows) {
        engine.Initialize("velqor.lck");
        bench::UseLargeCaches(engine);
        directory = session.OpenDataDirectory("Frota", folder.Path(), true, false, false);
        session.SetPrivateDirectory(folder.Path());
        TCursorCreateParams create = bench::BenchTable(
            {bench::BenchField(1, "G", dtInteger, 0, 0), bench::BenchField(2, "X", dtInteger, 0, 0)});
        {
            TDataCursor maker(*directory);
            maker.SetTableName("T_GROUP");
            maker.SetExclusive(true);
            maker.CreateTable(create);
            maker.OpenCursor();
            std::vector<uint8_t> row(maker.RecordSize());
            bench::PlaceRows(maker, Rows, {0}, [&](long i) {
                std::fill(row.begin(), row.end(), 0);
                uint8_t number[4];
                PutLE<int32_t>(number, GroupOf(i));
                maker.Layout().PutPhysicalField(1, row.data(), number);
                PutLE<int32_t>(number, ValueOf(i));
                maker.Layout().PutPhysicalField(2, row.data(), number);
                return row;
            });
            maker.CloseCursor();
        }
        statement = std::make_unique<TQueryStatement>(*directory);
        statement->PrepareStatement("select G, sum(X) from T_GROUP group by G", 1, 1);
    }
    ~VelqorGroupBy() {
        statement.reset();
        session.CloseDataDirectory(directory, false);
    }

    // The groups read and the sum of their sums.
    int64_t Run() {
        TDataCursor* result = nullptr;
        std::string plan;
        statement->ExecuteStatement(result, {}, false, plan, false, false, false);
        buffer.resize(result->RecordSize());
        int64_t sum = 0;
        uint8_t value[8];
        bool blank = false;
        while (result->GetNextRecord(buffer.data()) == 0) {
            result->Layout().GetField(2, buffer.data(), value, blank);
            sum += GetLE<int64_t>(value);
        }
        return sum;
    }

    bench::TBenchFolder folder;
    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;

  private:
    std::unique_ptr<TQueryStatement> statement;
    std::vector<uint8_t> buffer;
};

class SqliteGroupBy {
  public:
    SqliteGroupBy(const std::string& Folder, long Rows) {
        db = bench::OpenSqlite(Folder + "/sqlite.db", {.CacheMiB = bench::LargeCacheMiB});
        Exec("CREATE TABLE t(g INTEGER, x INTEGER)");
        Exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
        for (long i = 0; i < Rows; ++i) {
            sqlite3_bind_int(insert, 1, GroupOf(i));
            sqlite3_bind_int(insert, 2, ValueOf(i));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
        sqlite3_prepare_v2(db, "SELECT g, SUM(x) FROM t GROUP BY g", -1, &query, nullptr);
    }
    ~SqliteGroupBy() {
        sqlite3_finalize(query);
        sqlite3_close(db);
    }
    int64_t Run() {
        int64_t sum = 0;
        while (sqlite3_step(query) == SQLITE_ROW)
            sum += sqlite3_column_int64(query, 1);
        sqlite3_reset(query);
        return sum;
    }

  private:
    void Exec(const char* Sql) { sqlite3_exec(db, Sql, nullptr, nullptr, nullptr); }
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;
};

// Both sides in one temporary folder, each in a folder of its own there,
// warmed by one run each.
struct TGroupByData {
    TGroupByData() : velqor(bench::Scaled(kRows)), sqlite(velqor.folder.Path(), bench::Scaled(kRows)) {
        velqor.Run();
        sqlite.Run();
    }
    VelqorGroupBy velqor;
    SqliteGroupBy sqlite;
};

TGroupByData& Data() {
    static TGroupByData data;
    return data;
}

template <class TSide> void RunGroupBy(benchmark::State& state, TSide& Side) {
    int64_t sum = 0;
    for (auto _ : state)
        sum += Side.Run();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * bench::Scaled(kRows));
}

void GroupBySumVelqor(benchmark::State& state) {
    RunGroupBy(state, Data().velqor);
}
BENCHMARK(GroupBySumVelqor)->Name("GroupBySum/Velqor")->Unit(benchmark::kMillisecond);

void GroupBySumSqlite(benchmark::State& state) {
    RunGroupBy(state, Data().sqlite);
}
BENCHMARK(GroupBySumSqlite)->Name("GroupBySum/Sqlite")->Unit(benchmark::kMillisecond);

} // namespace
