/*
 * Lets the logic of report windows and of the preview run without real tables, screen or printer.
 * A window gets its rows through IDadosRelatorio and hands its report to IJanelaRelatorio; the
 * fakes answer at once and keep what they were given in public fields. A test sets the failure and
 * cancel flags beforehand and reads the counters and pages afterwards. TDadosGravados differs in
 * that it passes calls on to another implementation and only records the SQL.
 */
#pragma once
// Test support for the report windows: the data module's settings and
// queries, the report window's view and the preview's viewer as fakes that
// record what the logic asked, and a fixture holding a data module with the
// message recorder in place and a clock fixed on 5 January 2023.

#include "app/data/data_module.h"
#include "app/reports/preview_window.h"
#include "app/reports/report_data.h"
#include "app/reports/report_window.h"
#include "app/testing/test_main_window.h"
#include "platform/report/test_report_data.h"
#include "platform/ui/test_message_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quelmaro::testing {

class TDadosRelatorioFalsos : public IDadosRelatorio {
  public:
    void AbreConfiguracao() override {
        // Counted before the throw, so a failed opening still shows as 1 and can be compared with
        // Fechamentos.
        ++Aberturas;
        if (FalhaAoAbrir) throw velqor::EDatabaseError("T03_CONF: the table cannot be opened");
    }
    void FechaConfiguracao() override { ++Fechamentos; }
    // The same table answers whatever the number or SQL, so a test fills Tabela before the window
    // asks. Consultas keeps the numbers of all calls but SQL only the latest text: queries 0 and
    // then 1 leave {0, 1} and the second text.
    velqor::TDataSet& Consulta(int Numero, const std::vector<std::string>& Linhas) override {
        Consultas.push_back(Numero);
        SQL = Linhas;
        return Tabela.Table;
    }
    // One parameter set serves all query numbers, so a later query overwrites values set under the
    // same name.
    velqor::TParams& Parametros(int) override { return ParametrosFalsos; }

    bool FalhaAoAbrir = false;
    int Aberturas = 0;
    int Fechamentos = 0;
    std::vector<int> Consultas;
    std::vector<std::string> SQL;
    velqor::TReportData Tabela{{}};
    velqor::TParams ParametrosFalsos;
};

class TJanelaRelatorioFalsa : public IJanelaRelatorio {
  public:
    void Fecha() override { ++Fechada; }
    // Only the last state is kept, enough to see whether the wait cursor was switched off again,
    // even after an error.
    void Ampulheta(bool Ligada) override { Cursor = Ligada; }
    void Visualiza(velqor::TReport& Relatorio, bool Maximizada) override {
        // Recorded before the possible throw: a failed preview is still listed, while Paginas and
        // MargemSuperior keep their former values.
        Previews.push_back(Maximizada);
        if (FalhaAoVisualizar) throw velqor::EDatabaseError("no memory for the pages");
        // The layout is made during the call, as a real preview would do it, so handlers such as
        // BeforePrint run here.
        Paginas = Relatorio.Layout();
        MargemSuperior = Relatorio.MarginTop;
    }
    bool Imprime(const velqor::TReportDocument& Document) override {
        // The document is kept even if CancelaImpressao then makes the answer false, as when the
        // user cancels.
        Impressos.push_back(Document);
        return !CancelaImpressao;
    }

    int Fechada = 0;
    bool Cursor = false;
    bool FalhaAoVisualizar = false;
    bool CancelaImpressao = false;
    std::vector<bool> Previews;
    velqor::TReportDocument Paginas;
    double MargemSuperior = 0;
    std::vector<velqor::TReportDocument> Impressos;
};

// Zoom as a page view of 50 pages would compute it: whole page 47 %, page
// width 88 %, 100 % and percentages as set.
class TVisualizadorFalso : public IVisualizador {
  public:
    void Render(velqor::TReport& Relatorio) override {
        // On failure Paginas keeps the pages of the previous Render.
        if (FalhaAoMontar) throw velqor::EDatabaseError("the report has no pipeline");
        Paginas = Relatorio.Layout();
    }
    int AbsolutePageNo() const override { return Pagina; }
    // Pages stay within 1 to 50 whatever Paginas holds: 0 goes to 1 and 80 goes to 50.
    void GotoPage(int Valor) override { Pagina = std::clamp(Valor, 1, 50); }
    void FirstPage() override { Pagina = 1; }
    void PriorPage() override { Pagina = std::max(1, Pagina - 1); }
    void NextPage() override { Pagina = std::min(50, Pagina + 1); }
    void LastPage() override { Pagina = 50; }
    void SetZoomSetting(velqor::TZoomSetting Valor) override { Ajuste = Valor; }
    void SetZoomPercentage(int Valor) override {
        // Setting a percentage also selects percentage mode, otherwise CalculatedZoom would go on
        // answering for the former mode.
        Ajuste = velqor::TZoomSetting::Percentage;
        Percentual = Valor;
    }
    int CalculatedZoom() const override {
        // Percentual survives a change of mode: after 120 %, PageWidth answers 88, and a return to
        // Percentage answers 120 again.
        switch (Ajuste) {
        case velqor::TZoomSetting::WholePage:
            return 47;
        case velqor::TZoomSetting::PageWidth:
            return 88;
        case velqor::TZoomSetting::Percent100:
            return 100;
        case velqor::TZoomSetting::Percentage:
            break;
        }
        return Percentual;
    }
    // Ocupado and Situacao change only when a test sets them; Print and Cancel merely count.
    bool Busy() const override { return Ocupado; }
    QString Status() const override { return Situacao; }
    void Print() override { ++Impressoes; }
    void Cancel() override { ++Cancelamentos; }

    bool FalhaAoMontar = false;
    velqor::TReportDocument Paginas;
    int Pagina = 1;
    velqor::TZoomSetting Ajuste = velqor::TZoomSetting::Percentage;
    int Percentual = 100;
    bool Ocupado = false;
    QString Situacao;
    int Impressoes = 0;
    int Cancelamentos = 0;
};

// The report data of the module, keeping every SQL text a window ran.
class TDadosGravados : public IDadosRelatorio {
  public:
    // Only a reference is kept, so the wrapped object must outlive this one.
    explicit TDadosGravados(IDadosRelatorio& Dados) : FDados(Dados) {}
    void AbreConfiguracao() override { FDados.AbreConfiguracao(); }
    void FechaConfiguracao() override { FDados.FechaConfiguracao(); }
    velqor::TDataSet& Consulta(int Numero, const std::vector<std::string>& Linhas) override {
        // Stored before the call is passed on, so the text of a query that throws is kept too.
        Textos.push_back(Linhas);
        return FDados.Consulta(Numero, Linhas);
    }
    velqor::TParams& Parametros(int Numero) override { return FDados.Parametros(Numero); }

    std::vector<std::vector<std::string>> Textos;

  private:
    IDadosRelatorio& FDados;
};

class ReportWindowTest : public MainWindowTest {
  protected:
    // Services and Dados come from the base fixture, which is complete before DM is built.
    // DadosRelatorio is a separate fake, for the report windows' own queries.
    ReportWindowTest() : DM(Services(), Dados) {
        DM.vCabecalho = QStringLiteral("Quelmaro 3.3");
        DM.SubstituiConfiguracao(
            {.MarSup = 12, .Rodape = QStringLiteral("Transportes Ação Ltda."), .Relatorio = true});
    }

    TDM DM;
    TDadosRelatorioFalsos DadosRelatorio;
    TJanelaRelatorioFalsa Janela;
};

} // namespace quelmaro::testing
