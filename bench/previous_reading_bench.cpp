// PreviousReading: the fuelling reports' previous-reading query (the
// readings of one vehicle before the period, ordered by date, the last one
// taken) for each of the fleet's 200 vehicles, prepared once and run once
// per vehicle as the reports' walk runs it, on the engine (Velqor) beside
// the same SELECT in SQLite on a copy of the table with the install step's
// indexes (Sqlite), which steps through the rows to reach the last.
//
// Run with --benchmark_filter='PreviousReading'.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/data/data_module.h"
#include "app/reports/period_walk.h"
#include "bench/bench_fleet.h"
#include "bench/bench_fleet_sqlite.h"
#include "bench/bench_report_window.h"
#include "bench/bench_sqlite.h"
#include "components/components_start.h"
#include "components/velqor_query.h"

namespace {

using namespace velqor;

// The start of the fuelling report's default period: 180 days before
// 31/12/2022.
const TDateTime Inicio = 44746; // 04/07/2022

std::string ConsultaAnterior() {
    std::string Sql;
    for (const std::string& Linha : quelmaro::PercursoAbastecimentos(false).LinhasAnterior())
        Sql += Linha + "\n";
    return Sql;
}

void PreviousReadingVelqor(benchmark::State& State) {
    const std::string Pasta = bench::FleetFolder(1);
    TComponentsStart Start;
    const long Veiculos = bench::FleetSize().Vehicles;
    double Soma = 0;
    {
        bench::TFrota Frota(Pasta);
        TVELQORQuery& Query = *Frota.DM.Query0;
        Query.Close();
        Query.SQL().Clear();
        Query.SQL().Add(ConsultaAnterior());
        Query.Prepare();
        for (auto _ : State) {
            Soma = 0;
            for (long Veiculo = 1; Veiculo <= Veiculos; ++Veiculo) {
                Query.Close();
                Query.Params()[0]->SetAsDate(Inicio);
                Query.Params()[1]->SetAsInteger(static_cast<int32_t>(Veiculo));
                Query.Open();
                if (Query.IsEmpty()) continue;
                Query.Last();
                Soma += Query.Fields()[1]->AsInteger() + Query.Fields()[0]->AsDateTime();
            }
        }
        Query.Close();
    }
    State.counters["vehicles"] = static_cast<double>(Veiculos);
    State.counters["checksum"] = Soma;
}
BENCHMARK(PreviousReadingVelqor)
    ->Name("PreviousReading/Velqor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void PreviousReadingSqlite(benchmark::State& State) {
    static std::unique_ptr<bench::TSqliteDatabase> Copia = [] {
        auto Db = std::make_unique<bench::TSqliteDatabase>(bench::TSqliteSettings{});
        TComponentsStart Start;
        bench::CopyFleetToSqlite(Db->db, bench::FleetFolder(1), {"T07_ABAS"});
        // The install step's indexes of the table read.
        Db->Exec("CREATE INDEX I07_NUMVEICULO ON T07_ABAS (T07_NUMVEICULO)");
        Db->Exec("CREATE INDEX I07_NUMCOMBUST ON T07_ABAS (T07_NUMCOMBUST)");
        Db->Exec("CREATE INDEX I07_DATA ON T07_ABAS (T07_DATA)");
        Db->Exec("ANALYZE");
        return Db;
    }();
    const long Veiculos = bench::FleetSize().Vehicles;
    const std::string Sql = ConsultaAnterior();
    bench::TSqliteStatement Anterior(Copia->db, Sql.c_str());
    double Soma = 0;
    for (auto _ : State) {
        Soma = 0;
        for (long Veiculo = 1; Veiculo <= Veiculos; ++Veiculo) {
            sqlite3_bind_double(Anterior.st, 1, Inicio);
            sqlite3_bind_int(Anterior.st, 2, static_cast<int>(Veiculo));
            double Km = 0, Data = 0;
            bool Achou = false;
            while (sqlite3_step(Anterior.st) == SQLITE_ROW) {
                Data = sqlite3_column_double(Anterior.st, 0);
                Km = sqlite3_column_int(Anterior.st, 1);
                Achou = true;
            }
            sqlite3_reset(Anterior.st);
            if (Achou) Soma += Km + Data;
        }
    }
    State.counters["vehicles"] = static_cast<double>(Veiculos);
    State.counters["checksum"] = Soma;
}
BENCHMARK(PreviousReadingSqlite)
    ->Name("PreviousReading/Sqlite")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
