// The program's start through the logic classes on the benchmark fleet's
// folder: the data module made, the main window created (single instance,
// formats, captions, the database moved to the folder) and shown for the
// first time (settings read and copied, no background picture, no login)
// and activated; under 1 s. The weekly job is not part of the start here.
//
// Run with --benchmark_filter='MainWindow' to see the figures.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QString>

#include <memory>
#include <string>

#include "app/data/data_module.h"
#include "app/main_window/main_window.h"
#include "app/main_window/main_window_windows.h"
#include "bench/bench_fleet.h"
#include "bench/bench_folder.h"
#include "components/components_start.h"

namespace {

// A program without windows of its own: no tab, and no window opens.
class TNoWindows : public quelmaro::IJanelasPrincipal {
  public:
    int ContaAbas() const override { return 0; }
    QString CaptionAba(int) const override { return {}; }
    void AtivaAba(int) override {}
    bool FechaAbas() override { return true; }
    bool ExisteJanela(const QString&) const override { return false; }
    void AbreEmAba(const QString&, const QString&) override {}
    void AbreModal(const QString&) override {}
};

void MainWindow_StartOnFleet(benchmark::State& state) {
    const std::string folder = velqor::bench::FleetFolder(1);
    const velqor::bench::TBenchFolder runtime;
    velqor::TComponentsStart start;
    TNoWindows windows;
    for (auto _ : state) {
        quelmaro::TDMServices services;
        services.Now = [] { return QDateTime::currentDateTime(); };
        services.ProgramFolder = QString::fromStdString(folder);
        services.ProgramFile = services.ProgramFolder + "/quelmaro";
        services.InstanceLockFile = QString::fromStdString(runtime / "MarvistoQuelmaro3.OnlyOne");
        services.ScreenSize = [] { return QSize(1280, 1024); };
        services.Terminate = [] {};
        auto dm = std::make_unique<quelmaro::TDM>(std::move(services));
        auto form = std::make_unique<quelmaro::TForm000>(*dm, windows);
        form->FormCreate();
        form->FormShow();
        form->FormActivate();
        state.PauseTiming();
        form->FormClose();
        form.reset();
        dm.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(MainWindow_StartOnFleet)->Unit(benchmark::kMillisecond);

} // namespace
