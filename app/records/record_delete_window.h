#pragma once
// TForm944, the delete window's base: the list page alone. Exclui selects
// the row; the deletion checks the row's uses, asks, and marks the row
// deleted with today's date (the lists keep only rows without one).

#include "app/records/record_list_window.h"

namespace quelmaro {

class TForm944 : public TJanelaLista {
  public:
    TForm944(TDM& DM, QString Nome);

    // Set when a row was selected for deletion.
    bool vExclui = false;

    // Hides the tab button of TabSheet1 and shows the first page.
    void FormCreate() override;
    // While the program is in use and the list page shows: binds the
    // queries and reopens the list.
    void FormActivate() override;
    // Selects the row and deletes it (also Delete and a double click on the
    // grid).
    virtual void BotaoExcluiClick();

  protected:
    // The uses of the row, checked in order before it is deleted.
    virtual const std::vector<TUsoRegistro>& Usos() const = 0;
    // The field that holds the date of the deletion.
    virtual std::string CampoExclusao() const = 0;
    // The steps after the selection: uses, question, the soft delete.
    void ExcluiSelecionado();
    void SemRegistro() override;
    QString FocoFormulario() const override { return QStringLiteral("DBGrid1"); }
};

} // namespace quelmaro
