// Every window the main window's actions open, from the click to the window
// ready, on a small folder as a new user has it (the install step's tables
// with a few registers and two months of entries), offscreen:
//   Windows_Open/<action>  the window made through the program's registry
//       (the same factories the main window calls), shown, activated (a
//       tab's window through its logic, a dialog through its window
//       activation) and painted; target 0.1 s each.
// The backup, restore and reindex windows (they close every tab first) and
// the update check (it asks the network) are left out.
//
// Run with --benchmark_filter='Windows_Open' to see the figures.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QPixmap>
#include <QWidget>

#include <memory>
#include <string>

#include "app/data/data_module.h"
#include "app/data/sql_change.h"
#include "app/entries/entry_window_registry.h"
#include "app/install/install_tables.h"
#include "app/main_window/main_window_actions.h"
#include "app/main_window/window_registry.h"
#include "app/records/record_window_view.h"
#include "app/registers/register_windows.h"
#include "app/reports/report_data_module.h"
#include "app/reports/report_windows.h"
#include "app/tools/tool_windows.h"
#include "app/users/user_access_windows.h"
#include "bench/bench_fleet.h"
#include "bench/bench_folder.h"
#include "bench/bench_qt.h"
#include "components/components_start.h"
#include "components/velqor_query.h"
#include "components/velqor_table.h"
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
    const TJanelas& Janelas() const { return FJanelas; }

  private:
    void Sql(const std::string& Texto) { ExecutaSql(*FDM->Query0, Texto, {}); }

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

const bool Registrados = [] {
    for (const TAcaoPrincipal& Acao : AcoesPrincipal()) {
        if (Acao.Classe.isEmpty() || Acao.Modo == TModoAcao::ModalSemAbas || Acao.Nome == "SIS_Atualiza")
            continue;
        benchmark::RegisterBenchmark(("Windows_Open/" + Acao.Nome).toStdString().c_str(), Windows_Open, Acao)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

} // namespace
