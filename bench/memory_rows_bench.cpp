// Rows in memory beside SQLite on the same work: 100,000 rows of an integer,
// a double, a date and a 30-character text appended to a memory dataset and
// read back through held field objects, against one prepared INSERT into an
// in-memory SQLite database in one transaction and a full sqlite3_step scan.
// Both sides make their table inside the timed loop.
//
// Run with --benchmark_filter='MemoryRows/(Velqor|Sqlite)'.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <charconv>
#include <cstring>

#include "bench/bench_size.h"
#include "platform/data/field_defs.h"
#include "platform/data/memory_dataset.h"

namespace {

using namespace velqor;

// Loads rows into a fresh in-memory table and reads them all back, once through TMemoryDataSet and
// once through the SQLite C API. Creating, filling, scanning and dropping the table all fall
// inside an iteration, so the time covers the four together. RowText gives both sides the same
// text, and the totals of the scan go to DoNotOptimize so that the reads are not optimized away.
const long kRows = 100000;
constexpr size_t kTextSize = 30;

// A 30-character text that differs per row.
void RowText(long Row, char (&Text)[kTextSize + 1]) {
    // The literal is exactly 30 characters and its terminator, so the copy fills the array; a
    // shorter literal would be read past its end.
    std::memcpy(Text, "Troca de oleo e filtro 0000000", kTextSize + 1);
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, Row).ptr;
    const size_t count = static_cast<size_t>(end - digits);
    // Lays the digits over the right end of the zeros: row 123 has count 3, is written at offset
    // 27 and ends in 0000123. Up to seven digits fit; more would run into the words before them.
    std::memcpy(Text + kTextSize - count, digits, count);
}

void MemoryRowsVelqor(benchmark::State& state) {
    const long rows = bench::Scaled(kRows);
    char text[kTextSize + 1];
    for (auto _ : state) {
        TMemoryDataSet table;
        table.FieldDefs().Add("N", ftInteger);
        table.FieldDefs().Add("X", ftFloat);
        table.FieldDefs().Add("D", ftDate);
        table.FieldDefs().Add("S", ftString, kTextSize);
        table.Open();
        // The field objects are fetched once, after Open, and follow the current record, so
        // neither loop looks a field up by name.
        TField* n = table.FieldByName("N");
        TField* x = table.FieldByName("X");
        TField* d = table.FieldByName("D");
        TField* s = table.FieldByName("S");
        for (long i = 0; i < rows; ++i) {
            RowText(i, text);
            table.Append();
            n->SetAsInteger(static_cast<int32_t>(i));
            x->SetAsFloat(static_cast<double>(i) * 0.25);
            d->SetAsDateTime(44927.0 + static_cast<double>(i % 3650));
            s->SetAsString(text);
            table.Post();
        }
        int64_t sum = 0;
        double total = 0;
        size_t length = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            sum += n->AsInteger();
            total += x->AsFloat() + d->AsDateTime();
            length += s->AsString().size();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(MemoryRowsVelqor)->Name("MemoryRows/Velqor")->Unit(benchmark::kMillisecond);

void MemoryRowsSqlite(benchmark::State& state) {
    const long rows = bench::Scaled(kRows);
    char text[kTextSize + 1];
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE t(n INTEGER, x REAL, d INTEGER, s TEXT)", nullptr, nullptr, nullptr);
        // Without an open transaction SQLite would commit after each INSERT.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &insert, nullptr);
        for (long i = 0; i < rows; ++i) {
            RowText(i, text);
            sqlite3_bind_int(insert, 1, static_cast<int>(i));
            sqlite3_bind_double(insert, 2, static_cast<double>(i) * 0.25);
            sqlite3_bind_int(insert, 3, 738521 + static_cast<int>(i % 3650));
            // SQLite copies the text here, so the buffer can be refilled for the next row while
            // the binding is still set.
            sqlite3_bind_text(insert, 4, text, static_cast<int>(kTextSize), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        int64_t sum = 0;
        double total = 0;
        size_t length = 0;
        sqlite3_stmt* scan = nullptr;
        sqlite3_prepare_v2(db, "SELECT n, x, d, s FROM t", -1, &scan, nullptr);
        while (sqlite3_step(scan) == SQLITE_ROW) {
            sum += sqlite3_column_int(scan, 0);
            total += sqlite3_column_double(scan, 1) + sqlite3_column_int(scan, 2);
            length += static_cast<size_t>(sqlite3_column_bytes(scan, 3));
            benchmark::DoNotOptimize(sqlite3_column_text(scan, 3));
        }
        // The statement has to go first: sqlite3_close refuses to close a connection with an
        // unfinalized statement, and each iteration would then leave a database behind.
        sqlite3_finalize(scan);
        sqlite3_close(db);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(MemoryRowsSqlite)->Name("MemoryRows/Sqlite")->Unit(benchmark::kMillisecond);

} // namespace
