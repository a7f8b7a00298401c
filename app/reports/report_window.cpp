/*
 * Drives a report window from activation to closing. Activation opens the settings through the
 * data object, and closing releases them. The preview and print buttons ask for validation first,
 * then set up the page and pass the report, or its finished pages, to the view, which must have
 * been set by then. The free functions at the end check the two dates of a period and turn a date
 * text into a date value.
 */
#include "app/reports/report_window.h"

#include "engine/support/calendar.h"
#include "platform/ui/ansi_text.h"

#include <QDate>
#include <QtCore/qnamespace.h>

#include <exception>

namespace quelmaro {

using velqor::TMessageType;

namespace {

// The text of a date edit with nothing typed: the mask's slashes with blanks between them. It is
// compared character for character, so the number of blanks matters.
const QString EmptyDate = QStringLiteral("  /  /    ");

// The date a date edit's text names; an invalid date for none.
QDate DateOf(const QString& Text) {
    // A text of the right shape that names no real day, such as 31/02/2023, also gives an invalid
    // date.
    return QDate::fromString(Text, QStringLiteral("dd/MM/yyyy"));
}

// The conversion message for a text that names no date, the field named by
// the caption the user knows it by.
QString NaoEData(const QString& Texto, const QString& Campo) {
    // Both values go in with one call to arg, so a "%2" typed by the user is not itself replaced.
    return QStringLiteral("'%1' is not a valid date for field '%2'").arg(Texto.trimmed(), Campo);
}

} // namespace

TForm960::TForm960(TDM& DM, IDadosRelatorio& Dados, const QString& Caption, const QString& Titulo)
    : FCadeia(TCadeiaDados::TConsulta::Nenhuma), DSprovider1(FCadeia.DSprovider1),
      ClientDS1(FCadeia.ClientDS1), DataSource1(FCadeia.DataSource1), FDM(DM), FDados(Dados),
      FTitulo(Titulo) {
    FFrame = velqor::BuildPageFrame(ppReport1);
    FFrame.ppRelator->Caption = Titulo;
    ppReport1.Pipeline = &ppDBPipeline1;
    ppReport1.Header.BeforePrint = [this] { ppReport1HeaderBand1BeforePrint(); };
    // Read when the footer prints, so a footer text changed after the window was built still
    // reaches the page.
    ppReport1.Footer.BeforePrint = [this] { FFrame.ppRodape->Caption = FDM.Configuracao().Rodape; };

    Controls[Form960].SetCaption(Caption);
    Controls[BotaoFechar].SetHint(QStringLiteral("Fechar"));
    Controls.SetFocus(BotaoVisualiza);
    OnActivate = [this] { FormActivate(); };
}

TForm960::~TForm960() {
    // The pipeline and the report let go of the rows before they go.
    ppDBPipeline1.SetDataSource(nullptr);
}

IJanelaRelatorio& TForm960::Janela() const {
    if (!FJanela) throw velqor::EDatabaseError("The report window has no view");
    return *FJanela;
}

void TForm960::FormActivate() {
    // FFechando keeps a repeated activation from opening the settings again and showing a second
    // message while the window closes.
    if (!FDM.vProgramaAberto || FFechando) return;
    Janela().Ampulheta(false);
    try {
        FDados.AbreConfiguracao();
    } catch (const std::exception&) {
        FDM.MyMessage(QStringLiteral("Não foi possível acessar os arquivos de dados. Tente novamente."),
                      QStringLiteral("OK"), TMessageType::Error, this);
        // The activation that follows the message finds the window closing.
        FFechando = true;
        Janela().Fecha();
    }
}

bool TForm960::FormCloseQuery() {
    // The focus moves only to a visible button. The answer is true either way, so closing is never
    // refused here.
    if (Controls[BotaoVisualiza].Visible()) Controls.SetFocus(BotaoVisualiza);
    return true;
}

void TForm960::FormClose() {
    Janela().Ampulheta(false);
    FDados.FechaConfiguracao();
}

void TForm960::FormKeyDown(int Key) {
    if (Key == Qt::Key_Escape) Janela().Fecha();
}

void TForm960::BotaoVisualizaClick() {
    if (Validacao()) Visualiza();
}

void TForm960::BotaoImprimeClick() {
    if (Validacao()) Imprime();
}

void TForm960::BotaoFecharClick() {
    Janela().Fecha();
}

void TForm960::ppReport1HeaderBand1BeforePrint() {
    FFrame.ppRelator->Caption = FTitulo;
    // The print job is named after the title, and this happens only as a header prints during
    // layout.
    ppReport1.DocumentName = FFrame.ppRelator->Caption;
    FFrame.ppSistema->Caption = FDM.vCabecalho;
}

void TForm960::PreparaPagina() {
    ppReport1.PaperWidth = 210;
    ppReport1.PaperHeight = 297;
    ppReport1.MarginTop = FDM.Configuracao().MarSup;
    velqor::KeepHeadingsUnderTitles(ppReport1, FFrame);
    // A clock supplied by the services wins over the system date, which lets a test fix the
    // printed date.
    const QDate Hoje = FDM.Services().Now ? FDM.Services().Now().date() : QDate::currentDate();
    if (!velqor::TryEncodeDate(Hoje.year(), Hoje.month(), Hoje.day(), ppReport1.PrintDate))
        ppReport1.PrintDate = 0;
}

// Errors end as a message and the window stays open, so the user can try again.
void TForm960::Visualiza() {
    PreparaPagina();
    try {
        Janela().Visualiza(ppReport1, !FDM.Configuracao().Relatorio);
    } catch (const std::exception& E) {
        FDM.MyMessage(QStringLiteral("Ocorreu um erro gerar o relatório na tela de preview.\r") +
                          velqor::TextFromAnsi(E.what()),
                      QStringLiteral("OK"), TMessageType::Error, this);
    }
}

void TForm960::Imprime() {
    PreparaPagina();
    // The pages are laid out completely before the view gets them. An exception here or in
    // printing skips Fecha, so the window stays open.
    const velqor::TReportDocument Paginas = ppReport1.Layout();
    Janela().Imprime(Paginas);
    Janela().Fecha();
}

velqor::TDateTime DataRelatorio(const QString& Texto) {
    const QDate Data = DateOf(Texto);
    velqor::TDateTime Result = 0;
    if (!Data.isValid() || !velqor::TryEncodeDate(Data.year(), Data.month(), Data.day(), Result))
        throw velqor::EDatabaseError(velqor::AnsiFromText(NaoEData(Texto, QStringLiteral("Data"))));
    return Result;
}

// Stops at the first failure, shows its message, puts the focus on the edit at fault and answers
// false. The order matters: the dates are compared only once both are known to be valid.
bool ValidaPeriodoRelatorio(TDM& DM, TFormulario& Form, const QString& Edit1, const QString& Texto1,
                            const QString& Edit2, const QString& Texto2) {
    auto Recusa = [&](const QString& Mensagem, const QString& Edit) {
        DM.MyMessage(Mensagem, QStringLiteral("OK"), TMessageType::Error, &Form);
        Form.Controls.SetFocus(Edit);
        return false;
    };
    if (Texto1 == EmptyDate) return Recusa(QStringLiteral("A data inicial tem que ser preenchida."), Edit1);
    if (!DateOf(Texto1).isValid()) return Recusa(NaoEData(Texto1, QStringLiteral("Data inicial")), Edit1);
    if (Texto2 == EmptyDate || Texto2.trimmed().isEmpty())
        return Recusa(QStringLiteral("A data final tem que ser preenchida."), Edit2);
    if (!DateOf(Texto2).isValid()) return Recusa(NaoEData(Texto2, QStringLiteral("Data final")), Edit2);
    // Equal dates pass, so 01/02/2023 to 01/02/2023 is a period of one day.
    if (DateOf(Texto1) > DateOf(Texto2))
        return Recusa(QStringLiteral("A data final tem que ser posterior à inicial."), Edit2);
    return true;
}

} // namespace quelmaro
