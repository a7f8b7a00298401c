// The application's data on the engine: the install step making the ten
// tables from app/schema.sql (under 2 s), and the generation of the
// benchmark fleet (bench_fleet.h) that the application's benchmarks read,
// reported in seconds.
//
// Run with --benchmark_filter='Fleet|Install' to see the figures.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/install/install_tables.h"
#include "bench/bench_fleet.h"
#include "bench/bench_folder.h"
#include "components/components_start.h"
#include "components/velqor_database.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "engine/support/bytes.h"

namespace {

using namespace velqor;

void Install_Tables(benchmark::State& state) {
    TComponentsStart start;
    const std::string script = bench::SchemaScript();
    long run = 0;
    bench::TBenchFolder folder;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string place = folder / std::to_string(run++);
        std::filesystem::create_directory(place);
        state.ResumeTiming();
        const quelmaro::TInstallResult result = quelmaro::InstallTables(place, script);
        if (!result.Done) state.SkipWithError(result.Message.c_str());
    }
}
BENCHMARK(Install_Tables)->Unit(benchmark::kMillisecond);

void Fleet_Generate(benchmark::State& state) {
    const bench::TFleetSize size = bench::FleetSize();
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<bench::TBenchFolder>();
        state.ResumeTiming();
        bench::BuildFleet(folder->Path(), 1);
        state.PauseTiming();
        folder.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(size.Fuellings + size.OilChanges + size.Expenses);
}
BENCHMARK(Fleet_Generate)->Unit(benchmark::kSecond)->Iterations(1);

// The kept fleet as the later benchmarks take it: built on first use (its
// time reported as build_s), then found; its entry tables counted through
// SQL, so that a short fleet fails the run.
void Fleet_Kept(benchmark::State& state) {
    const std::string path = bench::FleetFolder(1);
    state.counters["build_s"] = bench::LastFleetBuildSeconds();
    TComponentsStart start;
    TVELQORDatabase database;
    database.SetDatabaseName("Fleet");
    database.SetDirectory(path);
    database.Open();
    const bench::TFleetSize size = bench::FleetSize();
    const std::pair<const char*, long> tables[] = {{"T04_VEIC", size.Vehicles},
                                                   {"T10_FORN", size.Suppliers},
                                                   {"T07_ABAS", size.Fuellings},
                                                   {"T09_OLEO", size.OilChanges},
                                                   {"T08_OUTR", size.Expenses}};
    for (auto _ : state) {
        for (const auto& [table, rows] : tables) {
            TQueryStatement statement(*database.Handle());
            statement.PrepareStatement(std::string("select count(*) from ") + table, 1, 1);
            TDataCursor* result = nullptr;
            std::string plan;
            statement.ExecuteStatement(result, {}, false, plan, false, false, false);
            std::vector<uint8_t> row(result->RecordSize());
            result->SetToBegin();
            result->GetNextRecord(row.data());
            uint8_t count[4] = {};
            bool blank = false;
            result->Layout().GetField(1, row.data(), count, blank);
            if (GetLE<int32_t>(count) != rows) state.SkipWithError(table);
        }
    }
}
BENCHMARK(Fleet_Kept)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
