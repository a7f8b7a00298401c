// A join beside SQLite on the same rows, both in file databases of one
// temporary folder and both warm: 100,000 master rows joined on their key
// to the 1,000,000 detail rows that point to them through an indexed
// column, every joined row read.
//
// Run with --benchmark_filter='JoinIndexed' to see the pair.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_cursor_rows.h"
#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/support/bytes.h"

namespace {

using namespace velqor;

const long kMasters = 100000;
const long kDetails = 1000000;

int32_t MasterOf(long Detail, long Masters) {
    return static_cast<int32_t>(Detail % Masters + 1);
}
int32_t AmountOf(long Detail) {
    return static_cast<int32_t>(Detail % 1000);
}

const char* const kJoin = "select m.id, d.amount from T_MASTER m, T_DETAIL d where m.id = d.mid";

class VelqorJoin {
  public:
    VelqorJoin(long Masters, long Details) {
        engine.Initialize("velqor.lck");
        bench::UseLargeCaches(engine);
        directory = session.OpenDataDirectory("Frota", folder.Path(), true, false, false);
        Make("T_MASTER",
             bench::BenchTable(
                 {bench::BenchField(1, "id", dtInteger, 0, 0), bench::BenchField(2, "v", dtInteger, 0, 0)},
                 {bench::KeyOn("", 1, true)}),
             Masters, {0}, [&](TDataCursor& Cursor, std::vector<uint8_t>& Row, long i) {
                 bench::PutInteger(Cursor, Row, 1, static_cast<int32_t>(i + 1));
                 bench::PutInteger(Cursor, Row, 2, static_cast<int32_t>(i % 7));
             });
        Make("T_DETAIL",
             bench::BenchTable({bench::BenchField(1, "mid", dtInteger, 0, 0),
                                bench::BenchField(2, "amount", dtInteger, 0, 0)},
                               {TIndexDefinition{}, bench::KeyOn("ByMaster", 1)}),
             Details, {0, 1}, [&](TDataCursor& Cursor, std::vector<uint8_t>& Row, long i) {
                 bench::PutInteger(Cursor, Row, 1, MasterOf(i, Masters));
                 bench::PutInteger(Cursor, Row, 2, AmountOf(i));
             });
        join = std::make_unique<TQueryStatement>(*directory);
        join->PrepareStatement(kJoin, 1, 1);
    }
    ~VelqorJoin() {
        join.reset();
        session.CloseDataDirectory(directory, false);
    }

    // The rows read and the sum of their amounts.
    int64_t Run() {
        TDataCursor* result = nullptr;
        std::string plan;
        join->ExecuteStatement(result, {}, false, plan, false, false, false);
        buffer.resize(result->RecordSize());
        int64_t sum = 0;
        uint8_t value[4];
        bool blank = false;
        while (result->GetNextRecord(buffer.data()) == 0) {
            result->Layout().GetField(2, buffer.data(), value, blank);
            sum += GetLE<int32_t>(value) + 1;
        }
        return sum;
    }

    bench::TBenchFolder folder;
    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;

  private:
    template <class TFill>
    void Make(const char* Name, TCursorCreateParams Create, long Rows, std::initializer_list<uint8_t> Indexes,
              TFill Fill) {
        TDataCursor maker(*directory);
        maker.SetTableName(Name);
        maker.SetExclusive(true);
        maker.CreateTable(Create);
        maker.OpenCursor();
        std::vector<uint8_t> row(maker.RecordSize());
        bench::PlaceRows(maker, Rows, Indexes, [&](long i) {
            std::fill(row.begin(), row.end(), 0);
            Fill(maker, row, i);
            return row;
        });
        maker.CloseCursor();
    }

    std::unique_ptr<TQueryStatement> join;
    std::vector<uint8_t> buffer;
};

class SqliteJoin {
  public:
    SqliteJoin(const std::string& Folder, long Masters, long Details) {
        sqlite3_open((Folder + "/sqlite.db").c_str(), &db);
        Exec("PRAGMA cache_size=-524288");
        Exec("CREATE TABLE T_MASTER(id INTEGER PRIMARY KEY, v INTEGER)");
        Exec("CREATE TABLE T_DETAIL(mid INTEGER, amount INTEGER)");
        Exec("CREATE INDEX ByMaster ON T_DETAIL(mid)");
        Exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO T_MASTER VALUES(?, ?)", -1, &insert, nullptr);
        for (long i = 0; i < Masters; ++i) {
            sqlite3_bind_int(insert, 1, static_cast<int>(i + 1));
            sqlite3_bind_int(insert, 2, static_cast<int>(i % 7));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_prepare_v2(db, "INSERT INTO T_DETAIL VALUES(?, ?)", -1, &insert, nullptr);
        for (long i = 0; i < Details; ++i) {
            sqlite3_bind_int(insert, 1, MasterOf(i, Masters));
            sqlite3_bind_int(insert, 2, AmountOf(i));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
        Exec("ANALYZE");
        sqlite3_prepare_v2(db, kJoin, -1, &join, nullptr);
    }
    ~SqliteJoin() {
        sqlite3_finalize(join);
        sqlite3_close(db);
    }
    int64_t Run() {
        int64_t sum = 0;
        while (sqlite3_step(join) == SQLITE_ROW)
            sum += sqlite3_column_int(join, 1) + 1;
        sqlite3_reset(join);
        return sum;
    }

  private:
    void Exec(const char* Sql) { sqlite3_exec(db, Sql, nullptr, nullptr, nullptr); }
    sqlite3* db = nullptr;
    sqlite3_stmt* join = nullptr;
};

// Both sides in one temporary folder, each in a folder of its own there.
struct TJoinData {
    TJoinData()
        : velqor(bench::Scaled(kMasters), bench::Scaled(kDetails)),
          sqlite(velqor.folder.Path(), bench::Scaled(kMasters), bench::Scaled(kDetails)) {
        // Warm both, and check that they read the same rows.
        if (velqor.Run() != sqlite.Run()) throw std::runtime_error("the joins disagree");
    }
    VelqorJoin velqor;
    SqliteJoin sqlite;
};

TJoinData& Data() {
    static TJoinData data;
    return data;
}

template <class TSide> void RunJoin(benchmark::State& state, TSide& Side) {
    int64_t sum = 0;
    for (auto _ : state)
        sum += Side.Run();
    benchmark::DoNotOptimize(sum);
}

void JoinIndexedVelqor(benchmark::State& state) {
    RunJoin(state, Data().velqor);
}
BENCHMARK(JoinIndexedVelqor)->Name("JoinIndexed/Velqor")->Unit(benchmark::kMillisecond);

void JoinIndexedSqlite(benchmark::State& state) {
    RunJoin(state, Data().sqlite);
}
BENCHMARK(JoinIndexedSqlite)->Name("JoinIndexed/Sqlite")->Unit(benchmark::kMillisecond);

} // namespace
