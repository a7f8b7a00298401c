// The period reports on the benchmark fleet, with the clock on the fleet's
// last day (31/12/2022), offscreen: from the click on "Visualiza" to the
// first page shown with the page count known, for each of the ten windows
// with its default inputs and for the fuellings of one vehicle over the ten
// years (targets under 0.5 s each); the fuelling report's main SELECT
// beside the same SELECT in SQLite on a copy of the tables; and the
// fuelling report of the whole fleet over the ten years, reported.
//
// Run with --benchmark_filter='ReportPeriod|ReportFuellings'.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "app/data/data_module.h"
#include "app/reports/integrated_report.h"
#include "app/reports/next_change_report.h"
#include "app/reports/reading_reports.h"
#include "app/reports/report_data_module.h"
#include "bench/bench_fleet.h"
#include "bench/bench_fleet_sqlite.h"
#include "bench/bench_read_calls.h"
#include "bench/bench_report_window.h"
#include "bench/bench_sqlite.h"
#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_query.h"
#include "components/velqor_table.h"

namespace {

using namespace velqor;

using bench::TFrota;

// The period reports' inputs set after the activation.
using TPrepara = std::function<void(quelmaro::TRelatorioPeriodo&)>;

void ReportPeriod(benchmark::State& State, const bench::TFabricaRelatorio& Cria, const TPrepara& Prepara) {
    bench::ClickToFirstPage(State, Cria, [&Prepara](quelmaro::TForm960& Form) {
        if (Prepara) Prepara(static_cast<quelmaro::TRelatorioPeriodo&>(Form));
    });
}

TDateTime Dia(int Ano, int Mes, int DiaDoMes) {
    TDateTime Result = 0;
    TryEncodeDate(Ano, Mes, DiaDoMes, Result);
    return Result;
}

#define REPORT_PERIOD(Classe)                                                                                \
    BENCHMARK_CAPTURE(ReportPeriod, Classe, bench::FabricaRelatorio<quelmaro::Classe>(), nullptr)            \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->UseRealTime()
REPORT_PERIOD(TForm330);
REPORT_PERIOD(TForm332);
REPORT_PERIOD(TForm340);
REPORT_PERIOD(TForm342);
REPORT_PERIOD(TForm345);
REPORT_PERIOD(TForm347);
REPORT_PERIOD(TForm350);
REPORT_PERIOD(TForm352);
REPORT_PERIOD(TForm360);
REPORT_PERIOD(TForm362);

void TenYears(quelmaro::TRelatorioPeriodo& Form) {
    Form.Escolhas.SetData(quelmaro::TEscolhasRelatorio::frData1, Dia(2013, 1, 1));
    Form.Escolhas.SetData(quelmaro::TEscolhasRelatorio::frData2, Dia(2022, 12, 31));
}

BENCHMARK_CAPTURE(ReportPeriod, TForm330_OneVehicleTenYears, bench::FabricaRelatorio<quelmaro::TForm330>(),
                  [](quelmaro::TRelatorioPeriodo& Form) {
                      TenYears(Form);
                      // The first vehicle of the list.
                      const auto& Itens = Form.Escolhas.Veiculo.Items();
                      if (!Itens.empty()) Form.Escolhas.Veiculo.SetKeyValue(Itens.front().Key);
                  })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_CAPTURE(ReportPeriod, TForm330_WholeFleetTenYears, bench::FabricaRelatorio<quelmaro::TForm330>(),
                  TenYears)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// ---- ReportFuellings: the main SELECT of the fuelling report over the
// default period, all rows read ----

std::string SelecaoAbastecimentos() {
    const quelmaro::TDescricaoLeituras Descricao = quelmaro::DescricaoAbastecimentos(false);
    std::string Sql;
    for (const std::string& Linha : Descricao.Selecao)
        Sql += Linha + "\n";
    return Sql + Descricao.Ordem;
}

const TDateTime Inicio = Dia(2022, 7, 4); // 180 days before 31/12/2022
const TDateTime Fim = Dia(2022, 12, 31);

void ReportFuellingsVelqor(benchmark::State& State) {
    const std::string Pasta = bench::FleetFolder(1);
    TComponentsStart Start;
    long Linhas = 0;
    {
        TFrota Frota(Pasta);
        TVELQORQuery& Query = *Frota.DM.Query0;
        Query.SQL().Clear();
        Query.SQL().Add(SelecaoAbastecimentos());
        const bench::TReadCallCount Leituras(State);
        for (auto _ : State) {
            Query.Params()[0]->SetAsDate(Inicio);
            Query.Params()[1]->SetAsDate(Fim);
            Query.Open();
            Linhas = 0;
            for (Query.First(); !Query.Eof(); Query.Next()) {
                benchmark::DoNotOptimize(Query.Fields()[2]->AsInteger());
                ++Linhas;
            }
            Query.Close();
        }
    }
    State.counters["rows"] = static_cast<double>(Linhas);
}
BENCHMARK(ReportFuellingsVelqor)
    ->Name("ReportFuellings/Velqor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void ReportFuellingsSqlite(benchmark::State& State) {
    static std::unique_ptr<bench::TSqliteDatabase> Copia = [] {
        auto Db = std::make_unique<bench::TSqliteDatabase>(bench::TSqliteSettings{});
        TComponentsStart Start;
        bench::CopyFleetToSqlite(Db->db, bench::FleetFolder(1),
                                 {"T04_VEIC", "T05_COMB", "T07_ABAS", "T10_FORN"});
        // The install step's indexes of the tables read.
        Db->Exec("CREATE INDEX I07_NUMVEICULO ON T07_ABAS (T07_NUMVEICULO)");
        Db->Exec("CREATE INDEX I07_NUMCOMBUST ON T07_ABAS (T07_NUMCOMBUST)");
        Db->Exec("CREATE INDEX I07_DATA ON T07_ABAS (T07_DATA)");
        Db->Exec("CREATE INDEX I04_VEICULO ON T04_VEIC (T04_VEICULO)");
        Db->Exec("ANALYZE");
        return Db;
    }();
    std::string Sql = SelecaoAbastecimentos();
    bench::TSqliteStatement Lista(Copia->db, Sql.c_str());
    long Linhas = 0;
    const bench::TReadCallCount Leituras(State);
    for (auto _ : State) {
        sqlite3_bind_double(Lista.st, 1, Inicio);
        sqlite3_bind_double(Lista.st, 2, Fim);
        Linhas = 0;
        while (sqlite3_step(Lista.st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(Lista.st, 2));
            ++Linhas;
        }
        sqlite3_reset(Lista.st);
    }
    State.counters["rows"] = static_cast<double>(Linhas);
}
BENCHMARK(ReportFuellingsSqlite)
    ->Name("ReportFuellings/Sqlite")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
