// The register windows on the benchmark fleet (bench_fleet.h) with 5,000
// suppliers added, each figure in milliseconds: a window's activation to its
// empty form or its default list (target 0.1 s), the supplier list with a
// two-letter filter (0.1 s) and a supplier saved: checks, post, apply with
// the forced flush, refresh (100 ms).
//
// Run with --benchmark_filter='Register' to see the figures.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/data_module.h" // also the message dialog that answers
#include "app/fuel_type_windows.h"
#include "app/session_data.h"
#include "app/supplier_windows.h"
#include "app/vehicle_windows.h"
#include "bench/bench_fleet.h"
#include "bench/bench_folder.h"
#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_query.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"

namespace {

using namespace quelmaro;

// Every question answered Yes, every message taken.
class TRespondeSim : public velqor::IMessageDialog {
  public:
    int Show(const QString&, velqor::TMessageButtons Buttons, velqor::TMessageType) override {
        return Buttons == velqor::TMessageButtons::Ok ? velqor::mrOk : velqor::mrYes;
    }
};

// A copy of the fleet with 5,000 suppliers more, its data module and a
// dialog that answers Yes; one per process.
class TFrota {
  public:
    TFrota() : FDialogo(FResposta) {
        std::filesystem::copy(velqor::bench::FleetFolder(1), FPasta.Path(),
                              std::filesystem::copy_options::recursive);
        TDMServices Servicos;
        Servicos.Now = [] { return QDateTime(QDate(2023, 1, 5), QTime(9, 30)); };
        Servicos.ProgramFolder = QString::fromStdString(FPasta.Path());
        FDM = std::make_unique<TDM>(std::move(Servicos));
        FDM->Dados().AbreBanco(QString::fromStdString(FPasta.Path()));
        velqor::TVELQORQuery Insercao;
        Insercao.SetSessionName(FDM->Database1->SessionName());
        Insercao.SetDatabaseName("Database1");
        Insercao.SetSQL("INSERT INTO T10_FORN (T10_Fornecedor) VALUES (:Nome)");
        for (long Numero = 0; Numero < velqor::bench::FleetSize().Suppliers * 125; ++Numero) {
            Insercao.ParamByName("Nome")->SetAsString("FORNECEDOR EXTRA " + std::to_string(Numero));
            Insercao.ExecSQL();
        }
    }
    TDM& DM() { return *FDM; }

  private:
    velqor::TComponentsStart FInicio;
    velqor::bench::TBenchFolder FPasta;
    TRespondeSim FResposta;
    velqor::TScopedMessageDialog FDialogo;
    std::unique_ptr<TDM> FDM;
};

TFrota& Frota() {
    static TFrota Result;
    return Result;
}

template <class TJanela> void Register_Open(benchmark::State& state) {
    TFrota& F = Frota();
    for (auto _ : state) {
        state.PauseTiming();
        auto Janela = std::make_unique<TJanela>(F.DM());
        Janela->FormCreate();
        state.ResumeTiming();
        Janela->FormActivate();
        state.PauseTiming();
        Janela.reset();
        state.ResumeTiming();
    }
}

#define REGISTER_OPEN(Classe)                                                                                \
    BENCHMARK_TEMPLATE(Register_Open, Classe)->Name("Register_Open/" #Classe)->Unit(benchmark::kMillisecond)
REGISTER_OPEN(TForm100);
REGISTER_OPEN(TForm102);
REGISTER_OPEN(TForm104);
REGISTER_OPEN(TForm106);
REGISTER_OPEN(TForm110);
REGISTER_OPEN(TForm112);
REGISTER_OPEN(TForm114);
REGISTER_OPEN(TForm116);
REGISTER_OPEN(TForm120);
REGISTER_OPEN(TForm122);
REGISTER_OPEN(TForm124);
REGISTER_OPEN(TForm126);
REGISTER_OPEN(TForm130);
REGISTER_OPEN(TForm132);
REGISTER_OPEN(TForm134);
REGISTER_OPEN(TForm136);
REGISTER_OPEN(TForm140);
REGISTER_OPEN(TForm142);
REGISTER_OPEN(TForm144);
REGISTER_OPEN(TForm146);

void Register_SupplierFilter(benchmark::State& state) {
    TFrota& F = Frota();
    TForm132 Janela(F.DM());
    Janela.FormCreate();
    Janela.FormActivate();
    Janela.Controls["frFiltro"].SetText("FO");
    for (auto _ : state)
        Janela.BotaoFiltrarClick();
    state.counters["rows"] = Janela.ClientDS1().RecordCount();
}
BENCHMARK(Register_SupplierFilter)->Unit(benchmark::kMillisecond);

void Register_SupplierSave(benchmark::State& state) {
    TFrota& F = Frota();
    TForm130 Janela(F.DM());
    Janela.FormCreate();
    Janela.FormActivate();
    long Numero = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Janela.ClientDS1().FieldByName("T10_Fornecedor")->SetAsString("NOVO " + std::to_string(Numero++));
        Janela.ClientDS1().FieldByName("T10_CNPJ")->SetAsString("11.222.333/0001-81");
        state.ResumeTiming();
        Janela.BotaoOKClick();
    }
}
BENCHMARK(Register_SupplierSave)->Unit(benchmark::kMillisecond);

} // namespace
