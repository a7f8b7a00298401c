/*
 * Switches a browse window between its list and a detail page of the selected row. Activation and
 * cancel both reopen the list through BotaoFiltrarClick, while OK goes back through VoltaLista.
 */
#include "app/records/record_browse_window.h"

#include "platform/data/client_dataset.h"

namespace quelmaro {

TForm946::TForm946(TDM& DM, QString Nome) : TJanelaLista(DM, std::move(Nome)) {
    Controls["GroupBox1"].SetCaption(QStringLiteral(" Disponível somente para visualização "));
    Controls["GroupBox1"].SetEnabled(false);
}

void TForm946::FormCreate() {
    Controls["TabSheet1"].SetVisible(false);
    Controls["TabSheet2"].SetVisible(false);
    AtivaPagina(TPagina::TabSheet1);
    // The list page's buttons from the start: a window whose list waits
    // for the filter button shows no OK either.
    RestauraBotoes();
}

void TForm946::AtivacaoBase() {
    LigaConsultas();
    AtivaPagina(TPagina::TabSheet1);
    Controls["TabSheet2"].SetVisible(false);
    RestauraBotoes();
}

void TForm946::RestauraBotoes() {
    Controls["BotaoOK"].SetVisible(false);
    Controls["BotaoDetalhaConsulta"].SetVisible(Detalha());
}

void TForm946::FormActivate() {
    // Activating the window again while the detail page is open must not rebind the queries and
    // throw away the row being shown.
    if (!DM().vProgramaAberto || PaginaAtiva() != TPagina::TabSheet1) return;
    AtivacaoBase();
    BotaoFiltrarClick();
}

void TForm946::SemRegistro() {
    Mensagem(QStringLiteral("Não há registro selecionado para ser consultado."), velqor::TMessageType::Error);
}

void TForm946::BotaoDetalhaConsultaClick() {
    // Detalha is asked first, so a list-only window leaves before any row is selected.
    if (!Detalha() || !SelecionaRegistro()) return;
    Controls["BotaoOK"].SetVisible(true);
    Controls["BotaoDetalhaConsulta"].SetVisible(false);
    Controls["TabSheet2"].SetVisible(true);
    AtivaPagina(TPagina::TabSheet2);
    // The disabled group box keeps the row untouched.
    ClientDS1().Edit();
    Controls["PanelNavegacao"].SetVisible(true);
    Controls.SetFocus(QStringLiteral("BotaoFechar"));
}

// OK is only the way back here: unlike in the edit window, no checks and no save are run.
void TForm946::BotaoOKClick() {
    VoltaLista();
}

void TForm946::BotaoCancelaClick() {
    BotaoFiltrarClick();
}

} // namespace quelmaro
