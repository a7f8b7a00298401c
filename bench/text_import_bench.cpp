// Delimited text and table streams: a file of a million lines of five
// columns (integer, string, date, float, string) imported into a table
// opened exclusively with one secondary index, beside SQLite loading the
// same file as its shell's .import does (one prepared INSERT per line in one
// transaction, the same index); the export of those records beside SQLite
// writing them as CSV; and SaveToStream and LoadFromStream of them.
//
// Run with --benchmark_filter='Import|Export|Stream'.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_cursor_rows.h"
#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_stream_format.h"

namespace {

using namespace velqor;

// Both sides take their size through bench::Scaled, and that scaled number is also what the
// import, export and load runs compare their counts with, so a run that loses records reports an
// error instead of a good time.
const long kLines = 1000000;

// Builds line i from i alone, so a file of a given size has the same content each time. For i = 30
// it gives 31,"Veiculo 237570",03/02/1990,30.30,"Obs, linha 30". The names come out of order, and
// since 7919 and 1000003 share no factor they do not repeat in the first 1000003 lines while the
// product fits in a long. The comma inside the last string makes both readers honour the quotes.
std::string ImportLine(long i) {
    char line[160];
    // Days stop at 28, so each date exists in every month, February included.
    const int day = 1 + int(i % 28), month = 1 + int(i / 28 % 12), year = 1990 + int(i % 30);
    std::snprintf(line, sizeof(line), "%ld,\"Veiculo %ld\",%02d/%02d/%04d,%ld.%02ld,\"Obs, linha %ld\"\r\n",
                  i + 1, (i * 7919) % 1000003, day, month, year, i % 5000, i % 100, i);
    return line;
}

// The file, written once per size.
const std::string& ImportFile(long Lines) {
    // Static, so the folder and the returned name outlive each benchmark that reads the file.
    static bench::TBenchFolder folder;
    static std::string name;
    static long written = 0;
    // Only the last size is remembered, and each size goes to the same path. Asking for another
    // size overwrites the file, so a caller must finish with one size before another is requested.
    if (written != Lines) {
        name = folder.Path() + "/import.txt";
        // The stream closes at the end of this block, which flushes the lines before a caller
        // opens the file. Binary mode keeps the \r\n from ImportLine unchanged on every platform.
        std::ofstream out(name, std::ios::binary);
        for (long i = 0; i < Lines; ++i)
            out << ImportLine(i);
        written = Lines;
    }
    return name;
}

const char* const kColumns[] = {"Codigo", "Nome", "Data", "Valor", "Obs"};

// Holds an empty T_IMPORT table open exclusively, ready for one import or load. The pointers refer
// to elements of the object's own columns vector, so an instance should stay where it was built
// and not be copied.
class VelqorTextTable {
  public:
    VelqorTextTable() {
        engine.Initialize("velqor.lck");
        bench::UseLargeCaches(engine);
        directory = session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
        TCursorCreateParams create = bench::BenchTable(
            {bench::BenchField(1, "Codigo", dtInteger, 0, 0), bench::BenchField(2, "Nome", dtString, 30, 0),
             bench::BenchField(3, "Data", dtDate, 0, 0), bench::BenchField(4, "Valor", dtFloat, 0, 0),
             bench::BenchField(5, "Obs", dtString, 30, 0)},
            {TIndexDefinition{}, bench::KeyOn("ByNome", 2)});
        create.Table.IndexPageSize = 8192;
        TDataCursor maker(*directory);
        maker.SetTableName("T_IMPORT");
        maker.SetExclusive(true);
        maker.CreateTable(create);
        cursor = std::make_unique<TDataCursor>(*directory);
        cursor->SetTableName("T_IMPORT");
        cursor->SetExclusive(true);
        cursor->OpenCursor();
        for (const char* name : kColumns)
            columns.push_back(cursor->Layout().GetFieldDefinitionByName(name));
        // Runs as a second loop because push_back may move the elements of columns. Addresses
        // taken while that vector was still growing could dangle.
        for (const TFieldDefinition& column : columns)
            pointers.push_back(&column);
    }
    // The cursor works on the directory, so it goes first. The members then fall in reverse order:
    // session before engine, and the folder after both.
    ~VelqorTextTable() {
        cursor.reset();
        session.CloseDataDirectory(directory, false);
    }

    // The separator, day-month-year order and decimal point must match what ImportLine writes. The
    // result is compared with the number of lines in the file.
    int32_t Import(const std::string& File) {
        return cursor->ImportTable(File, ',', uint16_t(pointers.size()), pointers, "dd/mm/yyyy", "hh:mm:ss",
                                   '.', false, false);
    }
    int32_t Export(const std::string& File) {
        return cursor->ExportTable(File, ',', uint16_t(pointers.size()), pointers, "dd/mm/yyyy", "hh:mm:ss",
                                   '.', false, false);
    }

    // An engine of its own: another benchmark may hold the components'
    // one instance.
    bench::TBenchFolder folder;
    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;
    std::unique_ptr<TDataCursor> cursor;
    std::vector<TFieldDefinition> columns;
    std::vector<const TFieldDefinition*> pointers;
};

// The CSV reading of SQLite's shell: fields split at commas outside double
// quotes, doubled quotes made single, each bound as text.
class SqliteTextTable {
  public:
    SqliteTextTable() {
        sqlite3_open((folder.Path() + "/bench.db").c_str(), &db);
        // A negative cache_size is in KiB, so this allows 1 GiB of page cache.
        sqlite3_exec(db, "PRAGMA cache_size=-1048576", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        // The values are bound as text, and the column affinity converts them on storing: "31"
        // becomes an integer in codigo and "30.30" a real in valor. The date stays text.
        sqlite3_exec(db, "CREATE TABLE t(codigo INTEGER, nome TEXT, data TEXT, valor REAL, obs TEXT)",
                     nullptr, nullptr, nullptr);
        // Created before any row exists, so the import pays for keeping the index up to date with
        // each INSERT.
        sqlite3_exec(db, "CREATE INDEX tnome ON t(nome)", nullptr, nullptr, nullptr);
    }
    // sqlite3_close refuses to close while a statement is open, which is why Import and Export
    // finalize theirs before returning.
    ~SqliteTextTable() { sqlite3_close(db); }

    // Reads one character at a time, collecting text in field, moving it to fields at a comma and
    // inserting a row at a newline. A row is stored and counted only when its \n arrives, so the
    // file must end with a line break, as ImportLine's lines do.
    long Import(const std::string& File) {
        std::FILE* in = std::fopen(File.c_str(), "rb");
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?, ?, ?)", -1, &st, nullptr);
        std::vector<std::string> fields(5);
        std::string field;
        long lines = 0;
        int column = 0;
        bool quoted = false;
        int c;
        while ((c = std::getc(in)) != EOF) {
            if (quoted) {
                if (c == '"') {
                    // One character of look-ahead tells a doubled quote from a closing one: a""b
                    // inside quotes yields a"b and stays quoted.
                    const int next = std::getc(in);
                    if (next == '"') {
                        field += '"';
                        continue;
                    }
                    quoted = false;
                    if (next == EOF) break;
                    // The character after the closing quote still has to be handled, so it goes
                    // through the unquoted branches below. For "Obs, linha 30"\r\n that is the \r,
                    // which is dropped, and the \n then ends the row.
                    c = next;
                } else {
                    field += char(c);
                    continue;
                }
            }
            // A quote opens a quoted field only at its start. Later in an unquoted field it is
            // kept as an ordinary character.
            if (c == '"' && field.empty()) {
                quoted = true;
            } else if (c == ',') {
                // Columns past the fifth are read but not stored, which keeps the index within
                // fields.
                if (column < 5) fields[size_t(column++)] = field;
                field.clear();
            } else if (c == '\n') {
                if (column < 5) fields[size_t(column++)] = field;
                field.clear();
                // SQLITE_STATIC makes SQLite use the strings in place without a copy. That holds
                // because fields does not change until the step is done, and all five are bound
                // again before the next one.
                for (int i = 0; i < 5; ++i)
                    sqlite3_bind_text(st, i + 1, fields[size_t(i)].data(), int(fields[size_t(i)].size()),
                                      SQLITE_STATIC);
                sqlite3_step(st);
                sqlite3_reset(st);
                column = 0;
                ++lines;
            } else if (c != '\r') {
                field += char(c);
            }
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        std::fclose(in);
        return lines;
    }
    // Every row as a CSV line, strings quoted, as the shell's csv mode.
    long Export(const std::string& File) {
        std::FILE* out = std::fopen(File.c_str(), "wb");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &st, nullptr);
        long rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < 5; ++i) {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                if (i > 0) std::fputc(',', out);
                if (sqlite3_column_type(st, i) == SQLITE_TEXT) {
                    std::fputc('"', out);
                    for (const char* p = text; *p; ++p) {
                        // Doubles an embedded quote, the reverse of what Import undoes: a"b is
                        // written as "a""b".
                        if (*p == '"') std::fputc('"', out);
                        std::fputc(*p, out);
                    }
                    std::fputc('"', out);
                } else if (text != nullptr) {
                    std::fputs(text, out);
                }
            }
            std::fputs("\r\n", out);
            ++rows;
        }
        sqlite3_finalize(st);
        std::fclose(out);
        return rows;
    }

    bench::TBenchFolder folder;
    sqlite3* db = nullptr;
};

// Creating and destroying the table happen with the clock stopped, so each iteration imports into
// an empty table. CloseCursor stays inside the timed part, so whatever closing the table costs is
// counted.
void BM_Import_Velqor(benchmark::State& state) {
    const long lines = bench::Scaled(kLines);
    const std::string& file = ImportFile(lines);
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<VelqorTextTable>();
        state.ResumeTiming();
        if (table->Import(file) != lines) state.SkipWithError("lines missing");
        table->cursor->CloseCursor();
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
// Real time counts the waiting on files too, which CPU time would leave out.
BENCHMARK(BM_Import_Velqor)->Name("Import1M/Velqor")->Unit(benchmark::kMillisecond)->UseRealTime();

// The COMMIT is inside Import and so is timed, while opening and closing the database are not.
void BM_Import_Sqlite(benchmark::State& state) {
    const long lines = bench::Scaled(kLines);
    const std::string& file = ImportFile(lines);
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<SqliteTextTable>();
        state.ResumeTiming();
        if (table->Import(file) != lines) state.SkipWithError("lines missing");
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_Import_Sqlite)->Name("Import1M/Sqlite")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Export_Velqor(benchmark::State& state) {
    const long lines = bench::Scaled(kLines);
    VelqorTextTable table;
    // Loaded once before the loop, as exporting leaves the records in place for the next
    // iteration.
    table.Import(ImportFile(lines));
    const std::string out = table.folder.Path() + "/export.txt";
    for (auto _ : state)
        if (table.Export(out) != lines) state.SkipWithError("records missing");
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_Export_Velqor)->Name("Export1M/Velqor")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Export_Sqlite(benchmark::State& state) {
    const long lines = bench::Scaled(kLines);
    SqliteTextTable table;
    table.Import(ImportFile(lines));
    const std::string out = table.folder.Path() + "/export.txt";
    // Each pass opens the same path with "wb", which truncates the previous output.
    for (auto _ : state)
        if (table.Export(out) != lines) state.SkipWithError("rows missing");
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_Export_Sqlite)->Name("Export1M/Sqlite")->Unit(benchmark::kMillisecond)->UseRealTime();

// Saving at two sizes shows the time linear in the records.
void BM_SaveToStream(benchmark::State& state) {
    // The argument is 250000 or 1000000 before scaling. If the time is linear, items per second
    // come out about equal for both.
    const long lines = bench::Scaled(state.range(0));
    VelqorTextTable table;
    table.Import(ImportFile(lines));
    std::vector<uint8_t> stream;
    for (auto _ : state)
        table.cursor->SaveToStream(stream, StreamModeRecords, false);
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["bytes"] = double(stream.size());
}
BENCHMARK(BM_SaveToStream)
    ->Name("Stream/Save")
    ->Arg(250000)
    ->Arg(kLines)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LoadFromStream(benchmark::State& state) {
    const long lines = bench::Scaled(kLines);
    std::vector<uint8_t> stream;
    {
        // The block closes the source table and ends its session before the loop, leaving only the
        // bytes in stream.
        VelqorTextTable source;
        source.Import(ImportFile(lines));
        source.cursor->SaveToStream(stream, StreamModeRecords, false);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<VelqorTextTable>();
        state.ResumeTiming();
        // The length is passed as int32_t, so the stream has to stay below 2^31 bytes.
        table->cursor->LoadFromStream(stream.data(), int32_t(stream.size()), StreamModeRecords, false, false);
        state.PauseTiming();
        // Checked by counting the table's records, with the clock stopped so that the count is not
        // measured.
        if (table->cursor->TotalRecordCount() != lines) state.SkipWithError("records missing");
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_LoadFromStream)->Name("Stream/Load1M")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
