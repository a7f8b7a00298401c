// BLOB values beside SQLite on the same data: 10,000 values of 4 KB written
// in one transaction with its commit (unsynced on both sides), and all of
// them read back in key order. Both sides keep their files cached.
//
// Run with --benchmark_filter='Blob' to see each pair.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_table.h"
#include "engine/cursor/blob_buffer.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/bytes.h"

namespace {

using namespace velqor;

// Before scaling this is 10,000 * 4096 = 40,960,000 bytes of values, well below the 256 MB (1 <<
// 28) cache limits set on each side.
const long kValues = 10000;
const int32_t kValueSize = 4096;

// Mostly incompressible bytes, different in every value.
std::vector<uint8_t> Value(long Index) {
    std::vector<uint8_t> bytes(kValueSize);
    // The index seeds the generator. The multiplier is odd, so different indexes give different
    // 32-bit seeds; the + 1 makes index 0 start from x = 1.
    uint32_t x = static_cast<uint32_t>(Index) * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat quickly; the lowest
        // one merely alternates. For index 0 the first x is 1015568748, which gives the byte 60.
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

std::vector<std::vector<uint8_t>> Values(long Count) {
    std::vector<std::vector<uint8_t>> values;
    for (long i = 0; i < Count; ++i)
        values.push_back(Value(i));
    return values;
}

// K integer, unique primary index; V a BLOB.
class VelqorBlobs {
  public:
    VelqorBlobs() {
        // The engine is initialized and its cache limits are set before the session opens the
        // directory.
        engine.Initialize("velqor.lck");
        engine.SetMaxDataBufferSize(1 << 28);
        engine.SetMaxIndexBufferSize(1 << 28);
        engine.SetMaxBlobBufferSize(1 << 28);
        engine.SetMaxBlobBufferCount(1 << 20);
        directory = session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
        TCursorCreateParams create;
        create.Table.IndexPageSize = 4096;
        create.Table.BlobBlockSize = 4096;
        create.Table.FieldDefinitions = {bench::BenchField(1, "K", dtInteger, 0, 0),
                                         bench::BenchField(2, "V", dtBlob, 0, 0)};
        // Slot 0 holds the unique key on field 1 (K), and it is the position that SetIndexPos(0)
        // selects for the working cursor.
        create.Table.IndexDefinitions.resize(IndexSlotCount);
        create.Table.IndexDefinitions[0].KeyFields[0] = 1;
        create.Table.IndexDefinitions[0].KeyFieldCount = 1;
        create.Table.IndexDefinitions[0].KeyUnique = true;
        // A separate exclusive cursor creates the table; the one kept for Write and Read is opened
        // afterwards without asking for exclusive use.
        TDataCursor maker(*directory);
        maker.SetTableName("T_BLOBS");
        maker.SetExclusive(true);
        maker.CreateTable(create);
        cursor = std::make_unique<TDataCursor>(*directory);
        cursor->SetTableName("T_BLOBS");
        cursor->OpenCursor();
        cursor->SetIndexPos(0);
    }
    ~VelqorBlobs() {
        // The cursor was built on the directory, so it is closed and destroyed before the session
        // closes that directory.
        cursor->CloseCursor();
        cursor.reset();
        session.CloseDataDirectory(directory, false);
    }
    // Expects an empty table: keys run from 1 to Values.size(), so a second call would repeat them
    // in the unique index. One row buffer serves all records, and the BLOB is put through that
    // buffer before the record is appended.
    void Write(const std::vector<std::vector<uint8_t>>& Values) {
        std::vector<uint8_t> row(cursor->RecordSize());
        uint8_t key[4];
        int32_t size = 0;
        directory->StartTransaction(true);
        for (size_t i = 0; i < Values.size(); ++i) {
            cursor->Layout().InitRecord(row.data());
            // Keys start at 1, so Values[0] is stored under key 1, as on the SQLite side.
            PutLE<int32_t>(key, static_cast<int32_t>(i + 1));
            cursor->Layout().PutField(1, row.data(), key);
            cursor->OpenBlob(2, row.data(), TBlobBuffer::omReadWrite, false, true, size);
            cursor->PutBlob(2, row.data(), 0, Values[i].data(), static_cast<int32_t>(Values[i].size()),
                            false);
            cursor->AppendRecord(row.data(), false, false, false, false, false);
        }
        // The commit belongs to Write, so its cost is measured with the inserts. The first
        // argument leaves it unforced, to match synchronous=OFF.
        directory->CommitTransaction(false, true, true);
    }
    // The bytes of every value read, in key order.
    long Read(std::vector<uint8_t>& Value) {
        std::vector<uint8_t> row(cursor->RecordSize());
        long bytes = 0;
        int32_t size = 0, got = 0;
        // Goes back to the start on each call, so Read can be repeated on the same cursor.
        cursor->SetToBegin();
        while (cursor->GetNextRecord(row.data()) == 0) {
            cursor->OpenBlob(2, row.data(), TBlobBuffer::omRead, false, true, size);
            // OpenBlob has filled in size. With values of equal length, only the first resize has
            // to allocate.
            Value.resize(static_cast<size_t>(size));
            cursor->GetBlob(2, row.data(), 0, Value.data(), size, got, false);
            // Each BLOB is freed while the row buffer still holds its record, before GetNextRecord
            // overwrites it.
            cursor->FreeBlob(2, row.data(), false, true);
            bytes += got;
        }
        return bytes;
    }

    // Members are destroyed in reverse order, so the session goes before the engine it was built
    // on, and the folder goes last.
    bench::TBenchFolder folder;
    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;
    std::unique_ptr<TDataCursor> cursor;
};

class SqliteBlobs {
  public:
    SqliteBlobs() {
        sqlite3_open((folder.Path() + "/bench.db").c_str(), &db);
        // A negative cache_size counts KiB: 262144 KiB is 256 MB, the same as 1 << 28 bytes on the
        // other side.
        sqlite3_exec(db, "PRAGMA cache_size=-262144", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        // An INTEGER PRIMARY KEY is the rowid itself, so there is no second index to maintain and
        // ORDER BY k needs no sort.
        sqlite3_exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr);
    }
    ~SqliteBlobs() { sqlite3_close(db); }
    void Write(const std::vector<std::vector<uint8_t>>& Values) {
        // Without an explicit BEGIN, SQLite would commit each insert on its own.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &st, nullptr);
        for (size_t i = 0; i < Values.size(); ++i) {
            sqlite3_bind_int(st, 1, static_cast<int>(i + 1));
            // SQLITE_STATIC makes SQLite use the caller's bytes without copying them. They must
            // stay in place while the statement can read them, which holds because Values outlives
            // st.
            sqlite3_bind_blob(st, 2, Values[i].data(), static_cast<int>(Values[i].size()), SQLITE_STATIC);
            sqlite3_step(st);
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    long Read(std::vector<uint8_t>& Value) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT v FROM t ORDER BY k", -1, &st, nullptr);
        long bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int size = sqlite3_column_bytes(st, 0);
            const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
            // SQLite's pointer is good only until the next step. Copying the value out also
            // matches the other side, which fills a buffer of the caller's.
            Value.assign(data, data + size);
            bytes += size;
        }
        sqlite3_finalize(st);
        return bytes;
    }

    bench::TBenchFolder folder;
    sqlite3* db = nullptr;
};

// Each iteration needs a new side because Write starts again at key 1. Building and destroying it
// are kept off the clock, and the values are generated once beforehand.
template <class TSide> void WriteBlobs(benchmark::State& state) {
    const auto values = Values(bench::Scaled(kValues));
    for (auto _ : state) {
        state.PauseTiming();
        auto side = std::make_unique<TSide>();
        state.ResumeTiming();
        side->Write(values);
        state.PauseTiming();
        side.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(values.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(values.size()) * kValueSize);
}

template <class TSide> void ReadBlobs(benchmark::State& state) {
    TSide side;
    // The table is filled once, outside the timed loop, so the iterations measure reading alone.
    side.Write(Values(bench::Scaled(kValues)));
    std::vector<uint8_t> value;
    long bytes = 0;
    for (auto _ : state) {
        bytes = side.Read(value);
        benchmark::DoNotOptimize(value.data());
    }
    // Every pass reads the same table, so the count from the last one stands for each iteration.
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * bench::Scaled(kValues));
}

BENCHMARK(WriteBlobs<VelqorBlobs>)->Name("BlobWrite/Velqor")->Unit(benchmark::kMillisecond);
BENCHMARK(WriteBlobs<SqliteBlobs>)->Name("BlobWrite/Sqlite")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadBlobs<VelqorBlobs>)->Name("BlobRead/Velqor")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadBlobs<SqliteBlobs>)->Name("BlobRead/Sqlite")->Unit(benchmark::kMillisecond);

} // namespace
