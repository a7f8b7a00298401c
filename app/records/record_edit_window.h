#pragma once
// TForm942, the edit window's base: the list page (grid and "Altera") and
// the form page (OK and Cancel). The descendant opens its list and gives
// its checks; the base switches the pages, selects the row, puts it in
// edit mode and saves it (post and apply).

#include "app/records/record_list_window.h"

namespace quelmaro {

class TForm942 : public TJanelaLista {
  public:
    static inline const QString TextoSucesso = QStringLiteral("Alteração efetuada com sucesso.");

    TForm942(TDM& DM, QString Nome);

    // Shows TabSheet1.
    void FormCreate() override;
    // While the program is in use and the list page shows: binds the
    // queries, resets the pages and buttons and reopens the list.
    void FormActivate() override;
    // Opens the selected row on the form page for editing (also the grid's
    // double click and Enter).
    void BotaoAlteraClick();
    // Saves the row: nothing modified returns to the list; else the checks,
    // post and apply.
    virtual void BotaoOKClick();
    // Back to the list, cancelling the pending change.
    virtual void BotaoCancelaClick();

  protected:
    // The base activation: binds the queries and resets pages and buttons.
    void AtivacaoBase();
    virtual bool Verifica() = 0;
    // A check that failed: its message, the form page again and the focus.
    bool Falha(const QString& Texto, const QString& Controle = QStringLiteral("frNome"));
    void SemRegistro() override;
    QString FocoFormulario() const override { return QStringLiteral("frNome"); }
    void RestauraBotoes() override;
};

} // namespace quelmaro
