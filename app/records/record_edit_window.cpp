/*
 * Takes a row from the list to a form page and back, saving it on OK. BotaoAlteraClick opens the
 * row in edit mode, and BotaoOKClick moves the typed texts into it, runs the descendant's checks
 * and applies it. A failed check or save keeps the form open; success, cancel and an unchanged row
 * return to the list.
 */
#include "app/records/record_edit_window.h"

#include "platform/data/client_dataset.h"

namespace quelmaro {

TForm942::TForm942(TDM& DM, QString Nome) : TJanelaLista(DM, std::move(Nome)) {
    Controls["BotaoOK"].SetHint(QStringLiteral("Efetiva a alteração do registro."));
    Controls["BotaoCancela"].SetHint(QStringLiteral("Cancela a alteração do registro."));
    Controls["BotaoAltera"].SetHint(QStringLiteral("Altera o registro selecionado."));
}

void TForm942::FormCreate() {
    AtivaPagina(TPagina::TabSheet1);
}

void TForm942::AtivacaoBase() {
    LigaConsultas();
    AtivaPagina(TPagina::TabSheet1);
    Controls["TabSheet2"].SetVisible(false);
    RestauraBotoes();
}

void TForm942::RestauraBotoes() {
    Controls["BotaoOK"].SetVisible(false);
    Controls["BotaoCancela"].SetVisible(false);
    Controls["BotaoAltera"].SetVisible(GradeVisivel());
}

void TForm942::FormActivate() {
    // A form page in use is left alone, since resetting it would disturb the row being edited.
    if (!DM().vProgramaAberto || PaginaAtiva() != TPagina::TabSheet1) return;
    AtivacaoBase();
    BotaoFiltrarClick();
    // Asked again because reopening the list can change whether the grid is visible after
    // RestauraBotoes has set the button.
    Controls["BotaoAltera"].SetVisible(GradeVisivel());
}

void TForm942::SemRegistro() {
    Mensagem(QStringLiteral("Não há registro selecionado para ser alterado."), velqor::TMessageType::Error);
}

void TForm942::BotaoAlteraClick() {
    if (!SelecionaRegistro()) return;
    Controls["BotaoOK"].SetVisible(true);
    Controls["BotaoCancela"].SetVisible(true);
    Controls["BotaoAltera"].SetVisible(false);
    Controls["TabSheet2"].SetVisible(true);
    AtivaPagina(TPagina::TabSheet2);
    ClientDS1().Edit();
    Controls["PanelNavegacao"].SetVisible(true);
    Controls.SetFocus(QStringLiteral("frNome"));
}

bool TForm942::Falha(const QString& Texto, const QString& Controle) {
    Mensagem(Texto, velqor::TMessageType::Error);
    // The page comes before the focus, as the control to correct is on the form. The False
    // returned lets a check end with a single return of Falha.
    AtivaPagina(TPagina::TabSheet2);
    Controls.SetFocus(Controle);
    return false;
}

void TForm942::BotaoOKClick() {
    velqor::TClientDataSet& Lista = ClientDS1();
    if (!Lista.Active()) return;
    // Needed before Modified is read: a text still held only by its control would look like no
    // change and be lost.
    AtualizaRegistro();
    // A change whose apply failed stays logged and counts as modified.
    if (!(EmEdicao() && Lista.Modified()) && Lista.ChangeCount() == 0) {
        // Reached only with nothing to save. After a failed apply that left ChangeCount at 1, a
        // second OK with no new typing skips this and tries the save again.
        VoltaLista();
        return;
    }
    // No message here, because a failing check has already shown its own through Falha.
    if (!Verifica()) return;
    if (!Grava()) {
        Mensagem(TextoGravacao, velqor::TMessageType::Error);
        // The form stays, with the row open for correction.
        if (!EmEdicao()) Lista.Edit();
        Controls.SetFocus(QStringLiteral("frNome"));
        return;
    }
    Mensagem(TextoSucesso, velqor::TMessageType::Information);
    VoltaLista();
}

void TForm942::BotaoCancelaClick() {
    VoltaLista();
}

} // namespace quelmaro
