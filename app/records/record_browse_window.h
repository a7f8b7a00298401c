#pragma once
// TForm946, the browse window's base: the list page and a read-only detail
// page of the selected row.

#include "app/records/record_list_window.h"

namespace quelmaro {

class TForm946 : public TJanelaLista {
  public:
    TForm946(TDM& DM, QString Nome);

    // Hides both tab buttons and shows the first page.
    void FormCreate() override;
    // While the program is in use and the list page shows: binds the
    // queries, resets the pages and buttons and reopens the list.
    void FormActivate() override;
    // Opens the selected row on the read-only detail page.
    virtual void BotaoDetalhaConsultaClick();
    // Leaves the detail page.
    void BotaoOKClick();
    // Reopens the list.
    void BotaoCancelaClick();

  protected:
    // The base activation: binds the queries and resets pages and buttons.
    void AtivacaoBase();
    void SemRegistro() override;
    QString FocoFormulario() const override { return QStringLiteral("BotaoFechar"); }
    void RestauraBotoes() override;
    // Whether the window has the detail view (a list-only window hides its
    // button).
    virtual bool Detalha() const { return true; }
};

} // namespace quelmaro
