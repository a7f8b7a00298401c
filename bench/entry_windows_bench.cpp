// The entry windows through their logic classes on the benchmark fleet's
// folder (the save on a copy of it), the clock on the fleet's last day (31/12/2022):
//   Entries_Open/<window>/<filter>  each of the 24 windows made and
//       activated with its default inputs (the empty row appended, or the
//       list of the last 15 days shown; filter 1 types "AB" first); under
//       0.1 s each;
//   Entries_SaveFuelling/<flush>  TForm200 saving a fuelling (checks with
//       the order query, post, apply, refresh, the next row), with the
//       session's forced flush on (1) or off (0): the median under 100 ms and
//       the worst of the run under 250 ms (counters median_ms, worst_ms);
//   Entries_YearList  TForm206 listing the whole of 2022 (about 50,000
//       rows); under 2 s. The counter rows tells the rows listed.
//
// Each benchmark starts and ends its own components and data module. Run
// with --benchmark_filter='Entries' to see the figures.
#include <benchmark/benchmark.h>

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/entries/expense_windows.h"
#include "app/entries/fuelling_windows.h"
#include "app/entries/oil_change_windows.h"
#include "bench/bench_fleet.h"
#include "bench/bench_folder.h"
#include "bench/bench_qt.h"
#include "bench/bench_size.h"
#include "components/components_start.h"
#include "components/velqor_query.h"
#include "components/velqor_session.h"
#include "platform/data/client_dataset.h"
#include "platform/data/field.h"
#include "platform/ui/db_date_edit.h"
#include "platform/ui/message_dialog.h"

namespace {

// Every message answered at once: OK, or Yes to a question.
class TQuietDialog : public velqor::IMessageDialog {
  public:
    int Show(const QString&, velqor::TMessageButtons Buttons, velqor::TMessageType) override {
        return Buttons == velqor::TMessageButtons::Ok ? velqor::mrOk : velqor::mrYes;
    }
};

// The components started and the data module on the fleet's folder, or on
// a copy of it that the benchmark may write (Copia).
class TEntryBench {
  public:
    explicit TEntryBench(bool Copia) : Dialog(Quiet) {
        velqor::bench::EnsureApplication();
        std::string Pasta = velqor::bench::FleetFolder(1);
        if (Copia) {
            std::filesystem::copy(Pasta, Folder.Path(), std::filesystem::copy_options::recursive);
            Pasta = Folder.Path();
        }
        quelmaro::TDMServices Services;
        Services.Now = [] { return QDateTime(QDate(2022, 12, 31), QTime(18, 0)); };
        Services.ProgramFolder = QString::fromStdString(Pasta);
        Services.ProgramFile = Services.ProgramFolder + "/quelmaro";
        Services.ScreenSize = [] { return QSize(1280, 1024); };
        Services.Terminate = [] {};
        DM = std::make_unique<quelmaro::TDM>(std::move(Services));
        DM->Dados().AbreBanco(QString::fromStdString(Pasta));
    }

    velqor::bench::TBenchFolder Folder;
    velqor::TComponentsStart Start;
    TQuietDialog Quiet;
    velqor::TScopedMessageDialog Dialog;
    std::unique_ptr<quelmaro::TDM> DM;
};

using TFabrica = std::function<std::unique_ptr<quelmaro::TJanelaRegistro>(quelmaro::TDM&)>;

template <class TJanela> TFabrica Fabrica() {
    return [](quelmaro::TDM& DM) { return std::make_unique<TJanela>(DM); };
}

const std::vector<std::pair<const char*, TFabrica>>& Janelas() {
    using namespace quelmaro;
    static const std::vector<std::pair<const char*, TFabrica>> Result{
        {"TForm200", Fabrica<TForm200>()}, {"TForm202", Fabrica<TForm202>()},
        {"TForm204", Fabrica<TForm204>()}, {"TForm206", Fabrica<TForm206>()},
        {"TForm250", Fabrica<TForm250>()}, {"TForm252", Fabrica<TForm252>()},
        {"TForm254", Fabrica<TForm254>()}, {"TForm256", Fabrica<TForm256>()},
        {"TForm210", Fabrica<TForm210>()}, {"TForm212", Fabrica<TForm212>()},
        {"TForm214", Fabrica<TForm214>()}, {"TForm216", Fabrica<TForm216>()},
        {"TForm260", Fabrica<TForm260>()}, {"TForm262", Fabrica<TForm262>()},
        {"TForm264", Fabrica<TForm264>()}, {"TForm266", Fabrica<TForm266>()},
        {"TForm220", Fabrica<TForm220>()}, {"TForm222", Fabrica<TForm222>()},
        {"TForm224", Fabrica<TForm224>()}, {"TForm226", Fabrica<TForm226>()},
        {"TForm270", Fabrica<TForm270>()}, {"TForm272", Fabrica<TForm272>()},
        {"TForm274", Fabrica<TForm274>()}, {"TForm276", Fabrica<TForm276>()},
    };
    return Result;
}

void Entries_Open(benchmark::State& state) {
    const auto& [Nome, Cria] = Janelas()[static_cast<size_t>(state.range(0))];
    const bool Filtro = state.range(1) != 0;
    TEntryBench Bench(false);
    long Linhas = 0;
    for (auto _ : state) {
        std::unique_ptr<quelmaro::TJanelaRegistro> Janela = Cria(*Bench.DM);
        if (Filtro) Janela->Controls["frFiltro"].SetText(QStringLiteral("AB"));
        Janela->FormCreate();
        Janela->FormActivate();
        Linhas = Janela->ClientDS1().Active() ? Janela->ClientDS1().RecordCount() : -1;
        state.PauseTiming();
        Janela.reset();
        state.ResumeTiming();
    }
    state.SetLabel(Nome);
    state.counters["rows"] = static_cast<double>(Linhas);
}
BENCHMARK(Entries_Open)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 23, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(velqor::bench::Tiny() ? 1 : 3);

void Entries_SaveFuelling(benchmark::State& state) {
    TEntryBench Bench(true);
    Bench.DM->Session1->SetForceBufferFlush(state.range(0) != 0);
    quelmaro::TForm200 Janela(*Bench.DM);
    Janela.FormCreate();
    Janela.FormActivate();
    std::vector<double> Tempos;
    int32_t Km = 9000000;
    for (auto _ : state) {
        velqor::TClientDataSet& Linha = Janela.ClientDS1();
        Linha.FieldByName("T07_NumVeiculo")->SetAsInteger(1);
        Linha.FieldByName("T07_NumCombust")->SetAsInteger(1);
        Linha.FieldByName("T07_NumFornec")->SetAsInteger(1);
        Linha.FieldByName("T07_KM")->SetAsInteger(++Km);
        Linha.FieldByName("T07_Litros")->SetAsFloat(40);
        Linha.FieldByName("T07_Valor")->SetAsFloat(250);
        const auto Antes = std::chrono::steady_clock::now();
        Janela.BotaoOKClick();
        Tempos.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Antes).count());
    }
    std::sort(Tempos.begin(), Tempos.end());
    if (!Tempos.empty()) {
        state.counters["median_ms"] = Tempos[Tempos.size() / 2];
        state.counters["worst_ms"] = Tempos.back();
    }
}
BENCHMARK(Entries_SaveFuelling)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(velqor::bench::Tiny() ? 2 : 100);

void Entries_YearList(benchmark::State& state) {
    TEntryBench Bench(false);
    quelmaro::TForm206 Janela(*Bench.DM);
    Janela.FormCreate();
    // VELQOR_BENCH_PLAN set: the list's plan goes to the standard error.
    const bool Plano = std::getenv("VELQOR_BENCH_PLAN") != nullptr;
    Janela.Query1().SetGeneratePlan(Plano);
    long Linhas = 0;
    for (auto _ : state) {
        Janela.Controls["frData1"].SetText(QStringLiteral("01/01/2022"));
        Janela.Controls["frData2"].SetText(QStringLiteral("31/12/2022"));
        Janela.BotaoFiltrarClick();
        Linhas = Janela.ClientDS1().RecordCount();
    }
    state.counters["rows"] = static_cast<double>(Linhas);
    if (Plano) std::fprintf(stderr, "%s\n", Janela.Query1().Plan().Text().c_str());
}
BENCHMARK(Entries_YearList)->Unit(benchmark::kMillisecond)->Iterations(velqor::bench::Tiny() ? 1 : 3);

} // namespace
