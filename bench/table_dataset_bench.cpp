// The table component beside the bare engine cursor and SQLite on the same
// million rows (K integer key, A integer, B integer under a unique index,
// D double, S 30-character text), all cached and read without locks (the
// table and the cursor exclusive, SQLite in exclusive locking mode; the
// searches run once untimed on their fresh connection first):
//
//   TableScan         every row through held fields, in the order of the
//                     primary index (which is the slot order here);
//   TableScanIndexed  the same in the order of the index on B;
//   TableFindKey      100,000 FindKey on the index on B, each row's fields
//                     read;
//   TableLocate       100,000 Locate on B (served by its index), each row's
//                     fields read; SQLite runs a prepared point SELECT
//                     rebound inside one read transaction;
//   TableFilterCount  the filter "B >= 1 and B < rows / 10 + 1" (10%) made
//                     and counted: Filtered True, RecordCount; SQLite
//                     counts with the same condition.
//
// Each has /Velqor (the table component), /Cursor (the bare TDataCursor
// doing the same work) and /Sqlite. Run with
// --benchmark_filter='TableScan|TableFindKey|TableLocate|TableFilterCount'.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_components.h"
#include "bench/bench_cursor_rows.h"
#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_sqlite.h"
#include "bench/bench_table.h"
#include "components/velqor_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/support/bytes.h"

namespace {

using namespace velqor;

const long kRows = 1000000;
// An upper limit: RandomKeys makes fewer keys when the scaled table has fewer rows than this.
const int kFinds = 100000;

// The prefix has 24 characters, so row 0 gives 25 and is padded with five dots, while number
// 1000000 would give 31 and loses its last digit. The result is 30 characters in every case, the
// size of field S, and both databases store the same text.
std::string RowText(long i) {
    std::string text = "Veiculo de teste numero " + std::to_string(i + 1);
    text.resize(30, '.');
    return text;
}

// The components' database on the folder of the rows.
class ComponentConnection : public bench::TComponentsDatabase {
  public:
    using TComponentsDatabase::TComponentsDatabase;

    // The name, the exclusive mode and the index are set before Open. An empty IndexName selects
    // the primary index, "ByB" the one on B. The caller owns the table and must let go of it
    // before this connection; the benchmarks do so by declaring the connection first.
    std::unique_ptr<TVELQORTable> OpenTable(const std::string& IndexName) {
        auto table = std::make_unique<TVELQORTable>();
        table->SetDatabaseName("Bench");
        table->SetTableName("T_DS");
        table->SetExclusive(true);
        table->SetIndexName(IndexName);
        table->Open();
        return table;
    }

    // Positions follow the order of the keys given when the table was created: 0 is the primary
    // index on K and 1 is ByB. The position is chosen after the cursor is open, unlike the index
    // name of OpenTable. The caller owns the cursor, which works on this connection's database and
    // must not outlive it.
    std::unique_ptr<TDataCursor> OpenCursor(uint8_t IndexPos) {
        auto cursor = std::make_unique<TDataCursor>(*database.Handle());
        cursor->SetTableName("T_DS");
        cursor->SetExclusive(true);
        cursor->OpenCursor();
        cursor->SetIndexPos(IndexPos);
        return cursor;
    }
};

// The rows, in a table file made once for the run.
class ComponentRows {
  public:
    // The connection is local to the constructor, so the database is released before any benchmark
    // opens its own. The folder member is already built when the body starts, although it is
    // declared further down.
    explicit ComponentRows(long Rows) {
        ComponentConnection connection(folder.Path());
        TCursorCreateParams create = bench::BenchTable(
            {bench::BenchField(1, "K", dtInteger, 0, 0), bench::BenchField(2, "A", dtInteger, 0, 0),
             bench::BenchField(3, "B", dtInteger, 0, 0), bench::BenchField(4, "D", dtFloat, 0, 0),
             bench::BenchField(5, "S", dtString, 30, 0)},
            {bench::KeyOn("", 1, true), bench::KeyOn("ByB", 3, true)});
        TDataCursor cursor(*connection.database.Handle());
        cursor.SetTableName("T_DS");
        cursor.SetExclusive(true);
        cursor.CreateTable(create);
        cursor.OpenCursor();
        // The callback returns one complete record for row i, starting from zeroed bytes. The
        // 8-byte buffer is reused for each number: integers fill its first four bytes, the double
        // fills all eight. The formulas must stay the same as those in SqliteRows, or the two
        // sides would read different data.
        bench::PlaceRows(cursor, Rows, {0, 1}, [&](long i) {
            std::vector<uint8_t> row(cursor.RecordSize(), 0);
            uint8_t number[8];
            PutLE<int32_t>(number, static_cast<int32_t>(i + 1));
            cursor.Layout().PutPhysicalField(1, row.data(), number);
            PutLE<int32_t>(number, static_cast<int32_t>(i % 1000));
            cursor.Layout().PutPhysicalField(2, row.data(), number);
            // B is a permutation of 1 to Rows, so the unique index ByB accepts every row, while
            // its order differs from the order of K. That is what makes an indexed scan differ
            // from a primary one.
            PutLE<int32_t>(number, bench::PermutedValue(i, Rows));
            cursor.Layout().PutPhysicalField(3, row.data(), number);
            // Quarters are exact in binary, so row 3 holds exactly 0.75 on both sides.
            PutDoubleLE(number, static_cast<double>(i) * 0.25);
            cursor.Layout().PutPhysicalField(4, row.data(), number);
            const std::string text = RowText(i);
            cursor.Layout().PutPhysicalField(5, row.data(), reinterpret_cast<const uint8_t*>(text.c_str()));
            return row;
        });
        // The benchmarks open this table exclusively, so the maker's own exclusive cursor has to
        // be closed first.
        cursor.CloseCursor();
    }

    bench::TBenchFolder folder;
};

// Made on first use, so a run filtered to SQLite alone doesn't build the table. Each benchmark
// then opens its own connection on this one folder, which lasts until the process ends.
ComponentRows& Components() {
    static ComponentRows rows(bench::Scaled(kRows));
    return rows;
}

// The same rows in SQLite: k the row id, a unique index on b.
class SqliteRows : public bench::TSqliteDatabase {
  public:
    // The base class opens the database with a large cache and the exclusive lock before the table
    // is made. The unique index exists before the inserts and is kept up to date row by row.
    explicit SqliteRows(long Rows)
        : TSqliteDatabase({.CacheMiB = bench::LargeCacheMiB, .ExclusiveLock = true}) {
        Exec("CREATE TABLE t(k INTEGER PRIMARY KEY, a INTEGER, b INTEGER, d REAL, s TEXT)");
        Exec("CREATE UNIQUE INDEX tb ON t(b)");
        Insert("INSERT INTO t VALUES(?, ?, ?, ?, ?)", Rows, [&](sqlite3_stmt* st, long i) {
            const std::string text = RowText(i);
            sqlite3_bind_int(st, 1, static_cast<int>(i + 1));
            sqlite3_bind_int(st, 2, static_cast<int>(i % 1000));
            sqlite3_bind_int(st, 3, bench::PermutedValue(i, Rows));
            sqlite3_bind_double(st, 4, static_cast<double>(i) * 0.25);
            // SQLite must take its own copy, since the string dies when the callback returns.
            sqlite3_bind_text(st, 5, text.c_str(), -1, SQLITE_TRANSIENT);
        });
    }
    // Every column of the current row.
    static void Read(sqlite3_stmt* St) {
        benchmark::DoNotOptimize(sqlite3_column_int(St, 0));
        benchmark::DoNotOptimize(sqlite3_column_int(St, 1));
        benchmark::DoNotOptimize(sqlite3_column_int(St, 2));
        benchmark::DoNotOptimize(sqlite3_column_double(St, 3));
        benchmark::DoNotOptimize(sqlite3_column_text(St, 4));
    }
};

// One connection serves all the SQLite benchmarks, so its cache carries over from one to the next;
// the engine side opens a new connection each time.
SqliteRows& Sqlite() {
    static SqliteRows rows(bench::Scaled(kRows));
    return rows;
}

// The five fields of a table, held.
struct HeldFields {
    // Looks the fields up by name once, so the timed loops measure reading the values and not
    // finding the fields. The pointers are borrowed from the table: don't use them after it is
    // gone.
    explicit HeldFields(TVELQORTable& Table)
        : k(Table.FieldByName("K")), a(Table.FieldByName("A")), b(Table.FieldByName("B")),
          d(Table.FieldByName("D")), s(Table.FieldByName("S")) {}
    void Read() const {
        benchmark::DoNotOptimize(k->AsInteger());
        benchmark::DoNotOptimize(a->AsInteger());
        benchmark::DoNotOptimize(b->AsInteger());
        benchmark::DoNotOptimize(d->AsFloat());
        benchmark::DoNotOptimize(s->AsString());
    }
    TField* k;
    TField* a;
    TField* b;
    TField* d;
    TField* s;
};

// The five fields of a cursor's record buffer, as the fields read them.
void ReadCursorRow(TDataCursor& Cursor, const uint8_t* Row) {
    // Eight bytes hold either an integer or the double, and 32 hold the 30 characters of S with a
    // terminator. A longer S would need a larger buffer here.
    uint8_t number[8];
    char text[32];
    bool blank = false;
    for (uint16_t field = 1; field <= 3; ++field) {
        Cursor.Layout().GetField(field, Row, number, blank);
        benchmark::DoNotOptimize(GetLE<int32_t>(number));
    }
    Cursor.Layout().GetField(4, Row, number, blank);
    benchmark::DoNotOptimize(GetDoubleLE(number));
    Cursor.Layout().GetField(5, Row, reinterpret_cast<uint8_t*>(text), blank);
    // Building a string stands for the string that AsString returns on the table side, so the bare
    // cursor does comparable work. It reads up to the terminating zero.
    benchmark::DoNotOptimize(std::string(text));
}

long ScanTable(TVELQORTable& Table) {
    const HeldFields fields(Table);
    long seen = 0;
    for (Table.First(); !Table.Eof(); Table.Next()) {
        fields.Read();
        ++seen;
    }
    return seen;
}

void TableScanVelqor(benchmark::State& state, const std::string& IndexName) {
    ComponentConnection connection(Components().folder.Path());
    auto table = connection.OpenTable(IndexName);
    // This untimed pass fills the new connection's cache, so the timed passes measure cached
    // reads. It also means seen is set before the loop starts.
    long seen = ScanTable(*table);
    for (auto _ : state)
        seen = ScanTable(*table);
    table->Close();
    state.SetItemsProcessed(state.iterations() * seen);
}

// One record buffer serves the whole scan and is overwritten by each GetNextRecord. The loop ends
// at the first result other than 0, so the returned count is also the check that every row was
// reached.
long ScanCursor(TDataCursor& Cursor) {
    std::vector<uint8_t> row(Cursor.RecordSize());
    long seen = 0;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(row.data()) == 0) {
        ReadCursorRow(Cursor, row.data());
        ++seen;
    }
    return seen;
}

void TableScanCursor(benchmark::State& state, uint8_t IndexPos) {
    ComponentConnection connection(Components().folder.Path());
    auto cursor = connection.OpenCursor(IndexPos);
    long seen = ScanCursor(*cursor);
    for (auto _ : state)
        seen = ScanCursor(*cursor);
    cursor->CloseCursor();
    state.SetItemsProcessed(state.iterations() * seen);
}

// The reset after the last row lets the next iteration start the same prepared statement from the
// beginning; preparing it is outside the timing.
void TableScanSqlite(benchmark::State& state, const char* Sql) {
    bench::TSqliteStatement statement(Sqlite().db, Sql);
    long seen = 0;
    for (auto _ : state) {
        seen = 0;
        while (sqlite3_step(statement.st) == SQLITE_ROW) {
            SqliteRows::Read(statement.st);
            ++seen;
        }
        sqlite3_reset(statement.st);
    }
    state.SetItemsProcessed(state.iterations() * seen);
}

BENCHMARK_CAPTURE(TableScanVelqor, primary, std::string())
    ->Name("TableScan/Velqor")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TableScanCursor, primary, uint8_t(0))
    ->Name("TableScan/Cursor")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TableScanSqlite, physical, "SELECT k, a, b, d, s FROM t")
    ->Name("TableScan/Sqlite")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TableScanVelqor, indexed, std::string("ByB"))
    ->Name("TableScanIndexed/Velqor")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TableScanCursor, indexed, uint8_t(1))
    ->Name("TableScanIndexed/Cursor")
    ->Unit(benchmark::kMillisecond);
// INDEXED BY makes SQLite use tb or refuse to prepare the statement, so the scan can't turn into a
// full scan with a sort. The order of tb already satisfies ORDER BY.
BENCHMARK_CAPTURE(TableScanSqlite, indexed, "SELECT k, a, b, d, s FROM t INDEXED BY tb ORDER BY b")
    ->Name("TableScanIndexed/Sqlite")
    ->Unit(benchmark::kMillisecond);

// The fixed seed gives every search benchmark the same keys in the same order. The remainder lies
// in 0 to rows - 1 and the added 1 moves it to 1 to rows, the values B holds, so each key has a
// row. Keys can repeat.
std::vector<int32_t> RandomKeys() {
    const long rows = bench::Scaled(kRows);
    std::mt19937 random(3);
    std::vector<int32_t> keys;
    for (long i = 0; i < std::min<long>(kFinds, rows); ++i)
        keys.push_back(static_cast<int32_t>(random() % rows) + 1);
    return keys;
}

void TableFindKeyVelqor(benchmark::State& state) {
    ComponentConnection connection(Components().folder.Path());
    auto table = connection.OpenTable("ByB");
    const HeldFields fields(*table);
    const std::vector<int32_t> keys = RandomKeys();
    // One element, as ByB has a single column; the vector is reused so that the loop doesn't
    // allocate it for each search.
    std::vector<Variant> key(1);
    const auto findAll = [&] {
        for (int32_t value : keys) {
            key[0] = Variant(value);
            if (table->FindKey(key)) fields.Read();
        }
    };
    findAll(); // the rows cached, as SQLite's are
    for (auto _ : state)
        findAll();
    table->Close();
    state.SetItemsProcessed(state.iterations() * static_cast<long>(keys.size()));
}
BENCHMARK(TableFindKeyVelqor)->Name("TableFindKey/Velqor")->Unit(benchmark::kMillisecond);

void TableFindKeyCursor(benchmark::State& state) {
    ComponentConnection connection(Components().folder.Path());
    auto cursor = connection.OpenCursor(1);
    const std::vector<int32_t> keys = RandomKeys();
    // The search record and the found record are separate, so a found row doesn't overwrite the
    // key. Of the search record just field 3, B, is ever set, which is the column of the index at
    // position 1 that this cursor was opened on.
    std::vector<uint8_t> search(cursor->RecordSize(), 0);
    std::vector<uint8_t> found(cursor->RecordSize(), 0);
    const auto findAll = [&] {
        for (int32_t value : keys) {
            uint8_t number[4];
            PutLE<int32_t>(number, value);
            cursor->Layout().PutField(3, search.data(), number);
            if (cursor->Find(false, search.data(), 0, false, 0, found.data()))
                ReadCursorRow(*cursor, found.data());
        }
    };
    findAll(); // the rows cached, as SQLite's are
    for (auto _ : state)
        findAll();
    cursor->CloseCursor();
    state.SetItemsProcessed(state.iterations() * static_cast<long>(keys.size()));
}
BENCHMARK(TableFindKeyCursor)->Name("TableFindKey/Cursor")->Unit(benchmark::kMillisecond);

// Registered under two names, as the engine's FindKey and Locate both answer to this point SELECT.
// The transaction spans all keys, so SQLite doesn't start and end a read transaction for each one.
void TableFindKeySqlite(benchmark::State& state) {
    SqliteRows& rows = Sqlite();
    const std::vector<int32_t> keys = RandomKeys();
    bench::TSqliteStatement statement(rows.db, "SELECT k, a, b, d, s FROM t WHERE b = ?");
    for (auto _ : state) {
        rows.Exec("BEGIN");
        for (int32_t value : keys) {
            sqlite3_bind_int(statement.st, 1, value);
            // B is unique, so a single step gives the whole answer. The reset must follow before
            // the next key is bound.
            if (sqlite3_step(statement.st) == SQLITE_ROW) SqliteRows::Read(statement.st);
            sqlite3_reset(statement.st);
        }
        rows.Exec("COMMIT");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(keys.size()));
}
BENCHMARK(TableFindKeySqlite)->Name("TableFindKey/Sqlite")->Unit(benchmark::kMillisecond);

void TableLocateVelqor(benchmark::State& state) {
    ComponentConnection connection(Components().folder.Path());
    // The primary order is active here, so unlike FindKey the search can't rely on the current
    // index and has to find the one on B itself.
    auto table = connection.OpenTable("");
    const HeldFields fields(*table);
    const std::vector<int32_t> keys = RandomKeys();
    const auto locateAll = [&] {
        for (int32_t value : keys)
            if (table->Locate("B", Variant(value), {})) fields.Read();
    };
    locateAll(); // the rows cached, as SQLite's are
    for (auto _ : state)
        locateAll();
    table->Close();
    state.SetItemsProcessed(state.iterations() * static_cast<long>(keys.size()));
}
BENCHMARK(TableLocateVelqor)->Name("TableLocate/Velqor")->Unit(benchmark::kMillisecond);

void TableLocateCursor(benchmark::State& state) {
    ComponentConnection connection(Components().folder.Path());
    auto cursor = connection.OpenCursor(0);
    const std::vector<int32_t> keys = RandomKeys();
    std::vector<uint8_t> search(cursor->RecordSize(), 0);
    // The other entries stay zero; the single field searched is number 3, B.
    TDataCursor::TKeyFields fields{};
    fields[0] = 3;
    const auto locateAll = [&] {
        for (int32_t value : keys) {
            uint8_t number[4];
            PutLE<int32_t>(number, value);
            cursor->Layout().PutField(3, search.data(), number);
            // The found row is written over the search record. That does no harm because B is put
            // in again before each search and no other field takes part in it.
            if (cursor->Locate(1, fields, search.data(), false, 0, search.data()))
                ReadCursorRow(*cursor, search.data());
        }
    };
    locateAll(); // the rows cached, as SQLite's are
    for (auto _ : state)
        locateAll();
    cursor->CloseCursor();
    state.SetItemsProcessed(state.iterations() * static_cast<long>(keys.size()));
}
BENCHMARK(TableLocateCursor)->Name("TableLocate/Cursor")->Unit(benchmark::kMillisecond);

// The same prepared point SELECT as TableFindKey/Sqlite.
BENCHMARK(TableFindKeySqlite)->Name("TableLocate/Sqlite")->Unit(benchmark::kMillisecond);

// A tenth of the values of B (which holds 1 to rows once each).
long FilterEnd() {
    // The end is exclusive: for 1,000,000 rows it is 100001, so the values 1 to 100000 pass and
    // the count is 100,000. The division rounds down, so 1005 rows give 101 and a count of 100.
    return bench::Scaled(kRows) / 10 + 1;
}

std::string FilterText() {
    return "B >= 1 and B < " + std::to_string(FilterEnd());
}

void TableFilterCountVelqor(benchmark::State& state) {
    ComponentConnection connection(Components().folder.Path());
    auto table = connection.OpenTable("");
    table->SetFilter(FilterText());
    long counted = 0;
    for (auto _ : state) {
        // The filter text is set once, but switching it on, counting and switching it off are all
        // timed. It must go off at the end so that the next iteration switches it on afresh.
        table->SetFiltered(true);
        counted = table->RecordCount();
        table->SetFiltered(false);
    }
    table->Close();
    state.counters["rows"] = static_cast<double>(counted);
}
BENCHMARK(TableFilterCountVelqor)->Name("TableFilterCount/Velqor")->Unit(benchmark::kMillisecond);

void TableFilterCountCursor(benchmark::State& state) {
    ComponentConnection connection(Components().folder.Path());
    auto cursor = connection.OpenCursor(0);
    const std::string text = FilterText();
    long counted = 0;
    for (auto _ : state) {
        // AddFilter returns the handle through its last argument, and the later calls name the
        // filter by it. Dropping it in the same iteration keeps filters from piling up on the
        // cursor and makes each pass pay for making the filter again.
        int32_t handle = 0;
        cursor->AddFilter(nullptr, text.c_str(), nullptr, true, nullptr, false, true, false, false, handle);
        cursor->ActivateFilter(handle);
        counted = cursor->RecordCount();
        cursor->DropFilter(handle);
    }
    cursor->CloseCursor();
    state.counters["rows"] = static_cast<double>(counted);
}
BENCHMARK(TableFilterCountCursor)->Name("TableFilterCount/Cursor")->Unit(benchmark::kMillisecond);

void TableFilterCountSqlite(benchmark::State& state) {
    SqliteRows& rows = Sqlite();
    bench::TSqliteStatement statement(rows.db, "SELECT COUNT(*) FROM t WHERE b >= 1 AND b < ?");
    long counted = 0;
    for (auto _ : state) {
        sqlite3_bind_int64(statement.st, 1, FilterEnd());
        // COUNT(*) without grouping returns exactly one row, even when nothing matches. The
        // counter should equal that of the other two sides, 100,000 on the full size.
        if (sqlite3_step(statement.st) == SQLITE_ROW) counted = sqlite3_column_int64(statement.st, 0);
        sqlite3_reset(statement.st);
    }
    state.counters["rows"] = static_cast<double>(counted);
}
BENCHMARK(TableFilterCountSqlite)->Name("TableFilterCount/Sqlite")->Unit(benchmark::kMillisecond);

} // namespace
