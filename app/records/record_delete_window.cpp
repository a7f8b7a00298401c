/*
 * Deletes a row by dating it rather than removing it. A click selects the row, then
 * ExcluiSelecionado looks for uses, asks for confirmation, and posts and applies the date. Every
 * way out after the selection leaves the grid repositioned, focused or reopened.
 */
#include "app/records/record_delete_window.h"

#include "platform/data/client_dataset.h"
#include "platform/data/field.h"

namespace quelmaro {

TForm944::TForm944(TDM& DM, QString Nome) : TJanelaLista(DM, std::move(Nome)) {
    Controls["BotaoExclui"].SetHint(QStringLiteral("Exclui o registro selecionado."));
}

void TForm944::FormCreate() {
    Controls["TabSheet1"].SetVisible(false);
    AtivaPagina(TPagina::TabSheet1);
}

void TForm944::FormActivate() {
    if (!DM().vProgramaAberto || PaginaAtiva() != TPagina::TabSheet1) return;
    LigaConsultas();
    BotaoFiltrarClick();
}

void TForm944::SemRegistro() {
    velqor::ShowMessage(QStringLiteral("Não há registro selecionado para ser excluído."),
                        velqor::TMessageButtons::Ok, velqor::TMessageType::Information);
}

void TForm944::BotaoExcluiClick() {
    // Cleared before the selection, so a failed one cannot leave the flag of an earlier click set
    // for ExcluiSelecionado.
    vExclui = false;
    if (!SelecionaRegistro()) return;
    vExclui = true;
    ExcluiSelecionado();
}

void TForm944::ExcluiSelecionado() {
    if (!vExclui || !GradeVisivel()) return;
    velqor::TClientDataSet& Lista = ClientDS1();
    const int32_t Chave = Lista.FieldByName(vCampoChave)->AsInteger();
    // The first use found ends the deletion with its own message, so the order of Usos decides
    // which one the user sees.
    for (const TUsoRegistro& Uso : Usos()) {
        if (Encontra(Uso.Sql, {Chave})) {
            Mensagem(Uso.Mensagem, velqor::TMessageType::Error);
            PosicionaRegistroDBgrid();
            return;
        }
    }
    if (Pergunta(QStringLiteral("Confirma a exclusão ?")) == velqor::mrNo) {
        PosicionaRegistroDBgrid();
        return;
    }
    // Counted before the update, while the row is still in the list.
    const bool UmaLinha = Lista.RecordCount() == 1;
    bool Gravou = false;
    try {
        Lista.Edit();
        Lista.FieldByName(CampoExclusao())->SetAsDateTime(Hoje());
        Lista.Post();
        // An error count other than zero and an exception both end as Gravou false and share one
        // recovery.
        Gravou = Lista.ApplyUpdates(0) == 0;
    } catch (const std::exception&) {
        Gravou = false;
    }
    if (!Gravou) {
        // Cancel drops an edit not yet posted; CancelUpdates drops a posted change still in the
        // log, which the next apply would otherwise send again.
        Lista.Cancel();
        Lista.CancelUpdates();
        Mensagem(QStringLiteral("Ocorreu um erro na exclusão do registro. Tente novamente."),
                 velqor::TMessageType::Error);
        Controls.SetFocus(QStringLiteral("DBGrid1"));
        return;
    }
    // With a single row nothing is left to return to, so the list is reopened; with three rows and
    // the cursor not at the end, it is refreshed and repositioned.
    if (Lista.Eof() || UmaLinha) {
        BotaoFiltrarClick();
        return;
    }
    Lista.Refresh();
    PosicionaRegistroDBgrid();
}

} // namespace quelmaro
