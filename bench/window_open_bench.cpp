// Every window the main window's actions open, from the click to the window
// ready, on a small folder as a new user has it (the install step's tables
// with a few registers and two months of entries), offscreen:
//   Windows_Open/<action>  the window made through the program's registry
//       (the same factories the main window calls), shown, activated (a
//       tab's window through its logic, a dialog through its window
//       activation) and painted; target 0.1 s each.
//   Windows_Open/Tab/<action>  a tab's window opened by its action in the
//       main window beside a tab already open (the fuellings' insert), as
//       the user clicks it on the ribbon: made, shown in its tab, activated
//       by the tab set and the window's own activation, painted.
//   Windows_Open/Login  from the click on the login's OK to the main window
//       ready: the login checked, the main window's show finished (rights,
//       settings), its first activation (the day's backup) and paint.
// The backup, restore and reindex windows (they close every tab first) and
// the update check (it asks the network) are left out. The previews, from
// the click on "Visualiza" to the first page, are timed on the benchmark
// fleet by RegisterList_Preview, ReportPeriod, Statement and Chart.
//
// Run with --benchmark_filter='Windows_Open' to see the figures.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>

#include "app/data/data_module.h"
#include "app/data/sql_change.h"
#include "app/entries/entry_window_registry.h"
#include "app/install/install_tables.h"
#include "app/main_window/main_window_actions.h"
#include "app/main_window/main_window_view.h"
#include "app/main_window/window_registry.h"
#include "app/maintenance/maintenance_windows.h"
#include "app/records/record_window_view.h"
#include "app/registers/register_windows.h"
#include "app/reports/report_data_module.h"
#include "app/reports/report_windows.h"
#include "app/tools/tool_windows.h"
#include "app/users/login_window.h"
#include "app/users/user_access_windows.h"
#include "bench/bench_fleet.h"
#include "bench/bench_folder.h"
#include "bench/bench_qt.h"
#include "components/components_start.h"
#include "components/velqor_query.h"
#include "components/velqor_table.h"
#include "platform/ui/mdi_tab_set.h"
#include "platform/ui/message_dialog.h"

namespace {

using namespace quelmaro;

class TSemMensagens : public velqor::IMessageDialog {
  public:
    int Show(const QString&, velqor::TMessageButtons Buttons, velqor::TMessageType) override {
        return Buttons == velqor::TMessageButtons::Ok ? velqor::mrOk : velqor::mrNo;
    }
};

// The install step's tables with five vehicles, an equipment, three
// suppliers and, from 01/11/2022 to 31/12/2022, a fuelling a day with an
// oil change and another expense a week; the program's data module on them,
// the clock on 31/12/2022, a user logged in.
class TPastaPequena {
  public:
    TPastaPequena() : FDialogo(FSemMensagens) {
        velqor::bench::EnsureApplication();
        InstallTables(FPasta.Path(), velqor::bench::SchemaScript());
        TDMServices Servicos;
        Servicos.Now = [] { return QDateTime(QDate(2022, 12, 31), QTime(9, 30)); };
        Servicos.ProgramFolder = QString::fromStdString(FPasta.Path());
        Servicos.ProgramFile = Servicos.ProgramFolder + "/quelmaro";
        Servicos.ScreenSize = [] { return QSize(1024, 768); };
        Servicos.Terminate = [] {};
        Servicos.InstanceLockFile = QString::fromStdString(FPasta.Path()) + "/MarvistoQuelmaro3.OnlyOne";
        FDM = std::make_unique<TDM>(std::move(Servicos));
        FDM->Dados().AbreBanco(QString::fromStdString(FPasta.Path()));
        FDM->Sessao().Entra(1, "ADMIN", "ADMIN");
        Preenche();
        RegistraCadastros(FJanelas);
        RegistraUsuarios(FJanelas);
        RegistraLancamentos(FJanelas);
        RegistraRelatorios(FJanelas, [](TDM& DM) {
            return std::make_unique<TDadosRelatorio>(*DM.T03_Config, *DM.Query0, *DM.Query1);
        });
        RegistraFerramentas(FJanelas, {*FDM->Database1, *FDM->T03_Config, *FDM->Query0});
    }

    TDM& DM() { return *FDM; }
    void Sql(const std::string& Texto) { ExecutaSql(*FDM->Query0, Texto, {}); }
    const TJanelas& Janelas() const { return FJanelas; }

  private:
    void Preenche() {
        for (int i = 1; i <= 6; ++i)
            Sql("INSERT INTO T04_VEIC (T04_Veiculo, T04_Ano, T04_Modelo, T04_Horimetro) VALUES ('VEICULO " +
                std::to_string(i) + "', 2020, 2021, " + (i == 6 ? "TRUE" : "FALSE") + ")");
        for (int i = 1; i <= 3; ++i)
            Sql("INSERT INTO T10_FORN (T10_Fornecedor, T10_Desativado) VALUES ('POSTO " + std::to_string(i) +
                "', FALSE)");
        Sql("INSERT INTO T05_COMB (T05_Combustivel) VALUES ('DIESEL')");
        Sql("INSERT INTO T06_DESP (T06_Descricao) VALUES ('PNEUS')");
        const QDate Inicio(2022, 11, 1);
        for (int Dia = 0; Dia < 61; ++Dia) {
            const std::string Data = "'" + Inicio.addDays(Dia).toString("yyyy-MM-dd").toStdString() + "'";
            const std::string Veiculo = std::to_string(1 + Dia % 6);
            const std::string Km = std::to_string(1000 + Dia * 100);
            Sql("INSERT INTO T07_ABAS (T07_NumVeiculo, T07_NumCombust, T07_NumFornec, T07_Data, T07_KM, "
                "T07_Litros, T07_Valor) VALUES (" +
                Veiculo + ", 1, 1, " + Data + ", " + Km + ", 50, 300)");
            if (Dia % 7 != 0) continue;
            Sql("INSERT INTO T09_OLEO (T09_NumVeiculo, T09_NumFornec, T09_Data, T09_KM, T09_ProxTroca, "
                "T09_Valor) VALUES (" +
                Veiculo + ", 1, " + Data + ", " + Km + ", 99999, 120)");
            Sql("INSERT INTO T08_OUTR (T08_NumVeiculo, T08_NumDespesa, T08_NumFornec, T08_Data, T08_KM, "
                "T08_Valor) VALUES (" +
                Veiculo + ", 1, 1, " + Data + ", " + Km + ", 80)");
        }
    }

    velqor::bench::TBenchFolder FPasta;
    velqor::TComponentsStart FInicio;
    TSemMensagens FSemMensagens;
    velqor::TScopedMessageDialog FDialogo;
    std::unique_ptr<TDM> FDM;
    TJanelas FJanelas;
};

void Windows_Open(benchmark::State& State, const TAcaoPrincipal& Acao) {
    // Each run starts the components and ends them, as the other
    // benchmarks do.
    TPastaPequena P;
    const TJanelas::TCria* Cria = P.Janelas().Procura(Acao.Classe);
    if (!Cria) {
        State.SkipWithError("the window is not registered");
        return;
    }
    for (auto _ : State) {
        std::unique_ptr<QWidget> Janela((*Cria)(P.DM(), nullptr));
        Janela->resize(1000, 700);
        Janela->show();
        if (auto* Registro = dynamic_cast<TJanelaRegistroView*>(Janela.get())) {
            Registro->Logic().Activate();
        } else {
            Janela->activateWindow();
            QApplication::processEvents();
        }
        const QPixmap Pronta = Janela->grab();
        benchmark::DoNotOptimize(Pronta.cacheKey());
        State.PauseTiming();
        Janela.reset();
        QApplication::processEvents();
        State.ResumeTiming();
    }
}

void Windows_OpenInTab(benchmark::State& State, const TAcaoPrincipal& Acao) {
    TPastaPequena P;
    // The tabs' windows alone: the about box the show opens is modal.
    TJanelas Abas;
    RegistraCadastros(Abas);
    RegistraUsuarios(Abas);
    RegistraLancamentos(Abas);
    TForm000View Principal(P.DM(), Abas);
    Principal.resize(1024, 768);
    Principal.show();
    Principal.activateWindow();
    QApplication::processEvents();
    Principal.Logic().Execute("LCT_Abastecimento_Inc");
    QApplication::processEvents();
    for (auto _ : State) {
        Principal.Logic().Execute(Acao.Nome);
        QApplication::processEvents();
        const QPixmap Pronta = Principal.grab();
        benchmark::DoNotOptimize(Pronta.cacheKey());
        State.PauseTiming();
        if (Principal.TabSet()->Count() != 2) {
            State.SkipWithError("the window did not open in a tab");
            break;
        }
        Principal.Area()->activeSubWindow()->close();
        QApplication::processEvents();
        State.ResumeTiming();
    }
    Principal.Logic().FormClose();
}

// The login asked for at the start: ADMIN types his password and clicks OK
// in the login the main window's show opened.
void Windows_OpenLogin(benchmark::State& State) {
    TPastaPequena P;
    P.Sql("UPDATE T03_CONF SET T03_PedeSenha = TRUE");
    for (auto _ : State) {
        TForm000View Principal(P.DM(), P.Janelas());
        TManutencaoPrincipal Manutencao(P.DM(), &Principal);
        Principal.Logic().SetManutencao(&Manutencao);
        Principal.resize(1024, 768);
        std::chrono::steady_clock::time_point Clique;
        bool Clicado = false;
        QTimer Login;
        QObject::connect(&Login, &QTimer::timeout, [&] {
            QWidget* Modal = QApplication::activeModalWidget();
            if (!Modal) return;
            Login.stop();
            auto* Form070 = qobject_cast<TForm070View*>(Modal);
            if (!Form070) {
                // Not the login: the start went another way.
                Modal->close();
                return;
            }
            Form070->Logic().Controls["frUsuario"].SetText("ADMIN");
            Form070->Logic().Controls["frSenha"].SetText("ADMIN");
            Clicado = true;
            Clique = std::chrono::steady_clock::now();
            Form070->Logic().BotaoOKClick();
        });
        Login.start(1);
        Principal.show();
        Principal.activateWindow();
        QApplication::processEvents();
        const QPixmap Pronta = Principal.grab();
        benchmark::DoNotOptimize(Pronta.cacheKey());
        if (!Clicado) {
            State.SkipWithError("no login was asked for");
            break;
        }
        State.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - Clique).count());
        Principal.Logic().FormClose();
    }
}
BENCHMARK(Windows_OpenLogin)->Name("Windows_Open/Login")->Unit(benchmark::kMillisecond)->UseManualTime();

const bool Registrados = [] {
    for (const TAcaoPrincipal& Acao : AcoesPrincipal()) {
        if (Acao.Modo == TModoAcao::Aba && Acao.Nome != "LCT_Abastecimento_Inc")
            benchmark::RegisterBenchmark(("Windows_Open/Tab/" + Acao.Nome).toStdString().c_str(),
                                         Windows_OpenInTab, Acao)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        if (Acao.Classe.isEmpty() || Acao.Modo == TModoAcao::ModalSemAbas || Acao.Nome == "SIS_Atualiza")
            continue;
        benchmark::RegisterBenchmark(("Windows_Open/" + Acao.Nome).toStdString().c_str(), Windows_Open, Acao)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

} // namespace
