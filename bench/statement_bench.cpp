// The statements and monthly charts on the benchmark fleet (bench_fleet.h),
// offscreen, with the program's clock on the fleet's last day (31/12/2022):
// from the click on the preview button to the first page shown (the
// preparation, the layout with the page count, the first page painted by
// the page view). Each statement with its default inputs, the year statement
// and the charts on 2022 with "Tudo"; the target is under 0.5 s each.
//
// YearSums: the year statement's three grouped sums of 2022 as the window
// writes them, on the engine (Velqor) beside the same SELECTs in SQLite on a
// copy of the tables with the install step's indexes (Sqlite).
//
// Run with --benchmark_filter='Statement|Chart|YearSums'.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/reports/chart_window.h"
#include "app/reports/consumption_statement.h"
#include "app/reports/statement_costs.h"
#include "app/reports/statement_supplier.h"
#include "bench/bench_fleet.h"
#include "bench/bench_fleet_sqlite.h"
#include "bench/bench_report_window.h"
#include "bench/bench_sqlite.h"
#include "components/components_start.h"
#include "components/velqor_query.h"

namespace {

using namespace velqor;

// The year and "Tudo" of the year statement and the charts.
void Ano2022(quelmaro::TForm960& Form) {
    auto& Frota = static_cast<quelmaro::TRelatorioFrota&>(Form);
    Frota.Inclusao = quelmaro::TRelatorioFrota::Tudo;
    Frota.Controls[QStringLiteral("frAno")].SetText(QStringLiteral("2022"));
}

void Preview(benchmark::State& State, const bench::TFabricaRelatorio& Cria,
             const bench::TPreparaRelatorio& Prepara) {
    bench::ClickToFirstPage(State, Cria, Prepara);
}

#define STATEMENT(Nome, Classe, Prepara)                                                                     \
    BENCHMARK_CAPTURE(Preview, Classe, bench::FabricaRelatorio<quelmaro::Classe>(), Prepara)                 \
        ->Name(Nome)                                                                                         \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->UseRealTime()
STATEMENT("Statement/ByPeriod370", TForm370, nullptr);
STATEMENT("Statement/ByYear375", TForm375, Ano2022);
STATEMENT("Statement/BySupplier385", TForm385, nullptr);
STATEMENT("Statement/Consumption380", TForm380, nullptr);
STATEMENT("Statement/Consumption382", TForm382, nullptr);
STATEMENT("Chart/Fuellings400", TForm400, Ano2022);
STATEMENT("Chart/OilChanges410", TForm410, Ano2022);
STATEMENT("Chart/OtherExpenses420", TForm420, Ano2022);

// ---- YearSums ----

const TDateTime Inicio2022 = 44562; // 01/01/2022
const TDateTime Fim2022 = 44926;    // 31/12/2022

// The year statement's three SELECTs of sums, as the window writes them
// with no vehicle chosen.
std::vector<std::string> SomasDoAno(bench::TFrota& Frota) {
    quelmaro::TForm375 Form(Frota.DM, *Frota.Dados);
    std::vector<std::string> Result;
    for (const quelmaro::TTipoGasto& Tipo : quelmaro::TiposGasto) {
        std::string Sql;
        for (const std::string& Linha : Form.LinhasSoma(Tipo))
            Sql += Linha + "\n";
        Result.push_back(Sql);
    }
    return Result;
}

void YearSumsVelqor(benchmark::State& State) {
    const std::string Pasta = bench::FleetFolder(1);
    TComponentsStart Start;
    long Grupos = 0;
    {
        bench::TFrota Frota(Pasta);
        const std::vector<std::string> Somas = SomasDoAno(Frota);
        TVELQORQuery& Query = *Frota.DM.Query0;
        for (auto _ : State) {
            Grupos = 0;
            for (const std::string& Sql : Somas) {
                Query.Close();
                Query.SQL().Clear();
                Query.SQL().Add(Sql);
                Query.ParamByName("pData1")->SetAsDate(Inicio2022);
                Query.ParamByName("pData2")->SetAsDate(Fim2022);
                Query.Open();
                for (Query.First(); !Query.Eof(); Query.Next()) {
                    benchmark::DoNotOptimize(Query.Fields()[1]->AsFloat());
                    ++Grupos;
                }
                Query.Close();
            }
        }
    }
    State.counters["groups"] = static_cast<double>(Grupos);
}
BENCHMARK(YearSumsVelqor)->Name("YearSums/Velqor")->Unit(benchmark::kMillisecond)->UseRealTime();

void YearSumsSqlite(benchmark::State& State) {
    static std::unique_ptr<bench::TSqliteDatabase> Copia;
    static std::vector<std::string> Somas;
    if (!Copia) {
        Copia = std::make_unique<bench::TSqliteDatabase>(bench::TSqliteSettings{});
        const std::string Pasta = bench::FleetFolder(1);
        TComponentsStart Start;
        bench::CopyFleetToSqlite(Copia->db, Pasta, {"T07_ABAS", "T08_OUTR", "T09_OLEO"});
        // The install step's indexes of the tables summed.
        for (const char* Sql : {"CREATE INDEX I07_NUMVEICULO ON T07_ABAS (T07_NUMVEICULO)",
                                "CREATE INDEX I07_DATA ON T07_ABAS (T07_DATA)",
                                "CREATE INDEX I08_NUMVEICULO ON T08_OUTR (T08_NUMVEICULO)",
                                "CREATE INDEX I08_DATA ON T08_OUTR (T08_DATA)",
                                "CREATE INDEX I09_NUMVEICULO ON T09_OLEO (T09_NUMVEICULO)",
                                "CREATE INDEX I09_DATA ON T09_OLEO (T09_DATA)", "ANALYZE"})
            Copia->Exec(Sql);
        bench::TFrota Frota(Pasta);
        Somas = SomasDoAno(Frota);
    }
    std::vector<std::unique_ptr<bench::TSqliteStatement>> Consultas;
    for (const std::string& Sql : Somas)
        Consultas.push_back(std::make_unique<bench::TSqliteStatement>(Copia->db, Sql.c_str()));
    long Grupos = 0;
    for (auto _ : State) {
        Grupos = 0;
        for (const auto& Consulta : Consultas) {
            sqlite3_stmt* St = Consulta->st;
            sqlite3_bind_double(St, sqlite3_bind_parameter_index(St, ":pData1"), Inicio2022);
            sqlite3_bind_double(St, sqlite3_bind_parameter_index(St, ":pData2"), Fim2022);
            while (sqlite3_step(St) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_double(St, 1));
                ++Grupos;
            }
            sqlite3_reset(St);
        }
    }
    State.counters["groups"] = static_cast<double>(Grupos);
}
BENCHMARK(YearSumsSqlite)->Name("YearSums/Sqlite")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
