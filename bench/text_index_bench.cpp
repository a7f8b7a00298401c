// The text index beside SQLite's FTS5 on the same short texts (five words
// each from a vocabulary of 2000): counting the records that hold one word
// (Velqor: the records' bit set from the text index and its count; SQLite: a
// MATCH count), and building the index over records already stored (Velqor:
// the text index given its field, built into a copy of the index file that
// is written whole and synced; SQLite: an FTS5 table filled from the rows
// with synchronous=FULL).
//
// Run with --benchmark_filter='TextSearchCount|TextIndexBuild' to see the pairs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_sqlite.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"

namespace {

using namespace velqor;

const long kRows = 100000;
const uint32_t kVocabulary = 2000;
// A word in about one record of forty.
const char* const kSearchWord = "w17";

// Makes the text from i alone, so both databases store the same rows. Each step is a linear
// congruential generator wrapping at 2^64, and the shift takes the high bits because the low bits
// of such a generator repeat in short cycles. The longest text is five words like w1999 and four
// spaces, 29 characters, which fits the 40 of field S.
std::string Text(long i) {
    std::string text;
    uint64_t v = static_cast<uint64_t>(i) * 2654435761u + 12345;
    for (int w = 0; w < 5; ++w) {
        v = v * 6364136223846793005ULL + 1442695040888963407ULL;
        if (w > 0) text += ' ';
        text += "w" + std::to_string((v >> 33) % kVocabulary);
    }
    return text;
}

// Stores the rows first and builds the index afterwards, so Build works over existing records
// whether the constructor or a benchmark calls it.
class VelqorTexts {
  public:
    VelqorTexts(long Rows, bool Indexed) {
        engine.Initialize("velqor.lck");
        directory = session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
        TCursorCreateParams create;
        create.Table.IndexPageSize = 4096;
        create.Table.BlobBlockSize = 512;
        create.Table.FieldDefinitions = {bench::BenchField(1, "S", dtString, 40, 0)};
        cursor = std::make_unique<TDataCursor>(*directory);
        cursor->SetTableName("T_TEXTO");
        cursor->SetExclusive(true);
        cursor->CreateTable(create);
        cursor->OpenCursor();
        std::vector<uint8_t> row(cursor->RecordSize());
        // One transaction spans all the appends, so they are committed together and not one by
        // one.
        directory->StartTransaction(true);
        for (long i = 0; i < Rows; ++i) {
            cursor->Layout().InitRecord(row.data());
            std::string text = Text(i);
            // PutField gets a bare pointer with no length, so the text is filled with zeros to the
            // field's 40 characters plus a terminator.
            text.resize(41, 0);
            cursor->Layout().PutField(1, row.data(), reinterpret_cast<const uint8_t*>(text.data()));
            cursor->AppendRecord(row.data(), false, false, false, false, false);
        }
        directory->CommitTransaction(true, true, true);
        if (Indexed) Build();
    }
    // The cursor is closed and released before its directory, and the session, engine and folder
    // follow as members in reverse order.
    ~VelqorTexts() {
        cursor->CloseCursor();
        cursor.reset();
        session.CloseDataDirectory(directory, false);
    }
    void Build() {
        TIndexDefinition text;
        text.KeyFields[0] = 1;
        cursor->AlterTextIndex(text, nullptr, TCharSet{}, TCharSet{});
    }
    int32_t Count() {
        cursor->TextSearchBitmap(1, kSearchWord, bitmap);
        return bitmap.TotalBitsSet();
    }

    bench::TBenchFolder folder;
    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;
    std::unique_ptr<TDataCursor> cursor;
    TDataBitmap bitmap;
};

// Mirrors VelqorTexts with the rows in t and the FTS5 index in f, which Build fills from t.
class SqliteTexts : public bench::TSqliteDatabase {
  public:
    SqliteTexts(long Rows, bool Indexed) {
        Exec("PRAGMA synchronous=FULL");
        Exec("CREATE TABLE t(s TEXT)");
        Insert("INSERT INTO t VALUES(?)", Rows, [&](sqlite3_stmt* st, long i) {
            const std::string text = Text(i);
            // The text is local to this callback, so SQLite has to take its own copy with
            // SQLITE_TRANSIENT.
            sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        });
        if (Indexed) Build();
        const std::string count = std::string("SELECT count(*) FROM f WHERE f MATCH '") + kSearchWord + "'";
        // Prepared after Build because the statement names f, which must exist by then. Without an
        // index the pointer stays null, and finalizing null does nothing.
        if (Indexed) sqlite3_prepare_v2(db, count.c_str(), -1, &countStatement, nullptr);
    }
    ~SqliteTexts() { sqlite3_finalize(countStatement); }
    void Build() {
        // One transaction for both statements, so creating and filling f share a single synced
        // commit.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE VIRTUAL TABLE f USING fts5(s)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "INSERT INTO f(s) SELECT s FROM t", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    int32_t Count() {
        // The previous call left the statement on its result row. The reset makes the next step
        // run the query again.
        sqlite3_reset(countStatement);
        sqlite3_step(countStatement);
        return sqlite3_column_int(countStatement, 0);
    }

    sqlite3_stmt* countStatement = nullptr;
};

// Works with a class that is built from a row count and a flag and has Count. The rows and the
// index are made before the loop, so only the counting is timed.
template <class TTexts> void CountWord(benchmark::State& state) {
    TTexts texts(bench::Scaled(kRows), true);
    int32_t count = 0;
    for (auto _ : state) {
        count = texts.Count();
        benchmark::DoNotOptimize(count);
    }
    // Lets the two sides be compared for the same answer. Five draws from 2000 words put a given
    // word in about 5 of 2000 texts, so some 250 matches are expected at 100000 rows.
    state.counters["matches"] = count;
}

void TextSearchCountVelqor(benchmark::State& state) {
    CountWord<VelqorTexts>(state);
}
void TextSearchCountSqlite(benchmark::State& state) {
    CountWord<SqliteTexts>(state);
}
void TextIndexBuildVelqor(benchmark::State& state) {
    // Passing false leaves the index out of the constructor, so the build is still to be done.
    bench::TimeEachBuild<VelqorTexts>(state, bench::Scaled(kRows), false);
}
void TextIndexBuildSqlite(benchmark::State& state) {
    bench::TimeEachBuild<SqliteTexts>(state, bench::Scaled(kRows), false);
}

} // namespace

BENCHMARK(TextSearchCountVelqor)->Name("TextSearchCount/Velqor")->Unit(benchmark::kMicrosecond);
BENCHMARK(TextSearchCountSqlite)->Name("TextSearchCount/Sqlite")->Unit(benchmark::kMicrosecond);
// A table can take this build only once on the SQLite side, where a second CREATE of f would fail,
// so the iteration count is fixed at one.
BENCHMARK(TextIndexBuildVelqor)->Name("TextIndexBuild/Velqor")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(TextIndexBuildSqlite)->Name("TextIndexBuild/Sqlite")->Unit(benchmark::kMillisecond)->Iterations(1);
