#pragma once
// What the benchmarks of the report windows share: the data module on the
// benchmark fleet with the clock on the fleet's last day (31/12/2022), a
// window's view that previews in a page view and paints the first page,
// the windows' messages taken instead of shown, and the timed click on the
// preview button of one window.
#include <benchmark/benchmark.h>

#include <QImage>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/data/data_module.h"
#include "app/reports/report_data_module.h"
#include "app/reports/report_window.h"
#include "platform/report/report_viewer.h"
#include "platform/ui/message_dialog.h"

namespace velqor::bench {

// The view of a report window that shows the preview in a page view and
// paints its first page. The rest of the layout, which the program does
// while the user looks at that page, is done outside the timing (when a
// benchmark's state is given) and its time kept apart.
class TJanelaBench : public quelmaro::IJanelaRelatorio {
  public:
    TJanelaBench() { Viewer.resize(1000, 800); }
    void Fecha() override {}
    void Ampulheta(bool) override {}
    void Visualiza(TReport& Relatorio, bool) override {
        Viewer.Render(Relatorio);
        const QImage Shown = Viewer.viewport()->grab().toImage();
        benchmark::DoNotOptimize(Shown.constBits());
        if (Estado) Estado->PauseTiming();
        const auto Inicio = std::chrono::steady_clock::now();
        Viewer.FinishLayout();
        Resto += std::chrono::steady_clock::now() - Inicio;
        if (Estado) Estado->ResumeTiming();
    }
    bool Imprime(const TReportDocument&) override { return true; }

    TReportViewer Viewer;
    benchmark::State* Estado = nullptr;
    // The time spent laying out the pages after the first.
    std::chrono::steady_clock::duration Resto{};
};

// Takes the windows' messages instead of showing them: a message means the
// window previewed nothing (a fleet without rows for its choices).
class TMensagensBench : public IMessageDialog {
  public:
    int Show(const QString& Message, TMessageButtons Buttons, TMessageType) override {
        Ultima = Message;
        return Buttons == TMessageButtons::Ok ? mrOk : mrNo;
    }
    QString Ultima;
};

// The data module on the fleet's folder, the clock on its last day, with
// the report windows' data on its settings table and queries.
struct TFrota {
    explicit TFrota(const std::string& Pasta);

    quelmaro::TDM DM;
    std::unique_ptr<quelmaro::TDadosRelatorio> Dados;
};

using TFabricaRelatorio =
    std::function<std::unique_ptr<quelmaro::TForm960>(quelmaro::TDM&, quelmaro::IDadosRelatorio&)>;
using TPreparaRelatorio = std::function<void(quelmaro::TForm960&)>;

template <class TForm> TFabricaRelatorio FabricaRelatorio() {
    return [](quelmaro::TDM& DM, quelmaro::IDadosRelatorio& Dados) {
        return std::make_unique<TForm>(DM, Dados);
    };
}

// Times the click on the preview button of the window Cria makes, on the
// fleet of seed 1 with the components started and ended here: the window
// is activated first, then Prepara (when given) sets its inputs. Counts the
// client dataset's rows and the pages shown, and the mean milliseconds the
// pages after the first took to lay out ("rest_ms", untimed); a message or
// no page shown fails the benchmark.
void ClickToFirstPage(benchmark::State& State, const TFabricaRelatorio& Cria,
                      const TPreparaRelatorio& Prepara);

} // namespace velqor::bench
