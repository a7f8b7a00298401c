#pragma once
// The rows of the record-change benchmarks (K integer key, A and B indexed
// integers, S text), a million by default: the table's definition, each
// row's values and the loaded table that the local reads share. The remote
// cursor benchmarks load the same rows into their server and PostgreSQL.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "bench/bench_table.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/bytes.h"

namespace velqor::bench {

constexpr long kChangeRows = 1000000;
constexpr const char* kChangeTableName = "T_CHANGES";

// A: a permutation of 1 .. rows, so that its index order differs from the
// slot order; B: a thousand repeated values.
inline int32_t AValue(long i, long rows) {
    return static_cast<int32_t>((static_cast<uint64_t>(i) * 7919u) % static_cast<uint64_t>(rows)) + 1;
}
inline int32_t BValue(long i) {
    return static_cast<int32_t>(i % 1000);
}
inline std::string SValue(long i) {
    return "Veiculo " + std::to_string(i + 1);
}

inline std::vector<int32_t> RandomValues(long Count, long Limit, unsigned Seed) {
    std::mt19937 random(Seed);
    std::vector<int32_t> values;
    for (long i = 0; i < Count; ++i)
        values.push_back(static_cast<int32_t>(random() % static_cast<unsigned long>(Limit)) + 1);
    return values;
}

// Makes the table in Directory: a unique primary index on K and
// non-unique indexes on A ("ByA") and B ("ByB").
inline void CreateChangeTable(TDataDirectory& Directory) {
    TCursorCreateParams create;
    TCreateTableParams& params = create.Table;
    params.IndexPageSize = 4096;
    params.BlobBlockSize = 512;
    params.FieldDefinitions = {BenchField(1, "K", dtInteger, 0, 0), BenchField(2, "A", dtInteger, 0, 0),
                               BenchField(3, "B", dtInteger, 0, 0), BenchField(4, "S", dtString, 16, 0)};
    params.NumberOfIndexes = 2;
    params.IndexDefinitions.resize(IndexSlotCount);
    const char* names[] = {"", "ByA", "ByB"};
    for (uint8_t pos = 0; pos <= 2; ++pos) {
        TIndexDefinition& index = params.IndexDefinitions[pos];
        index.IndexName = names[pos];
        index.KeyUnique = pos == 0;
        index.KeyFields[0] = static_cast<uint16_t>(pos + 1);
        index.KeyFieldCount = 1;
    }
    TDataCursor maker(Directory);
    maker.SetTableName(kChangeTableName);
    maker.SetExclusive(true);
    maker.CreateTable(create);
}

// One record of the table in Cursor's layout; also a search key (K) or a
// range bound (A).
inline std::vector<uint8_t> ChangeRow(TDataCursor& Cursor, int32_t K, int32_t A, int32_t B,
                                      const std::string& S) {
    std::vector<uint8_t> row(Cursor.RecordSize(), 0);
    Cursor.Layout().InitRecord(row.data());
    uint8_t number[4];
    PutLE<int32_t>(number, K);
    Cursor.Layout().PutField(1, row.data(), number);
    PutLE<int32_t>(number, A);
    Cursor.Layout().PutField(2, row.data(), number);
    PutLE<int32_t>(number, B);
    Cursor.Layout().PutField(3, row.data(), number);
    std::string text = S;
    text.resize(17, 0);
    Cursor.Layout().PutField(4, row.data(), reinterpret_cast<const uint8_t*>(text.data()));
    return row;
}

inline int32_t ChangeRowA(TDataCursor& Cursor, const uint8_t* Row) {
    uint8_t number[4];
    bool blank = false;
    Cursor.Layout().GetField(2, Row, number, blank);
    return GetLE<int32_t>(number);
}

// The rows built before the clock runs.
inline std::vector<std::vector<uint8_t>> ChangeRows(TDataCursor& Cursor, long Count) {
    std::vector<std::vector<uint8_t>> rows;
    rows.reserve(static_cast<size_t>(Count));
    for (long i = 0; i < Count; ++i)
        rows.push_back(
            ChangeRow(Cursor, static_cast<int32_t>(i + 1), AValue(i, Count), BValue(i), SValue(i)));
    return rows;
}

// Appends Rows through Cursor in one transaction of Directory.
inline void AppendChangeRows(TDataDirectory& Directory, TDataCursor& Cursor,
                             std::vector<std::vector<uint8_t>>& Rows, bool Forced) {
    Directory.StartTransaction(true);
    for (auto& row : Rows)
        Cursor.AppendRecord(row.data(), false, false, false, false, false);
    Directory.CommitTransaction(Forced, true, true);
}

// The table in a folder of its own with its engine, its cursor shared as an
// application's is, so that every append takes its record lock. Both sides
// of a pair keep everything in 1 GB of cache: the work is cached.
class TChangeTable {
  public:
    TChangeTable() {
        engine.Initialize("velqor.lck");
        engine.SetMaxIndexBufferSize(1 << 30);
        engine.SetMaxIndexBufferCount(1 << 21);
        engine.SetMaxDataBufferSize(1 << 30);
        engine.SetMaxDataBufferCount(1 << 21);
        directory = session.OpenDataDirectory("Frota", folder.Path(), false, false, false);
        CreateChangeTable(*directory);
        cursor = std::make_unique<TDataCursor>(*directory);
        cursor->SetTableName(kChangeTableName);
        cursor->OpenCursor();
    }
    ~TChangeTable() {
        cursor->CloseCursor();
        cursor.reset();
        session.CloseDataDirectory(directory, false);
    }
    TChangeTable(const TChangeTable&) = delete;
    TChangeTable& operator=(const TChangeTable&) = delete;

    std::vector<uint8_t> Row(int32_t K, int32_t A, int32_t B, const std::string& S) const {
        return ChangeRow(*cursor, K, A, B, S);
    }
    int32_t A(const uint8_t* Row) const { return ChangeRowA(*cursor, Row); }
    std::vector<std::vector<uint8_t>> Rows(long Count) const { return ChangeRows(*cursor, Count); }
    void Append(std::vector<std::vector<uint8_t>>& Rows, bool Forced) {
        AppendChangeRows(*directory, *cursor, Rows, Forced);
    }

    TBenchFolder folder;
    TDataEngine engine;
    TDataSession session{engine};
    TDataDirectory* directory = nullptr;
    std::unique_ptr<TDataCursor> cursor;
};

// Loaded once by appends and shared by the local read benchmarks.
inline TChangeTable& LoadedChangeTable() {
    static TChangeTable table;
    static bool loaded = false;
    if (!loaded) {
        auto records = table.Rows(Scaled(kChangeRows));
        table.Append(records, false);
        loaded = true;
    }
    return table;
}

} // namespace velqor::bench
