#pragma once
// TForm940, the insert window's base: the form page alone, on the table's
// empty set, with one appended row always waiting. The descendant gives its
// empty set, defaults and checks; the base opens the set, appends the row,
// saves it (post and apply) and cancels it.

#include "app/records/record_window_base.h"

namespace quelmaro {

class TForm940 : public TJanelaRegistro {
  public:
    static inline const QString TextoSucesso = QStringLiteral("Inclusão efetuada com sucesso.");

    TForm940(TDM& DM, QString Nome);

    // Hides the tab button of TabSheet2 and shows the first page.
    void FormCreate() override;
    // While the program is in use: focuses the first edit when the set is
    // open, else opens the empty set and appends the row.
    void FormActivate() override;
    // Appends a row with its defaults and focuses the first edit.
    virtual void NovoRegistro();
    // Runs the checks, then posts and applies the row.
    virtual void BotaoOKClick();
    // Asks before cancelling a modified row.
    virtual void BotaoCancelaClick();

  protected:
    // The empty set of the window's table (key -1).
    virtual std::string SqlVazio() const = 0;
    virtual std::string CampoChave() const = 0;
    // Fills the defaults of the appended row.
    virtual void Padroes() {}
    // The register's checks, in order; False after the first failure has
    // shown its message and focused its edit.
    virtual bool Verifica() = 0;
    // Last settings of the row before it is posted.
    virtual void AntesDeGravar() {}
    virtual velqor::TMessageType IconeCancelamento() const { return velqor::TMessageType::Confirmation; }
    // The first edit of the form, focused on a new row and after a failed
    // save.
    virtual QString PrimeiroControle() const { return QStringLiteral("frNome"); }
    // A check that failed: its message (error) and the focus on Controle.
    bool Falha(const QString& Texto, const QString& Controle = QStringLiteral("frNome"));
};

} // namespace quelmaro
