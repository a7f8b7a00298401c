// UNION and INTERSECT beside SQLite on the same two tables of 200,000 rows
// whose keys half overlap (no index on them), both in file databases of one
// temporary folder and both warm; each statement is prepared once and run
// in every iteration, its result read to the end. Both sides hold the rows
// in 512 MB of cache and check for other processes' changes at each
// execution (see bench_sqlite.h).
//
// Run with --benchmark_filter='Union|Intersect' to see the pairs. The
// Velqor side matches the rows in memory; VelqorSpilled runs the same
// statements with a merge buffer too small for them, through the result
// table's temporary index.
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
#include "bench/bench_statement_rows.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/data_engine.h"
#include "engine/support/bytes.h"

namespace {

using namespace velqor;

const long kRows = 200000;

// Table a holds the keys 0 .. n - 1, table b n / 2 .. 3n / 2 - 1, each in a
// scattered order.
int32_t KeyOf(long i, long Rows, long Offset) {
    return static_cast<int32_t>((static_cast<uint64_t>(i) * 2654435761u) % static_cast<uint64_t>(Rows) +
                                Offset);
}

const char* const kUnion = "select k from a union select k from b";
const char* const kIntersect = "select k from a intersect select k from b";

class VelqorSetOperation {
  public:
    explicit VelqorSetOperation(long Rows) {
        engine.Initialize("velqor.lck");
        bench::UseLargeCaches(engine);
        directory = session.OpenDataDirectory("Frota", folder.Path(), true, false, false);
        session.SetPrivateDirectory(folder.Path());
        MakeTable("a", Rows, 0);
        MakeTable("b", Rows, Rows / 2);
        unionStatement = Prepared(kUnion);
        intersectStatement = Prepared(kIntersect);
    }
    ~VelqorSetOperation() {
        unionStatement.reset();
        intersectStatement.reset();
        session.CloseDataDirectory(directory, false);
    }

    int64_t Union() { return Run(*unionStatement); }
    int64_t Intersect() { return Run(*intersectStatement); }
    int64_t MergeBufferSize() const { return engine.MaxMergeBufferSize(); }
    void SetMergeBufferSize(int64_t Bytes) { engine.SetMaxMergeBufferSize(Bytes); }

    bench::TBenchFolder folder;

  private:
    void MakeTable(const std::string& Name, long Rows, long Offset) {
        TDataCursor maker(*directory);
        maker.SetTableName(Name);
        maker.SetExclusive(true);
        TCursorCreateParams create = bench::BenchTable({bench::BenchField(1, "K", dtInteger, 0, 0)});
        maker.CreateTable(create);
        maker.OpenCursor();
        std::vector<uint8_t> row(maker.RecordSize());
        bench::PlaceRows(maker, Rows, {0}, [&](long i) {
            std::fill(row.begin(), row.end(), 0);
            bench::PutInteger(maker, row, 1, KeyOf(i, Rows, Offset));
            return row;
        });
        maker.CloseCursor();
    }
    std::unique_ptr<TQueryStatement> Prepared(const char* Text) {
        auto statement = std::make_unique<TQueryStatement>(*directory);
        statement->PrepareStatement(Text, 1, 1);
        return statement;
    }
    // The sum of the keys read.
    int64_t Run(TQueryStatement& Statement) { return bench::SumOfFirstColumn(Statement, {}, buffer); }

    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;
    std::unique_ptr<TQueryStatement> unionStatement;
    std::unique_ptr<TQueryStatement> intersectStatement;
    std::vector<uint8_t> buffer;
};

class SqliteSetOperation {
  public:
    explicit SqliteSetOperation(long Rows) {
        for (const auto& [name, offset] : {std::pair<const char*, long>{"a", 0}, {"b", Rows / 2}}) {
            sqlite.Exec(("CREATE TABLE " + std::string(name) + "(k INTEGER)").c_str());
            sqlite.Insert(("INSERT INTO " + std::string(name) + " VALUES(?)").c_str(), Rows,
                          [&](sqlite3_stmt* st, long i) { sqlite3_bind_int(st, 1, KeyOf(i, Rows, offset)); });
        }
        unionStatement = std::make_unique<bench::TSqliteStatement>(sqlite.db, kUnion);
        intersectStatement = std::make_unique<bench::TSqliteStatement>(sqlite.db, kIntersect);
    }
    int64_t Union() { return Run(*unionStatement); }
    int64_t Intersect() { return Run(*intersectStatement); }

  private:
    static int64_t Run(bench::TSqliteStatement& Statement) {
        int64_t sum = 0;
        while (sqlite3_step(Statement.st) == SQLITE_ROW)
            sum += sqlite3_column_int(Statement.st, 0);
        sqlite3_reset(Statement.st);
        return sum;
    }
    bench::TSqliteDatabase sqlite{{.CacheMiB = bench::LargeCacheMiB}};
    std::unique_ptr<bench::TSqliteStatement> unionStatement, intersectStatement;
};

// Both sides built once, warmed by one run of each statement.
struct TSetOperationData {
    TSetOperationData() : velqor(bench::Scaled(kRows)), sqlite(bench::Scaled(kRows)) {
        velqor.Union();
        velqor.Intersect();
        sqlite.Union();
        sqlite.Intersect();
    }
    VelqorSetOperation velqor;
    SqliteSetOperation sqlite;
};

TSetOperationData& Data() {
    static TSetOperationData data;
    return data;
}

template <class TRun> void RunSetOperation(benchmark::State& state, TRun Run) {
    // The tables are built off the clock.
    Data();
    int64_t sum = 0;
    for (auto _ : state)
        sum += Run();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 2 * bench::Scaled(kRows));
}

void UnionVelqor(benchmark::State& state) {
    RunSetOperation(state, [] { return Data().velqor.Union(); });
}
BENCHMARK(UnionVelqor)->Name("Union/Velqor")->Unit(benchmark::kMillisecond);

// With a merge buffer of one byte, restored afterwards.
template <class TRun> void RunSpilled(benchmark::State& state, TRun Run) {
    const int64_t saved = Data().velqor.MergeBufferSize();
    Data().velqor.SetMergeBufferSize(1);
    RunSetOperation(state, Run);
    Data().velqor.SetMergeBufferSize(saved);
}

void UnionVelqorSpilled(benchmark::State& state) {
    RunSpilled(state, [] { return Data().velqor.Union(); });
}
BENCHMARK(UnionVelqorSpilled)->Name("Union/VelqorSpilled")->Unit(benchmark::kMillisecond);

void UnionSqlite(benchmark::State& state) {
    RunSetOperation(state, [] { return Data().sqlite.Union(); });
}
BENCHMARK(UnionSqlite)->Name("Union/Sqlite")->Unit(benchmark::kMillisecond);

void IntersectVelqor(benchmark::State& state) {
    RunSetOperation(state, [] { return Data().velqor.Intersect(); });
}
BENCHMARK(IntersectVelqor)->Name("Intersect/Velqor")->Unit(benchmark::kMillisecond);

void IntersectVelqorSpilled(benchmark::State& state) {
    RunSpilled(state, [] { return Data().velqor.Intersect(); });
}
BENCHMARK(IntersectVelqorSpilled)->Name("Intersect/VelqorSpilled")->Unit(benchmark::kMillisecond);

void IntersectSqlite(benchmark::State& state) {
    RunSetOperation(state, [] { return Data().sqlite.Intersect(); });
}
BENCHMARK(IntersectSqlite)->Name("Intersect/Sqlite")->Unit(benchmark::kMillisecond);

} // namespace
