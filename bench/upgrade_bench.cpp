// Upgrading a version-4 table (2.00) to the current format: a name, a BCD
// amount, an auto-increment number and a BLOB note of 300 bytes per record,
// an index on the name. The older files are written before the clock runs;
// the time covers the conversion of the three files, their swap and the
// repair that rebuilds the indexes. No peer has such a conversion: run at
// 10,000 and 100,000 records, the larger must take at most 12 times as long.
// Blocks of 512 bytes are copied as they are; blocks of 508 widen to 512,
// and every value is laid out anew.
//
// Run with --benchmark_filter='Upgrade' to see the figures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "engine/cursor/data_cursor.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/support/bytes.h"
#include "engine/support/field_types.h"

namespace {

using namespace velqor;

const std::string TableName = "T_UPGRADE";
constexpr uint8_t Version = 4;
constexpr size_t NoteSize = 300;

// One older field: its type, subtype, length, and the bytes it takes in the
// older record.
struct Field {
    const char* Name;
    uint8_t DataType, SubType, Length;
    int32_t Size;
};
constexpr Field Fields[] = {
    {"Nome", dtString, 0, 20, 1 + 21},
    {"Valor", dtBCD, 0, 0, 1 + 8},
    {"Numero", dtInteger, fsAutoInc, 0, 4},
    {"Nota", dtBlob, fsMemo, 0, 1 + 4 + 4},
};
constexpr int32_t FieldCount = 4;

void PutShort(uint8_t* At, const std::string& Text) {
    At[0] = static_cast<uint8_t>(Text.size());
    std::memcpy(At + 1, Text.data(), Text.size());
}

// The version-4 files of Records records, written straight to the folder.
void WriteOlderTable(const std::string& Folder, long Records, int32_t BlockSize) {
    int32_t offsets[FieldCount];
    int32_t recordLength = 9;
    for (int32_t i = 0; i < FieldCount; ++i) {
        offsets[i] = recordLength;
        recordLength += Fields[i].Size;
    }
    std::vector<uint8_t> head(127 + 768 * FieldCount, 0);
    PutLE<int32_t>(head.data() + 4, BlockSize);
    head[8] = Version;
    PutLE<int32_t>(head.data() + 13, static_cast<int32_t>(Records) + 1);
    PutLE<int32_t>(head.data() + 17, static_cast<int32_t>(Records));
    PutLE<uint16_t>(head.data() + 21, static_cast<uint16_t>(recordLength));
    PutLE<uint16_t>(head.data() + 23, FieldCount);
    PutLE<uint16_t>(head.data() + 25, 1);
    PutLE<int32_t>(head.data() + 112, static_cast<int32_t>(Records));
    for (int32_t i = 0; i < FieldCount; ++i) {
        uint8_t* d = head.data() + 127 + 768 * i;
        PutLE<uint16_t>(d, static_cast<uint16_t>(i + 1));
        PutShort(d + 2, Fields[i].Name);
        d[84] = Fields[i].DataType;
        d[85] = Fields[i].SubType;
        d[86] = Fields[i].Length;
        d[87] = d[89] = Fields[i].DataType == dtBCD ? 2 : 0;
        PutLE<uint16_t>(d + 90, static_cast<uint16_t>(offsets[i]));
    }
    std::ofstream data(Folder + "/" + TableName + ".dat", std::ios::binary);
    std::ofstream blob(Folder + "/" + TableName + ".blb", std::ios::binary);
    data.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    std::vector<uint8_t> blobHead(512, 0);
    blobHead[8] = Version;
    PutLE<int32_t>(blobHead.data() + 29, static_cast<int32_t>(512 + Records * BlockSize));
    blob.write(reinterpret_cast<const char*>(blobHead.data()), 512);
    std::vector<uint8_t> record(static_cast<size_t>(recordLength));
    std::vector<uint8_t> block(BlockSize);
    for (long n = 1; n <= Records; ++n) {
        std::fill(record.begin(), record.end(), 0);
        PutLE<int32_t>(record.data() + 5, static_cast<int32_t>(n));
        const std::string name = "Veiculo " + std::to_string((n * 7919) % Records);
        record[offsets[0]] = 1;
        std::memcpy(record.data() + offsets[0] + 1, name.data(), name.size());
        record[offsets[1]] = 1;
        PutLE<int64_t>(record.data() + offsets[1] + 1, n * 1000 + 2); // n.00 with two decimals
        PutLE<int32_t>(record.data() + offsets[2], static_cast<int32_t>(n));
        record[offsets[3]] = 1;
        PutLE<int32_t>(record.data() + offsets[3] + 1, static_cast<int32_t>(512 + (n - 1) * BlockSize));
        PutLE<int32_t>(record.data() + offsets[3] + 5, static_cast<int32_t>(n));
        data.write(reinterpret_cast<const char*>(record.data()), recordLength);

        std::fill(block.begin(), block.end(), static_cast<uint8_t>('a' + n % 26));
        std::memset(block.data(), 0, 18);
        PutLE<uint16_t>(block.data() + 8, NoteSize);
        PutLE<int32_t>(block.data() + 10, static_cast<int32_t>(n));
        PutLE<int32_t>(block.data() + 14, NoteSize);
        blob.write(reinterpret_cast<const char*>(block.data()), BlockSize);
    }
    std::vector<uint8_t> area(4096, 0);
    area[8] = Version;
    area[13] = 1;
    area[3978] = 1; // the primary index is the record-ID index
    uint8_t* byName = area.data() + 14 + 120;
    PutShort(byName, "ByNome");
    PutLE<uint16_t>(byName + 31, 1 + 21 + 4);
    byName[37] = 1;
    PutLE<uint16_t>(byName + 54, 1);
    std::ofstream(Folder + "/" + TableName + ".idx", std::ios::binary)
        .write(reinterpret_cast<const char*>(area.data()), static_cast<std::streamsize>(area.size()));
}

void UpgradeVelqor(benchmark::State& state) {
    const long records = bench::Scaled(state.range(0));
    const auto blockSize = static_cast<int32_t>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<bench::TBenchFolder>();
        WriteOlderTable(folder->Path(), records, blockSize);
        TDataEngine engine;
        engine.Initialize("velqor.lck");
        TDataSession session(engine);
        TDataDirectory* directory = session.OpenDataDirectory("Frota", folder->Path(), false, false, false);
        auto cursor = std::make_unique<TDataCursor>(*directory);
        cursor->SetTableName(TableName);
        cursor->SetExclusive(true);
        state.ResumeTiming();
        cursor->UpgradeTable(false, false);
        state.PauseTiming();
        if (!cursor->RepairTable(true, false, false, false, false, false))
            state.SkipWithError("the upgraded table was not found sound");
        cursor.reset();
        session.CloseDataDirectory(directory, false);
        folder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * records);
}

} // namespace

BENCHMARK(UpgradeVelqor)
    ->Name("Upgrade/Velqor")
    ->ArgNames({"records", "block"})
    ->Args({10000, 512})
    ->Args({100000, 512})
    ->Args({10000, 508})
    ->Args({100000, 508})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
