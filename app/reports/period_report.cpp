/*
 * Takes a period report from its window's choices to an open client dataset ready to print.
 * Construction sets the captions and hooks the title to the header band, and activation then fills
 * in default dates and lookup lists. Running the report goes through the period check, the query,
 * the opening of ClientDS1 on it and the closing check for rows, in that order, because the last
 * step reads what the opening fetched.
 */
#include "app/reports/period_report.h"

#include "app/reports/report_data_module.h"

#include "components/velqor_query.h"
#include "platform/data/dataset_provider.h"

#include <QDate>

namespace quelmaro {

TRelatorioPeriodo::TRelatorioPeriodo(TDM& DM, IDadosRelatorio& Dados, const TJanelaPeriodo& Janela)
    : TForm960(DM, Dados, Janela.Caption, Janela.Titulo), FJanela(Janela) {
    // Activation has to reach this class's FormActivate, which runs the base's one itself before
    // adding the defaults.
    OnActivate = [this] { FormActivate(); };
    Escolhas.Veiculo.SetDropDownRows(13);
    Escolhas.Fornecedor.SetDropDownRows(9);
    const bool Equipamento = FJanela.RegistroVeiculo == QStringLiteral("T04_EQUI");
    if (FJanela.Periodo) Controls[GroupBox1].SetCaption(QStringLiteral(" Do Período "));
    Controls[GroupBox2].SetCaption(Equipamento ? QStringLiteral(" Informe o Equipamento (opcional) ")
                                               : QStringLiteral(" Informe o Veículo (opcional) "));
    if (!FJanela.RegistroFornecedor.isEmpty())
        Controls[GroupBox3].SetCaption(QStringLiteral(" Informe o Fornecedor (opcional) "));
    if (FJanela.Periodo) {
        // The dates are read when the header prints, not here, so the title follows the period
        // chosen at that moment. The base's handler runs first, and the document takes the
        // finished caption as its name.
        ppReport1.Header.BeforePrint = [this] {
            ppReport1HeaderBand1BeforePrint();
            Frame().ppRelator->Caption = FJanela.Titulo + Escolhas.TextoData(TEscolhasRelatorio::frData1) +
                                         QStringLiteral(" a ") +
                                         Escolhas.TextoData(TEscolhasRelatorio::frData2);
            ppReport1.DocumentName = Frame().ppRelator->Caption;
        };
    }
}

void TRelatorioPeriodo::FormActivate() {
    TForm960::FormActivate();
    // While the program is not open, the dates and lookup lists stay untouched.
    if (!DM().vProgramaAberto) return;
    if (FJanela.Periodo) {
        // The clock service is optional; without it the system date counts. With today at
        // 05/01/2023, going back 180 days starts the period on 09/07/2022.
        const QDate Hoje = DM().Services().Now ? DM().Services().Now().date() : QDate::currentDate();
        velqor::TDateTime Data1 = 0;
        velqor::TDateTime Data2 = 0;
        const QDate Inicio = Hoje.addDays(-180);
        velqor::TryEncodeDate(Inicio.year(), Inicio.month(), Inicio.day(), Data1);
        velqor::TryEncodeDate(Hoje.year(), Hoje.month(), Hoje.day(), Data2);
        Escolhas.SetData(TEscolhasRelatorio::frData1, Data1);
        Escolhas.SetData(TEscolhasRelatorio::frData2, Data2);
    }
    const QString Inclusao = QStringLiteral("Inclusão");
    DM().PreencheDBlookup(Escolhas.Veiculo, FJanela.RegistroVeiculo, Inclusao);
    if (!FJanela.RegistroFornecedor.isEmpty())
        DM().PreencheDBlookup(Escolhas.Fornecedor, FJanela.RegistroFornecedor, Inclusao);
}

bool TRelatorioPeriodo::PeriodoValido() {
    return ValidaPeriodoRelatorio(DM(), *this, frData1, Escolhas.TextoData(TEscolhasRelatorio::frData1),
                                  frData2, Escolhas.TextoData(TEscolhasRelatorio::frData2));
}

velqor::TVELQORQuery& TRelatorioPeriodo::Consulta(const std::vector<std::string>& Linhas) {
    return ConsultaSQL(Dados(), 0, Linhas);
}

void TRelatorioPeriodo::AbreResultado(velqor::TVELQORQuery& Query) {
    Janela().Ampulheta(true);
    // The destructor takes the hourglass away on every way out, also when Open throws.
    struct TCursor {
        IJanelaRelatorio& Janela;
        ~TCursor() { Janela.Ampulheta(false); }
    } Cursor{Janela()};
    // An index set for an earlier result must not carry over to the new rows, so both forms are
    // cleared before reopening.
    ClientDS1.SetIndexName("");
    ClientDS1.SetIndexFieldNames("");
    ClientDS1.Close();
    DSprovider1.SetDataSet(&Query);
    ClientDS1.Open();
}

// An empty result returns before the pipeline is bound, leaving the focus on the preview button
// for another try.
bool TRelatorioPeriodo::Conclui(const QString& Mensagem) {
    Janela().Ampulheta(false);
    ClientDS1.First();
    if (ClientDS1.IsEmpty()) {
        DM().MyMessage(Mensagem, QStringLiteral("OK"), velqor::TMessageType::Error, this);
        Controls.SetFocus(BotaoVisualiza);
        return false;
    }
    ppDBPipeline1.SetDataSource(&DataSource1);
    return true;
}

} // namespace quelmaro
