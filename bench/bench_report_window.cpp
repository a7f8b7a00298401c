/*
 * Runs a report window's preview click in a timed loop on real fleet data. The window gets its
 * data from TFrota and draws into a TJanelaBench, which also gathers the untimed layout time.
 * After the loop, what the view and the message catcher recorded becomes counters or an error.
 */
#include "bench/bench_report_window.h"

#include <QDateTime>

#include "bench/bench_fleet.h"
#include "bench/bench_qt.h"
#include "bench/bench_read_calls.h"
#include "components/components_start.h"
#include "components/velqor_query.h"
#include "components/velqor_table.h"

namespace velqor::bench {

namespace {

quelmaro::TDMServices Servicos(const std::string& Pasta) {
    quelmaro::TDMServices Result;
    Result.ProgramFolder = QString::fromStdString(Pasta);
    Result.ProgramFile = Result.ProgramFolder + "/quelmaro";
    Result.Now = [] { return QDateTime(QDate(2022, 12, 31), QTime(18, 0)); };
    return Result;
}

} // namespace

TFrota::TFrota(const std::string& Pasta) : DM(Servicos(Pasta)) {
    DM.Dados().AbreBanco(QString::fromStdString(Pasta));
    // Built after AbreBanco, on the settings table and queries that DM owns, so DM must outlive
    // it.
    Dados = std::make_unique<quelmaro::TDadosRelatorio>(*DM.T03_Config, *DM.Query0, *DM.Query1);
}

void ClickToFirstPage(benchmark::State& State, const TFabricaRelatorio& Cria,
                      const TPreparaRelatorio& Prepara) {
    EnsureApplication();
    const std::string Pasta = FleetFolder(1);
    TComponentsStart Start;
    TMensagensBench Mensagens;
    const TScopedMessageDialog Dialogo(Mensagens);
    {
        // The enclosing block ends the view and data module before the message catcher and the
        // components go.
        TFrota Frota(Pasta);
        TJanelaBench Janela;
        Janela.Estado = &State;
        std::unique_ptr<quelmaro::TForm960> Form = Cria(Frota.DM, *Frota.Dados);
        Form->SetJanela(&Janela);
        Form->Activate();
        if (Prepara) Prepara(*Form);
        {
            // Starts after activation and ends with the loop, so setup reads stay out of the
            // count.
            const TReadCallCount Leituras(State);
            for (auto _ : State)
                Form->BotaoVisualizaClick();
        }
        State.counters["rows"] = Form->ClientDS1.Active() ? Form->ClientDS1.RecordCount() : 0;
        State.counters["pages"] = Janela.Viewer.PageCount();
        // Resto sums over the iterations: 600 ms in 3 clicks reports 200.
        if (State.iterations() > 0)
            State.counters["rest_ms"] =
                std::chrono::duration<double, std::milli>(Janela.Resto).count() / State.iterations();
        // Ultima is never cleared here, so a message from activation, Prepara or one click fails
        // the run.
        if (!Mensagens.Ultima.isEmpty())
            State.SkipWithError(("the window said: " + Mensagens.Ultima.toStdString()).c_str());
        else if (Janela.Viewer.PageCount() == 0)
            State.SkipWithError("nothing was shown");
        Form.reset();
    }
}

} // namespace velqor::bench
