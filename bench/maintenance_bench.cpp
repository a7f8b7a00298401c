// The table maintenance of the program on a copy of the benchmark fleet
// (the fleet itself stays as it is for the other benchmarks): the backup at
// compression 6 (under 2 s), the restore (under 2 s), the reindex of the
// ten tables (under 10 s), the four windows opened (each under 0.1 s), and
// a start whose weekly job is not due: the upgrade and the job's decision
// (under 50 ms). Each benchmark starts and ends its own components.
//
// The backup compresses its pieces on every processor the process may use
// (eight at most): pinned to one core with taskset it shows zlib's level 6
// alone, about 3.3 s here; give it several cores to see the program's time.
//
// Run with --benchmark_filter='Maintenance' to see the figures.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>

#include "app/data/data_module.h"
#include "app/main_window/main_window_maintenance.h"
#include "app/maintenance/backup_window.h"
#include "app/maintenance/reindex_window.h"
#include "app/maintenance/restore_window.h"
#include "app/maintenance/weekly_job.h"
#include "bench/bench_fleet.h"
#include "bench/bench_folder.h"
#include "bench/bench_qt.h"
#include "components/components_start.h"
#include "components/velqor_database.h"
#include "components/velqor_table.h"
#include "platform/ui/message_dialog.h"

namespace {

namespace fs = std::filesystem;

// Every message answered Yes, none shown.
class TSilentDialog : public velqor::IMessageDialog {
  public:
    int Show(const QString&, velqor::TMessageButtons Buttons, velqor::TMessageType) override {
        ++Messages;
        return Buttons == velqor::TMessageButtons::Ok ? velqor::mrOk : velqor::mrYes;
    }
    int Messages = 0;
};

// The fleet's tables copied into a folder of their own, with the
// components started and a data module on the copy.
class TFleetCopy {
  public:
    TFleetCopy() : FScoped(FDialog) {
        velqor::bench::EnsureApplication();
        for (const auto& Item : fs::directory_iterator(velqor::bench::FleetFolder(1)))
            if (Item.is_regular_file())
                fs::copy_file(Item.path(), fs::path(FFolder.Path()) / Item.path().filename());
        quelmaro::TDMServices Services;
        Services.Now = [] { return QDateTime(QDate(2023, 1, 25), QTime(10, 20, 30)); };
        Services.ProgramFolder = QString::fromStdString(FFolder.Path());
        Services.ProgramFile = Services.ProgramFolder + "/quelmaro";
        Services.Terminate = [] {};
        DM = std::make_unique<quelmaro::TDM>(std::move(Services));
        DM->Dados().AbreBanco(QString::fromStdString(FFolder.Path()));
    }
    ~TFleetCopy() {
        DM->Database1->Close();
        DM.reset();
    }

    std::string BackupFile() const { return FFolder / "Backup/z3OV-2023-01-25.bkp"; }
    int Messages() const { return FDialog.Messages; }

  private:
    velqor::TComponentsStart FStart;
    velqor::bench::TBenchFolder FFolder;
    TSilentDialog FDialog;
    velqor::TScopedMessageDialog FScoped;

  public:
    std::unique_ptr<quelmaro::TDM> DM;
};

void MakeBackup(TFleetCopy& Copy) {
    quelmaro::TForm015 Form(*Copy.DM);
    Form.Controls["frDestino2"].SetText(quelmaro::NomeBackupDoDia(QDate(2023, 1, 25)));
    Form.BotaoOKClick();
}

void Maintenance_Backup(benchmark::State& state) {
    TFleetCopy Copy;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(Copy.BackupFile());
        state.ResumeTiming();
        MakeBackup(Copy);
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(Copy.BackupFile()));
}
BENCHMARK(Maintenance_Backup)->Unit(benchmark::kMillisecond);

void Maintenance_Restore(benchmark::State& state) {
    TFleetCopy Copy;
    MakeBackup(Copy);
    for (auto _ : state) {
        quelmaro::TForm016 Form(*Copy.DM, quelmaro::TabelasRestauradas());
        Form.Controls["frOrigem"].SetText(QString::fromStdString(Copy.BackupFile()));
        Form.BotaoOKClick();
        if (!Form.Encerrado()) state.SkipWithError("the restore failed");
    }
}
BENCHMARK(Maintenance_Restore)->Unit(benchmark::kMillisecond);

void Maintenance_Reindex(benchmark::State& state) {
    TFleetCopy Copy;
    for (auto _ : state) {
        quelmaro::TForm040 Form(*Copy.DM);
        Form.BotaoOKClick();
    }
    if (Copy.Messages() != 0) state.SkipWithError("the reindex reported a failure");
}
BENCHMARK(Maintenance_Reindex)->Unit(benchmark::kMillisecond)->Iterations(1);

// 0 the backup window, 1 the restore window, 2 the reindex window, 3 the
// weekly job's window.
void Maintenance_OpenWindow(benchmark::State& state) {
    TFleetCopy Copy;
    for (auto _ : state) {
        std::unique_ptr<QWidget> Window;
        switch (state.range(0)) {
        case 0:
            Window = std::make_unique<quelmaro::TForm015View>(*Copy.DM, "z3OV-2023-01-25.bkp");
            break;
        case 1:
            Window = std::make_unique<quelmaro::TForm016View>(*Copy.DM, quelmaro::TabelasRestauradas());
            break;
        case 2:
            Window = std::make_unique<quelmaro::TForm040View>(*Copy.DM);
            break;
        default:
            Window = std::make_unique<quelmaro::TForm041View>(*Copy.DM);
            break;
        }
        Window->show();
        benchmark::DoNotOptimize(Window.get());
    }
}
BENCHMARK(Maintenance_OpenWindow)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The start's share: the upgrade on current tables and the weekly job's
// decision when it is not due.
void Maintenance_StartJobNotDue(benchmark::State& state) {
    TFleetCopy Copy;
    quelmaro::TForm041 Due(*Copy.DM, "");
    if (Due.Devida()) {
        Copy.DM->T03_Config->Open();
        Copy.DM->T03_Config->Edit();
        Copy.DM->T03_Config->FieldByName("T03_UltReordena")->SetAsDateTime(44951); // 25/01/2023
        Copy.DM->T03_Config->Post();
        Copy.DM->T03_Config->Close();
    }
    for (auto _ : state) {
        {
            quelmaro::TForm040 Form(*Copy.DM);
            Form.NovosCamposNasTabelas();
        }
        quelmaro::TForm041 Job(*Copy.DM, "");
        if (Job.Devida()) state.SkipWithError("the weekly job is due");
    }
}
BENCHMARK(Maintenance_StartJobNotDue)->Unit(benchmark::kMillisecond);

} // namespace
