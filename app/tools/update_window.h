#pragma once
// The update check window "Atualização do Software" (Form005). Shown (the
// action "Atualiza Programa"), its button checks the version file and says
// what it found, then closes the window. Not shown (the weekly job), it
// speaks only when a newer version exists. It checks only: nothing is
// downloaded or installed.

#include "app/data/data_module.h"
#include "app/forms/form_logic.h"
#include "app/tools/update_check.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace quelmaro {

class TForm005 : public TFormulario {
  public:
    explicit TForm005(TDM& DM, QString Endereco = EnderecoAtualizacao());

    // Whether the window shows; the weekly job checks without showing it.
    bool Visivel = false;
    void BotaoOKClick();
    // Called when the window closes itself.
    std::function<void()> OnFecha;

  private:
    void Fecha();

    TDM& FDM;
    QString FEndereco;
};

class TForm005View : public QDialog {
    Q_OBJECT
  public:
    TForm005View(TDM& DM, QWidget* Parent = nullptr, QString Endereco = EnderecoAtualizacao());
    TForm005& Logic() { return *FLogic; }

  protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

  private:
    std::unique_ptr<TForm005> FLogic;
};

} // namespace quelmaro
