// The register windows on the benchmark fleet with 5,000 suppliers added
// (bench_supplier_fleet.h), offscreen, each figure in milliseconds:
// - each of the twenty windows, made through the program's registry with
//   its view, from its activation to its empty form or its default list
//   painted (target 0.1 s);
// - the supplier edit list with a two-letter filter (0.1 s);
// - a supplier saved through the insert window: the checks and their
//   questions (answered Yes), post, apply with the forced flush, refresh
//   (100 ms).
// Each benchmark starts the components and ends them, so that the ones
// after it can start their own.
//
// Run with --benchmark_filter='Register_' to see the figures.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>

#include "app/data/data_module.h"
#include "app/records/record_window_view.h"
#include "app/registers/register_windows.h"
#include "app/registers/supplier_windows.h"
#include "bench/bench_folder.h"
#include "bench/bench_qt.h"
#include "bench/bench_supplier_fleet.h"
#include "components/components_start.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/ui/message_dialog.h"

namespace {

using namespace quelmaro;

// Every question answered Yes, every message taken; the saves reported
// done counted.
class TRespondeSim : public velqor::IMessageDialog {
  public:
    int Show(const QString& Texto, velqor::TMessageButtons Buttons, velqor::TMessageType) override {
        if (Texto == QStringLiteral("Inclusão efetuada com sucesso.")) ++Gravados;
        return Buttons == velqor::TMessageButtons::Ok ? velqor::mrOk : velqor::mrYes;
    }
    long Gravados = 0;
};

// The components, a data module on Folder and a dialog that answers Yes.
class TPrograma {
  public:
    explicit TPrograma(const std::string& Folder) : FDialogo(FResposta) {
        // The windows show the hourglass and paint, which need the
        // application.
        velqor::bench::EnsureApplication();
        TDMServices Servicos;
        Servicos.Now = [] { return QDateTime(QDate(2023, 1, 5), QTime(9, 30)); };
        Servicos.ProgramFolder = QString::fromStdString(Folder);
        Servicos.ProgramFile = Servicos.ProgramFolder + "/quelmaro";
        FDM = std::make_unique<TDM>(std::move(Servicos));
        FDM->Dados().AbreBanco(QString::fromStdString(Folder));
    }
    TDM& DM() { return *FDM; }
    long Gravados() const { return FResposta.Gravados; }

  private:
    velqor::TComponentsStart FInicio;
    TRespondeSim FResposta;
    velqor::TScopedMessageDialog FDialogo;
    std::unique_ptr<TDM> FDM;
};

void Register_Open(benchmark::State& State, const char* Classe) {
    const std::string Folder = velqor::bench::FleetWithSuppliersFolder();
    TPrograma Programa(Folder);
    TJanelas Janelas;
    RegistraCadastros(Janelas);
    const TJanelas::TCria* Cria = Janelas.Procura(QString::fromLatin1(Classe));
    if (!Cria) {
        State.SkipWithError("no such window");
        return;
    }
    int Linhas = 0;
    for (auto _ : State) {
        State.PauseTiming();
        std::unique_ptr<QWidget> Janela((*Cria)(Programa.DM(), nullptr));
        Janela->resize(1000, 700);
        auto& Logica = static_cast<TJanelaRegistroView&>(*Janela).Logic();
        State.ResumeTiming();
        Logica.FormActivate();
        const QPixmap Mostrada = Janela->grab();
        benchmark::DoNotOptimize(Mostrada.cacheKey());
        State.PauseTiming();
        Linhas = Logica.ClientDS1().Active() ? Logica.ClientDS1().RecordCount() : 0;
        Janela.reset();
        State.ResumeTiming();
    }
    State.counters["rows"] = Linhas;
}

#define REGISTER_OPEN(Classe)                                                                                \
    BENCHMARK_CAPTURE(Register_Open, Classe, #Classe)->Unit(benchmark::kMillisecond)->UseRealTime()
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

void Register_SupplierFilter(benchmark::State& State) {
    const std::string Folder = velqor::bench::FleetWithSuppliersFolder();
    TPrograma Programa(Folder);
    TForm132 Janela(Programa.DM());
    Janela.FormCreate();
    Janela.FormActivate();
    Janela.Controls["frFiltro"].SetText("CA");
    for (auto _ : State)
        Janela.BotaoFiltrarClick();
    State.counters["rows"] = Janela.ClientDS1().RecordCount();
}
BENCHMARK(Register_SupplierFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

void Register_SupplierSave(benchmark::State& State) {
    // The saves go to a copy: the kept folder stays as it was built.
    const velqor::bench::TBenchFolder Copia;
    std::filesystem::copy(velqor::bench::FleetWithSuppliersFolder(), Copia.Path(),
                          std::filesystem::copy_options::recursive);
    TPrograma Programa(Copia.Path());
    TForm130 Janela(Programa.DM());
    Janela.FormCreate();
    Janela.FormActivate();
    long Numero = 0;
    for (auto _ : State) {
        State.PauseTiming();
        velqor::TClientDataSet& Linha = Janela.ClientDS1();
        Linha.FieldByName("T10_Fornecedor")->SetAsString("NOVO POSTO " + std::to_string(++Numero));
        Linha.FieldByName("T10_Inscricao")->SetAsString(std::to_string(900000 + Numero));
        Linha.FieldByName("T10_CNPJ")->SetAsString("11.222.333/0001-81");
        State.ResumeTiming();
        Janela.BotaoOKClick();
    }
    State.counters["saved"] = static_cast<double>(Programa.Gravados());
    if (Programa.Gravados() != Numero) State.SkipWithError("a save failed");
}
BENCHMARK(Register_SupplierSave)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
