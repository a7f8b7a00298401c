#pragma once
// The version history "Histórico das Últimas Versões do Quelmaro"
// (Form020): the program's versions and what each changed, read-only in
// Memo1. Esc closes it.

#include "app/forms/form_logic.h"

#include <QDialog>

#include <memory>

namespace quelmaro {

class TForm020 : public TFormulario {
  public:
    TForm020();
};

class TForm020View : public QDialog {
    Q_OBJECT
  public:
    explicit TForm020View(QWidget* Parent = nullptr);
    TForm020& Logic() { return *FLogic; }

  private:
    std::unique_ptr<TForm020> FLogic;
};

} // namespace quelmaro
