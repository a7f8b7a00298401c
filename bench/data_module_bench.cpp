// The data module on the application's tables: its creation on the
// benchmark fleet's folder, up to its database connected there and the
// settings row read, as the main window does at start (under 100 ms), and the lookup lists of the insert
// windows filled into a combo over 200 vehicles and equipment and 5,000
// suppliers (each under 50 ms).
//
// Run with --benchmark_filter='DataModule' to see the figures.
#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <memory>
#include <string>

#include "app/data/data_module.h"
#include "app/install/install_tables.h"
#include "bench/bench_fleet.h"
#include "bench/bench_folder.h"
#include "bench/bench_size.h"
#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_query.h"
#include "platform/ui/db_lookup_combo.h"

namespace {

using namespace velqor;

quelmaro::TDMServices ServicesOn(const std::string& Folder) {
    quelmaro::TDMServices services;
    services.ProgramFolder = QString::fromStdString(Folder);
    services.ProgramFile = services.ProgramFolder + "/quelmaro";
    return services;
}

void DataModule_CreateOnFleet(benchmark::State& state) {
    const std::string folder = bench::FleetFolder(1);
    TComponentsStart start;
    for (auto _ : state) {
        auto dm = std::make_unique<quelmaro::TDM>(ServicesOn(folder));
        dm->Dados().AbreBanco(QString::fromStdString(folder));
        if (dm->Dados().LeConfiguracao().MarSup != 10) state.SkipWithError("the settings row was not read");
        state.PauseTiming();
        dm.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(DataModule_CreateOnFleet)->Unit(benchmark::kMillisecond);

// The install step's tables with 200 vehicles (one in ten an equipment, one
// in 25 deactivated) and 5,000 suppliers (one in 25 deactivated), five fuel
// types and ten expense types, made through one data module's query.
class TLookupFolder {
  public:
    TLookupFolder() {
        const quelmaro::TInstallResult installed =
            quelmaro::InstallTables(FFolder.Path(), bench::SchemaScript());
        if (!installed.Done) return;
        quelmaro::TDM dm(ServicesOn(FFolder.Path()));
        dm.Dados().AbreBanco(QString::fromStdString(FFolder.Path()));
        TVELQORQuery& query = *dm.Query0;
        dm.Database1->StartTransaction();
        Fill(query, "INSERT INTO T04_VEIC (T04_Veiculo, T04_Horimetro, T04_Desativado) VALUES (:N, :H, :D)",
             bench::Scaled(200), 10);
        Fill(query, "INSERT INTO T10_FORN (T10_Fornecedor, T10_Desativado) VALUES (:N, :D)",
             bench::Scaled(5000) - 1, 0);
        Fill(query, "INSERT INTO T05_COMB (T05_Combustivel, T05_Desativado) VALUES (:N, :D)", 5, 0);
        Fill(query, "INSERT INTO T06_DESP (T06_Descricao, T06_Desativado) VALUES (:N, :D)", 10, 0);
        dm.Database1->Commit(true);
        FReady = true;
    }

    bool Ready() const { return FReady; }
    const std::string& Path() const { return FFolder.Path(); }

  private:
    // Rows named "NAME 00001" and on; every Equipment-th an equipment when
    // the statement has :H.
    static void Fill(TVELQORQuery& Query, const std::string& Sql, long Rows, long Equipment) {
        Query.SQL().Clear();
        Query.SQL().Add(Sql);
        Query.Prepare();
        for (long i = 1; i <= Rows; ++i) {
            std::string name = std::to_string(i);
            name = "NAME " + std::string(5 - std::min<size_t>(5, name.size()), '0') + name;
            Query.ParamByName("N")->SetAsString(name);
            Query.ParamByName("D")->SetAsBoolean(i % 25 == 0);
            if (Equipment > 0) Query.ParamByName("H")->SetAsBoolean(i % Equipment == 0);
            Query.ExecSQL();
        }
        Query.UnPrepare();
    }

    bench::TBenchFolder FFolder;
    bool FReady = false;
};

void DataModule_InsertLookup(benchmark::State& state, const char* Table, const char* Key) {
    TComponentsStart start;
    const TLookupFolder folder;
    if (!folder.Ready()) {
        state.SkipWithError("the tables could not be made");
        return;
    }
    quelmaro::TDM dm(ServicesOn(folder.Path()));
    dm.Dados().AbreBanco(QString::fromStdString(folder.Path()));
    TDBLookupCombo combo;
    combo.SetKeyField(Key);
    size_t listed = 0;
    for (auto _ : state) {
        dm.PreencheDBlookup(combo, Table, QStringLiteral("Inclusão"));
        listed = combo.Items().size();
    }
    state.counters["rows"] = static_cast<double>(listed);
}
BENCHMARK_CAPTURE(DataModule_InsertLookup, Suppliers, "T10_FORN", "T10_NumFornec")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DataModule_InsertLookup, Vehicles, "T04_VEIC", "T04_NumVeiculo")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DataModule_InsertLookup, Equipment, "T04_EQUI", "T04_NumVeiculo")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DataModule_InsertLookup, FuelTypes, "T05_COMB", "T05_NumCombust")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DataModule_InsertLookup, ExpenseTypes, "T06_DESP", "T06_NumDespesa")
    ->Unit(benchmark::kMillisecond);

} // namespace
