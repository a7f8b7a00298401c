// The supplier statement's fuelling sums (the SELECT that the statement by
// supplier runs for its fuelling column) on the benchmark fleet, beside the
// same SELECT in SQLite on a copy of the tables: one supplier over the
// fleet's last year, and every supplier over that year. All rows read.
//
// Run with --benchmark_filter='SupplierStatement'; with VELQOR_BENCH_PLAN
// set, the engine's plan of the first run goes to the standard error.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "bench/bench_fleet.h"
#include "bench/bench_fleet_sqlite.h"
#include "bench/bench_report_window.h"
#include "bench/bench_sqlite.h"
#include "components/components_start.h"
#include "components/velqor_query.h"

namespace {

using namespace velqor;

using bench::TFrota;

// Both sides run this one text, so their times compare the same work. The parameters appear in the
// order :pData1, :pData2 and, with one supplier, :pFornec, and the sum is the fifth column. The
// callers bind and read by those positions, so a change of order here must be carried into both
// benchmarks.
std::string SupplierSums(bool OneSupplier) {
    std::string Sql = "Select T04_NumVeiculo, T04_Veiculo, T10_NumFornec, T10_Fornecedor, "
                      "       Sum(T07_Valor) as MEM_Valor "
                      "  From T07_ABAS, T10_FORN, T04_VEIC "
                      "Where T07_Exclusao is Null and T07_Data >= :pData1 and T07_Data <= :pData2 and "
                      "T07_NumVeiculo = T04_NumVeiculo and T07_NumFornec = T10_NumFornec "
                      "and not T04_Desativado ";
    // The condition has to join the Where clause before Group By is appended, and it comes after
    // the two dates so that their positions are the same in both forms.
    if (OneSupplier) Sql += "and T10_NumFornec = :pFornec ";
    return Sql + "Group By 1, 2, 3, 4";
}

TDateTime Dia(int Ano, int Mes, int DiaDoMes) {
    TDateTime Result = 0;
    TryEncodeDate(Ano, Mes, DiaDoMes, Result);
    return Result;
}

// The SELECT takes both bounds as inclusive. As day numbers they are 44562 and 44926, which are
// 364 days apart and so cover 365 dates.
const TDateTime Inicio = Dia(2022, 1, 1);
const TDateTime Fim = Dia(2022, 12, 31);
const int32_t Fornecedor = 2;

void SupplierStatementVelqor(benchmark::State& State, bool OneSupplier) {
    const std::string Pasta = bench::FleetFolder(1);
    // Declared before the fleet, so it is destroyed after the fleet and its query are gone.
    TComponentsStart Start;
    long Linhas = 0;
    {
        TFrota Frota(Pasta);
        TVELQORQuery& Query = *Frota.DM.Query0;
        // The text is set once, outside the timed loop; an iteration sets the parameters, opens,
        // reads every row and closes.
        Query.SQL().Clear();
        Query.SQL().Add(SupplierSums(OneSupplier));
        const bool ShowPlan = std::getenv("VELQOR_BENCH_PLAN") != nullptr;
        Query.SetGeneratePlan(ShowPlan);
        for (auto _ : State) {
            Query.Params()[0]->SetAsDate(Inicio);
            Query.Params()[1]->SetAsDate(Fim);
            // Without the supplier condition the text has two parameters, so position 2 exists
            // just in the OneSupplier form.
            if (OneSupplier) Query.Params()[2]->SetAsInteger(Fornecedor);
            Query.Open();
            // Cleared in each iteration, so the counter reports the rows of one run and not a
            // total that grows with the iteration count.
            Linhas = 0;
            for (Query.First(); !Query.Eof(); Query.Next()) {
                benchmark::DoNotOptimize(Query.Fields()[4]->AsFloat());
                ++Linhas;
            }
            // Switched off after the first pass, so later iterations don't carry the cost of the
            // plan. Google Benchmark may call the function again while it settles the iteration
            // count, and each such call can print the plan once more.
            if (Query.GeneratePlan()) {
                std::cerr << Query.Plan().Text() << "\n";
                Query.SetGeneratePlan(false);
            }
            Query.Close();
        }
    }
    State.counters["rows"] = static_cast<double>(Linhas);
}
BENCHMARK_CAPTURE(SupplierStatementVelqor, OneSupplier, true)
    ->Name("SupplierStatement/Velqor/OneSupplier")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SupplierStatementVelqor, AllSuppliers, false)
    ->Name("SupplierStatement/Velqor/AllSuppliers")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The copy is built on the first call, before any timing, and then shared by the OneSupplier and
// AllSuppliers runs until the process ends.
void SupplierStatementSqlite(benchmark::State& State, bool OneSupplier) {
    static std::unique_ptr<bench::TSqliteDatabase> Copia = [] {
        auto Db = std::make_unique<bench::TSqliteDatabase>(bench::TSqliteSettings{});
        TComponentsStart Start;
        bench::CopyFleetToSqlite(Db->db, bench::FleetFolder(1), {"T04_VEIC", "T07_ABAS", "T10_FORN"});
        // The install step's indexes of the tables read.
        Db->Exec("CREATE INDEX I07_NUMVEICULO ON T07_ABAS (T07_NUMVEICULO)");
        Db->Exec("CREATE INDEX I07_NUMCOMBUST ON T07_ABAS (T07_NUMCOMBUST)");
        Db->Exec("CREATE INDEX I07_DATA ON T07_ABAS (T07_DATA)");
        Db->Exec("CREATE INDEX I04_VEICULO ON T04_VEIC (T04_VEICULO)");
        Db->Exec("CREATE INDEX I10_FORNECEDOR ON T10_FORN (T10_FORNECEDOR)");
        // Runs last so that the statistics describe the filled tables and all the indexes above.
        Db->Exec("ANALYZE");
        return Db;
    }();
    const std::string Sql = SupplierSums(OneSupplier);
    bench::TSqliteStatement Somas(Copia->db, Sql.c_str());
    long Linhas = 0;
    for (auto _ : State) {
        // SQLite numbers named parameters from 1 in order of first appearance, so 1, 2 and 3 here
        // are the engine's positions 0, 1 and 2. The dates go in as floating day numbers.
        sqlite3_bind_double(Somas.st, 1, Inicio);
        sqlite3_bind_double(Somas.st, 2, Fim);
        if (OneSupplier) sqlite3_bind_int(Somas.st, 3, Fornecedor);
        Linhas = 0;
        while (sqlite3_step(Somas.st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_double(Somas.st, 4));
            ++Linhas;
        }
        // A statement that has been stepped must be reset before it can be bound again, so this
        // prepares the bindings of the next iteration.
        sqlite3_reset(Somas.st);
    }
    State.counters["rows"] = static_cast<double>(Linhas);
}
BENCHMARK_CAPTURE(SupplierStatementSqlite, OneSupplier, true)
    ->Name("SupplierStatement/Sqlite/OneSupplier")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SupplierStatementSqlite, AllSuppliers, false)
    ->Name("SupplierStatement/Sqlite/AllSuppliers")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
