/*
 * Turns the preview's clicks and typed text into calls on the viewer, and the viewer's
 * notifications into captions, texts and states held in Controls. The page box, zoom box, cancel
 * button and status bar are refreshed by reading the viewer again, so the form keeps no page or
 * zoom of its own. A failure while a report is built ends in one message through the data module.
 * The viewer and data module are held by reference and must outlive the form.
 */
#include "app/reports/preview_window.h"

#include "platform/ui/ansi_text.h"

#include <algorithm>
#include <exception>

namespace quelmaro {

using velqor::TMessageType;

namespace {

constexpr int ZoomMinimo = 25;
constexpr int ZoomMaximo = 250;

// The leading whole number of a box's text ("120 %" reads 120), or -1.
int NumeroDe(const QString& Texto) {
    // Collecting stops at the first character that is not a digit, so "-5" and an empty box both
    // give -1. Six digits at most are converted, which keeps the number within an int: "1234567"
    // reads 123456.
    QString Digitos;
    for (const QChar C : Texto.trimmed()) {
        if (!C.isDigit()) break;
        Digitos += C;
    }
    bool Ok = false;
    const int Numero = Digitos.left(6).toInt(&Ok);
    return Ok ? Numero : -1;
}

} // namespace

// The viewer must be usable already: the constructor sets its zoom and reads the calculated zoom
// back.
TForm961::TForm961(TDM& DM, IVisualizador& ppViewer1, QRect JanelaPrincipal)
    : FDM(DM), FViewer(ppViewer1), FGeometria(JanelaPrincipal) {
    Controls[Form961].SetCaption(QStringLiteral("Visualização do Relatório"));
    const struct {
        const char* Botao;
        const char* Dica;
    } Botoes[] = {
        {"spbPreviewPrint", "Imprime"},
        {"spbPreviewWhole", "Página Inteira"},
        {"spbPreviewFirst", "Primeira Página"},
        {"spbPreviewPrior", "Página Anterior"},
        {"spbPreviewNext", "Próxima Página"},
        {"spbPreviewLast", "Última Página"},
        {"spbPreviewWidth", "Largura da Página"},
        {"spbPreview100Percent", "100 %"},
        {"BotaoZoomMais", "Mais Zoom"},
        {"BotaoZoomMenos", "Menos Zomm"},
        {"BotaoFechar", "Fechar"},
    };
    for (const auto& Item : Botoes)
        Controls[QString::fromLatin1(Item.Botao)].SetHint(QString::fromUtf8(Item.Dica));
    Controls[mskPreviewPage].SetHint(QStringLiteral("Página"));
    Controls[mskPreviewPercentage].SetHint(QStringLiteral("Zoom"));
    Controls[spbPreviewCancel].SetCaption(QStringLiteral("Cancela"));
    Controls[spbPreviewCancel].SetHint(QStringLiteral("Cancela montagem do relatório."));
    Controls[spbPreviewCancel].SetVisible(false);
    FViewer.SetZoomSetting(velqor::TZoomSetting::Percent100);
    MostraZoom();
}

void TForm961::VisualizarRelatorio(velqor::TReport& appReport) {
    try {
        // Only an exception thrown before Render returns is caught here; a failure later in the
        // layout has to reach ErroNaMontagem by a call of its own.
        FViewer.Render(appReport);
    } catch (const std::exception& E) {
        ErroNaMontagem(E.what());
    }
}

void TForm961::ErroNaMontagem(const std::string& Erro) {
    FDM.MyMessage(QStringLiteral("Ocorreu um erro visualizar o relatório na tela de preview.\r") +
                      velqor::TextFromAnsi(Erro),
                  QStringLiteral("OK"), TMessageType::Error, this);
}

void TForm961::ppViewer1PageChange() {
    Controls[mskPreviewPage].SetText(QString::number(FViewer.AbsolutePageNo()));
    MostraZoom();
}

void TForm961::ppViewer1PrintStateChange() {
    const bool Ocupado = FViewer.Busy();
    Controls[mskPreviewPage].SetEnabled(!Ocupado);
    Controls[mskPreviewPercentage].SetEnabled(!Ocupado);
    Controls[spbPreviewCancel].SetVisible(Ocupado);
}

void TForm961::ppViewer1StatusChange() {
    Controls[pnlStatusBar].SetCaption(FViewer.Status());
}

void TForm961::mskPreviewPageChange(const QString& Texto) {
    const int Pagina = NumeroDe(Texto);
    // A typed 0 stops here along with the -1 of unreadable text.
    if (Pagina < 1) return;
    FViewer.GotoPage(std::min(Pagina, 99999));
}

void TForm961::spbPreviewCancelClick() {
    if (FViewer.Busy()) FViewer.Cancel();
}

void TForm961::BotaoFecharClick() {
    // The layout is cancelled before OnFecha runs, so a busy viewer is told to stop before the
    // window goes.
    spbPreviewCancelClick();
    if (OnFecha) OnFecha();
}

void TForm961::Zoom(velqor::TZoomSetting Valor) {
    FViewer.SetZoomSetting(Valor);
    MostraZoom();
    Controls.SetFocus(pnlPreviewBar);
}

void TForm961::PassoZoom(int Delta) {
    // The step starts from the number in the box, so 47 goes to 57; the viewer's calculated zoom
    // serves only when the box holds no number.
    int Atual = NumeroDe(Controls[mskPreviewPercentage].Text());
    if (Atual < 0) Atual = FViewer.CalculatedZoom();
    // The ends hold: 245 + 10 = 255 becomes 250, and 30 - 10 = 20 becomes 25.
    const int Novo = std::clamp(Atual + Delta, ZoomMinimo, ZoomMaximo);
    Controls[mskPreviewPercentage].SetText(QString::number(Novo) + QStringLiteral(" %"));
    // The whole-page, page-width and 100 % settings give way to the
    // percentage.
    FViewer.SetZoomPercentage(Novo);
    MostraZoom();
}

void TForm961::MostraZoom() {
    Controls[mskPreviewPercentage].SetText(QString::number(FViewer.CalculatedZoom()) + QStringLiteral(" %"));
}

} // namespace quelmaro
