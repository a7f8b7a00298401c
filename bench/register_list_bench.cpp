// The six register lists previewed on the benchmark fleet, offscreen, as the
// main window's action opens them: the list's window made through the
// program's registry and activated, then timed from the preview button's
// click (the rows read into the client dataset, the report's first page
// laid out) to the preview window's first page painted; the rest of the
// layout, which goes on while the user looks at that page, is done
// untimed for the page count. The preview window is shown without its
// modal loop. Target: under 0.5 s for each list.
//
// Run with --benchmark_filter='RegisterList_Preview'.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QImage>

#include <memory>

#include "app/data/data_module.h"
#include "app/main_window/window_registry.h"
#include "app/reports/preview_window_view.h"
#include "app/reports/register_list.h"
#include "app/reports/report_data_module.h"
#include "app/reports/report_window_view.h"
#include "app/reports/report_windows.h"
#include "bench/bench_fleet.h"
#include "bench/bench_qt.h"
#include "components/components_start.h"
#include "components/velqor_query.h"
#include "components/velqor_table.h"
#include "platform/report/report_viewer.h"

namespace {

using namespace quelmaro;

// The report window's side of the click: the preview window over the main
// window's rectangle, its first page painted; the page count kept.
class TJanelaMedida : public IJanelaRelatorio {
  public:
    TJanelaMedida(TDM& DM, benchmark::State& State) : FDM(DM), FState(State) {}
    void Fecha() override {}
    void Ampulheta(bool) override {}
    void Visualiza(velqor::TReport& Relatorio, bool) override {
        TForm961View Preview(FDM, QRect(0, 0, 1280, 1000));
        Preview.Logic().VisualizarRelatorio(Relatorio);
        const QImage Mostrada = Preview.Viewer()->viewport()->grab().toImage();
        benchmark::DoNotOptimize(Mostrada.constBits());
        FState.PauseTiming();
        Preview.Viewer()->FinishLayout();
        Paginas = Preview.Viewer()->PageCount();
        FState.ResumeTiming();
    }
    bool Imprime(const velqor::TReportDocument&) override { return false; }
    int Paginas = 0;

  private:
    TDM& FDM;
    benchmark::State& FState;
};

void RegisterList_Preview(benchmark::State& State, const char* Classe, int Escolha) {
    velqor::bench::EnsureApplication();
    const std::string Folder = velqor::bench::FleetFolder();
    velqor::TComponentsStart Start;
    TDMServices Services;
    Services.Now = [] { return QDateTime(QDate(2023, 1, 5), QTime(9, 30)); };
    Services.ProgramFolder = QString::fromStdString(Folder);
    Services.ProgramFile = Services.ProgramFolder + "/quelmaro";
    TDM DM(Services);
    DM.Dados().AbreBanco(Services.ProgramFolder);
    DM.vCabecalho = QStringLiteral("Quelmaro 3.3");
    DM.SubstituiConfiguracao({.Relatorio = true});
    TJanelas Janelas;
    RegistraRelatorios(Janelas, [](TDM& Modulo) {
        return std::make_unique<TDadosRelatorio>(*Modulo.T03_Config, *Modulo.Query0, *Modulo.Query1);
    });
    const TJanelas::TCria* Cria = Janelas.Procura(QString::fromLatin1(Classe));
    if (!Cria) {
        State.SkipWithError("no such window");
        return;
    }
    std::unique_ptr<QWidget> Janela((*Cria)(DM, nullptr));
    TForm960& Logica = static_cast<TForm960View&>(*Janela).Logic();
    if (auto* Registro = dynamic_cast<TListaRegistro*>(&Logica)) Registro->IncluirDesativados = Escolha != 0;
    if (auto* Fornecedores = dynamic_cast<TListaFornecedores*>(&Logica))
        Fornecedores->Escolha = static_cast<TListaFornecedores::TEscolha>(Escolha);
    Logica.FormActivate();
    TJanelaMedida Medida(DM, State);
    Logica.SetJanela(&Medida);
    for (auto _ : State)
        Logica.BotaoVisualizaClick();
    State.counters["pages"] = Medida.Paginas;
    State.counters["rows"] = Logica.ClientDS1.RecordCount();
    Logica.FormClose();
    // The view lets go of the logic's window (the measuring one now).
    Janela.reset();
    if (Medida.Paginas == 0) State.SkipWithError("nothing previewed");
}
BENCHMARK_CAPTURE(RegisterList_Preview, TForm300, "TForm300", 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RegisterList_Preview, TForm310, "TForm310", 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RegisterList_Preview, TForm320, "TForm320", 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RegisterList_Preview, TForm325, "TForm325", 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RegisterList_Preview, TForm305, "TForm305", 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RegisterList_Preview, TForm307, "TForm307", 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
